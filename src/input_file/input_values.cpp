/*
 * Splits the input stream into values, one statement at a time. beginStatement only marks the
 * current line as finished; the next nextToken call then fetches a fresh line, so trailing text
 * after a statement's last value is never looked at. All state sits in the caller's
 * StatementReader, so beginStatement has to come before the first nextToken of each statement.
 * Failures come back as a token status, not as an exception thrown here.
 */
#include "input_file/input_values.h"

#include <algorithm>
#include <charconv>
#include <istream>
#include <limits>

namespace velkonar {
namespace {

bool isSeparator(char c) { return c == ' ' || c == '\t' || c == ',' || c == '\r'; }

// Reads the next line into the reader. On failure fills `end` and returns false.
bool readLine(StatementReader& reader, Token& end) {
    if (!std::getline(*reader.file, reader.line)) {
        // bad() separates a stream failure from a plain end of input. The reported number is one
        // past the last line read: after 12 lines it is 13.
        end.status = reader.file->bad() ? TokenStatus::ReadError : TokenStatus::EndOfFile;
        end.lineNumber = reader.lineNumber + 1;
        return false;
    }
    ++reader.lineNumber;
    if (reader.lineNumber == 1 && reader.line.starts_with("\xEF\xBB\xBF")) reader.line.erase(0, 3);
    if (!reader.line.empty() && reader.line.back() == '\r') reader.line.pop_back();
    reader.position = 0;
    reader.lineOpen = true;
    return true;
}

// Reads a quoted value whose opening quote is at the reader's position.
Token quotedToken(StatementReader& reader) {
    Token token;
    token.lineNumber = reader.lineNumber;
    const std::string& line = reader.line;
    const char quote = line[reader.position];
    for (std::size_t i = reader.position + 1; i < line.size(); ++i) {
        if (line[i] != quote) {
            // Separators inside the quotes are kept as text, and a doubled quote adds one: 'a''b,
            // c' gives a'b, c.
            token.text += line[i];
        } else if (i + 1 < line.size() && line[i + 1] == quote) {
            token.text += quote;
            ++i;
        } else {
            reader.position = i + 1;
            token.status = TokenStatus::Value;
            return token;
        }
    }
    reader.position = line.size();
    token.status = TokenStatus::UnterminatedQuote;
    return token;
}

}  // namespace

void beginStatement(StatementReader& reader) {
    reader.lineOpen = false;
    // A comma before the first value of a statement would stand for a null first value.
    reader.commaPending = true;
}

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
                    ++reader.position;
                    return Token{TokenStatus::NullValue, "", reader.lineNumber};
                }
                // The flag outlives the line end: "1," followed by a line ",2" yields 1, then a
                // null value at the second comma, then 2.
                reader.commaPending = true;
            }
            ++reader.position;
        }
        if (reader.position < line.size()) break;
        reader.lineOpen = false;  // a line end separates like a blank
    }
    // Cleared once a value is found, so the single comma after it counts as a plain separator.
    reader.commaPending = false;
    const std::string& line = reader.line;
    if (textValue && (line[reader.position] == '"' || line[reader.position] == '\''))
        return quotedToken(reader);
    const std::size_t start = reader.position;
    while (reader.position < line.size() && !isSeparator(line[reader.position])) ++reader.position;
    return Token{TokenStatus::Value, line.substr(start, reader.position - start), reader.lineNumber};
}

}  // namespace velkonar
