#include "run/driver.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <exception>
#include <limits>
#include <mutex>
#include <cstdio>
#include <stdexcept>
#include <iostream>
#include <new>
#include <sstream>

#include "common/stop.h"
#include "estimators/estimator_precision.h"
#include "genetics/outcomes.h"
#include "lrtest/likelihood_ratio_test.h"
#include "relatedness/relatedness_informativeness.h"
#include "relationship/exclusion.h"
#include "report/extra_report.h"
#include "report/measures.h"
#include "report/results_file.h"
#include "run/exports.h"
#include "run/html_report.h"
#include "run/input.h"
#include "run/output_file.h"
#include "run/panel.h"
#include "run/progress.h"
#include "parallel/ordered_failures.h"
#include "parallel/worker_pool.h"

namespace velkonar {
namespace {

std::string locusLine(int index, const LocusData& locus) {
    char line[64];
    std::snprintf(line, sizeof line, "Locus %6d  :  %-10.10s #Alleles=%6d", index,
                  locus.name.c_str(), locus.alleleCount);
    return line;
}

std::string formatBytes(double bytes) {
    char text[32];
    if (bytes >= 1e9) std::snprintf(text, sizeof text, "%.1f GB", bytes / 1e9);
    else std::snprintf(text, sizeof text, "%.0f MB", std::max(bytes / 1e6, 1.0));
    return text;
}

std::string trimTrailingBlanks(std::string s) {
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

template <typename Announcer>
void announce(Announcer& observer, int locus, const char* analysis) {
    observer.announce(locus, analysis);
}

// Tells the user before the loop about loci whose r_Infor needs an outcome count far
// beyond the usual, so that a long wait is expected rather than suspected as a hang.
void warnAboutCostlyLoci(const RunParameters& run, std::span<const LocusData> loci,
                         Console& console) {
    constexpr double kCostlyOutcomeIntegrals = 1e9;
    for (std::size_t i = 0; i < loci.size(); ++i) {
        const LocusData& locus = loci[i];
        if (locus.dominance != 1 && run.dyadType != DyadType::HH) continue;
        const double outcomes = static_cast<double>(codominantOutcomeCount(
            run.dyadType, locus.alleleCount, DiploidPairing::Ordered));
        if (outcomes > kCostlyOutcomeIntegrals && console.err) {
            *console.err << "velkonar: locus " << (i + 1) << " (" << trimTrailingBlanks(locus.name)
                         << ") has " << locus.alleleCount << " alleles: about " << outcomes
                         << " outcome evaluations per measure; this locus will take very long\n";
        }
    }
}

// Rough memory needs of the analyses that hold tables, for the message when memory runs
// out (the others need next to nothing).
constexpr double kRatioRowBytes = 3 * sizeof(double) + sizeof(int);

// The integrations hold one block of outcomes at a time.
double relatednessBytes(const RunParameters& run, const LocusData& locus) {
    const double outcomes = static_cast<double>(
        codominantOutcomeCount(run.dyadType, locus.alleleCount, DiploidPairing::Unordered));
    return 64.0 * std::min(outcomes, static_cast<double>(OutcomeBlocking{}.outcomesPerBlock));
}

double testBytes(const RunParameters& run, std::span<const LocusData> loci) {
    double rows = 0.0;
    for (const LocusData& locus : loci)
        rows = std::max(rows, static_cast<double>(codominantOutcomeCount(
                                  run.dyadType, locus.alleleCount, DiploidPairing::Unordered)));
    if (loci.size() > 1) rows = std::max(rows, static_cast<double>(run.maxTablePoints));
    const double simulated = std::max(run.simulationReplicates, 0) * (3.0 * sizeof(double) + sizeof(int));
    return 4.0 * rows * kRatioRowBytes + simulated;
}

std::string taskName(int locus, const LocusData* data, const char* analysis) {
    if (locus == 0) return std::string(analysis) + " over all loci";
    return std::string(analysis) + " of locus " + std::to_string(locus) + " (" +
           trimTrailingBlanks(data->name) + ")";
}

// Runs one analysis; a failed allocation becomes OutOfMemory naming it and its needs.
template <typename Analysis>
auto guarded(int locus, const LocusData* data, const char* analysis, double bytes,
             Analysis&& run) {
    try {
        return run();
    } catch (const std::bad_alloc&) {
        throw OutOfMemory(taskName(locus, data, analysis), bytes);
    } catch (const std::length_error&) {
        throw OutOfMemory(taskName(locus, data, analysis), bytes);
    }
}

// Every measure of one locus but the simulated test, which draws from the run's streams
// and so must keep its place in the order of draws.
template <typename Announcer>
LocusResults measureLocus(int index, const LocusData& locus, const RunParameters& run,
                          const ExecutionSettings& settings, Announcer& observer) {
    LocusResults r;
    // Measures of one value from the locus alone are computed through their table rows.
    for (const MeasureRow& row : measureTable()) {
        if (!row.compute || !runHasMeasure(row, run) || !locusHasMeasure(row, locus)) continue;
        announce(observer, index, row.analysis);
        valueOf(r, row.id) = row.compute(locus, run);
    }
    announce(observer, index, "estimator precision");
    const std::array<double, 5> precision = estimatorPrecision(locus, run);
    for (int k = LL; k <= W; ++k) valueOf(r, precisionOf(k)) = precision[k];
    announce(observer, index, "informativeness for relatedness");
    valueOf(r, Measure::RelatednessInformativeness) =
        guarded(index, &locus, "informativeness for relatedness", relatednessBytes(run, locus),
                [&] { return informativenessForRelatedness(locus, run, settings); });
    announce(observer, index, "likelihood-ratio test");
    const std::span<const LocusData> one(&locus, 1);
    const TestValues exact = guarded(index, &locus, "likelihood-ratio test", testBytes(run, one),
                                     [&] { return analyticalRatioTest(one, run); });
    valueOf(r, Measure::Threshold) = exact.threshold;
    valueOf(r, Measure::Power) = exact.power;
    return r;
}

void storeSimulated(LocusResults& r, const SimulatedValues& simulated) {
    valueOf(r, Measure::SimulatedThreshold) = simulated.threshold;
    valueOf(r, Measure::SimulatedPower) = simulated.power;
}

// Multilocus exclusion probability of the per-locus values of entries 1..L.
double multilocusExclusion(std::span<const LocusData> loci, std::span<const LocusResults> results) {
    std::vector<double> perLocus;
    std::vector<int> dominance;
    for (std::size_t i = 0; i < loci.size(); ++i) {
        perLocus.push_back(valueOf(results[i + 1], Measure::ExclusionProbability));
        dominance.push_back(loci[i].dominance);
    }
    return combineExclusionProbabilities(perLocus, dominance);
}

// Loci whose informativeness for relatedness has more outcomes than this are measured one
// at a time, each with every thread of the pool, so that their tables are never in memory
// side by side; smaller loci are measured side by side, one to a thread.
constexpr double kSideBySideOutcomes = 2e5;

bool measuredAlone(const RunParameters& run, const LocusData& locus) {
    return static_cast<double>(codominantOutcomeCount(run.dyadType, locus.alleleCount,
                                                      DiploidPairing::Unordered)) >
           kSideBySideOutcomes;
}

// The run's work in its plain order: for each locus its measures, then its simulated test;
// then the multilocus test, exact and simulated. Work may run in any order and side by side
// (the simulations keep theirs, since they share the random streams); what the run shows
// stays that of the plain order: a locus's console line once every locus before it is
// done, and of several failures the first in that order.
class Schedule {
public:
    Schedule(std::span<const LocusData> loci, Console* console, const AnalysisObserver* observer)
        : loci_(loci), console_(console), observer_(observer),
          done_(loci.size() + 2, 0), failures_(2 * (loci.size() + 2)) {
        const std::lock_guard<std::mutex> lock(mutex_);
        showDueLines();
    }

    // Unit keys in the plain order: 2 i for the measures of locus i (1..L, L + 1 for the
    // multilocus exact test), 2 i + 1 for its simulated test.
    static std::int64_t measuresKey(std::size_t i) { return 2 * static_cast<std::int64_t>(i); }
    static std::int64_t simulationKey(std::size_t i) { return measuresKey(i) + 1; }

    // Runs work(), unless a unit before it in the plain order failed already.
    template <typename Work>
    void unit(std::int64_t key, Work&& work) {
        if (!failures_.run(key, std::forward<Work>(work))) return;
        const std::lock_guard<std::mutex> lock(mutex_);
        ++done_[static_cast<std::size_t>(key / 2)];
        showDueLines();
    }

    // Observer calls from any thread, one at a time.
    void announce(int locus, const char* analysis) {
        if (!observer_ || !observer_->analysisStarted) return;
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
    // A locus's measures and its simulation make two units; the console line of locus i is
    // due once loci 1..i-1 are done.
    void showDueLines() {
        while (shown_ < loci_.size() && (shown_ == 0 || done_[shown_] == 2)) {
            ++shown_;
            if (!console_) continue;
            if (observer_ && observer_->consoleLineComing)
                observer_->consoleLineComing(observer_->context);
            showLine(*console_, locusLine(static_cast<int>(shown_), loci_[shown_ - 1]));
        }
    }

    std::span<const LocusData> loci_;
    Console* console_;
    const AnalysisObserver* observer_;
    std::mutex mutex_;
    std::vector<int> done_;  // units done, by locus
    std::size_t shown_ = 0;  // console lines shown
    FirstFailureInOrder failures_;  // by unit key
};

// The units of a run, each writing only its own entries: the measures of locus i into
// results[i], the simulations into `simulated` (kept apart, since they run beside the
// measures), the multilocus exact test into results[0].
struct RunWork {
    const RunParameters& run;
    std::span<const LocusData> loci;
    RandomStreams& streams;
    const ExecutionSettings& settings;
    Schedule& schedule;
    std::vector<LocusResults> results;
    std::vector<SimulatedValues> simulated;

    std::span<const LocusData> one(std::size_t i) const { return loci.subspan(i - 1, 1); }

    // The simulations one after another, in the order of their draws.
    void simulations() {
        for (std::size_t i = 1; i <= loci.size(); ++i)
            schedule.unit(Schedule::simulationKey(i), [&] {
                simulated[i] = guarded(static_cast<int>(i), &loci[i - 1], "likelihood-ratio test",
                                       testBytes(run, one(i)),
                                       [&] { return simulatedRatioTest(one(i), run, streams); });
            });
        if (loci.size() > 1)
            schedule.unit(Schedule::simulationKey(loci.size() + 1), [&] {
                simulated[0] = guarded(0, nullptr, "likelihood-ratio test", testBytes(run, loci),
                                       [&] { return simulatedRatioTest(loci, run, streams); });
            });
    }
    void multilocusExact() {
        if (loci.size() < 2) return;
        schedule.unit(Schedule::measuresKey(loci.size() + 1), [&] {
            schedule.announce(0, "multilocus likelihood-ratio test");
            const TestValues exact =
                guarded(0, nullptr, "likelihood-ratio test", testBytes(run, loci),
                        [&] { return analyticalRatioTest(loci, run, settings); });
            valueOf(results[0], Measure::Threshold) = exact.threshold;
            valueOf(results[0], Measure::Power) = exact.power;
        });
    }
    void measure(std::size_t i) {
        schedule.unit(Schedule::measuresKey(i), [&] {
            results[i] = measureLocus(static_cast<int>(i), loci[i - 1], run, settings, schedule);
        });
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

}  // namespace

std::vector<LocusResults> computeResults(const RunParameters& run, std::span<const LocusData> loci,
                                         RandomStreams& streams, const ExecutionSettings& execution,
                                         Console* console, const AnalysisObserver* observer) {
    Schedule schedule(loci, console, observer);
    ExecutionSettings settings = execution;
    if (observer && observer->analysisProgress) {
        settings.progress = &Schedule::progress;
        settings.progressContext = &schedule;
    }
    RunWork work{run,      loci, streams, settings, schedule, std::vector<LocusResults>(loci.size() + 1),
                 std::vector<SimulatedValues>(loci.size() + 1)};
    auto simulations = [&] { work.simulations(); };
    auto multilocus = [&] { work.multilocusExact(); };
    Background simulated(execution.pool), combined(execution.pool);
    simulated.start(simulations);
    combined.start(multilocus);
    work.measureAll(execution.pool);
    combined.join();
    simulated.join();
    schedule.rethrowFirstFailure();

    std::vector<LocusResults>& results = work.results;
    for (std::size_t i = 0; i < results.size(); ++i) storeSimulated(results[i], work.simulated[i]);
    if (loci.size() > 1)
        valueOf(results[0], Measure::ExclusionProbability) = multilocusExclusion(loci, results);
    return results;
}

namespace {

// The computations on the run's pool; memory that runs out ends the run with a message
// naming the analysis.
std::vector<LocusResults> computeOrStop(const RunParameters& run, std::span<const LocusData> loci,
                                        RandomStreams& streams, const RunOptions& options,
                                        WorkerPool& pool, Console& console, ProgressLine& progress) {
    const AnalysisObserver observer = progress.observer();
    Console* locusConsole = options.quiet ? nullptr : &console;
    try {
        ExecutionSettings execution;
        execution.pool = &pool;
        return computeResults(run, loci, streams, execution, locusConsole,
                              options.progress ? &observer : nullptr);
    } catch (const OutOfMemory& failure) {
        progress.clear();
        if (console.err)
            *console.err << "velkonar: out of memory: the " << failure.what() << " needs about "
                         << formatBytes(failure.estimatedBytes)
                         << " for its tables; lower maximum table points or simulation "
                            "replicates, or use a machine with more memory\n";
        showFreeForm(console, "Not enough memory for the computations");
        throw RunStopped(kExitOutputError);
    }
}

[[noreturn]] void stopOnPanelOption(Console& console, const std::string& message) {
    if (console.err) *console.err << "velkonar: " << message << "\n";
    throw RunStopped(kExitUsage);
}

// The panel options that need the input: checked before anything is computed.
void checkPanelOptions(const RunOptions& options, const RunParameters& run,
                       std::size_t locusCount, Console& console) {
    if (options.panelSimulate && run.simulationReplicates < 1)
        stopOnPanelOption(console, "--panel-simulate: the input has no simulation replicates");
    if (!options.writePanel) return;
    const RunOptions::PanelExtract& extract = *options.writePanel;
    const std::vector<std::string> names = panelStrategyNames(run);
    if (std::find(names.begin(), names.end(), extract.strategy) == names.end()) {
        std::string known;
        for (const std::string& n : names) known += (known.empty() ? "" : ", ") + n;
        stopOnPanelOption(console, "--write-panel: unknown strategy \"" + extract.strategy +
                                       "\" (this run has " + known + ")");
    }
    if (extract.size < 1 || extract.size > static_cast<long long>(locusCount))
        stopOnPanelOption(console, "--write-panel: panel size " + std::to_string(extract.size) +
                                       " is outside 1.." + std::to_string(locusCount));
}

// The export files asked for, in a fixed order; the first that cannot be written ends the
// run (the results file is complete by then).
void writeExports(const RunOptions& options, const RunResults& finished, Console& console) {
    struct Export {
        const std::optional<std::string>& path;
        void (*write)(std::ostream&, const RunResults&);
    };
    const Export exports[] = {{options.tsvPath, &writeTsv},
                              {options.tsvMultilocusPath, &writeMultilocusTsv},
                              {options.jsonPath, &writeJson},
                              {options.extraPath, [](std::ostream& out, const RunResults& r) {
                                   writeExtraReport(out, r.parameters, r.loci, r.results);
                               }},
                              {options.panelPath,
                               [](std::ostream& out, const RunResults& r) {
                                   writePanelTsv(out, *r.panel, r);
                               }},
                              {options.panelPlotPath,
                               [](std::ostream& out, const RunResults& r) {
                                   writePanelPlot(out, *r.panel, r);
                               }}};
    const auto written = [&](const std::string& path, const std::string& failure) {
        if (failure.empty()) return;
        if (console.err)
            *console.err << "velkonar: cannot write export file " << path << ": " << failure
                         << "\n";
        throw RunStopped(kExitOutputError);
    };
    for (const Export& e : exports) {
        if (!e.path) continue;
        written(*e.path,
                writeFileAtomically(*e.path, [&](std::ostream& out) { e.write(out, finished); }));
    }
    if (options.htmlPath) {
        HtmlReportContext context;
        context.inputName = options.inputPath;
        context.version = kProgramVersion;
        if (finished.panel) {
            context.targetPower = finished.panel->targetPower;
            for (const PanelStrategy& strategy : finished.panel->strategies) {
                HtmlPanelCurve curve;
                curve.strategy = strategy.name;
                for (const PanelRow& row : strategy.rows) curve.power.push_back(row.exact.power);
                const auto needed = smallestPanelReaching(strategy, finished.panel->targetPower);
                if (needed) curve.neededSize = static_cast<int>(*needed);
                context.panel.push_back(std::move(curve));
            }
        }
        written(*options.htmlPath, writeFileAtomically(*options.htmlPath, [&](std::ostream& out) {
                    writeHtmlReport(out, finished, context);
                }));
    }
    if (!options.writePanel) return;
    const RunOptions::PanelExtract& extract = *options.writePanel;
    const std::string failure = writeFileAtomically(extract.path, [&](std::ostream& out) {
        writePanelInput(out, *finished.panel, finished, extract.strategy,
                        static_cast<std::size_t>(extract.size));
    });
    if (failure.empty()) return;
    if (console.err)
        *console.err << "velkonar: cannot write panel input file " << extract.path << ": "
                     << failure << "\n";
    throw RunStopped(kExitOutputError);
}

int runStages(const RunOptions& options, Console& console) {
    RunInput input = readRunParametersFromPath(
        options.inputPath, console, options.inputNamed ? options.inputPath : "VELKONAR.DAT");
    RunParameters& run = input.parameters;
    if (options.seed) run.randomSeed = *options.seed;
    run.relatednessIntegration = options.integration;
    if (options.outputPath) run.outputFileName = *options.outputPath;
    const std::string resultsPath = trimTrailingBlanks(run.outputFileName);

    if (options.panelWanted()) checkPanelOptions(options, run, input.loci.size(), console);

    warnAboutCostlyLoci(run, input.loci, console);
    RandomStreams streams = makeRandomStreams(run.randomSeed);
    ProgressLine progress(console.err, options.progress);
    WorkerPool pool(threadsToUse(options.threads));
    const std::vector<LocusResults> results =
        computeOrStop(run, input.loci, streams, options, pool, console, progress);
    progress.clear();

    const std::string failure = writeFileAtomically(resultsPath, [&](std::ostream& out) {
        writeResultsFile(out, run, input.loci, results);
    });
    if (!failure.empty()) {
        showFreeForm(console, "Cannot write results file \"" + resultsPath + "\": " + failure);
        if (console.err)
            *console.err << "velkonar: cannot write results file " << resultsPath << ": "
                         << failure << "\n";
        waitForKeyAndStop(console, kExitOutputError);
    }
    const bool extraMeasures = options.extraMeasures || options.extraPath.has_value();
    RunResults finished{run, input.loci, results, extraMeasures};
    // The panels come after the results file, which never waits for them.
    std::optional<Panel> panel;
    if (options.panelWanted()) {
        ExecutionSettings execution;
        execution.pool = &pool;
        PanelRequest request;
        request.targetPower = options.targetPower.value_or(request.targetPower);
        request.simulate = options.panelSimulate;
        panel = designPanel(finished, request, execution);
        finished.panel = &*panel;
    }
    writeExports(options, finished, console);
    showLine(console, "");
    showLine(console, "Program completed successfully!");
    char name[32];
    std::snprintf(name, sizeof name, "%-16s", run.outputFileName.c_str());
    showLine(console, std::string("Analysis results are in file ") + name);
    if (panel && !options.quiet) {
        showLine(console, "");
        for (const std::string& line : panelSummaryLines(*panel, finished)) showLine(console, line);
    }
    waitForKeyAndStop(console, kExitSuccess);
}

}  // namespace

int runVelkonar(const RunOptions& options, Console& console) {
    try {
        try {
            return runStages(options, console);
        } catch (const NumericFailure& failure) {
            showFreeForm(console, failure.what());
            pauseAndStop(console, failure.pauseSeconds, kExitNumericFailure);
        }
    } catch (const RunStopped& stop) {
        return stop.exitStatus;
    } catch (const std::bad_alloc&) {
        if (console.err) *console.err << "velkonar: out of memory\n";
        return kExitOutputError;
    }
}

}  // namespace velkonar
