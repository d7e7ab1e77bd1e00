#include "lrtest/streamed_table.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "genetics/dominant.h"
#include "lrtest/binning.h"
#include "lrtest/threshold_walk.h"
#include "parallel/worker_pool.h"

namespace velkonar {
namespace {

using detail::BinWalker;

struct WalkState {
    double s1 = 0.0, s2 = 0.0, edge = 0.0;
    bool open = false;
};

template <typename Sink>
WalkState stateOf(const BinWalker<Sink>& w) {
    return {w.s1, w.s2, w.edge, w.open};
}

template <typename Sink>
void restore(BinWalker<Sink>& w, const WalkState& s) {
    w.s1 = s.s1;
    w.s2 = s.s2;
    w.edge = s.edge;
    w.open = s.open;
}

// Where a range's walk starts: the state of the walk and the bins closed before it.
struct Checkpoint {
    WalkState state;
    long long binsBefore = 0;
};

// The bins closed so far, the last ones kept: at most `capacity`, at least half of that once
// it has been reached.
class TopBins {
public:
    explicit TopBins(long long capacity)
        : capacity_(static_cast<std::size_t>(std::max(4LL, capacity))) {}

    void add(double s1, double s2) {
        if (bins_.size() == capacity_) {
            const std::size_t drop = capacity_ - capacity_ / 2;
            bins_.erase(bins_.begin(), bins_.begin() + static_cast<std::ptrdiff_t>(drop));
            first_ += static_cast<long long>(drop);
        } else if (bins_.size() == bins_.capacity()) {
            bins_.reserve(std::min(capacity_, std::max<std::size_t>(16, 2 * bins_.size())));
        }
        bins_.push_back({s1 / s2, s1, s2});
        ++count_;
    }
    long long count() const { return count_; }
    long long first() const { return first_; }
    const std::vector<RatioRow>& bins() const { return bins_; }

private:
    std::size_t capacity_;
    std::vector<RatioRow> bins_;
    long long first_ = 0;  // index of bins_[0] among all bins
    long long count_ = 0;
};

struct ToTop {
    TopBins* top;
    void operator()(double s1, double s2) const { top->add(s1, s2); }
};

// A held table as one range, walked through its order (its rows are not ascending in
// memory, so a walk after a range has none to see).
struct HeldSource {
    const RatioTable& table;
    template <typename OnRange, typename OnRow, typename AfterRange>
    void traverse(OnRange onRange, OnRow onRow, AfterRange) {
        onRange(std::size_t{0});
        walkRange(0, onRow);
    }
    template <typename OnRow>
    void walkRange(std::size_t, OnRow onRow) {
        const RatioRow* rows = table.rows.data();
        for (const int k : table.order) onRow(rows[k]);
    }
};

// The ranges of a streamed table; afterRange(rows) sees each range once walked.
struct RangeSource {
    LocusRowRanges& ranges;
    template <typename OnRange, typename OnRow, typename AfterRange>
    void traverse(OnRange onRange, OnRow onRow, AfterRange afterRange) {
        ranges.begin();
        std::span<const RatioRow> rows;
        for (std::size_t r = 0; ranges.next(rows); ++r) {
            onRange(r);
            for (const RatioRow& row : rows) onRow(row);
            afterRange(rows);
        }
    }
    template <typename OnRow>
    void walkRange(std::size_t r, OnRow onRow) {
        for (const RatioRow& row : ranges.range(r)) onRow(row);
    }
};

// The bins of a walk for the threshold walk: the top window as kept, lower ones formed again
// from their range's checkpoint, a window at a time ending at the bin asked for. Two lower
// windows are kept, so that a walk reading a bin and the one above it across two ranges
// forms each range once.
template <typename Source>
class WindowedBins {
public:
    WindowedBins(Source& source, const TopBins& top, const std::vector<Checkpoint>& checkpoints,
                 double w, long long window)
        : source_(source), top_(top), checkpoints_(checkpoints), w_(w),
          window_(std::max(2LL, window)) {}

