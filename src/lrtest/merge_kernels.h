// Kernels of the k-way merge of product streams. Stream j of the product of `base` and
// `mult` is base[i] x mult[j] for i = 0, 1, ...: multiplying an ascending sequence by a
// ratio >= 0 keeps it ascending (rounding is monotone), so a merge of the streams puts every
// product in ascending ratio. Two tie rules, one per kind of merge:
//  - few streams (k <= kLaneStreams): the lowest slot among the heads of smallest ratio,
//    where slot j starts with stream j and an exhausted slot takes the stream of the last
//    live slot (the order of a plain scan over the heads);
//  - many streams: the head of smallest (ratio, stream index).
// Internal to the combination; exposed for its tests.
#pragma once

#include <bit>
#include <cstdint>
#include <span>
#include <vector>

#include "lrtest/branch_free.h"
#include "lrtest/ratio_table.h"

namespace velkonar::detail {

inline RatioRow product(const RatioRow& a, const RatioRow& b) {
    return {a.ratio * b.ratio, a.prob1 * b.prob1, a.prob2 * b.prob2};
}

// True when every ratio is a finite number >= 0 (not -0): their products then compare like
// their bit patterns and none is a NaN.
bool nonNegativeNumbers(std::span<const RatioRow> rows);
bool ascending(std::span<const RatioRow> rows);

// ---- Many streams: a heap of heads ordered by (ratio, stream) ----

struct MergeHead {
    double key = 0.0;
    int stream = 0;
    int position = 0;
};

inline bool before(const MergeHead& a, const MergeHead& b) {
    return a.key < b.key || (a.key == b.key && a.stream < b.stream);
}

// The merge of streams j = 0 .. k-1, each base[from[j]] .. base[to[j] - 1] times mult[j], in
// (ratio, stream) order: every row taken is the head of smallest (ratio, stream), whether
// or not the streams ascend. Resumable: drain() hands out the rows piece by piece.
struct StreamHeap {
    const RatioRow* base = nullptr;
    const RatioRow* mult = nullptr;
    const int* to = nullptr;
    MergeHead* heads = nullptr;
    int size = 0;

    // `heads` is resized to k; it holds the heap until the merge is drained.
    void open(std::span<const RatioRow> baseRows, std::span<const RatioRow> multRows,
              const int* from, const int* ends, std::vector<MergeHead>& space);
    bool done() const { return size == 0; }

    // Writes the next min(capacity, rows left) rows to `out`; returns how many.
    long long drain(RatioRow* out, long long capacity) {
        long long n = 0;
        for (; n < capacity && size > 0; ++n) {
            MergeHead& top = heads[0];
            out[n] = product(base[top.position], mult[top.stream]);
            if (++top.position < to[top.stream])
                top.key = base[top.position].ratio * mult[top.stream].ratio;
            else
                heads[0] = heads[--size];
            if (size > 1) siftDown(0);
        }
        return n;
    }
    void siftDown(int at) {
        const MergeHead moving = heads[at];
        for (;;) {
            int child = 2 * at + 1;
            if (child >= size) break;
            if (child + 1 < size && before(heads[child + 1], heads[child])) ++child;
            if (!before(heads[child], moving)) break;
            heads[at] = heads[child];
            at = child;
        }
        heads[at] = moving;
    }
};

// ---- Few streams: branch-free lanes ----

inline constexpr int kLaneStreams = 8;
inline constexpr int kLanes = 4;
inline constexpr std::uint64_t kDeadKey = ~std::uint64_t{0};

inline std::uint64_t keyOf(double ratio) { return std::bit_cast<std::uint64_t>(ratio); }

// The lowest slot among those holding the smallest key, of the first K slots: pairwise from
// the left, so that ties keep the lower slot.
template <int K>
inline int lowestMinimum(const std::uint64_t* key) {
    std::uint64_t k[K];
    int i[K];
#pragma GCC unroll 8
    for (int j = 0; j < K; ++j) {
        k[j] = key[j];
        i[j] = j;
    }
#pragma GCC unroll 4
    for (int span = 1; span < K; span *= 2)
#pragma GCC unroll 8
        for (int j = 0; j + span < K; j += 2 * span) {
            // Arithmetic selects: a compiler may not turn them back into branches.
            std::uint64_t mask =
                std::uint64_t{0} - static_cast<std::uint64_t>(k[j + span] < k[j]);
            opaque(mask);
            k[j] ^= (k[j] ^ k[j + span]) & mask;
            i[j] ^= (i[j] ^ i[j + span]) & static_cast<int>(mask);
        }
    return i[0];
}

// One segment of a few-stream merge where no stream runs out: the slots are the streams,
// so the order is by ratio, then stream.
struct Lane {
    std::uint64_t key[kLaneStreams];
    int pos[kLaneStreams];
    int end[kLaneStreams];
    long long left = 0;
    RatioRow* out = nullptr;
};

// Requires the ratios of both factors to pass nonNegativeNumbers.
struct FewStreams {
    const RatioRow* base;
    const RatioRow* mult;
    int k;

