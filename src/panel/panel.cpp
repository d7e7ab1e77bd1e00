#include "panel/panel.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <mutex>
#include <numeric>
#include <ostream>
#include <span>
#include <utility>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "lrtest/accurate_test.h"
#include "lrtest/growing_combination.h"
#include "lrtest/likelihood_ratio.h"
#include "measures/column_table.h"
#include "measures/measure_functions.h"
#include "panel/panel_rows.h"
#include "parallel/worker_pool.h"

namespace velkonar {
namespace {

// Loci by ascending rank, the unranked (rank 0) after them in input order.
std::vector<std::size_t> rankOrder(const std::vector<int>& ranks) {
    std::vector<std::size_t> order(ranks.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    const auto key = [&](std::size_t i) {
        return ranks[i] > 0 ? ranks[i] : std::numeric_limits<int>::max();
    };
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return key(a) < key(b); });
    return order;
}

// Loci by descending value, ties in input order.
std::vector<std::size_t> descendingOrder(const std::vector<double>& values) {
    std::vector<std::size_t> order(values.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return values[a] > values[b]; });
    return order;
}

// Where a strategy's rows end (the last k grown before the whole panel) under the request,
// updated as its power is known.
class RowLimit {
public:
    RowLimit(const PanelRequest& request, std::size_t count)
        : target_(request.targetPower), count_(count), byRule_(!request.maxK && count > request.everyRowUpTo) {
        last_ = request.maxK ? std::min(*request.maxK, count) : count;
        atLeast_ = std::min(request.rowsAtLeast.value_or(0), count);
        settle(request.maxK ? PanelStop::MaxK : PanelStop::AllLoci);
    }
    // Row k had `power`: whether another row is due.
    bool goOn(std::size_t k, double power) {
        if (byRule_ && reachedAt_ == 0 && power >= target_) {
            reachedAt_ = k;
            last_ = std::min(count_, k + panelRowsPastTarget(k));
            settle(PanelStop::TargetReached);
        }
        return k < last_ && k + 1 < count_;
    }
    // The last row expected, for progress: known, or guessed from the power so far with
    // 1 - power falling exponentially in k.
    std::size_t expectedLast(std::size_t k, double power) const {
        if (!byRule_ || reachedAt_ > 0) return last_;
        double guess = static_cast<double>(count_);
        if (power > 0.0 && power < 1.0)
            guess = static_cast<double>(k) * std::log1p(-target_) / std::log1p(-power);
        const auto reach = static_cast<std::size_t>(std::clamp(guess, static_cast<double>(k + 1),
                                                                static_cast<double>(count_)));
        return std::min(count_, reach + panelRowsPastTarget(reach));
    }
    PanelStop stop() const { return stop_; }
    bool lastKnown() const { return !byRule_ || reachedAt_ > 0; }

private:
    void settle(PanelStop reason) {
        stop_ = PanelStop::AllLoci;
        if (last_ < atLeast_) {
            last_ = atLeast_;
            reason = PanelStop::WrittenPanel;
        }
        if (last_ + 1 < count_) stop_ = reason;
    }

    double target_;
    std::size_t count_;
    bool byRule_;
    std::size_t last_ = 0;
    std::size_t reachedAt_ = 0;
    std::size_t atLeast_ = 0;
    PanelStop stop_ = PanelStop::AllLoci;
};

