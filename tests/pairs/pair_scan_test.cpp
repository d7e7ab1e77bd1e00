/*
 * Runs PairScan on small panels and compares its rows with values reached another way. In the
 * tests by hand, addLocus builds an Expected locus by locus from the slow summation and the
 * estimators, and expectRow holds a scanned row against it. The tests on random panels set scans
 * against each other or against pair(), through sameRow or closeRow. Rows reach the tests through
 * CollectingSink; an unfiltered scan of the whole range gives one row a pair in pair order, so row
 * k is the pair of index k. The remaining tests cover thresholds, pair indices and shards, the
 * memory estimate and a failing sink.
 */
#include "pairs/pair_scan.h"

#include <gtest/gtest.h>

#include <cmath>
#include <mutex>
#include <random>

#include "estimators/estimator_precision.h"
#include "estimators/relatedness_estimators.h"
#include "lrtest/combination.h"
#include "pairs/pair_fixtures.h"
#include "support/compare.h"
#include "support/frequencies.h"
#include "support/threads.h"

namespace velkonar {
namespace {

using fixtures::testLocus;
using testing::diploid;
using testing::haploid;
using testing::isRelativelyClose;
using testing::sameValue;
using testing::RandomPanel;
using testing::randomPanel;

// Fills the threshold column for pairs without a common locus. expectRow returns before comparing
// it, which it must, as NaN equals nothing.
const double kNA = std::numeric_limits<double>::quiet_NaN();

// Keeps every row with its log likelihoods, and checks that batches come in order.
class CollectingSink : public PairSink {
public:
    std::vector<PairRow> rows;
    // Flat, one value per relationship for each row: with R relationships, row k starts at k * R.
    std::vector<double> logLikelihoods;
    std::int64_t nextSequence = 0;
    bool inOrder = true;
    // Guards preparedBatches alone. write takes no lock, so it relies on the scan handing over
    // batches one at a time.
    std::mutex prepared;
    std::int64_t preparedBatches = 0;
    void prepare(const PairBatch&) override {
        std::lock_guard<std::mutex> lock(prepared);
        ++preparedBatches;
    }
    void write(const PairBatch& batch) override {
        // The expected number advances on a mismatch too, and inOrder is never set back, so one
        // batch out of place is remembered to the end. Counting starts at 0, so each scan checked
        // for order needs a fresh sink.
        if (batch.sequence != nextSequence++) inOrder = false;
        rows.insert(rows.end(), batch.rows.begin(), batch.rows.end());
        logLikelihoods.insert(logLikelihoods.end(), batch.logLikelihoods.begin(), batch.logLikelihoods.end());
    }
};

::testing::AssertionResult sameRow(const PairRow& a, const PairRow& b) {
    // The floating-point fields go through sameValue and not ==, because a pair without typed loci
    // has NaN there, and NaN is unequal to itself.
    bool same = a.first == b.first && a.second == b.second && a.typedLoci == b.typedLoci &&
                sameValue(a.logLikelihoodRatio, b.logLikelihoodRatio) &&
                sameValue(a.logThreshold, b.logThreshold) && a.call == b.call &&
                a.method == b.method && a.mostLikely == b.mostLikely;
    for (int h = 0; h < 5; ++h) same = same && sameValue(a.estimates[h], b.estimates[h]);
    if (same) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "pair (" << a.first << ", " << a.second << ") against ("
                                         << b.first << ", " << b.second << "): log LR "
                                         << a.logLikelihoodRatio << " / " << b.logLikelihoodRatio;
}

// The same row up to the rounding of sums formed in another order.
::testing::AssertionResult closeRow(const PairRow& a, const PairRow& b) {
    bool same = a.first == b.first && a.second == b.second && a.typedLoci == b.typedLoci &&
                isRelativelyClose(a.logLikelihoodRatio, b.logLikelihoodRatio, 1e-12, 1e-12) &&
                sameValue(a.logThreshold, b.logThreshold) && a.method == b.method &&
                a.mostLikely == b.mostLikely;
    // A log LR within 1e-9 of the threshold may fall on either side of it after rounding, so the
    // call is compared only farther away. For a pair without typed loci the difference is NaN and
    // the condition false, so its call is not compared either.
    if (std::fabs(a.logLikelihoodRatio - a.logThreshold) > 1e-9) same = same && a.call == b.call;
    for (int h = 0; h < 5; ++h) same = same && isRelativelyClose(a.estimates[h], b.estimates[h], 1e-12, 1e-14);
    if (same) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "pair (" << a.first << ", " << a.second << "): log LR "
                                         << a.logLikelihoodRatio << " / " << b.logLikelihoodRatio;
}

// The expected row of a pair from the model summed the slow way and the estimators.
struct Expected {
    int loci = 0;
    // Empty until the first locus is added, then one sum per relationship.
    std::vector<double> ll;
    // Per estimator, the weighted sum of the locus estimates and the sum of the weights used;
    // their quotient is the expected estimate. A weight still 0 at the end means that the estimate
    // must be NaN.
    std::array<double, 5> numerator{}, weight{};
};

// The layout of g depends on the dyad: two alleles of each individual for DD, the diploid's two
// and then the haploid's one for DH, and one of each in g[0] and g[1] for HH. Unused places are 0.
void addLocus(Expected& x, DyadType dyad, const LocusData& locus, const std::array<int, 4>& g,
              const RunParameters& run, const std::array<double, 5>& w) {
    ++x.loci;
    if (x.ll.empty()) x.ll.assign(run.relationships.size(), 0.0);
    // Loci are independent, so their probabilities multiply and the logs add up.
    for (std::size_t r = 0; r < run.relationships.size(); ++r)
        x.ll[r] += std::log(testing::slowProbability(dyad, g, locus, run.relationships[r]));
    const EstimatorConstants ec = prepareEstimatorConstants(dyad, locus.dominance, locus.frequencies);
    const EstimateSet est = relatednessEstimates(ec, ObservedAlleles{g[0], g[1], g[2], g[3]});
    // A locus counts for an estimator only if the estimate exists there and its weight is
    // positive; otherwise it adds to neither sum. With weights 2 and 1 the result is (2 e0 + e1) /
    // 3, while with 3 and -1 it is e0 alone.
    for (int h = 0; h < 5; ++h)
        if (est[h] && w[h] > 0.0) {
            // The factor 2 for DH goes into the numerator only, so it doubles the estimate and
            // does not cancel against the weight.
            x.numerator[h] += w[h] * (dyad == DyadType::DH ? 2.0 : 1.0) * *est[h];
            x.weight[h] += w[h];
        }
}

void expectRow(const PairRow& row, std::span<const double> ll, const Expected& x,
               double logThreshold, ThresholdMethod method) {
    ASSERT_EQ(row.typedLoci, x.loci);
    // Without a common typed locus there is nothing to compare: the numbers are NaN, the call and
    // method None, and mostLikely is -1 since 0 would name a relationship.
    if (x.loci == 0) {
        EXPECT_TRUE(std::isnan(row.logLikelihoodRatio));
        EXPECT_TRUE(std::isnan(row.logThreshold));
        EXPECT_EQ(row.call, PairCall::None);
        EXPECT_EQ(row.method, ThresholdMethod::None);
        EXPECT_EQ(row.mostLikely, -1);
        for (double e : row.estimates) EXPECT_TRUE(std::isnan(e));
        for (double v : ll) EXPECT_TRUE(std::isnan(v));
        return;
    }
    // The strict comparison below keeps the earlier relationship on a tie.
    int best = 0;
    for (std::size_t r = 0; r < x.ll.size(); ++r) {
        EXPECT_TRUE(isRelativelyClose(ll[r], x.ll[r], 1e-11)) << "relationship " << r;
        if (x.ll[r] > x.ll[static_cast<std::size_t>(best)]) best = static_cast<int>(r);
    }
    EXPECT_EQ(row.mostLikely, best);
    // The difference of two log likelihoods can cancel leading digits, so its relative limit is
    // wider than the 1e-11 allowed to each of them.
    EXPECT_TRUE(isRelativelyClose(row.logLikelihoodRatio, x.ll[0] - x.ll[1], 1e-10, 1e-12));
    EXPECT_EQ(row.logThreshold, logThreshold);
    EXPECT_EQ(row.method, method);
    // The comparison is strict: a log LR equal to the threshold is called Second.
    EXPECT_EQ(row.call, x.ll[0] - x.ll[1] > logThreshold ? PairCall::First : PairCall::Second);
    for (int h = 0; h < 5; ++h) {
        if (x.weight[h] > 0.0)
            EXPECT_TRUE(isRelativelyClose(row.estimates[h], x.numerator[h] / x.weight[h], 1e-12, 1e-15))
                << "estimator " << h;
        else
            EXPECT_TRUE(std::isnan(row.estimates[h])) << "estimator " << h;
    }
}

// Scans the whole triangle into a fresh sink. A filter drops rows, and then the position of a row
// no longer gives its pair index.
std::vector<PairRow> scanAll(const PairScan& scan, std::vector<double>* ll = nullptr,
                             const ExecutionSettings& execution = ExecutionSettings{},
                             const PairFilter& filter = PairFilter{}) {
    CollectingSink sink;
    scan.scan({0, pairCount(scan.individuals())}, sink, filter, execution);
    EXPECT_TRUE(sink.inOrder);
    if (ll) *ll = sink.logLikelihoods;
    return sink.rows;
}

// A pair at two loci by hand: every column, one locus missing, an untyped individual.
TEST(PairScan, TwoLociByHand) {
    const RunParameters run = testing::pairRun(DyadType::DD, {{0.5, 0.25}, {0.0, 0.0}, {0.5, 0.0}});
    const std::vector<LocusData> loci{testLocus({0.2, 0.3, 0.5}, 0.01), testLocus({0.35, 0.65}, 0.02)};
    // The -1 takes the second locus out of estimator 1, whose expected value for pair (0, 1)
    // therefore rests on the first locus alone.
    const std::vector<std::array<double, 5>> w{{2, 3, 4, 5, 6}, {1, -1, 2, 3, 4}};
    const PairsRun pr = testing::handRun(run, loci, w, {1.5, 2.5}, 3.0);
    PairGenotypes g(DyadType::DD, loci, 4);
    g.setCall(0, 0, diploid(1, 2));
    g.setCall(0, 1, diploid(1, 1));
    // Individual 1 has its alleles written in descending order, while the expected values below
    // use {2, 3} and {1, 2}: the order within a call must not matter.
    g.setCall(1, 0, diploid(3, 2));
    g.setCall(1, 1, diploid(2, 1));
    g.setCall(2, 0, diploid(1, 2));
    g.setCall(2, 1, diploid(0, 1));  // half typed: untyped
    const PairScan scan(pr, g);
    std::vector<double> ll;
    const std::vector<PairRow> rows = scanAll(scan, &ll);
    ASSERT_EQ(rows.size(), 6u);

    Expected p01, p02, p12, none;
    addLocus(p01, DyadType::DD, loci[0], {1, 2, 2, 3}, run, w[0]);
    addLocus(p01, DyadType::DD, loci[1], {1, 1, 1, 2}, run, w[1]);
    addLocus(p02, DyadType::DD, loci[0], {1, 2, 1, 2}, run, w[0]);
    addLocus(p12, DyadType::DD, loci[0], {2, 3, 1, 2}, run, w[0]);
    // In pair order these are (0,1), (0,2), (0,3), (1,2), (1,3) and (2,3). Individual 3 was never
    // given a call, so its three pairs expect the empty row.
    const Expected* expected[6] = {&p01, &p02, &none, &p12, &none, &none};
    // Pair (0, 1) shares both loci and takes the panel's 3.0. Individual 2 counts at the first
    // locus only, so its pairs with 0 and 1 take that locus's 1.5. No pair shares just the second
    // locus, so 2.5 must not turn up.
    const double threshold[6] = {std::log(3.0), std::log(1.5), kNA, std::log(1.5), kNA, kNA};
    for (std::size_t k = 0; k < 6; ++k) {
        const PairOfIndividuals at = pairAt(4, static_cast<std::int64_t>(k));
        EXPECT_EQ(rows[k].first, at.first);
        EXPECT_EQ(rows[k].second, at.second);
        SCOPED_TRACE(::testing::Message() << "pair " << at.first << ' ' << at.second);
        expectRow(rows[k], std::span(ll).subspan(3 * k, 3), *expected[k], threshold[k],
                  expected[k]->loci ? ThresholdMethod::Exact : ThresholdMethod::None);
    }
    // Two loci of different weights: the estimate is not the plain mean.
    EXPECT_FALSE(isRelativelyClose(rows[0].estimates[LL], (p01.numerator[LL] / 2.0 + 0.0), 1e-3));
}

// DH: a diploid and a haploid in either order are one dyad, the diploid leading; two
// diploids or two haploids are no dyad of the run. HH: two haploids.
TEST(PairScan, MixedAndHaploidDyadsByHand) {
    const std::vector<LocusData> loci{testLocus({0.1, 0.2, 0.3, 0.4}, 0.02), testLocus({0.4, 0.6}, 0.01, 2)};
    // Estimator 4 has no positive weight at either locus, so it must come out NaN for all these
    // pairs. At the dominant locus only the first estimator counts.
    const std::vector<std::array<double, 5>> w{{1, 2, 3, 4, -1}, {2, -1, -1, -1, -1}};
    {
        const RunParameters run = testing::pairRun(DyadType::DH, {{0.5, 0.0}, {0.0, 0.0}});
        const PairsRun pr = testing::handRun(run, loci, w, {1.2, 1.1}, 2.0);
        PairGenotypes g(DyadType::DH, loci, 4);
        g.setCall(0, 0, diploid(1, 3));
        g.setCall(0, 1, diploid(2, 1));  // dominant phenotype
        g.setCall(1, 0, haploid(3));
        g.setCall(1, 1, haploid(1));
        g.setCall(2, 0, haploid(2));
        g.setCall(3, 0, diploid(4, 4));
        g.setCall(3, 1, diploid(1, 1));
        const PairScan scan(pr, g);
        std::vector<double> ll;
        const std::vector<PairRow> rows = scanAll(scan, &ll);
        auto rowOf = [&](int i, int j) { return static_cast<std::size_t>(pairIndex(4, i, j)); };
        Expected p01, p13, p02, p23;
        // This call must come before the block for the dominant locus: it sizes p01.ll, which that
        // block indexes directly.
        addLocus(p01, DyadType::DH, loci[0], {1, 3, 3, 0}, run, w[0]);
        // The dominant locus: the diploid's phenotype, summed over its genotypes.
        {
            ++p01.loci;
            for (int r = 0; r < 2; ++r) {
                // slowProbability takes alleles, not phenotypes. Allele 2 is dominant, so the
                // dominant phenotype is seen for {1, 2} and {2, 2}, and the two probabilities must
                // be added before the log is taken.
                double prob = 0.0;
                for (auto d : {std::array<int, 2>{1, 2}, std::array<int, 2>{2, 2}})
                    prob += testing::slowProbability(DyadType::DH, {d[0], d[1], 1, 0}, loci[1], run.relationships[r]);
                p01.ll[r] += std::log(prob);
            }
            const EstimatorConstants ec = prepareEstimatorConstants(DyadType::DH, 2, loci[1].frequencies);
            const EstimateSet est = relatednessEstimates(ec, DominantObservation{Phenotype::Dominant, Phenotype::Recessive, 1});
            // One factor 2.0 is the weight of this locus, w[1][0], and the other the doubling for
            // DH that addLocus applies; only the weight enters the line below.
            p01.numerator[LL] += 2.0 * 2.0 * *est[LL];
            p01.weight[LL] += 2.0;
        }
        // In pair (1, 3) the haploid comes first, yet the diploid's alleles 4, 4 lead here: the
        // expected probability takes the diploid first whatever the order of the individuals.
        addLocus(p13, DyadType::DH, loci[0], {4, 4, 3, 0}, run, w[0]);
        {
            ++p13.loci;
            // The recessive phenotype comes from {1, 1} alone, so no sum over genotypes is needed.
            for (int r = 0; r < 2; ++r)
                p13.ll[r] += std::log(testing::slowProbability(DyadType::DH, {1, 1, 1, 0}, loci[1], run.relationships[r]));
            const EstimatorConstants ec = prepareEstimatorConstants(DyadType::DH, 2, loci[1].frequencies);
            const EstimateSet est = relatednessEstimates(ec, DominantObservation{Phenotype::Recessive, Phenotype::Recessive, 1});
            p13.numerator[LL] += 2.0 * 2.0 * *est[LL];
            p13.weight[LL] += 2.0;
        }
        addLocus(p02, DyadType::DH, loci[0], {1, 3, 2, 0}, run, w[0]);
        addLocus(p23, DyadType::DH, loci[0], {4, 4, 2, 0}, run, w[0]);
        const Expected none;
        struct Check {
            int i, j;
            const Expected* x;
            double threshold;
        };
        // Pairs (0, 1) and (1, 3) share both loci and take the panel's 2.0. Individual 2 is
        // untyped at the second locus, which leaves the first locus's 1.2. Pair (0, 3) is two
        // diploids and (1, 2) two haploids, so neither gets a result although both have typed loci
        // in common.
        const Check checks[] = {{0, 1, &p01, std::log(2.0)}, {1, 3, &p13, std::log(2.0)},
                                {0, 2, &p02, std::log(1.2)}, {2, 3, &p23, std::log(1.2)},
                                {0, 3, &none, kNA},          {1, 2, &none, kNA}};
        for (const Check& c : checks) {
            SCOPED_TRACE(::testing::Message() << "DH pair " << c.i << ' ' << c.j);
            expectRow(rows[rowOf(c.i, c.j)], std::span(ll).subspan(2 * rowOf(c.i, c.j), 2), *c.x,
                      c.threshold, c.x->loci ? ThresholdMethod::Exact : ThresholdMethod::None);
        }
    }
    {
        const RunParameters run = testing::pairRun(DyadType::HH, {{0.0, 0.5}, {0.0, 0.0}});
        const std::vector<LocusData> hh{loci[0]};
        // With a single locus the pair's set is both that locus and the whole panel. Both
        // thresholds are 1.3, so the expected row is the same whichever one is looked up.
        const PairsRun pr = testing::handRun(run, hh, {w[0]}, {1.3}, 1.3);
        PairGenotypes g(DyadType::HH, hh, 2);
        g.setCall(0, 0, haploid(2));
        g.setCall(1, 0, haploid(2));
        const PairScan scan(pr, g);
        std::vector<double> ll;
        const std::vector<PairRow> rows = scanAll(scan, &ll);
        Expected x;
        addLocus(x, DyadType::HH, hh[0], {2, 2, 0, 0}, run, w[0]);
        expectRow(rows[0], ll, x, std::log(1.3), ThresholdMethod::Exact);
    }
}


// Random genotypes with missing calls: the scan equals the plain loop bit for bit, at any
// thread count, and shards concatenated equal the whole.
TEST(PairScan, EqualsThePlainLoopAtAnyThreadCountAndInShards) {
    struct Case {
        DyadType dyad;
        int alleles, loci, individuals;
        double missing;
        int dominantEvery;
    };
    // DD with 2 alleles has 3 genotypes and with the untyped state 4 codes, which fit two bits, as
    // do the 3 alleles of HH. DD with 6 alleles has 21 genotypes and needs the wide form.
    const Case cases[] = {
        {DyadType::DD, 2, 90, 61, 0.02, 0},   // packed codes
        {DyadType::DD, 2, 33, 50, 0.05, 5},   // packed, an odd number of loci, dominant ones
        {DyadType::DD, 6, 12, 70, 0.1, 4},    // wide codes, dominant loci
        {DyadType::DH, 4, 9, 40, 0.1, 3},
        {DyadType::HH, 3, 7, 40, 0.05, 0},
    };
    const testing::PoolOf four(4);
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "dyad " << static_cast<int>(c.dyad) << " alleles " << c.alleles);
        const RandomPanel p = randomPanel(c.dyad, c.alleles, c.loci, c.individuals, c.missing, 11);
        // Two bits where every locus has at most four states.
        EXPECT_EQ(p.genotypes->packed(), (c.dyad == DyadType::DD && c.alleles == 2) ||
                                             (c.dyad == DyadType::HH && c.alleles <= 3));
        ThresholdSettings settings;
        // These low limits let a few sets of typed loci have exact thresholds and push others to
        // the saddlepoint. The check after the loop makes sure that the second kind did occur.
        settings.minPairsForExact = 30;
        settings.maxExactSets = 3;
        const PairScan scan(p.pairsRun, *p.genotypes, settings, four);
        std::vector<double> ll1, ll4;
        const std::vector<PairRow> one = scanAll(scan, &ll1);
        const std::vector<PairRow> many = scanAll(scan, &ll4, four);
        ASSERT_EQ(one.size(), static_cast<std::size_t>(pairCount(c.individuals)));
        ASSERT_EQ(many.size(), one.size());
        std::vector<double> ll(static_cast<std::size_t>(scan.relationships()));
        bool saddlepoint = false;
        for (std::size_t k = 0; k < one.size(); ++k) {
            // The reference computes this pair by itself, apart from the batches and threads of
            // the scan.
            const PairRow ref = scan.pair(one[k].first, one[k].second, ll);
            // Packed codes are summed two loci at a time: equal up to rounding.
            if (p.genotypes->packed())
                ASSERT_TRUE(closeRow(one[k], ref));
            else
                ASSERT_TRUE(sameRow(one[k], ref));
            // Between thread counts equality is to the bit even for packed codes, since both scans
            // add in the same order; only the comparison with pair() allows for rounding.
            ASSERT_TRUE(sameRow(many[k], one[k]));
            for (std::size_t r = 0; r < ll.size(); ++r) {
                if (p.genotypes->packed())
                    ASSERT_TRUE(isRelativelyClose(ll1[k * ll.size() + r], ll[r], 1e-12));
                else
                    ASSERT_TRUE(sameValue(ll1[k * ll.size() + r], ll[r]));
                ASSERT_TRUE(sameValue(ll4[k * ll.size() + r], ll1[k * ll.size() + r]));
            }
            saddlepoint = saddlepoint || ref.method == ThresholdMethod::Saddlepoint;
        }
        EXPECT_TRUE(saddlepoint);
        for (int parts : {1, 3, 7}) {
            std::vector<PairRow> joined;
            for (int part = 1; part <= parts; ++part) {
                CollectingSink sink;
                // Odd shards run on four threads and even ones with the default settings, so the
                // joined rows also mix the two ways of running.
                scan.scan(triangleShard(c.individuals, part, parts), sink, PairFilter{},
                          part % 2 ? four.settings() : ExecutionSettings{});
                joined.insert(joined.end(), sink.rows.begin(), sink.rows.end());
            }
            ASSERT_EQ(joined.size(), one.size());
            for (std::size_t k = 0; k < one.size(); ++k) ASSERT_TRUE(sameRow(joined[k], one[k]));
        }
        // The filters keep the rows they say, in order.
        PairFilter called;
        called.calledOnly = true;
        std::vector<PairRow> want;
        for (const PairRow& r : one)
            if (r.call == PairCall::First) want.push_back(r);
        const std::vector<PairRow> got = scanAll(scan, nullptr, four, called);
        ASSERT_EQ(got.size(), want.size());
        for (std::size_t k = 0; k < got.size(); ++k) EXPECT_TRUE(sameRow(got[k], want[k]));
        PairFilter above;
        above.minLogLikelihoodRatio = 0.5;
        std::size_t count = 0;
        // NaN > 0.5 is false, so pairs without typed loci are not counted, and the filter must
        // drop them as well.
        for (const PairRow& r : one) count += r.logLikelihoodRatio > 0.5;
        EXPECT_EQ(scanAll(scan, nullptr, four, above).size(), count);
    }
}

