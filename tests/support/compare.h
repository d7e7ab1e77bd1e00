// Comparisons of computed numbers with their references.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace velkonar::testing {

// ---- Named tolerances ----
// Every numeric tolerance of the tests is one of these, so that a bound says which error it
// allows. Absolute values are for results of order 1; a check of other sizes scales them
// (or uses them as relative bounds).

// Rounding of double arithmetic: one quantity computed two ways, or an identity checked.
// A few roundings: a closed form against a handful of operations, or one formula in
// another order.
inline constexpr double kExactRoundoff = 1e-15;
// Sums and products of up to some hundred rounded terms: trio and gene enumerations, a
// probability ratio, a scaled sum of 200 values.
inline constexpr double kShortSumRoundoff = 1e-14;
// Sums over thousands of terms: every genotype pair of a locus, a composite trapezoid rule,
// the weights of a quadrature.
inline constexpr double kLongSumRoundoff = 1e-13;
// Long chains: n^4 and n^6 enumerations, nested rules, interpolation, rank correlations,
// multilocus products taken in another order.
inline constexpr double kAccumulatedRoundoff = 1e-12;
// Rounding magnified along the way: estimators that divide by small frequency terms, and
// direct models that take logarithms of ratios near 1 term by term.
inline constexpr double kMagnifiedRoundoff = 1e-10;
// Terms that nearly cancel: Wang's estimator (its constants are differences of frequency
// power sums), integrals of q ln(q / m) where q / m is 1 up to rounding, one integral
// against that of a scaled integrand.
inline constexpr double kCancellingRoundoff = 1e-9;
// A simulated value against its prediction: this many of its Monte Carlo standard errors, so
// that a check of some hundred values fails by chance about once in 10^4 runs (and fixed
// seeds make it fail never or always).
inline constexpr double kMonteCarloErrors = 4.5;
// The floor of a relative bound, so that an expected 0 wants a computed 0.
inline constexpr double kZeroFloor = 1e-300;

// A value quoted or printed to `decimals` decimal places: within `tenthsOfUnit` tenths of a
// unit of its last place (5 for a correctly rounded quote; more where the value it is
// compared with carries its own error in that place). Exact: 10^d is exact in a double,
// and the one division rounds correctly, as a literal such as 5e-7 does.
constexpr double quotedDecimals(int decimals, int tenthsOfUnit = 5) {
    double scale = 10.0;
    for (int d = 0; d < decimals; ++d) scale *= 10.0;
    return tenthsOfUnit / scale;
}
// Uniform deviates of the float generator against values quoted to 7 decimals: one float
// spacing in [0.5, 1) (6e-8), above the quote's half unit.
inline constexpr float kQuotedFloatDeviate = 6e-8f;
// Widens half a unit of the last printed digit, for the binary rounding of the printed
// decimal and of the bound itself.
inline constexpr double kPrintedSlack = 1.0001;
// An SD recomputed from values printed to five significant digits against the program's,
// from the full values: relative to the mean, whose rounding the squares carry.
inline constexpr double kSdFromPrintedValues = 1e-7;

// Frequencies of the reference tables in tests/genotypes/data, written by R to 12
// significant digits.
inline constexpr double kReferenceTableDigits = 1e-12;
// The frequencies of a locus written in shortest exact form, read back and summed.
inline constexpr double kWrittenFrequencySum = 1e-9;
// A value printed to six significant digits (plink2's frequencies): half a unit of the
// sixth digit, relative.
inline constexpr double kSixSignificantDigits = 5e-6;
// The frequencies of a locus written to six significant digits (the bundled examples),
// summed.
inline constexpr double kSixDigitFrequencySum = 1e-4;

// Lanczos' series of logGamma: absolute error about 1e-10 (relative for large values).
inline constexpr double kLogGammaAccuracy = 1e-10;
// A prior's normalising constant, the exponential of sums of log-gammas: relative.
inline constexpr double kNormalisingConstant = 1e-9;

