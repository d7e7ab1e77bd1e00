#include "relatedness/accurate_integration.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "relatedness/relatedness_fixtures.h"
#include "relatedness/relatedness_informativeness.h"
#include "support/threads.h"

namespace velkonar {
namespace {

using testing::locusOf;
using testing::priorFor;
using Threads = testing::PoolOf;

RunParameters accurate(RunParameters p) {
    p.relatednessIntegration = RelatednessIntegration::Accurate;
    return p;
}

std::string describe(const RunParameters& p, const LocusData& l) {
    return "dyad " + std::to_string(static_cast<int>(p.dyadType)) + " alleles " +
           std::to_string(l.alleleCount) + " dominance " + std::to_string(l.dominance) +
           " e " + std::to_string(l.errorRate) + " prior " + std::to_string(p.priorNoIbd) + "," +
           std::to_string(p.priorIbd1) + "," + std::to_string(p.priorIbd2);
}

// ---- a slow reference in long double ----
//
// The mutual information in its defining form, sum_o w_o E[L_o ln(L_o / P_o)], with P_o
// integrated as well (not taken in closed form), the prior density written on the simplex
// (Dirichlet) or on [0, 1] (Beta) and carried to the quadrature variables by their
// Jacobians: a fixed, fine double-exponential rule in long double, far below the step at
// which it stops changing.

using Real = long double;

struct Abscissa {
    Real x, xc, logDx;  // x, 1 - x, ln dx/dt
};

std::vector<Abscissa> fineAbscissas() {
    std::vector<Abscissa> out;
    const Real pi = 3.141592653589793238462643383279502884L, h = 1.0L / 16;
    for (int m = -16 * 5; m <= 16 * 5; ++m) {
        const Real t = m * h, s = pi * std::sinh(t);
        const Real e = std::exp(-std::fabs(s));
        const Real nearEnd = e / (1 + e), farEnd = 1 / (1 + e);
        const Real x = t < 0 ? nearEnd : farEnd, xc = t < 0 ? farEnd : nearEnd;
        out.push_back({x, xc, std::log(x) + std::log(xc) + std::log(pi * std::cosh(t)) + std::log(h)});
    }
    return out;
}

Real logGammaL(Real x) { return std::lgamma(x); }

// Points (k0, k1, k2) with their prior mass.
struct PriorPoint {
    Real k0, k1, k2, mass;
};

std::vector<PriorPoint> priorPoints(const RunParameters& p) {
    const std::vector<Abscissa> xs = fineAbscissas();
    std::vector<PriorPoint> points;
    const Real a0 = p.priorNoIbd;
    if (p.dyadType != DyadType::DD) {
        const Real ac = p.dyadType == DyadType::DH ? p.priorIbd1 : p.priorIbd2;
        const Real logNorm = logGammaL(a0 + ac) - logGammaL(a0) - logGammaL(ac);
        for (const Abscissa& a : xs) {
            const Real logDensity = (ac - 1) * std::log(a.x) + (a0 - 1) * std::log(a.xc) + logNorm;
            const Real mass = std::exp(logDensity + a.logDx);
            if (mass > 0) points.push_back({a.xc, a.x, 0, mass});
        }
        return points;
    }
    const Real a1 = p.priorIbd1, a2 = p.priorIbd2;
    const Real logNorm = logGammaL(a0 + a1 + a2) - logGammaL(a0) - logGammaL(a1) - logGammaL(a2);
    // k1 = u, k2 = (1 - u) v: dk1 dk2 = (1 - u) du dv.
    for (const Abscissa& u : xs)
        for (const Abscissa& v : xs) {
            const Real logK0 = std::log(u.xc) + std::log(v.xc), logK1 = std::log(u.x),
                       logK2 = std::log(u.xc) + std::log(v.x);
            const Real logDensity =
                (a0 - 1) * logK0 + (a1 - 1) * logK1 + (a2 - 1) * logK2 + logNorm;
            const Real mass = std::exp(logDensity + std::log(u.xc) + u.logDx + v.logDx);
            if (mass > 0) points.push_back({u.xc * v.xc, u.x, u.xc * v.x, mass});
        }
    return points;
}

Real referenceInformativeness(const LocusData& locus, const RunParameters& p) {
    const std::vector<PriorPoint> points = priorPoints(p);
    Real r = 0;
    for (const WeightedOutcome& o : relatednessOutcomes(locus, p.dyadType)) {
        const Real t0 = o.terms.probNoIbd, t1 = o.terms.deltaOneIbd,
                   t2 = p.dyadType == DyadType::DD ? o.terms.deltaTwoIbd : 0;
        auto likelihood = [&](const PriorPoint& x) { return t0 + x.k1 * t1 + x.k2 * t2; };
        Real average = 0;
        for (const PriorPoint& x : points) average += x.mass * likelihood(x);
        Real sum = 0;
        for (const PriorPoint& x : points) {
            const Real l = likelihood(x);
            if (l > 0) sum += x.mass * l * std::log(l / average);
        }
        r += o.weight * sum;
    }
    return r;
}

// Against the reference on a table of loci and priors (alpha0, alpha1, alpha2), parameters
// above and below 1 in every position, to the promised 1e-9 relative.
TEST(AccurateInformativeness, MatchesLongDoubleReference) {
    struct Case {
        DyadType dyad;
        std::vector<double> p;
        double e;
        int dominance;
        double a0, a1, a2;
    };
    const std::vector<Case> cases = {
        {DyadType::DD, {0.2, 0.3, 0.5}, 0.01, 1, 1, 1, 1},
        {DyadType::DD, {0.2, 0.3, 0.5}, 0.01, 1, 5, 3, 2},
        {DyadType::DD, {0.2, 0.3, 0.5}, 0.01, 1, 0.6, 1, 1},
        {DyadType::DD, {0.2, 0.3, 0.5}, 0.01, 1, 2, 1.5, 0.7},
        {DyadType::DD, {0.2, 0.3, 0.5}, 0.01, 1, 0.5, 0.5, 0.5},
        {DyadType::DD, {0.2, 0.3, 0.5}, 0.01, 1, 0.5, 2, 2},
        {DyadType::DD, {0.5, 0.5}, 0.0, 1, 1, 1, 1},
        {DyadType::DD, {0.4, 0.6}, 0.02, 2, 0.6, 1, 1},
        {DyadType::DD, {0.4, 0.6}, 0.02, 2, 0.5, 0.5, 0.5},
        {DyadType::DH, {0.1, 0.2, 0.3, 0.4}, 0.005, 1, 1, 1, 0},
        {DyadType::DH, {0.1, 0.2, 0.3, 0.4}, 0.005, 1, 0.5, 0.5, 0},
        {DyadType::DH, {0.1, 0.2, 0.3, 0.4}, 0.005, 1, 2, 0.7, 0},
        {DyadType::DH, {0.35, 0.65}, 0.02, 2, 0.7, 2, 0},
        {DyadType::HH, {0.1, 0.2, 0.3, 0.4}, 0.0, 1, 1, 0, 1},
        {DyadType::HH, {0.1, 0.2, 0.3, 0.4}, 0.0, 1, 0.5, 0, 0.5},
        {DyadType::HH, {0.1, 0.2, 0.3, 0.4}, 0.01, 1, 3, 0, 0.6},
    };
    for (const Case& c : cases) {
        const RunParameters params = accurate(priorFor(c.dyad, c.a0, c.a1, c.a2));
        const LocusData locus = locusOf(c.p, c.e, c.dominance);
        const double want = static_cast<double>(referenceInformativeness(locus, params));
        const double got = informativenessForRelatedness(locus, params, Threads(2));
        EXPECT_TRUE(testing::isRelativelyClose(got, want, testing::kAccurateIntegration))
            << describe(params, locus);
    }
}

// ---- an exact reference for integer priors ----
//
// With integer parameters the prior of the coefficients is the uniform distribution on a
// simplex of A = sum of the parameters corners, P_j repeated a_j times, so by the
// Hermite-Genocchi formula E[g(L)] = (A - 1)! G[P_0 .. P_0, P_1 .., P_2 ..], the divided
// difference over those A points of the (A - 1)-fold antiderivative G of g. For
// g(x) = x ln x the m-fold antiderivative is G_m(x) = x^(m+1) / (m+1)! (ln x - H_(m+1) + 1)
// (H the harmonic numbers), and G_m' = G_(m-1), so repeated points take derivatives.

Real antiderivativeOfXLogX(int m, Real x) {
    if (x == 0) return 0;
    Real harmonic = 0, factorial = 1;
    for (int i = 1; i <= m + 1; ++i) {
        harmonic += 1.0L / i;
        factorial *= i;
    }
    return std::pow(x, static_cast<Real>(m + 1)) / factorial * (std::log(x) - harmonic + 1);
}

// Divided difference of G_n over the points (sorted so that equal ones are adjacent).
Real dividedDifference(int n, std::vector<Real> points) {
    std::sort(points.begin(), points.end());
    const std::size_t count = points.size();
    std::vector<Real> column(count);
    for (std::size_t i = 0; i < count; ++i) column[i] = antiderivativeOfXLogX(n, points[i]);
    Real factorial = 1;
    for (std::size_t order = 1; order < count; ++order) {
        factorial *= static_cast<Real>(order);
        for (std::size_t i = 0; i + order < count; ++i) {
            const Real gap = points[i + order] - points[i];
            column[i] = gap == 0 ? antiderivativeOfXLogX(n - static_cast<int>(order), points[i]) / factorial
                                 : (column[i + 1] - column[i]) / gap;
        }
    }
    return column[0];
}

Real hermiteGenocchiInformativeness(const LocusData& locus, const RunParameters& p) {
    std::vector<int> multiplicity = {static_cast<int>(p.priorNoIbd),
                                     static_cast<int>(p.dyadType == DyadType::HH ? p.priorIbd2 : p.priorIbd1),
                                     static_cast<int>(p.priorIbd2)};
    if (p.dyadType != DyadType::DD) multiplicity[2] = 0;
    const int corners = multiplicity[0] + multiplicity[1] + multiplicity[2];
    Real factorial = 1;
    for (int i = 2; i < corners; ++i) factorial *= i;
    Real r = 0;
    for (const WeightedOutcome& o : relatednessOutcomes(locus, p.dyadType)) {
        const Real t0 = o.terms.probNoIbd;
        const Real corner[3] = {t0, t0 + o.terms.deltaOneIbd,
                                p.dyadType == DyadType::DD ? t0 + o.terms.deltaTwoIbd : 0};
        std::vector<Real> points;
        Real average = 0;
        for (int j = 0; j < 3; ++j)
            for (int m = 0; m < multiplicity[static_cast<std::size_t>(j)]; ++m) {
                points.push_back(std::max(corner[j], 0.0L));
                average += points.back() / corners;
            }
        const Real expectation = factorial * dividedDifference(corners - 1, points);
        r += o.weight * (expectation - (average > 0 ? average * std::log(average) : 0));
    }
    return r;
}

TEST(AccurateInformativeness, MatchesHermiteGenocchiForIntegerPriors) {
    struct Case {
        DyadType dyad;
        std::vector<double> p;
        int dominance;
        double a0, a1, a2;
    };
    const std::vector<Case> cases = {
        {DyadType::DD, {0.2, 0.3, 0.5}, 1, 1, 1, 1},  {DyadType::DD, {0.2, 0.3, 0.5}, 1, 5, 3, 2},
        {DyadType::DD, {0.1, 0.6, 0.3}, 1, 1, 2, 1},  {DyadType::DD, {0.35, 0.65}, 2, 2, 1, 3},
        {DyadType::DH, {0.1, 0.2, 0.3, 0.4}, 1, 1, 1, 0}, {DyadType::DH, {0.1, 0.2, 0.3, 0.4}, 1, 2, 3, 0},
        {DyadType::HH, {0.1, 0.2, 0.3, 0.4}, 1, 1, 0, 1}, {DyadType::HH, {0.1, 0.2, 0.3, 0.4}, 1, 4, 0, 2},
    };
    for (const Case& c : cases) {
        const RunParameters params = accurate(priorFor(c.dyad, c.a0, c.a1, c.a2));
        const LocusData locus = locusOf(c.p, 0.0, c.dominance);
        const double want = static_cast<double>(hermiteGenocchiInformativeness(locus, params));
        const double got = informativenessForRelatedness(locus, params, Threads(2));
        EXPECT_TRUE(testing::isRelativelyClose(got, want, testing::kAccurateIntegration))
            << describe(params, locus);
    }
}

// Closed forms: the HH two-allele locus without errors under the uniform prior (L is linear
// in k, so every expectation integrates by hand: outcomes {1,1}, {2,2} with
// L = (1 + k)/4, P = 3/8, and {1,2} twice with L = (1 - k)/4, P = 1/8), and typing error
// rate 1, where no outcome depends on the coefficients.
TEST(AccurateInformativeness, ClosedForms) {
    // int_0^1 (1 + k) ln((1 + k) / (3/2)) dk / 4, twice, and int (1 - k) ln(2 (1 - k)) dk / 4, twice.
    const double same = (2.0 * std::log(2.0) - 0.75 - 1.5 * std::log(1.5)) / 4.0;
    const double different = (0.5 * std::log(2.0) - 0.25) / 4.0;
    const double exact = 2.0 * same + 2.0 * different;
    EXPECT_NEAR(exact, 1.25 * std::log(2.0) - 0.5 - 0.75 * std::log(1.5), testing::kExactRoundoff);
    const double hh = informativenessForRelatedness(
        locusOf({0.5, 0.5}, 0.0), accurate(priorFor(DyadType::HH, 1, 0, 1)), Threads(1));
    EXPECT_TRUE(testing::isRelativelyClose(hh, exact, testing::kAccumulatedRoundoff));

    const RunParameters priors[] = {
        priorFor(DyadType::HH, 2, 0, 3),       priorFor(DyadType::HH, 0.5, 0, 0.5),
        priorFor(DyadType::DH, 1, 2, 0),       priorFor(DyadType::DH, 0.3, 0.6, 0),
        priorFor(DyadType::DD, 2, 3, 1.5),     priorFor(DyadType::DD, 0.5, 0.5, 0.5),
    };
    for (const RunParameters& p : priors)
        for (int dominance : {1, 2}) {
            const LocusData locus = locusOf({0.3, 0.2, 0.5}, 1.0, dominance);
            const double r = informativenessForRelatedness(locus, accurate(p), Threads(1));
            EXPECT_GE(r, 0.0) << describe(p, locus);
            EXPECT_LT(r, testing::kExactRoundoff) << describe(p, locus);
        }
}

// The Beta weights folded into the nodes integrate the moments of the Beta distribution,
// E[x] = a / (a + b), E[x (1 - x)] = ab / ((a + b)(a + b + 1)), also with parameters below
// 1, where the density is unbounded at an end, and for a steep one.
TEST(AccurateInformativeness, NodesIntegrateBetaMoments) {
    const double parameters[][2] = {{1, 1}, {0.3, 0.5}, {2.5, 0.7}, {0.05, 1}, {20, 3}};
    for (const auto& ab : parameters) {
        const double a = ab[0], b = ab[1];
        double mass = 0, mean = 0, spread = 0;
        const int levels = 6;
        for (int level = 0; level < levels; ++level) {
            const BetaNodes nodes = betaNodesOfLevel(a, b, level);
            for (std::size_t j = 0; j < nodes.x.size(); ++j) {
                const double w = std::exp(nodes.logWeight[j]);
                mass += w;
                mean += w * nodes.x[j];
                spread += w * nodes.x[j] * nodes.xc[j];
            }
        }
        const double h = std::ldexp(1.0, -(levels - 1));
        EXPECT_NEAR(h * mass, 1.0, testing::kLongSumRoundoff) << a << "," << b;
        EXPECT_NEAR(h * mean, a / (a + b), testing::kLongSumRoundoff) << a << "," << b;
        EXPECT_NEAR(h * spread, a * b / ((a + b) * (a + b + 1)), testing::kLongSumRoundoff) << a << "," << b;
    }
}

// Neither the blocks of outcomes, nor the threads, nor the way a block is cut into tasks and
// node chunks, nor the lane width changes a bit of either integration.
TEST(AccurateInformativeness, NoBitDependsOnBlocksThreadsOrTuning) {
    struct Case {
        RunParameters prior;
        LocusData locus;
    };
    const std::vector<Case> cases = {
        {priorFor(DyadType::DD, 1, 1, 1), locusOf({0.1, 0.2, 0.3, 0.4}, 0.01)},
        {priorFor(DyadType::DH, 2, 1.5, 0), locusOf({0.2, 0.3, 0.5}, 0.02)},
        {priorFor(DyadType::HH, 1, 0, 2), locusOf({0.1, 0.2, 0.3, 0.15, 0.25}, 0.0)},
        {priorFor(DyadType::DD, 2, 3, 1.5), locusOf({0.4, 0.6}, 0.01, 2)},
    };
    const Threads one(1), four(4);
    for (const Case& c : cases) {
        for (const RelatednessIntegration integration :
             {RelatednessIntegration::Specified, RelatednessIntegration::Accurate}) {
            RunParameters p = c.prior;
            p.relatednessIntegration = integration;
            const double whole = informativenessForRelatedness(c.locus, p, one);
            if (integration == RelatednessIntegration::Specified) {
                EXPECT_TRUE(testing::sameValue(whole, informativenessForRelatednessPlain(c.locus, p)))
                    << describe(p, c.locus);
            }
            for (std::size_t block : {1, 7, 64}) {
                const double blocked = informativenessForRelatedness(c.locus, p, four, {block});
                EXPECT_TRUE(testing::sameValue(blocked, whole))
                    << describe(p, c.locus) << " block " << block << ": " << blocked << " vs " << whole;
            }
        }
        // One level's sums of a block, however the block is cut up.
        const AccuratePrior prior = accuratePrior(c.prior);
        AccurateGrid grid(prior);
        grid.nextLevel();
        const CoefficientNodes nodes = grid.nextLevel();
        std::vector<DyadGenotypeProbabilities> terms;
        std::vector<double> weights;
        for (const WeightedOutcome& o : relatednessOutcomes(c.locus, c.prior.dyadType)) {
            terms.push_back(o.terms);
            weights.push_back(o.weight);
        }
        const double plain = addLevelSums(0.0, prior, terms, weights, nodes, one, {4, 1, false});
        for (const AccurateTuning& t : {AccurateTuning{}, AccurateTuning{8, 3, true}, AccurateTuning{4, 1000, true}})
            EXPECT_TRUE(testing::sameValue(addLevelSums(0.0, prior, terms, weights, nodes, four, t), plain))
                << describe(c.prior, c.locus);
    }
}

}  // namespace
}  // namespace velkonar