// The design's progress over every strategy: each strategy's rows done and expected, a row
// of greedy weighing its candidates per thread. Reported under a lock, as the strategies
// run side by side.
class DesignProgress {
public:
    DesignProgress(const PanelObserver* observer, const std::vector<PanelStrategy>& strategies,
                   std::size_t count)
        : observer_(observer && observer->step ? observer : nullptr),
          names_(strategies.size()),
          done_(strategies.size(), 0.0),
          expected_(strategies.size(), static_cast<double>(std::min<std::size_t>(count, 100))),
          weight_(strategies.size(), 1.0),
          known_(strategies.size(), false) {
        for (std::size_t s = 0; s < strategies.size(); ++s) names_[s] = strategies[s].name;
    }
    void setWeight(std::size_t strategy, double weight) {
        const std::lock_guard lock(mutex_);
        weight_[strategy] = weight;
    }
    // Row k of a strategy is done; its last row is expected at `expectedLast` (`known`: as
    // the stop rule has it, else a guess).
    void row(std::size_t strategy, std::size_t k, std::size_t expectedLast, bool known) {
        if (!observer_) return;
        const std::lock_guard lock(mutex_);
        done_[strategy] = static_cast<double>(k);
        expected_[strategy] = static_cast<double>(std::max(expectedLast, k));
        known_[strategy] = known;
        // A strategy not started is expected to go as far as the furthest one so far, and a
        // guess no further than the furthest known end.
        double furthest = 0.0, furthestKnown = 0.0;
        for (std::size_t s = 0; s < done_.size(); ++s) {
            if (done_[s] > 0.0) furthest = std::max(furthest, expected_[s]);
            if (known_[s]) furthestKnown = std::max(furthestKnown, expected_[s]);
        }
        double done = 0.0, all = 0.0;
        for (std::size_t s = 0; s < done_.size(); ++s) {
            double last = done_[s] > 0.0 ? expected_[s] : furthest;
            if (!known_[s] && furthestKnown > 0.0) last = std::max(done_[s], std::min(last, furthestKnown));
            done += weight_[s] * done_[s];
            all += weight_[s] * last;
        }
        observer_->step(observer_->context, names_[strategy], k, all > 0.0 ? done / all : 0.0);
    }

private:
    const PanelObserver* observer_;
    std::vector<std::string> names_;
    std::vector<double> done_, expected_, weight_;
    std::vector<char> known_;
    std::mutex mutex_;
};

// The tables a strategy or candidate lane works in. The lanes of the rank strategies and then
// those of greedy use the same ones, so that memory freed by one phase is the next one's
// whichever threads run them.
struct Workspace {
    GrowingTestBuffers buffers;
    GrowingTest current, next;
};

// What the strategies share.
struct Design {
    const RunResults& finished;
    const PanelRequest& request;
    const PanelSearch& search;
    WorkerPool* pool;
    std::vector<LocusTable> tables;
    std::vector<double> singlePower;
    DesignProgress& progress;
    std::size_t count() const { return tables.size(); }
    const RunParameters& run() const { return finished.parameters; }
};

void returnFreedMemory() {
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}

// How many of `slots` threads may each hold `bytes` within the design's memory.
unsigned lanesWithin(const PanelSearch& search, double bytes, unsigned slots) {
    const double fit = std::floor(search.workBytes / std::max(bytes, 1.0));
    return static_cast<unsigned>(std::clamp(fit, 1.0, static_cast<double>(slots)));
}

// The row of the whole panel: the run's test over its loci in input order.
PanelRow wholePanelRow(const Design& d, const std::vector<PanelRow>& rows, std::size_t remaining) {
    PanelRow row;
    row.k = d.count();
    if (!rows.empty() && rows.back().k + 1 == d.count()) {
        row.locus = remaining;
    } else {
        row.loci.resize(d.count());
        std::iota(row.loci.begin(), row.loci.end(), std::size_t{0});
    }
    storeTestValues(row.values, testValuesOf(d.finished.multilocus));
    return row;
}

// A rank strategy: the tests of the prefixes of `order`, one combination per step, until
// its row limit.
void growAlong(const Design& d, std::size_t index, const std::vector<std::size_t>& order,
               Workspace& space, PanelStrategy& strategy) {
    const RunParameters& run = d.run();
    RowLimit limit(d.request, d.count());
    GrowingTestBuffers& buffers = space.buffers;
    // Threads left idle by the lanes help the many-stream merges of microsatellite tables.
    buffers.spreadOver(d.pool);
    GrowingTest& current = space.current;
    GrowingTest& next = space.next;
    for (std::size_t k = 1;; ++k) {
        if (k == 1) {
            startGrowingTest(d.tables[order[0]], run, current);
        } else {
            extendGrowingTest(current, d.tables[order[k - 1]], run, buffers, next);
            std::swap(current, next);
        }
        PanelRow& row = strategy.rows.emplace_back();
        row.k = k;
        row.locus = order[k - 1];
        storeTestValues(row.values, current.values);
        const bool more = limit.goOn(k, current.values.power);
        d.progress.row(index, k, limit.expectedLast(k, current.values.power), limit.lastKnown());
        if (!more) break;
    }
    strategy.stop = limit.stop();
    strategy.lastK = strategy.rows.back().k;
    if (d.count() > 1) strategy.rows.push_back(wholePanelRow(d, strategy.rows, order.back()));
}

