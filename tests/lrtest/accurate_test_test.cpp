/*
 * Holds the threshold, power and false positive rate of accurateRatioTest against values obtained
 * in other ways: full enumeration for up to three loci, a worked example, and an importance
 * sampler for very small levels over many loci. Both bruteForce and tiltedFalsePositiveRate start
 * from outcomesOf, which gives each outcome of a locus its probability under the two relationships
 * of the run. Further tests compare the grid calculation with the exact one, with a grid of half
 * the width and across thread counts. The last two turn to simulation: how mistyped alleles are
 * drawn, and whether simulated power and rate agree with the exact test.
 */
#include "lrtest/accurate_test.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "genetics/outcomes.h"
#include "lrtest/fixtures.h"
#include "lrtest/grid_distribution.h"
#include "lrtest/simulation.h"
#include "support/compare.h"
#include "support/threads.h"

namespace velkonar {
namespace {

using testing::halfShared;
using testing::isRelativelyClose;
using testing::identical;
using testing::makeLocus;
using testing::makeRun;
using testing::unrelated;

// Every outcome of a codominant locus with its two probabilities, from the shared
// enumeration alone (no merging).
struct Outcomes {
    // Entry k of both vectors belongs to the same outcome: p1 is its probability under
    // relationships[0], p2 under relationships[1]. Sums of p1 over the tail give the power, sums
    // of p2 the false positive rate.
    std::vector<double> p1, p2;
};

// The outcome's weight enters both probabilities, so it cancels in the ratio p1 / p2 but still
// counts in the sums.
Outcomes outcomesOf(const LocusData& locus, const RunParameters& run) {
    Outcomes o;
    forEachCodominantOutcome(run.dyadType, locus.alleleCount, locus.errorRate,
                             locus.frequencies.data(), DiploidPairing::Unordered,
                             [&](const Outcome& x) {
                                 o.p1.push_back(x.weight * relationshipProbability(
                                                               run.dyadType, x.terms, run.relationships[0]));
                                 o.p2.push_back(x.weight * relationshipProbability(
                                                               run.dyadType, x.terms, run.relationships[1]));
                             });
    return o;
}

// The test by brute force: every combination of outcomes, sorted by ratio; the threshold is
// the highest ratio whose inclusion in the tail would exceed alpha.
AccurateTestValues bruteForce(const std::vector<LocusData>& loci, const RunParameters& run) {
    struct Row {
        double ratio, p1, p2;
    };
    // Starts from the empty product, one row of ratio and probabilities 1, so that the first locus
    // needs no special case. Each locus multiplies the number of rows by its number of outcomes,
    // which limits this method to a few small loci.
    std::vector<Row> rows{{1.0, 1.0, 1.0}};
    for (const LocusData& l : loci) {
        const Outcomes o = outcomesOf(l, run);
        std::vector<Row> next;
        for (const Row& r : rows)
            for (std::size_t k = 0; k < o.p1.size(); ++k)
                next.push_back({r.ratio * (o.p1[k] / o.p2[k]), r.p1 * o.p1[k], r.p2 * o.p2[k]});
        rows = std::move(next);
    }
    std::sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) { return a.ratio < b.ratio; });
    // Ratios within 1e-12 relative are one value (as the program merges them).
    double above2 = 0.0, above1 = 0.0;
    // One past the highest row not yet in the tail; the walk goes down from the largest ratio.
    std::size_t end = rows.size();
    AccurateTestValues out;
    while (end > 0) {
        // Rows [begin, end) become one atom. Products that are equal on paper can differ in their
        // last bits when multiplied in another order; taken singly, they could let the walk stop
        // in the middle of an atom. The comparison is with the atom's highest ratio, so a chain of
        // close values cannot stretch it further.
        std::size_t begin = end - 1;
        while (begin > 0 && rows[end - 1].ratio - rows[begin - 1].ratio <= 1e-12 * rows[end - 1].ratio) --begin;
        double at2 = 0.0, at1 = 0.0;
        for (std::size_t k = begin; k < end; ++k) {
            at2 += rows[k].p2;
            at1 += rows[k].p1;
        }
        // Stops at the first atom that no longer fits within the level, or at the lowest atom if
        // the others all fit. The atom at the threshold stays out of power and rate, because the
        // ratio must exceed the threshold.
        if (above2 + at2 > run.significanceLevel || begin == 0) {
            out.threshold = rows[end - 1].ratio;
            out.power = above1;
            out.falsePositiveRate = above2;
            // Counts a ratio equal to the threshold with just the chance that uses up the rest of
            // the level. In the worked haploid example that chance is (0.1 - 0.090001) / 0.489997,
            // about 0.0204, which raises the power from 0.194999 to about 0.2071.
            out.randomizedPower = above1 + (run.significanceLevel - above2) / at2 * at1;
            return out;
        }
        above2 += at2;
        above1 += at1;
        end = begin;
    }
    // The pass that reaches the lowest atom returns above, so this is reached only when there are
    // no rows.
    return out;
}

