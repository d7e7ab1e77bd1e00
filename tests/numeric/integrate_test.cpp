/*
 * Checks the trapezoid stage and the Romberg and Simpson integrators against closed-form
 * integrals, and also by the work they do. A wrapper around the integrand logs the points it is
 * evaluated at, and the length of that log tells at which stage an integrator stopped, because the
 * stages up to a given one use a fixed total of points. The stage is first tested alone, carrying
 * its running value from call to call. The integrators are then run on smooth, steep, zero, nested
 * and non-finite integrands.
 */
#include "numeric/integrate.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "support/compare.h"

namespace velkonar {
namespace {

// Wraps an integrand and records where it was evaluated.
template <typename F>
struct Recording {
    F f;
    // A pointer, so that copies of the wrapper made when it is passed by value still append to the
    // caller's one list, which must outlive them. It also lets the const call operator below add
    // points.
    std::vector<double>* points;
    double operator()(double x) const {
        // Logged before the integrand runs, so a point counts even where the value is infinite or
        // undefined.
        points->push_back(x);
        return f(x);
    }
};
template <typename F>
Recording<F> recording(F f, std::vector<double>& points) {
    return {f, &points};
}

// Points evaluated by the first `stages` trapezoid stages: 2 + 1 + 2 + 4 + ...
long evaluationsUpTo(int stages) { return 1L + (1L << (stages - 1)); }

TEST(TrapezoidStage, MatchesCompositeRuleAndEvaluatesOnlyNewMidpoints) {
    auto f = [](double x) { return std::exp(x) * std::sin(3.0 * x); };
    const double a = -0.3, b = 1.7;
    std::vector<double> points;
    auto g = recording(f, points);
    double s = 0.0;
    // The stages must run in ascending order on the same s, because each one refines the value
    // left by the one before.
    for (int stage = 1; stage <= 8; ++stage) {
        points.clear();
        trapezoidStage(g, a, b, s, stage);
        // Composite trapezoid rule with 2^(stage-1) intervals, summed directly.
        const long intervals = 1L << (stage - 1);
        // At stage 3, for example, there are 4 intervals with h = 0.5, and the new points are 0.2
        // and 1.2, the odd multiples of h from a. The even multiples are already contained in s.
        const double h = (b - a) / intervals;
        double direct = 0.5 * (f(a) + f(b));
        for (long i = 1; i < intervals; ++i) direct += f(a + i * h);
        direct *= h;
        EXPECT_NEAR(s, direct, testing::kLongSumRoundoff) << "stage " << stage;
        if (stage == 1) {
            // Exact equality holds because the ends are passed on unchanged; it also fixes their
            // order.
            EXPECT_EQ(points, (std::vector<double>{a, b}));
            continue;
        }
        ASSERT_EQ(static_cast<long>(points.size()), intervals / 2) << "stage " << stage;
        for (std::size_t i = 0; i < points.size(); ++i)
            EXPECT_NEAR(points[i], a + (2.0 * i + 1.0) * h, testing::kLongSumRoundoff) << "stage " << stage;
    }
}

TEST(RombergIntegrate, QuadraticSettlesAtFirstExtrapolation) {
    std::vector<double> points;
    const double r = rombergIntegrate(recording([](double x) { return x * x; }, points), 0.0, 1.0);
    // For x^2 the trapezoid value is 1/3 + h^2/6, for example 0.5 at h = 1, so extrapolating to h
    // = 0 removes the whole error and leaves only round-off.
    EXPECT_NEAR(r, 1.0 / 3.0, testing::kExactRoundoff);
    // Five stages make 1 + 16 = 17 points.
    EXPECT_EQ(static_cast<long>(points.size()), evaluationsUpTo(5));
}

TEST(RombergIntegrate, SmoothAndSingularSlopeIntegrands) {
    struct Case {
        const char* name;
        double (*f)(double);
        double a, b, exact, tolerance;
    };
    // The last integrand returns 0 at x = 0 explicitly, since 0 times ln 0 would be undefined and
    // spoil the whole integral.
    const Case cases[] = {
        {"exp", [](double x) { return std::exp(x); }, 0.0, 2.0, std::exp(2.0) - 1.0, testing::kRombergSmooth},
        {"cos", [](double x) { return std::cos(x); }, 0.0, 1.5, std::sin(1.5), testing::kRombergSmooth},
        // Slope unbounded at 0: the extrapolations agree to 1e-6 before the value does.
        {"sqrt", [](double x) { return std::sqrt(x); }, 0.0, 1.0, 2.0 / 3.0, testing::kRombergSqrtEnd},
        {"2x ln 2x", [](double x) { return x > 0 ? 2 * x * std::log(2 * x) : 0.0; }, 0.0, 1.0,
         std::log(2.0) - 0.5, testing::kRombergLogEnd},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(rombergIntegrate(c.f, c.a, c.b), c.exact, c.tolerance) << c.name;
}

TEST(SimpsonIntegrate, SettlesAtStageSixForExactAndZeroCases) {
    struct Case {
        const char* name;
        double (*f)(double);
        double a, b, expected;
    };
    const Case cases[] = {
        {"x^2", [](double x) { return x * x; }, 0.0, 1.0, 1.0 / 3.0},
        {"zero", [](double) { return 0.0; }, 0.0, 1.0, 0.0},
        {"empty interval", [](double x) { return 1.0 + x; }, 0.4, 0.4, 0.0},
    };
    for (const Case& c : cases) {
        std::vector<double> points;
        EXPECT_NEAR(simpsonIntegrate(recording(c.f, points), c.a, c.b), c.expected, testing::kExactRoundoff)
            << c.name;
        // Six stages make 1 + 32 = 33 points, even for the empty interval, where they all
        // coincide. For the two cases with integral 0 the count also shows that the stopping rule
        // accepts an unchanged value of 0.
        EXPECT_EQ(static_cast<long>(points.size()), evaluationsUpTo(6)) << c.name;
    }
    // A smooth integrand with a 1% stopping rule: about that accurate, usually far better.
    EXPECT_NEAR(simpsonIntegrate([](double x) { return std::exp(-x); }, 0.0, 3.0),
                1.0 - std::exp(-3.0), testing::kSimpsonSmooth);
}

// Each call keeps its own tables: an integral of integrals over the unit square.
TEST(NestedIntegration, RombergOfSimpsonOverASquareAndATriangle) {
    auto square = [](double x) {
        return simpsonIntegrate([x](double y) { return x * y * y; }, 0.0, 1.0);
    };
    // The inner integral is x/3, and integrating that over x gives 1/6.
    EXPECT_NEAR(rombergIntegrate(square, 0.0, 1.0), 1.0 / 6.0, testing::kAccumulatedRoundoff);
    auto triangle = [](double x) {
        // The inner value is 2(1 - x), which integrates to 1. At x = 1 the inner interval is empty
        // and must give 0.
        return simpsonIntegrate([](double) { return 2.0; }, 0.0, 1.0 - x);
    };
    EXPECT_NEAR(rombergIntegrate(triangle, 0.0, 1.0), 1.0, testing::kAccumulatedRoundoff);
}

// An infinite or undefined value makes the integral non-finite; the integrators stop at
// the first stage whose trapezoid value is non-finite instead of running all 20 stages.
TEST(NonFiniteIntegrand, GivesNonFiniteResultWithoutRunningAllStages) {
    struct Case {
        const char* name;
        double (*f)(double);
        // Two points when an end is bad, since stage 1 evaluates both ends, and three when the bad
        // point is 0.5, the midpoint stage 2 adds.
        long maxEvaluations;
    };
    const Case cases[] = {
        {"infinite at the lower end", [](double x) { return 1.0 / x; }, evaluationsUpTo(1)},
        {"undefined at the upper end", [](double x) { return x < 1.0 ? x : std::nan(""); },
         evaluationsUpTo(1)},
        {"infinite at an inner point", [](double x) { return x == 0.5 ? std::numeric_limits<double>::infinity() : 1.0; },
         evaluationsUpTo(2)},
    };
    for (const Case& c : cases) {
        std::vector<double> points;
        EXPECT_FALSE(std::isfinite(rombergIntegrate(recording(c.f, points), 0.0, 1.0))) << c.name;
        EXPECT_LE(static_cast<long>(points.size()), c.maxEvaluations) << c.name;
        // Without clearing, the Simpson run would be charged with the Romberg points as well and
        // exceed the limit.
        points.clear();
        EXPECT_FALSE(std::isfinite(simpsonIntegrate(recording(c.f, points), 0.0, 1.0))) << c.name;
        EXPECT_LE(static_cast<long>(points.size()), c.maxEvaluations) << c.name;
    }
}

}  // namespace
}  // namespace velkonar