// Whether candidate a beats b (b before a in input order): the higher power, then the
// higher single-locus power; the earlier locus keeps a tie.
bool beats(double powerA, double singleA, double powerB, double singleB) {
    if (powerA != powerB) return powerA > powerB;
    return singleA > singleB;
}

// The orders forward selection screens its candidates by: separation, single-locus power
// and every rank strategy's order.
std::vector<std::vector<std::size_t>> screeningOrders(const Design& d,
                                                      const std::vector<std::vector<std::size_t>>& rankOrders) {
    std::vector<double> separation(d.count());
    for (std::size_t i = 0; i < d.count(); ++i) separation[i] = d.tables[i].separation;
    std::vector<std::vector<std::size_t>> orders = {descendingOrder(separation),
                                                    descendingOrder(d.singlePower)};
    orders.insert(orders.end(), rankOrders.begin(), rankOrders.end());
    return orders;
}

// Forward selection that also weighs, at each k, the rank strategies' panels of that size.
class Greedy {
public:
    // `spaces`: one per lane (greedyLanes); the first also holds greedy's own tests.
    Greedy(const Design& d, std::size_t index, std::span<const PanelStrategy> ranked,
           const std::vector<std::vector<std::size_t>>& rankOrders, std::span<Workspace> spaces)
        : d_(d), index_(index), ranked_(ranked), chosen_(d.count(), 0),
          candidate_(d.count(), 0), power_(d.count(), kUndetermined),
          screening_(d.count() > d.search.screenAbove), spaces_(spaces),
          current_(spaces[0].current), next_(spaces[0].next), rankOrders_(rankOrders) {
        checkpoints_.reserve(kCheckpoints);
        // The candidates run side by side, one thread each; greedy's own steps (one at a
        // time) use the pool's threads.
        for (Workspace& space : spaces) space.buffers.spreadOver(nullptr);
        own_.spreadOver(d.pool);
        if (screening_) orders_ = screeningOrders(d, rankOrders);
        lanes_ = static_cast<unsigned>(spaces.size());
        const double expected =
            screening_ ? static_cast<double>(2 * d.search.screened +
                                             (orders_.size() - 2) * d.search.screenedPerRank)
                       : static_cast<double>(d.count());
        d.progress.setWeight(index, std::ceil(std::min(expected, static_cast<double>(d.count())) / lanes_));
    }

    void run(PanelStrategy& strategy) {
        RowLimit limit(d_.request, d_.count());
        for (std::size_t k = 1;; ++k) {
            if (stale_) rebuild();
            const std::size_t pick = bestExtension(k);
            const PanelStrategy* other = bestRankPanel(k);
            PanelRow& row = strategy.rows.emplace_back();
            row.k = k;
            if (other && panelPower(*panelRow(*other, k)) > power_[pick]) {
                takePanel(*other, k, row);
            } else {
                extendBy(pick, k);
                row.locus = pick;
                storeTestValues(row.values, current_.values);
            }
            const double power = panelPower(row);
            const bool more = limit.goOn(k, power);
            d_.progress.row(index_, k, limit.expectedLast(k, power), limit.lastKnown());
            if (!more) break;
        }
        strategy.stop = limit.stop();
        strategy.lastK = strategy.rows.back().k;
        if (d_.count() > 1) {
            const auto left = std::find(chosen_.begin(), chosen_.end(), 0);
            const std::size_t remaining =
                left == chosen_.end() ? kNoLocus : static_cast<std::size_t>(left - chosen_.begin());
            strategy.rows.push_back(wholePanelRow(d_, strategy.rows, remaining));
        }
    }

private:
    // The candidates of step k: every remaining locus, or the screened ones and the loci the
    // rank strategies add at k.
    std::vector<std::size_t> candidates(std::size_t k) {
        std::vector<std::size_t> out;
        if (!screening_) {
            for (std::size_t i = 0; i < d_.count(); ++i)
                if (!chosen_[i]) out.push_back(i);
            return out;
        }
        std::fill(candidate_.begin(), candidate_.end(), 0);
        for (std::size_t o = 0; o < orders_.size(); ++o) {
            // The first two orders, separation and single-locus power, give `screened`
            // each; the rank orders `screenedPerRank`.
            const std::size_t wanted =
                std::max<std::size_t>(o < 2 ? d_.search.screened : d_.search.screenedPerRank, 1);
            const std::vector<std::size_t>& order = orders_[o];
            std::size_t taken = 0;
            for (const std::size_t i : order) {
                if (taken == wanted) break;
                if (chosen_[i]) continue;
                candidate_[i] = 1;
                ++taken;
            }
        }
        for (const PanelStrategy& s : ranked_) {
            const PanelRow* row = panelRow(s, k);
            if (row && row->locus != kNoLocus && !chosen_[row->locus]) candidate_[row->locus] = 1;
        }
        for (std::size_t i = 0; i < d_.count(); ++i)
            if (candidate_[i]) out.push_back(i);
        return out;
    }

