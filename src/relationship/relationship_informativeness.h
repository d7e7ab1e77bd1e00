// Informativeness for relationship: the mutual information (nats) between a relationship
// drawn with equal probability from the candidates and the outcome seen at one locus.
#pragma once

#include <span>

#include "common/records.h"
#include "genetics/dyad_probabilities.h"

namespace velkonar {

// Below this a probability counts as zero in x ln x.
inline constexpr double kInformationGuard = 1e-20;

// Contribution of one outcome with the given terms: with P_r the outcome's probability
// under relationship r (r = 1..R), Lbar = (sum of P_r ln P_r over P_r > 1e-20) / R and
// Pbar = (sum of P_r) / R, returns Lbar - Pbar ln Pbar, or Lbar - Pbar when
// Pbar <= 1e-20. An outcome impossible under every relationship contributes 0.
// relationships must not be empty.
double outcomeInformationTerm(DyadType dyad, const DyadGenotypeProbabilities& terms,
                              std::span<const Relationship> relationships);

// IR of one locus under the run's dyad type and candidate relationships: the sum of the
// weighted contributions of its outcomes. Codominant loci (and every HH locus) visit the
// observed dyad genotypes, each unordered pair of diploid genotypes once with weight 2
// for distinct genotypes; dominant DD and DH loci visit their phenotype classes, weight 1.
// A dominant locus left with a single allele is read as codominant (it has one outcome
// and IR 0). Lies in [0, ln R] up to the small-value guard.
double computeRelationshipInformativeness(const LocusData& locus, const RunParameters& run);

}  // namespace velkonar
