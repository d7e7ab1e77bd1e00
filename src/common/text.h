// Small text helpers shared by every layer: trimming, and making any byte string safe to
// write where a reader expects valid UTF-8 (HTML, JSON) or printable text (diagnostics).
#pragma once

#include <string>
#include <string_view>

namespace velkonar {

// Without leading and trailing blanks and tabs.
std::string_view trimBlanks(std::string_view text);

// Without trailing blanks: the padded names and file names of the input file.
std::string trimTrailingBlanks(std::string_view text);

// The text with every byte sequence that is not valid UTF-8 (overlong forms, surrogates and
// code points above U+10FFFF included) replaced by U+FFFD, so that no writer can fail or
// emit a document a reader rejects.
std::string validUtf8(std::string_view text);

// Text as HTML shows it literally, in element content and in quoted attributes alike;
// invalid UTF-8 becomes U+FFFD.
std::string escapeHtml(std::string_view text);

// The text as a diagnostic quotes it: bytes outside printable ASCII as \xNN, cut after
// 40 characters with "...".
std::string quoteForDiagnostic(std::string_view text);

// The longest prefix of `text` of at most `bytes` bytes that does not end inside a UTF-8
// character (a byte string that is not UTF-8 is cut at `bytes`).
std::string_view utf8Prefix(std::string_view text, std::size_t bytes);

}  // namespace velkonar