// One input to both calculations; frequencies holds one list per locus, each summing to 1.
struct ExactCase {
    const char* what;
    DyadType dyad;
    Relationship alternative, null;
    std::vector<std::vector<double>> frequencies;
    double alpha;
};

TEST(AccurateTest, EqualsEveryAtomEnumeratedForOneToThreeLoci) {
    // Equal frequencies, as in {0.25, 0.25, 0.5}, give distinct outcomes the same ratio, so the
    // merging of atoms is tested too. The last case has a related null, so p2 is not always that
    // of unrelated individuals.
    const std::vector<ExactCase> cases = {
        {"HH worked example", DyadType::HH, halfShared(DyadType::HH), unrelated(), {{0.3, 0.7}}, 0.1},
        {"DD one locus", DyadType::DD, halfShared(DyadType::DD), unrelated(), {{0.2, 0.3, 0.5}}, 0.05},
        {"DD two loci, PO", DyadType::DD, {1.0, 0.0}, unrelated(), {{0.1, 0.4, 0.5}, {0.6, 0.4}}, 0.01},
        {"DD three loci", DyadType::DD, halfShared(DyadType::DD), unrelated(),
         {{0.25, 0.25, 0.5}, {0.1, 0.9}, {0.3, 0.3, 0.4}}, 1e-3},
        {"DH three loci", DyadType::DH, identical(DyadType::DH), unrelated(),
         {{0.2, 0.8}, {0.5, 0.25, 0.25}, {0.1, 0.2, 0.7}}, 1e-4},
        {"HH three loci, null related", DyadType::HH, unrelated(), halfShared(DyadType::HH),
         {{0.2, 0.3, 0.5}, {0.45, 0.55}, {0.1, 0.1, 0.8}}, 0.2},
    };
    for (const ExactCase& c : cases) {
        RunParameters run = makeRun(c.dyad, c.alternative, c.null, c.alpha);
        std::vector<LocusData> loci;
        for (const auto& f : c.frequencies) loci.push_back(makeLocus(f, 0.01));
        const AccurateTestValues want = bruteForce(loci, run);
        const AccurateTestValues got = accurateRatioTest(loci, run);
        // A width of 0 shows that the exact path ran; the tight tolerances below would not suit a
        // grid result.
        EXPECT_EQ(got.gridWidth, 0.0) << c.what;
        EXPECT_TRUE(isRelativelyClose(got.threshold, want.threshold, 1e-11)) << c.what;
        EXPECT_TRUE(isRelativelyClose(got.power, want.power, 1e-11, 1e-15)) << c.what;
        EXPECT_TRUE(isRelativelyClose(got.randomizedPower, want.randomizedPower, 1e-11, 1e-15)) << c.what;
        EXPECT_TRUE(isRelativelyClose(got.falsePositiveRate, want.falsePositiveRate, 1e-11, 1e-15)) << c.what;
        EXPECT_LE(got.falsePositiveRate, c.alpha) << c.what;
        EXPECT_LE(got.power, got.randomizedPower) << c.what;
    }
}

TEST(AccurateTest, TheWorkedHaploidExampleGivesTheAtomsOfItsThreeOutcomes) {
    // (1,2) 0.500012, (2,2) 1.214283, (1,1) 2.166628 with P2 0.420002, 0.489997, 0.090001: at
    // alpha 0.1 the tail above (2,2) is 0.09 <= 0.1, adding (2,2) exceeds it.
    const RunParameters run = makeRun(DyadType::HH, halfShared(DyadType::HH), unrelated(), 0.1);
    const std::vector<LocusData> loci{makeLocus({0.3, 0.7})};
    const AccurateTestValues v = accurateRatioTest(loci, run);
    EXPECT_NEAR(v.threshold, 1.214283, 1e-6);
    // Only (1,1) lies above the threshold, so the power is its ratio times its P2: 2.166628 *
    // 0.090001 = 0.194999.
    EXPECT_NEAR(v.power, 0.194999, 1e-6);
    EXPECT_NEAR(v.falsePositiveRate, 0.090001, 1e-6);
    // gamma = (0.1 - 0.090001) / 0.489997 of the (2,2) outcome's 0.594995.
    EXPECT_NEAR(v.randomizedPower, 0.194999 + (0.1 - 0.090001) / 0.489997 * 0.594995, 1e-6);
}

