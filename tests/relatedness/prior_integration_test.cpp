#include "relatedness/prior_integration.h"

#include <gtest/gtest.h>

#include <cmath>

#include "relatedness/relatedness_fixtures.h"

namespace velkonar {
namespace {

using testing::priorFor;

TEST(PreparePriorIntegration, NormalisingConstants) {
    struct Case {
        DyadType dyad;
        double a0, a1, a2, expected;
    };
    const Case cases[] = {
        {DyadType::HH, 1, 0, 1, 1.0},
        {DyadType::DH, 1, 1, 0, 1.0},
        {DyadType::DD, 1, 1, 1, 2.0},
        {DyadType::DH, 1, 2, 0, 2.0},
        {DyadType::HH, 3, 0, 2, 12.0},  // 1 / B(2, 3)
        {DyadType::DD, 2, 3, 1.5,
         std::tgamma(6.5) / (std::tgamma(2.0) * std::tgamma(3.0) * std::tgamma(1.5))},
    };
    for (const Case& c : cases) {
        const PriorIntegration p = preparePriorIntegration(priorFor(c.dyad, c.a0, c.a1, c.a2));
        EXPECT_NEAR(p.normalisingConstant, c.expected, testing::kNormalisingConstant * c.expected)
            << "dyad " << static_cast<int>(c.dyad) << " prior " << c.a0 << "," << c.a1 << ","
            << c.a2;
    }
}

// The densities integrate to 1 (plain midpoint sums), vanish where the no-IBD share is
// 0, and the line form of the Dirichlet density equals the point form exactly.
TEST(PriorDensity, IntegratesToOneAndLineFormMatches) {
    const PriorIntegration beta = preparePriorIntegration(priorFor(DyadType::DH, 3, 2, 0));
    const int n = 20000;
    double sum = 0.0;
    for (int i = 0; i < n; ++i) sum += betaPriorDensity(beta, (i + 0.5) / n) / n;
    EXPECT_NEAR(sum, 1.0, testing::kMidpointSum);
    EXPECT_EQ(betaPriorDensity(beta, 1.0), 0.0);

    const PriorIntegration dir = preparePriorIntegration(priorFor(DyadType::DD, 2, 3, 1.5));
    const int m = 800;
    double total = 0.0;
    for (int i = 0; i < m; ++i) {
        const double k1 = (i + 0.5) / m;
        const DirichletLine line = dirichletLine(dir, k1);
        EXPECT_EQ(dirichletPriorDensity(dir, line, line.oneMinusK1), 0.0);
        for (int j = 0; j < m; ++j) {
            const double k2 = (j + 0.5) / m;
            const double d = dirichletPriorDensity(dir, k1, k2);
            ASSERT_EQ(d, dirichletPriorDensity(dir, line, k2)) << k1 << " " << k2;
            total += d / (double(m) * m);
        }
    }
    EXPECT_NEAR(total, 1.0, testing::kMidpointSum2D);
}

TEST(PriorIntegral, PriorOnlyValues) {
    struct Case {
        DyadType dyad;
        double a0, a1, a2, expected, tolerance;
    };
    const Case cases[] = {
        {DyadType::HH, 1, 0, 1, 0.0, testing::kShortSumRoundoff},  // uniform: 0 up to the rounding of C
        {DyadType::DH, 1, 2, 0, std::log(2.0) - 0.5, testing::kRombergLogEnd},  // density 2k
        {DyadType::DH, 1, 2, 0, 0.1931, testing::quotedDecimals(4, 10)},
        {DyadType::DD, 1, 1, 1, 0.6895, testing::kNestedSimpsonValue},  // ln 2 less the inner 1%
    };
    for (const Case& c : cases)
        EXPECT_NEAR(priorIntegral(preparePriorIntegration(priorFor(c.dyad, c.a0, c.a1, c.a2))),
                    c.expected, c.tolerance)
            << "dyad " << static_cast<int>(c.dyad) << " prior " << c.a0 << "," << c.a1 << ","
            << c.a2;
}

// A fine midpoint sum of q ln(q / m) for a Beta prior, against the Romberg integral. q ln q
// is not smooth where q vanishes (k = 1), so Romberg's 1e-6 agreement is not its accuracy.
TEST(PriorIntegral, BetaOutcomeModeAgreesWithDirectSum) {
    const PriorIntegration c = preparePriorIntegration(priorFor(DyadType::HH, 3, 0, 2));
    const DyadGenotypeProbabilities terms[] = {{0.25, 0.25, 0}, {0.3, -0.2, 0}, {0.01, 0.5, 0}};
    for (const DyadGenotypeProbabilities& t : terms) {
        const double m = t.probNoIbd + 2.0 * t.deltaOneIbd / 5.0;
        const int n = 200000;
        double direct = 0.0;
        for (int i = 0; i < n; ++i) {
            const double k = (i + 0.5) / n;
            const double q = (t.probNoIbd + k * t.deltaOneIbd) * 12.0 * k * (1 - k) * (1 - k);
            direct += q * std::log(q / m) / n;
        }
        EXPECT_NEAR(priorIntegral(c, t), direct, testing::kMidpointAgainstRomberg * direct)
            << "T0 " << t.probNoIbd;
    }
}

// Same for the Dirichlet prior: the inner Simpson rule stops at a 1% change, so the
// nested integral is only that close to a fine two-dimensional sum.
TEST(PriorIntegral, DirichletOutcomeModeAgreesWithDirectSum) {
    const PriorIntegration c = preparePriorIntegration(priorFor(DyadType::DD, 2, 3, 1.5));
    const DyadGenotypeProbabilities t{0.02, 0.05, 0.2};
    const double m = (2 * t.probNoIbd + 3 * (t.probNoIbd + t.deltaOneIbd) +
                      1.5 * (t.probNoIbd + t.deltaTwoIbd)) / 6.5;
    const int n = 1500;
    double direct = 0.0;
    for (int i = 0; i < n; ++i) {
        const double k1 = (i + 0.5) / n;
        for (int j = 0; j < n; ++j) {
            const double k2 = (j + 0.5) / n;
            const double d = dirichletPriorDensity(c, k1, k2);
            const double q = (t.probNoIbd + k1 * t.deltaOneIbd + k2 * t.deltaTwoIbd) * d;
            if (q > 0) direct += q * std::log(q / m) / (double(n) * n);
        }
    }
    EXPECT_NEAR(priorIntegral(c, t), direct, testing::kNestedSimpsonReach * std::fabs(direct));
}

// An outcome whose probability does not depend on the coefficients (T1 = T2 = 0) has
// m = T0 and integral T0 J0.
TEST(PriorIntegral, OutcomeWithoutCoefficientTermsIsScaledPriorIntegral) {
    struct Case {
        DyadType dyad;
        double a0, a1, a2;
    };
    const Case cases[] = {{DyadType::HH, 3, 0, 2}, {DyadType::DH, 0.6, 1.5, 0},
                          {DyadType::DD, 1, 1, 1}, {DyadType::DD, 2, 3, 1.5}};
    for (const Case& c : cases) {
        const PriorIntegration p = preparePriorIntegration(priorFor(c.dyad, c.a0, c.a1, c.a2));
        const double j0 = priorIntegral(p);
        for (double t0 : {0.5, 0.1, 0.003}) {
            EXPECT_TRUE(testing::relativelyClose(priorIntegral(p, {t0, 0.0, 0.0}), t0 * j0,
                                                 testing::kCancellingRoundoff))
                << "dyad " << static_cast<int>(c.dyad) << " prior " << c.a0 << "," << c.a1
                << "," << c.a2 << " T0 " << t0 << ": " << priorIntegral(p, {t0, 0.0, 0.0})
                << " vs " << t0 * j0;
        }
    }
}

// A coefficient parameter below 1 makes the density infinite at k = 0 and the integrals
// non-finite; a no-IBD parameter below 1 does not. These return after a few stages.
TEST(PriorIntegral, CoefficientParameterBelowOneIsNotFinite) {
    struct Case {
        DyadType dyad;
        double a0, a1, a2;
        bool finite;
    };
    const Case cases[] = {
        {DyadType::HH, 1, 0, 0.8, false}, {DyadType::DH, 2, 0.5, 0, false},
        {DyadType::DD, 1, 0.7, 1, false}, {DyadType::DD, 1, 1, 0.7, false},
        {DyadType::DD, 2, 0.6, 2, false}, {DyadType::DD, 2, 2, 0.6, false},
        {DyadType::HH, 0.6, 0, 1, true},  {DyadType::DD, 0.6, 1, 1, true},
    };
    const DyadGenotypeProbabilities t{0.05, 0.02, 0.04};
    for (const Case& c : cases) {
        const PriorIntegration p = preparePriorIntegration(priorFor(c.dyad, c.a0, c.a1, c.a2));
        EXPECT_EQ(std::isfinite(priorIntegral(p)), c.finite)
            << "prior-only, dyad " << static_cast<int>(c.dyad) << " prior " << c.a0 << ","
            << c.a1 << "," << c.a2;
        EXPECT_EQ(std::isfinite(priorIntegral(p, t)), c.finite)
            << "outcome, dyad " << static_cast<int>(c.dyad) << " prior " << c.a0 << ","
            << c.a1 << "," << c.a2;
    }
}

}  // namespace
}  // namespace velkonar
