// Fixed-width number fields of the results file. Every routine here is independent of the
// C and C++ locales (digits come from std::to_chars), so a results file reads the same on
// every machine.
#pragma once

#include <string>
#include <string_view>

namespace velkonar {

// `text` right-aligned in a field of `width` characters; a longer text is returned whole.
std::string alignRight(std::string_view text, int width);

// Scientific form rounded to decimals + 1 significant digits, right-aligned in `width`:
// an optional minus sign, one digit (non-zero unless the value is zero), the point,
// `decimals` digits, then "E", the exponent's sign and two digits; an exponent of three
// digits replaces the "E" (1.0000-100, 1.2345+123). Rounding may carry into the next power
// of ten (9.99995 with 4 decimals gives 1.0000E+01).
// Negative zero is written as zero, without a sign. Non-finite values are written as
// "NaN", "Infinity" or "-Infinity". decimals: 1 to 17.
std::string formatScientific(double value, int width, int decimals);

// Fixed-point form with `decimals` decimals, right-aligned in `width`: a minus sign for
// negative values (also when the rounded digits are all zero: -0.00001 gives -0.0000), a
// zero before the point when the magnitude is below 1. Negative zero is written without
// a sign. Non-finite values as in formatScientific. decimals: 1 to 17.
std::string formatFixed(double value, int width, int decimals);

// Decimal integer right-aligned in `width`.
std::string formatInteger(long long value, int width);

}  // namespace velkonar
