// The test grown one locus at a time gives, after every step, exactly the multilocus test
// of the loci so far in the same order, binned tables and held power included.
#include <gtest/gtest.h>

#include <random>

#include "lrtest/combination.h"
#include "lrtest/growing_combination.h"
#include "support/compare.h"
#include "support/frequencies.h"
#include "support/test_locus.h"

namespace velkonar {
namespace {

RunParameters runOf(DyadType dyad, int maxTablePoints) {
    RunParameters run;
    run.dyadType = dyad;
    run.relationships = dyad == DyadType::DD
                            ? std::vector<Relationship>{{0.5, 0.25}, {0.0, 0.0}}
                            : std::vector<Relationship>{{0.5, 0.5}, {0.0, 0.0}};
    run.maxTablePoints = maxTablePoints;
    return run;
}

TEST(GrowingTest, EveryStepEqualsTheMultilocusTestOfThePrefix) {
    std::mt19937 gen(7);
    std::vector<LocusData> loci;
    for (const int alleles : {4, 2, 6, 3, 5, 2, 7, 4})
        loci.push_back(fixtures::testLocus(testing::randomFrequencies(alleles, gen, 0.02), 0.01));
    loci.push_back(loci[1]);  // a repeated table, which the multilocus test reuses
    struct Case {
        DyadType dyad;
        int maxTablePoints;  // small ones make every later step bin its factors
        bool twins;          // identical twins against unrelated: the power is soon held
    };
    for (const Case c : {Case{DyadType::DD, 1000000, false}, Case{DyadType::DD, 3000, false},
                         Case{DyadType::DD, 3000, true}, Case{DyadType::DH, 500, false},
                         Case{DyadType::HH, 200, false}}) {
        SCOPED_TRACE(static_cast<int>(c.dyad) * 10000000 + c.maxTablePoints + (c.twins ? 1 : 0));
        RunParameters run = runOf(c.dyad, c.maxTablePoints);
        if (c.twins) run.relationships[0] = {0.0, 1.0};
        bool held = false;
        GrowingTestBuffers buffers, binsOnly;
        GrowingTest current, next;
        for (std::size_t k = 1; k <= loci.size(); ++k) {
            const LocusTable added = makeLocusTable(loci[k - 1], run);
            if (k == 1) {
                startGrowingTest(added, run, current);
            } else {
                // The values without the table are those with it, bit for bit.
                const TestValues fromBins = extendedTestValues(current, added, run, binsOnly);
                extendGrowingTest(current, added, run, buffers, next);
                std::swap(current, next);
                EXPECT_EQ(fromBins.threshold, current.values.threshold) << "k = " << k;
                EXPECT_EQ(fromBins.power, current.values.power) << "k = " << k;
            }
            const TestValues expected =
                analyticalRatioTest(std::span<const LocusData>(loci.data(), k), run);
            EXPECT_EQ(current.values.threshold, expected.threshold) << "k = " << k;
            EXPECT_EQ(current.values.power, expected.power) << "k = " << k;
            held = held || current.values.power >= kHeldPowerLevel;
        }
        EXPECT_EQ(held, c.twins);
    }
}

TEST(GrowingTest, SeparationIsTheExpectedLogRatioUnderTheAlternativeMinusTheNull) {
    const RunParameters run = runOf(DyadType::DD, 1000000);
    const LocusTable monomorphic = makeLocusTable(fixtures::testLocus({1.0}, 0.0), run);
    EXPECT_NEAR(monomorphic.separation, 0.0, testing::kExactRoundoff);
    const LocusTable rare = makeLocusTable(fixtures::testLocus({0.9, 0.1}, 0.01), run);
    const LocusTable even = makeLocusTable(fixtures::testLocus({0.25, 0.25, 0.25, 0.25}, 0.01), run);
    EXPECT_GT(rare.separation, 0.0);
    EXPECT_GT(even.separation, rare.separation);
}

}  // namespace
}  // namespace velkonar
