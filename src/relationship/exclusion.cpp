/*
 * Computes a per-locus exclusion probability from allele frequencies and folds such values into
 * one for the whole panel.
 */
#include "relationship/exclusion.h"

#include <cstddef>

#include "common/records.h"

namespace velkonar {

namespace {

// Symmetric in its arguments, so the two inner loops of the caller subtract it twice per unordered
// pair. Frequencies 0.5 and 0.5 give 0.03125 here and a final value of 0.25 - 0.0625 = 0.1875.
double pairTerm(double pi, double pj) {
    const double pp = pi * pj;
    return 0.5 * pp * pp * (4.0 - 3.0 * (pi + pj));
}

}  // namespace

double computeExclusionProbability(std::span<const double> frequencies) {
    const std::size_t n = frequencies.size();
    double pe = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        const double pi = frequencies[i];
        pe += pi * (1.0 - pi) * (1.0 - pi);
        for (std::size_t j = 0; j < i; ++j) pe -= pairTerm(pi, frequencies[j]);
        for (std::size_t j = i + 1; j < n; ++j) pe -= pairTerm(pi, frequencies[j]);
    }
    return pe;
}

double combineExclusionProbabilities(std::span<const double> perLocus,
                                     std::span<const int> dominance) {
    double product = 1.0;
    // Tells a panel with no codominant locus apart from one whose loci exclude nobody; the product
    // is 1 in both cases.
    bool anyCodominant = false;
    for (std::size_t l = 0; l < perLocus.size() && l < dominance.size(); ++l) {
        if (dominance[l] != 1) continue;
        anyCodominant = true;
        product *= 1.0 - perLocus[l];
    }
    return anyCodominant ? 1.0 - product : kUndetermined;
}

}  // namespace velkonar