    long long size() const { return top_.count(); }
    const RatioRow& at(long long i) {
        if (i >= top_.first()) return top_.bins()[static_cast<std::size_t>(i - top_.first())];
        for (Window& held : lower_)
            if (i >= held.first && i < held.first + static_cast<long long>(held.bins.size())) {
                held.used = ++uses_;
                return held.bins[static_cast<std::size_t>(i - held.first)];
            }
        Window& w = lower_[0].used <= lower_[1].used ? lower_[0] : lower_[1];
        load(w, i);
        w.used = ++uses_;
        return w.bins[static_cast<std::size_t>(i - w.first)];
    }

private:
    struct Window {
        std::vector<RatioRow> bins;
        long long first = 0;
        long long used = 0;
    };
    struct Keep {
        long long* index;
        long long from, to;
        std::vector<RatioRow>* out;
        void operator()(double s1, double s2) const {
            const long long at = (*index)++;
            if (at >= from && at <= to) out->push_back({s1 / s2, s1, s2});
        }
    };

    // Bins up to i + 1 of the range that closed bin i (the last range with no more bins
    // closed before it), at most a window of them.
    void load(Window& w, long long i) {
        const auto after = std::upper_bound(
            checkpoints_.begin(), checkpoints_.end(), i,
            [](long long x, const Checkpoint& c) { return x < c.binsBefore; });
        const Checkpoint& c = *(after - 1);
        w.first = std::max(c.binsBefore, i + 2 - window_);
        w.bins.clear();
        w.bins.reserve(static_cast<std::size_t>(i + 2 - w.first));
        long long index = c.binsBefore;
        BinWalker<Keep> walker{w_, Keep{&index, w.first, i + 1, &w.bins}};
        restore(walker, c.state);
        source_.walkRange(static_cast<std::size_t>(after - 1 - checkpoints_.begin()),
                          [&](const RatioRow& row) { walker.add(row); });
    }

    Source& source_;
    const TopBins& top_;
    const std::vector<Checkpoint>& checkpoints_;
    double w_;
    long long window_;
    Window lower_[2];
    long long uses_ = 0;
};

struct NoExtra {
    void operator()(std::span<const RatioRow>) const {}
};

struct WindowedResult {
    TestValues values;
    long long bins = 0;
};

// The bins of the source at width w, walked once, then read from the top by the threshold
// walk; extra(rows) sees each range of a streamed table once walked.
template <typename Source, typename Extra>
WindowedResult windowedTest(Source& source, double w, double alpha, long long window,
                            Extra extra) {
    TopBins top(window);
    std::vector<Checkpoint> checkpoints;
    BinWalker<ToTop> walker{w, ToTop{&top}};
    source.traverse([&](std::size_t) { checkpoints.push_back({stateOf(walker), top.count()}); },
                    [&](const RatioRow& row) { walker.add(row); }, extra);
    walker.finish();
    WindowedResult out;
    out.bins = top.count();
    if (top.first() == 0) {
        out.values = thresholdAndPower(top.bins(), alpha, 0.0);
        return out;
    }
    WindowedBins<Source> bins(source, top, checkpoints, w, window);
    out.values = detail::thresholdAndPowerOver(bins, alpha, 0.0, detail::RatioField{});
    return out;
}

// Bin counts of several widths in one walk, each width walked on a thread of the pool range
// by range (the ranges in order, so every count is that of one walk).
struct CountWalks {
    std::vector<BinWalker<detail::CountBin>> walks;
    std::vector<long long> counts;
    WorkerPool* pool;

