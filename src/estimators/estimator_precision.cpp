/*
 * Scores each estimator at a locus by its mean squared deviation from the true relatedness.
 * priorMoments first condenses the prior into a small matrix; estimatorPrecision then visits the
 * locus's outcomes, turns the terms of each into a quadratic in the estimate and adds its value at
 * every estimate present. The scaled reciprocals of the sums are the result. The prior is thus
 * integrated in closed form, without a grid over the coefficients.
 */
#include "estimators/estimator_precision.h"

#include <span>

#include "estimators/relatedness_estimators.h"
#include "genetics/outcomes.h"
#include "genetics/dominant.h"

namespace velkonar {

PriorMoments priorMoments(const RunParameters& run) {
    const double A = run.priorSum;
    const double q2 = A * (A + 1.0);
    const double q3 = q2 * (A + 2.0);
    PriorMoments pm;
    if (run.dyadType == DyadType::DD) {
        const double a1 = run.priorIbd1, a2 = run.priorIbd2;
        const double k1 = a1 / A, k2 = a2 / A;
        const double k11 = a1 * (a1 + 1.0) / q2, k12 = a1 * a2 / q2, k22 = a2 * (a2 + 1.0) / q2;
        // Third moments are needed because an outcome's probability is linear in the coefficients
        // and the squared true value is quadratic in them.
        const double k111 = a1 * (a1 + 1.0) * (a1 + 2.0) / q3;
        const double k112 = a1 * (a1 + 1.0) * a2 / q3;
        const double k122 = a1 * a2 * (a2 + 1.0) / q3;
        const double k222 = a2 * (a2 + 1.0) * (a2 + 2.0) / q3;
        pm.moment[0] = {1.0, k1, k2};
        // Row p holds the means of 1, k1 and k2, each times (k1/2 + k2)^p. With A = 3 and a1 = a2
        // = 1 the first entries of this row and the next are 1/6 + 1/3 = 1/2 and 1/24 + 1/12 + 1/6
        // = 7/24.
        pm.moment[1] = {k1 / 2.0 + k2, k11 / 2.0 + k12, k12 / 2.0 + k22};
        pm.moment[2] = {k11 / 4.0 + k12 + k22, k111 / 4.0 + k112 + k122,
                        k112 / 4.0 + k122 + k222};
        return pm;
    }
    const double a = run.dyadType == DyadType::DH ? run.priorIbd1 : run.priorIbd2;
    const double m1 = a / A;
    const double m2 = a * (a + 1.0) / q2;
    const double m3 = a * (a + 1.0) * (a + 2.0) / q3;
    pm.moment[0] = {1.0, m1, 0.0};
    pm.moment[1] = {m1, m2, 0.0};
    pm.moment[2] = {m2, m3, 0.0};
    return pm;
}

std::array<double, 5> estimatorPrecision(const LocusData& locus, const RunParameters& run) {
    const DyadType dyad = run.dyadType;
    std::array<double, 5> out{};
    const std::span<const double> p(locus.frequencies);
    const int n = static_cast<int>(p.size());
    const EstimatorConstants ec = prepareEstimatorConstants(dyad, locus.dominance, p);
    const std::array<bool, 5> defined = estimatorsDefined(ec);
    const bool haploid = dyad == DyadType::HH;
    if (n < 2) {
        for (int h = 0; h < 5; ++h) out[h] = haploid && h == LR ? 0.0 : kUndetermined;
        return out;
    }

    const PriorMoments pm = priorMoments(run);
    // The doubled DH estimate is what is compared with k.
    const double estimateScale = dyad == DyadType::DH ? 2.0 : 1.0;
    std::array<double, 5> sum{};
    auto accumulate = [&](const DyadGenotypeProbabilities& terms, double weight,
                          const EstimateSet& estimates) {
        // Computed once per outcome and shared by the five estimators. With weights 0.2, 0.1 and
        // 0.07, an estimate of 0.5 contributes 0.05 - 0.1 + 0.07 = 0.02.
        const DeviationWeights dw = deviationWeights(terms, pm);
        for (int h = 0; h < 5; ++h)
            if (estimates[h])
                sum[h] += weight * expectedSquaredDeviation(dw, estimateScale * *estimates[h]);
    };

    if (ec.dominant) {
        const DominantClasses classes = dominantClassTerms(dyad, locus.errorRate, p.data());
        for (int c = 0; c < classes.count; ++c)
            accumulate(classes.terms[c], 1.0,
                       relatednessEstimates(ec, dominantClassObservation(dyad, c)));
    } else {
        forEachCodominantOutcome(
            dyad, n, locus.errorRate, p.data(), DiploidPairing::Ordered, [&](const Outcome& o) {
                accumulate(o.terms, o.weight,
                           relatednessEstimates(ec, ObservedAlleles{o.allele1, o.allele2,
                                                                    o.allele3, o.allele4}));
            });
    }

    const double scale = dyad == DyadType::DH ? 0.25 : 1.0;
    for (int h = 0; h < 5; ++h) out[h] = defined[h] ? scale / sum[h] : kUndetermined;
    // Has to follow the loop, which has just set this slot to kUndetermined because
    // estimatorsDefined reports no LR for HH.
    if (haploid) out[LR] = 0.0;
    return out;
}

}  // namespace velkonar
