#include "numeric/logarithms.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "support/compare.h"

namespace velkonar {
namespace {

// Known values: Gamma(1) = Gamma(2) = 1, Gamma(1/2) = sqrt(pi), Gamma(10) = 9!, and
// ln Gamma(1000) from Stirling's series.
TEST(LogGamma, KnownValues) {
    struct Case {
        double x, expected, tolerance;
    };
    const Case cases[] = {
        {1.0, 0.0, testing::kAccumulatedRoundoff},
        {2.0, 0.0, testing::kAccumulatedRoundoff},
        {0.5, 0.57236494292470, testing::kAccumulatedRoundoff},
        {10.0, std::log(362880.0), 10 * testing::kAccumulatedRoundoff},
        {1000.0, 5905.2204232, testing::quotedDecimals(6, 10)},  // the series errs by 6e-7 here
    };
    for (const Case& c : cases)
        EXPECT_NEAR(logGamma(c.x), c.expected, c.tolerance) << "x = " << c.x;
}

// Against the standard library over the range the prior parameters take, and the
// recurrence ln Gamma(x + 1) = ln Gamma(x) + ln x.
TEST(LogGamma, AgreesWithLibraryAndRecurrence) {
    for (double x = 0.05; x < 60.0; x *= 1.37) {
        EXPECT_NEAR(logGamma(x), std::lgamma(x),
                    testing::kLogGammaAccuracy * std::max(1.0, std::fabs(std::lgamma(x))))
            << "x = " << x;
        EXPECT_NEAR(logGamma(x + 1.0) - logGamma(x), std::log(x), testing::kLogGammaAccuracy) << "x = " << x;
    }
}

// Within one ulp of the library logarithm over the whole normal range and near 1, and the
// two-lane form equal to the one-value form lane by lane.
TEST(NaturalLog, WithinOneUlpAndLanesMatchScalar) {
    std::mt19937_64 gen(11);
    std::uniform_real_distribution<double> exponent(-700.0, 700.0);
    std::uniform_real_distribution<double> nearOne(0.5, 2.0);
    int failures = 0;
    for (int i = 0; i < 200000 && failures < 10; ++i) {
        const double x = i % 2 == 0 ? std::exp(exponent(gen)) : nearOne(gen);
        const double y = 1.0 / x;
        const double lx = naturalLog(x), ly = naturalLog(y), ref = std::log(x);
        const double ulp = std::fabs(std::nextafter(ref, 2 * ref) - ref);
        if (std::fabs(lx - ref) > (ref == 0.0 ? 0.0 : ulp)) {
            ++failures;
            ADD_FAILURE() << "x = " << x << ": " << lx << " vs " << ref;
        }
        const DoubleLanes lanes = naturalLog(DoubleLanes{x, y});
        if (lanes[0] != lx || lanes[1] != ly) {
            ++failures;
            ADD_FAILURE() << "lanes differ at " << x << ", " << y;
        }
    }
    const double inf = std::numeric_limits<double>::infinity();
    EXPECT_EQ(naturalLog(1.0), 0.0);
    EXPECT_EQ(naturalLog(inf), inf);
    EXPECT_EQ(naturalLog(DoubleLanes{inf, 1.0})[0], inf);
    EXPECT_EQ(naturalLog(0.0), -inf);
    EXPECT_TRUE(std::isnan(naturalLog(-1.0)));
    EXPECT_NEAR(naturalLog(1e-310), std::log(1e-310), testing::kAccumulatedRoundoff);  // subnormal
}

// The four-lane form (AVX2 where the processor has it) gives the one-value bits in every
// lane, including infinity, across the normal range and near 1.
TEST(NaturalLog, FourLanesMatchScalar) {
    std::mt19937_64 gen(5);
    std::uniform_real_distribution<double> exponent(-708.0, 709.0);
    std::uniform_real_distribution<double> nearOne(0.7, 1.4);
    std::vector<double> in(40000), out(in.size());
    for (std::size_t i = 0; i < in.size(); ++i)
        in[i] = i % 3 == 0 ? std::exp(exponent(gen)) : nearOne(gen);
    in[5] = std::numeric_limits<double>::infinity();
    in[6] = std::numeric_limits<double>::min();
    in[7] = std::numeric_limits<double>::max();
    naturalLogFourLanes(in.data(), out.data(), static_cast<int>(in.size()));
    int failures = 0;
    for (std::size_t i = 0; i < in.size() && failures < 10; ++i)
        if (out[i] != naturalLog(in[i])) {
            ++failures;
            ADD_FAILURE() << "x = " << in[i] << ": " << out[i] << " vs " << naturalLog(in[i]);
        }
}

}  // namespace
}  // namespace velkonar