// The two-stage scan, its panel threshold set after the screen, gives the rows and counts of
// the plain scan under each filter, with and without missing calls (rare sets at their
// saddlepoint floor), on one thread and on four; a floor above the threshold does not hold.
TEST(PairScan, ScreenThenCandidatesEqualsTheScan) {
    const testing::PoolOf four(4);
    for (const double missing : {0.0, 0.03}) {
        SCOPED_TRACE(::testing::Message() << "missing " << missing);
        RandomPanel p = randomPanel(DyadType::DD, 2, 90, 80, missing, 7);
        // The panel's threshold at the median log LR, so that the screen has pairs on both sides.
        std::vector<double> logLr;
        {
            const PairScan probe(p.pairsRun, *p.genotypes);
            for (const PairRow& r : scanAll(probe)) logLr.push_back(r.logLikelihoodRatio);
        }
        // Sorting needs values without NaN, that is, a common typed locus for every pair; with 90
        // loci and at most 3 percent of the calls missing, that is practically certain.
        std::sort(logLr.begin(), logLr.end());
        const double median = logLr[logLr.size() / 2];
        p.pairsRun.panelThreshold = std::exp(median);
        const PairScan plain(p.pairsRun, *p.genotypes);
        PairsRun later = p.pairsRun;
        // staged starts without a panel threshold, as when it is computed after the screen, while
        // plain knows it from the start.
        later.panelThreshold = kUndetermined;
        PairScan staged(later, *p.genotypes);
        PairFilter called, above, both;
        called.calledOnly = true;
        above.minLogLikelihoodRatio = median - 2.0;
        both.calledOnly = true;
        both.minLogLikelihoodRatio = median + 1.0;
        const PairRange all{0, pairCount(80)};
        for (const PairFilter& f : {called, above, both}) {
            for (const ExecutionSettings& ex : {ExecutionSettings{}, four.settings()}) {
                // The floor is 0.5 below the log threshold set afterwards. The screen may settle
                // only pairs whose outcome no threshold at or above the floor can change; the rest
                // become candidates.
                PairScan::Screened s = staged.screen(all, f, median - 0.5, ex);
                EXPECT_GT(s.decided.pairs, 0);
                EXPECT_LT(static_cast<std::size_t>(s.decided.pairs), static_cast<std::size_t>(pairCount(80)));
                // Each pair is either settled or a candidate, never both or neither. The two
                // checks above make sure that neither group is empty, or the comparison would
                // exercise only one stage.
                EXPECT_EQ(s.decided.pairs + static_cast<std::int64_t>(s.candidates.size()), pairCount(80));
                // The threshold has to be set between the screen and scanCandidates. The end of
                // each round leaves a lower one behind, so it is set anew every time.
                staged.setPanelThreshold(p.pairsRun.panelThreshold);
                ASSERT_TRUE(staged.holds(s));
                CollectingSink want, got;
                const ScanSummary a = plain.scan(all, want, f, ex);
                const ScanSummary b = staged.scanCandidates(s, got, f, ex);
                EXPECT_TRUE(got.inOrder);
                ASSERT_EQ(got.rows.size(), want.rows.size());
                for (std::size_t k = 0; k < got.rows.size(); ++k) ASSERT_TRUE(sameRow(got.rows[k], want.rows[k]));
                EXPECT_EQ(got.logLikelihoods, want.logLikelihoods);
                EXPECT_EQ(b.pairs, a.pairs);
                EXPECT_EQ(b.calledFirst, a.calledFirst);
                EXPECT_EQ(b.written, a.written);
                EXPECT_EQ(b.exactPanelPairs, a.exactPanelPairs);
                EXPECT_EQ(b.byMethod, a.byMethod);
                // Screened against a floor the threshold does not reach: no use.
                staged.setPanelThreshold(std::exp(median - 1.0));
                // The threshold now lies at median - 1.0, under the floor of median - 0.5. Pairs
                // settled by the screen could be called after all, so the result must be refused
                // and not silently used.
                EXPECT_FALSE(staged.holds(s));
                EXPECT_THROW(staged.scanCandidates(s, got, f, ex), std::logic_error);
            }
        }
    }
}