// The 30 microsatellites of the microbov data.
std::vector<LocusData> microsatellites(double errorRate) {
    std::ifstream in(std::string(VELKONAR_SOURCE_DIR) + "/bench/data/microbov.freq.tsv");
    std::vector<LocusData> loci;
    std::string line;
    // The first line is read and dropped, so it must not hold data.
    std::getline(in, line);
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string locus, allele, count;
        double frequency = 0.0;
        std::getline(fields, locus, '\t');
        std::getline(fields, allele, '\t');
        std::getline(fields, count, '\t');
        fields >> frequency;
        // A name is compared only with that of the last locus, so the rows of one locus must stand
        // together; if they were split up, the locus would appear twice.
        if (loci.empty() || loci.back().name != locus) {
            loci.push_back(makeLocus({}, errorRate));
            loci.back().name = locus;
        }
        loci.back().frequencies.push_back(frequency);
        // The locus was made from an empty list, so its count has to follow each frequency added.
        loci.back().alleleCount = static_cast<int>(loci.back().frequencies.size());
    }
    return loci;
}

// Loci with two alleles, the first with a frequency between 0.05 and 0.5. The fixed seed gives a
// test the same loci on each run with the same standard library.
std::vector<LocusData> snps(int count, unsigned seed) {
    std::mt19937 gen(seed);
    std::uniform_real_distribution<double> maf(0.05, 0.5);
    std::vector<LocusData> loci;
    for (int i = 0; i < count; ++i) {
        const double q = maf(gen);
        loci.push_back(makeLocus({q, 1.0 - q}, 0.01));
    }
    return loci;
}

TEST(AccurateTest, TheGridAgreesWithTheAtomsWithinItsBound) {
    for (const double alpha : {0.05, 1e-3}) {
        RunParameters run = makeRun(DyadType::DD, halfShared(DyadType::DD), unrelated(), alpha);
        const std::vector<LocusData> loci{makeLocus({0.2, 0.3, 0.5}, 0.01), makeLocus({0.1, 0.2, 0.3, 0.4}, 0.01),
                                          makeLocus({0.5, 0.5}, 0.01)};
        const AccurateTestValues exact = accurateRatioTest(loci, run);
        AccurateTestOptions grid;
        // Forces the grid, which the assertion on gridWidth confirms; if both calls took the exact
        // path, the comparison would show nothing.
        grid.exactAllowed = false;
        const AccurateTestValues g = accurateRatioTest(loci, run, {}, grid);
        ASSERT_GT(g.gridWidth, 0.0);
        // So few atoms: the grid's threshold is within the worst-case bound of one of them.
        EXPECT_LE(std::fabs(std::log(g.threshold / exact.threshold)), 3.0 * g.gridWidth + 1e-12) << alpha;
    }
}

TEST(AccurateTest, HalvingTheGridChangesNothingBeyondItsBound) {
    struct Case {
        const char* what;
        std::vector<LocusData> loci;
        double alpha;
    };
    std::vector<LocusData> fifteen = microsatellites(0.01);
    fifteen.resize(15);
    const std::vector<Case> cases = {{"15 microsatellites", fifteen, 1e-9}, {"150 SNPs", snps(150, 7), 0.05}};
    for (const Case& c : cases) {
        const RunParameters run = makeRun(DyadType::DD, halfShared(DyadType::DD), unrelated(), c.alpha);
        const testing::PoolOf pool(4);
        const AccurateTestValues chosen = accurateRatioTest(c.loci, run, pool);
        AccurateTestOptions half;
        // The first call picks its own width and the second is told to use half of it, so the
        // difference between them shows the error of the wider grid.
        half.gridWidth = chosen.gridWidth / 2;
        const AccurateTestValues finer = accurateRatioTest(c.loci, run, pool, half);
        EXPECT_LE(std::fabs(std::log(chosen.threshold / finer.threshold)), chosen.logThresholdBound) << c.what;
        // Far closer in fact: the split of the atoms is unbiased to second order.
        EXPECT_LE(std::fabs(std::log(chosen.threshold / finer.threshold)), 1e-4) << c.what;
        // Compares the false-negative rates, because powers close to 1 would agree to many digits
        // even where these rates differ widely.
        EXPECT_TRUE(isRelativelyClose(1.0 - chosen.power, 1.0 - finer.power, 1e-3, 1e-16)) << c.what;
    }
}

