/*
 * Evaluates closed-form chances that a locus fails to separate candidates. The codominant measures
 * make one pass over the frequencies to collect power sums and then apply a polynomial to them, so
 * their cost is linear in the number of alleles. The dominant ones work from the phenotype classes
 * instead and need the first two frequencies.
 */
#include "relationship/non_exclusion.h"

#include "genetics/dominant.h"

namespace velkonar {
namespace {

// a_k = sum_i p_i^k for k = 2..6.
struct PowerSums {
    double a2 = 0.0, a3 = 0.0, a4 = 0.0, a5 = 0.0, a6 = 0.0;
};

PowerSums powerSums(std::span<const double> p) {
    PowerSums s;
    for (const double x : p) {
        const double x2 = x * x, x3 = x2 * x;
        s.a2 += x2;
        s.a3 += x3;
        s.a4 += x2 * x2;
        s.a5 += x3 * x2;
        s.a6 += x3 * x3;
    }
    return s;
}

}  // namespace

double nonExclusionFirstParent(std::span<const double> frequencies) {
    const PowerSums s = powerSums(frequencies);
    // With one allele every sum is 1 and the result is 4 - 2 - 4 + 3 = 1: such a locus can exclude
    // nobody. Two alleles at 0.5 give 2 - 0.5 - 1 + 0.375 = 0.875.
    return 4.0 * s.a2 - 2.0 * s.a2 * s.a2 - 4.0 * s.a3 + 3.0 * s.a4;
}

double nonExclusionSecondParent(std::span<const double> frequencies) {
    const PowerSums s = powerSums(frequencies);
    return 2.0 * s.a2 - s.a3 + 2.0 * s.a2 * s.a2 - 2.0 * s.a4 - 3.0 * s.a2 * s.a3 + 3.0 * s.a5;
}

double nonExclusionParentPair(std::span<const double> frequencies) {
    const PowerSums s = powerSums(frequencies);
    return 8.0 * s.a2 * s.a2 - 8.0 * s.a2 * s.a3 - 2.0 * s.a3 * s.a3 - 4.0 * s.a4 +
           4.0 * s.a5 + 3.0 * s.a6;
}

double identityOfUnrelated(std::span<const double> frequencies) {
    const PowerSums s = powerSums(frequencies);
    return 2.0 * s.a2 * s.a2 - s.a4;
}

double identityOfFullSibs(std::span<const double> frequencies) {
    const PowerSums s = powerSums(frequencies);
    // A mixture over the alleles sibs share by descent: two (chance 1/4) always match, one (1/2)
    // matches with chance a2, none (1/4) matches as for unrelated diploids.
    return 0.25 * (1.0 + 2.0 * s.a2 + 2.0 * s.a2 * s.a2 - s.a4);
}

double dominantIdentityOfUnrelated(std::span<const double> frequencies) {
    const double recessive = frequencies[0] * frequencies[0];
    const double dominant = 1.0 - recessive;
    return recessive * recessive + dominant * dominant;
}

double dominantIdentityOfFullSibs(std::span<const double> frequencies) {
    // The DD classes are both recessive, exactly one dominant, both dominant: the sibs look
    // alike in the first and the last.
    const DominantClasses classes = dominantClassTerms(DyadType::DD, 0.0, frequencies.data());
    // The coefficients are the chances of sharing one and two alleles by descent; the remaining
    // 0.25 is for none. The 0.0 passed above is the error rate.
    const Relationship fullSibs{0.5, 0.25};
    return relationshipProbability(DyadType::DD, classes.terms[0], fullSibs) +
           relationshipProbability(DyadType::DD, classes.terms[2], fullSibs);
}

}  // namespace velkonar
