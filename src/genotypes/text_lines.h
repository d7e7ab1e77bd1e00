// Reading text genotype files line by line, and the small field helpers every text reader
// shares. Lines end at LF, CRLF or a lone CR (see TextInput); a CR before the LF and a UTF-8
// byte order mark opening the file are dropped.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "genotypes/text_input.h"

namespace velkonar::genotypes {

class LineReader {
public:
    // Reads `in` from where it is; line numbers count from 1 there.
    explicit LineReader(TextInput& in) : in_(in) {}

    // Reads the next line; false at the end of the file. A failing read is an error.
    bool next();
    std::string_view line() const { return line_; }
    std::int64_t number() const { return number_; }
    const std::string& file() const { return in_.name(); }

    // inputError() at the current line.
    [[noreturn]] void fail(std::string_view what, long long column = 0) const;

private:
    TextInput& in_;
    std::string_view line_;
    std::int64_t number_ = 0;
};

std::string_view trim(std::string_view text);
bool equalsIgnoringCase(std::string_view a, std::string_view b);

// Fields separated by runs of blanks and tabs; no empty fields.
void splitBlanks(std::string_view line, std::vector<std::string_view>& fields);
// Fields separated by one delimiter each, empty ones kept, each trimmed of blanks.
void splitOn(std::string_view line, char delimiter, std::vector<std::string_view>& fields);

// A decimal integer with an optional sign, nothing else.
std::optional<long long> parseInteger(std::string_view text);

// The text as a diagnostic shows it: in quotes, cut after 40 characters, bytes outside
// printable ASCII as \xNN.
std::string quoted(std::string_view text);

}  // namespace velkonar::genotypes
