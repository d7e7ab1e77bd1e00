// The lexical layer of the input file: free-form statements made of values (their
// conversion to numbers is common/number_text.h).
//
// A statement begins at the start of a new line and takes its values from as many lines
// as it needs. Values are separated by blanks, tabs, commas or line ends; lines holding
// nothing but separators are skipped; whatever follows the last value a statement needs on
// its line is ignored. Two commas with only blanks (or line ends) between them, or a comma
// before the first value of a statement, stand for a null value, which is not supported.
// A UTF-8 byte order mark at the start of the file and a carriage return before a line
// end are ignored.
#pragma once

#include <cstddef>
#include <iosfwd>
#include <string>
#include <string_view>

#include "common/number_text.h"
#include "common/text.h"

namespace velkonar {

// Position of the reader in the file. Fill `file` and leave the rest as it is.
struct StatementReader {
    std::istream* file = nullptr;
    std::string line;           // the line being read, without its line end
    std::size_t position = 0;   // next character of `line` to look at
    int lineNumber = 0;         // 1-based number of `line`; 0 before the first line
    bool lineOpen = false;      // `line` still belongs to the current statement
    bool commaPending = false;  // a comma was met since the last value of the statement
};

enum class TokenStatus {
    Value,               // `text` holds the value
    EndOfFile,           // the file ended before the value
    ReadError,           // the stream failed for another reason than its end
    NullValue,           // two successive commas, or a comma opening the statement
    UnterminatedQuote,   // a quoted text value without its closing quote on its line
};

struct Token {
    TokenStatus status = TokenStatus::EndOfFile;
    std::string text;    // the value; for a quoted text, the characters between the quotes
    int lineNumber = 0;  // line of the value; for the end of the file, one past the last line
};

// Starts a new statement: the rest of the current line is dropped.
void beginStatement(StatementReader& reader);

// Next value of the current statement. With `textValue` a value opening with ' or " runs
// to the matching quote on the same line (a doubled quote stands for one quote character);
// otherwise it runs to the next separator.
Token nextToken(StatementReader& reader, bool textValue);

}  // namespace velkonar
