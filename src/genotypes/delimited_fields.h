// Splitting the rows of delimited tables (CSV, TSV and their kin) as spreadsheet programs and
// R write them: fields may be wrapped in double quotes, which protect delimiters, and a
// doubled quote inside them is one quote character.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "genotypes/text_lines.h"

namespace velkonar::genotypes {

// The delimiter a table's rows use; Blanks is a run of blanks and tabs, which never gives an
// empty field unless quoted ("").
enum class Delimiter : char { Tab = '\t', Comma = ',', Semicolon = ';', Blanks = ' ' };

// Splits the current line of `lines` into `fields`, each trimmed of blanks outside its
// quotes. A field that opens a quote must close it before the next delimiter; otherwise
// lines.fail() says where.
void splitDelimited(const LineReader& lines, Delimiter delimiter, std::vector<std::string>& fields);
// The same for a line on its own: false where the other fails.
bool splitDelimited(std::string_view line, Delimiter delimiter, std::vector<std::string>& fields);

// How a diagnostic names a delimiter: "tab", "comma", ...
std::string_view delimiterName(Delimiter delimiter);

// The fields a row gives, less one empty field a trailing delimiter leaves (spreadsheets
// export such rows); `width` is the count the header expects.
std::size_t usedFieldCount(const std::vector<std::string>& fields, std::size_t width);

}  // namespace velkonar::genotypes
