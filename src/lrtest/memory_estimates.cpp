#include "lrtest/memory_estimates.h"

#include <algorithm>
#include <cmath>

#include "genetics/dominant.h"
#include "lrtest/merge_kernels.h"
#include "lrtest/product_pass.h"
#include "lrtest/ratio_table.h"
#include "lrtest/simulation.h"
#include "lrtest/streamed_table.h"

namespace velkonar {
namespace {

constexpr double kRow = sizeof(RatioRow);
// Per range: its end, whether it has one and its row count, and the walk's checkpoint; each
// in a vector that may have doubled past its size.
constexpr double kRangeRecord = 2.0 * (sizeof(detail::RangeStart) + 1 + sizeof(long long) + 40);
// Blocks too small to count one by one: the vectors of a call's bookkeeping.
constexpr double kSmallBlocks = 64.0 * 1024;

double rowsOf(const RunParameters& run, const LocusData& locus) {
    return static_cast<double>(ratioTableSize(run.dyadType, locus));
}

bool held(const RunParameters& run, const LocusData& locus, const detail::RangeLayout& l) {
    return usesDominantClasses(run.dyadType, locus.dominance) ||
           rowsOf(run, locus) <= static_cast<double>(l.heldRows);
}

// The windows of a test read off a walk: the top one while it grows (its old and new blocks)
// or, when there are more bins than it keeps, the top one and two lower ones. At most one
// bin per row.
double windowBytes(double rows, const detail::RangeLayout& l) {
    const double window = static_cast<double>(std::max(4LL, l.windowBins));
    const double top = std::min(window, std::max(16.0, 2.0 * rows));
    return kRow * std::max(2.0 * top, top + (rows > window ? 2.0 * window + 1.0 : 0.0));
}

// One traversal of a streamed table: the room of a range, a batch of enumerated rows, the
// sample of the first traversal, the records of the ranges (about a range per nine tenths
// of its room; four times that allows for a sample that errs) and of the blocks, and the
// locus's frequencies.
double traversalBytes(const RunParameters& run, const LocusData& locus,
                      const detail::RangeLayout& l) {
    const double rows = rowsOf(run, locus);
    const double room = static_cast<double>(l.rangeRows + l.slackRows);
    const double batch = static_cast<double>(
        std::max(l.batchRows, LocusRowRanges::largestBlockRows(run.dyadType, locus)));
    const double sample = static_cast<double>(l.sampleRows + l.sampleRows / 8 + 16);
    const double ranges = 4.0 * std::ceil(rows / static_cast<double>(l.rangeRows)) + 4.0;
    const double blocks = static_cast<double>(LocusRowRanges::blockCount(run.dyadType, locus));
    return kRow * (room + batch) + sizeof(detail::RowKey) * sample + kRangeRecord * ranges +
           LocusRowRanges::kBlockBytes * blocks +
           sizeof(double) * static_cast<double>(locus.frequencies.size());
}

// locusRatioTest: the held table (rows, order, and the ratios while the index sort runs,
// gone before the bins come) or a traversal, with the windows.
double locusTestBytes(const RunParameters& run, const LocusData& locus,
                      const detail::RangeLayout& l) {
    const double rows = rowsOf(run, locus);
    if (held(run, locus, l)) {
        const double table = (kRow + sizeof(int)) * rows;
        return table + std::max(sizeof(double) * rows, windowBytes(rows, l)) + kSmallBlocks;
    }
    return traversalBytes(run, locus, l) + windowBytes(rows, l) + kSmallBlocks;
}

// The multilocus test.
double combinationBytes(std::span<const LocusData> loci, const RunParameters& run,
                        unsigned threads, const RatioTableMemory& memory) {
    const detail::RangeLayout l = detail::rangeLayout(memory);
    const double most = static_cast<double>(std::max(run.maxTablePoints, 1));
    // The row counts sizeBuffers works from.
    const double first = rowsOf(run, loci[0]);
    const bool firstStreamed = streamedInCombination(loci[0], run, memory);
    double heldAdded = 0.0, added = 0.0, combined = 0.0, bound = first, streamedAdded = 0.0;
    for (std::size_t s = 1; s < loci.size(); ++s) {
        const double c = rowsOf(run, loci[s]);
        added = std::max(added, c);
        if (streamedInCombination(loci[s], run, memory))
            streamedAdded = std::max(streamedAdded, traversalBytes(run, loci[s], l));
        else
            heldAdded = std::max(heldAdded, c);
        bound = std::min(most, bound * c);
        combined = std::max(combined, bound);
    }
    const double cap = combined;
    const double heldFirst = firstStreamed ? 0.0 : first;
    const double firstFactor = std::min(first, most), addedFactor = std::min(added, most);
    // Step buffers: two threshold bin sets, six candidate ones, two tables, the added
    // table with its order, the ratios of the index sort, the factors and merge heads.
    double bytes = kRow * cap * (2 + 6 + 2);
    bytes += (kRow + sizeof(int)) * heldAdded + sizeof(double) * std::max(heldFirst, heldAdded);
    bytes += kRow * (std::max(cap, firstFactor) + std::max(addedFactor, firstFactor));
    bytes += sizeof(detail::MergeHead) * std::max(addedFactor, firstFactor);
    // The first table: held with its order, and its bins (at most one a row) or its
    // windows; or streamed. A traversal of a streamed table and the windows of a test happen
    // one at a time.
    double passing = 0.0;
    if (firstStreamed) {
        passing = traversalBytes(run, loci[0], l) + windowBytes(first, l);
    } else {
        bytes += (kRow + sizeof(int)) * first;
        if (first <= most)
            bytes += kRow * first;
        else
            passing = windowBytes(first, l);
    }
    passing = std::max(passing, streamedAdded);
    // The product passes: the chunk of each thread and of the caller, the heads of the
    // threads, the cuts and samples of a many-stream merge (at most 4096 segments of at
    // most sqrt(cap) streams), the prefix maxima and suffix minima of its base, the groups of
    // a few-stream merge; on threads, the rows of a last many-stream merge, which has no
    // table to be merged into.
    const double slots = std::max(1u, threads);
    if (slots > 1) bytes += kRow * cap;
    const double streams = std::sqrt(cap) + 1.0;
    const double segments =
        std::min(4096.0, cap / static_cast<double>(detail::kChunkRows) + 1.0) + 2.0;
    double pass = kRow * static_cast<double>(detail::kChunkRows) * (slots + 1.0);
    pass += sizeof(detail::MergeHead) * streams * slots;
    pass += sizeof(int) * segments * streams + sizeof(long long) * segments * 2;
    pass += sizeof(double) * (32.0 * segments + streams);
    pass += 2.0 * sizeof(double) * cap / detail::kLaneStreams;
    pass += sizeof(detail::CutGroup) * (cap / 1024.0 + 8.0);
    return bytes + passing + pass + kSmallBlocks;
}

}  // namespace

double analyticalRatioTestPeakBytes(std::span<const LocusData> loci, const RunParameters& run,
                                    unsigned threads, const RatioTableMemory& memory) {
    if (loci.empty()) return 0.0;
    if (loci.size() == 1) return locusTestBytes(run, loci[0], detail::rangeLayout(memory));
    return combinationBytes(loci, run, threads, memory);
}

double simulatedRatioTestPeakBytes(std::span<const LocusData> loci, const RunParameters& run) {
    if (run.simulationReplicates < 1 || loci.empty()) return 0.0;
    const double r = static_cast<double>(run.simulationReplicates);
    double frequencies = 0.0, cache = 0.0;
    for (const LocusData& l : loci) {
        frequencies += sizeof(double) * (std::max(l.alleleCount, 1) + 1);
        if (!usesDominantClasses(run.dyadType, l.dominance) && l.alleleCount >= 1 &&
            l.alleleCount <= kCachedRatioAlleles)
            cache += (sizeof(double) + 1) * std::pow(l.alleleCount + 1.0, 4);
    }
    // The replicates' ratios stay while first the locus models and caches, then the index
    // sort's order and the bins are held.
    const double models = 72.0 * static_cast<double>(loci.size()) + cache;
    const double order = (sizeof(int) + sizeof(SimulatedBin)) * r;
    return frequencies + sizeof(double) * r + std::max(models, order) + kSmallBlocks;
}

double ratioTestPeakBytes(std::span<const LocusData> loci, const RunParameters& run,
                          unsigned threads, const RatioTableMemory& memory) {
    const double exact = analyticalRatioTestPeakBytes(loci, run, threads, memory);
    const double simulated = simulatedRatioTestPeakBytes(loci, run);
    return loci.size() > 1 ? exact + simulated : std::max(exact, simulated);
}

}  // namespace velkonar
