#include "lrtest/combination.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "common/stop.h"
#include "lrtest/fixtures.h"
#include "lrtest/product_pass.h"
#include "support/full_sort_reference.h"
#include "support/compare.h"
#include "support/threads.h"

namespace velkonar {
namespace {

using testing::halfShared;
using testing::identical;
using testing::makeLocus;
using testing::makeRun;
using testing::expectIdenticalRows;
using testing::unrelated;

std::vector<RatioRow> sortedRows(std::vector<RatioRow> rows) {
    std::sort(rows.begin(), rows.end(), [](const RatioRow& a, const RatioRow& b) {
        return std::tie(a.ratio, a.prob1, a.prob2) < std::tie(b.ratio, b.prob1, b.prob2);
    });
    return rows;
}

std::vector<RatioRow> allProducts(const std::vector<RatioRow>& a, const std::vector<RatioRow>& b) {
    std::vector<RatioRow> out;
    for (const RatioRow& x : a)
        for (const RatioRow& y : b)
            out.push_back({x.ratio * y.ratio, x.prob1 * y.prob1, x.prob2 * y.prob2});
    return out;
}

std::vector<RatioRow> binsOfRows(const std::vector<RatioRow>& rows, double w) {
    RatioTable t;
    t.rows = sortedRows(rows);
    return binRatioTable(t, w);
}

void expectSameRows(const std::vector<RatioRow>& got, const std::vector<RatioRow>& want,
                    const char* what) {
    ASSERT_EQ(got.size(), want.size()) << what;
    const std::vector<RatioRow> g = sortedRows(got), w = sortedRows(want);
    for (std::size_t k = 0; k < g.size(); ++k) {
        ASSERT_EQ(g[k].ratio, w[k].ratio) << what << ", row " << k;
        ASSERT_EQ(g[k].prob1, w[k].prob1) << what << ", row " << k;
        ASSERT_EQ(g[k].prob2, w[k].prob2) << what << ", row " << k;
    }
}

// The merged table's rows ascend themselves; the full-sort reference's follow its order.
void expectAscendingTable(const RatioTable& t, const char* what) {
    if (t.order.empty()) {
        for (std::size_t k = 1; k < t.rows.size(); ++k)
            ASSERT_LE(t.rows[k - 1].ratio, t.rows[k].ratio) << what << ", row " << k;
    } else {
        ASSERT_EQ(t.order.size(), t.rows.size()) << what;
        for (std::size_t k = 1; k < t.rows.size(); ++k)
            ASSERT_LE(t.rows[static_cast<std::size_t>(t.order[k - 1])].ratio,
                      t.rows[static_cast<std::size_t>(t.order[k])].ratio)
                << what << ", row " << k;
    }
}

enum class Method { Merge, FullSort };

// One combination step by the program's merge or by the full-sort reference.
void combineBy(Method method, const RatioTable& current, const RatioTable& added, int cap,
               CombinationBuffers& buffers, RatioTable& out) {
    if (method == Method::Merge) {
        combineRatioTables(current, added, 1e-4, cap, buffers, out);
        EXPECT_TRUE(out.order.empty());
        return;
    }
    std::vector<double> scratch;
    std::vector<RatioRow> currentBins, combinedBins;
    binRatioTable(current, 1e-4, currentBins);
    testing::fullSortCombination(current, added, 1e-4, cap, buffers.factors, scratch, out,
                                 currentBins, combinedBins);
}

RatioTable orderedTable(const LocusData& locus, const RunParameters& run) {
    RatioTable t = buildRatioTable(locus, run);
    orderRatioTable(t);
    return t;
}

// Within the point limit the combined table is the complete product distribution; beyond
// it, the product of the two tables' bins at the first doubled width that fits.
TEST(CombineRatioTables, ExactProductAndCappedProduct) {
    const RunParameters run = makeRun(DyadType::DD, halfShared(DyadType::DD), unrelated());
    const RatioTable a = orderedTable(makeLocus({0.3, 0.7}), run);            // 6 rows
    const RatioTable b = orderedTable(makeLocus({0.2, 0.3, 0.5}, 1e-3), run);  // 21 rows
    for (Method method : {Method::Merge, Method::FullSort}) {
        CombinationBuffers buffers;
        RatioTable out;
        combineBy(method, a, b, 126, buffers, out);
        expectSameRows(out.rows, allProducts(a.rows, b.rows), "exact product");
        expectAscendingTable(out, "exact product");
        // A combined (ascending, order-free) table as the current one, with a third locus.
        RatioTable ab;
        combineRatioTables(a, b, 1e-4, 126, buffers, ab);
        RatioTable abc;
        combineBy(method, ab, a, 1000000, buffers, abc);
        expectSameRows(abc.rows, allProducts(ab.rows, a.rows), "three loci");
        expectAscendingTable(abc, "three loci");

        for (int cap : {125, 40, 7, 1, 7, 40, 125}) {  // the width search runs both ways
            double v = 1e-4;
            std::vector<RatioRow> ba, bb;
            do {
                ba = binsOfRows(a.rows, v);
                bb = binsOfRows(b.rows, v);
                v *= 2;
            } while (static_cast<long long>(ba.size() * bb.size()) > cap);
            combineBy(method, a, b, cap, buffers, out);
            EXPECT_LE(static_cast<long long>(out.rows.size()), cap);
            expectSameRows(out.rows, allProducts(ba, bb), "capped product");
            expectAscendingTable(out, "capped product");
        }
    }
}

// Limits that the doubling of widths can never meet stop with a failure instead of looping.
TEST(CombineRatioTables, UnreachableLimitsFail) {
    const RunParameters run = makeRun(DyadType::HH, halfShared(DyadType::HH), unrelated());
    const RatioTable a = orderedTable(makeLocus({0.3, 0.7}), run);
    CombinationBuffers buffers;
    RatioTable out;
    struct Case {
        double w;
        int cap;
    };
    for (const Case& c : {Case{1e-4, 0}, Case{1e-4, -5}, Case{0.0, 4},
                          Case{-1e-4, 4}, Case{std::numeric_limits<double>::quiet_NaN(), 4}})
        EXPECT_THROW(combineRatioTables(a, a, c.w, c.cap, buffers, out),
                     NumericFailure)
            << "w " << c.w << " cap " << c.cap;
    // Fits without shrinking: the limits are not needed.
    EXPECT_NO_THROW(combineRatioTables(a, a, 0.0, 9, buffers, out));
    EXPECT_EQ(out.rows.size(), 9u);
}

// The multilocus test step by step as the rules state it, with the tables' rows from
// tableOf(locus), their bins from binsOf(rows, w) and a combined table from combine(f1, f2);
// `hold` switches the held power off to show that it matters.
template <typename TableOf, typename BinsOf, typename Combine>
TestValues stepwiseTest(const std::vector<LocusData>& loci, const RunParameters& run, bool hold,
                        TableOf tableOf, BinsOf binsOf, Combine combine) {
    const double w = run.binWidthTolerance;
    std::vector<RatioRow> current = tableOf(loci[0]);
    TestValues result;
    double held = 0.0;
    for (std::size_t s = 0;; ++s) {
        result = thresholdAndPower(binsOf(current, w), run.significanceLevel, hold ? held : 0.0);
        held = result.power;
        if (s + 1 == loci.size()) return result;
        const std::vector<RatioRow> added = tableOf(loci[s + 1]);
        if (static_cast<double>(current.size()) * static_cast<double>(added.size()) <=
            run.maxTablePoints) {
            current = combine(current, added);
            continue;
        }
        double v = w;
        std::vector<RatioRow> f1, f2;
        do {
            f1 = binsOf(current, v);
            f2 = binsOf(added, v);
            v *= 2;
        } while (static_cast<double>(f1.size()) * static_cast<double>(f2.size()) >
                 run.maxTablePoints);
        current = combine(f1, f2);
    }
}

// A plain rendering: products in build order, sorted afresh at every step.
TestValues referenceTest(const std::vector<LocusData>& loci, const RunParameters& run, bool hold) {
    return stepwiseTest(
        loci, run, hold, [&](const LocusData& l) { return buildRatioTable(l, run).rows; },
        binsOfRows, allProducts);
}

void expectClose(double got, double want, const std::string& what) {
    EXPECT_TRUE(testing::isRelativelyClose(got, want, testing::kAccumulatedRoundoff, testing::kAccumulatedRoundoff)) << what;
}

TEST(AnalyticalRatioTest, MatchesASortBasedReference) {
    struct Panel {
        const char* what;
        DyadType dyad;
        std::vector<LocusData> loci;
    };
    const std::vector<Panel> panels{
        {"DD mixed",
         DyadType::DD,
         {makeLocus({0.3, 0.7}), makeLocus({0.1, 0.4, 0.5}, 0.01), makeLocus({0.4, 0.6}, 1e-4, 2),
          makeLocus({0.25, 0.25, 0.5}), makeLocus({0.3, 0.7}), makeLocus({0.15, 0.85})}},
        {"DH mixed",
         DyadType::DH,
         {makeLocus({0.2, 0.3, 0.5}), makeLocus({0.45, 0.55}, 1e-3, 2), makeLocus({0.6, 0.4}),
          makeLocus({0.2, 0.3, 0.5})}},
        {"HH", DyadType::HH,
         {makeLocus({0.5, 0.5}), makeLocus({0.1, 0.2, 0.3, 0.4}), makeLocus({0.5, 0.5}),
          makeLocus({0.5, 0.5}), makeLocus({0.9, 0.1})}},
    };
    for (const Panel& panel : panels) {
        for (int cap : {1000000, 2000, 60}) {
            for (double alpha : {0.05, 0.3}) {
                RunParameters run = makeRun(panel.dyad, halfShared(panel.dyad), unrelated(), alpha);
                run.maxTablePoints = cap;
                const std::string what = std::string(panel.what) + " cap " +
                                         std::to_string(cap) + " alpha " + std::to_string(alpha);
                const TestValues want = referenceTest(panel.loci, run, true);
                for (const TestValues& got : {analyticalRatioTest(panel.loci, run),
                                              testing::fullSortRatioTest(panel.loci, run)}) {
                    expectClose(got.threshold, want.threshold, what);
                    expectClose(got.power, want.power, what);
                }
            }
        }
    }
}

// The products of two factor lists in the order of the k-way merge over the shorter list's
// rows, the order the combination keeps, written as a plain scan over the streams' heads:
// the head of smallest ratio, and among equal ratios, for up to eight streams the lowest
// slot (an emptied slot takes the stream of the last live one), for more the lowest stream.
std::vector<RatioRow> scanMerge(const std::vector<RatioRow>& f1, const std::vector<RatioRow>& f2) {
    const bool f2Fewer = f2.size() <= f1.size();
    const std::vector<RatioRow>& base = f2Fewer ? f1 : f2;
    const std::vector<RatioRow>& mult = f2Fewer ? f2 : f1;
    const bool slotRule = mult.size() <= 8;
    std::vector<RatioRow> out;
    if (base.empty()) return out;
    std::vector<std::size_t> stream(mult.size()), pos(mult.size(), 0);
    for (std::size_t j = 0; j < mult.size(); ++j) stream[j] = j;
    std::size_t live = mult.size();
    const auto key = [&](std::size_t slot) { return base[pos[slot]].ratio * mult[stream[slot]].ratio; };
    while (live > 0) {
        std::size_t best = 0;
        for (std::size_t j = 1; j < live; ++j)
            if (key(j) < key(best) || (!slotRule && key(j) == key(best) && stream[j] < stream[best]))
                best = j;
        const RatioRow& a = base[pos[best]];
        const RatioRow& b = mult[stream[best]];
        out.push_back({a.ratio * b.ratio, a.prob1 * b.prob1, a.prob2 * b.prob2});
        if (++pos[best] == base.size()) {
            --live;
            stream[best] = stream[live];
            pos[best] = pos[live];
        }
    }
    return out;
}

std::vector<RatioRow> binsOfAscending(const std::vector<RatioRow>& rows, double w) {
    RatioTable t;
    t.rows = rows;
    return binRatioTable(t, w);
}

// Merged rows come in exactly the scan's order, on any number of threads: ties between and
// within streams (ratios on a grid of powers of two), streams that run out one after
// another, a few factors out of order at the low end (as bins with subnormal sums can be),
// zero ratios; few streams (branch-free lanes) and many (a heap, cut by ratio between
// threads).
TEST(CombineRatioTables, MergeKeepsTheOrderOfAPlainScan) {
    std::mt19937 gen(7);
    std::uniform_int_distribution<int> exponent(-30, 30);
    std::uniform_real_distribution<double> prob(1e-6, 1e-3);
    const testing::PoolOf pool(4);
    for (int k : {1, 2, 3, 5, 8, 9, 40, 300}) {
        // 1500 rows unordered over the whole range, or (-300) just the 300 lowest shuffled.
        for (int unordered : {0, 1500, -300}) {
            RatioTable current, added;
            for (int i = 0; i < (k < 100 ? 4000 : 2000); ++i)
                current.rows.push_back({std::ldexp(1.0, exponent(gen)), prob(gen), prob(gen)});
            std::sort(current.rows.begin() + std::max(unordered, 0), current.rows.end(),
                      [](const RatioRow& a, const RatioRow& b) { return a.ratio < b.ratio; });
            for (int i = 0; i < unordered; i += 3) current.rows[static_cast<std::size_t>(i)].ratio *= 1e-3;
            if (unordered < 0) std::shuffle(current.rows.begin(), current.rows.begin() - unordered, gen);
            current.rows[0].ratio = 0.0;
            for (int j = 0; j < k; ++j)
                added.rows.push_back({std::ldexp(1.0, exponent(gen) / 3), prob(gen), prob(gen)});
            std::sort(added.rows.begin(), added.rows.end(),
                      [](const RatioRow& a, const RatioRow& b) { return a.ratio < b.ratio; });
            const std::vector<RatioRow> want = scanMerge(current.rows, added.rows);
            for (double w : {1e-4, 0.5}) {
                for (unsigned threads : {1u, 4u}) {
                    CombinationBuffers buffers;
                    buffers.pool = pool.settings().pool;
                    buffers.slots = threads;
                    RatioTable out;
                    std::vector<RatioRow> bins;
                    combineRatioTables(current, added, w, 100000000, buffers, out, nullptr, &bins);
                    const std::string what = "k " + std::to_string(k) + " unordered " +
                                             std::to_string(unordered) + " w " +
                                             std::to_string(w) + " threads " +
                                             std::to_string(threads);
                    expectIdenticalRows(out.rows, want, what);
                    expectIdenticalRows(bins, binsOfAscending(want, w), what + " bins");
                }
            }
        }
    }
}

// The multilocus test as combined tables formed in merge order and searched afresh from
// binWidthTolerance at every step.
TestValues mergeOrderTest(const std::vector<LocusData>& loci, const RunParameters& run) {
    const auto ascendingTable = [&](const LocusData& l) {
        const RatioTable t = orderedTable(l, run);
        std::vector<RatioRow> rows;
        for (int k : t.order) rows.push_back(t.rows[static_cast<std::size_t>(k)]);
        return rows;
    };
    return stepwiseTest(loci, run, true, ascendingTable, binsOfAscending, scanMerge);
}

// The merged combination gives exactly (not just up to rounding) the values of tables formed
// in merge order, including the order of rows with equal ratios: panels of identical loci are
// full of them, and long panels under a cap move the bin width both ways and reach bins
// whose sums are subnormal.
TEST(AnalyticalRatioTest, MergedTablesGiveExactlyTheValuesOfMergeOrder) {
    std::vector<LocusData> snps;
    for (int l = 0; l < 24; ++l) {
        const double q = 0.05 + 0.45 * std::fmod(0.618034 * (l + 1), 1.0);
        snps.push_back(makeLocus({q, 1.0 - q}));
    }
    struct Panel {
        const char* what;
        DyadType dyad;
        std::vector<LocusData> loci;
    };
    const std::vector<Panel> panels{
        {"DD identical", DyadType::DD, std::vector<LocusData>(12, makeLocus({0.3, 0.7}))},
        {"DD snps", DyadType::DD, snps},
        {"HH three alleles", DyadType::HH, std::vector<LocusData>(14, makeLocus({0.2, 0.3, 0.5}))},
        {"DH mixed",
         DyadType::DH,
         {makeLocus({0.2, 0.3, 0.5}), makeLocus({0.45, 0.55}, 1e-3, 2), makeLocus({0.6, 0.4}),
          makeLocus({0.2, 0.3, 0.5}), makeLocus({0.45, 0.55}, 1e-3, 2), makeLocus({0.6, 0.4})}},
    };
    std::vector<LocusData> longPanel;
    for (int l = 0; l < 160; ++l) longPanel.push_back(snps[static_cast<std::size_t>(l) % snps.size()]);
    for (std::size_t l = 0; l < longPanel.size(); l += 7) longPanel[l].errorRate = 1e-3;
    for (int cap : {60000, 2000}) {
        // Products of many loci: the lowest bins have subnormal sums and ratios out of order.
        RunParameters run = makeRun(DyadType::DD, halfShared(DyadType::DD), unrelated(), 0.05);
        run.maxTablePoints = cap;
        const TestValues want = mergeOrderTest(longPanel, run);
        const TestValues got = analyticalRatioTest(longPanel, run);
        EXPECT_EQ(got.threshold, want.threshold) << "long panel cap " << cap;
        EXPECT_EQ(got.power, want.power) << "long panel cap " << cap;
        for (unsigned threads : {3u, 5u}) {
            const testing::PoolOf pool(threads);
            const TestValues spread =
                analyticalRatioTest(longPanel, run, pool);
            EXPECT_EQ(spread.threshold, want.threshold) << "threads " << threads << " cap " << cap;
            EXPECT_EQ(spread.power, want.power) << "threads " << threads << " cap " << cap;
        }
    }
    for (const Panel& panel : panels) {
        for (int cap : {200000, 5000, 300}) {
            for (double w : {1e-4, 3e-2}) {
                RunParameters run = makeRun(panel.dyad, halfShared(panel.dyad), unrelated(), 0.3);
                run.maxTablePoints = cap;
                run.binWidthTolerance = w;
                const std::string what = std::string(panel.what) + " cap " +
                                         std::to_string(cap) + " w " + std::to_string(w);
                const TestValues want = mergeOrderTest(panel.loci, run);
                const TestValues got = analyticalRatioTest(panel.loci, run);
                EXPECT_EQ(got.threshold, want.threshold) << what;
                EXPECT_EQ(got.power, want.power) << what;
            }
        }
    }
}

// A long SNP panel under a small cap: every merge starts with rows out of ratio order
// (subnormal bin sums) and the bin width moves both ways; under a larger cap each step's
// merge is shared out in many pieces, more than there are threads. Any number of threads
// gives exactly the values of one walk over the tables in merge order.
TEST(AnalyticalRatioTest, ThreadsGiveTheValuesOfOneWalkOnLongPanels) {
    struct Case {
        int loci;
        int maxTablePoints;
    };
    for (const Case c : {Case{272, 20000}, Case{40, 300000}}) {
        std::vector<LocusData> panel;
        for (int l = 0; l < c.loci; ++l) {
            const double q = 0.05 + 0.45 * std::fmod(0.381966 * (l + 1), 1.0);
            panel.push_back(makeLocus({q, 1.0 - q}));
        }
        RunParameters run = makeRun(DyadType::DD, halfShared(DyadType::DD), unrelated(), 0.05);
        run.maxTablePoints = c.maxTablePoints;
        const TestValues want = mergeOrderTest(panel, run);
        for (unsigned threads : {1u, 2u, 3u, 6u}) {
            const testing::PoolOf pool(threads);
            const TestValues got = analyticalRatioTest(panel, run, pool);
            EXPECT_EQ(got.threshold, want.threshold) << c.loci << " loci, threads " << threads;
            EXPECT_EQ(got.power, want.power) << c.loci << " loci, threads " << threads;
        }
    }
}

// Loci with five to seven alleles: steps merge hundreds of streams, cut by ratio between the
// threads; any number of them gives exactly the values of tables formed in merge order.
TEST(AnalyticalRatioTest, ThreadsGiveTheValuesOfOneWalkOnMicrosatellitePanels) {
    const std::vector<LocusData> panel{
        makeLocus({0.1, 0.2, 0.3, 0.25, 0.15}), makeLocus({0.3, 0.1, 0.1, 0.2, 0.2, 0.1}, 1e-3),
        makeLocus({0.2, 0.2, 0.2, 0.2, 0.2}), makeLocus({0.05, 0.1, 0.15, 0.2, 0.2, 0.2, 0.1}),
        makeLocus({0.1, 0.2, 0.3, 0.25, 0.15}), makeLocus({0.4, 0.1, 0.1, 0.1, 0.1, 0.2})};
    for (int cap : {400000, 30000}) {
        RunParameters run = makeRun(DyadType::DD, halfShared(DyadType::DD), unrelated(), 0.05);
        run.maxTablePoints = cap;
        const TestValues want = mergeOrderTest(panel, run);
        for (unsigned threads : {1u, 2u, 3u, 7u}) {
            const testing::PoolOf pool(threads);
            const TestValues got = analyticalRatioTest(panel, run, pool);
            EXPECT_EQ(got.threshold, want.threshold) << "cap " << cap << ", threads " << threads;
            EXPECT_EQ(got.power, want.power) << "cap " << cap << ", threads " << threads;
        }
    }
}

// Once the power of the first loci reaches the held level, further loci change the
// threshold but not the power, which without holding would keep changing.
TEST(AnalyticalRatioTest, PowerIsHeldOnceItReachesTheLevel) {
    RunParameters run = makeRun(DyadType::HH, identical(DyadType::HH), unrelated());
    run.maxTablePoints = 20000;
    const std::vector<LocusData> all(8, makeLocus({1.0 / 3, 1.0 / 3, 1.0 / 3}));
    std::vector<TestValues> prefix;
    for (std::size_t s = 1; s <= all.size(); ++s)
        prefix.push_back(analyticalRatioTest(std::span(all.data(), s), run));
    ASSERT_LT(prefix[3].power, kHeldPowerLevel);
    ASSERT_GE(prefix[4].power, kHeldPowerLevel);
    ASSERT_LT(prefix[4].power, 1.0);
    bool unheldDiffers = false;
    for (std::size_t s = 5; s < prefix.size(); ++s) {
        EXPECT_EQ(prefix[s].power, prefix[4].power) << "loci " << s + 1;
        EXPECT_NE(prefix[s].threshold, prefix[s - 1].threshold) << "loci " << s + 1;
        const std::vector<LocusData> loci(all.begin(), all.begin() + static_cast<long>(s) + 1);
        expectClose(referenceTest(loci, run, true).power, prefix[s].power, "held reference");
        if (referenceTest(loci, run, false).power != prefix[4].power) unheldDiffers = true;
    }
    EXPECT_TRUE(unheldDiffers);
}

// Later loci that equal locus 1 reuse its table; forcing a rebuild (an error rate just
// outside the tolerance, or a dominance value that an HH locus ignores) changes nothing.
TEST(AnalyticalRatioTest, ReusedTablesGiveTheResultsOfRebuiltOnes) {
    for (DyadType dyad : {DyadType::DD, DyadType::HH}) {
        RunParameters run = makeRun(dyad, halfShared(dyad), unrelated(), 0.1);
        run.maxTablePoints = 3000;
        const LocusData first = makeLocus({0.2, 0.3, 0.5});
        const std::vector<LocusData> reused(5, first);
        std::vector<LocusData> rebuilt = reused;
        for (std::size_t l = 1; l < rebuilt.size(); ++l) rebuilt[l].errorRate += 3e-20;
        const TestValues a = analyticalRatioTest(reused, run);
        const TestValues b = analyticalRatioTest(rebuilt, run);
        expectClose(b.threshold, a.threshold, "error rate");
        expectClose(b.power, a.power, "error rate");
        const TestValues ref = referenceTest(reused, run, true);
        expectClose(a.threshold, ref.threshold, "reference");
        expectClose(a.power, ref.power, "reference");
        if (dyad == DyadType::HH) {
            std::vector<LocusData> marked = reused;
            for (std::size_t l = 1; l < marked.size(); ++l) marked[l].dominance = 2;
            const TestValues c = analyticalRatioTest(marked, run);
            EXPECT_EQ(c.threshold, a.threshold);
            EXPECT_EQ(c.power, a.power);
        }
    }
}

}  // namespace
}  // namespace velkonar
