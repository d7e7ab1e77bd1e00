/*
 * Splits one line of delimited text into fields, which may be quoted to contain the delimiter.
 * Both splitDelimited overloads share split: one reports a problem and its column through the
 * LineReader, the other only returns false. After a problem the vector still holds the fields read
 * so far, the last perhaps incomplete.
 */
#include "genotypes/delimited_fields.h"

namespace velkonar::genotypes {
namespace {

struct SplitProblem {
    const char* what = nullptr;  // null: none
    long long column = 0;
};

SplitProblem split(std::string_view line, Delimiter delimiter, std::vector<std::string>& fields) {
    fields.clear();
    const char separator = static_cast<char>(delimiter);
    // In this mode a run of blanks is one delimiter, so an empty line has no fields; with the
    // other delimiters it has one empty field.
    const bool runs = delimiter == Delimiter::Blanks;
    // Blanks around a field are trimmed; a tab is a blank only where it is not the delimiter.
    const auto blank = [&](char c) { return c == ' ' || (c == '\t' && delimiter != Delimiter::Tab); };
    std::size_t i = 0;
    const auto skipBlanks = [&] {
        while (i < line.size() && blank(line[i])) ++i;
    };
    skipBlanks();
    if (runs && i == line.size()) return {};
    while (true) {
        std::string& field = fields.emplace_back();
        if (i < line.size() && line[i] == '"') {
            const std::size_t open = i++;
            while (true) {
                const std::size_t close = line.find('"', i);
                if (close == std::string_view::npos)
                    return {"the quote opened here is not closed on this line", static_cast<long long>(open) + 1};
                field.append(line.substr(i, close - i));
                i = close + 1;
                // A doubled quote stands for one quote character: "a""b" gives a"b.
                if (i < line.size() && line[i] == '"') {
                    field += '"';
                    ++i;
                    continue;
                }
                break;
            }
            const std::size_t closed = i;
            skipBlanks();
            // In blanks mode i == closed means that text touches the closing quote; otherwise only
            // the separator may come next.
            if (i < line.size() && (runs ? i == closed : line[i] != separator))
                return {"text after the closing quote of a field", static_cast<long long>(i) + 1};
        } else {
            const std::size_t start = i;
            while (i < line.size() && line[i] != separator && !(runs && blank(line[i]))) ++i;
            field.assign(trim(line.substr(start, i - start)));
            if (runs) skipBlanks();
        }
        if (i >= line.size()) return {};
        // In blanks mode skipBlanks has already reached the next field, and another step would
        // lose its first character. With the other delimiters a separator at the end of the line
        // opens one more empty field: "a,b," gives three.
        if (!runs || line[i] == separator) ++i;  // the delimiter itself
        skipBlanks();
        if (runs && i == line.size()) return {};
    }
}

}  // namespace

void splitDelimited(const LineReader& lines, Delimiter delimiter, std::vector<std::string>& fields) {
    const SplitProblem problem = split(lines.line(), delimiter, fields);
    if (problem.what) lines.fail(problem.what, problem.column);
}

bool splitDelimited(std::string_view line, Delimiter delimiter, std::vector<std::string>& fields) {
    return split(line, delimiter, fields).what == nullptr;
}

std::string_view delimiterName(Delimiter delimiter) {
    switch (delimiter) {
        case Delimiter::Tab: return "tab";
        case Delimiter::Comma: return "comma";
        case Delimiter::Semicolon: return "semicolon";
        case Delimiter::Blanks: return "blank";
    }
    return "?";
}

// Forgives a single trailing delimiter: with width 2, the fields of "a,b," count as 2 but those of
// "a,b,," as 4.
std::size_t usedFieldCount(const std::vector<std::string>& fields, std::size_t width) {
    if (fields.size() == width + 1 && fields.back().empty()) return width;
    return fields.size();
}

}  // namespace velkonar::genotypes