// The program's integration (numeric/integrate: Romberg stops when its extrapolations
// change by 1e-6 relative; the inner Simpson rule of DD at a 1% change).
// Romberg on a smooth integrand: the value is far closer than the stopping rule.
inline constexpr double kRombergSmooth = 1e-8;
// Romberg where the slope is unbounded at an end: sqrt x.
inline constexpr double kRombergSqrtEnd = 1e-4;
// Romberg where the slope is unbounded at an end: x ln x.
inline constexpr double kRombergLogEnd = 2e-4;
// An r_Infor by Romberg, whose integrand has a log singularity at an end, against the exact
// integral: absolute.
inline constexpr double kRombergValue = 1e-5;
// The specified one-dimensional integration against an accurate one: relative.
inline constexpr double kRombergReach = 1e-3;
// Simpson's rule with its 1% stopping change, on a smooth integrand: absolute.
inline constexpr double kSimpsonSmooth = 1e-6;
// A DD value of the nested integration against a reference quoted to four decimals: the
// inner rule's 1% stop shows in the fourth.
inline constexpr double kNestedSimpsonValue = 5e-4;
// The inner Simpson rule's stopping change: DD values of the specified integration against
// the accurate one, relative.
inline constexpr double kInnerSimpsonStop = 1e-2;
// Twice that: a nested DD integral against a fine two-dimensional sum or an accurate
// quadrature, relative.
inline constexpr double kNestedSimpsonReach = 2e-2;
// The promised relative accuracy of the accurate integration (relatedness/accurate_*).
inline constexpr double kAccurateIntegration = 1e-9;

// The tests' own reference integrals.
// A midpoint sum of 2e4 points of a smooth density on [0, 1]: absolute.
inline constexpr double kMidpointSum = 1e-6;
// A midpoint sum of 800 x 800 points of a Dirichlet density, rough at an edge: absolute.
inline constexpr double kMidpointSum2D = 1e-3;
// A midpoint sum of 2e5 points against Romberg on q ln q, which is not smooth where q
// vanishes: relative.
inline constexpr double kMidpointAgainstRomberg = 1e-4;
// The mutual information by midpoint sums of 2e4 points per outcome: absolute, added to
// kRombergReach of the value.
inline constexpr double kMidpointInformation = 2e-5;
// An expectation over the prior by the tanh-sinh rule of estimators/prior_quadrature.h:
// relative.
inline constexpr double kTanhSinhExpectation = 1e-10;
// An estimator precision, the reciprocal of sums of such expectations: relative.
inline constexpr double kTanhSinhPrecision = 1e-9;
// Gauss-Legendre quadrature of order 48 against order 96 on a smooth integrand.
inline constexpr double kGaussLegendreConvergence = 1e-9;
// Gauss-Legendre on an integrand with a log singularity at an end, against the closed form.
inline constexpr double kGaussLegendreLogEnd = 1e-7;
// A Newton step for a Gauss-Legendre node below the spacing of doubles at 1: converged.
inline constexpr double kNewtonConverged = 1e-16;

// Monte Carlo: a statistic of random draws strays from its expectation by a few standard
// deviations at most.
inline constexpr double kMonteCarloSigmas = 5.0;
// The mean of 2e5 uniform deviates (sd 6.5e-4).
inline constexpr double kMonteCarloMean = 0.005;
// An allele's share of 2e5 simulated genes (sd below 0.0012).
inline constexpr double kMonteCarloGeneShare = 0.006;
// A share of 6e4 or more replicates: a class, or the simulated power (sd at most 0.002).
inline constexpr double kMonteCarloShare = 0.01;
// The simulated threshold of 1e5 replicates against the exact one: relative.
inline constexpr double kMonteCarloThreshold = 0.02;

// |a - b| within `relative` of the larger magnitude, or within the absolute `floor` (for
// values near 0). NaN matches only NaN; infinities match only themselves.
inline bool relativelyClose(double a, double b, double relative, double floor = 0.0) {
    if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && std::isnan(b);
    if (std::isinf(a) || std::isinf(b)) return a == b;
    return std::fabs(a - b) <= std::max(relative * std::max(std::fabs(a), std::fabs(b)), floor);
}

// Bit-for-bit the same value, NaN included.
inline bool sameValue(double a, double b) { return (std::isnan(a) && std::isnan(b)) || a == b; }

// For EXPECT_TRUE(...) with the two values in the failure message.
inline ::testing::AssertionResult isRelativelyClose(double got, double want, double relative,
                                                    double floor = 0.0) {
    if (relativelyClose(got, want, relative, floor)) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "got " << got << ", want " << want << " (relative "
                                         << relative << ", floor " << floor << ")";
}

}  // namespace velkonar::testing
