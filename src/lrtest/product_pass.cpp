#include "lrtest/product_pass.h"

#include <algorithm>
#include <limits>

#include "parallel/ready_chain.h"
#include "parallel/worker_pool.h"

namespace velkonar::detail {
namespace {

// Past a few threads the slowest of the three chains of walks sets the pace of a few-stream
// merge (measured), so more threads do not pay there.
constexpr unsigned kFewStreamThreads = 6;

// The three ordered chains of walks of a threaded few-stream pass: a group of segments has
// its threshold walk once the group before has had it, then its walks of the stored widths,
// then its counted walk. Every walk sees the rows in the order of one thread, so the bins are
// the same, and the rows are walked on the core that merged them: only the walk state
// passes between cores (handing the rows over costs about as much as merging them).
struct Chains {
    Turnstile threshold, stored, counted;
};

// Every walk over `count` rows, starting at row `first` of the product.
void walkPiece(const RatioRow* rows, long long count, long long first, ProductSinks& k) {
    const bool opening = first == 0;
    const long long from = opening ? 1 : 0;  // a first row only opens the bins
    const bool noTiny = k.candidates && count > from && noTinyRows(rows + from, count - from);
    walkFed(rows, count, opening, Walks::All, noTiny, k);
}

void prepareSlots(CombinationBuffers& b, unsigned slots, std::size_t streams) {
    if (b.chunks.size() < slots * kChunkRows) b.chunks.resize(slots * kChunkRows);
    if (b.slotHeads.size() < slots) b.slotHeads.resize(slots);
    for (unsigned s = 0; s < slots; ++s) b.slotHeads[s].reserve(streams);
}

// ---- Few streams ----

// The first row of each stream with a product >= x, searched upwards from `low` (at or
// below it): cuts come in ascending order a few hundred rows apart, so a search that doubles
// its step from the last cut touches a few nearby lines instead of the table.
void firstAtLeast(const FewStreams& fs, int nBase, double x, const int* low, int* at) {
    for (int j = 0; j < fs.k; ++j) {
        const double m = fs.mult[j].ratio;
        const auto below = [m, x](const RatioRow& r) { return r.ratio * m < x; };
        int lo = low[j], step = 1;
        int hi = lo;
        while (hi < nBase && below(fs.base[hi])) {
            lo = hi + 1;
            hi = nBase - lo > step ? lo + step : nBase;
            step *= 2;
        }
        at[j] = static_cast<int>(std::partition_point(fs.base + lo, fs.base + hi, below) -
                                 fs.base);
    }
}

// Rows of the scan on their way to the sinks, a chunk at a time.
struct ScanOutput {
    RatioRow* rows;
    long long capacity;
    ProductSinks& sinks;
    long long filled = 0;

