// The multilocus precision of the weighted estimates (WRMSD_*) as the engine computes it
// from a run's loci: without typing errors the estimators are unbiased, so it is the sum of
// the loci's precisions; with errors their shared bias puts it below that sum.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "measures/engine.h"
#include "measures/measure_functions.h"
#include "measures/measures.h"
#include "support/compare.h"
#include "support/test_locus.h"
#include "support/threads.h"

namespace velkonar {
namespace {

// Builds the run for one dyad type, testing a related alternative against the unrelated one, {0,
// 0}. The locus count and the largest allele count are not set here, so the caller must fill them
// in before computing results.
RunParameters runOf(DyadType dyad) {
    RunParameters run;
    run.dyadType = dyad;
    run.relationships = dyad == DyadType::DD ? std::vector<Relationship>{{0.5, 0.25}, {0.0, 0.0}}
                        : dyad == DyadType::DH ? std::vector<Relationship>{{0.5, 0.0}, {0.0, 0.0}}
                                               : std::vector<Relationship>{{0.0, 0.5}, {0.0, 0.0}};
    run.priorNoIbd = 1.0;
    // A prior is zero where the relationships of that dyad type have a zero coefficient: the first
    // for HH, the second for DH.
    run.priorIbd1 = dyad == DyadType::HH ? 0.0 : 2.0;
    run.priorIbd2 = dyad == DyadType::DH ? 0.0 : 0.5;
    // Must follow the three assignments above, since it is derived from them: 3.5 for DD, 3 for DH
    // and 1.5 for HH.
    run.priorSum = run.priorNoIbd + run.priorIbd1 + run.priorIbd2;
    run.significanceLevel = 0.05;
    run.binWidthTolerance = 1e-4;
    run.maxTablePoints = 10000;
    return run;
}

TEST(WeightedPrecision, IsTheSumOfTheLociPrecisionsOnlyWithoutTypingErrors) {
    const testing::PoolOf pool(3);
    for (const DyadType dyad : {DyadType::DD, DyadType::DH, DyadType::HH}) {
        for (const double error : {0.0, 0.02}) {
            SCOPED_TRACE("dyad " + std::to_string(static_cast<int>(dyad)) + ", error rate " +
                         std::to_string(error));
            RunParameters run = runOf(dyad);
            // A dominant locus has only the LL estimator (of DD and DH dyads).
            const std::vector<LocusData> loci = {
                fixtures::testLocus({0.1, 0.2, 0.3, 0.4}, error),
                fixtures::testLocus({0.25, 0.35, 0.4}, error),
                fixtures::testLocus({0.6, 0.4}, error, dyad == DyadType::HH ? 1 : 2),
                fixtures::testLocus({0.05, 0.15, 0.2, 0.25, 0.35}, error)};
            // Both values have to agree with the loci just built; the largest allele count, 5,
            // comes from the last locus.
            run.locusCount = static_cast<int>(loci.size());
            run.maxAlleleCount = 5;
            // Fresh streams from the same seed for each combination keep a case independent of
            // those run before it.
            RandomStreams streams = makeRandomStreams(1);
            const RunResults results = computeResults(run, loci, streams, pool);
            for (int h = 0; h < 5; ++h) {
                const MeasureRow& row = measureRow(weightedPrecisionOf(h));
                SCOPED_TRACE(row.exportName);
                const double weighted = valueOf(results.multilocus, weightedPrecisionOf(h));
                // An estimator that does not apply to this run must report the undetermined marker
                // exactly, and there is then no sum to compare.
                if (!runHasMeasure(row, run)) {
                    EXPECT_EQ(weighted, kUndetermined);
                    continue;
                }
                double sum = 0.0;
                int counted = 0;
                for (const LocusResults& r : results.perLocus) {
                    EXPECT_EQ(valueOf(r, weightedPrecisionOf(h)), kUndetermined);  // no per-locus value
                    const double p = estimatorPrecisionOf(r, h);
                    // The comma puts both updates under the condition, so a locus without a
                    // positive precision enters neither the sum nor the count.
                    if (p > 0.0) sum += p, ++counted;
                }
                // With a single contributing locus the sum would be that locus's own precision,
                // and the comparison below would say nothing about combining loci.
                ASSERT_GE(counted, 2);
                // The exact comparison is sound because the rate is the literal 0.0 from the loop.
                // With errors, being smaller is not enough: the gap must also exceed round-off, or
                // a rounding difference could pass as the effect of bias.
                if (error == 0.0)
                    EXPECT_TRUE(testing::isRelativelyClose(weighted, sum, testing::kCancellingRoundoff))
                        << weighted << " against " << sum;
                else
                    EXPECT_TRUE(weighted < sum &&
                                !testing::isRelativelyClose(weighted, sum, testing::kCancellingRoundoff))
                        << weighted << " against " << sum;
            }
        }
    }
}

}  // namespace
}  // namespace velkonar
