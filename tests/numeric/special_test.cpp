#include "numeric/special.h"

#include <gtest/gtest.h>

#include <cmath>

namespace velkonar {
namespace {

// Known values: Gamma(1) = Gamma(2) = 1, Gamma(1/2) = sqrt(pi), Gamma(10) = 9!, and
// ln Gamma(1000) from Stirling's series.
TEST(LogGamma, KnownValues) {
    struct Case {
        double x, expected, tolerance;
    };
    const Case cases[] = {
        {1.0, 0.0, 1e-12},
        {2.0, 0.0, 1e-12},
        {0.5, 0.57236494292470, 1e-12},
        {10.0, std::log(362880.0), 1e-11},
        {1000.0, 5905.2204232, 1e-6},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(logGamma(c.x), c.expected, c.tolerance) << "x = " << c.x;
}

// Against the standard library over the range the prior parameters take, and the
// recurrence ln Gamma(x + 1) = ln Gamma(x) + ln x.
TEST(LogGamma, AgreesWithLibraryAndRecurrence) {
    for (double x = 0.05; x < 60.0; x *= 1.37) {
        EXPECT_NEAR(logGamma(x), std::lgamma(x), 1e-10 * std::max(1.0, std::fabs(std::lgamma(x))))
            << "x = " << x;
        EXPECT_NEAR(logGamma(x + 1.0) - logGamma(x), std::log(x), 1e-10) << "x = " << x;
    }
}

}  // namespace
}  // namespace velkonar