TEST(AccurateTest, NoValueDependsOnTheThreads) {
    const std::vector<LocusData> loci = microsatellites(1e-5);
    const RunParameters run = makeRun(DyadType::DD, halfShared(DyadType::DD), unrelated(), 1e-6);
    // The reference run gets no pool. EXPECT_EQ below asks for the same bits, so the order in
    // which numbers are added must not depend on how the work is shared among threads.
    const AccurateTestValues one = accurateRatioTest(loci, run);
    for (const unsigned threads : {2u, 5u}) {
        const testing::PoolOf pool(threads);
        const AccurateTestValues many = accurateRatioTest(loci, run, pool);
        EXPECT_EQ(many.threshold, one.threshold) << threads;
        EXPECT_EQ(many.power, one.power) << threads;
    }
}

// An importance sampler of its own: each locus's outcomes drawn from the distribution
// tilted by e^(t x) (t chosen so that the tilted mean of the sum is ln c), each replicate
// weighted by prod M_l e^(-t S), so P2(LR > c) = E[weight 1{S > ln c}].
struct Estimate {
    double value, standardError;
};

// A million plain draws would almost surely contain no event of probability 1e-15; tilted draws
// land around the threshold and the weights correct for it. The tested code contributes only the
// threshold, so its errors cannot cancel out here.
Estimate tiltedFalsePositiveRate(const std::vector<LocusData>& loci, const RunParameters& run,
                                 double threshold, int replicates) {
    std::vector<Outcomes> outcomes;
    for (const LocusData& l : loci) outcomes.push_back(outcomesOf(l, run));
    const double target = std::log(threshold);
    // Sums over the loci the mean of x = ln(p1 / p2) under weights p2 e^(t x), with m the total
    // weight and s the weighted sum of x. Its derivative in t is a variance and so not negative,
    // which is what lets the bisection below work.
    const auto tiltedMean = [&](double t) {
        double mean = 0.0;
        for (const Outcomes& o : outcomes) {
            double m = 0.0, s = 0.0;
            for (std::size_t k = 0; k < o.p1.size(); ++k) {
                const double x = std::log(o.p1[k] / o.p2[k]);
                const double w = o.p2[k] * std::exp(t * x);
                m += w;
                s += w * x;
            }
            mean += s / m;
        }
        return mean;
    };
    // At t = 0 the draws follow p2 and at t = 1 they follow p1, since p2 e^x = p1. The t sought
    // must lie between 0 and 8.
    double lo = 0.0, hi = 8.0;
    // The conditional chooses which end moves to the midpoint: lo if the mean there is still below
    // the target, hi otherwise. Sixty halvings shrink the interval of 8 to the limit of double
    // precision.
    for (int i = 0; i < 60; ++i) (tiltedMean(0.5 * (lo + hi)) < target ? lo : hi) = 0.5 * (lo + hi);
    const double t = 0.5 * (lo + hi);
    // Walker's alias tables of the tilted outcome distributions: one uniform draw per locus.
    struct Alias {
        // Column k yields outcome k with chance keep[k] and outcome other[k] otherwise; logRatio
        // is indexed by outcome.
        std::vector<double> keep, logRatio;
        std::vector<std::size_t> other;
    };
    std::vector<Alias> alias(outcomes.size());
    double logNormalizer = 0.0;
    for (std::size_t l = 0; l < outcomes.size(); ++l) {
        const Outcomes& o = outcomes[l];
        const std::size_t n = o.p1.size();
        Alias& a = alias[l];
        std::vector<double> w(n);
        double m = 0.0;
        for (std::size_t k = 0; k < n; ++k) {
            a.logRatio.push_back(std::log(o.p1[k] / o.p2[k]));
            w[k] = o.p2[k] * std::exp(t * a.logRatio[k]);
            m += w[k];
        }
        // Adds ln M_l for each locus; the sum becomes the constant part of every replicate's
        // weight.
        logNormalizer += std::log(m);
        // Each column first keeps its own outcome with certainty. Columns still unpaired when the
        // loop below ends, if only through rounding, stay that way.
        a.keep.assign(n, 1.0);
        a.other.resize(n);
        std::vector<std::size_t> small, large;
        for (std::size_t k = 0; k < n; ++k) {
            // Scales the weights to sum to n, so that they average 1, the capacity of a column.
            w[k] *= static_cast<double>(n) / m;
            a.other[k] = k;
            (w[k] < 1.0 ? small : large).push_back(k);
        }
        // Each step fills one small column to 1 from a large one. Probabilities 0.25 and 0.75
        // scale to 0.5 and 1.5: column 0 keeps 0.5 and points to outcome 1, whose weight falls to
        // 1.0. Outcome 0 is then drawn with chance 1/2 * 0.5 = 0.25, as required.
        while (!small.empty() && !large.empty()) {
            const std::size_t s = small.back(), g = large.back();
            small.pop_back();
            a.keep[s] = w[s];
            a.other[s] = g;
            w[g] -= 1.0 - w[s];
            // A donor that falls below 1 now needs filling itself, so it changes lists.
            if (w[g] < 1.0) {
                large.pop_back();
                small.push_back(g);
            }
        }
    }
    // Created anew with a fixed seed in each call, so an estimate does not depend on which cases
    // ran before it.
    std::mt19937_64 gen(20261225);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    double sum = 0.0, squares = 0.0;
    for (int r = 0; r < replicates; ++r) {
        double s = 0.0;
        for (const Alias& a : alias) {
            const double x = u(gen) * static_cast<double>(a.keep.size());
            // The integer part of x picks the column and the fraction decides between its two
            // outcomes: x = 2.7 takes column 2 and keeps it if 0.7 < keep[2]. The minimum keeps k
            // in range should x ever equal the size.
            const std::size_t k = std::min(static_cast<std::size_t>(x), a.keep.size() - 1);
            s += a.logRatio[x - static_cast<double>(k) < a.keep[k] ? k : a.other[k]];
        }
        // The weight is the probability of the replicate under P2 divided by that under the tilted
        // draw. It is formed in logarithms so that a product over many loci neither overflows nor
        // underflows on the way.
        const double w = s > target ? std::exp(logNormalizer - t * s) : 0.0;
        sum += w;
        squares += w * w;
    }
    const double mean = sum / replicates;
    // The variance of the weights divided by the number of replicates, then the root.
    return {mean, std::sqrt((squares / replicates - mean * mean) / replicates)};
}

