// The engine of a run: every measure of the measure table for every locus and over all
// loci, on the run's threads, in an order that no value depends on.
#pragma once

#include <span>

#include "common/records.h"
#include "numeric/random.h"

namespace velkonar {

// What the engine tells while it works. Calls come from one thread at a time.
struct AnalysisObserver {
    // Before each analysis of a locus: locus number (1-based, 0 over all loci) and the
    // analysis's name.
    void (*analysisStarted)(void* context, int locus, const char* analysis) = nullptr;
    // The share done of a long analysis.
    void (*analysisProgress)(void* context, double shareDone) = nullptr;
    // Locus `locus` (1-based) is due on the console: every locus before it is done, and
    // this one started. Called in locus order, once per locus.
    void (*locusDue)(void* context, int locus, const LocusData& data) = nullptr;
    void* context = nullptr;
};

// Computes every measure of every locus and the multilocus values. Measures drawing
// random numbers continue `streams` one locus after another, then over all loci. A failure
// ends the computation with the exception a plain run in locus order would have met first;
// an allocation that fails becomes OutOfMemory naming the analysis and its memory need.
// Without `explicitRequestMeasures` the measures shown only when asked for by name
// (MeasureRow::onExplicitRequest) stay undetermined, for a run that will not show them.
RunResults computeResults(const RunParameters& run, std::span<const LocusData> loci,
                          RandomStreams& streams, const ExecutionSettings& execution,
                          const AnalysisObserver* observer = nullptr,
                          bool explicitRequestMeasures = true);

enum class Measure : int;

// The same for the measures of `only` alone (with the others their rows fill at once, such
// as the five precisions or the power beside the threshold), with the same values; every
// other measure stays undetermined, and so do the multilocus values unless `overLoci`. For
// callers that need a few measures of a run, or its per-locus values before the others.
RunResults computeResults(const RunParameters& run, std::span<const LocusData> loci,
                          std::span<const Measure> only, RandomStreams& streams,
                          const ExecutionSettings& execution, bool overLoci = true);

// The analysis that needs the most memory, for the check before computing: its name (as
// an OutOfMemory message names it) and its estimated peak bytes. Empty name: none needs
// any to speak of.
struct MemoryNeed {
    std::string task;
    double bytes = 0.0;
};
MemoryNeed largestMemoryNeed(const RunParameters& run, std::span<const LocusData> loci);

}  // namespace velkonar
