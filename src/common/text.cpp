/*
 * Trims, repairs, escapes, quotes and cuts byte strings that may hold broken UTF-8. One strict
 * decoder, sequenceLength, decides what counts as a character; validUtf8 and utf8Prefix step
 * through the text by its answer, and escapeHtml builds on validUtf8. The trimming and quoting
 * routines look at single bytes instead. The views from trimBlanks and utf8Prefix last no longer
 * than the caller's bytes.
 */
#include "common/text.h"

#include <cstdint>

namespace velkonar {
namespace {

bool isBlank(char c) { return c == ' ' || c == '\t'; }

bool continuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// Length of the valid UTF-8 sequence at text[i], 0 when none starts there.
std::size_t sequenceLength(std::string_view text, std::size_t i) {
    const auto lead = static_cast<unsigned char>(text[i]);
    if (lead < 0x80) return 1;
    std::size_t length = 0;
    std::uint32_t lowest = 0;
    std::uint32_t code = 0;
    if ((lead & 0xE0) == 0xC0) length = 2, lowest = 0x80, code = lead & 0x1Fu;
    else if ((lead & 0xF0) == 0xE0) length = 3, lowest = 0x800, code = lead & 0x0Fu;
    else if ((lead & 0xF8) == 0xF0) length = 4, lowest = 0x10000, code = lead & 0x07u;
    else return 0;
    // Must come before the loop, which reads up to text[i + length - 1]; a character cut off by
    // the end of the text counts as invalid.
    if (i + length > text.size()) return 0;
    for (std::size_t k = 1; k < length; ++k) {
        const auto c = static_cast<unsigned char>(text[i + k]);
        if (!continuation(c)) return 0;
        code = (code << 6) | (c & 0x3Fu);
    }
    // C0 AF decodes to 0x2F, below the two-byte minimum 0x80, and ED A0 80 to the surrogate
    // 0xD800: both return 0 although their continuation bytes are well formed.
    if (code < lowest || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
    return length;
}

}  // namespace

std::string_view trimBlanks(std::string_view text) {
    std::size_t first = 0, last = text.size();
    while (first < last && isBlank(text[first])) ++first;
    while (last > first && isBlank(text[last - 1])) --last;
    return text.substr(first, last - first);
}

std::string trimTrailingBlanks(std::string_view text) {
    std::size_t end = text.size();
    while (end > 0 && text[end - 1] == ' ') --end;
    return std::string(text.substr(0, end));
}

std::string validUtf8(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t length = sequenceLength(text, i);
        if (length == 0) {
            out += "\xEF\xBF\xBD";
            // Skipping one byte lets the scan pick up again at the next good character: E2 82 41
            // gives two U+FFFD and then A.
            ++i;
        } else {
            out.append(text.substr(i, length));
            i += length;
        }
    }
    return out;
}

std::string escapeHtml(std::string_view text) {
    const std::string valid = validUtf8(text);
    std::string out;
    out.reserve(valid.size());
    for (char ch : valid) {
        switch (ch) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\'': out += "&#39;"; break;
            default: out += ch;
        }
    }
    return out;
}

std::string quoteForDiagnostic(std::string_view text) {
    constexpr std::size_t kShown = 40;
    std::string quoted = "\"";
    for (std::size_t i = 0; i < text.size() && i < kShown; ++i) {
        // Unsigned, so that a byte such as 0xE9 indexes kHex with 14 and 9 rather than with a
        // negative number.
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

std::string_view utf8Prefix(std::string_view text, std::size_t bytes) {
    if (text.size() <= bytes) return text;
    std::size_t end = 0;
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t length = sequenceLength(text, i);
        if (length == 0) return text.substr(0, bytes);  // not UTF-8: bytes as they are
        // 61 C3 A9 cut at 2 bytes keeps only 61: the second character would end at byte 3.
        if (i + length > bytes) break;
        i += length;
        end = i;
    }
    return text.substr(0, end);
}

}  // namespace velkonar