TEST(AccurateTest, TheFalsePositiveRateAtTheThresholdIsTheLevelToOnePercent) {
    struct Case {
        const char* what;
        std::vector<LocusData> loci;
    };
    const std::vector<Case> cases = {{"30 microsatellites", microsatellites(0.01)}, {"50 SNPs", snps(50, 11)}};
    const testing::PoolOf pool(4);
    for (const Case& c : cases) {
        for (const double alpha : {1e-6, 1e-9, 1e-12, 1e-15}) {
            const RunParameters run = makeRun(DyadType::DD, halfShared(DyadType::DD), unrelated(), alpha);
            const AccurateTestValues v = accurateRatioTest(c.loci, run, pool);
            const Estimate e = tiltedFalsePositiveRate(c.loci, run, v.threshold, 1000000);
            // The sampler must be sharp enough to judge the result, hence a limit of 0.4% of the
            // level on its own error.
            ASSERT_LT(e.standardError, 4e-3 * alpha) << c.what << " at " << alpha;
            // Kept in the test report (--gtest_output=xml), for the README's figures.
            std::ostringstream name, value;
            name << c.what << " at " << alpha;
            // Both figures are in units of the level, so 1 means that the rate equals alpha.
            value << e.value / alpha << " +- " << e.standardError / alpha;
            ::testing::Test::RecordProperty(name.str(), value.str());
            // With the standard error limited above, the tolerance stays below 0.01 + 3 * 0.004 =
            // 0.022 of the level, in both directions.
            EXPECT_LT(std::fabs(e.value / alpha - 1.0), 0.01 + 3.0 * e.standardError / alpha)
                << c.what << " at " << alpha << ": " << e.value << " +- " << e.standardError;
        }
    }
}

