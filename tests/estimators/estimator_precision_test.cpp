/*
 * Checks the precision of each relatedness estimator at a single locus, the reciprocal of its mean
 * squared deviation averaged over outcomes and prior. The closed form for one outcome is first
 * compared with quadrature. Then estimatorPrecision is compared with referencePrecision, which
 * enumerates the observations, sums their probabilities directly and integrates through overPrior.
 * Further tests pin worked values and the slots that stay undetermined, marked -1, or 0 for LR in
 * HH. runWith and overPrior must describe the same prior, or the two sides of a comparison would
 * differ for that reason alone.
 */
#include "support/test_locus.h"
#include "estimators/estimator_precision.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "estimators/prior_quadrature.h"
#include "estimators/relatedness_estimators.h"
#include "genetics/direct_summation.h"
#include "support/compare.h"

namespace velkonar {
namespace {

// Indexed by the slot number h in failure messages, so the order must follow the slots from LL to
// W.
constexpr const char* kNames[5] = {"LL", "QG", "R", "LR", "W"};

// Parameters of the prior on no IBD, k1 and k2, in that order; all equal to 1 makes it uniform.
struct Prior {
    double a0, a1, a2;
};

// Drops the parameter that does not apply to the dyad type, so a test can pass one prior to all
// three types: {1, 1, 1} gives a priorSum of 3 for DD but 2 for DH and HH.
RunParameters runWith(DyadType dyad, Prior prior) {
    RunParameters run;
    run.dyadType = dyad;
    run.priorNoIbd = prior.a0;
    run.priorIbd1 = dyad == DyadType::HH ? 0.0 : prior.a1;
    run.priorIbd2 = dyad == DyadType::DH ? 0.0 : prior.a2;
    run.priorSum = run.priorNoIbd + run.priorIbd1 + run.priorIbd2;
    return run;
}

// Codominant unless told otherwise; the tests pass 2 for a dominant marker.
LocusData locusWith(std::vector<double> p, double e, int dominance = 1) {
    return fixtures::testLocus(std::move(p), e, dominance);
}

// Text that identifies a failing case, such as "DD codominant p = (0.2, 0.3, 0.5) e = 0.02 prior =
// (2, 0.7, 3)". It prints the prior as the test gave it, including a parameter that runWith sets
// to zero.
std::string describe(DyadType dyad, const LocusData& locus, Prior prior) {
    std::ostringstream s;
    s << (dyad == DyadType::DD ? "DD" : dyad == DyadType::DH ? "DH" : "HH")
      << (locus.dominance == 1 ? " codominant" : " dominant") << " p = (";
    for (std::size_t a = 0; a < locus.frequencies.size(); ++a)
        s << (a ? ", " : "") << locus.frequencies[a];
    s << ") e = " << locus.errorRate << " prior = (" << prior.a0 << ", " << prior.a1 << ", "
      << prior.a2 << ")";
    return s.str();
}

// Expectation over the run's prior of f(k1, k2); for DH k1 is the coefficient, for HH k2.
template <typename F>
double overPrior(DyadType dyad, Prior prior, F&& f) {
    // HH leaves the switch and is handled by the final return, so the function ends in a return on
    // every path.
    switch (dyad) {
        case DyadType::DD:
            return testing::dirichletExpectation(prior.a0, prior.a1, prior.a2, f);
        case DyadType::DH:
            return testing::betaExpectation(prior.a1, prior.a0,
                                            [&](double k) { return f(k, 0.0); });
        case DyadType::HH:
            break;
    }
    return testing::betaExpectation(prior.a2, prior.a0, [&](double k) { return f(0.0, k); });
}

// Checks the closed form for a single outcome. Its probability is linear in the coefficients and
// the squared deviation quadratic, so the expectation needs prior moments only up to third order.
TEST(EstimatorPrecision, SquaredDeviationMatchesNumericalExpectation) {
    // Terms of a few outcomes (any values: the identity holds for all of them) and
    // estimates, against a quadrature of L * (x - t)^2 over the prior.
    struct Case {
        DyadType dyad;
        Prior prior;
        // Probability without IBD, then its change per unit of each coefficient. The changes may
        // be negative, as an outcome can be rarer among relatives.
        DyadGenotypeProbabilities terms;
        double x;
    };
    const Case cases[] = {
        {DyadType::DD, {2.0, 0.7, 3.0}, {0.04, 0.03, 0.09}, 0.8},
        {DyadType::DD, {0.7, 3.0, 2.0}, {0.12, -0.05, 0.02}, -0.4},
        {DyadType::DD, {1.0, 1.0, 1.0}, {0.0625, 0.0625, 0.1875}, 1.0},
        {DyadType::DH, {2.0, 0.7, 0.0}, {0.03, 0.02, 0.0}, 1.5},
        {DyadType::DH, {0.7, 3.0, 0.0}, {0.2, -0.1, 0.0}, -0.3},
        {DyadType::HH, {3.0, 0.0, 0.7}, {0.2176, -0.1701, 0.0}, 0.25},
        {DyadType::HH, {2.0, 0.0, 2.0}, {0.09, 0.21, 0.0}, 2.0},
    };
    for (const Case& c : cases) {
        const RunParameters run = runWith(c.dyad, c.prior);
        // For the last case, Beta(2, 2) has moments 0.5, 0.3 and 0.2, so (2 - k)² averages 4 - 2 +
        // 0.3 = 2.3 and k(2 - k)² averages 2 - 1.2 + 0.2 = 1. The result is 0.09 * 2.3 + 0.21 * 1
        // = 0.417.
        const double closed =
            expectedSquaredDeviation(deviationWeights(c.terms, priorMoments(run)), c.x);
        const double numeric = overPrior(c.dyad, c.prior, [&](double k1, double k2) {
            double prob = 0.0, truth = 0.0;
            if (c.dyad == DyadType::DD) {
                prob = c.terms.probNoIbd + k1 * c.terms.deltaOneIbd + k2 * c.terms.deltaTwoIbd;
                truth = k1 / 2.0 + k2;
            } else {
                // HH carries its only coefficient in k2, yet its slope sits in deltaOneIbd, the
                // same field as for DH.
                const double k = c.dyad == DyadType::DH ? k1 : k2;
                prob = c.terms.probNoIbd + k * c.terms.deltaOneIbd;
                truth = k;
            }
            return prob * (c.x - truth) * (c.x - truth);
        });
        EXPECT_NEAR(closed, numeric, testing::kTanhSinhExpectation * std::fabs(numeric))
            << "prior (" << c.prior.a0 << ", " << c.prior.a1 << ", " << c.prior.a2
            << ") x = " << c.x;
    }
}

// The precision the slow way: every ordered observation of the genes, its probability by
// direct summation over the true alleles, its estimates, and the mean squared deviation
// integrated numerically over the prior.
std::array<double, 5> referencePrecision(DyadType dyad, const LocusData& locus, Prior prior) {
    // HH is treated as codominant whatever the marker type says, so its observations run over the
    // alleles and not over two phenotypes.
    const bool dominant = locus.dominance != 1 && dyad != DyadType::HH;
    const int n = dominant ? 2 : locus.alleleCount;
    const EstimatorConstants ec =
        prepareEstimatorConstants(dyad, locus.dominance, locus.frequencies);
    // The enum's own value serves as the gene count; it must not exceed four, the size of the
    // arrays below.
    const int genes = static_cast<int>(dyad);
    struct Observation {
        double p0, p1, p2;
        EstimateSet x;
    };
    // Kept for the whole function because probabilities and estimates do not depend on k1 and k2,
    // so the quadrature can reuse them at each node.
    std::vector<Observation> observations;
    std::array<int, 4> obs{1, 1, 1, 1};
    for (;;) {
        std::array<int, 4> g{0, 0, 0, 0};
        // Genes the dyad type does not have stay 0 in g, although obs holds 1 for them.
        for (int i = 0; i < genes; ++i) g[i] = obs[i];
        auto state = [&](int s) {
            return reference::orderedObservationProbability(dyad, s, g, n, locus.errorRate,
                                                            locus.frequencies);
        };
        // Observation probabilities given each IBD state. With a single coefficient, state 1 is
        // the one it weights, for HH too.
        observations.push_back({state(0), state(1), dyad == DyadType::DD ? state(2) : 0.0,
                                relatednessEstimates(ec, ObservedAlleles{g[0], g[1], g[2],
                                                                         g[3]})});
        // Counts like an odometer with the first gene fastest: a gene at n returns to 1 and
        // carries to the next. With two genes and n = 3, (3, 1) is followed by (1, 2), and the
        // loop ends after (3, 3), having stored 9 observations.
        int i = 0;
        while (i < genes && obs[i] == n) obs[i++] = 1;
        if (i == genes) break;
        ++obs[i];
    }
    const double doubling = dyad == DyadType::DH ? 2.0 : 1.0;
    std::array<double, 5> out{};
    for (int h = 0; h < 5; ++h) {
        // The first observation answers for the whole list: an estimator is taken to be defined at
        // all observations of a locus or at none, which the dereference in the integrand relies
        // on. The list cannot be empty, since an observation is stored before the counter
        // advances.
        if (!observations.front().x[h]) {
            out[h] = -1.0;
            continue;
        }
        const double s = overPrior(dyad, prior, [&](double k1, double k2) {
            double total = 0.0;
            for (const Observation& o : observations) {
                double prob = 0.0, truth = 0.0;
                if (dyad == DyadType::DD) {
                    // The mixture (1 - k1 - k2) p0 + k1 p1 + k2 p2, written as differences from
                    // p0.
                    prob = o.p0 + k1 * (o.p1 - o.p0) + k2 * (o.p2 - o.p0);
                    truth = k1 / 2.0 + k2;
                } else {
                    const double k = dyad == DyadType::DH ? k1 : k2;
                    prob = o.p0 + k * (o.p1 - o.p0);
                    truth = k;
                }
                const double dev = doubling * *o.x[h] - truth;
                total += prob * dev * dev;
            }
            return total;
        });
        out[h] = (dyad == DyadType::DH ? 0.25 : 1.0) / s;
    }
    // Set after the loop so that it replaces whatever the loop left there; HH reports 0 in this
    // slot, not -1.
    if (dyad == DyadType::HH) out[LR] = 0.0;
    return out;
}

// Covers the three dyad types with priors both below and above 1, where the density is unbounded
// or vanishes at an edge and the quadrature is tested hardest.
TEST(EstimatorPrecision, MatchesDirectSummationAndNumericalPrior) {
    struct Case {
        DyadType dyad;
        Prior prior;
        LocusData locus;
    };
    const Case cases[] = {
        {DyadType::DD, {2.0, 0.7, 3.0}, locusWith({0.2, 0.3, 0.5}, 0.02)},
        {DyadType::DD, {1.0, 1.0, 1.0}, locusWith({0.3, 0.7}, 0.01)},
        {DyadType::DD, {0.7, 2.0, 3.0}, locusWith({0.3, 0.7}, 0.05, 2)},
        {DyadType::DH, {3.0, 0.7, 0.0}, locusWith({0.1, 0.2, 0.3, 0.4}, 0.03)},
        {DyadType::DH, {1.0, 1.0, 0.0}, locusWith({0.5, 0.5}, 0.01)},
        {DyadType::DH, {0.7, 2.0, 0.0}, locusWith({0.4, 0.6}, 0.02, 2)},
        {DyadType::HH, {2.0, 0.0, 0.7}, locusWith({0.1, 0.2, 0.3, 0.4}, 0.01)},
        // Every gene mistyped: the genotypes carry no information about the coefficients.
        {DyadType::DD, {1.5, 0.7, 2.0}, locusWith({0.2, 0.3, 0.5}, 1.0)},
        {DyadType::DH, {1.0, 2.0, 0.0}, locusWith({0.3, 0.7}, 1.0, 2)},
        {DyadType::HH, {0.7, 0.0, 1.5}, locusWith({0.3, 0.7}, 1.0)},
    };
    for (const Case& c : cases) {
        const std::array<double, 5> got = estimatorPrecision(c.locus, runWith(c.dyad, c.prior));
        const std::array<double, 5> want = referencePrecision(c.dyad, c.locus, c.prior);
        // The tolerance scales with the expected value, so LR in HH, where that value is 0, has to
        // match exactly.
        for (int h = 0; h < 5; ++h)
            EXPECT_NEAR(got[h], want[h], testing::kTanhSinhPrecision * std::fabs(want[h]))
                << kNames[h] << ' ' << describe(c.dyad, c.locus, c.prior);
    }
}

// Fixed values that do not depend on the reference code. In the first HH row an unbiased estimate
// is 1 for matching genes and -1 otherwise; a match has probability (1 + k) / 2, so the mean
// squared deviation is 1 - k². Over a uniform k that averages 2/3, which gives the precision 1.5.
TEST(EstimatorPrecision, WorkedValues) {
    struct Case {
        DyadType dyad;
        std::vector<double> p;
        double e;
        std::array<double, 5> expected;
        // Absolute, and set by how the row's numbers were obtained: roundoff for exact fractions,
        // the number of quoted decimals for rounded ones.
        double tolerance;
    };
    const Case cases[] = {
        {DyadType::HH, {0.5, 0.5}, 0.0, {1.5, 1.5, 1.5, 0.0, -1.0}, testing::kAccumulatedRoundoff},
        {DyadType::DD, {0.5, 0.5}, 0.0, {24.0 / 17, -1.0, 0.96, -1.0, 24.0 / 17},
         testing::kCancellingRoundoff},
        {DyadType::DD, {0.2, 0.3, 0.5}, 0.01, {2.28238, 1.90960, 1.49792, 2.04577, 2.24856},
         testing::quotedDecimals(5, 6)},
        {DyadType::DH, {0.5, 0.5}, 0.0, {0.15, 0.15, 0.15, 0.15, -1.0}, testing::kAccumulatedRoundoff},
        {DyadType::DH, {0.2, 0.3, 0.5}, 0.01,
         {0.219912, 0.267226, 0.228551, 0.257547, -1.0}, testing::quotedDecimals(6, 6)},
        {DyadType::HH, {0.2, 0.3, 0.5}, 0.01, {2.06846, 2.04507, 1.69339, 0.0, -1.0},
         testing::quotedDecimals(5, 6)},
    };
    for (const Case& c : cases) {
        const LocusData locus = locusWith(c.p, c.e);
        const Prior uniform{1.0, 1.0, 1.0};
        const std::array<double, 5> got = estimatorPrecision(locus, runWith(c.dyad, uniform));
        for (int h = 0; h < 5; ++h)
            EXPECT_NEAR(got[h], c.expected[h], c.tolerance)
                << kNames[h] << ' ' << describe(c.dyad, locus, uniform);
    }
}

// Pins which slots hold a precision for each dyad and marker type, so a change that fills or
// empties a slot shows up even if the other values stay right.
TEST(EstimatorPrecision, SlotsByDyadAndMarkerType) {
    const Prior prior{2.0, 0.7, 3.0};
    const LocusData twoAlleles = locusWith({0.3, 0.7}, 0.01);
    // A copy that differs in the marker type alone, so a lower LL precision can come only from the
    // coarser observations.
    LocusData dominant = twoAlleles;
    dominant.dominance = 2;
    for (DyadType dyad : {DyadType::DD, DyadType::DH}) {
        const std::array<double, 5> got = estimatorPrecision(dominant, runWith(dyad, prior));
        EXPECT_GT(got[LL], 0.0) << describe(dyad, dominant, prior);
        // Relies on QG to W being consecutive slots after LL.
        for (int h = QG; h <= W; ++h)
            EXPECT_EQ(got[h], -1.0) << kNames[h] << ' ' << describe(dyad, dominant, prior);
        // The classes are coarser than the genotypes, so LL loses precision.
        EXPECT_LT(got[LL], estimatorPrecision(twoAlleles, runWith(dyad, prior))[LL]);
    }
    // Two alleles of different frequencies: QG undefined, LR a precision.
    const std::array<double, 5> dd = estimatorPrecision(twoAlleles, runWith(DyadType::DD, prior));
    EXPECT_EQ(dd[QG], -1.0);
    EXPECT_GT(dd[LR], 0.0);
    for (int h : {LL, R, W}) EXPECT_GT(dd[h], 0.0) << kNames[h];
    // An HH locus ignores the marker type.
    const LocusData hhLocus = locusWith({0.1, 0.2, 0.3, 0.4}, 0.02);
    LocusData hhDominant = hhLocus;
    hhDominant.dominance = 2;
    // Compares with exact equality: the marker type must not enter the HH calculation at all, not
    // even as a change in rounding.
    EXPECT_EQ(estimatorPrecision(hhDominant, runWith(DyadType::HH, prior)),
              estimatorPrecision(hhLocus, runWith(DyadType::HH, prior)));
}

// A locus left with one allele (the others below the frequency floor) has no variation to
// estimate from: every slot is undetermined rather than a 0/0 value, the HH LR slot keeps 0.
TEST(EstimatorPrecision, SingleAlleleLocusIsUndetermined) {
    // Runs each dyad type with both marker types, since a lone allele of frequency 1 must be
    // caught on the dominant path as well as the codominant one.
    const Prior prior{1.0, 1.0, 1.0};
    for (DyadType dyad : {DyadType::DD, DyadType::DH, DyadType::HH})
        for (int dominance : {1, 2}) {
            const LocusData locus = locusWith({1.0}, 0.01, dominance);
            const std::array<double, 5> got = estimatorPrecision(locus, runWith(dyad, prior));
            for (int h = 0; h < 5; ++h)
                EXPECT_EQ(got[h], dyad == DyadType::HH && h == LR ? 0.0 : -1.0)
                    << kNames[h] << ' ' << describe(dyad, locus, prior);
        }
}

}  // namespace
}  // namespace velkonar
