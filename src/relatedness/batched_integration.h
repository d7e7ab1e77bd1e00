// Outcome-mode prior integrals of many outcomes at once.
//
// Every outcome integrates on the same grid; only the stage at which each one settles
// differs. All outcomes therefore advance in lock-step: the prior density (the powers) is
// evaluated once per grid point for all outcomes still integrating there, each outcome adds
// its own term, and an outcome leaves when its own Romberg (and, for DD, at each outer
// point, its own inner Simpson) rule settles it. The threads of the pool share out the new
// points of each outer stage (and, for DD, the outcomes of one outer point); every outcome
// then adds its values in ascending point order. Per outcome the operations and their order
// are those of priorIntegral, so the values agree bit for bit whatever the thread count.
#pragma once

#include <cstddef>
#include <span>

#include "common/records.h"
#include "genetics/dyad_probabilities.h"
#include "relatedness/prior_integration.h"

namespace velkonar {

// How the work is cut up; only the speed depends on it, never a value. Tests shrink the
// limits to drive every path with small inputs.
struct IntegrationTuning {
    // Largest [point][outcome] table of one block of an outer stage (entries).
    std::size_t maxCells = std::size_t{1} << 20;
    // DD: idle threads help with one outer point's outcomes, in parts of this many outcomes
    // (rounded up to a multiple of 4), once a block of inner points has at least
    // minimumSharedWork integrand evaluations and two parts.
    int assistGroup = 32;
    long minimumSharedWork = 1L << 14;
    // DD: while a stage has fewer outer points than threads, points are cut into chunks of
    // at least this many outcomes.
    int minimumChunk = 128;
    // Four-lane (AVX2) kernels where the processor has them; else two-lane (SSE2) ones.
    bool fourLanes = true;
};

// integrals[i] = priorIntegral(context, terms[i]) bit for bit, for every i
// (integrals.size() == terms.size()), on the calling thread and those of settings.pool
// (null: the calling thread alone); no value depends on the thread count or the tuning.
// settings.progress, if set, is called on the calling thread only: after an outer stage
// that settled outcomes, with the share settled (above 0, below 1), and with 1 at the end
// (also for no terms). An exception thrown on any thread is rethrown here once the work in
// flight has stopped.
void outcomeIntegrals(const PriorIntegration& context,
                      std::span<const DyadGenotypeProbabilities> terms,
                      std::span<double> integrals, const ExecutionSettings& settings,
                      const IntegrationTuning& tuning = {});

}  // namespace velkonar
