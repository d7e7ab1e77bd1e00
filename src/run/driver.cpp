#include "run/driver.h"

#include <algorithm>
#include <cstdio>
#include <stdexcept>
#include <iostream>
#include <new>
#include <sstream>

#include "common/stop.h"
#include "estimators/estimator_rmsd.h"
#include "genetics/outcomes.h"
#include "lrtest/likelihood_ratio_test.h"
#include "relatedness/relatedness_informativeness.h"
#include "relationship/exclusion.h"
#include "relationship/relationship_informativeness.h"
#include "report/results_file.h"
#include "run/exports.h"
#include "run/input.h"
#include "run/output_file.h"
#include "run/progress.h"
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

void announce(const AnalysisObserver* observer, int locus, const char* analysis) {
    if (observer && observer->analysisStarted)
        observer->analysisStarted(observer->context, locus, analysis);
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

double relatednessBytes(const RunParameters& run, const LocusData& locus) {
    return 64.0 * static_cast<double>(codominantOutcomeCount(run.dyadType, locus.alleleCount,
                                                             DiploidPairing::Unordered));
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
LocusResults measureLocus(int index, const LocusData& locus, const RunParameters& run,
                          const ExecutionSettings& settings, const AnalysisObserver* observer) {
    LocusResults r;
    announce(observer, index, "informativeness for relationship");
    r.relationshipInformativeness = computeRelationshipInformativeness(locus, run);
    announce(observer, index, "estimator precision");
    r.rmsd = estimatorRmsd(locus, run);
    announce(observer, index, "informativeness for relatedness");
    r.relatednessInformativeness =
        guarded(index, &locus, "informativeness for relatedness", relatednessBytes(run, locus),
                [&] { return informativenessForRelatedness(locus, run, settings); });
    announce(observer, index, "likelihood-ratio test");
    const std::span<const LocusData> one(&locus, 1);
    const TestValues exact = guarded(index, &locus, "likelihood-ratio test", testBytes(run, one),
                                     [&] { return analyticalRatioTest(one, run); });
    r.threshold = exact.threshold;
    r.power = exact.power;
    r.exclusionProbability =
        locus.dominance == 1 ? computeExclusionProbability(locus.frequencies) : kUndetermined;
    return r;
}

void storeSimulated(LocusResults& r, const SimulatedValues& simulated) {
    r.simulatedThreshold = simulated.threshold;
    r.simulatedPower = simulated.power;
}

}  // namespace

std::vector<LocusResults> computeResults(const RunParameters& run, std::span<const LocusData> loci,
                                         RandomStreams& streams, const ExecutionSettings& execution,
                                         Console* console, const AnalysisObserver* observer) {
    const int count = static_cast<int>(loci.size());
    std::vector<LocusResults> results(static_cast<std::size_t>(count) + 1);
    results[0].exclusionProbability = 1.0;  // running product of (1 - PE) until the end
    bool anyCodominant = false;
    ExecutionSettings settings = execution;
    if (observer && observer->analysisProgress) {
        settings.progress = observer->analysisProgress;
        settings.progressContext = observer->context;
    }
    for (int i = 1; i <= count; ++i) {
        const LocusData& locus = loci[static_cast<std::size_t>(i) - 1];
        LocusResults& r = results[static_cast<std::size_t>(i)];
        if (console) {
            if (observer && observer->consoleLineComing)
                observer->consoleLineComing(observer->context);
            showLine(*console, locusLine(i, locus));
        }
        r = measureLocus(i, locus, run, settings, observer);
        const std::span<const LocusData> one(&locus, 1);
        storeSimulated(r, guarded(i, &locus, "likelihood-ratio test", testBytes(run, one),
                                  [&] { return simulatedRatioTest(one, run, streams); }));
        if (locus.dominance == 1) {
            results[0].exclusionProbability *= 1.0 - r.exclusionProbability;
            anyCodominant = true;
        }
    }
    if (count > 1) {
        announce(observer, 0, "multilocus likelihood-ratio test");
        const LikelihoodRatioResults test =
            guarded(0, nullptr, "likelihood-ratio test", testBytes(run, loci),
                    [&] {
                        return likelihoodRatioTest(loci, run, streams, settings);
                    });
        results[0].threshold = test.threshold;
        results[0].power = test.power;
        results[0].simulatedThreshold = test.simulatedThreshold;
        results[0].simulatedPower = test.simulatedPower;
        results[0].exclusionProbability =
            anyCodominant ? 1.0 - results[0].exclusionProbability : kUndetermined;
    }
    return results;
}

namespace {

int runStages(const RunOptions& options, Console& console) {
    RunInput input = readRunParametersFromPath(options.inputPath, console);
    RunParameters& run = input.parameters;
    if (options.seed) run.randomSeed = *options.seed;
    if (options.outputPath) run.outputFileName = *options.outputPath;
    const std::string resultsPath = trimTrailingBlanks(run.outputFileName);

    warnAboutCostlyLoci(run, input.loci, console);
    RandomStreams streams = makeRandomStreams(run.randomSeed);
    ProgressLine progress(console.err, options.progress);
    const AnalysisObserver observer = progress.observer();
    Console* locusConsole = options.quiet ? nullptr : &console;
    std::vector<LocusResults> results;
    try {
        WorkerPool pool(threadsToUse(options.threads));
        ExecutionSettings execution;
        execution.pool = &pool;
        results = computeResults(run, input.loci, streams, execution, locusConsole,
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
    progress.clear();

    std::string failure = writeFileAtomically(resultsPath, [&](std::ostream& out) {
        writeResultsFile(out, run, input.loci, results);
    });
    if (!failure.empty()) {
        showFreeForm(console, "Cannot write results file \"" + resultsPath + "\": " + failure);
        if (console.err)
            *console.err << "velkonar: cannot write results file " << resultsPath << ": "
                         << failure << "\n";
        waitForKeyAndStop(console, kExitOutputError);
    }
    const RunResults finished{run, input.loci, results};
    std::string failedExport;  // the export that could not be written, for the message
    if (options.tsvPath) {
        failedExport = *options.tsvPath;
        failure = writeFileAtomically(*options.tsvPath,
                                      [&](std::ostream& out) { writeTsv(out, finished); });
    }
    if (failure.empty() && options.tsvMultilocusPath) {
        failedExport = *options.tsvMultilocusPath;
        failure = writeFileAtomically(*options.tsvMultilocusPath,
                                      [&](std::ostream& out) { writeMultilocusTsv(out, finished); });
    }
    if (failure.empty() && options.jsonPath) {
        failedExport = *options.jsonPath;
        failure = writeFileAtomically(*options.jsonPath,
                                      [&](std::ostream& out) { writeJson(out, finished); });
    }
    if (!failure.empty()) {
        if (console.err)
            *console.err << "velkonar: cannot write export file " << failedExport << ": " << failure
                         << "\n";
        throw RunStopped(kExitOutputError);
    }

    showLine(console, "");
    showLine(console, "Program completed successfully!");
    char name[32];
    std::snprintf(name, sizeof name, "%-16s", run.outputFileName.c_str());
    showLine(console, std::string("Analysis results are in file ") + name);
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
