// Informativeness for relatedness (r_Infor) of one locus: the mutual information, in nats,
// between the dyad's observed genotype and its IBD coefficients under their prior,
// formed as  -J0 + sum over outcomes o of w_o J(T_o)  (see prior_integration.h), the
// outcomes' integrals added in the enumeration order below.
#pragma once

#include <vector>

#include "common/records.h"
#include "genetics/dyad_probabilities.h"

namespace velkonar {

// One observable outcome of a locus with its weight (the number of observations it
// stands for).
struct WeightedOutcome {
    DyadGenotypeProbabilities terms;
    double weight = 1.0;
};

// The outcomes of the locus for the dyad type, in their fixed order: the codominant
// enumeration (DD: each unordered pair of genotypes once), or for a dominant DD or DH locus
// its observable classes (weight 1). HH loci always use the codominant enumeration.
std::vector<WeightedOutcome> relatednessOutcomes(const LocusData& locus, DyadType dyad);

// r_Infor of the locus under the run's prior. Outcomes are integrated in batches on the
// threads of settings.pool; the value does not depend on the thread count and
// equals informativenessForRelatednessPlain bit for bit. Not finite when a coefficient
// parameter of the prior is below 1. settings.progress, if set, is called from the calling
// thread only.
double informativenessForRelatedness(const LocusData& locus, const RunParameters& parameters,
                                     const ExecutionSettings& settings);

// The same value computed one outcome at a time with one integral per outcome: the
// reference for the batched path.
double informativenessForRelatednessPlain(const LocusData& locus,
                                          const RunParameters& parameters);

}  // namespace velkonar
