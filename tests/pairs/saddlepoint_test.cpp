#include "pairs/saddlepoint.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <random>

#include "lrtest/combination.h"
#include "lrtest/ratio_table.h"
#include "pairs/pair_fixtures.h"
#include "support/compare.h"
#include "support/frequencies.h"
#include "support/threads.h"

namespace velkonar {
namespace {

using fixtures::testLocus;

std::vector<std::uint64_t> maskOf(const std::vector<int>& loci, int L) {
    std::vector<std::uint64_t> m(static_cast<std::size_t>((L + 63) / 64), 0);
    for (int l : loci) m[static_cast<std::size_t>(l / 64)] |= std::uint64_t{1} << (l % 64);
    return m;
}

std::vector<LocusData> randomLoci(int count, int minAlleles, int maxAlleles, unsigned seed) {
    std::mt19937 gen(seed);
    std::vector<LocusData> loci;
    for (int l = 0; l < count; ++l) {
        const int n = minAlleles + static_cast<int>(gen() % static_cast<unsigned>(maxAlleles - minAlleles + 1));
        loci.push_back(testLocus(testing::randomFrequencies(n, gen, 0.02), 0.01));
    }
    return loci;
}

// The interpolated cumulants agree with the sums formed directly; K(0) is 0 and K(1) the log
// of the total probability under relationship 1, 0. Sets larger than half the panel are
// formed from the panel's sum less the others.
TEST(RatioCumulants, GridMatchesDirectSums) {
    const RunParameters run = testing::pairRun(DyadType::DD, {{0.5, 0.25}, {0.0, 0.0}});
    const std::vector<LocusData> loci = randomLoci(70, 2, 9, 3);
    const testing::PoolOf pool(3);
    const RatioCumulants c(loci, run, pool);
    std::vector<int> most(70);
    std::iota(most.begin(), most.end(), 0);
    most.erase(most.begin() + 64);
    for (const std::vector<int>& set : {std::vector<int>{0, 5, 64}, most}) {
        const std::vector<std::uint64_t> m = maskOf(set, 70);
        EXPECT_NEAR(c.direct(m.data(), 0.0).k0, 0.0, 1e-12);
        EXPECT_NEAR(c.direct(m.data(), 1.0).k0, 0.0, 1e-10);
        for (double s : {-1.7, -0.3, 0.0, 0.02, 0.5, 1.0, 1.3, 2.71, 5.5, 7.9}) {
            const CumulantValues d = c.direct(m.data(), s);
            const CumulantValues g = c.at(m.data(), s);
            const double scale = std::sqrt(d.k2);
            // Far below the approximation's own error (percents of the tail).
            EXPECT_NEAR(g.k0, d.k0, 1e-6 * (1.0 + std::fabs(d.k0))) << s;
            EXPECT_NEAR(g.k1, d.k1, 1e-6 * (scale + std::fabs(d.k1))) << s;
            EXPECT_NEAR(g.k2, d.k2, 1e-4 * d.k2) << s;
        }
        const double t5 = c.logThreshold(m.data(), 0.05);
        const double t6 = c.logThreshold(m.data(), 1e-6);
        EXPECT_LT(t5, t6);
        EXPECT_NEAR(c.tail(m.data(), t5), 0.05, 1e-9);
        EXPECT_NEAR(c.tail(m.data(), t6) / 1e-6, 1.0, 1e-6);
    }
}

// The approximate tail against the exact distribution of a few loci, enumerated outcome by
// outcome: within a few percent of the tail where it matters.
TEST(RatioCumulants, TailMatchesEnumeration) {
    const RunParameters run = testing::pairRun(DyadType::DD, {{0.5, 0.25}, {0.0, 0.0}});
    const std::vector<LocusData> loci = randomLoci(5, 3, 4, 9);
    const RatioCumulants c(loci, run);
    // The exact distribution of the summed log ratio, by enumeration.
    std::vector<std::pair<double, double>> dist{{0.0, 1.0}};
    for (const LocusData& locus : loci) {
        const RatioTable t = buildRatioTable(locus, run);
        std::vector<std::pair<double, double>> next;
        next.reserve(dist.size() * t.rows.size());
        for (const auto& [x, p] : dist)
            for (const RatioRow& r : t.rows) next.emplace_back(x + std::log(r.ratio), p * r.prob2);
        dist.swap(next);
    }
    std::sort(dist.begin(), dist.end());
    const std::vector<std::uint64_t> m = maskOf({0, 1, 2, 3, 4}, 5);
    for (double alpha : {0.2, 0.05, 0.01, 1e-3}) {
        double tail = 0.0;
        std::size_t k = dist.size();
        while (k > 0 && tail + dist[k - 1].second < alpha) tail += dist[--k].second;
        const double exactQuantile = dist[k - 1].first;
        const double approx = c.logThreshold(m.data(), alpha);
        // The approximate threshold's exact tail, against alpha.
        double exactTail = 0.0;
        for (const auto& [x, p] : dist)
            if (x >= approx) exactTail += p;
        EXPECT_NEAR(exactTail / alpha, 1.0, 0.05) << alpha << " quantile " << exactQuantile << " approx " << approx;
    }
}

// Against the exact thresholds of the multilocus test on sets of a microsatellite-like panel.
TEST(RatioCumulants, ThresholdsNearTheExactTest) {
    const RunParameters run = testing::pairRun(DyadType::DD, {{0.5, 0.25}, {0.0, 0.0}});
    const std::vector<LocusData> loci = randomLoci(10, 5, 9, 21);
    const RatioCumulants c(loci, run);
    for (const std::vector<int>& set : {std::vector<int>{0, 1, 2}, std::vector<int>{1, 3, 5, 7, 9},
                                        std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}}) {
        std::vector<LocusData> subset;
        for (int l : set) subset.push_back(loci[static_cast<std::size_t>(l)]);
        const double exact = std::log(analyticalRatioTest(subset, run).threshold);
        const std::vector<std::uint64_t> m = maskOf(set, 10);
        EXPECT_NEAR(c.logThreshold(m.data(), run.significanceLevel), exact, 0.05 * std::fabs(exact) + 0.05)
            << set.size() << " loci";
    }
}

// The floor from one grid point lies under the threshold of every set it speaks for, SNPs
// and microsatellites, sets near the whole panel (where it must speak) and far from it; a
// point past the panel's own s says nothing of the panel.
TEST(RatioCumulants, ThresholdFloorLiesUnderTheThreshold) {
    const RunParameters run = testing::pairRun(DyadType::DD, {{0.5, 0.25}, {0.0, 0.0}});
    struct Case {
        int loci, minAlleles, maxAlleles;
        double alpha;
    };
    const Case cases[] = {{200, 2, 2, 1e-6}, {60, 2, 2, 0.01}, {30, 4, 9, 1e-4}};
    for (const Case& k : cases) {
        SCOPED_TRACE(::testing::Message() << k.loci << " loci, alpha " << k.alpha);
        const std::vector<LocusData> loci = randomLoci(k.loci, k.minAlleles, k.maxAlleles, 17);
        const RatioCumulants c(loci, run);
        const int point = c.floorPoint(k.alpha);
        ASSERT_GE(point, 0);
        std::mt19937 gen(4);
        int spoke = 0;
        for (int rep = 0; rep < 60; ++rep) {
            // Up to a tenth of the loci left out, then up to nine tenths.
            const int out = 1 + static_cast<int>(gen() % static_cast<unsigned>(rep < 40 ? k.loci / 10 : 9 * k.loci / 10));
            std::vector<int> set(static_cast<std::size_t>(k.loci));
            std::iota(set.begin(), set.end(), 0);
            std::shuffle(set.begin(), set.end(), gen);
            set.resize(static_cast<std::size_t>(k.loci - out));
            const std::vector<std::uint64_t> m = maskOf(set, k.loci);
            const double floor = c.thresholdFloor(m.data(), k.alpha, point);
            if (rep < 40) {
                EXPECT_FALSE(std::isnan(floor)) << out << " left out";
            }
            if (std::isnan(floor)) continue;
            ++spoke;
            EXPECT_LT(floor, c.logThreshold(m.data(), k.alpha)) << out << " left out";
        }
        EXPECT_GE(spoke, 40);
        std::vector<int> all(static_cast<std::size_t>(k.loci));
        std::iota(all.begin(), all.end(), 0);
        const std::vector<std::uint64_t> panel = maskOf(all, k.loci);
        EXPECT_LT(c.thresholdFloor(panel.data(), k.alpha, point), c.logThreshold(panel.data(), k.alpha));
        EXPECT_TRUE(std::isnan(c.thresholdFloor(panel.data(), k.alpha, RatioCumulants::kPoints - 1)));
    }
    EXPECT_EQ(RatioCumulants(randomLoci(5, 2, 2, 1), run).floorPoint(0.6), -1);
}

}  // namespace
}  // namespace velkonar
