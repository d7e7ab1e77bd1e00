// Comparison of an output with its golden file. VELKONAR_UPDATE_GOLDEN=1 rewrites the golden
// file instead (a deliberate step, never taken on a mismatch by itself). On a mismatch the
// actual text goes to <golden>.actual and the first differing lines are reported.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace velkonar::testing {

// Compares a test's output with a stored file byte for byte, and splits both into lines only once
// they are known to differ, to build a readable report. In update mode the output is written over
// the stored file and nothing is compared. Failures are recorded through GoogleTest, so the
// calling test continues after a mismatch.
inline std::string readGolden(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Splitting drops each newline, so "a" and "a\n" both give one line; a carriage return stays in
// its line.
inline std::vector<std::string> goldenLines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

inline void expectMatchesGoldenFile(const std::string& actual, const std::filesystem::path& golden) {
    const char* update = std::getenv("VELKONAR_UPDATE_GOLDEN");
    if (update != nullptr && std::string(update) == "1") {
        std::ofstream(golden, std::ios::binary) << actual;
        return;
    }
    // ASSERT_TRUE returns from this function on failure, which requires a void return type; the
    // caller still runs on.
    ASSERT_TRUE(std::filesystem::exists(golden))
        << golden << " is missing; set VELKONAR_UPDATE_GOLDEN=1 to create it, then check it";
    const std::string expected = readGolden(golden);
    if (expected == actual) return;
    const std::filesystem::path actualPath = golden.string() + ".actual";
    std::ofstream(actualPath, std::ios::binary) << actual;
    const std::vector<std::string> e = goldenLines(expected), a = goldenLines(actual);
    std::ostringstream report;
    int shown = 0;
    for (std::size_t i = 0; i < std::max(e.size(), a.size()) && shown < 20; ++i) {
        const std::string* el = i < e.size() ? &e[i] : nullptr;
        const std::string* al = i < a.size() ? &a[i] : nullptr;
        if (el && al && *el == *al) continue;
        report << "line " << (i + 1) << "\n  golden: " << (el ? *el : "<none>")
               << "\n  actual: " << (al ? *al : "<none>") << "\n";
        ++shown;
    }
    // Reached when the texts differ only in a final newline.
    if (shown == 0) report << "(line ends differ)\n";
    ADD_FAILURE() << golden.filename() << " differs (" << e.size() << " golden lines, " << a.size()
                  << " actual); actual text written to " << actualPath << "\n" << report.str();
}

}  // namespace velkonar::testing
