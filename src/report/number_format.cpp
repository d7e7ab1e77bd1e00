/*
 * Builds each field in two steps: std::to_chars writes the digits into a stack buffer, then
 * alignRight pads them on the left. The floating-point routines first divert non-finite values to
 * a name, which is padded in the same way so that columns stay aligned.
 */
#include "report/number_format.h"

#include <charconv>
#include <cmath>
#include <system_error>

namespace velkonar {
namespace {

// Readable names for the values no digit layout can show.
const char* nonFiniteName(double value) {
    if (std::isnan(value)) return "NaN";
    return value > 0.0 ? "Infinity" : "-Infinity";
}

}  // namespace

std::string alignRight(std::string_view text, int width) {
    std::string field;
    const auto length = static_cast<int>(text.size());
    // The subtraction is done only when the text is shorter than the field; otherwise the cast to
    // an unsigned size could turn a negative difference into a huge padding.
    if (length < width) field.assign(static_cast<std::size_t>(width - length), ' ');
    field.append(text);
    return field;
}

std::string formatScientific(double value, int width, int decimals) {
    if (!std::isfinite(value)) return alignRight(nonFiniteName(value), width);
    if (value == 0.0) value = 0.0;  // drops the sign of negative zero
    char digits[64];
    const auto [end, ec] = std::to_chars(digits, digits + sizeof digits, value,
                                         std::chars_format::scientific, decimals);
    if (ec != std::errc()) return alignRight("?", width);  // buffer is ample; not reached
    // to_chars gives d.dddde+XX with at least two exponent digits.
    const std::string_view text(digits, static_cast<std::size_t>(end - digits));
    const std::size_t e = text.find('e');
    const std::string_view mantissa = text.substr(0, e);
    const char sign = text[e + 1];
    const std::string_view exponent = text.substr(e + 2);
    std::string field(mantissa);
    // Dropping the E makes room for the third exponent digit, so 1.0000E-10 and 1.0000-100 are
    // both ten characters long.
    if (exponent.size() <= 2) field += 'E';
    field += sign;
    field.append(exponent);
    return alignRight(field, width);
}

std::string formatFixed(double value, int width, int decimals) {
    if (!std::isfinite(value)) return alignRight(nonFiniteName(value), width);
    // Only an exact zero is caught here; a tiny negative value keeps its sign after rounding.
    if (value == 0.0) value = 0.0;
    char digits[400];  // the largest double has 309 integer digits
    const auto [end, ec] = std::to_chars(digits, digits + sizeof digits, value,
                                         std::chars_format::fixed, decimals);
    if (ec != std::errc()) return alignRight("?", width);
    return alignRight(std::string_view(digits, static_cast<std::size_t>(end - digits)), width);
}

std::string formatInteger(long long value, int width) {
    // The longest value, the smallest long long, takes 20 characters with its sign.
    char digits[24];
    const auto [end, ec] = std::to_chars(digits, digits + sizeof digits, value);
    (void)ec;  // 24 characters hold every long long
    return alignRight(std::string_view(digits, static_cast<std::size_t>(end - digits)), width);
}

}  // namespace velkonar
