// The rows of one locus's likelihood-ratio table in ascending order without holding them
// all: the outcome enumeration is run again for each range of rows, so that the memory stays
// within a budget whatever the number of alleles and only the time grows with it. Internal
// to the likelihood-ratio test; exposed for its tests and for the memory estimates.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "common/records.h"
#include "lrtest/ratio_table.h"

namespace velkonar {

class WorkerPool;

// How much the likelihood-ratio test may hold for one locus's table. A table that fits is
// held and put in order by the index sort, as it always was, and gives the values it always
// gave; a larger one is formed again in ascending ranges (LocusRowRanges). The ranges put
// rows of equal ratio in the order of their probabilities, where the index sort leaves them
// in whatever order its partitions happen to (an order no bounded pass can repeat): when
// such rows of different probabilities share a bin the test reads, their sum may round
// differently in its last bit. Otherwise only the speed depends on the budget.
struct RatioTableMemory {
    std::size_t budgetBytes = std::size_t{512} << 20;
};

namespace detail {

// What a budget gives, in rows and bins of 24 bytes.
struct RangeLayout {
    long long heldRows = 0;    // a table of at most this many rows is held (36 bytes a row)
    long long windowBins = 0;  // bins of each window of a locus test (the top and two lower)
    long long sampleRows = 0;  // keys sampled to place the ends of the ranges
    long long rangeRows = 0;   // rows of a range
    long long slackRows = 0;   // room beyond a range while its end is searched
    long long batchRows = 0;   // outcomes enumerated at a time (at least a block's)
};
RangeLayout rangeLayout(const RatioTableMemory& memory);

// Bytes a held table takes while it is put in order: the rows, their order and the ratios
// the index sort reads.
inline constexpr double kHeldRowBytes = sizeof(RatioRow) + sizeof(int) + sizeof(double);

// The order of the ranges: by ratio, then prob1, then prob2, each compared as its IEEE total
// order (the usual order for the positive numbers of a table). Rows of equal keys are the
// same row, so any order among them gives the same sums.
struct RowKey {
    std::uint64_t ratio = 0, prob1 = 0, prob2 = 0;
};
inline std::uint64_t totalOrderKey(double x) {
    const std::uint64_t u = std::bit_cast<std::uint64_t>(x);
    return (u >> 63) != 0 ? ~u : u | (std::uint64_t{1} << 63);
}
inline RowKey rowKey(const RatioRow& r) {
    return {totalOrderKey(r.ratio), totalOrderKey(r.prob1), totalOrderKey(r.prob2)};
}
inline bool operator==(const RowKey& a, const RowKey& b) {
    return a.ratio == b.ratio && a.prob1 == b.prob1 && a.prob2 == b.prob2;
}
inline bool operator<(const RowKey& a, const RowKey& b) {
    if (a.ratio != b.ratio) return a.ratio < b.ratio;
    if (a.prob1 != b.prob1) return a.prob1 < b.prob1;
    return a.prob2 < b.prob2;
}
struct RowBefore {
    bool operator()(const RatioRow& a, const RatioRow& b) const {
        const std::uint64_t x = totalOrderKey(a.ratio), y = totalOrderKey(b.ratio);
        if (x != y) return x < y;
        return rowKey(a) < rowKey(b);
    }
};
inline constexpr RowBefore rowBefore{};

// Where a range starts: at copy `copy` (counted from 0 in the order the enumeration meets
// them) of the rows whose key is `key`. Copies are interchangeable, so only their count in
// each range matters.
struct RangeStart {
    RowKey key;
    long long copy = 0;
};

}  // namespace detail

// The rows of a locus's table (as buildRatioTable forms them) in ascending detail::RowKey
// order, range by range, each range at most layout.rangeRows rows. The first traversal
// places the ranges: a pass of its own samples the keys (when there is more than one range),
// then each range is collected up to an end read off the sample, keeping the smallest rows
// when more come (so a range never exceeds its room, however the sample errs). Later traversals and
// range() find each range again from its recorded ends. The enumeration runs in blocks (the
// outcomes of one first genotype, or one first allele for HH) on the threads of `pool`; the
// calling thread takes their rows in block order, so the ranges do not depend on the
// threads. Holds one range, a batch of blocks' rows, the sample during the first traversal,
// and a few records per range and per block.
class LocusRowRanges {
public:
    LocusRowRanges(const LocusData& locus, const RunParameters& run,
                   const detail::RangeLayout& layout, WorkerPool* pool = nullptr);

    long long rowCount() const { return rows_; }

    // Starts a traversal; then next() hands out the ranges in ascending order, each sorted,
    // valid until the next call. False once every range is out.
    void begin();
    bool next(std::span<const RatioRow>& rows);

    // After a complete traversal: the number of ranges, and range r again.
    std::size_t rangeCount() const { return ends_.size(); }
    std::span<const RatioRow> range(std::size_t r);

    // Gives back the room of the range being held.
    void release();

    // Rows of the largest block (a batch holds at least those), and the blocks.
    static long long largestBlockRows(DyadType dyad, const LocusData& locus);
    static long long blockCount(DyadType dyad, const LocusData& locus);
    // Bytes of the records of one block: itself and, in a batch, its tally.
    static constexpr double kBlockBytes = 24 + 96;

private:
    struct Block {
        int i = 0, j = 0;     // its first genotype {i, j} (HH: first allele i)
        long long first = 0;  // number of its first outcome in the enumeration
        long long rows = 0;
    };
    template <typename Visit>
    void forEachRowOfBlock(const Block& b, Visit&& visit) const;
    template <typename Pass>
    void runPass(Pass& pass);
    void planNext();
    void collect(std::size_t r);
    void sortBuffer();

    LocusData locus_;
    DyadType dyad_;
    Relationship r1_, r2_;
    detail::RangeLayout layout_;
    WorkerPool* pool_;
    long long rows_ = 0;
    std::vector<Block> blocks_;
    // ends_[r]: where range r + 1 starts (hasEnd_[r] false for the last range).
    std::vector<detail::RangeStart> ends_;
    std::vector<char> hasEnd_;
    std::vector<long long> counts_;  // rows of each range
    bool planned_ = false;
    std::vector<detail::RowKey> sample_;
    std::vector<RatioRow> buffer_;
    std::vector<RatioRow> batch_;
    long long held_ = -1;     // the range in the buffer (-1: none)
    std::size_t cursor_ = 0;  // the next range of the traversal
};

}  // namespace velkonar