    void open(Lane& lane, const int* from, const int* to, RatioRow* out) const;
    template <int K>
    void step(Lane& lane) const {
        const int b = lowestMinimum<K>(lane.key);
        const int p = lane.pos[b];
        const RatioRow& x = base[p];
        const RatioRow& y = mult[b];
        *lane.out++ = {std::bit_cast<double>(lane.key[b]), x.prob1 * y.prob1, x.prob2 * y.prob2};
        const int next = p + 1;
        const bool more = next < lane.end[b];
        lane.pos[b] = next;
        const std::uint64_t key = keyOf(base[more ? next : p].ratio * y.ratio);
        lane.key[b] = more ? key : kDeadKey;
        --lane.left;
    }
};

// Up to kLanes segments [cut[l], cut[l + 1]) of a few-stream merge, merged together.
struct CutGroup {
    int cut[kLanes + 1][kLaneStreams];
    long long sizes[kLanes];
    int segments = 0;
    bool fit = true;  // every segment holds at most the lane capacity
};

// Merges the group's segments interleaved (to overlap their latency chains), segment l into
// out + l * laneCapacity.
void mergeGroup(const FewStreams& fs, const CutGroup& g, RatioRow* out, long long laneCapacity);

// The heads of a few-stream scan with its slot rule; key == kDeadKey when the slot is dead.
struct Slots {
    std::uint64_t key[kLaneStreams];
    int pos[kLaneStreams];
    int stream[kLaneStreams];
    int live = 0;

    void open(const FewStreams& fs);
    // Takes the next row; the slot rule keeps the order of mergeProducts' scan.
    RatioRow take(const FewStreams& fs, int nBase) {
        const int b = lowestMinimum<kLaneStreams>(key);
        const RatioRow& x = fs.base[pos[b]];
        const RatioRow& y = fs.mult[stream[b]];
        const RatioRow row{std::bit_cast<double>(key[b]), x.prob1 * y.prob1, x.prob2 * y.prob2};
        if (++pos[b] < nBase) {
            key[b] = keyOf(fs.base[pos[b]].ratio * y.ratio);
        } else {
            --live;
            key[b] = key[live];
            pos[b] = pos[live];
            stream[b] = stream[live];
            key[live] = kDeadKey;
        }
        return row;
    }
};

// ---- The whole merge, on one thread ----

// All products of base[i] with mult[j], handed to emit(row) in merge order (the few-stream
// rule for k <= kLaneStreams, else (ratio, stream)). Any ratios; the streams need not ascend.
template <typename Emit>
void mergeProducts(std::span<const RatioRow> base, std::span<const RatioRow> mult,
                   std::vector<MergeHead>& heads, std::vector<int>& ends, Emit emit) {
    const int nBase = static_cast<int>(base.size());
    const int k = static_cast<int>(mult.size());
    if (nBase == 0 || k == 0) return;
    if (k > kLaneStreams) {
        ends.assign(static_cast<std::size_t>(2 * k), 0);
        for (int j = 0; j < k; ++j) ends[static_cast<std::size_t>(k + j)] = nBase;
        StreamHeap heap;
        heap.open(base, mult, ends.data(), ends.data() + k, heads);
        RatioRow row;
        while (heap.drain(&row, 1) == 1) emit(row);
        return;
    }
    // Few streams: a scan for the smallest head beats a heap.
    heads.resize(static_cast<std::size_t>(k));
    MergeHead* h = heads.data();
    for (int j = 0; j < k; ++j) h[j] = {base[0].ratio * mult[j].ratio, j, 0};
    int live = k;
    while (live > 0) {
        int best = 0;
        for (int j = 1; j < live; ++j)
            if (h[j].key < h[best].key) best = j;
        MergeHead& top = h[best];
        emit(product(base[top.position], mult[top.stream]));
        if (++top.position < nBase)
            top.key = base[top.position].ratio * mult[top.stream].ratio;
        else
            h[best] = h[--live];
    }
}

}  // namespace velkonar::detail
