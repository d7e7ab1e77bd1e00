// One product pass of a combination step: every product of two factor sequences merged
// into ascending ratio (merge_kernels.h) and fed, in that order, to the table and the bin
// walks (bin_walks.h), on the threads of the pool where the merge is large. The rows and
// every sum come out the same for any number of threads. Internal to the combination;
// exposed for its tests.
#pragma once

#include <span>
#include <vector>

#include "lrtest/bin_walks.h"
#include "lrtest/merge_kernels.h"
#include "lrtest/width_search.h"
#include "parallel/ready_chain.h"

namespace velkonar {

class WorkerPool;

// Work space of the combination steps of a call, reused from step to step.
struct CombinationBuffers {
    detail::FactorBuffers factors;
    std::vector<detail::MergeHead> heads;
    std::vector<int> ends;
    std::vector<RatioRow> chunk;  // merged rows on their way to the table and the bins
    // Threads: a pass uses up to `slots` of the pool's (at most slotCount(pool); 1: the
    // calling thread only), a many-stream merge up to manyStreamSlots (0: as slots).
    WorkerPool* pool = nullptr;
    unsigned slots = 1;
    unsigned manyStreamSlots = 0;
    std::vector<RatioRow> chunks;  // kChunkRows for each slot
    std::vector<std::vector<detail::MergeHead>> slotHeads;
    std::vector<long long> firstRows;  // of each group or segment, counted from the first row
    // Few streams: the groups of segments of a pass.
    std::vector<detail::CutGroup> groups;
    // Many streams: the cuts (k positions each) and what finds them, and the segments' state.
    std::vector<int> cuts;
    std::vector<double> suffixMin, prefixMax, sample;
    ReadyChain merged;  // of the segments: their rows are in place, for the walks in order
    std::vector<char> noTiny;     // per segment: as noTinyRows
    std::vector<RatioRow> spare;  // the rows of a threaded pass given no room for them
};

namespace detail {

inline constexpr std::size_t kChunkRows = 16384;

// Feeds every product of f1 x f2 to `sinks` in merge order (the streams are the rows of the
// shorter factor; see merge_kernels.h), then finishes the walks. `spare`, when given, has
// room for every product and may be overwritten (a threaded pass without a table keeps its
// rows there).
void runProduct(std::span<const RatioRow> f1, std::span<const RatioRow> f2,
                CombinationBuffers& buffers, ProductSinks& sinks, RatioRow* spare = nullptr);

// Cuts of a many-stream merge of base x mult: `segments` + 1 rows of k stream positions in
// buffers.cuts (the first all 0, the last all base.size()) such that the merge in
// (ratio, stream) order is the concatenation of the merges of the segments, and the row
// count before each cut in buffers.firstRows. Aims at `wanted` segments of similar size;
// fewer where the streams do not ascend. Returns the number of segments.
int cutManyStreams(std::span<const RatioRow> base, std::span<const RatioRow> mult, int wanted,
                   CombinationBuffers& buffers);

}  // namespace detail
}  // namespace velkonar
