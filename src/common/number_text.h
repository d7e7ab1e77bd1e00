// Decimal text to numbers, as the input file and the command line take them.
#pragma once

#include <string_view>

namespace velkonar {

enum class ConversionStatus {
    Ok,
    NotANumber,  // not of the form the field's type accepts
    NotFinite,   // nan, infinity, or a real beyond the float64 range
    OutOfRange,  // an integer beyond the int32 range
};

struct IntegerConversion {
    ConversionStatus status = ConversionStatus::NotANumber;
    int value = 0;
};

struct RealConversion {
    ConversionStatus status = ConversionStatus::NotANumber;
    double value = 0.0;
};

// An optional sign and decimal digits ("7", "-3", "+12"). Anything else, "2.0" included,
// is NotANumber; a value outside int32 is OutOfRange.
IntegerConversion toInteger(std::string_view text);

// An optional sign, digits with an optional decimal point (at least one digit), and an
// optional exponent: E, e, D or d, an optional sign and digits ("0.5", ".5", "5.",
// "-1e-3", "1.0D0"). Correctly rounded. A value too small for float64 becomes a signed 0;
// a value too large, and the words nan, inf and infinity (any case, optional sign), are
// NotFinite. Anything else is NotANumber.
RealConversion toReal(std::string_view text);

}  // namespace velkonar
