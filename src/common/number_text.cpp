/*
 * Converts decimal text to int and double, reporting bad input through a status. Both conversions
 * check the spelling themselves and then leave the value to std::from_chars, which keeps the
 * accepted forms fixed and independent of the locale. For reals the text is first rebuilt into one
 * spelling, and a range error is sorted into overflow or underflow by the decimal exponent of the
 * leading digit.
 */
#include "common/number_text.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>

namespace velkonar {
namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Decimal exponent of the leading nonzero digit of a number too large or too small for
// float64: tells overflow (positive) from underflow (negative). The exponent is clamped so
// that an absurdly long exponent cannot overflow the arithmetic.
long long leadingDecimalExponent(std::string_view intDigits, std::string_view fracDigits,
                                 bool negativeExponent, std::string_view expDigits) {
    // Digits before the point count up and zeros after it count down: 123 with exponent 400 gives
    // 400 + 2 = 402, and 0.001 with exponent -400 gives -400 - 2 - 1 = -403. At least one nonzero
    // digit is required, or fracLead would be npos.
    long long exponent = 0;
    for (char c : expDigits) exponent = std::min(exponent * 10 + (c - '0'), 1000000000LL);
    if (negativeExponent) exponent = -exponent;
    const std::size_t lead = intDigits.find_first_not_of('0');
    if (lead != std::string_view::npos)
        return exponent + static_cast<long long>(intDigits.size() - lead - 1);
    const std::size_t fracLead = fracDigits.find_first_not_of('0');
    return exponent - static_cast<long long>(fracLead) - 1;
}

bool isNonFiniteWord(std::string_view text) {
    if (!text.empty() && (text[0] == '+' || text[0] == '-')) text.remove_prefix(1);
    std::string lower(text);
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    // The form nan(...) is matched too, so that it is reported as NotFinite and not as a spelling
    // error.
    return lower == "nan" || lower == "inf" || lower == "infinity" ||
           (lower.starts_with("nan(") && lower.ends_with(")"));
}

}  // namespace

IntegerConversion toInteger(std::string_view text) {
    std::string_view digits = text;
    if (digits.starts_with('+') || digits.starts_with('-')) digits.remove_prefix(1);
    // The digits are checked before the plus is dropped, so +-5 is refused here; from_chars alone
    // would read the remaining -5.
    if (digits.empty() || !std::all_of(digits.begin(), digits.end(), isDigit)) return {};
    if (text.starts_with('+')) text.remove_prefix(1);  // from_chars takes a minus only
    IntegerConversion result;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), result.value);
    if (error == std::errc::result_out_of_range) return {ConversionStatus::OutOfRange, 0};
    result.status = (error == std::errc() && end == text.data() + text.size())
                        ? ConversionStatus::Ok
                        : ConversionStatus::NotANumber;
    return result;
}

RealConversion toReal(std::string_view text) {
    if (isNonFiniteWord(text))
        return {ConversionStatus::NotFinite, std::numeric_limits<double>::quiet_NaN()};
    std::size_t i = 0;
    const bool negative = !text.empty() && text[0] == '-';
    if (!text.empty() && (text[0] == '+' || text[0] == '-')) ++i;
    const auto digitRun = [&] {
        const std::size_t start = i;
        while (i < text.size() && isDigit(text[i])) ++i;
        return text.substr(start, i - start);
    };
    const std::string_view intDigits = digitRun();
    std::string_view fracDigits;
    if (i < text.size() && text[i] == '.') {
        ++i;
        fracDigits = digitRun();
    }
    if (intDigits.empty() && fracDigits.empty()) return {};
    bool negativeExponent = false;
    std::string_view expDigits;
    const bool hasExponent = i < text.size() && std::string_view("eEdD").find(text[i]) !=
                                                    std::string_view::npos;
    if (hasExponent) {
        ++i;
        // The sign is read and stepped over in one expression. An exponent letter without digits
        // after it, as in 1e, is refused below.
        if (i < text.size() && (text[i] == '+' || text[i] == '-')) negativeExponent = text[i++] == '-';
        expDigits = digitRun();
        if (expDigits.empty()) return {};
    }
    // Leftover characters, trailing blanks included, make the text no number.
    if (i != text.size()) return {};

    // The same number in the one spelling from_chars reads.
    std::string normal = negative ? "-" : "";
    // For example .5 becomes 0.5, 5. becomes 5 and +1.0D0 becomes 1.0e0; the plus is dropped
    // because from_chars does not accept it.
    normal += intDigits.empty() ? std::string_view("0") : intDigits;
    if (!fracDigits.empty()) (normal += '.') += fracDigits;
    if (hasExponent) ((normal += negativeExponent ? "e-" : "e") += expDigits);
    RealConversion result;
    const auto [end, error] = std::from_chars(normal.data(), normal.data() + normal.size(),
                                              result.value);
    if (error == std::errc::result_out_of_range) {
        // from_chars reports both ends of the range with one error and leaves the value untouched,
        // so the exponent's sign decides: 1e400 is NotFinite, while -1e-400 is Ok with -0.
        if (leadingDecimalExponent(intDigits, fracDigits, negativeExponent, expDigits) > 0)
            return {ConversionStatus::NotFinite, std::numeric_limits<double>::infinity()};
        return {ConversionStatus::Ok, negative ? -0.0 : 0.0};
    }
    result.status = (error == std::errc() && end == normal.data() + normal.size())
                        ? ConversionStatus::Ok
                        : ConversionStatus::NotANumber;
    return result;
}

}  // namespace velkonar
