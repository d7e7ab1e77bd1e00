// Parentage exclusion probability of a codominant locus (no typing errors): the chance
// that a man unrelated to a child is excluded as its father, the mother being known.
#pragma once

#include <span>

namespace velkonar {

// PE = sum_i p_i (1 - p_i)^2 - 1/2 sum_i sum_{j != i} (p_i p_j)^2 (4 - 3 (p_i + p_j)),
// accumulated allele by allele: for each i its positive term, then the terms for j < i,
// then those for j > i. A single allele gives 0; an empty vector gives 0.
double computeExclusionProbability(std::span<const double> frequencies);

// The multilocus value from per-locus values and dominance flags of equal length, loci in
// input order: 1 - M with M = 1 * (1 - PE_1) * (1 - PE_2) ..., multiplied in locus order
// over the loci whose dominance is 1 (the others take no part); -1 (undetermined) when no
// locus is codominant.
double combineExclusionProbabilities(std::span<const double> perLocus,
                                     std::span<const int> dominance);

}  // namespace velkonar
