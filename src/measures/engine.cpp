#include "measures/engine.h"

#include <algorithm>
#include <cstdint>
#include <mutex>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/stop.h"
#include "common/text.h"
#include "genetics/outcomes.h"
#include "measures/measures.h"
#include "parallel/ordered_failures.h"
#include "parallel/worker_pool.h"

namespace velkonar {
namespace {

std::string taskName(int locus, const LocusData* data, const char* analysis) {
    if (locus == 0) return std::string(analysis) + " over all loci";
    return std::string(analysis) + " of locus " + std::to_string(locus) + " (" +
           trimTrailingBlanks(data->name) + ")";
}

double peakBytes(const MeasureRow& row, std::span<const LocusData> loci, const RunParameters& run) {
    return row.peakBytes ? row.peakBytes(loci, run) : 0.0;
}

// Runs one analysis; a failed allocation becomes OutOfMemory naming it and its needs.
template <typename Analysis>
void guarded(const MeasureRow& row, int locus, std::span<const LocusData> loci,
             const RunParameters& run, Analysis&& analysis) {
    try {
        analysis();
    } catch (const std::bad_alloc&) {
        throw OutOfMemory(taskName(locus, locus ? &loci[0] : nullptr, row.analysis),
                          peakBytes(row, loci, run));
    } catch (const std::length_error&) {
        throw OutOfMemory(taskName(locus, locus ? &loci[0] : nullptr, row.analysis),
                          peakBytes(row, loci, run));
    }
}

std::span<double> slotsOf(LocusResults& r, const MeasureRow& row) {
    return std::span<double>(r.values).subspan(static_cast<std::size_t>(row.id),
                                               static_cast<std::size_t>(row.slotCount));
}

bool computedPerLocus(const MeasureRow& row) { return row.compute || row.fill; }

// Loci whose informativeness for relatedness has more outcomes than this are measured one
// at a time, each with every thread of the pool, so that their tables are never in memory
// side by side; smaller loci are measured side by side, one to a thread.
constexpr double kSideBySideOutcomes = 2e5;

bool measuredAlone(const RunParameters& run, const LocusData& locus) {
    return static_cast<double>(codominantOutcomeCount(run.dyadType, locus.alleleCount,
                                                      DiploidPairing::Unordered)) >
           kSideBySideOutcomes;
}

// The run's work in its plain order: for each locus its measures, then its measures that
// draw random numbers; then the multilocus values of both kinds. Work may run in any order
// and side by side (the random draws keep theirs, since they share the streams); what the
// run shows stays that of the plain order: a locus is due once every locus before it is
// done, and of several failures the first in that order.
class Schedule {
public:
    Schedule(std::span<const LocusData> loci, const AnalysisObserver* observer)
        : loci_(loci), observer_(observer), done_(loci.size() + 2, 0),
          failures_(2 * (loci.size() + 2)) {
        const std::lock_guard<std::mutex> lock(mutex_);
        showDue();
    }

    // Unit keys in the plain order: 2 i for the measures of locus i (1..L, L + 1 over all
    // loci), 2 i + 1 for its measures that draw random numbers.
    static std::int64_t measuresKey(std::size_t i) { return 2 * static_cast<std::int64_t>(i); }
    static std::int64_t drawingKey(std::size_t i) { return measuresKey(i) + 1; }

    // Runs work(), unless a unit before it in the plain order failed already.
    template <typename Work>
    void unit(std::int64_t key, Work&& work) {
        if (!failures_.run(key, std::forward<Work>(work))) return;
        const std::lock_guard<std::mutex> lock(mutex_);
        ++done_[static_cast<std::size_t>(key / 2)];
        showDue();
    }

    void announce(int locus, const char* analysis) {
        if (!observer_ || !observer_->analysisStarted || !analysis) return;
        const std::lock_guard<std::mutex> lock(mutex_);
        observer_->analysisStarted(observer_->context, locus, analysis);
    }
    static void progress(void* self, double share) {
        auto* s = static_cast<Schedule*>(self);
        const std::lock_guard<std::mutex> lock(s->mutex_);
        s->observer_->analysisProgress(s->observer_->context, share);
    }