    CountWalks(const std::vector<double>& widths, WorkerPool* p) : counts(widths.size(), 0), pool(p) {
        walks.reserve(widths.size());
        for (std::size_t t = 0; t < widths.size(); ++t)
            walks.push_back(BinWalker<detail::CountBin>{widths[t], detail::CountBin{&counts[t]}});
    }
    void operator()(std::span<const RatioRow> rows) {
        parallelFor(pool, static_cast<std::int64_t>(walks.size()), [&](std::int64_t t, unsigned) {
            BinWalker<detail::CountBin>& walk = walks[static_cast<std::size_t>(t)];
            for (const RatioRow& row : rows) walk.add(row);
        });
    }
    void finish() {
        for (auto& walk : walks) walk.finish();
    }
};

}  // namespace

TestValues orderedTableTest(const RatioTable& table, double w, double alpha,
                            const RatioTableMemory& memory) {
    HeldSource source{table};
    return windowedTest(source, w, alpha, detail::rangeLayout(memory).windowBins, NoExtra{})
        .values;
}

TestValues locusRatioTest(const LocusData& locus, const RunParameters& run,
                          const RatioTableMemory& memory, const ExecutionSettings& execution) {
    const detail::RangeLayout layout = detail::rangeLayout(memory);
    const double w = run.binWidthTolerance, alpha = run.significanceLevel;
    const long long rows = ratioTableSize(run.dyadType, locus);
    if (rows <= layout.heldRows || usesDominantClasses(run.dyadType, locus.dominance)) {
        RatioTable table;
        buildRatioTable(locus, run, table);
        {
            std::vector<double> scratch;  // gone before the bins come
            orderRatioTable(table, scratch);
        }
        return orderedTableTest(table, w, alpha, memory);
    }
    LocusRowRanges ranges(locus, run, layout, execution.pool);
    RangeSource source{ranges};
    return windowedTest(source, w, alpha, layout.windowBins, NoExtra{}).values;
}

StreamedTable::StreamedTable(const LocusData& locus, const RunParameters& run,
                             const detail::RangeLayout& layout, WorkerPool* pool)
    : ranges_(locus, run, layout, pool), layout_(layout), pool_(pool) {}

TestValues StreamedTable::test(double w, double alpha) {
    std::vector<double> widths;
    for (int k = 1; k < 32; ++k) widths.push_back(std::ldexp(w, k));
    CountWalks walks(widths, pool_);
    RangeSource source{ranges_};
    const WindowedResult r = windowedTest(
        source, w, alpha, layout_.windowBins,
        [&walks](std::span<const RatioRow> rows) { walks(rows); });
    walks.finish();
    ranges_.release();
    counts_.emplace_back(w, r.bins);
    for (std::size_t t = 0; t < widths.size(); ++t)
        counts_.emplace_back(widths[t], walks.counts[t]);
    return r.values;
}

void StreamedTable::count(std::vector<double> widths) {
    CountWalks walks(widths, pool_);
    RangeSource source{ranges_};
    source.traverse([](std::size_t) {}, [](const RatioRow&) {},
                    [&walks](std::span<const RatioRow> rows) { walks(rows); });
    walks.finish();
    ranges_.release();
    for (std::size_t t = 0; t < widths.size(); ++t)
        counts_.emplace_back(widths[t], walks.counts[t]);
}

long long StreamedTable::binCount(double w) {
    const auto known = [&]() -> const std::pair<double, long long>* {
        for (const auto& c : counts_)
            if (c.first == w) return &c;
        return nullptr;
    };
    if (const auto* c = known()) return c->second;
    // The width searches step by doublings: count the widths around this one in the same walk.
    std::vector<double> widths;
    for (int k = -8; k < 24; ++k) {
        const double v = std::ldexp(w, k);
        bool counted = false;
        for (const auto& c : counts_) counted |= c.first == v;
        if (!counted) widths.push_back(v);
    }
    count(std::move(widths));
    if (const auto* c = known()) return c->second;
    throw std::logic_error("bin count of a streamed table not formed");
}

void StreamedTable::bins(double w, std::vector<RatioRow>& out) {
    out.clear();
    BinWalker<detail::AppendBin> walker{w, detail::AppendBin{&out}};
    RangeSource source{ranges_};
    source.traverse([](std::size_t) {}, [&walker](const RatioRow& row) { walker.add(row); },
                    NoExtra{});
    walker.finish();
    ranges_.release();
}

bool streamedInCombination(const LocusData& locus, const RunParameters& run,
                           const RatioTableMemory& memory) {
    if (usesDominantClasses(run.dyadType, locus.dominance)) return false;
    const long long rows = ratioTableSize(run.dyadType, locus);
    return rows > run.maxTablePoints && rows > detail::rangeLayout(memory).heldRows;
}

RatioTable streamedRatioTable(const LocusData& locus, const RunParameters& run,
                              const RatioTableMemory& memory, WorkerPool* pool) {
    RatioTable t;
    t.streamed = std::make_shared<StreamedTable>(locus, run, detail::rangeLayout(memory), pool);
    return t;
}

}  // namespace velkonar
