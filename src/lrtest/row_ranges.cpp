#include "lrtest/row_ranges.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "genetics/dominant.h"
#include "genetics/outcomes.h"

namespace velkonar {

using detail::RangeStart;
using detail::RowKey;
using detail::rowBefore;
using detail::rowKey;

namespace detail {

RangeLayout rangeLayout(const RatioTableMemory& memory) {
    constexpr long long row = sizeof(RatioRow);
    const long long budget = static_cast<long long>(std::min<std::size_t>(memory.budgetBytes, std::size_t{1} << 62));
    RangeLayout l;
    // A sixty-fourth of the budget for each bin window (twice that while the top one grows),
    // a thirty-second at most for the sample, a sixty-fourth for the records of the ranges,
    // the rest for the rows. The windows only fill with narrow bins; a walk that reads below
    // them forms the bins again from their range.
    l.windowBins = std::max(8LL, budget / 64 / row);
    const long long rowRoom = budget - 3 * l.windowBins * row;
    l.heldRows = std::max(0LL, static_cast<long long>(static_cast<double>(rowRoom) / kHeldRowBytes));
    l.sampleRows = std::clamp(budget / 32 / row, 16LL, 65536LL);
    const long long rangeRoom = rowRoom - (l.sampleRows + l.sampleRows / 8 + 16) * row - budget / 64;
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

// Which rows of the enumeration belong to a range: from `lo` on (when hasLo), before `hi`
// (when hasHi), the copies of either end's key counted as they come.
struct RangeFilter {
    bool hasLo = false, hasHi = false;
    RangeStart lo, hi;
    long long seenLo = 0, seenHi = 0;

    bool operator()(const RowKey& k) {
        if (hasLo) {
            if (k < lo.key) return false;
            if (k == lo.key) {
                const long long c = seenLo++;
                if (c < lo.copy) return false;
                return !(hasHi && hi.key == lo.key && c >= hi.copy);
            }
        }
        if (hasHi) {
            if (hi.key < k) return false;
            if (k == hi.key) return seenHi++ < hi.copy;
        }
        return true;
    }
};

}  // namespace

LocusRowRanges::LocusRowRanges(const LocusData& locus, const RunParameters& run,
                               const detail::RangeLayout& layout)
    : locus_(locus), dyad_(run.dyadType), r1_(run.relationships.at(0)),
      r2_(run.relationships.at(1)), layout_(layout), rows_(ratioTableSize(run.dyadType, locus)) {}

// Every row as buildRatioTable forms it, in the enumeration's order.
template <typename Visit>
void LocusRowRanges::forEachRow(Visit&& visit) const {
    const DyadType dyad = dyad_;
    auto add = [&](const DyadGenotypeProbabilities& t, double m) {
        const double p1 = relationshipProbability(dyad, t, r1_);
        const double p2 = relationshipProbability(dyad, t, r2_);
        visit(RatioRow{p1 / p2, m * p1, m * p2});
    };
    if (usesDominantClasses(dyad, locus_.dominance)) {
        const DominantClasses classes = dominantLocusClasses(dyad, locus_);
        for (int c = 0; c < classes.count; ++c) add(classes.terms[c], 1.0);
        return;
    }
    forEachCodominantOutcome(dyad, locus_.alleleCount, locus_.errorRate,
                             locus_.frequencies.data(), DiploidPairing::Unordered,
                             [&](const Outcome& o) { add(o.terms, o.weight); });
}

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
    held_ = -1;
}

// Range r = ends_.size() of the first traversal, into the buffer, sorted.
void LocusRowRanges::planNext() {
    const std::size_t r = ends_.size();
    const long long keep = layout_.rangeRows;
    const std::size_t room = static_cast<std::size_t>(keep + layout_.slackRows);
    RangeFilter filter;
    filter.hasLo = r > 0;
    if (filter.hasLo) filter.lo = ends_[r - 1];
    // The end the sample suggests: about nine tenths of a range above the start.
    bool hasLimit = false;
    RowKey limit;
    if (r > 0 && !sample_.empty()) {
        const double perSample = static_cast<double>(rows_) / static_cast<double>(sample_.size());
        const auto from = std::lower_bound(sample_.begin(), sample_.end(), filter.lo.key);
        const auto want = static_cast<std::ptrdiff_t>(
            std::max(1.0, std::floor(0.9 * static_cast<double>(keep) / perSample)));
        auto at = sample_.end() - from > want ? from + want : sample_.end();
        if (at != sample_.end() && !(filter.lo.key < *at))
            at = std::upper_bound(sample_.begin(), sample_.end(), filter.lo.key);
        if (at != sample_.end()) {
            hasLimit = true;
            limit = *at;
        }
    }
    // The first traversal samples the keys while it collects range 0.
    const bool sampling = r == 0 && rows_ > layout_.rangeRows;
    const std::size_t sampleRoom =
        static_cast<std::size_t>(layout_.sampleRows + layout_.sampleRows / 8 + 16);
    std::uint64_t threshold = ~std::uint64_t{0} >> 1;
    if (sampling) {
        sample_.clear();
        sample_.reserve(sampleRoom);
        if (rows_ > layout_.sampleRows)
            threshold = static_cast<std::uint64_t>(std::ldexp(
                static_cast<double>(layout_.sampleRows) / static_cast<double>(rows_), 63));
    }
    held_ = -1;
    buffer_.clear();
    buffer_.reserve(room);
    const auto keepSmallest = [&] {
        std::nth_element(buffer_.begin(), buffer_.begin() + (keep - 1), buffer_.end(), rowBefore);
        buffer_.resize(static_cast<std::size_t>(keep));
    };
    bool pruned = false;
    RowKey top;  // once pruned: every row above it is beyond the range
    std::uint64_t index = 0;
    forEachRow([&](const RatioRow& row) {
        const RowKey k = rowKey(row);
        if (sampling && (mixed(index++) >> 1) < threshold && sample_.size() < sampleRoom)
            sample_.push_back(k);
        if (!filter(k)) return;
        if (hasLimit && !(k < limit)) return;
        if (pruned && top < k) return;
        buffer_.push_back(row);
        if (buffer_.size() == room) {
            keepSmallest();
            pruned = true;
            top = rowKey(buffer_.back());
        }
    });
    RangeStart end;
    bool hasEnd = false;
    if (pruned || buffer_.size() > static_cast<std::size_t>(keep)) {
        if (buffer_.size() > static_cast<std::size_t>(keep)) keepSmallest();
        // keepSmallest leaves the largest kept row last.
        end.key = rowKey(buffer_.back());
        long long copies = 0;
        for (const RatioRow& row : buffer_) copies += rowKey(row) == end.key ? 1 : 0;
        end.copy = copies + (filter.hasLo && filter.lo.key == end.key ? filter.lo.copy : 0);
        hasEnd = true;
    } else if (hasLimit) {
        end.key = limit;
        hasEnd = true;
    }
    ends_.push_back(end);
    hasEnd_.push_back(hasEnd ? 1 : 0);
    counts_.push_back(static_cast<long long>(buffer_.size()));
    std::sort(buffer_.begin(), buffer_.end(), rowBefore);
    held_ = static_cast<long long>(r);
    if (sampling) std::sort(sample_.begin(), sample_.end());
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
    RangeFilter filter;
    filter.hasLo = r > 0;
    if (filter.hasLo) filter.lo = ends_[r - 1];
    filter.hasHi = hasEnd_[r] != 0;
    if (filter.hasHi) filter.hi = ends_[r];
    held_ = -1;
    buffer_.clear();
    // The room of the largest range, so that the buffer is allocated once per traversal.
    buffer_.reserve(static_cast<std::size_t>(layout_.rangeRows + layout_.slackRows));
    forEachRow([&](const RatioRow& row) {
        if (filter(rowKey(row))) buffer_.push_back(row);
    });
    if (static_cast<long long>(buffer_.size()) != counts_[r])
        throw std::logic_error("a range of a table came out with another row count");
    std::sort(buffer_.begin(), buffer_.end(), rowBefore);
    held_ = static_cast<long long>(r);
}

}  // namespace velkonar
