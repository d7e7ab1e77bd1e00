#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "report/column_table.h"

namespace velkonar {
namespace {

// r_Infor is not a number under a prior with a parameter below 1; such a locus must not
// disturb the ranks of the others.
TEST(MarkerRanksNaN, NotANumberIsRankedLikeTheUndeterminedMark) {
    RunParameters run;
    run.dyadType = DyadType::HH;
    run.simulationReplicates = 0;
    std::vector<LocusResults> results(4);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double values[3] = {0.2, nan, 0.5};
    for (int i = 0; i < 3; ++i) valueOf(results[static_cast<std::size_t>(i) + 1], Measure::RelatednessInformativeness) = values[i];
    const ColumnTable table = buildColumnTable(run, results);
    const MarkerRanks ranks = rankMarkers(table);
    std::size_t measure = 0;
    while (ranks.labels[measure] != "r_Infor") ++measure;
    EXPECT_EQ(ranks.ranks[measure], (std::vector<int>{2, 0, 1}));
}

}  // namespace
}  // namespace velkonar
