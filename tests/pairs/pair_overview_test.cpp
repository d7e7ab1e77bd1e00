// The data of the pairs' page: the histogram holds every typed pair in the bin of its log LR,
// the sample and the table are the pairs they say whatever the threads, and the analytical
// distribution of the whole panel sums to 1 with the mean of log LR the model gives.
#include "pairs/pair_overview.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "pairs/pair_fixtures.h"
#include "pairs/pair_tables.h"
#include "support/compare.h"
#include "support/threads.h"

namespace velkonar {
namespace {

using testing::isRelativelyClose;

class CollectingSink : public PairSink {
public:
    std::vector<PairRow> rows;
    void write(const PairBatch& batch) override { rows.insert(rows.end(), batch.rows.begin(), batch.rows.end()); }
};

bool samePair(const PairRow& a, const PairRow& b) { return a.first == b.first && a.second == b.second; }

// Settings small enough that every cap is reached.
PairOverviewSettings smallCaps() {
    PairOverviewSettings s;
    s.bins = 512;
    s.calledPoints = 5;
    s.otherPoints = 40;
    s.tableRows = 7;
    return s;
}

PairOverview overviewOf(const PairScan& scan, PairRange range, const PairFilter& tableFilter,
                        const ExecutionSettings& execution, std::vector<PairRow>* rows = nullptr) {
    const std::vector<LogRatioAtoms> atoms = panelLogRatioAtoms(scan.run(), execution);
    const LogRatioBins bins = pairLogRatioBins(scan, atoms, smallCaps().bins);
    PairOverviewSink sink(scan, bins, range, tableFilter, smallCaps());
    CollectingSink all;
    TeeSink both(all, sink);
    scan.scan(range, both, PairFilter{}, execution);
    if (rows) *rows = all.rows;
    return sink.overview();
}

TEST(PairOverview, CountsSampleAndTableAreThePairsTheySayAtAnyThreadCount) {
    testing::RandomPanel p = testing::randomPanel(DyadType::DD, 3, 6, 70, 0.15, 21);
    // A lower panel threshold than the fixture's, so that enough pairs are called to fill
    // the caps; individual 69 typed nowhere.
    p.pairsRun.panelThreshold = 2.0;
    for (int l = 0; l < 6; ++l) p.genotypes->setCall(69, l, testing::untyped());
    const PairScan scan(p.pairsRun, *p.genotypes);
    const testing::PoolOf four(4);
    const std::int64_t n = scan.individuals();
    struct Case {
        const char* what;
        PairRange range;
        double minLogLr;
    };
    const Case cases[] = {{"every pair", {0, pairCount(n)}, -std::numeric_limits<double>::infinity()},
                          {"a shard, table above a log LR", triangleShard(n, 2, 3), 1.5}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PairFilter filter;
        filter.minLogLikelihoodRatio = c.minLogLr;
        std::vector<PairRow> rows;
        const PairOverview one = overviewOf(scan, c.range, filter, ExecutionSettings{}, &rows);
        const PairOverview many = overviewOf(scan, c.range, filter, four);

        // Every typed pair in the bin of its log LR, none clamped into an end bin.
        std::vector<std::int64_t> counts(one.counts.size()), full(one.counts.size());
        std::int64_t typed = 0, called = 0;
        for (const PairRow& r : rows) {
            if (r.typedLoci == 0) continue;
            ++typed;
            called += r.call == PairCall::First;
            const double at = (r.logLikelihoodRatio - one.bins.low) / one.bins.width;
            ASSERT_GE(at, 0.0);
            ASSERT_LT(at, one.bins.count);
            ++counts[static_cast<std::size_t>(at)];
            if (r.typedLoci == 6) ++full[static_cast<std::size_t>(at)];
        }
        EXPECT_EQ(one.pairs, c.range.end - c.range.begin);
        EXPECT_LT(typed, one.pairs);  // the pairs of individual 69 are left out
        EXPECT_EQ(one.typedPairs, typed);
        EXPECT_EQ(one.calledPairs, called);
        EXPECT_EQ(one.counts, counts);
        EXPECT_EQ(one.fullCounts, full);
        std::int64_t sum = 0;
        for (std::int64_t k : one.counts) sum += k;
        EXPECT_EQ(sum, typed);
        EXPECT_GT(one.fullPairs, 0);
        EXPECT_LT(one.fullPairs, typed);

        // The sample: the first called pairs up to the cap, and the others at multiples of
        // the step, in pair order.
        ASSERT_GT(called, smallCaps().calledPoints);
        EXPECT_EQ(one.sampleStep, (one.pairs + smallCaps().otherPoints - 1) / smallCaps().otherPoints);
        std::vector<PairRow> sample;
        std::int64_t calledKept = 0;
        for (const PairRow& r : rows) {
            if (r.typedLoci == 0) continue;
            const bool isCalled = r.call == PairCall::First;
            if (isCalled ? calledKept++ < smallCaps().calledPoints
                         : pairIndex(n, r.first, r.second) % one.sampleStep == 0)
                sample.push_back(r);
        }
        ASSERT_EQ(one.sample.size(), sample.size());
        for (std::size_t k = 0; k < sample.size(); ++k) EXPECT_TRUE(samePair(one.sample[k], sample[k])) << k;
        EXPECT_EQ(one.sampledCalled, smallCaps().calledPoints);
        EXPECT_EQ(one.sampledCalled + one.sampledOthers, static_cast<std::int64_t>(sample.size()));

        // The table: the called pairs passing the filter of largest log LR, the earlier pair
        // first among equals.
        std::vector<PairRow> table;
        for (const PairRow& r : rows)
            if (r.call == PairCall::First && r.logLikelihoodRatio > c.minLogLr) table.push_back(r);
        EXPECT_EQ(one.tablePairs, static_cast<std::int64_t>(table.size()));
        ASSERT_GT(table.size(), smallCaps().tableRows);
        std::stable_sort(table.begin(), table.end(), [](const PairRow& a, const PairRow& b) {
            return a.logLikelihoodRatio > b.logLikelihoodRatio;
        });
        table.resize(smallCaps().tableRows);
        ASSERT_EQ(one.table.size(), table.size());
        for (std::size_t k = 0; k < table.size(); ++k) EXPECT_TRUE(samePair(one.table[k], table[k])) << k;

        // Nothing depends on the threads.
        EXPECT_EQ(many.counts, one.counts);
        EXPECT_EQ(many.fullCounts, one.fullCounts);
        ASSERT_EQ(many.sample.size(), one.sample.size());
        for (std::size_t k = 0; k < one.sample.size(); ++k) EXPECT_TRUE(samePair(many.sample[k], one.sample[k]));
        ASSERT_EQ(many.table.size(), one.table.size());
        for (std::size_t k = 0; k < one.table.size(); ++k) EXPECT_TRUE(samePair(many.table[k], one.table[k]));
    }
}

// E[log LR] of a locus under relationship r from its table of every pair of states: the
// probabilities of the two observations summed over both orders, independently of the atoms.
double tableMean(const LocusData& locus, const RunParameters& run, int relationship) {
    const LocusPairTable t = buildLocusPairTable(locus, run);
    const auto R = static_cast<std::size_t>(t.relationships);
    double mean = 0.0, total = 0.0;
    for (std::size_t e = 0; e < t.dyad.size(); ++e) {
        if (!t.dyad[e]) continue;
        const double p = std::exp(t.logLikelihood[e * R + static_cast<std::size_t>(relationship)]);
        total += p;
        mean += p * (t.logLikelihood[e * R] - t.logLikelihood[e * R + 1]);
    }
    EXPECT_TRUE(isRelativelyClose(total, 1.0, testing::kLongSumRoundoff));
    return mean;
}

TEST(PairOverview, DistributionOfThePanelSumsToOneWithTheModelsMean) {
    struct Case {
        const char* what;
        int alleles, loci;
        bool grid;
    };
    const Case cases[] = {{"every atom", 3, 3, false}, {"on a grid", 5, 30, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testing::RandomPanel p = testing::randomPanel(DyadType::DD, c.alleles, c.loci, 30, 0.1, 8);
        const PairScan scan(p.pairsRun, *p.genotypes);
        const std::vector<LogRatioAtoms> atoms = panelLogRatioAtoms(scan.run());
        const LogRatioBins bins = pairLogRatioBins(scan, atoms, 1 << 14);
        const PanelLogRatioDistribution d = panelLogRatioDistribution(atoms, bins);
        EXPECT_EQ(d.gridWidth > 0.0, c.grid);
        ASSERT_EQ(d.prob2.size(), static_cast<std::size_t>(bins.count));
        EXPECT_EQ(d.prob1Infinite, 0.0);  // typing errors make every outcome possible
        for (int r : {0, 1}) {
            SCOPED_TRACE(r == 0 ? "relationship 1" : "relationship 2");
            const std::vector<double>& prob = r == 0 ? d.prob1 : d.prob2;
            double total = 0.0, binned = 0.0, mean = 0.0;
            for (std::size_t b = 0; b < prob.size(); ++b) {
                total += prob[b];
                binned += prob[b] * (bins.lowEdge(static_cast<int>(b)) + 0.5 * bins.width);
            }
            for (const LocusData& locus : p.loci) mean += tableMean(locus, p.run, r);
            EXPECT_TRUE(isRelativelyClose(total, 1.0, testing::kAccumulatedRoundoff));
            EXPECT_TRUE(isRelativelyClose(r == 0 ? d.mean1 : d.mean2, mean, testing::kAccumulatedRoundoff));
            // Taking each bin at its centre moves the mean by up to half a bin; the grid
            // moves each locus's atoms by less than a bin, keeping both probabilities and the
            // expectations of e^x and e^-x, so the mean by less than width^2 (1 + width) / 8
            // a locus.
            const double h = bins.width;
            const double allowed = 0.5 * h + (c.grid ? c.loci * h * h * (1.0 + h) / 8.0 : 0.0);
            EXPECT_LE(std::fabs(binned / total - mean), allowed * testing::kPrintedSlack)
                << "binned " << binned << ", model " << mean << ", bin width " << h;
        }
    }
}

// Without typing errors parent and offspring share an allele: the pairs that share none,
// impossible under PO, are no atom, and the distribution under U says how many they are.
TEST(PairOverview, OutcomesImpossibleUnderTheFirstRelationshipAreCountedApart) {
    const RunParameters run = testing::pairRun(DyadType::DD, {{1.0, 0.0}, {0.0, 0.0}});
    const LocusData locus = fixtures::testLocus({0.5, 0.5}, 0.0);
    // Unrelated pairs share no allele as AA with BB or BB with AA: 2 x 1/4 x 1/4.
    const double none = 0.125;
    const LogRatioBins bins{-10.0, 0.01, 2000};
    for (int loci : {1, 2}) {
        SCOPED_TRACE(loci);
        const std::vector<LogRatioAtoms> atoms(static_cast<std::size_t>(loci), locusLogRatioAtoms(locus, run));
        const PanelLogRatioDistribution d = panelLogRatioDistribution(atoms, bins);
        const double zero = 1.0 - std::pow(1.0 - none, loci);
        EXPECT_TRUE(isRelativelyClose(d.prob2Zero, zero, testing::kExactRoundoff));
        double total2 = 0.0, total1 = 0.0;
        for (std::size_t b = 0; b < d.prob2.size(); ++b) {
            total2 += d.prob2[b];
            total1 += d.prob1[b];
        }
        EXPECT_TRUE(isRelativelyClose(total2 + d.prob2Zero, 1.0, testing::kShortSumRoundoff));
        EXPECT_TRUE(isRelativelyClose(total1, 1.0, testing::kShortSumRoundoff));
        EXPECT_EQ(d.mean2, -std::numeric_limits<double>::infinity());
        EXPECT_TRUE(std::isfinite(d.mean1));
    }
}

}  // namespace
}  // namespace velkonar
