// Parentage exclusion probability of a codominant locus (no typing errors): the chance
// that a man unrelated to a child is excluded as its father, the mother being known.
#pragma once

#include <span>

namespace velkonar {

// PE = sum_i p_i (1 - p_i)^2 - 1/2 sum_i sum_{j != i} (p_i p_j)^2 (4 - 3 (p_i + p_j)),
// accumulated allele by allele: for each i its positive term, then the terms for j < i,
// then those for j > i. A single allele gives 0; an empty vector gives 0.
double computeExclusionProbability(std::span<const double> frequencies);

// One step of the multilocus running product: product * (1 - PE of a codominant locus).
inline double exclusionRunningProduct(double product, double exclusionProbability) {
    return product * (1.0 - exclusionProbability);
}

// Multilocus exclusion probability from the running product (started at 1) over the
// codominant loci: 1 - product, or -1 (undetermined) when the run has no codominant locus.
inline double multilocusExclusionProbability(double product, bool anyCodominant) {
    return anyCodominant ? 1.0 - product : -1.0;
}

// The multilocus value from per-locus values and dominance flags of equal length, loci in
// input order; loci whose dominance is not 1 take no part.
double combineExclusionProbabilities(std::span<const double> perLocus,
                                     std::span<const int> dominance);

}  // namespace velkonar
