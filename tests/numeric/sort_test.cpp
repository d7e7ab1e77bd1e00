#include "numeric/sort.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <random>
#include <vector>

#include "common/stop.h"
#include "numeric/polint.h"
#include "support/compare.h"

namespace velkonar {
namespace {

TEST(Indexx, SmallFixedOrders) {
    std::vector<double> v{3, 1, 2};
    std::vector<int> idx(3);
    indexx(v, idx);
    EXPECT_EQ(idx, (std::vector<int>{1, 2, 0}));
    std::vector<double> one{5};
    std::vector<int> i1(1);
    indexx(one, i1);
    EXPECT_EQ(i1[0], 0);
    std::vector<double> none;
    std::vector<int> i0;
    indexx(none, i0);
}

// The permutation must be a valid ascending order for any input, ties included.
TEST(Indexx, RandomArraysWithTiesGiveValidOrdering) {
    std::mt19937 gen(7);
    for (int n : {2, 7, 8, 9, 50, 1000, 20000}) {
        for (int distinct : {3, 1000000}) {
            std::uniform_int_distribution<int> d(0, distinct);
            std::vector<double> v(n);
            for (auto& x : v) x = d(gen) * 0.5;
            std::vector<int> idx(n);
            indexx(v, idx);
            std::vector<int> sortedIdx = idx;
            std::sort(sortedIdx.begin(), sortedIdx.end());
            std::vector<int> expect(n);
            std::iota(expect.begin(), expect.end(), 0);
            ASSERT_EQ(sortedIdx, expect) << "not a permutation, n=" << n;
            for (int k = 1; k < n; ++k) ASSERT_LE(v[idx[k - 1]], v[idx[k]]) << "n=" << n;
        }
    }
}

TEST(Sort2, CarriesSecondArrayAndMatchesIndexx) {
    std::mt19937 gen(11);
    std::uniform_int_distribution<int> d(0, 20);
    for (int n : {0, 1, 5, 8, 100, 5000}) {
        std::vector<double> a(n), b(n);
        for (int k = 0; k < n; ++k) {
            a[k] = d(gen);
            b[k] = k;
        }
        std::vector<int> idx(n);
        indexx(a, idx);
        std::vector<double> orig = a;
        sort2(a, b);
        for (int k = 0; k < n; ++k) {
            EXPECT_EQ(a[k], orig[static_cast<int>(b[k])]);
            // Both sorts follow the same steps, so ties end up in the same order.
            EXPECT_EQ(static_cast<int>(b[k]), idx[k]);
        }
    }
}

// Tie order on a fixed array with partitioning, traced by hand through the steps.
TEST(Indexx, TieOrderOfInsertionIsStable) {
    std::vector<double> v{2, 1, 2, 1, 2};
    std::vector<int> idx(5);
    indexx(v, idx);
    EXPECT_EQ(idx, (std::vector<int>{1, 3, 0, 2, 4}));
}

// Nine values, so one partition runs before the insertion sorts. Traced by hand (1-based):
// the middle index 5 moves to position 2; median of three swaps positions 1/9, then 2/9;
// pivot index 1 (value 2); one exchange of positions 3 and 7; the pivot lands at position 6;
// positions 7..9 and then 1..5 are sorted by insertion, which keeps equal values in place.
TEST(Indexx, TieOrderThroughPartitioning) {
    const std::vector<double> v{2, 1, 2, 1, 3, 1, 2, 3, 1};
    std::vector<int> idx(v.size());
    indexx(v, idx);
    const std::vector<int> expected{8, 5, 3, 1, 6, 0, 2, 7, 4};
    EXPECT_EQ(idx, expected);
    std::vector<double> a = v, b{0, 1, 2, 3, 4, 5, 6, 7, 8};
    sort2(a, b);
    for (std::size_t k = 0; k < v.size(); ++k) {
        EXPECT_EQ(b[k], expected[k]) << "position " << k;
        EXPECT_EQ(a[k], v[static_cast<std::size_t>(expected[k])]) << "position " << k;
    }
}

TEST(AverageRanks, ListedExamples) {
    struct Case {
        std::vector<double> in, ranks;
        double ties;
    };
    const std::vector<Case> cases{
        {{1, 2, 2, 3}, {1, 2.5, 2.5, 4}, 6},
        {{5, 5, 5}, {2, 2, 2}, 24},
        {{7}, {1}, 0},
        {{}, {}, 0},
        {{1, 1 + 1e-301 * 0, 2}, {1.5, 1.5, 3}, 6},
        {{0, 1e-301, 2e-301}, {2, 2, 2}, 24},
    };
    for (const auto& c : cases) {
        std::vector<double> w = c.in;
        const double s = averageRanks(w);
        EXPECT_EQ(w, c.ranks);
        EXPECT_EQ(s, c.ties);
    }
}

TEST(Polint, TwoPointsAndHigherOrder) {
    const double xa[] = {0, 1};
    const double ya[] = {1, 3};
    const Interpolated r = polint(xa, ya, 0.25);
    EXPECT_DOUBLE_EQ(r.value, 1.5);
    EXPECT_DOUBLE_EQ(r.errorEstimate, 0.5);
    // A cubic through four points is reproduced exactly.
    const double xs[] = {0, 1, 2, 4};
    double ys[4];
    for (int i = 0; i < 4; ++i) ys[i] = xs[i] * xs[i] * xs[i] - 2 * xs[i] + 1;
    EXPECT_NEAR(polint(xs, ys, 3.0).value, 27 - 6 + 1, testing::kAccumulatedRoundoff);
    EXPECT_THROW(linearThrough(1, 2, 1, 3, 0.5), NumericFailure);
}

}  // namespace
}  // namespace velkonar