    // After all units: the failure a plain run would have met first.
    void rethrowFirstFailure() const { failures_.rethrowFirst(); }

private:
    // A locus's two units; locus i is due once loci 1..i-1 are done.
    void showDue() {
        while (shown_ < loci_.size() && (shown_ == 0 || done_[shown_] == 2)) {
            ++shown_;
            if (observer_ && observer_->locusDue)
                observer_->locusDue(observer_->context, static_cast<int>(shown_),
                                    loci_[shown_ - 1]);
        }
    }

    std::span<const LocusData> loci_;
    const AnalysisObserver* observer_;
    std::mutex mutex_;
    std::vector<int> done_;  // units done, by locus
    std::size_t shown_ = 0;  // loci due so far
    FirstFailureInOrder failures_;  // by unit key
};

// The units of a run, each writing only its own slots: the measures of locus i into
// perLocus[i - 1] (those drawing random numbers into `drawn`, kept apart since they run
// beside the others), the multilocus values into `multilocus` and `drawnMultilocus`.
struct RunWork {
    const RunParameters& run;
    std::span<const LocusData> loci;
    RandomStreams& streams;
    const ExecutionSettings& settings;
    Schedule& schedule;
    std::vector<LocusResults> perLocus;
    std::vector<LocusResults> drawn;
    LocusResults multilocus;
    LocusResults drawnMultilocus;
    const std::span<const Measure>* only = nullptr;  // null: every measure of the run
    bool multilocusValues = true;  // false: the per-locus values alone

    bool wanted(const MeasureRow& row) const {
        return runHasMeasure(row, run) &&
               (!only || std::find(only->begin(), only->end(), row.id) != only->end());
    }

    void measureLocus(std::size_t i) {
        const LocusData& locus = loci[i - 1];
        const std::span<const LocusData> one = loci.subspan(i - 1, 1);
        const MeasureContext context{run, settings, nullptr};
        LocusResults& r = perLocus[i - 1];
        for (const MeasureRow& row : measureTable()) {
            if (row.drawsRandomNumbers || !computedPerLocus(row) || !wanted(row) ||
                !locusHasMeasure(row, locus))
                continue;
            schedule.announce(static_cast<int>(i), row.analysis);
            guarded(row, static_cast<int>(i), one, run, [&] {
                if (row.compute) valueOf(r, row.id) = row.compute(locus, run);
                else row.fill(locus, context, slotsOf(r, row));
            });
        }
    }

    // The drawing measures one after another, in the order of their draws.
    void drawingMeasures() {
        const MeasureContext context{run, settings, &streams};
        for (std::size_t i = 1; i <= loci.size(); ++i)
            schedule.unit(Schedule::drawingKey(i), [&] {
                const std::span<const LocusData> one = loci.subspan(i - 1, 1);
                for (const MeasureRow& row : measureTable()) {
                    if (!row.drawsRandomNumbers || !row.fill || !wanted(row) ||
                        !locusHasMeasure(row, loci[i - 1]))
                        continue;
                    guarded(row, static_cast<int>(i), one, run,
                            [&] { row.fill(loci[i - 1], context, slotsOf(drawn[i - 1], row)); });
                }
            });
        if (loci.size() < 2 || !multilocusValues) return;
        schedule.unit(Schedule::drawingKey(loci.size() + 1), [&] {
            for (const MeasureRow& row : measureTable()) {
                if (!row.drawsRandomNumbers || !row.overLoci || !wanted(row)) continue;
                guarded(row, 0, loci, run, [&] {
                    row.overLoci(loci, {}, context, slotsOf(drawnMultilocus, row));
                });
            }
        });
    }

    // The multilocus values that need no per-locus value.
    void overAllLoci() {
        if (loci.size() < 2 || !multilocusValues) return;
        const MeasureContext context{run, settings, nullptr};
        schedule.unit(Schedule::measuresKey(loci.size() + 1), [&] {
            for (const MeasureRow& row : measureTable()) {
                if (row.drawsRandomNumbers || !row.overLoci || row.overLociUsesPerLocus ||
                    !wanted(row))
                    continue;
                schedule.announce(0, row.analysis ? (std::string("multilocus ") + row.analysis).c_str()
                                                  : nullptr);
                guarded(row, 0, loci, run, [&] {
                    row.overLoci(loci, {}, context, slotsOf(multilocus, row));
                });
            }
        });
    }

