// A one-line progress display on standard error: which analysis of which locus runs and,
// for the long ones, the share done and the time left. The line is rewritten in place and
// cleared when the work ends.
#pragma once

#include <chrono>
#include <iosfwd>
#include <string>

#include "measures/engine.h"

namespace velkonar {

class ProgressLine {
public:
    ProgressLine(std::ostream* err, bool enabled) : err_(err), enabled_(enabled && err) {}
    ProgressLine(const ProgressLine&) = delete;
    ProgressLine& operator=(const ProgressLine&) = delete;
    ~ProgressLine() { clear(); }

    // Callbacks for computeResults; they write to the stream only when enabled.
    AnalysisObserver observer();
    void clear();
    // The observer's calls, for observers that do more.
    static void started(void* self, int locus, const char* analysis);
    static void advanced(void* self, double shareDone);
    // A stage of the run after the loci, e.g. "panel design", at `detail` ("greedy, k = 12")
    // with the stage's share done; the time left is that of the stage.
    void stage(const std::string& name, const std::string& detail, double shareDone);
    // "locus 3 (informativeness for relatedness)": what ran last, for error messages.
    std::string currentTask() const;

private:
    void draw(const std::string& text);

    std::ostream* err_;
    bool enabled_;
    bool shown_ = false;
    int locus_ = 0;  // -1: a stage after the loci
    std::string analysis_;
    std::string stage_;
    std::chrono::steady_clock::time_point analysisStart_{};
    std::chrono::steady_clock::time_point lastDraw_{};
};

}  // namespace velkonar