    void put(const RatioRow& r) {
        rows[filled++] = r;
        if (filled == capacity) flush();
    }
    void flush() {
        if (filled > 0) feedSinks(rows, filled, sinks);
        filled = 0;
    }
};

// Cuts the merge from `from` (every stream live, ascending) up to `top`, the product of
// stream 0's last row, into groups of up to four segments of similar size; `last` receives
// the positions of the last cut. Returns true when every segment fits its lane.
bool cutFewStreamGroups(const FewStreams& fs, int nBase, const int* from, double top,
                        long long laneCapacity, std::vector<CutGroup>& groups, int* last) {
    const int k = fs.k;
    const int stride = static_cast<int>(std::max<long long>(1, laneCapacity / (2 * k)));
    int cuts[kLanes + 1][kLaneStreams];
    double cutKey[kLanes + 1];
    std::copy(from, from + k, cuts[0]);
    cutKey[0] = -1.0;
    int nextCut = from[0] + stride;
    groups.clear();
    bool allFit = true;
    for (bool done = false; !done;) {
        int segments = 0;
        while (segments < kLanes) {
            double x = top;
            if (nextCut < nBase - 1) x = std::min(top, fs.base[nextCut].ratio * fs.mult[0].ratio);
            nextCut += stride;
            if (!(x > cutKey[segments])) {
                if (x >= top) break;
                continue;
            }
            cutKey[segments + 1] = x;
            firstAtLeast(fs, nBase, x, cuts[segments], cuts[segments + 1]);
            ++segments;
            if (x >= top) break;
        }
        if (segments == 0) break;
        done = cutKey[segments] >= top;
        CutGroup& g = groups.emplace_back();
        g.segments = segments;
        for (int l = 0; l <= segments; ++l) std::copy(cuts[l], cuts[l] + k, g.cut[l]);
        for (int l = 0; l < segments; ++l) {
            g.sizes[l] = 0;
            for (int j = 0; j < k; ++j) g.sizes[l] += cuts[l + 1][j] - cuts[l][j];
            g.fit &= g.sizes[l] <= laneCapacity;
        }
        allFit &= g.fit;
        std::copy(cuts[segments], cuts[segments] + k, cuts[0]);
        cutKey[0] = cutKey[segments];
    }
    firstAtLeast(fs, nBase, top, cuts[0], last);
    return allFit;
}

// The groups on the pool's threads, each merged into the chunk of its thread and walked in
// turn.
void runGroupsInTurn(const FewStreams& fs, long long laneCapacity, CombinationBuffers& b,
                     ProductSinks& k) {
    const std::vector<CutGroup>& groups = b.groups;
    const unsigned slots = std::min(b.slots, kFewStreamThreads);
    prepareSlots(b, slots, 0);
    b.firstRows.resize(groups.size() + 1);
    b.firstRows[0] = k.rows;
    for (std::size_t g = 0; g < groups.size(); ++g) {
        long long rows = 0;
        for (int l = 0; l < groups[g].segments; ++l) rows += groups[g].sizes[l];
        b.firstRows[g + 1] = b.firstRows[g] + rows;
    }
    Chains chains;
    auto body = [&](std::int64_t index, unsigned slot) {
        const CutGroup& g = groups[static_cast<std::size_t>(index)];
        RatioRow* const chunk = b.chunks.data() + slot * kChunkRows;
        mergeGroup(fs, g, chunk, laneCapacity);
        // Once for the three chains (a first row, which only opens bins, counts too: at
        // worst the walks then check every sum, with the same bins).
        bool noTiny[kLanes];
        for (int l = 0; l < g.segments; ++l)
            noTiny[l] = noTinyRows(chunk + l * laneCapacity, g.sizes[l]);
        const auto inTurn = [&](Turnstile& turn, Walks walks) {
            turn.await(index);
            long long first = b.firstRows[static_cast<std::size_t>(index)];
            for (int l = 0; l < g.segments; ++l) {
                walkFed(chunk + l * laneCapacity, g.sizes[l], first == 0, walks, noTiny[l], k);
                first += g.sizes[l];
            }
            turn.pass(index);
        };
        inTurn(chains.threshold, Walks::Threshold);
        inTurn(chains.stored, Walks::Stored);
        if (k.counting) inTurn(chains.counted, Walks::Counted);
    };
    parallelFor(b.pool, static_cast<std::int64_t>(groups.size()), body, slots);
    k.rows = b.firstRows.back();
}

// The groups on this thread; a group with a segment too large for its lane (a dense
// stretch) is merged one segment at a time, fed whenever the chunk is full.
void runGroups(const FewStreams& fs, const std::vector<CutGroup>& groups, long long laneCapacity,
               ScanOutput& out) {
    for (const CutGroup& g : groups) {
        if (g.fit) {
            mergeGroup(fs, g, out.rows, laneCapacity);
            for (int l = 0; l < g.segments; ++l)
                feedSinks(out.rows + l * laneCapacity, g.sizes[l], out.sinks);
            continue;
        }
        for (int l = 0; l < g.segments; ++l) {
            Lane lane;
            fs.open(lane, g.cut[l], g.cut[l + 1], out.rows);
            while (lane.left > 0) {
                lane.out = out.rows;
                const long long piece = std::min(lane.left, out.capacity);
                for (long long t = 0; t < piece; ++t) fs.step<kLaneStreams>(lane);
                feedSinks(out.rows, piece, out.sinks);
            }
        }
    }
}

// The few-stream merge, in the order of the scan with its slot rule. Below the last row of
// stream 0 no stream is exhausted and the slots are the streams, so the order there is by
// ratio, then stream: that part is cut into segments merged four at a time.
void mergeFewStreams(std::span<const RatioRow> base, std::span<const RatioRow> mult,
                     CombinationBuffers& b, ProductSinks& k, bool threaded) {
    const FewStreams fs{base.data(), mult.data(), static_cast<int>(mult.size())};
    const int nBase = static_cast<int>(base.size());
    ScanOutput out{b.chunk.data(), static_cast<long long>(b.chunk.size()), k};
    // Rows of a bin can come out of order where the bin sums are subnormal (their ratios
    // lose precision), at the low end: up to there the scan runs as it is.
    int unsortedUpTo = -1;
    for (int i = 1; i < nBase; ++i)
        if (base[i - 1].ratio > base[i].ratio) unsortedUpTo = i - 1;
    Slots h;
    h.open(fs);
    const auto lowestPosition = [&]() { return *std::min_element(h.pos, h.pos + fs.k); };
    while (h.live == fs.k && lowestPosition() <= unsortedUpTo) out.put(h.take(fs, nBase));
    if (h.live == fs.k) {
        out.flush();
        const long long laneCapacity = out.capacity / kLanes;
        const double top = base[nBase - 1].ratio * mult[0].ratio;
        int last[kLaneStreams];
        const bool allFit = cutFewStreamGroups(fs, nBase, h.pos, top, laneCapacity, b.groups, last);
        if (allFit && threaded && b.groups.size() > 1)
            runGroupsInTurn(fs, laneCapacity, b, k);
        else
            runGroups(fs, b.groups, laneCapacity, out);
        // From the last row of stream 0 on, streams run out: the scan with its slot rule.
        for (int j = 0; j < fs.k; ++j) {
            h.pos[j] = last[j];
            h.key[j] = keyOf(base[last[j]].ratio * mult[j].ratio);
        }
    }
    while (h.live > 0) out.put(h.take(fs, nBase));
    out.flush();
}

// ---- Many streams ----

// The first position of each stream with products >= x, when every stream is cut there:
// its rows before are all below x and the rest not (read off the prefix maxima and suffix
// minima of the base ratios, since rounding is monotone). False when some stream is not.
bool positionsAt(double x, std::span<const RatioRow> mult, const std::vector<double>& suffixMin,
                 const std::vector<double>& prefixMax, int* at) {
    const auto n = static_cast<std::ptrdiff_t>(suffixMin.size());
    for (std::size_t j = 0; j < mult.size(); ++j) {
        const double m = mult[j].ratio;
        const auto p = std::partition_point(suffixMin.data(), suffixMin.data() + n,
                                            [m, x](double r) { return r * m < x; }) -
                       suffixMin.data();
        if (p > 0 && !(prefixMax[static_cast<std::size_t>(p)] * m < x)) return false;
        at[j] = static_cast<int>(p);
    }
    return true;
}

// Cuts between the first and the last, at products drawn from a sample so that the
// segments hold about equal numbers of rows.
void addInnerCuts(std::span<const RatioRow> base, std::span<const RatioRow> mult, int wanted,
                  CombinationBuffers& b) {
    const std::size_t n = base.size(), k = mult.size();
    b.suffixMin.resize(n);
    b.prefixMax.resize(n + 1);
    double low = std::numeric_limits<double>::infinity(), high = 0.0;
    for (std::size_t i = n; i-- > 0;) b.suffixMin[i] = low = std::min(low, base[i].ratio);
    b.prefixMax[0] = 0.0;
    for (std::size_t i = 0; i < n; ++i) b.prefixMax[i + 1] = high = std::max(high, base[i].ratio);
    const std::size_t perStream = std::clamp<std::size_t>((32 * static_cast<std::size_t>(wanted) + k - 1) / k, 1, n);
    b.sample.clear();
    for (std::size_t j = 0; j < k; ++j)
        for (std::size_t t = 0; t < perStream; ++t)
            b.sample.push_back(base[(2 * t + 1) * n / (2 * perStream)].ratio * mult[j].ratio);
    std::sort(b.sample.begin(), b.sample.end());
    double lastCut = -1.0;
    for (int s = 1; s < wanted; ++s) {
        const double x = b.sample[static_cast<std::size_t>(s) * b.sample.size() /
                                  static_cast<std::size_t>(wanted)];
        if (!(x > lastCut)) continue;
        const std::size_t at = b.cuts.size();
        b.cuts.resize(at + k);
        long long before = 0;
        if (positionsAt(x, mult, b.suffixMin, b.prefixMax, b.cuts.data() + at))
            for (std::size_t j = 0; j < k; ++j) before += b.cuts[at + j];
        if (before <= b.firstRows.back()) {  // not a cut, or an empty segment
            b.cuts.resize(at);
            continue;
        }
        lastCut = x;
        b.firstRows.push_back(before);
    }
}

// The whole merge on this thread, a chunk at a time, each walked while it is in cache.
void mergeAllStreams(std::span<const RatioRow> base, std::span<const RatioRow> mult,
                     CombinationBuffers& b, ProductSinks& k) {
    StreamHeap heap;
    heap.open(base, mult, b.cuts.data(), b.cuts.data() + mult.size(), b.heads);
    for (long long first = 0; !heap.done();) {
        // Straight into the table when there is one, else through the chunk.
        RatioRow* const rows = k.table ? k.table + first : b.chunk.data();
        const long long got = heap.drain(rows, static_cast<long long>(kChunkRows));
        walkPiece(rows, got, first, k);
        first += got;
    }
}

// The walks of a threaded many-stream pass. Each set of walks (threshold, stored widths,
// counted) takes the segments in order, on whichever thread finds the next one merged: a
// thread that has merged a segment takes each set that is free and walks on while segments
// are ready, so no thread waits. Merging the heap costs far more per row than walking, so
// the rows need not be walked on the core that merged them.
struct SegmentWalks {
    const RatioRow* rows;  // every row of the product
    const CombinationBuffers& b;
    ProductSinks& k;
    ReadyChain& merged;  // a segment is ready once its rows are in place
    static constexpr unsigned kSets = 3;  // the threshold, stored and counted walks

