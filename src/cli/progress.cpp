/*
 * Turns progress calls into one terminal line that is redrawn in place. The static callbacks
 * receive the object through the observer's context pointer; they record what runs and since when,
 * and draw() writes the text. That record is kept even when drawing is disabled, so currentTask()
 * still works for error messages.
 */
#include "cli/progress.h"

#include <cstdio>
#include <ostream>

namespace velkonar {

// The observer holds a bare pointer to this object and must not be used after it is destroyed.
AnalysisObserver ProgressLine::observer() {
    AnalysisObserver o;
    o.analysisStarted = &ProgressLine::started;
    o.analysisProgress = &ProgressLine::advanced;
    o.context = this;
    return o;
}

std::string ProgressLine::currentTask() const {
    if (analysis_.empty()) return "the run";
    if (locus_ < 0) return analysis_;
    if (locus_ == 0) return "all loci (" + analysis_ + ")";
    return "locus " + std::to_string(locus_) + " (" + analysis_ + ")";
}

void ProgressLine::started(void* self, int locus, const char* analysis) {
    auto* p = static_cast<ProgressLine*>(self);
    p->locus_ = locus;
    p->analysis_ = analysis;
    p->stage_.clear();
    p->analysisStart_ = std::chrono::steady_clock::now();
    p->draw(p->currentTask());
}

void ProgressLine::stage(const std::string& name, const std::string& detail, double shareDone) {
    // A new detail under the same name keeps the clock, so the time left covers the whole stage.
    // Resetting lastDraw_ lets a new stage's first line past the redraw limit.
    if (locus_ >= 0 || stage_ != name) {
        stage_ = name;
        analysisStart_ = std::chrono::steady_clock::now();
        lastDraw_ = {};
    }
    locus_ = -1;
    analysis_ = name + " (" + detail + ")";
    advanced(this, shareDone);
}

void ProgressLine::advanced(void* self, double shareDone) {
    auto* p = static_cast<ProgressLine*>(self);
    const auto now = std::chrono::steady_clock::now();
    // Redrawing more than a few times a second only costs time.
    if (now - p->lastDraw_ < std::chrono::milliseconds(200) && shareDone < 1.0) return;
    const double elapsed = std::chrono::duration<double>(now - p->analysisStart_).count();
    char tail[96];
    if (shareDone > 0.0 && shareDone < 1.0) {
        // Assumes a steady pace: 30 s for a share of 0.25 leaves 30 * 0.75 / 0.25 = 90 s.
        const double left = elapsed * (1.0 - shareDone) / shareDone;
        std::snprintf(tail, sizeof tail, ": %5.1f%% done, about %.0f s left", 100.0 * shareDone,
                      left);
    } else {
        std::snprintf(tail, sizeof tail, ": %5.1f%% done", 100.0 * shareDone);
    }
    p->draw(p->currentTask() + tail);
}


void ProgressLine::draw(const std::string& text) {
    lastDraw_ = std::chrono::steady_clock::now();
    if (!enabled_) return;
    *err_ << "\r\033[K" << text << std::flush;
    shown_ = true;
}

void ProgressLine::clear() {
    if (!enabled_ || !shown_) return;
    *err_ << "\r\033[K" << std::flush;
    shown_ = false;
}

}  // namespace velkonar
