/*
 * Line and field helpers for the genotype readers. LineReader::next() takes lines from a
 * TextInput, numbers them and strips what is not content, while the free functions split, trim,
 * parse and quote text. The split and trimmed results are views into the text passed in, so they
 * are valid only as long as that text is.
 */
#include "genotypes/text_lines.h"

#include <charconv>
#include <cstdio>

#include "genotypes/genotype_data.h"

namespace velkonar::genotypes {

bool LineReader::next() {
    if (!in_.nextLine(line_)) {
        // Drops the old view, whose text need not outlive the failed call; `number_` stays at the
        // last line read.
        line_ = {};
        return false;
    }
    ++number_;
    // TextInput::open() removes the mark from uncompressed files only, so one in compressed or
    // in-memory text arrives here.
    if (number_ == 1 && line_.starts_with("\xEF\xBB\xBF")) line_.remove_prefix(3);
    if (!line_.empty() && line_.back() == '\r') line_.remove_suffix(1);
    return true;
}

void LineReader::fail(std::string_view what, long long column) const {
    inputError(in_.name(), number_, what, column);
}

std::string_view trim(std::string_view text) {
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!text.empty() && blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && blank(text.back())) text.remove_suffix(1);
    return text;
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

void splitBlanks(std::string_view line, std::vector<std::string_view>& fields) {
    fields.clear();
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
        const std::size_t start = i;
        while (i < line.size() && line[i] != ' ' && line[i] != '\t') ++i;
        // After trailing blanks `start` is at the end of the line, and no empty field is added.
        if (i > start) fields.push_back(line.substr(start, i - start));
    }
}

// Unlike splitBlanks(), keeps empty fields: "a,,b" split at commas gives three, and an empty line
// gives one.
void splitOn(std::string_view line, char delimiter, std::vector<std::string_view>& fields) {
    fields.clear();
    std::size_t start = 0;
    while (true) {
        const std::size_t end = line.find(delimiter, start);
        if (end == std::string_view::npos) {
            fields.push_back(trim(line.substr(start)));
            return;
        }
        fields.push_back(trim(line.substr(start, end - start)));
        start = end + 1;
    }
}

std::optional<long long> parseInteger(std::string_view text) {
    // from_chars accepts a minus but no plus, so one leading plus is removed here.
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty() || text.front() == '+') return std::nullopt;
    long long value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // A partial match such as "12a" stops short of the end and is refused; a value too large for
    // long long comes back as an error.
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

std::string quoted(std::string_view text) {
    std::string out = "\"";
    std::size_t shown = 0;
    for (char c : text) {
        if (++shown > 40) {
            out += "...";
            break;
        }
        // Where char is signed, bytes from 0x80 up are negative; the cast makes them print as two
        // hex digits.
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte < 0x7f) {
            out += c;
        } else {
            // Room for the backslash, the x, two digits and the terminating 0.
            char hex[5];
            std::snprintf(hex, sizeof hex, "\\x%02X", byte);
            out += hex;
        }
    }
    return out + "\"";
}

}  // namespace velkonar::genotypes
