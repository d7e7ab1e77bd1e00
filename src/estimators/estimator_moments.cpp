/*
 * Integrates relatedness estimates over genotypes and over the prior of the IBD coefficients in
 * closed form. estimatorMoments goes through a locus's outcomes once and reduces them to vectors
 * linear in the coefficients, so later steps need neither genotypes nor frequencies.
 * weightedEstimatePrecision joins those vectors over loci with the prior's second moments from
 * ibdProductMoments, and precisionWeightedEstimatePrecisions calls it once per estimator with
 * weights taken from the single-locus precisions. Loci and weights are matched by index.
 */
#include "estimators/estimator_moments.h"

#include <cmath>
#include <span>
#include <vector>

#include "estimators/relatedness_estimators.h"
#include "genetics/dominant.h"
#include "genetics/outcomes.h"

namespace velkonar {

std::array<IbdVector, 3> ibdProductMoments(const RunParameters& run) {
    const double A = run.priorSum;
    const double q2 = A * (A + 1.0);
    std::array<IbdVector, 3> m{};
    if (run.dyadType == DyadType::DD) {
        const double a1 = run.priorIbd1, a2 = run.priorIbd2;
        const double k1 = a1 / A, k2 = a2 / A;
        const double k11 = a1 * (a1 + 1.0) / q2, k12 = a1 * a2 / q2, k22 = a2 * (a2 + 1.0) / q2;
        // With A = 3 and a1 = a2 = 1, k1 = k2 = 1/3, k11 = k22 = 1/6 and k12 = 1/12. Since v[0] is
        // 1, row 0 is also the mean of v, which weightedEstimatePrecision relies on.
        m[0] = {1.0, k1, k2};
        m[1] = {k1, k11, k12};
        m[2] = {k2, k12, k22};
        return m;
    }
    const double a = run.dyadType == DyadType::DH ? run.priorIbd1 : run.priorIbd2;
    const double k = a / A, kk = a * (a + 1.0) / q2;
    m[0] = {1.0, k, 0.0};
    m[1] = {k, kk, 0.0};
    return m;
}

IbdVector trueRelatednessVector(DyadType dyad) {
    if (dyad == DyadType::DD) return {0.0, 0.5, 1.0};
    return {0.0, 1.0, 0.0};
}

EstimatorMoments estimatorMoments(const LocusData& locus, const RunParameters& run) {
    const DyadType dyad = run.dyadType;
    EstimatorMoments out;
    const std::span<const double> p(locus.frequencies);
    if (p.size() < 2) return out;
    const EstimatorConstants ec = prepareEstimatorConstants(dyad, locus.dominance, p);
    out.defined = estimatorsDefined(ec);
    // The doubled DH estimate is what is compared with k, as in the precision.
    const double estimateScale = dyad == DyadType::DH ? 2.0 : 1.0;
    auto accumulate = [&](const DyadGenotypeProbabilities& t, double weight,
                          const EstimateSet& estimates) {
        // The outcome's probability given v is terms . v, so scaling the terms by x and x * x adds
        // its share of both expectations for every v at once: terms (0.1, 0.2, 0) with x = 0.5 add
        // (0.05, 0.1, 0) and (0.025, 0.05, 0).
        const IbdVector terms{weight * t.probNoIbd, weight * t.deltaOneIbd, weight * t.deltaTwoIbd};
        for (int h = 0; h < 5; ++h) {
            if (!estimates[h]) continue;
            const double x = estimateScale * *estimates[h];
            for (int c = 0; c < 3; ++c) {
                out.mean[h][c] += terms[c] * x;
                out.square[h][c] += terms[c] * x * x;
            }
        }
    };
    if (ec.dominant) {
        const DominantClasses classes = dominantClassTerms(dyad, locus.errorRate, p.data());
        for (int c = 0; c < classes.count; ++c)
            accumulate(classes.terms[c], 1.0,
                       relatednessEstimates(ec, dominantClassObservation(dyad, c)));
    } else {
        forEachCodominantOutcome(
            dyad, static_cast<int>(p.size()), locus.errorRate, p.data(), DiploidPairing::Ordered,
            [&](const Outcome& o) {
                accumulate(o.terms, o.weight,
                           relatednessEstimates(ec, ObservedAlleles{o.allele1, o.allele2,
                                                                    o.allele3, o.allele4}));
            });
    }
    return out;
}

namespace {

double dot(const IbdVector& a, const IbdVector& b) {
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

// E[(a . v)(b . v)] = a^T E[v v^T] b.
double productMoment(const std::array<IbdVector, 3>& m, const IbdVector& a, const IbdVector& b) {
    double s = 0.0;
    for (int i = 0; i < 3; ++i) s += a[i] * dot(m[i], b);
    return s;
}

}  // namespace

double weightedEstimatePrecision(const RunParameters& run, std::span<const EstimatorMoments> loci,
                                 std::span<const double> weights, int estimator) {
    const std::array<IbdVector, 3> m = ibdProductMoments(run);
    const IbdVector t = trueRelatednessVector(run.dyadType);
    double totalWeight = 0.0;
    double variance = 0.0;   // E_v[sum w^2 (E[x^2|v] - E[x|v]^2)]
    IbdVector bias{};        // sum w (E[x|v] - t), as a vector in v
    for (std::size_t l = 0; l < loci.size(); ++l) {
        const double w = weights[l];
        // Written as !(w > 0.0) to turn away NaN too. A skipped locus adds nothing to totalWeight
        // either, so the mean is over the counted loci only.
        if (!(w > 0.0) || !loci[l].defined[estimator]) continue;
        const IbdVector& mean = loci[l].mean[estimator];
        const IbdVector& square = loci[l].square[estimator];
        totalWeight += w;
        variance += w * w * (dot(square, m[0]) - productMoment(m, mean, mean));
        // Biases are added with their signs and squared only after the loop. Two loci of weight 1,
        // each with variance 0.04 and bias 0.1, give (0.08 + 0.04) / 4 = 0.03: the variance part
        // halves to 0.02, the bias part stays at 0.01.
        for (int c = 0; c < 3; ++c) bias[c] += w * (mean[c] - t[c]);
    }
    if (!(totalWeight > 0.0)) return kUndetermined;
    const double scale = run.dyadType == DyadType::DH ? 0.25 : 1.0;
    return scale * totalWeight * totalWeight / (variance + productMoment(m, bias, bias));
}

std::array<double, 5> precisionWeightedEstimatePrecisions(const RunParameters& run,
                                                          std::span<const EstimatorMoments> loci,
                                                          std::span<const std::array<double, 5>> precisions) {
    std::array<double, 5> out{};
    std::vector<double> weights(loci.size());
    for (int h = 0; h < 5; ++h) {
        for (std::size_t l = 0; l < loci.size(); ++l) {
            const double w = precisions[l][static_cast<std::size_t>(h)];
            // Drops the negative mark of an undefined estimator and the 0 of the HH LR slot; an
            // infinite weight would make the quotient NaN.
            weights[l] = std::isfinite(w) && w > 0.0 ? w : 0.0;
        }
        out[static_cast<std::size_t>(h)] = weightedEstimatePrecision(run, loci, weights, h);
    }
    return out;
}

}  // namespace velkonar
