#include "lrtest/row_ranges.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "genetics/dominant.h"
#include "genetics/dyad_probabilities.h"
#include "genetics/outcomes.h"
#include "parallel/worker_pool.h"

namespace velkonar {

using detail::RangeStart;
using detail::RowKey;
using detail::rowBefore;
using detail::rowKey;

namespace detail {

RangeLayout rangeLayout(const RatioTableMemory& memory) {
    constexpr long long row = sizeof(RatioRow);
    const long long budget =
        static_cast<long long>(std::min<std::size_t>(memory.budgetBytes, std::size_t{1} << 62));
    RangeLayout l;
    // A sixty-fourth of the budget for each bin window (the top one, and two lower ones once
    // it has stopped growing), a thirty-second at most for the sample and for a batch of
    // enumerated rows, a sixty-fourth for the records of the ranges, the rest for the rows.
    // The windows only fill with narrow bins; a walk that reads below them forms the bins
    // again from their range.
    l.windowBins = std::max(8LL, budget / 64 / row);
    const long long rowRoom = budget - 3 * l.windowBins * row;
    l.heldRows =
        std::max(0LL, static_cast<long long>(static_cast<double>(rowRoom) / kHeldRowBytes));
    l.sampleRows = std::clamp(budget / 32 / row, 16LL, 65536LL);
    l.batchRows = std::max(16LL, budget / 32 / row);
    const long long rangeRoom = rowRoom - (l.sampleRows + l.sampleRows / 8 + 16) * row -
                                l.batchRows * row - budget / 64;
    l.rangeRows = std::max(16LL, rangeRoom * 8 / (9 * row));
    l.slackRows = std::max(4LL, l.rangeRows / 8);
    return l;
}

}  // namespace detail

namespace {

// A fixed pseudo-random draw per outcome: the sample depends on the enumeration alone.
std::uint64_t mixed(std::uint64_t x) {
    x += 0x9e3779b97f4a7c15ULL;
    x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ULL;
    x = (x ^ (x >> 27)) * 0x94d049bb133111ebULL;
    return x ^ (x >> 31);
}

// Which rows a pass wants: from copy lo.copy of lo.key on (hasLo), before copy hi.copy of
// hi.key (hasHi), below `limit` (hasLimit), at most `top` (pruned). Copies of an end key
// are interchangeable, so they are only counted as they come.
struct Bounds {
    bool hasLo = false, hasHi = false, hasLimit = false, pruned = false;
    RangeStart lo, hi;
    RowKey limit, top;
};

enum class Fate { Out, LoCopy, HiCopy, In };

Fate fateOf(const Bounds& b, const RowKey& k) {
    if (b.hasLo) {
        if (k < b.lo.key) return Fate::Out;
        if (k == b.lo.key) return Fate::LoCopy;
    }
    if (b.hasHi) {
        if (b.hi.key < k) return Fate::Out;
        if (k == b.hi.key) return Fate::HiCopy;
    }
    if (b.hasLimit && !(k < b.limit)) return Fate::Out;
    if (b.pruned && b.top < k) return Fate::Out;
    return Fate::In;
}

// What one block gives a pass: the copies of the end keys it met (one of each kept), and
// how many of its other rows are in the bounds (written to the batch at its place).
struct BlockTally {
    long long loCopies = 0, hiCopies = 0, kept = 0;
    RatioRow loRow{}, hiRow{};
    std::vector<RowKey> sample;
};

// The copies numbered seen .. seen + n - 1 of an end key in the enumeration that belong to
// the range: those from `from` on and before `to`.
long long copiesWithin(long long& seen, long long n, long long from, long long to) {
    const long long first = std::max(seen, from), last = std::min(seen + n, to);
    seen += n;
    return std::max(0LL, last - first);
}

constexpr long long kNoEnd = ~0ULL >> 1;

// Sorts the rows by detail::RowKey: partitioned by pivots on the threads of the pool, each
// part then sorted on one. The order is the key order whatever the threads (rows of equal
// keys are identical).
void sortRows(std::span<RatioRow> rows, WorkerPool* pool) {
    const unsigned slots = slotCount(pool);
    constexpr std::size_t kSmallest = std::size_t{1} << 15;
    if (slots < 2 || rows.size() < 4 * kSmallest) {
        std::sort(rows.begin(), rows.end(), rowBefore);
        return;
    }
    struct Part {
        std::size_t first, size;
        bool sorted;  // every row alike
    };
    std::vector<Part> parts{{0, rows.size(), false}}, next;
    for (std::size_t wanted = 4 * static_cast<std::size_t>(slots); parts.size() < wanted;) {
        next.assign(2 * parts.size(), Part{0, 0, true});
        parallelFor(pool, static_cast<std::int64_t>(parts.size()), [&](std::int64_t p, unsigned) {
            const Part part = parts[static_cast<std::size_t>(p)];
            const auto at = 2 * static_cast<std::size_t>(p);
            next[at] = part;
            if (part.sorted || part.size < kSmallest) return;
            const std::span<RatioRow> piece = rows.subspan(part.first, part.size);
            // The median of nine rows spread over the piece.
            RatioRow probe[9];
            for (std::size_t t = 0; t < 9; ++t) probe[t] = piece[(2 * t + 1) * piece.size() / 18];
            std::nth_element(probe, probe + 4, probe + 9, rowBefore);
            const RatioRow pivot = probe[4];
            auto middle = std::partition(piece.begin(), piece.end(),
                                         [&](const RatioRow& r) { return rowBefore(r, pivot); });
            if (middle == piece.begin())  // the pivot is the smallest: split off its copies
                middle = std::partition(piece.begin(), piece.end(),
                                        [&](const RatioRow& r) { return !rowBefore(pivot, r); });
            const auto left = static_cast<std::size_t>(middle - piece.begin());
            if (left == piece.size()) {  // every row is the pivot
                next[at].sorted = true;
                return;
            }
            next[at] = {part.first, left, false};
            next[at + 1] = {part.first + left, part.size - left, false};
        });
        std::size_t kept = 0;
        for (const Part& part : next)
            if (part.size > 0) next[kept++] = part;
        next.resize(kept);
        const bool split = next.size() > parts.size();
        parts.swap(next);
        if (!split) break;
    }
    parallelFor(pool, static_cast<std::int64_t>(parts.size()), [&](std::int64_t p, unsigned) {
        const Part& part = parts[static_cast<std::size_t>(p)];
        if (part.sorted) return;
        const auto from = rows.begin() + static_cast<std::ptrdiff_t>(part.first);
        std::sort(from, from + static_cast<std::ptrdiff_t>(part.size), rowBefore);
    });
}

}  // namespace

long long LocusRowRanges::largestBlockRows(DyadType dyad, const LocusData& locus) {
    const long long n = locus.alleleCount;
    if (usesDominantClasses(dyad, locus.dominance)) return dyad == DyadType::DD ? 3 : 4;
    // DD: the first genotype {1, 1}; DH: any diploid; HH: the first allele.
    return dyad == DyadType::DD ? n * (n + 1) / 2 : n;
}

long long LocusRowRanges::blockCount(DyadType dyad, const LocusData& locus) {
    const long long n = locus.alleleCount;
    if (usesDominantClasses(dyad, locus.dominance)) return 1;
    return dyad == DyadType::HH ? n : n * (n + 1) / 2;
}

LocusRowRanges::LocusRowRanges(const LocusData& locus, const RunParameters& run,
                               const detail::RangeLayout& layout, WorkerPool* pool)
    : locus_(locus), dyad_(run.dyadType), r1_(run.relationships.at(0)),
      r2_(run.relationships.at(1)), layout_(layout), pool_(pool),
      rows_(ratioTableSize(run.dyadType, locus)) {
    const int n = locus.alleleCount;
    long long first = 0;
    const auto add = [&](int i, int j, long long rows) {
        blocks_.push_back({i, j, first, rows});
        first += rows;
    };
    if (usesDominantClasses(dyad_, locus.dominance)) {
        add(0, 0, rows_);
    } else if (dyad_ == DyadType::HH) {
        for (int i = 1; i <= n; ++i) add(i, 0, n - i + 1);
    } else {
        for (int i = 1; i <= n; ++i)
            for (int j = i; j <= n; ++j) {
                // DD: {k, l} with k > i, then {i, l} with l > j, then {i, j}.
                const long long above = static_cast<long long>(n - i) * (n - i + 1) / 2;
                add(i, j, dyad_ == DyadType::DD ? above + (n - j) + 1 : n);
            }
    }
    if (first != rows_ || static_cast<long long>(blocks_.size()) != blockCount(dyad_, locus))
        throw std::logic_error("blocks of a table miss rows");
    static_assert(sizeof(Block) + sizeof(BlockTally) <= kBlockBytes);
}

// The rows of one block as buildRatioTable forms them, with the number of each outcome in
// the enumeration: the outcomes of forEachCodominantOutcome whose first genotype (HH: first
// allele) is the block's, in its order.
template <typename Visit>
void LocusRowRanges::forEachRowOfBlock(const Block& b, Visit&& visit) const {
    const DyadType dyad = dyad_;
    const int n = locus_.alleleCount;
    const double e = locus_.errorRate;
    const double* p = locus_.frequencies.data();
    long long number = b.first;
    const auto add = [&](const DyadGenotypeProbabilities& t, double m) {
        const double p1 = relationshipProbability(dyad, t, r1_);
        const double p2 = relationshipProbability(dyad, t, r2_);
        visit(RatioRow{p1 / p2, m * p1, m * p2}, number++);
    };
    const auto emit = [&](int a1, int a2, int a3, int a4, double m) {
        add(dyadGenotypeProbabilities(dyad, a1, a2, a3, a4, n, e, p), m);
    };
    if (usesDominantClasses(dyad, locus_.dominance)) {
        const DominantClasses classes = dominantLocusClasses(dyad, locus_);
        for (int c = 0; c < classes.count; ++c) add(classes.terms[c], 1.0);
        return;
    }
    const int i = b.i, j = b.j;
    switch (dyad) {
        case DyadType::HH:
            for (int k = i; k <= n; ++k) emit(i, k, 0, 0, i == k ? 1.0 : 2.0);
            return;
        case DyadType::DH:
            for (int h = 1; h <= n; ++h) emit(i, j, h, 0, 1.0);
            return;
        case DyadType::DD:
            break;
    }
    for (int k = i + 1; k <= n; ++k)
        for (int l = k; l <= n; ++l) emit(i, j, k, l, 2.0);
    for (int l = j + 1; l <= n; ++l) emit(i, j, i, l, 2.0);
    emit(i, j, i, j, 1.0);
}

// One pass over the enumeration: batches of consecutive blocks, each block's rows sorted out
// on a thread of the pool (pass.bounds() as it stood when the batch began), then taken by
// pass in block order on the calling thread.
template <typename Pass>
void LocusRowRanges::runPass(Pass& pass) {
    const long long room = std::max(layout_.batchRows, largestBlockRows(dyad_, locus_));
    batch_.resize(static_cast<std::size_t>(room));
    std::vector<BlockTally> tallies;
    std::vector<long long> at;
    for (std::size_t first = 0; first < blocks_.size();) {
        std::size_t last = first;
        long long rows = 0;
        at.clear();
        while (last < blocks_.size() && rows + blocks_[last].rows <= room) {
            at.push_back(rows);
            rows += blocks_[last++].rows;
        }
        const std::size_t count = last - first;
        if (tallies.size() < count) tallies.resize(count);
        const Bounds bounds = pass.bounds();
        const bool sampling = pass.sampling();
        const std::uint64_t threshold = pass.sampleThreshold();
        parallelFor(pool_, static_cast<std::int64_t>(count), [&](std::int64_t index, unsigned) {
            const auto t = static_cast<std::size_t>(index);
            BlockTally& tally = tallies[t];
            tally.loCopies = tally.hiCopies = tally.kept = 0;
            tally.sample.clear();
            RatioRow* out = batch_.data() + at[t];
            forEachRowOfBlock(blocks_[first + t], [&](const RatioRow& row, long long number) {
                const RowKey k = rowKey(row);
                if (sampling && (mixed(static_cast<std::uint64_t>(number)) >> 1) < threshold)
                    tally.sample.push_back(k);
                switch (fateOf(bounds, k)) {
                    case Fate::Out:
                        return;
                    case Fate::LoCopy:
                        if (tally.loCopies++ == 0) tally.loRow = row;
                        return;
                    case Fate::HiCopy:
                        if (tally.hiCopies++ == 0) tally.hiRow = row;
                        return;
                    case Fate::In:
                        out[tally.kept++] = row;
                        return;
                }
            });
        });
        for (std::size_t t = 0; t < count; ++t) pass.take(tallies[t], batch_.data() + at[t]);
        first = last;
    }
}

namespace {

// The pass that samples the keys, before the first range: every row out of bounds.
struct SamplingPass {
    Bounds b;
    std::uint64_t threshold = 0;
    std::vector<RowKey>& sample;
    std::size_t sampleRoom = 0;