    // The candidate whose addition gives the highest power, each candidate's power in power_.
    std::size_t bestExtension(std::size_t k) {
        const std::vector<std::size_t> list = candidates(k);
        const RunParameters& run = d_.run();
        std::atomic<std::size_t> next{0};
        // Each lane takes the next candidate; a candidate's power does not depend on the lane.
        parallelFor(
            d_.pool, lanes_,
            [&](std::int64_t, unsigned slot) {
                for (std::size_t c = next++; c < list.size(); c = next++) {
                    const std::size_t locus = list[c];
                    if (k == 1) {
                        GrowingTest single;
                        startGrowingTest(d_.tables[locus], run, single);
                        power_[locus] = single.values.power;
                    } else {
                        power_[locus] = extendedTestValues(current_, d_.tables[locus], run,
                                                           spaces_[slot].buffers).power;
                    }
                }
            },
            lanes_);
        d_.progress.setWeight(index_, std::ceil(static_cast<double>(list.size()) / lanes_));
        std::size_t best = list.front();
        for (const std::size_t i : list)
            if (beats(power_[i], d_.singlePower[i], power_[best], d_.singlePower[best])) best = i;
        return best;
    }

    // The most powerful rank strategy's panel of size k (the first of equal ones), if any
    // strategy has one; the whole panel is every strategy's.
    const PanelStrategy* bestRankPanel(std::size_t k) const {
        const PanelStrategy* best = nullptr;
        if (!d_.search.weighRankPanels || k + 1 > d_.count()) return best;
        for (const PanelStrategy& s : ranked_) {
            const PanelRow* row = panelRow(s, k);
            if (row && (!best || panelPower(*row) > panelPower(*panelRow(*best, k)))) best = &s;
        }
        return best;
    }

    void extendBy(std::size_t locus, std::size_t k) {
        if (k == 1) {
            startGrowingTest(d_.tables[locus], d_.run(), current_);
        } else {
            extendGrowingTest(current_, d_.tables[locus], d_.run(), own_, next_);
            std::swap(current_, next_);
        }
        chosen_[locus] = 1;
        loci_.push_back(locus);
    }

    // The rank strategy's panel becomes greedy's; its test is formed only when a further
    // step needs it.
    void takePanel(const PanelStrategy& other, std::size_t k, PanelRow& row) {
        row.values = panelRow(other, k)->values;
        row.loci = panelLoci(other, k);
        loci_ = row.loci;
        std::fill(chosen_.begin(), chosen_.end(), 0);
        for (const std::size_t i : loci_) chosen_[i] = 1;
        stale_ = true;
        staleStrategy_ = static_cast<std::size_t>(&other - ranked_.data());
    }