// A set of typed loci shared by many pairs gets the exact threshold of its loci, and so does
// a small one; a rare one the saddlepoint; a single locus the run's threshold of that locus.
TEST(PairScan, ThresholdOfEachTypedSet) {
    RandomPanel p = randomPanel(DyadType::DD, 5, 6, 60, 0.0, 5);
    // Individuals 0..29 miss locus 2; individual 59 is typed at locus 4 only, 58 at 1 and 3.
    for (int i = 0; i < 30; ++i) p.genotypes->setCall(i, 2, testing::untyped());
    for (int l = 0; l < 6; ++l) {
        if (l != 4) p.genotypes->setCall(59, l, testing::untyped());
        if (l != 1 && l != 3) p.genotypes->setCall(58, l, testing::untyped());
    }
    const PairScan scan(p.pairsRun, *p.genotypes);
    // Neither the whole panel nor locus 4 alone is counted, as the run already holds thresholds
    // for these; pairs without a common locus have no set at all.
    EXPECT_EQ(scan.countedSets(), 2);  // without locus 2; loci 1 and 3
    std::vector<double> ll(4);
    std::vector<LocusData> withoutTwo = p.loci;
    withoutTwo.erase(withoutTwo.begin() + 2);
    const double exactWithoutTwo = std::log(analyticalRatioTest(withoutTwo, p.run).threshold);
    // 0 and 1: both miss locus 2; 30 and 31: the whole panel; 58 and 59: no locus in common.
    const PairRow a = scan.pair(0, 1, ll);
    EXPECT_EQ(a.typedLoci, 5);
    const PairRow b = scan.pair(30, 31, ll);
    EXPECT_EQ(b.method, ThresholdMethod::Exact);
    // The 20 is set by hand and not derived from the loci, so equality here shows that the run's
    // own value was taken and not computed again.
    EXPECT_EQ(b.logThreshold, std::log(20.0));
    const PairRow c = scan.pair(3, 59, ll);
    EXPECT_EQ(c.typedLoci, 1);
    EXPECT_EQ(c.method, ThresholdMethod::Exact);
    // Locus 4 has the hand-set threshold 1 + 4 / 10.
    EXPECT_EQ(c.logThreshold, std::log(1.4));
    const PairRow d = scan.pair(58, 59, ll);
    EXPECT_EQ(d.typedLoci, 0);
    // A small set: exact, however rare.
    const PairRow e = scan.pair(3, 58, ll);
    EXPECT_EQ(e.typedLoci, 2);
    EXPECT_EQ(e.method, ThresholdMethod::Exact);
    EXPECT_EQ(e.logThreshold, std::log(analyticalRatioTest(std::vector<LocusData>{p.loci[1], p.loci[3]}, p.run).threshold));

    // 30*29/2 + 30*28 pairs (individuals 0..29 with 0..29 and 30..57) share the set without
    // locus 2: exact when the bar is below that, else the saddlepoint near it.
    ThresholdSettings high;
    // The set without locus 2 has 435 + 840 = 1275 pairs, fewer than 2000, so the same pair that
    // was exact above must now fall back to the saddlepoint.
    high.minPairsForExact = 2000;
    const PairScan rare(p.pairsRun, *p.genotypes, high);
    const PairRow ar = rare.pair(0, 1, ll);
    EXPECT_EQ(a.method, ThresholdMethod::Exact);
    EXPECT_EQ(a.logThreshold, exactWithoutTwo);
    EXPECT_EQ(ar.method, ThresholdMethod::Saddlepoint);
    // The fixed 0.1 keeps the allowance from vanishing when the log threshold is near 0.
    EXPECT_NEAR(ar.logThreshold, exactWithoutTwo, 0.15 * std::fabs(exactWithoutTwo) + 0.1);
}

