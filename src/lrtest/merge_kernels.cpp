/*
 * Checks the ratios, loads the first head of each stream for a heap, a lane or the slots, and runs
 * lanes to their ends. Lanes and slots compare ratios as unsigned bit patterns, so
 * nonNegativeNumbers must hold for both factors before they are opened. mergeGroup opens one lane
 * per segment, then advances the lanes with the step built for the stream count.
 */
#include "lrtest/merge_kernels.h"

#include <cmath>

namespace velkonar::detail {

bool nonNegativeNumbers(std::span<const RatioRow> rows) {
    bool ok = true;
    // A NaN fails both comparisons; -0 passes them but its sign bit would make its key larger than
    // that of any finite ratio >= 0.
    for (const RatioRow& r : rows) ok &= (r.ratio >= 0.0) & (r.ratio <= 1.7976931348623157e308) &
                                         !std::signbit(r.ratio);
    return ok;
}

bool ascending(std::span<const RatioRow> rows) {
    bool ok = true;
    for (std::size_t i = 1; i < rows.size(); ++i) ok &= rows[i - 1].ratio <= rows[i].ratio;
    return ok;
}

// Keeps pointers to the rows and to `ends`, which must outlive the merge; `from` is read only
// here.
void StreamHeap::open(std::span<const RatioRow> baseRows, std::span<const RatioRow> multRows,
                      const int* from, const int* ends, std::vector<MergeHead>& space) {
    base = baseRows.data();
    mult = multRows.data();
    to = ends;
    const int k = static_cast<int>(multRows.size());
    space.resize(static_cast<std::size_t>(k));
    heads = space.data();
    size = 0;
    for (int j = 0; j < k; ++j)
        if (from[j] < ends[j]) heads[size++] = {base[from[j]].ratio * mult[j].ratio, j, from[j]};
    // Sifts from the last parent up to the root: 5 heads start at 1, while 0 or 1 heads need no
    // pass.
    for (int at = size / 2 - 1; at >= 0; --at) siftDown(at);
}

void FewStreams::open(Lane& lane, const int* from, const int* to, RatioRow* out) const {
    lane.left = 0;
    lane.out = out;
    for (int j = 0; j < kLaneStreams; ++j) {
        const bool any = j < k && from[j] < to[j];
        lane.pos[j] = j < k ? from[j] : 0;
        lane.end[j] = j < k ? to[j] : 0;
        // The dead key exceeds the bits of every finite ratio, so an exhausted stream loses to
        // each live one.
        lane.key[j] = any ? keyOf(base[from[j]].ratio * mult[j].ratio) : kDeadKey;
        if (j < k) lane.left += to[j] - from[j];
    }
}

void Slots::open(const FewStreams& fs) {
    live = fs.k;
    for (int j = 0; j < kLaneStreams; ++j) {
        pos[j] = 0;
        stream[j] = j;
        key[j] = j < fs.k ? keyOf(fs.base[0].ratio * fs.mult[j].ratio) : kDeadKey;
    }
}

namespace {

// Runs `count` lanes to their ends, all interleaved while every one has rows left.
template <int K>
void runLanesOf(const FewStreams& fs, Lane* lanes, int count) {
    if (count == kLanes) {
        for (;;) {
            long long steps = lanes[0].left;
            // With 5, 7, 9 and 6 rows left, 5 rounds need no end checks; the loop below then
            // finishes 0, 2, 4 and 1.
            for (int l = 1; l < kLanes; ++l) steps = std::min(steps, lanes[l].left);
            if (steps == 0) break;
            for (long long t = 0; t < steps; ++t) {
#pragma GCC unroll 8
                for (int l = 0; l < kLanes; ++l) fs.step<K>(lanes[l]);
            }
        }
    }
    for (int l = 0; l < count; ++l)
        while (lanes[l].left > 0) fs.step<K>(lanes[l]);
}

}  // namespace

void mergeGroup(const FewStreams& fs, const CutGroup& g, RatioRow* out, long long laneCapacity) {
    Lane lanes[kLanes];
    // A segment longer than laneCapacity would run into the next lane's rows.
    for (int l = 0; l < g.segments; ++l)
        fs.open(lanes[l], g.cut[l], g.cut[l + 1], out + l * laneCapacity);
    // The lane width as a constant lets the minimum search unroll completely.
    switch (fs.k) {
        case 2: runLanesOf<2>(fs, lanes, g.segments); break;
        case 3: runLanesOf<3>(fs, lanes, g.segments); break;
        case 4: runLanesOf<4>(fs, lanes, g.segments); break;
        case 5: runLanesOf<5>(fs, lanes, g.segments); break;
        case 6: runLanesOf<6>(fs, lanes, g.segments); break;
        case 7: runLanesOf<7>(fs, lanes, g.segments); break;
        default: runLanesOf<8>(fs, lanes, g.segments); break;
    }
}

}  // namespace velkonar::detail
