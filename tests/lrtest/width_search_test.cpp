/*
 * Checks the search for the smallest doubling k at which two ratio tables, binned at width w *
 * 2^k, give no more bin pairs than a cap. Random ordered tables go both to the search under test
 * and to a brute-force loop that bins afresh at each k, and the two answers must agree. One test
 * runs the full search from several starting points; the other supplies only bin counts taken
 * beforehand at forecast widths, where the search may also decline to answer.
 */
#include "lrtest/width_search.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <utility>
#include <random>
#include <string>
#include <vector>

namespace velkonar::detail {
namespace {

// The logarithm of each row's first value is uniform over an interval of length `spread` centred
// on zero, so a spread of 30 gives logs from -15 to 15. The two probabilities are independent
// draws that are not normalised to sum to one.
RatioTable randomTable(std::mt19937& gen, int rows, double spread) {
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    RatioTable t;
    for (int i = 0; i < rows; ++i)
        t.rows.push_back({std::exp(spread * (unit(gen) - 0.5)), unit(gen), unit(gen)});
    orderRatioTable(t);
    return t;
}

// The first k = 0, 1, ... at which the bins of both tables at w * 2^k give at most `cap`
// pairs, by counting bins afresh.
int directSearch(const RatioTable& a, const RatioTable& b, double w, int cap) {
    // Nothing bounds k, so the loop ends only once the bin pairs fit; `cap` must be reachable by
    // widening the bins.
    for (int k = 0;; ++k) {
        const double v = std::ldexp(w, k);
        if (static_cast<double>(binRatioTable(a, v).size()) *
                static_cast<double>(binRatioTable(b, v).size()) <= cap)
            return k;
    }
}

// From wherever the last search ended, the search finds the first fitting width and the
// bins there.
TEST(WidthSearch, ChooseFactorsFindsTheFirstFittingWidthFromAnyStart) {
    std::mt19937 gen(31);
    const RatioTable a = randomTable(gen, 3000, 30.0), b = randomTable(gen, 400, 8.0);
    const double w = 1e-4;
    for (int cap : {1000000, 200000, 20000, 900, 30}) {
        const int want = a.rows.size() * b.rows.size() <= static_cast<std::size_t>(cap)
                             ? -1
                             : directSearch(a, b, w, cap);
        for (int start : {0, 1, 3, 8, 15}) {
            FactorBuffers buffers;
            // `doublings` goes in as the starting point and comes out as the k found, so each
            // start gets fresh buffers.
            buffers.doublings = start;
            const std::vector<RatioRow> bins = binRatioTable(a, w);
            const Factors f = chooseFactors(a, b, w, cap, buffers, bins, true);
            const std::string what = "cap " + std::to_string(cap) + " start " + std::to_string(start);
            // A negative `want` means the row pairs already fit the cap, so the first factor must
            // keep one entry per row.
            if (want < 0) {
                EXPECT_EQ(f.first.size(), a.rows.size()) << what;
                continue;
            }
            EXPECT_EQ(buffers.doublings, want) << what;
            const std::vector<RatioRow> wantFirst = binRatioTable(a, std::ldexp(w, want));
            ASSERT_EQ(f.first.size(), wantFirst.size()) << what;
            for (std::size_t i = 0; i < wantFirst.size(); ++i)
                ASSERT_EQ(f.first[i].prob1, wantFirst[i].prob1) << what << ", bin " << i;
            EXPECT_EQ(f.second.size(), binRatioTable(b, std::ldexp(w, want)).size()) << what;
        }
    }
}

// Answered from the counts at the forecast widths, the search either admits it cannot tell or
// ends where the direct search does; it can tell at least when the answer stays put, and with
// the wide forecast when it moves by one.
TEST(WidthSearch, KnownCountsAnswerLikeADirectSearch) {
    std::mt19937 gen(32);
    const double w = 1e-4;
    int resolved = 0;
    for (int trial = 0; trial < 12; ++trial) {
        const RatioTable current = randomTable(gen, 4000, 20.0 + 5.0 * trial);
        const RatioTable added = randomTable(gen, 300, 6.0);
        for (int cap : {300000, 40000, 5000}) {
            const int want = directSearch(current, added, w, cap);
            // Forecasts miss the true answer by up to two doublings either way, cut off at zero: a
            // `want` of 1 gives centers 0 to 3.
            for (int center = std::max(want - 2, 0); center <= want + 2; ++center) {
                for (const auto& [previous, wide] :
                     {std::pair{-1, false}, std::pair{center - 1, false}, std::pair{center, false},
                      std::pair{center + 1, false}, std::pair{center, true}}) {
                    const WidthForecast f = forecastWidths(center, previous, wide);
                    KnownCounts known;
                    // Bins of `current` are counted only at the forecast widths, and storedK and
                    // storedCount share an index, which `slot` later refers to.
                    for (int t = 0; t < f.storedWidths; ++t) {
                        known.storedK[t] = f.storedK[t];
                        known.storedCount[t] = ratioBinCount(current, std::ldexp(w, f.storedK[t]));
                    }
                    known.countedK = f.countedK;
                    // A negative countedK means the forecast has no such extra width.
                    if (f.countedK >= 0) known.countedCount = ratioBinCount(current, std::ldexp(w, f.countedK));
                    int chosen = -1;
                    const int slot = searchKnownWidths(known, center, 4000.0, added, w, cap, chosen);
                    const std::string what = "trial " + std::to_string(trial) + " cap " +
                                             std::to_string(cap) + " center " +
                                             std::to_string(center) + " previous " +
                                             std::to_string(previous) + " wide " +
                                             std::to_string(wide);
                    if (slot >= 0) {
                        ++resolved;
                        EXPECT_EQ(chosen, want) << what;
                        EXPECT_EQ(known.storedK[slot], chosen) << what;
                    } else if (want == center && previous == center) {  // and any wide one
                        // Declining is allowed except in these two branches: with `want` 5 and
                        // center 4, a wide forecast must resolve while a narrow one may give up.
                        ADD_FAILURE() << "unresolved though the width stays: " << what;
                    } else if (wide && std::abs(want - center) <= 1) {
                        ADD_FAILURE() << "unresolved though the width moves by one: " << what;
                    }
                }
            }
        }
    }
    // Without this floor, a search that declined wherever it is permitted to could pass with few
    // answers compared.
    EXPECT_GT(resolved, 20);
}

}  // namespace
}  // namespace velkonar::detail
