// Outcome-mode prior integrals of many outcomes at once.
//
// Every outcome integrates on the same grid; only the stage at which each one settles
// differs. The outcomes of a batch therefore advance in lock-step: the prior density (the
// powers) is evaluated once per grid point for the whole batch, each outcome adds its own
// term, and an outcome leaves the batch when its own Romberg (and, for DD, at each outer
// point, its own inner Simpson) rule settles it. Per outcome the operations and their order
// are those of priorIntegral, so the values agree bit for bit.
#pragma once

#include <span>

#include "common/records.h"
#include "genetics/dyad_probabilities.h"
#include "relatedness/prior_integration.h"

namespace velkonar {

// integrals[i] = priorIntegral(context, terms[i]) for every i (integrals.size() ==
// terms.size()). Batches are spread over workerThreads(settings) threads; the values do
// not depend on the thread count. settings.progress, if set, is called from the calling
// thread only, after each batch it completes, with the share of batches done, and with 1
// at the end. An
// exception in any batch is rethrown on the calling thread after all workers stop.
void outcomeIntegrals(const PriorIntegration& context,
                      std::span<const DyadGenotypeProbabilities> terms,
                      std::span<double> integrals, const ExecutionSettings& settings);

}  // namespace velkonar