    // The test of the rank strategy's panel of greedy's size, grown on from the strategy's
    // checkpoint (the same steps as the strategy's own, so the same values): taking the
    // panels of one strategy again and again costs its rows once, not once per taking.
    void rebuild() {
        const std::size_t k = loci_.size();
        Checkpoint* c = nullptr;
        for (Checkpoint& kept : checkpoints_)
            if (kept.strategy == staleStrategy_ && kept.k <= k) c = &kept;
        if (!c && checkpoints_.size() < kCheckpoints) {
            c = &checkpoints_.emplace_back();
        } else if (!c) {
            c = &*std::min_element(checkpoints_.begin(), checkpoints_.end(),
                                   [](const Checkpoint& a, const Checkpoint& b) { return a.used < b.used; });
        }
        if (c->strategy != staleStrategy_ || c->k > k) {
            c->strategy = staleStrategy_;
            c->k = 0;
        }
        const std::vector<std::size_t>& order = rankOrders_[staleStrategy_];
        for (std::size_t j = c->k + 1; j <= k; ++j) {
            if (j == 1) {
                startGrowingTest(d_.tables[order[0]], d_.run(), c->test);
            } else {
                extendGrowingTest(c->test, d_.tables[order[j - 1]], d_.run(), own_, next_);
                std::swap(c->test, next_);
            }
        }
        c->k = k;
        c->used = ++clock_;
        current_ = c->test;
        stale_ = false;
    }

    // A rank strategy's test at its k; at most kCheckpoints are kept (the least recently used
    // gives way), within the memory of greedy's own tables.
    struct Checkpoint {
        std::size_t strategy = 0, k = 0, used = 0;
        GrowingTest test;
    };
    static constexpr std::size_t kCheckpoints = 2;

    const Design& d_;
    std::size_t index_;
    std::span<const PanelStrategy> ranked_;
    std::vector<char> chosen_, candidate_;
    std::vector<double> power_;
    bool screening_;
    std::vector<std::vector<std::size_t>> orders_;
    unsigned lanes_ = 1;
    std::span<Workspace> spaces_;
    GrowingTestBuffers own_;
    GrowingTest& current_;
    GrowingTest& next_;
    std::vector<std::size_t> loci_;  // greedy's panel, in selection order
    bool stale_ = false;             // current_ is not the test of loci_, which is the panel
    std::size_t staleStrategy_ = 0;  // of this rank strategy
    const std::vector<std::vector<std::size_t>>& rankOrders_;
    std::vector<Checkpoint> checkpoints_;
    std::size_t clock_ = 0;
};

}  // namespace

using panelrows::accurateRows;
using panelrows::fillCombinedValues;
using panelrows::simulateRows;

std::size_t panelRowsPastTarget(std::size_t reachedAt) {
    return std::max<std::size_t>(10, (reachedAt + 9) / 10);
}

std::vector<std::string> panelStrategyNames(const RunParameters& run) {
    std::vector<std::string> names;
    for (const Measure m : measuresOf(run, MeasureOutput::Exports))
        if (measureRow(m).rank != RankRule::NotRanked)
            names.push_back(std::string("rank:") + measureRow(m).exportName);
    names.emplace_back(kGreedyStrategy);
    return names;
}

