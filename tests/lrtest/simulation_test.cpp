/*
 * Checks the Monte Carlo side of the likelihood ratio test: drawing the genes of a dyad,
 * multiplying the ratios of its loci into replicates, binning the sorted replicates, and reading
 * the threshold and power off the bins. The run under the null yields the threshold, which the run
 * under the alternative takes as input for the power. Random numbers come from a RandomStreams
 * object that the draws advance, so equal results need the same seed and the same order of draws;
 * several tests rest on this and compare exactly. Others compare observed shares with model
 * probabilities within Monte Carlo tolerances, with fixed seeds so that an outcome repeats.
 */
#include "lrtest/simulation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <tuple>
#include <vector>

#include "genetics/dyad_probabilities.h"
#include "lrtest/fixtures.h"
#include "support/threads.h"
#include "lrtest/likelihood_ratio.h"
#include "lrtest/ratio_table.h"
#include "numeric/sort.h"

namespace velkonar {
namespace {

using testing::halfShared;
using testing::identical;
using testing::makeLocus;
using testing::makeRun;
using testing::unrelated;

// The last entry is 1.1 instead of the true sum, so a uniform deviate below 1 falls under it
// whatever the rounding, and a search along the column ends at the last allele at the latest.
TEST(CumulativeFrequencies, ColumnsEndAt1Point1) {
    const std::vector<LocusData> loci{makeLocus({0.2, 0.3}), makeLocus({0.1, 0.2, 0.7}),
                                      makeLocus({1.0})};
    const CumulativeFrequencies c = makeCumulativeFrequencies(loci);
    EXPECT_EQ(c.column(0)[0], 0.2);
    EXPECT_EQ(c.column(0)[1], 1.1);
    EXPECT_EQ(c.column(1)[0], 0.1);
    // Written as a sum because the column is a running sum: in doubles 0.1 + 0.2 is not the
    // literal 0.3, and the comparison is exact.
    EXPECT_EQ(c.column(1)[1], 0.1 + 0.2);
    EXPECT_EQ(c.column(1)[2], 1.1);
    EXPECT_EQ(c.column(2)[0], 1.1);
}

// Uniform deviates and random bits one draw of each dyad kind takes, by IBD state and error
// rate (every gene tested for an error, a second deviate for each error).
TEST(DrawObservedGenes, DrawOrderConsumesTheStreams) {
    struct Case {
        DyadType dyad;
        Relationship forcing;  // makes the IBD state certain
        double e;
        int uniforms, bits;
    };
    // The uniforms are one for the IBD state, one for each distinct gene drawn, one error test for
    // each observed gene and one more for each error. For DD with no gene shared that is 1 + 4 + 4
    // = 9; with one shared, 1 + 3 + 4 = 8 and a random bit; with both shared, 1 + 2 + 4 = 7, or 11
    // when all four genes are mistyped.
    const std::vector<Case> cases{
        {DyadType::HH, {0, 0}, 0.0, 5, 0}, {DyadType::HH, {0, 0}, 1.0, 7, 0},
        {DyadType::HH, {0, 1}, 0.0, 4, 0}, {DyadType::DH, {0, 0}, 0.0, 7, 0},
        {DyadType::DH, {1, 0}, 0.0, 6, 1}, {DyadType::DH, {1, 0}, 1.0, 9, 1},
        {DyadType::DD, {0, 0}, 0.0, 9, 0}, {DyadType::DD, {1, 0}, 0.0, 8, 1},
        {DyadType::DD, {0, 1}, 0.0, 7, 0}, {DyadType::DD, {0, 1}, 1.0, 11, 0},
    };
    const LocusData base = makeLocus({0.25, 0.25, 0.5});
    // One set of columns serves all the cases, since these change only the error rate and not the
    // frequencies.
    const CumulativeFrequencies c = makeCumulativeFrequencies(std::span(&base, 1));
    for (const Case& k : cases) {
        LocusData locus = base;
        locus.errorRate = k.e;
        RandomStreams s = makeRandomStreams(3);
        // A copy from before the first draw, advanced by hand in step with s. If a draw takes one
        // number too many or too few, the two states part.
        RandomStreams expected = s;
        for (int d = 0; d < 3; ++d) {
            const ObservedGenes g = drawObservedGenes(k.dyad, k.forcing, locus, c.column(0), s);
            // The uniforms and the bits are replayed as two separate groups, not in the order of
            // the draw. That works because they advance separate state: ix and iy for the
            // uniforms, bitRegister for the bits.
            for (int i = 0; i < k.uniforms; ++i) uniformDeviate(expected);
            for (int i = 0; i < k.bits; ++i) randomBit(expected);
            ASSERT_EQ(s.ix, expected.ix) << "dyad " << static_cast<int>(k.dyad) << " e " << k.e;
            ASSERT_EQ(s.iy, expected.iy) << "dyad " << static_cast<int>(k.dyad) << " e " << k.e;
            ASSERT_EQ(s.bitRegister, expected.bitRegister) << "dyad " << static_cast<int>(k.dyad);
            // With both genes shared and no errors the second diploid must repeat the first one's
            // ordered genotype.
            if (k.e == 0.0 && k.dyad == DyadType::DD && k.forcing.ibdCoefficient2 == 1.0) {
                EXPECT_TRUE(g.allele3 == g.allele1 && g.allele4 == g.allele2);
            }
            // In a haploid pair the two members sit in allele1 and allele2, so sharing makes these
            // equal.
            if (k.e == 0.0 && k.dyad == DyadType::HH && k.forcing.ibdCoefficient2 == 1.0) {
                EXPECT_EQ(g.allele1, g.allele2);
            }
        }
    }
}

// Without typing errors the observed dyads follow the genotype probabilities of the model
// (each diploid's genotype unordered, the members in order), checked by a chi-square sum.
TEST(DrawObservedGenes, FollowsTheGenotypeModel) {
    // With n = 3 the enumeration stays small and each cell with a positive probability is still
    // expected often enough in 200000 draws for a chi-square sum.
    const std::vector<double> p{0.2, 0.3, 0.5};
    const LocusData locus = makeLocus(p, 0.0);
    const CumulativeFrequencies c = makeCumulativeFrequencies(std::span(&locus, 1));
    struct Case {
        DyadType dyad;
        Relationship r;
    };
    for (const Case& k : {Case{DyadType::DD, {0.5, 0.25}}, Case{DyadType::DD, {0.3, 0.1}},
                          Case{DyadType::DH, {0.5, 0.0}}, Case{DyadType::HH, {0.0, 0.5}}}) {
        const std::string what = "dyad " + std::to_string(static_cast<int>(k.dyad)) + " k1 " +
                                 std::to_string(k.r.ibdCoefficient1);
        RandomStreams s = makeRandomStreams(11);
        constexpr int kDraws = 200000;
        std::map<std::tuple<int, int, int, int>, int> counts;
        for (int d = 0; d < kDraws; ++d) {
            const ObservedGenes g = drawObservedGenes(k.dyad, k.r, locus, c.column(0), s);
            // For two haploids allele1 and allele2 belong to different members, so their order
            // carries meaning and is not sorted.
            if (k.dyad != DyadType::HH) {
                ASSERT_LE(g.allele1, g.allele2) << what;
            }
            if (k.dyad == DyadType::DD) {
                ASSERT_LE(g.allele3, g.allele4) << what;
            }
            // The key must match the one cell looks up, which has 0 in the third place for HH. The
            // fourth place is taken as drawn, so it must be 0 for HH and DH, or the entry is left
            // over and counts.empty() fails below.
            const int a3 = k.dyad == DyadType::HH ? 0 : g.allele3;
            ++counts[{g.allele1, g.allele2, a3, g.allele4}];
        }
        double chi2 = 0.0, total = 0.0;
        int cells = 0;
        // Compares one genotype of the model with its count and removes that count from the map.
        // What remains after the enumeration was drawn but is not a genotype of the model.
        auto cell = [&](int a1, int a2, int a3, int a4) {
            const double prob = relationshipProbability(
                k.dyad, dyadGenotypeProbabilities(k.dyad, a1, a2, a3, a4, 3, 0.0, p.data()), k.r);
            const auto it = counts.find({a1, a2, a3, a4});
            const double observed = it == counts.end() ? 0.0 : it->second;
            // The count has been copied into observed before this, as erasing invalidates the
            // iterator.
            if (it != counts.end()) counts.erase(it);
            total += prob;
            // An impossible genotype is checked for a zero count and left out of the sum, where
            // its expected count would be a zero divisor. It also does not add to the degrees of
            // freedom.
            if (prob <= 0.0) {
                EXPECT_EQ(observed, 0.0) << what << " impossible genotype drawn";
                return;
            }
            ++cells;
            const double expected = prob * kDraws;
            chi2 += (observed - expected) * (observed - expected) / expected;
        };
        // HH runs over all 9 ordered pairs, the diploid kinds over the 6 genotypes with i <= j.
        // With the loops below that gives 6 * 3 = 18 cells for DH and 6 * 6 = 36 for DD.
        for (int i = 1; i <= 3; ++i)
            for (int j = k.dyad == DyadType::HH ? 1 : i; j <= 3; ++j) {
                if (k.dyad == DyadType::HH) {
                    cell(i, j, 0, 0);
                    continue;
                }
                for (int l = 1; l <= 3; ++l)
                    for (int m = l; m <= 3; ++m) {
                        if (k.dyad == DyadType::DH) {
                            // The haploid has a single allele l, so one pass of the inner loop is
                            // kept for each l; without the test its cells would be counted up to
                            // three times.
                            if (m == l) cell(i, j, l, 0);
                        } else {
                            cell(i, j, l, m);
                        }
                    }
            }
        // A total of 1 shows that the enumeration misses no genotype and repeats none, which the
        // chi-square sum depends on.
        EXPECT_NEAR(total, 1.0, testing::kAccumulatedRoundoff) << what;
        EXPECT_TRUE(counts.empty()) << what << ": genotypes outside the enumeration";
        // One degree of freedom is lost because the counts must add up to kDraws.
        const double df = cells - 1;
        // A chi-square sum has mean df and variance 2 * df, so the bound lies a set number of
        // standard deviations above the mean. For 36 cells df is 35 and the standard deviation
        // sqrt(70), about 8.4.
        EXPECT_LT(chi2, df + testing::kMonteCarloSigmas * std::sqrt(2.0 * df)) << what;
    }
}

// Every gene mistyped: replacement alleles 2..n-1 with probability 1/(n-1), 1 and n half that;
// with n = 2 half each. A frequency vector short of 1 leaves the remainder to the last allele.
TEST(DrawObservedGenes, TypingErrorsAndShortFrequencies) {
    struct Case {
        std::vector<double> p;
        double e;
        std::vector<double> share;  // of each allele among all observed genes
    };
    // With n = 4 alleles 2 and 3 each get 1 / 3 and alleles 1 and 4 half of that, 1 / 6, whatever
    // the frequencies are. In the last case no gene is mistyped and the frequencies add up to 0.5,
    // so allele 2 gets 1 - 0.2 = 0.8.
    const std::vector<Case> cases{
        {{0.25, 0.25, 0.25, 0.25}, 1.0, {1.0 / 6, 1.0 / 3, 1.0 / 3, 1.0 / 6}},
        {{0.9, 0.1}, 1.0, {0.5, 0.5}},
        {{0.2, 0.3}, 0.0, {0.2, 0.8}},
    };
    for (const Case& k : cases) {
        const LocusData locus = makeLocus(k.p, k.e);
        const CumulativeFrequencies c = makeCumulativeFrequencies(std::span(&locus, 1));
        RandomStreams s = makeRandomStreams(5);
        std::vector<double> seen(k.p.size(), 0.0);
        constexpr int kDraws = 50000;
        for (int d = 0; d < kDraws; ++d) {
            const ObservedGenes g = drawObservedGenes(DyadType::DD, unrelated(), locus,
                                                      c.column(0), s);
            // The order within a genotype must also hold after typing errors have replaced its
            // alleles.
            ASSERT_LE(g.allele1, g.allele2);
            ASSERT_LE(g.allele3, g.allele4);
            // Alleles are numbered from 1, the vector from 0.
            for (int a : {g.allele1, g.allele2, g.allele3, g.allele4}) seen[a - 1] += 1.0;
        }
        for (std::size_t a = 0; a < seen.size(); ++a) {
            const double share = seen[a] / (4.0 * kDraws);
            // 4 * kDraws genes, sd below 0.0012.
            EXPECT_NEAR(share, k.share[a], testing::kMonteCarloGeneShare) << "allele " << a + 1 << " e " << k.e;
        }
    }
}

// At a dominant locus a replicate's ratio is that of its observable class, and the classes
// occur with their probabilities.
TEST(SimulateReplicates, DominantLociUseTheirObservableClasses) {
    for (DyadType dyad : {DyadType::DD, DyadType::DH}) {
        const RunParameters run = makeRun(dyad, halfShared(dyad), unrelated());
        const LocusData locus = makeLocus({0.4, 0.6}, 0.05, 2);
        const RatioTable table = buildRatioTable(locus, run);
        const CumulativeFrequencies c = makeCumulativeFrequencies(std::span(&locus, 1));
        for (SimulatedUnder under : {SimulatedUnder::Alternative, SimulatedUnder::Null}) {
            RandomStreams s = makeRandomStreams(2);
            std::vector<double> values(60000);
            simulateReplicates(under, std::span(&locus, 1), c, run, s, values);
            std::vector<double> share(table.rows.size(), 0.0);
            for (double v : values) {
                // With a single locus the replicate is that locus's ratio, so it must equal a
                // table entry to the last bit. The search stops at the first match, so the shares
                // come out right only while no two classes have the same ratio.
                std::size_t k = 0;
                while (k < table.rows.size() && table.rows[k].ratio != v) ++k;
                ASSERT_LT(k, table.rows.size()) << "ratio " << v << " of no class";
                share[k] += 1.0 / static_cast<double>(values.size());
            }
            for (std::size_t k = 0; k < share.size(); ++k) {
                // The ratio of a class is the same in both simulations; only how often it turns up
                // depends on the relationship drawn from.
                const double want =
                    under == SimulatedUnder::Alternative ? table.rows[k].prob1 : table.rows[k].prob2;
                // With 60000 replicates the standard deviation of a share is at most sqrt(0.25 /
                // 60000), about 0.002.
                EXPECT_NEAR(share[k], want, testing::kMonteCarloShare)
                    << "dyad " << static_cast<int>(dyad) << " under " << static_cast<int>(under)
                    << " class " << k;
            }
        }
    }
}

// Each replicate is the product over loci of P1/P2 of the genes drawn, in draw order, for
// loci with few alleles (whose ratios are looked up once computed) and many.
TEST(SimulateReplicates, ValuesAreProductsOfTheDrawnGenesRatios) {
    const std::vector<LocusData> loci{makeLocus({0.3, 0.7}, 0.02), makeLocus({0.2, 0.3, 0.5}),
                                      makeLocus(std::vector<double>(8, 0.125), 0.05),
                                      makeLocus({0.45, 0.55})};
    const CumulativeFrequencies c = makeCumulativeFrequencies(loci);
    for (DyadType dyad : {DyadType::DD, DyadType::DH, DyadType::HH}) {
        const RunParameters run = makeRun(dyad, halfShared(dyad), unrelated());
        for (SimulatedUnder under : {SimulatedUnder::Alternative, SimulatedUnder::Null}) {
            RandomStreams s = makeRandomStreams(9);
            std::vector<double> values(3000);
            simulateReplicates(under, loci, c, run, s, values);
            // A second set of streams from the same seed replays the draws. The loops below must
            // keep the order of replicates outside and loci inside, or the genes would go to other
            // loci.
            RandomStreams t = makeRandomStreams(9);
            const Relationship& simulated =
                run.relationships[under == SimulatedUnder::Alternative ? 0 : 1];
            for (std::size_t r = 0; r < values.size(); ++r) {
                double want = 1.0;
                for (std::size_t l = 0; l < loci.size(); ++l) {
                    // The genes are drawn under the simulated relationship, but the ratio formed
                    // from them is that of relationship 1 over relationship 2 in both cases.
                    const ObservedGenes g =
                        drawObservedGenes(dyad, simulated, loci[l], c.column(l), t);
                    const DyadGenotypeProbabilities terms = dyadGenotypeProbabilities(
                        dyad, g.allele1, g.allele2, g.allele3, g.allele4, loci[l].alleleCount,
                        loci[l].errorRate, loci[l].frequencies.data());
                    want *= relationshipProbability(dyad, terms, run.relationships[0]) /
                            relationshipProbability(dyad, terms, run.relationships[1]);
                }
                // Exact equality needs the factors multiplied in locus order, and a ratio that is
                // looked up must be the very double that the full calculation gives.
                ASSERT_EQ(values[r], want) << "dyad " << static_cast<int>(dyad) << " under "
                                           << static_cast<int>(under) << " replicate " << r;
            }
        }
    }
}

// Under relationship 1 the product is capped at 1e306, so that it stays finite.
TEST(SimulateReplicates, RatioUnderTheAlternativeIsCapped) {
    const RunParameters run = makeRun(DyadType::HH, identical(DyadType::HH), unrelated());
    std::vector<double> p(20, 0.05);
    // A shared allele of frequency 0.05 gives about 0.05 / 0.0025 = 20, and 20^300 is about 1e390,
    // far beyond the largest double of about 1.8e308. Without a cap the product would become
    // infinite.
    const std::vector<LocusData> loci(300, makeLocus(p));  // about 20 per locus
    const CumulativeFrequencies c = makeCumulativeFrequencies(loci);
    RandomStreams s = makeRandomStreams(4);
    std::vector<double> values(200);
    simulateReplicates(SimulatedUnder::Alternative, loci, c, run, s, values);
    double largest = 0.0;
    for (double v : values) {
        ASSERT_TRUE(std::isfinite(v));
        ASSERT_LE(v, 1e306);
        largest = std::max(largest, v);
    }
    // At least one replicate must reach the cap exactly; otherwise the upper bound in the loop
    // would pass without the cap having been tried.
    EXPECT_EQ(largest, 1e306);
}

TEST(BinSimulatedRatios, UnscaledAndScaled) {
    const std::vector<double> values{3.0, 1.0, 1.05, 2.0, 1.1};
    // indexx fills this with the positions of the values in ascending order; the values themselves
    // stay where they are.
    std::vector<int> order(values.size());
    indexx(values, order);
    std::vector<SimulatedBin> bins, scaledBins;
    binSimulatedRatios(values, order, 0.06, false, bins);
    // 1.0 opens [.., 1.06]: 1.05 joins, 1.1 opens a bin, 2 and 3 one each.
    const std::vector<SimulatedBin> want{{1.025, 0.4}, {1.1, 0.2}, {2.0, 0.2}, {3.0, 0.2}};
    ASSERT_EQ(bins.size(), want.size());
    binSimulatedRatios(values, order, 0.06, true, scaledBins);
    ASSERT_EQ(scaledBins.size(), want.size());
    for (std::size_t k = 0; k < want.size(); ++k) {
        EXPECT_DOUBLE_EQ(bins[k].ratio, want[k].ratio) << "bin " << k;
        EXPECT_DOUBLE_EQ(bins[k].frequency, want[k].frequency) << "bin " << k;
        // Scaling adds rounding of its own, so the ratios agree only closely, while the
        // frequencies come from counts and agree exactly.
        EXPECT_NEAR(scaledBins[k].ratio, want[k].ratio, testing::kExactRoundoff) << "bin " << k;
        EXPECT_EQ(scaledBins[k].frequency, bins[k].frequency) << "bin " << k;
    }
    // 200 values at the cap: their plain sum overflows, the scaled one does not.
    const std::vector<double> capped(200, 1e306);
    std::vector<int> identity(200);
    indexx(capped, identity);
    // bins still holds the four bins of the first call, so the size check below also shows that a
    // call replaces earlier contents.
    binSimulatedRatios(capped, identity, 1e-4, true, bins);
    ASSERT_EQ(bins.size(), 1u);
    EXPECT_NEAR(bins[0].ratio, 1e306, 1e306 * testing::kShortSumRoundoff);
    EXPECT_EQ(bins[0].frequency, 1.0);
}

TEST(SimulatedBins, ThresholdAndPower) {
    struct ThresholdCase {
        const char* what;
        std::vector<SimulatedBin> bins;
        double alpha, threshold;
    };
    // In the thin case F is 0.096 at ratio 4 and reaches 0.1 at ratio 2, so a line would end at 2
    // itself; the midpoint rule gives (2 + 4) / 2 = 3 instead. In the last two cases the top bin
    // already holds alpha and there is no higher bin to draw a line to, so the threshold goes
    // about 0.001 above the top ratio.
    const std::vector<ThresholdCase> thresholds{
        // F from the top: 0.2, then 0.6 >= 0.4: line through (0.6, 2) and (0.2, 4) at 0.4.
        {"crossing", {{1, 0.4}, {2, 0.4}, {4, 0.2}}, 0.4, 3.0},
        // The crossing bin holds 0.004 < 0.05 * 0.1: middle of the two bin ratios.
        {"thin crossing bin", {{1, 0.9}, {2, 0.004}, {4, 0.096}}, 0.1, 3.0},
        {"top bin alone", {{1, 0.5}, {2, 0.5}}, 0.3, 2.0 + 0.0010000000474974513},
        {"single bin", {{1.5, 1.0}}, 0.05, 1.5 + 0.0010000000474974513},
    };
    for (const ThresholdCase& c : thresholds) {
        const SimulatedThreshold t = simulatedThresholdOfBins(c.bins, c.alpha);
        EXPECT_NEAR(t.threshold, c.threshold, testing::kExactRoundoff) << c.what;
        EXPECT_EQ(t.topRatio, c.bins.back().ratio) << c.what;
    }
    struct PowerCase {
        const char* what;
        double threshold, power;
    };
    const std::vector<SimulatedBin> bins{{1, 0.4}, {2, 0.4}, {4, 0.2}};
    // The power is the share from the top, read on a line between bins: 0.6 at ratio 2 and 0.2 at
    // ratio 4 give 0.4 at 3. At or below the lowest ratio it is 1.
    for (const PowerCase& c :
         {PowerCase{"between bins", 3.0, 0.4}, PowerCase{"below every bin", 0.5, 1.0},
          PowerCase{"at the lowest bin", 1.0, 1.0},
          // Nothing above the threshold: no replicate exceeds it.
          PowerCase{"above every bin", 5.0, 0.0}})
        EXPECT_NEAR(simulatedPowerOfBins(bins, c.threshold), c.power, testing::kExactRoundoff) << c.what;
}

// Runs the whole test on fresh streams, so calls with the same seed see the same random numbers
// and can be compared exactly.
LikelihoodRatioResults testOf(const std::vector<LocusData>& loci, const RunParameters& run,
                              int seed) {
    RandomStreams s = makeRandomStreams(seed);
    return likelihoodRatioTest(loci, run, s);
}

TEST(LikelihoodRatioTest, SimulationSwitchAndReproducibility) {
    RunParameters run = makeRun(DyadType::DD, halfShared(DyadType::DD), unrelated(), 0.05, 2000);
    const std::vector<LocusData> loci{makeLocus({0.2, 0.3, 0.5}), makeLocus({0.4, 0.6}, 1e-3, 2),
                                      makeLocus({0.1, 0.9})};
    const LikelihoodRatioResults a = testOf(loci, run, 1);
    const LikelihoodRatioResults again = testOf(loci, run, 1);
    const LikelihoodRatioResults other = testOf(loci, run, 2);
    EXPECT_EQ(a.simulatedThreshold, again.simulatedThreshold);
    EXPECT_EQ(a.simulatedPower, again.simulatedPower);
    // Another seed must change the simulated threshold, while the exact threshold below uses no
    // random numbers and stays the same.
    EXPECT_NE(a.simulatedThreshold, other.simulatedThreshold);
    EXPECT_EQ(a.threshold, other.threshold);
    EXPECT_GT(a.simulatedPower, 0.0);

    // With threads the simulation runs beside the exact part: the same values, and the
    // streams end where they end on one thread.
    for (unsigned threads : {2u, 4u}) {
        // Both start from one seed, and each run advances its own copy, so the states can be
        // compared afterwards.
        RandomStreams one = makeRandomStreams(1), spread = makeRandomStreams(1);
        const LikelihoodRatioResults x = likelihoodRatioTest(loci, run, one);
        const testing::PoolOf pool(threads);
        const LikelihoodRatioResults y =
            likelihoodRatioTest(loci, run, spread, pool);
        EXPECT_EQ(y.threshold, x.threshold) << threads;
        EXPECT_EQ(y.power, x.power) << threads;
        EXPECT_EQ(y.simulatedThreshold, x.simulatedThreshold) << threads;
        EXPECT_EQ(y.simulatedPower, x.simulatedPower) << threads;
        // The next deviate of each shows that both runs consumed the same amount, which keeps
        // later calls reproducible whatever the number of threads.
        EXPECT_EQ(uniformDeviate(spread), uniformDeviate(one)) << threads;
    }

    // Relationships after the first two take no part.
    RunParameters more = run;
    // Additions to a copy, so that run still has two relationships for the calls below.
    more.relationships.push_back({0.25, 0.0});
    more.relationships.push_back({0.0, 1.0});
    const LikelihoodRatioResults b = testOf(loci, more, 1);
    EXPECT_EQ(b.threshold, a.threshold);
    EXPECT_EQ(b.power, a.power);
    EXPECT_EQ(b.simulatedThreshold, a.simulatedThreshold);
    EXPECT_EQ(b.simulatedPower, a.simulatedPower);

    // The streams run on from call to call.
    RandomStreams s = makeRandomStreams(1);
    const LikelihoodRatioResults first = likelihoodRatioTest(loci, run, s);
    // This call starts where the first one left s, so it sees new random numbers and its simulated
    // threshold differs, although loci and run are the same.
    const LikelihoodRatioResults second = likelihoodRatioTest(loci, run, s);
    EXPECT_EQ(first.simulatedThreshold, a.simulatedThreshold);
    EXPECT_NE(second.simulatedThreshold, first.simulatedThreshold);

    // Zero replicates switch the simulation off: both simulated values become -1 and the exact
    // ones do not change. This edits run itself, so it comes after the comparisons that need the
    // simulation.
    run.simulationReplicates = 0;
    const LikelihoodRatioResults off = testOf(loci, run, 1);
    EXPECT_EQ(off.simulatedThreshold, -1.0);
    EXPECT_EQ(off.simulatedPower, -1.0);
    EXPECT_EQ(off.threshold, a.threshold);
    EXPECT_EQ(off.power, a.power);
}

TEST(LikelihoodRatioTest, HaploidLocusIgnoresDominance) {
    const RunParameters run =
        makeRun(DyadType::HH, halfShared(DyadType::HH), unrelated(), 0.1, 3000);
    const std::vector<LocusData> codominant{makeLocus({0.3, 0.7}), makeLocus({0.2, 0.3, 0.5})};
    std::vector<LocusData> dominant = codominant;
    // The flag is also set on the locus with three alleles. A haploid shows its one allele
    // directly, so there are no genotypes for dominance to merge, and the same draws must give the
    // same ratios.
    for (LocusData& l : dominant) l.dominance = 2;
    const LikelihoodRatioResults a = testOf(codominant, run, 7);
    const LikelihoodRatioResults b = testOf(dominant, run, 7);
    EXPECT_EQ(a.threshold, b.threshold);
    EXPECT_EQ(a.power, b.power);
    EXPECT_EQ(a.simulatedThreshold, b.simulatedThreshold);
    EXPECT_EQ(a.simulatedPower, b.simulatedPower);
}

// With many replicates the simulated threshold and power approach the exact ones.
TEST(LikelihoodRatioTest, SimulationApproachesTheExactValues) {
    struct Case {
        DyadType dyad;
        std::vector<LocusData> loci;
        double alpha;
    };
    // For HH the top outcome (1, 1) holds about 0.09 under the null. Both alphas lie above that,
    // so the threshold is interpolated between bins and does not fall under the rule for a top bin
    // that reaches alpha alone.
    const std::vector<Case> cases{
        {DyadType::HH, {makeLocus({0.3, 0.7})}, 0.1},
        {DyadType::HH, {makeLocus({0.3, 0.7})}, 0.5},
        {DyadType::DD, {makeLocus({0.3, 0.7})}, 0.2},
        {DyadType::DH, {makeLocus({0.2, 0.3, 0.5}), makeLocus({0.5, 0.5}, 1e-5, 2)}, 0.3},
    };
    for (const Case& c : cases) {
        const RunParameters run =
            makeRun(c.dyad, halfShared(c.dyad), unrelated(), c.alpha, 100000);
        const LikelihoodRatioResults r = testOf(c.loci, run, 9);
        const std::string what = "dyad " + std::to_string(static_cast<int>(c.dyad)) +
                                 " alpha " + std::to_string(c.alpha);
        // The threshold is a ratio and is compared relative to its size; the power is a share and
        // is compared absolutely. With 100000 replicates a share has a standard deviation of at
        // most about 0.0016.
        EXPECT_NEAR(r.simulatedThreshold, r.threshold, testing::kMonteCarloThreshold * r.threshold) << what;
        EXPECT_NEAR(r.simulatedPower, r.power, testing::kMonteCarloShare) << what;
    }
}

TEST(LikelihoodRatioTest, SimulatedEdgeCases) {
    // Top outcome (1, 1) holds 0.09 >= 0.05 of the null: threshold above it, power 0.
    RunParameters run = makeRun(DyadType::HH, {0.0, 0.5}, unrelated(), 0.05, 5000);
    // About 450 of the 5000 null replicates are (1, 1), with a standard deviation near 20, while
    // alpha needs 250. The top bin therefore reaches alpha alone by a wide margin.
    const std::vector<LocusData> worked{makeLocus({0.3, 0.7})};
    const RatioTable t = buildRatioTable(worked[0], run);
    const LikelihoodRatioResults a = testOf(worked, run, 1);
    // rows[0] is outcome (1, 1), the first one built; the table is not ordered here, so this is
    // its place in the build order and not a rank.
    EXPECT_NEAR(a.simulatedThreshold, t.rows[0].ratio + 0.0010000000474974513, testing::kAccumulatedRoundoff);
    EXPECT_EQ(a.simulatedPower, 0.0);
    // One allele: every replicate has ratio 1.
    const LikelihoodRatioResults b = testOf({makeLocus({1.0})}, run, 1);
    EXPECT_NEAR(b.simulatedThreshold, 1.0010000000474974513, testing::kExactRoundoff);
    EXPECT_EQ(b.simulatedPower, 0.0);
    // The exact side puts the threshold at the top ratio itself, while the simulated one lies
    // about 0.001 above it; both report power 0 when the top bin alone reaches alpha.
    EXPECT_EQ(b.threshold, 1.0);
    EXPECT_EQ(b.power, 0.0);
    // The power simulation alone: a threshold above or below every replicate.
    const CumulativeFrequencies c = makeCumulativeFrequencies(worked);
    RandomStreams s = makeRandomStreams(1);
    // For the alternative the fifth argument is the threshold and the value returned is the power.
    // Both thresholds lie far outside the three possible ratios, about 0.5 to 2.17, so the results
    // do not depend on the draws, and the two calls can share one set of streams.
    EXPECT_EQ(simulateRatioTest(SimulatedUnder::Alternative, worked, c, run, 1e300, s).value, 0.0);
    EXPECT_EQ(simulateRatioTest(SimulatedUnder::Alternative, worked, c, run, 1e-300, s).value, 1.0);
}

}  // namespace
}  // namespace velkonar