TEST(PairIndices, RoundTripAndShards) {
    for (std::int64_t n : {2, 3, 10, 1001}) {
        const std::int64_t T = pairCount(n);
        std::int64_t k = 0;
        // The bound on n skips the full walk for 1001 individuals, which would be 500500 pairs;
        // for them the samples below have to do.
        for (std::int64_t i = 0; i < n && n <= 10; ++i)
            for (std::int64_t j = i + 1; j < n; ++j, ++k) {
                EXPECT_EQ(pairIndex(n, i, j), k);
                const PairOfIndividuals at = pairAt(n, k);
                EXPECT_EQ(at.first, i);
                EXPECT_EQ(at.second, j);
            }
        for (std::int64_t x : {std::int64_t{0}, T / 3, T - 1}) {
            const PairOfIndividuals at = pairAt(n, x);
            EXPECT_EQ(pairIndex(n, at.first, at.second), x);
            EXPECT_LT(at.first, at.second);
        }
        for (int parts : {1, 4, 7}) {
            std::int64_t end = 0;
            for (int part = 1; part <= parts; ++part) {
                const PairRange r = triangleShard(n, part, parts);
                // Shards must join without gap or overlap, and their sizes differ by at most one:
                // 45 pairs in 4 parts give 11 or 12 each. With more parts than pairs, as for n =
                // 2, some shards are empty.
                EXPECT_EQ(r.begin, end);
                EXPECT_LE(r.end - r.begin, T / parts + 1);
                EXPECT_GE(r.end - r.begin, T / parts);
                end = r.end;
            }
            EXPECT_EQ(end, T);
        }
    }
    // n (n - 1) is about 9.0e18, just under the 64-bit limit of 9.22e18, so even the product
    // before halving fits. Such indices are far beyond the 9.0e15 up to which a double holds every
    // integer, so the round trip at the last pair also tests the precision of the inverse.
    const std::int64_t big = 3'000'000'000;  // 4.5e18 pairs: no overflow
    const PairOfIndividuals last = pairAt(big, pairCount(big) - 1);
    EXPECT_EQ(last.first, big - 2);
    EXPECT_EQ(last.second, big - 1);
    EXPECT_EQ(triangleShard(big, 5, 5).end, pairCount(big));
    // Parts are numbered from 1, so 0 and 4 of 3 are refused, as is a division into no parts.
    EXPECT_THROW(triangleShard(10, 0, 3), std::invalid_argument);
    EXPECT_THROW(triangleShard(10, 4, 3), std::invalid_argument);
    EXPECT_THROW(triangleShard(10, 1, 0), std::invalid_argument);
}

