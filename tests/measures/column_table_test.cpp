/*
 * Checks the path from per-locus results to the reported tables: a table of labelled columns is
 * built, then summarized, ranked, scored, correlated and combined over loci. Most tests start from
 * LocusResults filled with chosen or seeded random values, and many overwrite one column of the
 * built table so that its label selects the rule under test. Expected values come from hand-worked
 * cases or from a second computation that shares no code with the one tested. A negative value
 * marks an undetermined locus throughout, and rank 0 marks a locus without a rank. Labels,
 * measures and values are parallel, so a position found in one is used as the index into the
 * others.
 */
#include "measures/column_table.h"

#include <gtest/gtest.h>

#include <limits>

#include <algorithm>
#include <optional>
#include <cmath>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "support/compare.h"

namespace velkonar {
namespace {

// Any positive replicate count serves here, since these tests only need the simulated columns to
// be present or absent; 0 removes SimuThrshld and SimuPower.
RunParameters runOf(DyadType dyad, bool simulation) {
    RunParameters run;
    run.dyadType = dyad;
    run.simulationReplicates = simulation ? 1000 : 0;
    return run;
}

// Table of a DD run with the simulation on, one column set to the given values and every
// other value at 0.5.
ColumnTable tableWithColumn(const std::string& label, const std::vector<double>& values) {
    // One result per value keeps the replaced column as long as the others, which the row-by-row
    // functions depend on. An empty list gives a table with all its columns and no loci.
    std::vector<LocusResults> results(values.size());
    for (LocusResults& r : results) r.values.fill(0.5);
    // DD with the simulation on has all twelve columns of the results file, so any of those labels
    // can be asked for. The label must be one of them; measures shown only on request are not in
    // this table.
    ColumnTable table = buildColumnTable(runOf(DyadType::DD, true), results);
    const auto at = std::find(table.labels.begin(), table.labels.end(), label);
    EXPECT_NE(at, table.labels.end()) << label;
    table.values[at - table.labels.begin()] = values;
    return table;
}

// Ranks have their own label list because some table columns are not ranked, so a position in
// table.labels must not be used here. An absent label gives an empty vector, which differs from
// any nonempty expectation.
std::vector<int> ranksOf(const MarkerRanks& ranks, const std::string& label) {
    const auto at = std::find(ranks.labels.begin(), ranks.labels.end(), label);
    if (at == ranks.labels.end()) return {};
    return ranks.ranks[at - ranks.labels.begin()];
}

TEST(ColumnTable, ColumnsFollowDyadTypeAndSimulation) {
    struct Case {
        DyadType dyad;
        bool simulation;
        std::vector<std::string> labels;
    };
    const Case cases[] = {
        {DyadType::DD, true, {"R_Infor", "RMSD(LL)", "RMSD(QG)", "RMSD(R)", "RMSD(LR)", "RMSD(W)",
                              "Threshould", "Power", "SimuThrshld", "SimuPower", "r_Infor", "ExclProb"}},
        {DyadType::DD, false, {"R_Infor", "RMSD(LL)", "RMSD(QG)", "RMSD(R)", "RMSD(LR)", "RMSD(W)",
                               "Threshould", "Power", "r_Infor", "ExclProb"}},
        {DyadType::DH, true, {"R_Infor", "RMSD(LL)", "RMSD(QG)", "RMSD(R)", "RMSD(LR)", "Threshould",
                              "Power", "SimuThrshld", "SimuPower", "r_Infor", "ExclProb"}},
        {DyadType::DH, false, {"R_Infor", "RMSD(LL)", "RMSD(QG)", "RMSD(R)", "RMSD(LR)", "Threshould",
                               "Power", "r_Infor", "ExclProb"}},
        {DyadType::HH, true, {"R_Infor", "RMSD(LL)", "RMSD(QG)", "RMSD(R)", "Threshould", "Power",
                              "SimuThrshld", "SimuPower", "r_Infor", "ExclProb"}},
        {DyadType::HH, false, {"R_Infor", "RMSD(LL)", "RMSD(QG)", "RMSD(R)", "Threshould", "Power",
                               "r_Infor", "ExclProb"}},
    };
    // Every value of the two loci distinct, so a value in the wrong column shows.
    const std::vector<std::pair<std::string, Measure>> allLabels{
        {"R_Infor", Measure::RelationshipInformativeness},
        {"RMSD(LL)", Measure::PrecisionLL},
        {"RMSD(QG)", Measure::PrecisionQG},
        {"RMSD(R)", Measure::PrecisionR},
        {"RMSD(LR)", Measure::PrecisionLR},
        {"RMSD(W)", Measure::PrecisionW},
        {"Threshould", Measure::Threshold},
        {"Power", Measure::Power},
        {"SimuThrshld", Measure::SimulatedThreshold},
        {"SimuPower", Measure::SimulatedPower},
        {"r_Infor", Measure::RelatednessInformativeness},
        {"ExclProb", Measure::ExclusionProbability}};
    // Locus i holds 100 * i + 1 to 100 * i + 12 in the order of allLabels, so a value names both
    // its locus and its measure: 107 is the threshold of locus 1.
    std::vector<LocusResults> results(3);
    for (int i = 0; i < 3; ++i)
        for (std::size_t k = 0; k < allLabels.size(); ++k)
            valueOf(results[i], allLabels[k].second) = 100.0 * i + 1 + k;
    for (const Case& c : cases) {
        // Skipping the first entry shows that the table follows the span it is given: the values 1
        // to 12 of entry 0 must not appear, and the count must be 2.
        const ColumnTable table =
            buildColumnTable(runOf(c.dyad, c.simulation), std::span<const LocusResults>(results).subspan(1));
        const std::string what = "dyad " + std::to_string(static_cast<int>(c.dyad)) +
                                 (c.simulation ? " simulation on" : " simulation off");
        EXPECT_EQ(table.labels, c.labels) << what;
        // Must stop the test on failure, because the loop below indexes table.values by the
        // expected labels.
        ASSERT_EQ(table.values.size(), c.labels.size()) << what;
        EXPECT_EQ(tableLocusCount(table), 2u) << what;
        for (std::size_t col = 0; col < c.labels.size(); ++col) {
            // One-based place of the label in allLabels, which differs from col once columns are
            // missing. For DH without simulation, Threshould is column 5 but field 7, so the
            // column must read 107, 207.
            const auto field =
                std::find_if(allLabels.begin(), allLabels.end(),
                             [&](const auto& l) { return l.first == c.labels[col]; }) -
                allLabels.begin() + 1;
            EXPECT_EQ(table.values[col], (std::vector<double>{100.0 + field, 200.0 + field}))
                << what << " column " << c.labels[col];
        }
    }
    // With no loci the count is 0, although the table still has its columns.
    EXPECT_EQ(tableLocusCount(buildColumnTable(runOf(DyadType::HH, false), {})), 0u);
}

TEST(ColumnSummary, CountingRules) {
    struct Case {
        const char* label;
        std::vector<double> values;
        double mean;
        double sd;
    };
    // The mark enters as an ordinary -1: the mean is -0.4 / 3, about -0.133, and the sd is the
    // root of 0.4 - 0.0178, about 0.618.
    const double rInforMean = (0.2 - 1.0 + 0.4) / 3.0;
    // The Power case tells the divisors apart: the squared deviations from 5 sum to 32, so n = 8
    // gives sd 2, while n - 1 would give about 2.14. Where no locus counts, mean and sd are both
    // -1; a single counted locus has sd 0, which is how R_Infor with one -1 differs from ExclProb
    // with only marks.
    const Case cases[] = {
        // R_Infor counts every locus, the mark included.
        {"R_Infor", {0.2, -1.0, 0.4}, rInforMean,
         std::sqrt((0.04 + 1.0 + 0.16) / 3.0 - rInforMean * rInforMean)},
        // Other columns leave out every negative value, not only -1; divisor n.
        {"RMSD(QG)", {0.2, -1.0, 0.4, -0.5}, 0.3, 0.1},
        {"Power", {2.0, 4.0, 4.0, 4.0, 5.0, 5.0, 7.0, 9.0}, 5.0, 2.0},
        {"ExclProb", {-1.0, 0.7, -1.0}, 0.7, 0.0},
        {"ExclProb", {-1.0, -1.0}, -1.0, -1.0},
        {"r_Infor", {0.0, 0.0}, 0.0, 0.0},
        {"R_Infor", {-1.0}, -1.0, 0.0},
    };
    for (const Case& c : cases) {
        const ColumnTable table = tableWithColumn(c.label, c.values);
        const ColumnSummary s = summarizeColumns(table);
        const auto col = std::find(table.labels.begin(), table.labels.end(), c.label) -
                         table.labels.begin();
        EXPECT_NEAR(s.mean[col], c.mean, testing::kAccumulatedRoundoff)
            << c.label << " first value " << c.values[0];
        EXPECT_NEAR(s.sd[col], c.sd, testing::kAccumulatedRoundoff)
            << c.label << " first value " << c.values[0];
    }
    // Without loci even R_Infor, which otherwise counts every locus, has nothing to average, so
    // each of the eleven DH columns must give the mark and not the result of a division by zero.
    const ColumnSummary none = summarizeColumns(buildColumnTable(runOf(DyadType::DH, true), {}));
    ASSERT_EQ(none.mean.size(), 11u);
    for (std::size_t c = 0; c < none.mean.size(); ++c) {
        EXPECT_EQ(none.mean[c], -1.0) << "column " << c;
        EXPECT_EQ(none.sd[c], -1.0) << "column " << c;
    }
}

TEST(MarkerRanks, RankedMeasuresLeaveOutThresholds) {
    // The loci keep their default values: which measures appear among the ranks depends on the
    // run, not on whether any locus could be ranked.
    std::vector<LocusResults> results(3);
    EXPECT_EQ(rankMarkers(buildColumnTable(runOf(DyadType::DD, true), results)).labels,
              (std::vector<std::string>{"R_Infor", "RMSD(LL)", "RMSD(QG)", "RMSD(R)", "RMSD(LR)",
                                        "RMSD(W)", "Power", "SimuPower", "r_Infor", "ExclProb"}));
    EXPECT_EQ(rankMarkers(buildColumnTable(runOf(DyadType::HH, false), results)).labels,
              (std::vector<std::string>{"R_Infor", "RMSD(LL)", "RMSD(QG)", "RMSD(R)", "Power",
                                        "r_Infor", "ExclProb"}));
}

// Expected ranks worked by hand; ties follow the stable insertion sort of short arrays.
TEST(MarkerRanks, CaseTable) {
    struct Case {
        const char* label;
        std::vector<double> values;
        std::vector<int> ranks;
    };
    // Tied loci get distinct ranks, the later locus the better one: four equal Power values give
    // 4, 3, 2, 1, as when a stable ascending sort is numbered from its end. The same holds for the
    // two 0.5 values of SimuPower, ranked 2 and 1 after the mark takes 0. A mark counts towards
    // the spread, so RMSD(LL) with a single determined locus still ranks it 1.
    const Case cases[] = {
        {"R_Infor", {0.2, 0.5, 0.1}, {2, 1, 3}},
        {"RMSD(R)", {1.0, 3.0, 2.0}, {3, 1, 2}},  // precisions: largest is best
        {"ExclProb", {-1.0, 0.3, -1.0, 0.1}, {0, 1, 0, 2}},
        {"ExclProb", {-1.0, -1.0, -1.0, -1.0}, {0, 0, 0, 0}},
        {"ExclProb", {1e-21, 1e-20, 0.0}, {0, 0, 0}},  // largest not above 1e-20
        {"ExclProb", {0.0, 0.5}, {2, 1}},
        {"R_Infor", {0.3, 0.3, 0.3}, {0, 0, 0}},
        {"RMSD(W)", {0.0, 5e-21}, {0, 0}},  // spread below 1e-20
        {"RMSD(LL)", {-1.0, 2.0, -1.0}, {0, 1, 0}},
        {"Power", {1.0, 1.0, 1.0, 1.0}, {4, 3, 2, 1}},  // no determinability test
        {"SimuPower", {-1.0, 0.5, 0.5}, {0, 2, 1}},
        {"r_Infor", {0.0, 0.0}, {2, 1}},
        // One locus: no spread, so R_Infor and RMSD give 0; the others rank 1.
        {"R_Infor", {0.5}, {0}},
        {"RMSD(QG)", {0.5}, {0}},
        {"Power", {0.3}, {1}},
        {"SimuPower", {0.0}, {1}},
        {"r_Infor", {-1.0}, {0}},
        {"ExclProb", {0.5}, {1}},
        {"ExclProb", {1e-21}, {0}},
        {"Power", {}, {}},
    };
    for (const Case& c : cases) {
        // Ranking the whole table, not the bare values, also checks that each label leads to its
        // own rank rule.
        const ColumnTable table = tableWithColumn(c.label, c.values);
        std::string values;
        for (const double v : c.values) values += std::to_string(v) + " ";
        EXPECT_EQ(ranksOf(rankMarkers(table), c.label), c.ranks) << c.label << ": " << values;
    }
}

// Beyond the insertion-sort length: determinable loci take exactly 1..D, larger values
// better ranks, negative values 0.
TEST(MarkerRanks, LongColumnsGiveConsistentPermutation) {
    // A fixed seed repeats the same columns from run to run, so a failure can be reproduced.
    std::mt19937 gen(3);
    std::uniform_int_distribution<int> pick(-3, 12);
    for (int n : {8, 9, 40, 333}) {
        std::vector<double> values(n);
        // Two draws per value: the first makes it -1 with chance 3 in 16, the second gives a
        // multiple of 0.125. The second can itself be negative, down to -0.375, so negative values
        // other than -1 occur too and must also rank 0. Only 13 nonnegative values are possible,
        // which forces many ties in the longer columns.
        for (double& v : values) v = pick(gen) < 0 ? -1.0 : pick(gen) * 0.125;
        const std::vector<int> ranks = ranksOf(rankMarkers(tableWithColumn("Power", values)), "Power");
        ASSERT_EQ(static_cast<int>(ranks.size()), n);
        std::vector<int> determinable;
        for (int i = 0; i < n; ++i) {
            if (values[i] < 0) {
                EXPECT_EQ(ranks[i], 0) << "n=" << n << " locus " << i;
            } else {
                determinable.push_back(ranks[i]);
            }
            for (int j = 0; j < n; ++j) {
                // Only strictly larger values are compared. The order among ties is left open
                // here, since it may depend on the sorting method at these lengths.
                if (values[i] >= 0 && values[i] > values[j] && values[j] >= 0) {
                    EXPECT_LT(ranks[i], ranks[j]) << "n=" << n << " loci " << i << ", " << j;
                }
            }
        }
        // Sorted, the ranks must read 1, 2, 3 and so on. A gap, a repeated rank or a determinable
        // locus left at 0 would break the sequence, so ties must receive distinct ranks.
        std::sort(determinable.begin(), determinable.end());
        for (std::size_t k = 0; k < determinable.size(); ++k)
            ASSERT_EQ(determinable[k], static_cast<int>(k) + 1) << "n=" << n;
    }
}

// Pearson correlation of average ranks, ranks found by counting: an independent route to
// the tie-corrected Spearman coefficient.
double pearsonOfAverageRanks(const std::vector<double>& x, const std::vector<double>& y) {
    std::vector<double> a;
    std::vector<double> b;
    // A locus counts only where both columns are determined, so ranks are taken after this filter,
    // never on the full columns. NaN fails both comparisons and is left out as well.
    for (std::size_t i = 0; i < x.size(); ++i)
        if (x[i] >= 0 && y[i] >= 0) {
            a.push_back(x[i]);
            b.push_back(y[i]);
        }
    const std::size_t n = a.size();
    // Matches the value spearmanCoefficient gives when fewer than two loci remain.
    if (n < 2) return 0.0;
    auto ranks = [n](const std::vector<double>& v) {
        std::vector<double> r(n);
        for (std::size_t i = 0; i < n; ++i) {
            double below = 0, equal = 0;
            for (std::size_t j = 0; j < n; ++j) {
                below += v[j] < v[i];
                equal += v[j] == v[i];
            }
            // The value itself is included in equal, so an untied value gets below + 1 and tied
            // values get the mean of the places they cover: 0.1, 0.3, 0.3 gives 1, 2.5, 2.5.
            r[i] = below + (equal + 1) / 2;
        }
        return r;
    };
    const std::vector<double> ra = ranks(a), rb = ranks(b);
    // Average ranks sum to n(n + 1) / 2 whatever the ties, so the mean needs no pass over the
    // data.
    const double mean = (n + 1) / 2.0;
    double sab = 0, saa = 0, sbb = 0;
    for (std::size_t i = 0; i < n; ++i) {
        sab += (ra[i] - mean) * (rb[i] - mean);
        saa += (ra[i] - mean) * (ra[i] - mean);
        sbb += (rb[i] - mean) * (rb[i] - mean);
    }
    // A column tied throughout has every rank at the mean, which makes this 0 / 0, NaN. The matrix
    // test relies on that to recognize pairs without a coefficient.
    return sab / std::sqrt(saa * sbb);
}

TEST(Spearman, CaseTable) {
    struct Case {
        std::vector<double> x;
        std::vector<double> y;
        double expected;  // NaN: not finite
        // Defaults to None so that only the cases without a proper coefficient name their gap.
        SpearmanGap gap = SpearmanGap::None;
    };
    // Same kind of value, two roles: notFinite as an expectation accepts any result that is not
    // finite, while nan stands for an input value.
    const double notFinite = std::nan("");
    const double nan = std::numeric_limits<double>::quiet_NaN();
    using enum SpearmanGap;
    // The last case follows the formula without ties: the ranks differ by 0, 1, 1, 1, 1, so the
    // squares sum to 4, and with n(n * n - 1) = 120 the coefficient is 0.8. In the case before it,
    // y is tied only once the third locus is dropped, so ties must be judged on the remaining
    // pairs.
    const Case cases[] = {
        {{0.1, 0.4, 0.2, 0.3}, {1.0, 9.0, 2.0, 3.0}, 1.0},    // same order
        {{0.1, 0.4, 0.2, 0.3}, {9.0, 1.0, 5.0, 2.0}, -1.0},   // reversed
        {{0.1, -1.0, 0.3, 0.2}, {1.0, 0.0, 3.0, 2.0}, 1.0},   // negative x left out
        {{0.1, 0.2, 0.3}, {-1.0, -1.0, 0.5}, 0.0, FewerThanTwoLoci},  // one pair left: 0
        {{}, {}, 0.0, FewerThanTwoLoci},
        {{-1.0, -1.0, -1.0}, {0.1, 0.2, 0.3}, 0.0, FewerThanTwoLoci},  // x undetermined throughout
        {{0.1, nan, 0.3}, {0.2, 0.5, -1.0}, 0.0, FewerThanTwoLoci},    // not a number left out
        {{0.5, 0.5, 0.5}, {0.1, 0.2, 0.3}, notFinite, OneColumnTied},  // all x tied
        {{0.1, 0.2, 0.3}, {0.4, 0.4, 0.4}, notFinite, OneColumnTied},  // all y tied
        {{0.1, 0.2, 0.9}, {0.4, 0.4, -1.0}, notFinite, OneColumnTied}, // tied where both are
        {{0.1, 0.2, 0.3, 0.4, 0.5}, {0.1, 0.3, 0.2, 0.5, 0.4}, 1.0 - 6.0 * 4.0 / 120.0},
    };
    for (const Case& c : cases) {
        const double got = spearmanCoefficient(c.x, c.y);
        std::string what;
        for (std::size_t i = 0; i < c.x.size(); ++i)
            what += "(" + std::to_string(c.x[i]) + "," + std::to_string(c.y[i]) + ")";
        // The gap separates two outcomes the coefficient alone leaves unclear: 0 from too few loci
        // is not a measured absence of correlation, and a result that is not finite comes from a
        // tied column.
        EXPECT_EQ(spearmanGap(c.x, c.y), c.gap) << what;
        if (std::isnan(c.expected)) {
            EXPECT_FALSE(std::isfinite(got)) << what << " gave " << got;
        } else {
            EXPECT_NEAR(got, c.expected, testing::kAccumulatedRoundoff) << what;
        }
    }
}

// Random columns with many ties and undetermined marks, every pair of a whole table,
// against the independent computation; the matrix keeps only its upper triangle.
TEST(Spearman, MatrixMatchesPearsonOfAverageRanks) {
    std::mt19937 gen(5);
    std::uniform_int_distribution<int> pick(-2, 6);
    for (int loci : {3, 7, 8, 30}) {
        // Every entry becomes a locus of the table, so the columns hold 4, 8, 9 and 31 values. The
        // short ones make pairs with fewer than two common loci or a tied column likely.
        std::vector<LocusResults> results(loci + 1);
        for (LocusResults& r : results) {
            auto draw = [&] { const int k = pick(gen); return k < 0 ? -1.0 : k * 0.1; };
            for (std::size_t k = 0; k < kMeasureCount; ++k) r.values[k] = draw();
        }
        const ColumnTable table = buildColumnTable(runOf(DyadType::DD, true), results);
        const auto matrix = rankCorrelations(table);
        const std::size_t c = table.values.size();
        ASSERT_EQ(matrix.size(), c);
        for (std::size_t i = 0; i < c; ++i) {
            ASSERT_EQ(matrix[i].size(), c);
            for (std::size_t j = 0; j < c; ++j) {
                // The diagonal is 0 too, not the 1 that a column has with itself.
                if (j <= i) {
                    EXPECT_EQ(matrix[i][j], 0.0) << i << "," << j;
                    continue;
                }
                const double expected = pearsonOfAverageRanks(table.values[i], table.values[j]);
                // Handled apart because NaN compares false with everything, so EXPECT_NEAR would
                // fail even where both sides agree that there is no coefficient.
                if (!std::isfinite(expected)) {
                    EXPECT_FALSE(std::isfinite(matrix[i][j])) << loci << " loci, " << i << "," << j;
                } else {
                    EXPECT_NEAR(matrix[i][j], expected, testing::kAccumulatedRoundoff)
                        << loci << " loci, " << i << "," << j;
                }
            }
        }
    }
}

TEST(RankScores, RanksWithTiesSharingTheirMeanAndUnrankedLociLeftOut) {
    struct Case {
        const char* label;  // a measure of the extra report's table and its rank rule
        std::vector<double> values;
        std::vector<double> scores;
    };
    // Scores start from the distinct ranks and average them over equal values: Power 0.5, 0.5, 0.2
    // ranks 2, 1, 3 and scores 1.5, 1.5, 3. For NE_I the three 0.3 values share ranks 2, 3 and 4,
    // hence 3 each. Rank 0 becomes -1, whether the locus is undetermined or its column has no
    // spread.
    const Case cases[] = {
        {"He", {0.2, 0.5, 0.1}, {2, 1, 3}},
        {"NE_I", {0.2, 0.5, 0.1}, {2, 3, 1}},  // smaller is better
        {"Power", {0.5, 0.5, 0.2, -1.0}, {1.5, 1.5, 3, -1}},
        {"NE_I", {0.3, 0.1, 0.3, 0.3, -1.0}, {3, 1, 3, 3, -1}},
        {"He", {0.3, 0.3, 0.3}, {-1, -1, -1}},  // no spread: no rank
        {"Power", {0.3, 0.3}, {1.5, 1.5}},      // ranked though tied throughout
        {"Power", {}, {}},
    };
    for (const Case& c : cases) {
        std::vector<LocusResults> results(c.values.size());
        // He and NE_I are in the table only when the extra measures are asked for, so
        // tableWithColumn, which builds the default columns, cannot serve here.
        ColumnTable table = buildColumnTable(runOf(DyadType::DD, true), results,
                                             MeasureOutput::ExportsWithExtraMeasures);
        const auto at = std::find(table.labels.begin(), table.labels.end(), c.label);
        ASSERT_NE(at, table.labels.end()) << c.label;
        table.values[at - table.labels.begin()] = c.values;
        EXPECT_EQ(rankScores(c.values, ranksOf(rankMarkers(table), c.label)), c.scores) << c.label;
    }
}

// By rank, two measures that agree on the best markers agree whichever way each is better:
// the coefficient of the values, its sign turned where exactly one is better small; the
// thresholds, which rank nothing, are left out.
TEST(RankAgreement, IsTheSpearmanCoefficientOfTheValuesTurnedForSmallerIsBetter) {
    std::mt19937 gen(11);
    std::uniform_int_distribution<int> pick(-2, 6);
    for (int loci : {2, 3, 8, 30}) {
        std::vector<LocusResults> results(loci);
        for (LocusResults& r : results)
            for (std::size_t k = 0; k < kMeasureCount; ++k) {
                const int draw = pick(gen);
                r.values[k] = draw < 0 ? -1.0 : draw * 0.1;
            }
        const ColumnTable table = buildColumnTable(runOf(DyadType::DD, true), results,
                                                   MeasureOutput::ExportsWithExtraMeasures);
        const MarkerRanks ranks = rankMarkers(table);
        const auto agreement = rankAgreement(table, ranks);
        ASSERT_EQ(agreement.size(), ranks.columns.size());
        for (std::size_t a = 0; a < ranks.columns.size(); ++a) {
            // a and b count ranked measures, ca and cb table columns; they drift apart after each
            // threshold. In the results file's DD table, Power is ranked measure 6 but column 7.
            const std::size_t ca = static_cast<std::size_t>(ranks.columns[a]);
            EXPECT_NE(measureRow(table.measures[ca]).rank, RankRule::NotRanked);
            for (std::size_t b = 0; b < ranks.columns.size(); ++b) {
                SCOPED_TRACE(std::to_string(loci) + " loci, " + ranks.labels[a] + " with " + ranks.labels[b]);
                const std::size_t cb = static_cast<std::size_t>(ranks.columns[b]);
                const RankAgreement& got = agreement[a][b];
                EXPECT_EQ(got.gap, agreement[b][a].gap);
                const auto rankedAny = [&](std::size_t k) {
                    return std::any_of(ranks.ranks[k].begin(), ranks.ranks[k].end(), [](int r) { return r > 0; });
                };
                // Has to come before the comparison with spearmanGap. A column tied throughout
                // under a spread rule has no ranks at all, so its agreement reports
                // FewerThanTwoLoci, while the gap taken from its values could be OneColumnTied. A
                // tied Power column is still ranked and goes on to the comparison.
                if (!rankedAny(a) || !rankedAny(b)) {
                    EXPECT_EQ(got.gap, SpearmanGap::FewerThanTwoLoci);
                    continue;
                }
                EXPECT_EQ(got.gap, spearmanGap(table.values[ca], table.values[cb]));
                if (got.gap != SpearmanGap::None) continue;
                const auto smaller = [&](std::size_t c) {
                    return measureRow(table.measures[c]).rank == RankRule::SmallestFirstWhenSpread;
                };
                // Ranking smallest first reverses one order and so flips the sign; reversing both
                // cancels out. If He and NE_I correlate at -0.8 by value, they agree at 0.8 on the
                // best markers.
                const double sign = smaller(ca) == smaller(cb) ? 1.0 : -1.0;
                EXPECT_NEAR(got.rho, sign * spearmanCoefficient(table.values[ca], table.values[cb]), 1e-12);
                // Exact equality: swapping the two measures must not change even the last bit.
                EXPECT_EQ(got.rho, agreement[b][a].rho);
            }
        }
    }
}

// Values are parallel to table.measures, so m must be a column of the table. An empty optional
// means the measure has no multilocus value, which is not the same as a value of 0 or the
// undetermined mark.
std::optional<double> multilocusOf(const ColumnTable& table, const LocusResults& all,
                                   Measure m) {
    const auto at = std::find(table.measures.begin(), table.measures.end(), m);
    EXPECT_NE(at, table.measures.end());
    return multilocusValues(table, all)[at - table.measures.begin()];
}

TEST(MultilocusValues, PrecisionsSumPositiveValuesOthersComeFromTheEntryOrNowhere) {
    // Entry 0 keeps its default precisions, which add nothing to the sums; the three values of
    // each array go to entries 1 to 3.
    std::vector<LocusResults> results(4);
    const double ll[] = {0.2, -1.0, 0.3};
    const double qg[] = {-1.0, -1.0, -1.0};
    const double r[] = {0.0, -1.0, 0.0};
    // Adding the negative third value would give about 1.5 instead of 2.
    const double lr[] = {1e-30, 2.0, -0.5};
    for (int i = 0; i < 3; ++i) {
        const double values[5] = {ll[i], qg[i], r[i], lr[i], 7.0};
        for (int k = LL; k <= W; ++k) valueOf(results[i + 1], precisionOf(k)) = values[k];
    }
    // Per-locus values that a wrong source would show instead of the entry's.
    for (LocusResults& locus : results) {
        valueOf(locus, Measure::Power) = 0.25;
        valueOf(locus, Measure::ExclusionProbability) = 0.125;
    }
    // Differs from the per-locus values on purpose: 0.75 and 0.5 can only come from this entry,
    // not from the 0.25 and 0.125 of the loci.
    LocusResults all;
    valueOf(all, Measure::Power) = 0.75;
    valueOf(all, Measure::ExclusionProbability) = 0.5;
    const ColumnTable dh = buildColumnTable(runOf(DyadType::DH, false), results);
    EXPECT_NEAR(*multilocusOf(dh, all, Measure::PrecisionLL), 0.5, testing::kExactRoundoff);
    EXPECT_FALSE(multilocusOf(dh, all, Measure::PrecisionQG));  // every locus undetermined
    EXPECT_EQ(multilocusOf(dh, all, Measure::PrecisionR), 0.0);  // largest value 0 is not negative
    EXPECT_EQ(multilocusOf(dh, all, Measure::PrecisionLR), 1e-30 + 2.0);
    EXPECT_EQ(multilocusOf(dh, all, Measure::Power), 0.75);
    EXPECT_EQ(multilocusOf(dh, all, Measure::ExclusionProbability), 0.5);
    EXPECT_EQ(multilocusOf(dh, all, Measure::Threshold), kUndetermined);  // as the entry holds it
    EXPECT_FALSE(multilocusOf(dh, all, Measure::RelationshipInformativeness));
    EXPECT_FALSE(multilocusOf(dh, all, Measure::RelatednessInformativeness));
    EXPECT_EQ(multilocusValues(dh, all).size(), dh.measures.size());  // DH: no W column
    const ColumnTable dd = buildColumnTable(runOf(DyadType::DD, false), results);
    // 7.0 at each of three loci.
    EXPECT_EQ(multilocusOf(dd, all, Measure::PrecisionW), 21.0);
    // With no loci there is nothing to sum, and the precisions must then be absent, not 0.
    const ColumnTable none = buildColumnTable(runOf(DyadType::DD, false), {});
    for (int k = LL; k <= W; ++k) EXPECT_FALSE(multilocusOf(none, all, precisionOf(k))) << k;
}

// r_Infor is not a number under a prior with a parameter below 1; such a locus must not
// disturb the ranks of the others.
TEST(MarkerRanks, NotANumberIsRankedLikeTheUndeterminedMark) {
    RunParameters run;
    run.dyadType = DyadType::HH;
    run.simulationReplicates = 0;
    std::vector<LocusResults> results(3);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // NaN has no place in an ordering, since it is neither below nor above any number, so it has
    // to be set aside before sorting. The others then rank as if it were a mark: 0.5 first, 0.2
    // second.
    const double values[3] = {0.2, nan, 0.5};
    for (std::size_t i = 0; i < 3; ++i) valueOf(results[i], Measure::RelatednessInformativeness) = values[i];
    const MarkerRanks ranks = rankMarkers(buildColumnTable(run, results));
    // The search has no end test and relies on r_Infor being among the ranked measures of an HH
    // run.
    std::size_t measure = 0;
    while (ranks.labels[measure] != "r_Infor") ++measure;
    EXPECT_EQ(ranks.ranks[measure], (std::vector<int>{2, 0, 1}));
}

}  // namespace
}  // namespace velkonar
