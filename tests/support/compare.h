// Comparisons of computed numbers with their references.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace velkonar::testing {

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
