#include "report/number_format.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace velkonar {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

struct FieldCase {
    double value;
    int width;
    int decimals;
    const char* expected;
};

// Expected fields worked by hand from the layout rules (binary values checked with an
// exact decimal expansion where a case sits near a rounding boundary).
TEST(FormatScientific, FieldTable) {
    const FieldCase cases[] = {
        {10.0, 12, 4, "  1.0000E+01"},
        {0.0, 12, 4, "  0.0000E+00"},
        {-0.0, 12, 4, "  0.0000E+00"},  // negative zero carries no sign
        {-1.0, 12, 4, " -1.0000E+00"},  // the undetermined mark
        {0.5, 12, 4, "  5.0000E-01"},
        {1.23456e-5, 12, 4, "  1.2346E-05"},
        {-123456.0, 12, 4, " -1.2346E+05"},
        {9.99995, 12, 4, "  1.0000E+01"},      // binary value lies just above the tie
        {9.99994, 12, 4, "  9.9999E+00"},
        {0.99999995, 12, 4, "  1.0000E+00"},   // carries into the next power of ten
        {9.99996e-100, 12, 4, "  1.0000E-99"}, // carry shortens the exponent
        {9.99996e99, 12, 4, "  1.0000+100"},   // carry lengthens the exponent
        {1e-100, 12, 4, "  1.0000-100"},
        {1e100, 12, 4, "  1.0000+100"},
        {1.2345e123, 12, 4, "  1.2345+123"},
        {1e-300, 12, 4, "  1.0000-300"},
        {-1e-300, 12, 4, " -1.0000-300"},
        {1e-99, 12, 4, "  1.0000E-99"},
        {4.9406564584124654e-324, 12, 4, "  4.9407-324"},  // smallest subnormal
        {kNaN, 12, 4, "         NaN"},
        {-kNaN, 12, 4, "         NaN"},
        {kInf, 12, 4, "    Infinity"},
        {-kInf, 12, 4, "   -Infinity"},
        {0.5, 18, 6, "      5.000000E-01"},
        {-1.0, 18, 6, "     -1.000000E+00"},
        {0.0, 18, 6, "      0.000000E+00"},
        {1.2345678e-123, 18, 6, "      1.234568-123"},
        {9.9999996, 18, 6, "      1.000000E+01"},
        {0.12345649, 18, 6, "      1.234565E-01"},
        {kNaN, 18, 6, "               NaN"},
    };
    for (const FieldCase& c : cases) {
        const std::string got = formatScientific(c.value, c.width, c.decimals);
        EXPECT_EQ(got, c.expected) << "value " << c.value << " width " << c.width
                                   << " decimals " << c.decimals;
        EXPECT_EQ(static_cast<int>(got.size()), c.width) << "value " << c.value;
    }
}

TEST(FormatFixed, FieldTable) {
    const FieldCase cases[] = {
        {1.0, 12, 4, "      1.0000"},
        {-1.0, 12, 4, "     -1.0000"},
        {0.5, 12, 4, "      0.5000"},
        {-0.25, 12, 4, "     -0.2500"},
        {0.123449, 12, 4, "      0.1234"},
        {0.99996, 12, 4, "      1.0000"},
        {-0.99996, 12, 4, "     -1.0000"},
        {0.0, 12, 4, "      0.0000"},
        {-0.0, 12, 4, "      0.0000"},
        {-0.00001, 12, 4, "     -0.0000"},  // negative, though it rounds to zero
        {kNaN, 12, 4, "         NaN"},
        {kInf, 12, 4, "    Infinity"},
        {-kInf, 12, 4, "   -Infinity"},
    };
    for (const FieldCase& c : cases) {
        EXPECT_EQ(formatFixed(c.value, c.width, c.decimals), c.expected)
            << "value " << c.value << " width " << c.width << " decimals " << c.decimals;
    }
}

TEST(FormatInteger, RightAlignedAndNeverCut) {
    EXPECT_EQ(formatInteger(0, 12), "           0");
    EXPECT_EQ(formatInteger(123, 12), "         123");
    EXPECT_EQ(formatInteger(-7, 4), "  -7");
    EXPECT_EQ(formatInteger(123456, 3), "123456");
    EXPECT_EQ(alignRight("abc", 2), "abc");
}

}  // namespace
}  // namespace velkonar
