// Non-exclusion probabilities of a codominant locus (Jamieson and Taylor 1997; no typing
// errors, Hardy-Weinberg proportions): the chance that a locus fails to exclude a random
// unrelated candidate, for three parentage questions and for identity. With a_k the sum of
// the k-th powers of the frequencies:
//   first parent, no parent known         NE_1P = 4 a2 - 2 a2^2 - 4 a3 + 3 a4
//   second parent, the other known        NE_2P = 2 a2 - a3 + 2 a2^2 - 2 a4 - 3 a2 a3 + 3 a5
//                                               (= 1 - computeExclusionProbability)
//   a parent pair                         NE_PP = 8 a2^2 - 8 a2 a3 - 2 a3^2 - 4 a4 + 4 a5 + 3 a6
//   identity of two unrelated diploids    NE_I  = 2 a2^2 - a4            (PID)
//   identity of two full sibs             NE_SI = (1 + 2 a2 + 2 a2^2 - a4) / 4  (PIDsib)
// Smaller is better: the products over loci are the chances that a whole panel fails.
#pragma once

#include <span>

namespace velkonar {

double nonExclusionFirstParent(std::span<const double> frequencies);
double nonExclusionSecondParent(std::span<const double> frequencies);
double nonExclusionParentPair(std::span<const double> frequencies);
double identityOfUnrelated(std::span<const double> frequencies);
double identityOfFullSibs(std::span<const double> frequencies);

// The identities of a dominant locus (allele 1 recessive, allele 2 dominant; frequencies[0]
// and [1]), where only the two phenotype classes can be seen: the chance that two unrelated
// diploids, or two full sibs (k1 = 1/2, k2 = 1/4), show the same phenotype.
double dominantIdentityOfUnrelated(std::span<const double> frequencies);
double dominantIdentityOfFullSibs(std::span<const double> frequencies);

}  // namespace velkonar
