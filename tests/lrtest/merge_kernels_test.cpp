#include "lrtest/merge_kernels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "lrtest/fixtures.h"
#include "lrtest/product_pass.h"

namespace velkonar::detail {
namespace {

using testing::expectIdenticalRows;

// Rows on a grid of powers of two, so that products tie within and between streams.
std::vector<RatioRow> gridRows(std::mt19937& gen, int count, int range) {
    std::uniform_int_distribution<int> exponent(-range, range);
    std::uniform_real_distribution<double> prob(1e-6, 1e-3);
    std::vector<RatioRow> rows;
    for (int i = 0; i < count; ++i) rows.push_back({std::ldexp(1.0, exponent(gen)), prob(gen), prob(gen)});
    std::sort(rows.begin(), rows.end(), [](const RatioRow& a, const RatioRow& b) { return a.ratio < b.ratio; });
    return rows;
}

struct Tagged {
    RatioRow row;
    int stream, position;
};

// The products of base[from[j]..to[j]) x mult[j], sorted plainly by (ratio, stream,
// position): the order of a merge of ascending streams under the many-stream rule, and of
// any merge where no stream runs out (the few-stream rule then agrees).
std::vector<RatioRow> sortedProducts(const std::vector<RatioRow>& base,
                                     const std::vector<RatioRow>& mult, const int* from,
                                     const int* to) {
    std::vector<Tagged> all;
    for (std::size_t j = 0; j < mult.size(); ++j)
        for (int i = from[j]; i < to[j]; ++i)
            all.push_back({product(base[static_cast<std::size_t>(i)], mult[j]), static_cast<int>(j), i});
    std::sort(all.begin(), all.end(), [](const Tagged& a, const Tagged& b) {
        return std::tie(a.row.ratio, a.stream, a.position) < std::tie(b.row.ratio, b.stream, b.position);
    });
    std::vector<RatioRow> out;
    for (const Tagged& t : all) out.push_back(t.row);
    return out;
}

// Drains a heap over [from, to) in pieces of the given size.
std::vector<RatioRow> drainAll(const std::vector<RatioRow>& base, const std::vector<RatioRow>& mult,
                               const int* from, const int* to, long long piece) {
    std::vector<MergeHead> heads;
    StreamHeap heap;
    heap.open(base, mult, from, to, heads);
    std::vector<RatioRow> out, buffer(static_cast<std::size_t>(piece));
    while (!heap.done()) {
        const long long got = heap.drain(buffer.data(), piece);
        out.insert(out.end(), buffer.begin(), buffer.begin() + got);
    }
    return out;
}

// The heap gives the plain (ratio, stream) sort of the products, over whole streams and over
// parts of them, drained in any piece size.
TEST(StreamHeap, MergesInRatioThenStreamOrder) {
    std::mt19937 gen(3);
    for (int k : {1, 2, 9, 64, 300}) {
        const std::vector<RatioRow> base = gridRows(gen, 500, 12);
        const std::vector<RatioRow> mult = gridRows(gen, k, 4);
        std::vector<int> from(static_cast<std::size_t>(k), 0), to(static_cast<std::size_t>(k), 500);
        std::uniform_int_distribution<int> cut(0, 500);
        std::vector<int> partFrom(from), partTo(to);
        for (int j = 0; j < k; ++j) {
            partFrom[static_cast<std::size_t>(j)] = cut(gen);
            partTo[static_cast<std::size_t>(j)] = std::max(partFrom[static_cast<std::size_t>(j)], cut(gen));
        }
        for (long long piece : {1LL, 77LL, 1000000LL}) {
            const std::string what = "k " + std::to_string(k) + " piece " + std::to_string(piece);
            expectIdenticalRows(drainAll(base, mult, from.data(), to.data(), piece),
                            sortedProducts(base, mult, from.data(), to.data()), what);
            expectIdenticalRows(drainAll(base, mult, partFrom.data(), partTo.data(), piece),
                            sortedProducts(base, mult, partFrom.data(), partTo.data()),
                            what + " parts");
        }
    }
}

// The branch-free lanes merge segments (no stream runs out inside them) in the plain sort
// order, four lanes interleaved or fewer, each into its own part of the output.
TEST(FewStreamLanes, MergeSegmentsInSortOrder) {
    std::mt19937 gen(5);
    for (int k = 2; k <= kLaneStreams; ++k) {
        const std::vector<RatioRow> base = gridRows(gen, 3000, 20);
        const std::vector<RatioRow> mult = gridRows(gen, k, 5);
        const FewStreams fs{base.data(), mult.data(), k};
        for (int segments = 1; segments <= kLanes; ++segments) {
            CutGroup g;
            g.segments = segments;
            for (int l = 0; l <= segments; ++l) {
                // Cuts at products of stream 0's rows: the first position >= x in each stream.
                const double x = l == segments ? std::numeric_limits<double>::infinity()
                                               : base[static_cast<std::size_t>(l * 600)].ratio * mult[0].ratio;
                for (int j = 0; j < k; ++j)
                    g.cut[l][j] = static_cast<int>(
                        std::partition_point(base.begin(), base.end(),
                                             [&](const RatioRow& r) { return r.ratio * mult[static_cast<std::size_t>(j)].ratio < x; }) -
                        base.begin());
            }
            const long long capacity = 3000LL * k;
            std::vector<RatioRow> out(static_cast<std::size_t>(capacity * segments));
            for (int l = 0; l < segments; ++l) {
                g.sizes[l] = 0;
                for (int j = 0; j < k; ++j) g.sizes[l] += g.cut[l + 1][j] - g.cut[l][j];
            }
            mergeGroup(fs, g, out.data(), capacity);
            for (int l = 0; l < segments; ++l) {
                const auto first = out.begin() + l * capacity;
                expectIdenticalRows(std::vector<RatioRow>(first, first + g.sizes[l]),
                                sortedProducts(base, mult, g.cut[l], g.cut[l + 1]),
                                "k " + std::to_string(k) + " segments " +
                                    std::to_string(segments) + " lane " + std::to_string(l));
            }
        }
    }
}

// The merge of every segment, one after another, is the merge of the whole, also where the
// lowest base rows are out of order (where no cut may fall); cuts do split sorted streams.
TEST(ManyStreamCuts, SegmentsConcatenateToTheWholeMerge) {
    std::mt19937 gen(11);
    for (int shuffled : {0, 200, 5000}) {
        std::vector<RatioRow> base = gridRows(gen, 5000, 25);
        std::shuffle(base.begin(), base.begin() + shuffled, gen);
        const std::vector<RatioRow> mult = gridRows(gen, 40, 6);
        const std::vector<int> from(mult.size(), 0), to(mult.size(), 5000);
        const std::vector<RatioRow> whole = drainAll(base, mult, from.data(), to.data(), 4096);
        CombinationBuffers b;
        const int segments = cutManyStreams(base, mult, 30, b);
        std::vector<RatioRow> joined;
        for (int s = 0; s < segments; ++s) {
            const int* cut = b.cuts.data() + static_cast<std::size_t>(s) * mult.size();
            const std::vector<RatioRow> part =
                drainAll(base, mult, cut, cut + mult.size(), 4096);
            EXPECT_EQ(static_cast<long long>(part.size()),
                      b.firstRows[static_cast<std::size_t>(s) + 1] - b.firstRows[static_cast<std::size_t>(s)]);
            joined.insert(joined.end(), part.begin(), part.end());
        }
        expectIdenticalRows(joined, whole, "shuffled " + std::to_string(shuffled));
        if (shuffled < 5000) {
            EXPECT_GE(segments, 10) << "shuffled " << shuffled;
        }
    }
}

// Ratios that the branch-free and the cut merges do not take (an infinity) go through the
// plain merge, with the same tie rules.
TEST(MergeProducts, PlainMergeKeepsTheTieRules) {
    std::mt19937 gen(13);
    for (int k : {3, 20}) {
        std::vector<RatioRow> base = gridRows(gen, 400, 8);
        base.back().ratio = std::numeric_limits<double>::infinity();
        const std::vector<RatioRow> mult = gridRows(gen, k, 3);
        std::vector<MergeHead> heads;
        std::vector<int> ends;
        std::vector<RatioRow> got;
        mergeProducts(base, mult, heads, ends, [&](const RatioRow& r) { got.push_back(r); });
        const std::vector<int> from(mult.size(), 0), to(mult.size(), 400);
        if (k > kLaneStreams) {
            expectIdenticalRows(got, sortedProducts(base, mult, from.data(), to.data()), "many");
        } else {
            // Up to the last row of stream 0 (the infinity) no stream runs out.
            const std::vector<RatioRow> want = sortedProducts(base, mult, from.data(), to.data());
            ASSERT_EQ(got.size(), want.size());
            for (std::size_t r = 0; r < got.size() && std::isfinite(want[r].ratio); ++r)
                ASSERT_EQ(got[r].prob1, want[r].prob1) << "row " << r;
        }
    }
}

}  // namespace
}  // namespace velkonar::detail
