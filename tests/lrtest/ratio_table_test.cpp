/*
 * Checks the exact side of the likelihood ratio test on small loci, from the table of outcomes to
 * the threshold and power. buildRatioTable gives a row for each observable outcome, with prob1
 * under the run's first relationship and prob2 under its second; orderRatioTable adds an index by
 * ascending ratio, and binRatioTable follows that index to merge neighbouring rows.
 * thresholdAndPower then accumulates the bins from the highest ratio down, so a table must be in
 * order before it is binned. Expected values come from hand calculation, from closed formulas for
 * the row counts and from plain sums over genotypes.
 */
#include "lrtest/ratio_table.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numeric>
#include <vector>

#include "genetics/dyad_probabilities.h"
#include "lrtest/fixtures.h"
#include "lrtest/likelihood_ratio.h"

namespace velkonar {
namespace {

using testing::halfShared;
using testing::identical;
using testing::makeLocus;
using testing::makeRun;
using testing::unrelated;

// One HH locus with frequencies (0.3, 0.7), k = 0.5 against k = 0: three outcomes, none
// merged, with threshold and power known at three levels.
TEST(LikelihoodRatioTest, WorkedHaploidExample) {
    // Without typing errors, outcome (1, 1) has 0.5 * 0.3 + 0.5 * 0.09 = 0.195 against 0.09, ratio
    // 2.1667; (1, 2) has 0.5 * 0.42 = 0.21 against 0.42, ratio 0.5; (2, 2) has 0.35 + 0.245 =
    // 0.595 against 0.49, ratio 1.2143. The expected rows differ from these only in the late
    // decimals.
    const LocusData locus = makeLocus({0.3, 0.7});
    RunParameters run = makeRun(DyadType::HH, {0.0, 0.5}, unrelated());
    RatioTable table = buildRatioTable(locus, run);
    orderRatioTable(table);
    const std::vector<RatioRow> bins = binRatioTable(table, run.binWidthTolerance);
    const std::vector<RatioRow> expected{{0.500012, 0.210006, 0.420002},
                                         {1.214283, 0.594995, 0.489997},
                                         {2.166628, 0.194999, 0.090001}};
    ASSERT_EQ(bins.size(), 3u);
    for (int k = 0; k < 3; ++k) {
        // The rows stay in the order they were built in; order[k] is the position of the row with
        // the k-th smallest ratio.
        const RatioRow& row = table.rows[static_cast<std::size_t>(table.order[k])];
        EXPECT_NEAR(row.ratio, expected[k].ratio, testing::quotedDecimals(6)) << "row " << k;
        EXPECT_NEAR(row.prob1, expected[k].prob1, testing::quotedDecimals(6)) << "row " << k;
        EXPECT_NEAR(row.prob2, expected[k].prob2, testing::quotedDecimals(6)) << "row " << k;
        // Exact equality holds because each bin has a single row here, so no sum can change its
        // ratio.
        EXPECT_EQ(bins[k].ratio, row.ratio) << "bin " << k;
    }
    struct Case {
        double alpha, threshold, power;
    };
    // At alpha 0.05 the top outcome alone holds 0.09 of the null, so the threshold is its ratio
    // and the power 0. At 0.1 the tail grows from 0.090001 to 0.579998 over the next bin, and
    // alpha lies 0.020406 of the way: 2.166628 - 0.020406 * 0.952345 = 2.147194. The power moves
    // by the same fraction from 0.194999 towards 0.789994, which gives 0.207140.
    for (const Case& c : {Case{0.05, 2.166628, 0.0}, Case{0.1, 2.147194, 0.207140},
                          Case{0.5, 1.369765, 0.692854}}) {
        run.significanceLevel = c.alpha;
        RandomStreams streams = makeRandomStreams(1);
        const LikelihoodRatioResults r =
            likelihoodRatioTest(std::span<const LocusData>(&locus, 1), run, streams);
        EXPECT_NEAR(r.threshold, c.threshold, testing::quotedDecimals(6)) << "alpha " << c.alpha;
        EXPECT_NEAR(r.power, c.power, testing::quotedDecimals(6)) << "alpha " << c.alpha;
        // -1 marks a simulated value that was not computed.
        EXPECT_EQ(r.simulatedThreshold, -1.0) << "alpha " << c.alpha;
        EXPECT_EQ(r.simulatedPower, -1.0) << "alpha " << c.alpha;
    }
}

// Row counts of every table kind, and both probability columns summing to 1.
TEST(BuildRatioTable, CompleteDistributionsOfEveryKind) {
    struct Case {
        DyadType dyad;
        std::vector<double> p;
        int dominance;
        long long rows;
    };
    // Two diploids count as an unordered pair of genotypes: with G = n(n + 1) / 2 genotypes there
    // are G(G + 1) / 2 rows. For n = 4, G = 10 and the table has 55 rows; for n = 5, G = 15 and it
    // has 120.
    const auto dd = [](long long n) { return n * (n + 1) * (n * n + n + 2) / 8; };
    const std::vector<Case> cases{
        {DyadType::HH, {0.2, 0.3, 0.5}, 1, 6},
        {DyadType::HH, {0.2, 0.8}, 2, 3},
        {DyadType::DH, {0.1, 0.2, 0.3, 0.4}, 1, 4 * 10},
        {DyadType::DH, {0.35, 0.65}, 2, 4},
        {DyadType::DD, {0.1, 0.2, 0.3, 0.4}, 1, dd(4)},
        {DyadType::DD, {0.05, 0.1, 0.15, 0.2, 0.5}, 1, dd(5)},
        {DyadType::DD, {0.35, 0.65}, 2, 3},
    };
    for (const Case& c : cases) {
        const RunParameters run = makeRun(c.dyad, halfShared(c.dyad), unrelated());
        const LocusData locus = makeLocus(c.p, 0.01, c.dominance);
        const RatioTable t = buildRatioTable(locus, run);
        const std::string where = "dyad " + std::to_string(static_cast<int>(c.dyad)) +
                                  " n " + std::to_string(c.p.size()) + " dominance " +
                                  std::to_string(c.dominance);
        ASSERT_EQ(static_cast<long long>(t.rows.size()), c.rows) << where;
        EXPECT_EQ(ratioTableSize(c.dyad, locus), c.rows) << where;
        double s1 = 0.0, s2 = 0.0;
        for (const RatioRow& row : t.rows) {
            ASSERT_GT(row.prob1, 0.0) << where;
            ASSERT_GT(row.prob2, 0.0) << where;
            // The tolerance is scaled by the ratio, since ratios of different rows can differ by
            // orders of magnitude.
            EXPECT_NEAR(row.ratio, row.prob1 / row.prob2, testing::kShortSumRoundoff * row.ratio) << where;
            s1 += row.prob1;
            s2 += row.prob2;
        }
        EXPECT_NEAR(s1, 1.0, testing::kLongSumRoundoff) << where;
        EXPECT_NEAR(s2, 1.0, testing::kLongSumRoundoff) << where;
    }
}

// Dominant classes against a plain sum over the ordered two-allele genotype pairs, each
// mapped to its phenotypes.
TEST(BuildRatioTable, DominantClassesAreSumsOverGenotypes) {
    const std::vector<double> p{0.35, 0.65};
    const double e = 0.02;
    const int genotypes[3][2] = {{1, 1}, {1, 2}, {2, 2}};
    // Allele 1 is the recessive one: a genotype shows the recessive phenotype only if both of its
    // alleles are 1.
    auto dominant = [](const int* g) { return !(g[0] == 1 && g[1] == 1); };
    for (DyadType dyad : {DyadType::DD, DyadType::DH}) {
        const RunParameters run = makeRun(dyad, halfShared(dyad), unrelated());
        const Relationship& r1 = run.relationships[0];
        const Relationship& r2 = run.relationships[1];
        std::vector<double> p1(4, 0.0), p2(4, 0.0);
        for (const auto* g : genotypes) {
            if (dyad == DyadType::DD) {
                // All nine ordered pairs are visited, so class 1 (one dominant member) collects
                // both the recessive-dominant and the dominant-recessive pairs. Visiting unordered
                // pairs would lose half of that class.
                for (const auto* h : genotypes) {
                    const auto t = dyadGenotypeProbabilities(dyad, g[0], g[1], h[0], h[1], 2, e,
                                                             p.data());
                    const int cls = dominant(g) + dominant(h);
                    p1[cls] += relationshipProbability(dyad, t, r1);
                    p2[cls] += relationshipProbability(dyad, t, r2);
                }
            } else {
                for (int hap = 1; hap <= 2; ++hap) {
                    const auto t = dyadGenotypeProbabilities(dyad, g[0], g[1], hap, 0, 2, e,
                                                             p.data());
                    // Classes run over the phenotype first and the haploid's allele second: allele
                    // 2 with a dominant diploid is 2 * 1 + 1 = 3. The table's rows must come in
                    // this same order, as they are compared by position below.
                    const int cls = 2 * (hap - 1) + dominant(g);
                    p1[cls] += relationshipProbability(dyad, t, r1);
                    p2[cls] += relationshipProbability(dyad, t, r2);
                }
            }
        }
        const RatioTable t = buildRatioTable(makeLocus(p, e, 2), run);
        ASSERT_EQ(t.rows.size(), dyad == DyadType::DD ? 3u : 4u);
        for (std::size_t k = 0; k < t.rows.size(); ++k) {
            EXPECT_NEAR(t.rows[k].prob1, p1[k], testing::kExactRoundoff) << "class " << k;
            EXPECT_NEAR(t.rows[k].prob2, p2[k], testing::kExactRoundoff) << "class " << k;
        }
    }
}

// A bin takes rows up to its first ratio times (1 + w), and its own ratio is the quotient of its
// two sums, not a mean of the row ratios.
TEST(BinRatioTable, MergesWithinTheRelativeWidthAndKeepsVanishingBinsOpen) {
    struct Case {
        const char* what;
        std::vector<RatioRow> rows;  // deliberately not in ratio order
        double w;
        std::vector<RatioRow> bins;
    };
    // In the first case the edge is 1.0 * 1.1 = 1.1, so 1.0, 1.05 and 1.09 merge and 1.12 opens a
    // new bin; an edge moved to 1.09 * 1.1 = 1.199 would have taken it in. In the third, 1e-302 is
    // too small a divisor, so the bin passes its edge at 1.01 and takes the row at 5.0, while 9.0
    // opens its own bin.
    const std::vector<Case> cases{
        {"edge is set by the first row of a bin, not by the last one",
         {{1.05, 0.2, 0.1}, {1.0, 0.1, 0.1}, {1.12, 0.3, 0.1}, {1.09, 0.1, 0.2}},
         0.1,
         {{0.4 / 0.4, 0.4, 0.4}, {0.3 / 0.1, 0.3, 0.1}}},
        {"a row exactly at the edge joins", {{2.0, 0.4, 0.2}, {1.0, 0.1, 0.1}}, 1.0,
         {{0.5 / 0.3, 0.5, 0.3}}},
        {"no prob2 yet: the bin stays open past its edge",
         {{1.0, 1e-301, 1e-302}, {5.0, 0.5, 0.1}, {9.0, 0.9, 0.1}}, 0.01,
         {{(1e-301 + 0.5) / (1e-302 + 0.1), 1e-301 + 0.5, 1e-302 + 0.1}, {9.0, 0.9, 0.1}}},
        {"a last bin without prob2 is dropped", {{1.0, 0.3, 0.3}, {7.0, 1e-290, 1e-301}}, 0.01,
         {{1.0, 0.3, 0.3}}},
        {"single row", {{3.0, 0.3, 0.1}}, 0.5, {{3.0, 0.3, 0.1}}},
    };
    for (const Case& c : cases) {
        RatioTable t;
        t.rows = c.rows;
        orderRatioTable(t);
        const std::vector<RatioRow> got = binRatioTable(t, c.w);
        ASSERT_EQ(got.size(), c.bins.size()) << c.what;
        for (std::size_t k = 0; k < got.size(); ++k) {
            EXPECT_DOUBLE_EQ(got[k].ratio, c.bins[k].ratio) << c.what << ", bin " << k;
            EXPECT_DOUBLE_EQ(got[k].prob1, c.bins[k].prob1) << c.what << ", bin " << k;
            EXPECT_DOUBLE_EQ(got[k].prob2, c.bins[k].prob2) << c.what << ", bin " << k;
        }
        // The same rows in ascending order without an index give the same bins.
        RatioTable sorted;
        for (int k : t.order) sorted.rows.push_back(t.rows[static_cast<std::size_t>(k)]);
        const std::vector<RatioRow> again = binRatioTable(sorted, c.w);
        ASSERT_EQ(again.size(), got.size()) << c.what;
        // The rows are summed in the same order on both paths, so even the rounding must agree.
        for (std::size_t k = 0; k < got.size(); ++k)
            EXPECT_EQ(again[k].prob2, got[k].prob2) << c.what;
    }
}

// C is the sum of prob2 from the highest bin down, and the threshold is where it reaches alpha. If
// the top bin reaches alpha alone, or the whole sum stays below alpha, the result is the top ratio
// with power 0. A power passed in at kHeldPowerLevel comes back unchanged instead of being
// recomputed.
TEST(ThresholdAndPower, EdgeCases) {
    struct Case {
        const char* what;
        std::vector<RatioRow> bins;
        double alpha, held, threshold, power;
    };
    const std::vector<Case> cases{
        // C = 0.5 at bin 3 < 1, C = 1 at bin 1 (index 0) reaches 1: the line meets alpha at
        // bin 1's ratio, and no bin lies below it.
        {"every bin at or above the threshold", {{1, 0.2, 0.5}, {2, 0.8, 0.5}}, 1.0, 0.0, 1.0,
         1.0},
        {"top bin alone reaches alpha", {{1, 0.2, 0.5}, {2, 0.8, 0.5}}, 0.3, 0.9, 2.0, 0.0},
        {"tail never reaches alpha", {{1, 0.2, 0.3}, {2, 0.8, 0.3}}, 0.7, 0.0, 2.0, 0.0},
        // Threshold halfway between 2 and 4 (C from 0.25 to 0.75, alpha 0.5): 3. Power on the
        // line from (2, 1.5) to (4, 1.2) at 3: 1.35, clamped to 1.
        {"interpolated power above 1", {{1, 0.1, 0.25}, {2, 0.3, 0.5}, {4, 1.2, 0.25}}, 0.5,
         0.0, 3.0, 1.0},
        {"interpolated power", {{1, 0.1, 0.25}, {2, 0.3, 0.5}, {4, 0.6, 0.25}}, 0.5, 0.0, 3.0,
         0.75},
        {"held power is kept", {{1, 0.1, 0.25}, {2, 0.3, 0.5}, {4, 0.6, 0.25}}, 0.5,
         kHeldPowerLevel, 3.0, kHeldPowerLevel},
        {"power just below the held level is recomputed",
         {{1, 0.1, 0.25}, {2, 0.3, 0.5}, {4, 0.6, 0.25}}, 0.5, 0.999998986721038, 3.0, 0.75},
    };
    for (const Case& c : cases) {
        const TestValues v = thresholdAndPower(c.bins, c.alpha, c.held);
        EXPECT_NEAR(v.threshold, c.threshold, testing::kExactRoundoff) << c.what;
        EXPECT_NEAR(v.power, c.power, testing::kExactRoundoff) << c.what;
    }
    // Without bins there is no ratio to report, so both values take the undetermined marker.
    const TestValues none = thresholdAndPower({}, 0.05, 0.0);
    EXPECT_EQ(none.threshold, kUndetermined);
    EXPECT_EQ(none.power, kUndetermined);
}

// Bins without their ratio field give the values of complete bins, whose ratios are
// prob1 / prob2: the walk forms each ratio it reaches in the same way.
TEST(ThresholdAndPower, RatiosFormedFromTheSums) {
    const RunParameters run = makeRun(DyadType::DD, halfShared(DyadType::DD), unrelated());
    RatioTable table = buildRatioTable(makeLocus({0.1, 0.2, 0.3, 0.4}, 1e-3), run);
    orderRatioTable(table);
    const std::vector<RatioRow> bins = binRatioTable(table, 1e-2);
    std::vector<RatioRow> sums = bins;
    // A NaN makes a read of the ratio field visible: it would carry into the threshold or the
    // power, and since NaN equals nothing, the exact comparisons below would fail.
    for (RatioRow& b : sums) b.ratio = std::numeric_limits<double>::quiet_NaN();
    for (double alpha : {0.01, 0.05, 0.3, 0.9})
        for (double held : {0.0, kHeldPowerLevel}) {
            const TestValues want = thresholdAndPower(bins, alpha, held);
            const TestValues got = thresholdAndPowerOfSums(sums, alpha, held);
            EXPECT_EQ(got.threshold, want.threshold) << "alpha " << alpha << " held " << held;
            EXPECT_EQ(got.power, want.power) << "alpha " << alpha << " held " << held;
        }
}

TEST(SameRatioTable, ComparesWithinTolerances) {
    const LocusData first = makeLocus({0.3, 0.7}, 1e-5, 1);
    struct Case {
        const char* what;
        LocusData other;
        bool same;
    };
    // The error rate tolerance lies between 5e-21 and 3e-20, a few steps of a double near 1e-5,
    // where neighbours are about 1.7e-21 apart. Near 0.7 they are about 1.1e-16 apart, so adding
    // 1e-16 moves the frequency by one whole step, which already counts as another table.
    const std::vector<Case> cases{
        {"identical", first, true},
        {"frequency off by 1e-21", makeLocus({0.3, 0.7 + 1e-21}, 1e-5, 1), true},
        {"frequency off by 1e-16", makeLocus({0.3, 0.7 + 1e-16}, 1e-5, 1), false},
        {"error rate off by 5e-21", makeLocus({0.3, 0.7}, 1e-5 + 5e-21, 1), true},
        {"error rate off by 3e-20", makeLocus({0.3, 0.7}, 1e-5 + 3e-20, 1), false},
        {"other dominance value", makeLocus({0.3, 0.7}, 1e-5, 2), false},
        {"other allele count", makeLocus({0.3, 0.6, 0.1}, 1e-5, 1), false},
    };
    for (const Case& c : cases) EXPECT_EQ(sameRatioTable(first, c.other), c.same) << c.what;
}

}  // namespace
}  // namespace velkonar