    void measure(std::size_t i) {
        schedule.unit(Schedule::measuresKey(i), [&] { measureLocus(i); });
    }
    // Small loci side by side, one to a thread; large ones after them, one at a time.
    void measureAll(WorkerPool* pool) {
        std::vector<std::size_t> sideBySide, alone;
        for (std::size_t i = 1; i <= loci.size(); ++i)
            (measuredAlone(run, loci[i - 1]) ? alone : sideBySide).push_back(i);
        parallelFor(pool, static_cast<std::int64_t>(sideBySide.size()),
                    [&](std::int64_t k, unsigned) { measure(sideBySide[static_cast<std::size_t>(k)]); });
        for (const std::size_t i : alone) measure(i);
    }
};

// Copies the slots a row fills from `from` into `to`.
void takeSlots(const MeasureRow& row, const LocusResults& from, LocusResults& to) {
    for (int s = 0; s < row.slotCount; ++s)
        to.values[static_cast<std::size_t>(row.id) + static_cast<std::size_t>(s)] =
            from.values[static_cast<std::size_t>(row.id) + static_cast<std::size_t>(s)];
}

}  // namespace

namespace {

RunResults computeSelected(const RunParameters& run, std::span<const LocusData> loci,
                           const std::span<const Measure>* only, RandomStreams& streams,
                           const ExecutionSettings& execution, const AnalysisObserver* observer,
                           bool overLoci, bool explicitRequestMeasures) {
    Schedule schedule(loci, observer);
    ExecutionSettings settings = execution;
    if (observer && observer->analysisProgress) {
        settings.progress = &Schedule::progress;
        settings.progressContext = &schedule;
    }
    RunWork work{run,
                 loci,
                 streams,
                 settings,
                 schedule,
                 std::vector<LocusResults>(loci.size()),
                 std::vector<LocusResults>(loci.size()),
                 {},
                 {},
                 only,
                 overLoci};
    auto drawing = [&] { work.drawingMeasures(); };
    auto overAll = [&] { work.overAllLoci(); };
    Background drawn(execution.pool), combined(execution.pool);
    drawn.start(drawing);
    combined.start(overAll);
    work.measureAll(execution.pool);
    combined.join();
    drawn.join();
    schedule.rethrowFirstFailure();

    RunResults results{run, std::vector<LocusData>(loci.begin(), loci.end()),
                       std::move(work.perLocus), work.multilocus};
    for (const MeasureRow& row : measureTable()) {
        if (!row.drawsRandomNumbers) continue;
        for (std::size_t i = 0; i < loci.size(); ++i) takeSlots(row, work.drawn[i], results.perLocus[i]);
        takeSlots(row, work.drawnMultilocus, results.multilocus);
    }
    if (loci.size() > 1 && overLoci) {
        const MeasureContext context{run, execution, nullptr};
        for (const MeasureRow& row : measureTable())
            if (row.overLoci && row.overLociUsesPerLocus && !row.drawsRandomNumbers && work.wanted(row) &&
                (explicitRequestMeasures || !row.onExplicitRequest))
                row.overLoci(loci, results.perLocus, context, slotsOf(results.multilocus, row));
    }
    return results;
}

}  // namespace

RunResults computeResults(const RunParameters& run, std::span<const LocusData> loci,
                          RandomStreams& streams, const ExecutionSettings& execution,
                          const AnalysisObserver* observer, bool explicitRequestMeasures) {
    return computeSelected(run, loci, nullptr, streams, execution, observer, true,
                           explicitRequestMeasures);
}

RunResults computeResults(const RunParameters& run, std::span<const LocusData> loci,
                          std::span<const Measure> only, RandomStreams& streams,
                          const ExecutionSettings& execution, bool overLoci) {
    return computeSelected(run, loci, &only, streams, execution, nullptr, overLoci, true);
}

MemoryNeed largestMemoryNeed(const RunParameters& run, std::span<const LocusData> loci) {
    MemoryNeed need;
    for (const MeasureRow& row : measureTable()) {
        if (!row.peakBytes || !runHasMeasure(row, run)) continue;
        if (computedPerLocus(row))
            for (std::size_t i = 0; i < loci.size(); ++i) {
                const double bytes = row.peakBytes(loci.subspan(i, 1), run);
                if (bytes > need.bytes)
                    need = {taskName(static_cast<int>(i + 1), &loci[i], row.analysis), bytes};
            }
        if (row.overLoci && loci.size() > 1) {
            const double bytes = row.peakBytes(loci, run);
            if (bytes > need.bytes) need = {taskName(0, nullptr, row.analysis), bytes};
        }
    }
    return need;
}

}  // namespace velkonar