// The memory estimate grows with the tables: four times the alleles, about 256 times the
// table bytes.
TEST(PairScan, MemoryEstimateFollowsTheTables) {
    const RandomPanel small = randomPanel(DyadType::DD, 5, 4, 10, 0.0, 3);
    const RandomPanel large = randomPanel(DyadType::DD, 20, 4, 10, 0.0, 3);
    // Taking the difference of the two estimates removes what does not depend on the alleles. The
    // bound then asks for over 100 bytes for each of 211 x 211 entries at 4 loci, about 17.8
    // million bytes.
    const double a = pairScanBytes(small.pairsRun, *small.genotypes, 1);
    const double b = pairScanBytes(large.pairsRun, *large.genotypes, 1);
    // 16 states against 211: the tables alone grow by (211 / 16)^2.
    EXPECT_GT(b - a, 100.0 * 211.0 * 211.0 * 4.0);
    EXPECT_GT(pairScanBytes(small.pairsRun, *small.genotypes, 8), a);
}

// A sink that fails stops the scan with its exception.
TEST(PairScan, SinkFailureStopsTheScan) {
    // The 19900 pairs must fill at least two batches, or the sink would never see sequence 1 and
    // nothing would be thrown.
    const RandomPanel p = randomPanel(DyadType::DD, 3, 5, 200, 0.0, 3);
    const PairScan scan(p.pairsRun, *p.genotypes);
    struct Failing : PairSink {
        std::int64_t writes = 0;
        void write(const PairBatch& b) override {
            // Counted before the throw, so the failing write is included: batches 0 and 1 make the
            // 2 expected below, and a third would mean that the scan went on writing after the
            // failure.
            ++writes;
            if (b.sequence == 1) throw std::runtime_error("disk full");
        }
    } sink;
    const testing::PoolOf four(4);
    EXPECT_THROW(scan.scan({0, pairCount(200)}, sink, PairFilter{}, four), std::runtime_error);
    EXPECT_EQ(sink.writes, 2);
}

}  // namespace
}  // namespace velkonar
