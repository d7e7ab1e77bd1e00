// Precision of the five relatedness estimators at one locus: the reciprocal of each
// estimator's mean squared deviation from the true relatedness, averaged over the prior
// of the IBD coefficients and over every observable dyad genotype (typing errors included).
#pragma once

#include <array>

#include "common/records.h"
#include "genetics/dyad_probabilities.h"

namespace velkonar {

// Prior moments that turn an outcome's terms into the weights of its squared deviation.
// For the true value t (DD: r = k1/2 + k2 under Dirichlet(a0, a1, a2); DH: k ~ Beta(a1, a0);
// HH: k ~ Beta(a2, a0)) and the outcome probability L = T0 + k1*T1 + k2*T2 (DD) or
// T0 + k*T1: E[L * t^p] = T0*moment[p][0] + T1*moment[p][1] + T2*moment[p][2], p = 0, 1, 2.
struct PriorMoments {
    std::array<std::array<double, 3>, 3> moment{};
};

// Uses priorSum as stored for the sum of the parameters in use.
PriorMoments priorMoments(const RunParameters& run);

// E[L], E[L t], E[L t^2] of one outcome.
struct DeviationWeights {
    double probability = 0.0;
    double first = 0.0;
    double second = 0.0;
};

inline DeviationWeights deviationWeights(const DyadGenotypeProbabilities& t,
                                         const PriorMoments& pm) {
    auto row = [&](int p) {
        const auto& m = pm.moment[p];
        return t.probNoIbd * m[0] + t.deltaOneIbd * m[1] + t.deltaTwoIbd * m[2];
    };
    return {row(0), row(1), row(2)};
}

// D(x) = E[L (x - t)^2] over the prior.
inline double expectedSquaredDeviation(const DeviationWeights& w, double x) {
    return x * x * w.probability - 2.0 * x * w.first + w.second;
}

// Five values in RelatednessEstimator order: 1/S (DD, HH) or 0.25/S (DH, the doubled
// estimate measured against k) for each estimator that exists and is defined at the locus;
// -1 where it is undefined or does not exist, except the HH LR slot, which is 0 (never
// computed). A locus with fewer than two alleles gives -1 in those slots too.
// Dominant DD and DH loci are read through their observable classes (LL only); HH ignores
// the marker type. Allocates nothing per outcome.
std::array<double, 5> estimatorPrecision(const LocusData& locus, const RunParameters& run);

}  // namespace velkonar