TEST(AccurateTest, APowerNearOneIsNotHeld) {
    // Parent and offspring against unrelated over the 30 microsatellites: the classic
    // procedure holds the power of its first 19 loci, 0.99999929; all 30 leave a
    // false-negative rate of about 1.5e-12.
    const std::vector<LocusData> loci = microsatellites(0.01);
    const RunParameters run = makeRun(DyadType::DD, {1.0, 0.0}, unrelated(), 0.05);
    const AccurateTestValues v = accurateRatioTest(loci, run);
    // Near 1 doubles are about 1e-16 apart, so a difference of 1.5e-12 still carries enough digits
    // for these limits.
    EXPECT_GT(1.0 - v.power, 1e-12);
    EXPECT_LT(1.0 - v.power, 2e-12);
}

TEST(AccurateSimulation, MistypedAllelesAreDrawnUniformly) {
    // Error rate 1: every gene is mistyped; 4 alleles, each drawn 1/4 of the time.
    const LocusData locus = makeLocus({0.25, 0.25, 0.25, 0.25}, 1.0);
    const CumulativeFrequencies cumulative = makeCumulativeFrequencies(std::vector<LocusData>{locus});
    for (const MistypedDraw draw : {MistypedDraw::Uniform, MistypedDraw::Rounded}) {
        RandomStreams streams = makeRandomStreams(5);
        // Alleles are numbered from 1, so four of them need five entries and entry 0 stays unused.
        std::vector<double> count(5, 0.0);
        // With this many draws the standard deviation of a share is at most about 0.0015, so the
        // tolerance of 0.006 is some four of them or more.
        const int dyads = 100000;
        for (int r = 0; r < dyads; ++r) {
            const ObservedGenes g = drawObservedGenes(DyadType::HH, unrelated(), locus,
                                                      cumulative.column(0), streams, draw);
            count[static_cast<std::size_t>(g.allele1)] += 1.0;
        }
        const double end = count[1] / dyads, middle = count[2] / dyads;
        // The second set of figures is what rounding a uniform number between 1 and 4 gives:
        // allele 1 gets 1 to 1.5, a sixth of the range, while allele 2 gets 1.5 to 2.5, a third.
        if (draw == MistypedDraw::Uniform) {
            EXPECT_NEAR(end, 0.25, 0.006);
            EXPECT_NEAR(middle, 0.25, 0.006);
        } else {
            EXPECT_NEAR(end, 1.0 / 6.0, 0.006);  // half the chance of the inner alleles
            EXPECT_NEAR(middle, 1.0 / 3.0, 0.006);
        }
    }
}

TEST(AccurateSimulation, PowerAndImportanceRateAgreeWithTheExactTest) {
    RunParameters run = makeRun(DyadType::DD, halfShared(DyadType::DD), unrelated(), 0.01, 200000);
    run.ratioTest = RatioTest::Accurate;
    const std::vector<LocusData> loci{makeLocus({0.2, 0.3, 0.5}, 0.01), makeLocus({0.1, 0.2, 0.3, 0.4}, 0.01)};
    const AccurateTestValues exact = accurateRatioTest(loci, run);
    // Both simulations below draw from these streams in turn, so a change to the first also
    // changes the draws of the second.
    RandomStreams streams = makeRandomStreams(99);
    const SimulatedTestValues simulated = accurateSimulatedRatioTest(loci, run, streams);
    // The simulated threshold is an atom; where it is the exact one, the power is the share
    // above it, unbiased: within 4 standard errors of the exact power.
    ASSERT_TRUE(isRelativelyClose(simulated.threshold, exact.threshold, 1e-9));
    // The simulated power is a share of independent replicates, so its standard error is the
    // binomial one.
    const double se = std::sqrt(exact.power * (1.0 - exact.power) / run.simulationReplicates);
    EXPECT_NEAR(simulated.power, exact.power, 4.0 * se);
    const ImportanceEstimate e = importanceFalsePositiveRate(loci, run, exact.threshold, streams);
    EXPECT_NEAR(e.falsePositiveRate, exact.falsePositiveRate, 4.0 * e.standardError);
    // A standard error of 0 would mean that the weights did not vary at all.
    EXPECT_GT(e.standardError, 0.0);
}

}  // namespace
}  // namespace velkonar
