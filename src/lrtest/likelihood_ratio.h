// The likelihood-ratio test of relationship 2 (null) against relationship 1 (alternative)
// over one locus or a set of loci: threshold and power exactly from the distribution of the
// ratio, and again by simulation.
#pragma once

#include <span>

#include "common/records.h"
#include "lrtest/combination.h"
#include "numeric/random.h"

namespace velkonar {

struct LikelihoodRatioResults {
    double threshold = kUndetermined;
    double power = kUndetermined;
    double simulatedThreshold = kUndetermined;  // -1 when the simulation is off
    double simulatedPower = kUndetermined;      // -1 when the simulation is off
};

struct SimulatedValues {
    double threshold = kUndetermined;
    double power = kUndetermined;
};

// The simulated threshold and power alone (undetermined when run.simulationReplicates < 1
// or there are no loci), drawn as likelihoodRatioTest draws them: a run can compute the
// analytical part of its tests in any order as long as these calls keep theirs.
SimulatedValues simulatedRatioTest(std::span<const LocusData> loci, const RunParameters& run,
                                   RandomStreams& streams);

// All four values for `loci` together (at least one; a single locus for a per-locus call).
// Uses the first two relationships of `run` only. The simulation runs when
// run.simulationReplicates >= 1, first under relationship 2 (threshold), then, if its top bin
// lies above that threshold, under relationship 1 (power; else 0); it continues `streams`.
// `execution` only changes how the work is spread over threads, never a value.
LikelihoodRatioResults likelihoodRatioTest(std::span<const LocusData> loci,
                                           const RunParameters& run, RandomStreams& streams,
                                           const ExecutionSettings& execution = ExecutionSettings{});

}  // namespace velkonar
