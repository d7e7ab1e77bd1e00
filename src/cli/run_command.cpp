/*
 * Carries one run from the input file to an exit status. runStages() reads the input, applies the
 * options to it, makes the checks that need no computation, computes the loci, writes the results
 * file, and then designs the panel and writes the exports. This order keeps a bad option or path
 * from costing a long computation, and leaves a complete results file behind if a later step
 * fails. Helpers end the run by throwing RunStopped with a status, which runVelkonar() turns into
 * its return value.
 */
#include "cli/run_command.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <new>
#include <sstream>

#include "cli/input_dialogue.h"
#include "cli/memory_limit.h"
#include "cli/output_file.h"
#include "cli/progress.h"
#include "common/stop.h"
#include "common/text.h"
#include "genetics/outcomes.h"
#include "measures/engine.h"
#include "measures/measure_functions.h"
#include "panel/panel.h"
#include "parallel/worker_pool.h"
#include "report/exports.h"
#include "report/extra_report.h"
#include "report/html_report.h"
#include "report/panel_files.h"
#include "report/results_file.h"

namespace velkonar {
namespace {

// The name is padded to and cut at 10 characters, which keeps the columns aligned and the line
// well within its buffer.
std::string locusLine(int index, const LocusData& locus) {
    char line[64];
    std::snprintf(line, sizeof line, "Locus %6d  :  %-10.10s #Alleles=%6d", index,
                  locus.name.c_str(), locus.alleleCount);
    return line;
}

// Tells the user before the loop about loci whose r_Infor needs an outcome count far
// beyond the usual, so that a long wait is expected rather than suspected as a hang.
void warnAboutCostlyLoci(const RunParameters& run, std::span<const LocusData> loci,
                         Console& console) {
    constexpr double kCostlyOutcomeIntegrals = 1e9;
    for (std::size_t i = 0; i < loci.size(); ++i) {
        const LocusData& locus = loci[i];
        // A locus is weighed only if its dominance is 1 or the dyad type is HH; the others are
        // passed over without a count.
        if (locus.dominance != 1 && run.dyadType != DyadType::HH) continue;
        // The count is compared as a double, the type of the limit. Exceeding the limit only
        // prints a warning; the locus is still computed.
        const double outcomes = static_cast<double>(codominantOutcomeCount(
            run.dyadType, locus.alleleCount, DiploidPairing::Ordered));
        if (outcomes > kCostlyOutcomeIntegrals && console.err) {
            *console.err << "velkonar: locus " << (i + 1) << " (" << trimTrailingBlanks(locus.name)
                         << ") has " << locus.alleleCount << " alleles: about " << outcomes
                         << " outcome evaluations per measure; this locus will take very long\n";
        }
    }
}

}  // namespace

namespace {

// The engine's calls: the progress line when asked for, and each locus's console line
// when it is due (the progress line cleared first, so that it never runs into the line).
struct RunObserver {
    // Held by reference, so the progress line must outlive this object.
    ProgressLine& progress;
    Console* console;  // null: quiet