    const Bounds& bounds() const { return b; }
    bool sampling() const { return true; }
    std::uint64_t sampleThreshold() const { return threshold; }
    void take(const BlockTally& t, const RatioRow*) {
        for (const RowKey& k : t.sample)
            if (sample.size() < sampleRoom) sample.push_back(k);
    }
};

// The first traversal's pass for one range: the smallest rows from the range's start up to
// the sample's end, at most `keep` of them.
struct PlanningPass {
    Bounds b;
    std::vector<RatioRow>& buffer;
    std::size_t keep, room;
    long long seenLo = 0;

    const Bounds& bounds() const { return b; }
    bool sampling() const { return false; }
    std::uint64_t sampleThreshold() const { return 0; }

    void keepSmallest() {
        std::nth_element(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(keep - 1),
                         buffer.end(), rowBefore);
        buffer.resize(keep);
    }
    void add(const RatioRow& row) {
        if (b.pruned && b.top < rowKey(row)) return;
        buffer.push_back(row);
        if (buffer.size() < room) return;
        keepSmallest();
        b.pruned = true;
        b.top = rowKey(buffer.back());
    }
    void take(const BlockTally& t, const RatioRow* rows) {
        for (long long c = copiesWithin(seenLo, t.loCopies, b.lo.copy, kNoEnd); c > 0; --c)
            add(t.loRow);
        for (long long r = 0; r < t.kept; ++r) add(rows[r]);
    }
};

// A later traversal's pass for a placed range: every row from its start to its end.
struct CollectingPass {
    Bounds b;
    std::vector<RatioRow>& buffer;
    long long seenLo = 0, seenHi = 0;

