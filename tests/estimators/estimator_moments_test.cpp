/*
 * Checks the precision of an estimate combined from several loci by weights, together with the
 * prior moments it rests on. A Case supplies a dyad type, a prior and loci; runWith turns the
 * prior into run parameters for the tested functions, while overPrior integrates over the same
 * prior numerically to give a reference. Moments from estimatorMoments go into
 * weightedEstimatePrecision with weights taken from estimatorPrecision, or with one arbitrary
 * weight for a single locus. The results are held against the locus's own precision, a numerical
 * expectation and the plain sum of precisions.
 */
#include "estimators/estimator_moments.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

#include "estimators/estimator_precision.h"
#include "estimators/prior_quadrature.h"
#include "estimators/relatedness_estimators.h"
#include "genetics/dominant.h"
#include "genetics/outcomes.h"
#include "support/compare.h"
#include "support/test_locus.h"

namespace velkonar {
namespace {

// Labels for failure messages, indexed by the same h as the estimate slots, so the two orders must
// agree.
constexpr const char* kNames[5] = {"LL", "QG", "R", "LR", "W"};

// Dirichlet parameters: a0 belongs to no IBD, a1 to k1 and a2 to k2. Where a dyad type has one
// coefficient, the prior reduces to a beta distribution.
struct Prior {
    double a0, a1, a2;
};

// Zeroes the parameter of a coefficient the dyad type lacks before summing, since a stray value
// would inflate priorSum and shift the prior means. For DH with {1, 2, 0} the sum is 3, so k1 has
// mean 2/3.
RunParameters runWith(DyadType dyad, Prior prior) {
    RunParameters run;
    run.dyadType = dyad;
    run.priorNoIbd = prior.a0;
    run.priorIbd1 = dyad == DyadType::HH ? 0.0 : prior.a1;
    run.priorIbd2 = dyad == DyadType::DH ? 0.0 : prior.a2;
    run.priorSum = run.priorNoIbd + run.priorIbd1 + run.priorIbd2;
    return run;
}

// Expectation of f(k1, k2) over the prior. DH varies k1 with k2 held at 0 and HH does the reverse,
// so one lambda can serve all three dyad types. The beta calls take the coefficient's parameter
// first and a0 second; swapped, they would integrate over the no-IBD share.
template <typename F>
double overPrior(DyadType dyad, Prior prior, F&& f) {
    switch (dyad) {
        case DyadType::DD:
            return testing::dirichletExpectation(prior.a0, prior.a1, prior.a2, f);
        case DyadType::DH:
            return testing::betaExpectation(prior.a1, prior.a0, [&](double k) { return f(k, 0.0); });
        case DyadType::HH:
            break;
    }
    return testing::betaExpectation(prior.a2, prior.a0, [&](double k) { return f(0.0, k); });
}

struct Case {
    DyadType dyad;
    Prior prior;
    std::vector<LocusData> loci;
};

// The two loci of a case differ in error rate, so their biases and weights differ too. The second
// DD case and the DH case join a codominant locus to a dominant one (last argument 2), whose slots
// other than LL are undetermined, so these cases also cover a locus dropping out.
std::vector<Case> cases() {
    using fixtures::testLocus;
    return {
        {DyadType::DD, {1.0, 1.0, 1.0}, {testLocus({0.2, 0.3, 0.5}, 0.01), testLocus({0.1, 0.2, 0.3, 0.4}, 0.02)}},
        {DyadType::DD, {2.0, 0.7, 3.0}, {testLocus({0.3, 0.7}, 0.05), testLocus({0.3, 0.7}, 0.03, 2)}},
        {DyadType::DH, {1.0, 2.0, 0.0}, {testLocus({0.1, 0.2, 0.3, 0.4}, 0.03), testLocus({0.4, 0.6}, 0.02, 2)}},
        {DyadType::HH, {2.0, 0.0, 0.7}, {testLocus({0.1, 0.2, 0.3, 0.4}, 0.01), testLocus({0.5, 0.5}, 0.04)}},
    };
}

// For one locus weighted by anything, the weighted estimate is the locus's own estimate, so
// its precision is the locus's precision.
TEST(EstimatorMoments, OneLocusGivesTheLocusPrecision) {
    for (const Case& c : cases()) {
        const RunParameters run = runWith(c.dyad, c.prior);
        for (const LocusData& locus : c.loci) {
            const std::array<double, 5> precision = estimatorPrecision(locus, run);
            const EstimatorMoments m = estimatorMoments(locus, run);
            // The value is arbitrary because it must cancel: with mean squared deviation d the
            // result is 3.7² / (3.7² d) = 1 / d.
            const double weight = 3.7;
            for (int h = 0; h < 5; ++h) {
                const double got = weightedEstimatePrecision(run, std::span(&m, 1),
                                                             std::span(&weight, 1), h);
                // A slot without a usable estimate holds -1, or 0 for LR in HH; both must come
                // back as kUndetermined.
                if (precision[h] > 0.0)
                    EXPECT_TRUE(testing::isRelativelyClose(got, precision[h], 1e-12)) << kNames[h];
                else
                    EXPECT_EQ(got, kUndetermined) << kNames[h];
            }
        }
    }
}

// The formula's expectation taken the slow way: at each quadrature node of the prior, the
// conditional mean squared deviation and bias of each locus summed over its outcomes.
TEST(EstimatorMoments, TwoLociMatchNumericalPriorOfTheConditionalMoments) {
    for (const Case& c : cases()) {
        const RunParameters run = runWith(c.dyad, c.prior);
        std::vector<EstimatorMoments> moments;
        std::vector<std::array<double, 5>> precision;
        for (const LocusData& locus : c.loci) {
            moments.push_back(estimatorMoments(locus, run));
            precision.push_back(estimatorPrecision(locus, run));
        }
        // For DH an estimate of 0.5 corresponds to k1 = 1, so it is doubled before the truth is
        // subtracted.
        const double doubling = c.dyad == DyadType::DH ? 2.0 : 1.0;
        for (int h = 0; h < 5; ++h) {
            std::vector<double> w;
            for (const auto& p : precision) w.push_back(p[h]);
            const double got = weightedEstimatePrecision(run, moments, w, h);
            double weightSum = 0.0;
            // Zero and negative precisions mark a locus to leave out for this estimator; adding a
            // raw -1 would cancel part of the other locus's weight.
            for (double x : w) weightSum += x > 0.0 ? x : 0.0;
            if (weightSum == 0.0) {
                EXPECT_EQ(got, kUndetermined);
                continue;
            }
            const double deviation = overPrior(c.dyad, c.prior, [&](double k1, double k2) {
                const double truth = c.dyad == DyadType::DD ? k1 / 2.0 + k2
                                     : c.dyad == DyadType::DH ? k1 : k2;
                double variance = 0.0, bias = 0.0;
                for (std::size_t l = 0; l < c.loci.size(); ++l) {
                    // Leaves out the same loci as weightSum did, and keeps the dereference of x[h]
                    // below away from estimators that have no value.
                    if (!(w[l] > 0.0)) continue;
                    const LocusData& locus = c.loci[l];
                    const EstimatorConstants ec =
                        prepareEstimatorConstants(c.dyad, locus.dominance, locus.frequencies);
                    double msd = 0.0, mean = 0.0;
                    // Adds one outcome at fixed k1 and k2. The outcome probabilities sum to 1, so
                    // mean ends as the locus's bias and msd as its mean squared deviation.
                    auto add = [&](const DyadGenotypeProbabilities& t, double weight,
                                   const EstimateSet& x) {
                        const Relationship r{k1, k2};
                        const double prob = weight * relationshipProbability(c.dyad, t, r);
                        const double dev = doubling * *x[h] - truth;
                        msd += prob * dev * dev;
                        mean += prob * dev;
                    };
                    if (ec.dominant) {
                        const DominantClasses classes =
                            dominantClassTerms(c.dyad, locus.errorRate, locus.frequencies.data());
                        // A class's terms already cover the whole class, hence the weight of 1;
                        // codominant outcomes bring their own weight.
                        for (int k = 0; k < classes.count; ++k)
                            add(classes.terms[k], 1.0,
                                relatednessEstimates(ec, dominantClassObservation(c.dyad, k)));
                    } else {
                        forEachCodominantOutcome(
                            c.dyad, locus.alleleCount, locus.errorRate, locus.frequencies.data(),
                            DiploidPairing::Ordered, [&](const Outcome& o) {
                                add(o.terms, o.weight,
                                    relatednessEstimates(ec, ObservedAlleles{o.allele1, o.allele2,
                                                                             o.allele3, o.allele4}));
                            });
                    }
                    // Given the coefficients the loci are independent, so variances add with
                    // squared weights, while biases add first and are squared after the loop.
                    // Weights 2 and 3 with a bias of 0.1 each give 0.5² / 5² = 0.01: a shared bias
                    // does not average out.
                    variance += w[l] * w[l] * (msd - mean * mean);
                    bias += w[l] * mean;
                }
                return variance + bias * bias;
            });
            // The integrand used unnormalized weights, so the squared weight sum is divided out
            // here, once, outside the quadrature.
            const double want =
                (c.dyad == DyadType::DH ? 0.25 : 1.0) * weightSum * weightSum / deviation;
            EXPECT_TRUE(testing::isRelativelyClose(got, want, 1e-8)) << kNames[h];
        }
    }
}

// Without typing errors the estimators are unbiased at every IBD coefficient, so weighted by
// their precisions the loci's precisions add up; with errors the shared bias makes the
// weighted estimate less precise than the sum says.
TEST(EstimatorMoments, SumOfPrecisionsIsExactOnlyWithoutErrors) {
    const RunParameters run = runWith(DyadType::DD, {1.0, 1.0, 1.0});
    for (double e : {0.0, 0.02}) {
        std::vector<LocusData> loci;
        // Twelve identical loci make the effect plain: with variance v and squared bias b,
        // averaged over the prior, the sum is 12 / (v + b) but the exact precision is 12 / (v +
        // 12b). They agree only at b = 0.
        for (int l = 0; l < 12; ++l)
            loci.push_back(fixtures::testLocus({0.1, 0.15, 0.2, 0.25, 0.3}, e));
        std::vector<EstimatorMoments> moments;
        std::vector<std::array<double, 5>> precision;
        for (const LocusData& locus : loci) {
            moments.push_back(estimatorMoments(locus, run));
            precision.push_back(estimatorPrecision(locus, run));
        }
        for (int h = 0; h < 5; ++h) {
            std::vector<double> w;
            double sum = 0.0;
            for (const auto& p : precision) {
                w.push_back(p[h]);
                // Added without a sign check, so the chosen frequencies must give each estimator a
                // positive precision.
                sum += p[h];
            }
            const double exact = weightedEstimatePrecision(run, moments, w, h);
            if (e == 0.0)
                EXPECT_TRUE(testing::isRelativelyClose(exact, sum, 1e-9)) << kNames[h];
            else
                EXPECT_LT(exact, sum * (1.0 - 1e-4)) << kNames[h];
        }
    }
}

// Checks the matrix of expected products of (1, k1, k2). For DD the parameters sum to 4.2, so
// entry [0][1] is 2 / 4.2 = 0.476 and entry [1][2] is 2 * 1.5 / (4.2 * 5.2) = 0.137.
TEST(EstimatorMoments, PriorProductMomentsMatchQuadrature) {
    const Prior prior{0.7, 2.0, 1.5};
    for (DyadType dyad : {DyadType::DD, DyadType::DH, DyadType::HH}) {
        const auto m = ibdProductMoments(runWith(dyad, prior));
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) {
                const double want = overPrior(dyad, prior, [&](double k1, double k2) {
                    // With one coefficient, index 1 holds it for HH as well as DH, and index 2
                    // must give a zero row and column.
                    const std::array<double, 3> v =
                        dyad == DyadType::DD ? std::array<double, 3>{1.0, k1, k2}
                        : dyad == DyadType::DH ? std::array<double, 3>{1.0, k1, 0.0}
                                                : std::array<double, 3>{1.0, k2, 0.0};
                    return v[i] * v[j];
                });
                // The tolerance is absolute because some expected entries are 0, where a relative
                // one would allow no error at all.
                EXPECT_NEAR(m[i][j], want, 1e-9) << i << ' ' << j;
            }
    }
}

}  // namespace
}  // namespace velkonar