    // The engine takes plain function pointers and a void pointer, so these functions are static
    // and cast the context back. The context must be a RunObserver here, whereas ProgressLine's
    // own callbacks expect a ProgressLine; hence the forwarding.
    static void started(void* self, int locus, const char* analysis) {
        ProgressLine::started(&static_cast<RunObserver*>(self)->progress, locus, analysis);
    }
    static void advanced(void* self, double share) {
        ProgressLine::advanced(&static_cast<RunObserver*>(self)->progress, share);
    }
    static void due(void* self, int locus, const LocusData& data) {
        auto* o = static_cast<RunObserver*>(self);
        // A quiet run prints no locus line, so the progress line can stay as it is.
        if (!o->console) return;
        o->progress.clear();
        showLine(*o->console, locusLine(locus, data));
    }
};

// The computations on the run's pool; memory that runs out ends the run with a message
// naming the analysis.
RunResults computeOrStop(const RunParameters& run, std::span<const LocusData> loci,
                         RandomStreams& streams, const RunOptions& options, WorkerPool& pool,
                         Console& console, ProgressLine& progress) {
    // The observer keeps a pointer to this local object, which is enough because computeResults()
    // is called before this function returns.
    RunObserver context{progress, options.quiet ? nullptr : &console};
    AnalysisObserver observer;
    observer.context = &context;
    // The locus lines are hooked up whether or not progress is shown; RunObserver itself drops
    // them in a quiet run. The two progress callbacks are set only on request.
    observer.locusDue = &RunObserver::due;
    if (options.progress) {
        observer.analysisStarted = &RunObserver::started;
        observer.analysisProgress = &RunObserver::advanced;
    }
    try {
        ExecutionSettings execution;
        execution.pool = &pool;
        // The measures only --extra-measures shows are left out of runs that show none.
        return computeResults(run, loci, streams, execution, &observer, options.extraMeasures);
    } catch (const OutOfMemory& failure) {
        // Cleared first, so that the message does not start in the middle of the progress line.
        // Turning the failure into RunStopped gives the run its exit status; a std::bad_alloc that
        // is not an OutOfMemory passes on to runVelkonar().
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

// The analysis needing the most memory, against the limit: a run that cannot fit stops
// before computing rather than hours later.
void checkMemoryNeed(const RunParameters& run, std::span<const LocusData> loci,
                     const RunOptions& options, Console& console) {
    // The user's limit takes precedence over the memory found available. With neither known, the
    // check is skipped and the run goes ahead.
    const std::optional<double> limit =
        options.maxMemoryBytes ? options.maxMemoryBytes : availableMemoryBytes();
    if (!limit) return;
    const MemoryNeed need = largestMemoryNeed(run, loci);
    // A need equal to the limit still passes; only a larger one stops the run. An empty task name
    // means there is nothing to compare.
    if (need.task.empty() || !(need.bytes > *limit)) return;
    if (console.err)
        *console.err << "velkonar: not enough memory: the " << need.task << " needs about "
                     << formatBytes(need.bytes) << " for its tables, more than the "
                     << formatBytes(*limit)
                     << (options.maxMemoryBytes ? " allowed by --max-memory"
                                                : " available (--max-memory sets the limit)")
                     << "; use fewer alleles (velkonar init --merge-rare), lower maximum table "
                        "points or simulation replicates, or give a larger --max-memory or a "
                        "machine with more memory\n";
    showFreeForm(console, "Not enough memory for the computations");
    throw RunStopped(kExitOutputError);
}

// Shared by the check before the computation and by the write after it, so both failures read the
// same and end with the same status. The message goes to the console and, if there is one, to the
// error stream.
[[noreturn]] void stopOnResultsFile(Console& console, const std::string& path,
                                    const std::string& failure) {
    showFreeForm(console, "Cannot write results file \"" + path + "\": " + failure);
    if (console.err)
        *console.err << "velkonar: cannot write results file " << path << ": " << failure << "\n";
    waitForKeyAndStop(console, kExitOutputError);
}

// Every file the run writes, checked before anything is computed: none may be an input or
// another output (status 2), and each must be creatable where it is named (status 5, with
// the message a failed write gives).
void checkOutputFiles(const RunOptions& options, const std::string& resultsPath,
                      Console& console) {
    // The role is the wording a clash message uses for the file. The results file can be named by
    // the input instead of -o, so the option is mentioned only when it was given.
    const std::string resultsRole =
        options.outputPath ? "the results file (-o)" : "the results file";
    // The input and the results file must stay the first two entries: the loop over the exports
    // below starts at index 2 and relies on it.
    std::vector<CommandFile> files = {{"the input file", options.inputPath, false},
                                      {resultsRole, resultsPath, true}};
    const std::pair<const char*, const std::optional<std::string>*> exports[] = {
        {"--tsv", &options.tsvPath},       {"--tsv-multilocus", &options.tsvMultilocusPath},
        {"--json", &options.jsonPath},     {"--html", &options.htmlPath},
        {"--extra", &options.extraPath},   {"--panel", &options.panelPath},
        {"--panel-plot", &options.panelPlotPath}};
    // Exports that were not asked for have an empty optional and are left out, so they can neither
    // clash nor fail.
    for (const auto& [role, path] : exports)
        if (*path) files.push_back({role, **path, true});
    if (options.writePanel) files.push_back({"--write-panel", options.writePanel->path, true});
    // Clashes are looked for before the test of whether files can be created, so a path that has
    // both problems ends with the usage status.
    const std::string clash = sameFileClash(files);
    if (!clash.empty()) {
        if (console.err) *console.err << "velkonar: " << clash << "\n";
        throw RunStopped(kExitUsage);
    }
    const std::string resultsObstacle = creationObstacle(resultsPath);
    if (!resultsObstacle.empty()) stopOnResultsFile(console, resultsPath, resultsObstacle);
    // Entry 0 is only read, and entry 1 was checked just above with its own message and key wait.
    for (std::size_t i = 2; i < files.size(); ++i) {
        const std::string obstacle = creationObstacle(files[i].path);
        if (obstacle.empty()) continue;
        // The role text picks the wording, so it must match the string under which the entry was
        // added above.
        const bool panelInput = files[i].role == std::string("--write-panel");
        if (console.err)
            *console.err << "velkonar: cannot write " << (panelInput ? "panel input" : "export")
                         << " file " << files[i].path << ": " << obstacle << "\n";
        throw RunStopped(kExitOutputError);
    }
}

// For mistakes in the options: one line on the error stream and the usage status, with no wait for
// a key.
[[noreturn]] void stopOnPanelOption(Console& console, const std::string& message) {
    if (console.err) *console.err << "velkonar: " << message << "\n";
    throw RunStopped(kExitUsage);
}

// The panel options that need the input: checked before anything is computed.
void checkPanelOptions(const RunOptions& options, const RunParameters& run,
                       std::size_t locusCount, Console& console) {
    // Tested ahead of the early return below, because a simulated panel can be asked for without
    // --write-panel.
    if (options.panelSimulate && run.simulationReplicates < 1)
        stopOnPanelOption(console, "--panel-simulate: the input has no simulation replicates");
    if (!options.writePanel) return;
    const RunOptions::PanelExtract& extract = *options.writePanel;
    // The valid names depend on the run's parameters, so they can be checked only once the input
    // is read. The message lists them, separated by commas.
    const std::vector<std::string> names = panelStrategyNames(run);
    if (std::find(names.begin(), names.end(), extract.strategy) == names.end()) {
        std::string known;
        for (const std::string& n : names) known += (known.empty() ? "" : ", ") + n;
        stopOnPanelOption(console, "--write-panel: unknown strategy \"" + extract.strategy +
                                       "\" (this run has " + known + ")");
    }
    // The locus count is converted to the signed type, so a negative size is compared as negative
    // and refused. Later conversions of the size to std::size_t rely on this range: with 20 loci,
    // 1 and 20 pass while 0 and 21 stop the run.
    if (extract.size < 1 || extract.size > static_cast<long long>(locusCount))
        stopOnPanelOption(console, "--write-panel: panel size " + std::to_string(extract.size) +
                                       " is outside 1.." + std::to_string(locusCount));
}

// The export files asked for, in a fixed order; the first that cannot be written ends the
// run (the results file is complete by then).
void writeExports(const RunOptions& options, const RunResults& finished, const Panel* panel,
                  Console& console) {
    ExportOptions exportOptions;
    // Asking for the --extra file alone also turns on the extra measures in the exports, but
    // everyMeasure follows --extra-measures only.
    exportOptions.extraMeasures = options.extraMeasures || options.extraPath.has_value();
    exportOptions.everyMeasure = options.extraMeasures;
    // May be null only when no panel file is asked for, since the panel writers below dereference
    // it without a test.
    exportOptions.panel = panel;
    using Writer = void (*)(std::ostream&, const RunResults&, const ExportOptions&);
    struct Export {
        const std::optional<std::string>& path;
        Writer write;
    };
    // The table order is the writing order. The lambdas capture nothing, as they must to convert
    // to plain function pointers; what they need therefore travels in ExportOptions.
    const Export exports[] = {
        {options.tsvPath, &writeTsv},
        {options.tsvMultilocusPath, &writeMultilocusTsv},
        {options.jsonPath, &writeJson},
        {options.extraPath,
         [](std::ostream& out, const RunResults& r, const ExportOptions& o) {
             writeExtraReport(out, r, o.everyMeasure);
         }},
        {options.panelPath,
         [](std::ostream& out, const RunResults& r, const ExportOptions& o) {
             writePanelTsv(out, *o.panel, r);
         }},
        {options.panelPlotPath, [](std::ostream& out, const RunResults& r, const ExportOptions& o) {
             writePanelPlot(out, *o.panel, r);
         }}};
    // An empty failure text means the file was written; any other text is reported and ends the
    // run, so the files after it are not written.
    const auto written = [&](const std::string& path, const std::string& failure) {
        if (failure.empty()) return;
        if (console.err)
            *console.err << "velkonar: cannot write export file " << path << ": " << failure
                         << "\n";
        throw RunStopped(kExitOutputError);
    };
    for (const Export& e : exports) {
        if (!e.path) continue;
        written(*e.path, writeFileAtomically(*e.path, [&](std::ostream& out) {
                    e.write(out, finished, exportOptions);
                }));
    }
    // The page takes its own context instead of ExportOptions, so it is written outside the table.
    if (options.htmlPath) {
        HtmlReportContext context;
        context.inputName = options.inputPath;
        context.version = kProgramVersion;
        context.extraMeasures = exportOptions.extraMeasures;
        context.everyMeasure = exportOptions.everyMeasure;
        if (panel) {
            context.targetPower = panel->targetPower;
            // Power at k = 1..the sizes plotted, undetermined where a row was not computed.
            const std::size_t sizes = plottedPanelSizes(*panel);
            for (const PanelStrategy& strategy : panel->strategies) {
                HtmlPanelCurve curve;
                curve.strategy = strategy.name;
                // Filling every size first leaves gaps in the curve where no row exists, instead
                // of a power of zero.
                curve.power.assign(sizes, kUndetermined);
                // The row for k = 3 fills power[2]. Rows beyond the plotted sizes are dropped, and
                // k must be at least 1 for the index to hold.
                for (const PanelRow& row : strategy.rows)
                    if (row.k <= sizes) curve.power[row.k - 1] = panelPower(row);
                const auto needed = smallestPanelReaching(strategy, panel->targetPower);
                // Left at its default when no computed panel of the strategy reaches the target
                // power.
                if (needed) curve.neededSize = static_cast<int>(*needed);
                context.panel.push_back(std::move(curve));
            }
        }
        written(*options.htmlPath, writeFileAtomically(*options.htmlPath, [&](std::ostream& out) {
                    writeHtmlReport(out, finished, context);
                }));
    }
    // Written last, and apart from the table, because it needs a strategy and a size and has its
    // own failure message. Both values were validated by checkPanelOptions() before the
    // computation.
    if (!options.writePanel) return;
    const RunOptions::PanelExtract& extract = *options.writePanel;
    const std::string failure = writeFileAtomically(extract.path, [&](std::ostream& out) {
        writePanelInput(out, *panel, finished, extract.strategy,
                        static_cast<std::size_t>(extract.size));
    });
    if (failure.empty()) return;
    if (console.err)
        *console.err << "velkonar: cannot write panel input file " << extract.path << ": "
                     << failure << "\n";
    throw RunStopped(kExitOutputError);
}

// The panel design on the run's pool, with its progress on the progress line.
Panel designPanelShowingProgress(const RunOptions& options, const RunResults& finished,
                                 WorkerPool& pool, ProgressLine& progress) {
    // Only the options given replace the request's defaults. A panel to be written needs its rows
    // computed: with 20 loci, size 12 asks for rows up to at least 12, while size 20 asks for
    // none.
    ExecutionSettings execution;
    execution.pool = &pool;
    PanelRequest request;
    request.targetPower = options.targetPower.value_or(request.targetPower);
    request.simulate = options.panelSimulate;
    if (options.panelMaxK) request.maxK = static_cast<std::size_t>(*options.panelMaxK);
    // The whole panel is written in input order, whatever the rows.
    if (options.writePanel &&
        static_cast<std::size_t>(options.writePanel->size) < finished.loci.size())
        request.rowsAtLeast = static_cast<std::size_t>(options.writePanel->size);
    PanelObserver observer;
    observer.context = &progress;
    // The context is the ProgressLine itself, unlike in computeOrStop(). The strategy and k form
    // the detail and the stage name stays the same, so the estimate of time left runs on across
    // strategies.
    observer.step = [](void* context, const std::string& strategy, std::size_t k, double share) {
        static_cast<ProgressLine*>(context)->stage("panel design",
                                                   strategy + ", k = " + std::to_string(k), share);
    };
    // Without --progress the design gets a null observer and reports no steps.
    Panel panel = designPanel(finished, request, execution, PanelSearch{},
                              options.progress ? &observer : nullptr);
    progress.clear();
    return panel;
}

// One line on standard error for each strategy whose rows end before L - 1.
void tellWherePanelsStopped(const Panel& panel, Console& console) {
    if (!console.err) return;
    // The hint about --panel-max-k is left out when that very limit ended the strategy, since the
    // user has evidently met it already.
    for (const PanelStrategy& s : panel.strategies)
        if (stoppedEarly(s, panel.lociCount))
            *console.err << "velkonar: panel design: " << s.name << " stopped at k = " << s.lastK
                         << " of " << panel.lociCount << " loci: " << panelStopReason(s, panel)
                         << (s.stop == PanelStop::MaxK ? "" : " (--panel-max-k K computes k = 1..K)")
                         << "\n";
}

// Has no return statement: the successful end also leaves through waitForKeyAndStop(), so code
// added after that call would not run.
int runStages(const RunOptions& options, Console& console) {
    RunInput input = readRunParametersFromPath(
        options.inputPath, console, options.inputNamed ? options.inputPath : "VELKONAR.DAT");
    RunParameters& run = input.parameters;
    // The options override the input's values here, before anything uses them: the random streams
    // are made from the seed, and the results path from the output name.
    if (options.seed) run.randomSeed = *options.seed;
    run.relatednessIntegration = options.integration;
    run.ratioTest = options.ratioTest;
    run.importanceSimulation = options.importanceSimulation;
    if (options.outputPath) run.outputFileName = *options.outputPath;
    // Blanks at the end of the name are not part of the path, so the checks and the write use the
    // trimmed form.
    const std::string resultsPath = trimTrailingBlanks(run.outputFileName);

    // The checks run before the worker pool exists. Wrong panel options are reported first, then
    // file problems, then a lack of memory.
    if (options.panelWanted()) checkPanelOptions(options, run, input.loci.size(), console);
    checkOutputFiles(options, resultsPath, console);
    checkMemoryNeed(run, input.loci, options, console);

    warnAboutCostlyLoci(run, input.loci, console);
    if (simulatedTestUndetermined(run) && console.err)
        *console.err << "velkonar: " << simulationUndeterminedReason(run)
                     << "; the exports and the page show them as undetermined (NA), the results "
                        "file keeps the simulation's numbers\n";
    RandomStreams streams = makeRandomStreams(run.randomSeed);
    ProgressLine progress(console.err, options.progress);
    // One pool serves both the loci and the panel design, so the thread count is settled once for
    // the run.
    WorkerPool pool(threadsToUse(options.threads));
    const RunResults finished =
        computeOrStop(run, input.loci, streams, options, pool, console, progress);
    // Removes the last progress text before the messages that follow; with nothing shown it does
    // nothing.
    progress.clear();

    const std::string failure = writeFileAtomically(resultsPath, [&](std::ostream& out) {
        writeResultsFile(out, finished);
    });
    // A failure here stops the run before the panel design and the exports, so these are not
    // produced without a results file.
    if (!failure.empty()) stopOnResultsFile(console, resultsPath, failure);
    // The panels come after the results file, which never waits for them.
    std::optional<Panel> panel;
    if (options.panelWanted()) {
        panel = designPanelShowingProgress(options, finished, pool, progress);
        tellWherePanelsStopped(*panel, console);
    }
    // Without a panel the pointer is null, which the exports take as having no panel to show.
    writeExports(options, finished, panel ? &*panel : nullptr, console);
    showLine(console, "");
    showLine(console, "Program completed successfully!");
    char name[32];
    std::snprintf(name, sizeof name, "%-16s", run.outputFileName.c_str());
    showLine(console, std::string("Analysis results are in file ") + name);
    // A quiet run leaves out the panel summary and the hint, but still prints the completion lines
    // above.
    if (panel && !options.quiet) {
        showLine(console, "");
        for (const std::string& line : panelSummaryLines(*panel, finished)) showLine(console, line);
        // The hint is optional and goes to the error stream, which keeps it apart from the summary
        // on the console.
        if (const auto hint = panelTargetHint(*panel, finished); hint && console.err)
            *console.err << "velkonar: " << *hint << "\n";
    }
    waitForKeyAndStop(console, kExitSuccess);
}

}  // namespace

// The try blocks are nested because the inner handler itself ends the run: an exception thrown
// from it, such as RunStopped, reaches the outer handlers, whereas handlers beside it on the same
// try would not see it.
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
        // Running out of memory outside the reported analyses shares its exit status with output
        // errors, and the message names no task.
        if (console.err) *console.err << "velkonar: out of memory\n";
        return kExitOutputError;
    }
}

}  // namespace velkonar