Panel designPanel(const RunResults& finished, const PanelRequest& request,
                  const ExecutionSettings& execution, const PanelSearch& search,
                  const PanelObserver* observer) {
    const RunParameters& run = finished.parameters;
    const std::size_t count = finished.loci.size();
    Panel panel;
    panel.targetPower = request.targetPower;
    panel.simulated = request.simulate;
    panel.lociCount = count;
    panel.measures = panelMeasures(run, request.simulate);
    const ColumnTable table = buildColumnTable(run, finished.perLocus, MeasureOutput::Exports);
    for (const std::string& name : panelStrategyNames(run)) panel.strategies.push_back({name, {}});
    if (count == 0) return panel;

    // What the run's computations freed goes back first, so that the design's peak is its own.
    returnFreedMemory();
    WorkerPool* pool = execution.pool;
    DesignProgress progress(observer, panel.strategies, count);
    Design d{finished, request, search, pool, std::vector<LocusTable>(count),
             std::vector<double>(count), progress};
    parallelFor(pool, static_cast<std::int64_t>(count), [&](std::int64_t i, unsigned) {
        const auto l = static_cast<std::size_t>(i);
        d.tables[l] = makeLocusTable(finished.loci[l], run);
    });
    for (std::size_t i = 0; i < count; ++i) d.singlePower[i] = analyticalPower(finished.perLocus[i]);

    const MarkerRanks ranks = rankMarkers(table);
    const std::size_t greedy = panel.strategies.size() - 1;
    std::vector<std::vector<std::size_t>> orders;
    for (std::size_t s = 0; s < greedy; ++s) orders.push_back(rankOrder(ranks.ranks[s]));
    // The rank strategies side by side, as many as their tables fit in the work memory; each
    // strategy's rows are its own, whichever thread computes them.
    const unsigned lanes = lanesWithin(search, growingStrategyBytes(run), slotCount(pool));
    const unsigned greedyLanes = lanesWithin(search, extendedTestBytes(run), slotCount(pool));
    std::vector<Workspace> spaces(std::max(lanes, greedyLanes));
    for (std::size_t s = 0; s < greedy; ++s) progress.setWeight(s, 1.0 / lanes);
    std::atomic<std::size_t> next{0};
    parallelFor(
        pool, lanes,
        [&](std::int64_t, unsigned slot) {
            for (std::size_t s = next++; s < greedy; s = next++)
                growAlong(d, s, orders[s], spaces[slot], panel.strategies[s]);
        },
        lanes);
    // Greedy's lanes hold bins only; the tables of the other lanes go, back to the system
    // (the allocator keeps freed blocks of every thread otherwise).
    for (std::size_t i = 1; i < spaces.size(); ++i) {
        spaces[i].current = GrowingTest{};
        spaces[i].next = GrowingTest{};
    }
    returnFreedMemory();
    Greedy(d, greedy, std::span<const PanelStrategy>(panel.strategies.data(), greedy), orders,
           std::span<Workspace>(spaces.data(), greedyLanes))
        .run(panel.strategies[greedy]);

    if (run.ratioTest == RatioTest::Accurate) accurateRows(finished, pool, panel);
    for (PanelStrategy& strategy : panel.strategies) fillCombinedValues(finished, strategy);
    if (request.simulate && !simulatedTestUndetermined(run)) simulateRows(finished, pool, panel);
    return panel;
}

const PanelRow* panelRow(const PanelStrategy& strategy, std::size_t k) {
    const auto it = std::lower_bound(strategy.rows.begin(), strategy.rows.end(), k,
                                     [](const PanelRow& r, std::size_t key) { return r.k < key; });
    return it != strategy.rows.end() && it->k == k ? &*it : nullptr;
}

std::vector<std::size_t> panelLoci(const PanelStrategy& strategy, std::size_t k) {
    const PanelRow* row = panelRow(strategy, k);
    if (!row) return {};
    // Back to the last row that lists its loci (or the first row), then forward.
    std::size_t at = static_cast<std::size_t>(row - strategy.rows.data());
    std::size_t from = at;
    while (from > 0 && strategy.rows[from].locus != kNoLocus) --from;
    std::vector<std::size_t> loci;
    if (strategy.rows[from].locus == kNoLocus) loci = strategy.rows[from].loci;
    else loci.push_back(strategy.rows[from].locus);
    for (std::size_t j = from + 1; j <= at; ++j) loci.push_back(strategy.rows[j].locus);
    return loci;
}

std::optional<std::size_t> smallestPanelReaching(const PanelStrategy& strategy, double target) {
    for (std::size_t j = 0; j < strategy.rows.size(); ++j) {
        if (strategy.rows[j].k != j + 1) break;
        if (analyticalPower(strategy.rows[j].values) >= target) return j + 1;
    }
    return std::nullopt;
}

double panelPower(const PanelRow& row) { return analyticalPower(row.values); }

bool stoppedEarly(const PanelStrategy& strategy, std::size_t lociCount) {
    return !strategy.rows.empty() && strategy.lastK + 1 < lociCount;
}

std::size_t plottedPanelSizes(const Panel& panel) {
    std::size_t last = 0;
    bool early = false;
    for (const PanelStrategy& s : panel.strategies) {
        early = early || stoppedEarly(s, panel.lociCount);
        last = std::max(last, s.lastK);
    }
    return early ? last : panel.lociCount;
}

const PanelStrategy* findStrategy(const Panel& panel, const std::string& name) {
    for (const PanelStrategy& s : panel.strategies)
        if (s.name == name) return &s;
    return nullptr;
}

}  // namespace velkonar
