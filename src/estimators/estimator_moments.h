// Moments of the five estimators at one locus given the IBD coefficients, and from them the
// exact precision of an estimate weighted over loci. The estimators ignore typing errors, so
// with errors they are biased, and a bias shared by the loci does not average out: the sum
// of the per-locus precisions overstates the precision of the weighted estimate.
#pragma once

#include <array>
#include <span>

#include "common/records.h"

namespace velkonar {

// The IBD coefficients of a dyad as the vector v = (1, k1, k2) (DD) or (1, k, 0) (DH: k the
// one coefficient; HH: k the coefficient of the two genes), so that the probability of an
// outcome with terms T is T0*v[0] + T1*v[1] + T2*v[2].
using IbdVector = std::array<double, 3>;

// E[v v^T] under the run's prior (Dirichlet for DD, Beta for DH and HH).
std::array<IbdVector, 3> ibdProductMoments(const RunParameters& run);

// The relatedness an estimate is compared with, t = c . v: DD k1/2 + k2, DH and HH k.
IbdVector trueRelatednessVector(DyadType dyad);

// E[x | v] = mean[h] . v and E[x^2 | v] = square[h] . v for each estimator h, over every
// observable dyad genotype of the locus with typing errors; x is the estimate as the
// precision measures it (DH doubled). `defined` as the precision's slots: false where the
// estimator does not exist for the dyad and marker type or is undefined at the locus.
struct EstimatorMoments {
    std::array<IbdVector, 5> mean{};
    std::array<IbdVector, 5> square{};
    std::array<bool, 5> defined{};
};

// The same outcomes, estimates and order as estimatorPrecision. A locus with fewer than two
// alleles defines no estimator.
EstimatorMoments estimatorMoments(const LocusData& locus, const RunParameters& run);

// Precision of the weighted mean x = sum w_l x_l / W (W = sum w_l) of estimator h over the
// loci whose weight is above 0 and that define it, the loci independent given the IBD
// coefficients: scale * W^2 / E_v[sum w_l^2 (M_l - b_l^2) + (sum w_l b_l)^2], with M_l and
// b_l the locus's conditional mean squared deviation and bias, integrated over the prior in
// closed form (every term is a quadratic in v). scale is 0.25 for DH, else 1, as in the
// per-locus precision, so that for unbiased estimators weighted by their precisions this is
// the sum of those precisions. kUndetermined when no locus counts.
double weightedEstimatePrecision(const RunParameters& run, std::span<const EstimatorMoments> loci,
                                 std::span<const double> weights, int estimator);

// The same for each estimator (RelatednessEstimator order), each locus weighted by its own
// precision of that estimator (estimatorPrecision's value, as the run reports it), where the
// precision is finite and above 0: the precision of the weighted multilocus estimates of
// `velkonar pairs` over the whole panel. `precisions` has one entry per locus.
std::array<double, 5> precisionWeightedEstimatePrecisions(const RunParameters& run,
                                                          std::span<const EstimatorMoments> loci,
                                                          std::span<const std::array<double, 5>> precisions);

}  // namespace velkonar
