/*
 * Splits the input into values and converts their text to numbers. A StatementReader carries the
 * state between calls: the current line, the position in it, whether the line is still open and
 * whether a comma is waiting for its value. beginStatement comes first for each statement, then
 * nextToken once per value, fetching further lines as needed. toInteger and toReal work on the
 * token text alone and report through a status, so malformed text can be told from a number out of
 * range. quoteForDiagnostic makes such text fit to show in a message.
 */
#include "run/input_values.h"

#include <algorithm>
#include <charconv>
#include <istream>
#include <limits>

namespace velkonar {
namespace {

// A carriage return inside a line separates like a blank; the line feed never gets here, as
// getline removes it.
bool isSeparator(char c) { return c == ' ' || c == '\t' || c == ',' || c == '\r'; }

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Reads the next line into the reader. On failure fills `end` and returns false.
bool readLine(StatementReader& reader, Token& end) {
    if (!std::getline(*reader.file, reader.line)) {
        // bad() tells a failing stream from a plain end of file. The number reported is that of
        // the line that could not be read: after 12 good lines, 13.
        end.status = reader.file->bad() ? TokenStatus::ReadError : TokenStatus::EndOfFile;
        end.lineNumber = reader.lineNumber + 1;
        return false;
    }
    ++reader.lineNumber;
    // A UTF-8 byte order mark would otherwise stick to the first value of the file and spoil it.
    if (reader.lineNumber == 1 && reader.line.starts_with("\xEF\xBB\xBF")) reader.line.erase(0, 3);
    // For files with CR LF line ends; without this, an unterminated quoted value would take the CR
    // into its text.
    if (!reader.line.empty() && reader.line.back() == '\r') reader.line.pop_back();
    reader.position = 0;
    reader.lineOpen = true;
    return true;
}

// Reads a quoted value whose opening quote is at the reader's position.
Token quotedToken(StatementReader& reader) {
    // Separators and the other kind of quote are plain text inside the quotes, and a doubled quote
    // stands for one: 'it''s, so' gives it's, so. A quoted value cannot run on to the next line.
    Token token;
    token.lineNumber = reader.lineNumber;
    const std::string& line = reader.line;
    const char quote = line[reader.position];
    for (std::size_t i = reader.position + 1; i < line.size(); ++i) {
        if (line[i] != quote) {
            token.text += line[i];
        } else if (i + 1 < line.size() && line[i + 1] == quote) {
            token.text += quote;
            ++i;
        } else {
            // The next token may start right after the closing quote, with no separator: 'a'b
            // gives a and then b.
            reader.position = i + 1;
            token.status = TokenStatus::Value;
            return token;
        }
    }
    reader.position = line.size();
    token.status = TokenStatus::UnterminatedQuote;
    return token;
}

// Decimal exponent of the leading nonzero digit of a number too large or too small for
// float64: tells overflow (positive) from underflow (negative). The exponent is clamped so
// that an absurdly long exponent cannot overflow the arithmetic.
long long leadingDecimalExponent(std::string_view intDigits, std::string_view fracDigits,
                                 bool negativeExponent, std::string_view expDigits) {
    // Clamping at each digit keeps the product at or below 10^10 plus a digit, well within long
    // long.
    long long exponent = 0;
    for (char c : expDigits) exponent = std::min(exponent * 10 + (c - '0'), 1000000000LL);
    if (negativeExponent) exponent = -exponent;
    // 1234e400 gives 400 + 4 - 0 - 1 = 403.
    const std::size_t lead = intDigits.find_first_not_of('0');
    if (lead != std::string_view::npos)
        return exponent + static_cast<long long>(intDigits.size() - lead - 1);
    // 0.001e-400 gives -400 - 2 - 1 = -403. Some digit must be nonzero, which holds for the
    // caller: a zero is never out of range.
    const std::size_t fracLead = fracDigits.find_first_not_of('0');
    return exponent - static_cast<long long>(fracLead) - 1;
}

// Accepts the words in any letter case, with one optional sign, and nan with a parenthesized
// suffix. The whole text has to match, so "info" is not one of them.
bool isNonFiniteWord(std::string_view text) {
    if (!text.empty() && (text[0] == '+' || text[0] == '-')) text.remove_prefix(1);
    std::string lower(text);
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return lower == "nan" || lower == "inf" || lower == "infinity" ||
           (lower.starts_with("nan(") && lower.ends_with(")"));
}

}  // namespace

void beginStatement(StatementReader& reader) {
    // Closing the line drops whatever follows the last value read on it, so each statement starts
    // on a fresh line and text after its values is ignored.
    reader.lineOpen = false;
    // A comma before the first value of a statement would stand for a null first value.
    reader.commaPending = true;
}

// One comma between values only separates; a second one with no value in between marks a null.
// "3,,5" gives 3, null, 5, and "3 , 5" gives 3, 5. commaPending outlives the line end, so a comma
// closing one line and another opening the next also enclose a null.
Token nextToken(StatementReader& reader, bool textValue) {
    for (;;) {
        if (!reader.lineOpen) {
            Token end;
            if (!readLine(reader, end)) return end;
        }
        const std::string& line = reader.line;
        while (reader.position < line.size() && isSeparator(line[reader.position])) {
            if (line[reader.position] == ',') {
                if (reader.commaPending) {
                    // Stepping past the comma keeps the next call from returning the same null
                    // again. commaPending stays set, so this comma also counts as the one before
                    // the next value: "3,,,5" holds two nulls.
                    ++reader.position;
                    return Token{TokenStatus::NullValue, "", reader.lineNumber};
                }
                reader.commaPending = true;
            }
            ++reader.position;
        }
        if (reader.position < line.size()) break;
        reader.lineOpen = false;  // a line end separates like a blank
    }
    // A value has been found, so the next comma is again a mere separator.
    reader.commaPending = false;
    const std::string& line = reader.line;
    // Quotes count only at the start of a value and only when text is wanted; elsewhere they stay
    // in the token, where the number conversions reject them.
    if (textValue && (line[reader.position] == '"' || line[reader.position] == '\''))
        return quotedToken(reader);
    const std::size_t start = reader.position;
    while (reader.position < line.size() && !isSeparator(line[reader.position])) ++reader.position;
    return Token{TokenStatus::Value, line.substr(start, reader.position - start), reader.lineNumber};
}

IntegerConversion toInteger(std::string_view text) {
    std::string_view digits = text;
    if (digits.starts_with('+') || digits.starts_with('-')) digits.remove_prefix(1);
    // Checking the form first leaves size as the only reason for from_chars to fail. It also
    // rejects "1.0", "1e3" and, since only one sign was removed, "+-5".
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
    // Has to come before the digits are looked at: these words have none and would be turned away
    // below as malformed instead of as not finite.
    if (isNonFiniteWord(text))
        return {ConversionStatus::NotFinite, std::numeric_limits<double>::quiet_NaN()};
    std::size_t i = 0;
    const bool negative = !text.empty() && text[0] == '-';
    if (!text.empty() && (text[0] == '+' || text[0] == '-')) ++i;
    // Takes the digits from i on and moves i past them; the result may be empty.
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
    // One side of the point may be empty, as in "5." or ".5", but not both.
    if (intDigits.empty() && fracDigits.empty()) return {};
    bool negativeExponent = false;
    std::string_view expDigits;
    // D is the exponent letter Fortran uses for double precision; from_chars does not know it.
    const bool hasExponent = i < text.size() && std::string_view("eEdD").find(text[i]) !=
                                                    std::string_view::npos;
    if (hasExponent) {
        ++i;
        if (i < text.size() && (text[i] == '+' || text[i] == '-')) negativeExponent = text[i++] == '-';
        expDigits = digitRun();
        if (expDigits.empty()) return {};
    }
    // Anything left over makes the whole text malformed, so "12abc" is not read as 12.
    if (i != text.size()) return {};

    // The same number in the one spelling from_chars reads.
    std::string normal = negative ? "-" : "";
    // For example "+.5D+3" becomes "0.5e3", which is 500: the plus signs go, an empty integer part
    // becomes 0 and the exponent letter becomes e.
    normal += intDigits.empty() ? std::string_view("0") : intDigits;
    if (!fracDigits.empty()) (normal += '.') += fracDigits;
    if (hasExponent) ((normal += negativeExponent ? "e-" : "e") += expDigits);
    RealConversion result;
    const auto [end, error] = std::from_chars(normal.data(), normal.data() + normal.size(),
                                              result.value);
    // from_chars reports too large and too small alike and leaves the value untouched, so the
    // exponent decides. 1e400 gives 400 and is refused as not finite; 1e-400 gives -400 and is
    // accepted as a zero that keeps its sign.
    if (error == std::errc::result_out_of_range) {
        if (leadingDecimalExponent(intDigits, fracDigits, negativeExponent, expDigits) > 0)
            return {ConversionStatus::NotFinite, std::numeric_limits<double>::infinity()};
        return {ConversionStatus::Ok, negative ? -0.0 : 0.0};
    }
    result.status = (error == std::errc() && end == normal.data() + normal.size())
                        ? ConversionStatus::Ok
                        : ConversionStatus::NotANumber;
    return result;
}

// Keeps a diagnostic on one line and of bounded length, whatever the input holds: at most 40 bytes
// are shown, and those outside printable ASCII appear as \xHH, so a tab becomes \x09. The dots for
// cut text stand inside the closing quote.
std::string quoteForDiagnostic(std::string_view text) {
    constexpr std::size_t kShown = 40;
    std::string quoted = "\"";
    for (std::size_t i = 0; i < text.size() && i < kShown; ++i) {
        // Where char is signed, a byte from 0x80 up would be negative and byte >> 4 would index
        // before the start of kHex.
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte >= 0x20 && byte < 0x7F) {
            quoted += static_cast<char>(byte);
        } else {
            constexpr char kHex[] = "0123456789ABCDEF";
            ((quoted += "\\x") += kHex[byte >> 4]) += kHex[byte & 0xF];
        }
    }
    if (text.size() > kShown) quoted += "...";
    return quoted += '"';
}

}  // namespace velkonar