    void walkReady(unsigned set, Walks walks) {
        merged.drain(set, [&](std::int64_t s) {
            const long long first = b.firstRows[static_cast<std::size_t>(s)];
            const long long count = b.firstRows[static_cast<std::size_t>(s) + 1] - first;
            walkFed(rows + first, count, first == 0, walks,
                    b.noTiny[static_cast<std::size_t>(s)] != 0, k);
        });
    }
    void afterMerge(std::int64_t s) {
        merged.markReady(s);
        walkReady(0, Walks::Threshold);
        if (!k.candidates) return;
        walkReady(1, Walks::Stored);
        if (k.counting) walkReady(2, Walks::Counted);
    }
};

// The many-stream merge on the pool's threads: segments merged into their place among the
// product's rows (the table, or `spare`), walked as they become ready.
void mergeSegmentsInParallel(std::span<const RatioRow> base, std::span<const RatioRow> mult,
                             int segments, unsigned slots, RatioRow* spare,
                             CombinationBuffers& b, ProductSinks& k) {
    prepareSlots(b, slots, mult.size());
    b.merged.reset(segments, SegmentWalks::kSets);
    b.noTiny.resize(static_cast<std::size_t>(segments));
    RatioRow* const rows = k.table ? k.table : spare;
    SegmentWalks walks{rows, b, k, b.merged};
    parallelFor(b.pool, segments, [&](std::int64_t s, unsigned slot) {
        const std::size_t at = static_cast<std::size_t>(s);
        const int* from = b.cuts.data() + at * mult.size();
        StreamHeap heap;
        heap.open(base, mult, from, from + mult.size(), b.slotHeads[slot]);
        const long long first = b.firstRows[at];
        const long long count = heap.drain(rows + first, b.firstRows[at + 1] - first);
        const long long skip = first == 0 ? 1 : 0;  // a first row only opens the bins
        b.noTiny[at] = k.candidates && count > skip && noTinyRows(rows + first + skip, count - skip);
        walks.afterMerge(s);
    }, slots);
}

// The many-stream merge: cut by ratio into segments that threads merge on their own.
void mergeManyStreams(std::span<const RatioRow> base, std::span<const RatioRow> mult,
                      RatioRow* spare, CombinationBuffers& b, ProductSinks& k) {
    const long long rows = static_cast<long long>(base.size()) * static_cast<long long>(mult.size());
    // Segments of about a chunk: building a heap of every stream stays a small share of
    // merging them, and the walks follow the merge closely.
    const unsigned slots = b.manyStreamSlots > 0 ? b.manyStreamSlots : b.slots;
    const int wanted = slots > 1 ? static_cast<int>(std::clamp<long long>(
                                       rows / static_cast<long long>(kChunkRows), 1, 4096))
                                 : 1;
    const int segments = cutManyStreams(base, mult, wanted, b);
    if (segments == 1) {
        mergeAllStreams(base, mult, b, k);
    } else {
        if (!k.table && !spare) {
            b.spare.resize(static_cast<std::size_t>(rows));
            spare = b.spare.data();
        }
        mergeSegmentsInParallel(base, mult, segments, slots, spare, b, k);
    }
    k.rows = rows;
}

}  // namespace

int cutManyStreams(std::span<const RatioRow> base, std::span<const RatioRow> mult, int wanted,
                   CombinationBuffers& b) {
    b.cuts.assign(mult.size(), 0);
    b.firstRows.assign(1, 0);
    if (wanted > 1) addInnerCuts(base, mult, wanted, b);
    b.cuts.insert(b.cuts.end(), mult.size(), static_cast<int>(base.size()));
    b.firstRows.push_back(static_cast<long long>(base.size()) *
                          static_cast<long long>(mult.size()));
    return static_cast<int>(b.firstRows.size()) - 1;
}

void runProduct(std::span<const RatioRow> f1, std::span<const RatioRow> f2,
                CombinationBuffers& buffers, ProductSinks& sinks, RatioRow* spare) {
    const bool f2Fewer = f2.size() <= f1.size();
    const std::span<const RatioRow> base = f2Fewer ? f1 : f2;
    const std::span<const RatioRow> mult = f2Fewer ? f2 : f1;
    sinks.rows = 0;
    if (base.empty() || mult.empty()) return;
    if (buffers.chunk.size() != kChunkRows) buffers.chunk.resize(kChunkRows);
    const bool numbers = nonNegativeNumbers(mult) && nonNegativeNumbers(base);
    const std::size_t k = mult.size();
    if (numbers && k >= 2 && k <= static_cast<std::size_t>(kLaneStreams) && ascending(mult)) {
        // Threads only where the bins are all a pass forms; the table is stored on one.
        const bool threaded = sinks.candidates && !sinks.table && buffers.slots >= 2;
        mergeFewStreams(base, mult, buffers, sinks, threaded);
    } else if (numbers && k > static_cast<std::size_t>(kLaneStreams)) {
        mergeManyStreams(base, mult, spare, buffers, sinks);
    } else {
        ScanOutput out{buffers.chunk.data(), static_cast<long long>(buffers.chunk.size()), sinks};
        mergeProducts(base, mult, buffers.heads, buffers.ends,
                      [&out](const RatioRow& r) { out.put(r); });
        out.flush();
    }
    finishSinks(sinks);
}

}  // namespace velkonar::detail