    const Bounds& bounds() const { return b; }
    bool sampling() const { return false; }
    std::uint64_t sampleThreshold() const { return 0; }
    void take(const BlockTally& t, const RatioRow* rows) {
        const long long loEnd = b.hasHi && b.hi.key == b.lo.key ? b.hi.copy : kNoEnd;
        for (long long c = copiesWithin(seenLo, t.loCopies, b.lo.copy, loEnd); c > 0; --c)
            buffer.push_back(t.loRow);
        for (long long c = copiesWithin(seenHi, t.hiCopies, 0, b.hi.copy); c > 0; --c)
            buffer.push_back(t.hiRow);
        buffer.insert(buffer.end(), rows, rows + t.kept);
    }
};

}  // namespace

void LocusRowRanges::begin() { cursor_ = 0; }

bool LocusRowRanges::next(std::span<const RatioRow>& rows) {
    if (cursor_ < ends_.size()) {
        collect(cursor_);
    } else if (!planned_ && rows_ > 0) {
        planNext();
    } else {
        return false;
    }
    ++cursor_;
    rows = buffer_;
    return true;
}

std::span<const RatioRow> LocusRowRanges::range(std::size_t r) {
    if (!planned_ || r >= ends_.size()) throw std::logic_error("range of an unplaced table");
    collect(r);
    return buffer_;
}

void LocusRowRanges::release() {
    buffer_ = {};
    batch_ = {};
    held_ = -1;
}

void LocusRowRanges::sortBuffer() { sortRows(buffer_, pool_); }

// Range r = ends_.size() of the first traversal, into the buffer, sorted.
void LocusRowRanges::planNext() {
    const std::size_t r = ends_.size();
    const auto keep = static_cast<std::size_t>(layout_.rangeRows);
    const auto room = static_cast<std::size_t>(layout_.rangeRows + layout_.slackRows);
    // A table of more than one range is sampled first, so that every range can end where
    // the sample says rather than by selecting the smallest rows of all those left.
    if (r == 0 && rows_ > layout_.rangeRows) {
        SamplingPass sampling{{}, ~std::uint64_t{0} >> 1, sample_, 0};
        sampling.b.hasLimit = true;  // below the smallest key: nothing in bounds
        sampling.sampleRoom =
            static_cast<std::size_t>(layout_.sampleRows + layout_.sampleRows / 8 + 16);
        sample_.clear();
        sample_.reserve(sampling.sampleRoom);
        if (rows_ > layout_.sampleRows)
            sampling.threshold = static_cast<std::uint64_t>(std::ldexp(
                static_cast<double>(layout_.sampleRows) / static_cast<double>(rows_), 63));
        runPass(sampling);
        std::sort(sample_.begin(), sample_.end());
    }
    held_ = -1;
    buffer_.clear();
    buffer_.reserve(room);
    PlanningPass pass{{}, buffer_, keep, room, 0};
    pass.b.hasLo = r > 0;
    if (pass.b.hasLo) pass.b.lo = ends_[r - 1];
    // The end the sample suggests: about nine tenths of a range above the start.
    if (!sample_.empty()) {
        const double perSample = static_cast<double>(rows_) / static_cast<double>(sample_.size());
        const auto from = pass.b.hasLo
                              ? std::lower_bound(sample_.begin(), sample_.end(), pass.b.lo.key)
                              : sample_.begin();
        const auto want = static_cast<std::ptrdiff_t>(
            std::max(1.0, std::floor(0.9 * static_cast<double>(keep) / perSample)));
        auto end = sample_.end() - from > want ? from + want : sample_.end();
        // An end no greater than the start (runs of equal keys) moves to the next key.
        const RowKey& start = pass.b.hasLo ? pass.b.lo.key : sample_.front();
        if (end != sample_.end() && !(start < *end))
            end = std::upper_bound(sample_.begin(), sample_.end(), start);
        if (end != sample_.end()) {
            pass.b.hasLimit = true;
            pass.b.limit = *end;
        }
    }
    runPass(pass);
    RangeStart end;
    bool hasEnd = false;
    if (pass.b.pruned || buffer_.size() > keep) {
        if (buffer_.size() > keep) pass.keepSmallest();
        // keepSmallest leaves the largest kept row last.
        end.key = rowKey(buffer_.back());
        long long copies = 0;
        for (const RatioRow& row : buffer_) copies += rowKey(row) == end.key ? 1 : 0;
        end.copy = copies + (pass.b.hasLo && pass.b.lo.key == end.key ? pass.b.lo.copy : 0);
        hasEnd = true;
    } else if (pass.b.hasLimit) {
        end.key = pass.b.limit;
        hasEnd = true;
    }
    ends_.push_back(end);
    hasEnd_.push_back(hasEnd ? 1 : 0);
    counts_.push_back(static_cast<long long>(buffer_.size()));
    sortBuffer();
    held_ = static_cast<long long>(r);
    if (!hasEnd) {
        planned_ = true;
        sample_ = {};
        long long total = 0;
        for (const long long c : counts_) total += c;
        if (total != rows_) throw std::logic_error("ranges of a table lost rows");
    }
}

// Range r (already placed) into the buffer, sorted.
void LocusRowRanges::collect(std::size_t r) {
    if (held_ == static_cast<long long>(r)) return;
    held_ = -1;
    buffer_.clear();
    // The room of the largest range, so that the buffer is allocated once per traversal.
    buffer_.reserve(static_cast<std::size_t>(layout_.rangeRows + layout_.slackRows));
    CollectingPass pass{{}, buffer_};
    pass.b.hasLo = r > 0;
    if (pass.b.hasLo) pass.b.lo = ends_[r - 1];
    pass.b.hasHi = hasEnd_[r] != 0;
    if (pass.b.hasHi) pass.b.hi = ends_[r];
    runPass(pass);
    if (static_cast<long long>(buffer_.size()) != counts_[r])
        throw std::logic_error("a range of a table came out with another row count");
    sortBuffer();
    held_ = static_cast<long long>(r);
}

}  // namespace velkonar
