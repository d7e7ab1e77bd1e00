/*
 * Turns a computed panel design into text for people and for later runs: a table, an SVG plot, an
 * input file and console lines. Each writer reads the const Panel and RunResults and sends its
 * text to the stream or returns it, so the writers can run in any order. Loci travel as indices
 * into finished.loci, taken from a row or from panelLoci, and become names or whole records only
 * when written. The table, the stop reason, the summary and the hint all ask smallestPanelReaching
 * for the target size, which keeps their answers in agreement.
 */
#include "report/panel_files.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numeric>
#include <optional>
#include <ostream>
#include <string_view>

#include "common/text.h"
#include "measures/measure_functions.h"
#include "input_file/input_writer.h"
#include "report/exports.h"

namespace velkonar {
namespace {

// Each value brings its own leading tab, so the caller ends the columns before it without one.
// With noSimulation only the simulated measures turn into NA; the analytical ones in the same row
// are still written.
void writeValues(std::ostream& out, const Panel& panel, const PanelRow& row, bool noSimulation) {
    for (const Measure m : panel.measures)
        out << '\t' << (noSimulation && isSimulatedMeasure(m) ? "NA" : fullPrecisionText(valueOf(row.values, m)));
}

// Reads the last row as the panel of all loci, so the rows must be in growing k and end with that
// panel. A strategy without rows gives kUndetermined.
double allLociPower(const PanelStrategy& s) {
    return s.rows.empty() ? kUndetermined : panelPower(s.rows.back());
}

// Six decimals, except where they would show 1 for a value below it: 0.9999996 is written
// 1 - 4.0e-07, so that a console summary never shows a certainty that is not one.
std::string probabilityText(double p) {
    char text[32];
    std::snprintf(text, sizeof text, "%.6f", p);
    // The printed text is compared, not p with a cutoff, so the test follows the rounding of
    // printf itself. A p of exactly 1 keeps 1.000000, and a NaN fails the first comparison and
    // stays as printed.
    if (p < 1.0 && std::string_view(text) == "1.000000")
        std::snprintf(text, sizeof text, "1 - %.1e", 1.0 - p);
    return text;
}

// The locus column: the locus added; for a panel that is not the previous one plus one
// locus, its loci in selection order joined by commas, or ALL for the whole panel.
std::string locusColumn(const PanelStrategy& s, const PanelRow& row, const RunResults& finished) {
    // kNoLocus marks a row that is not the previous panel plus one locus. Only such rows reach the
    // two cases below, so the whole panel shows ALL only when no single locus accounts for it.
    if (row.locus != kNoLocus) return trimTrailingBlanks(finished.loci[row.locus].name);
    if (row.k == finished.loci.size()) return "ALL";
    std::string names;
    for (const std::size_t i : panelLoci(s, row.k)) {
        if (!names.empty()) names += ',';
        names += trimTrailingBlanks(finished.loci[i].name);
    }
    return names;
}

// Whether the simulated columns are shown as undetermined, with a note column.
bool simulationNoted(const Panel& panel, const RunResults& finished) {
    // Both conditions are needed: a panel that was not simulated has no simulated columns to
    // explain, so it gets no note column either.
    return panel.simulated && simulatedTestUndetermined(finished.parameters);
}

}  // namespace

// The words fill one field of the TSV's stop rows, so they must hold no tab or line end.
std::string panelStopReason(const PanelStrategy& s, const Panel& panel) {
    char text[160];
    switch (s.stop) {
        case PanelStop::TargetReached: {
            // The target size is looked up again here rather than stored with the stop, and
            // panelRowsPastTarget gives the number of further rows from that k. The 0 only stands
            // in for a missing size.
            const std::size_t k = smallestPanelReaching(s, panel.targetPower).value_or(0);
            std::snprintf(text, sizeof text, "power %g reached at k = %zu, then %zu more",
                          panel.targetPower, k, panelRowsPastTarget(k));
            return text;
        }
        case PanelStop::MaxK:
            std::snprintf(text, sizeof text, "--panel-max-k %zu", s.lastK);
            return text;
        case PanelStop::WrittenPanel:
            std::snprintf(text, sizeof text, "on to the panel of --write-panel (k = %zu)",
                          s.lastK);
            return text;
        case PanelStop::AllLoci:
            // Leaves the switch for the return below it, which also gives the function a value on
            // every path.
            break;
    }
    return "every k";
}

void writePanelTsv(std::ostream& out, const Panel& panel, const RunResults& finished) {
    const bool noted = simulationNoted(panel, finished);
    std::string note;
    // The note carries its own leading tab and stays empty when there is no note column. Every row
    // can therefore append it without a test and still have as many fields as the header.
    if (noted) note = '\t' + simulationUndeterminedReason(finished.parameters);
    out << "strategy\tk\tlocus";
    for (const Measure m : panel.measures) out << '\t' << measureRow(m).exportName;
    if (noted) out << "\tsimulation_note";
    out << '\n';
    for (const PanelStrategy& s : panel.strategies)
        for (const PanelRow& row : s.rows) {
            out << s.name << '\t' << row.k << '\t' << locusColumn(s, row, finished);
            writeValues(out, panel, row, noted);
            out << note << '\n';
        }
    // The target rows: k and the power of all loci under the columns of the first two
    // measures (the threshold's column left NA), NA elsewhere.
    const auto restNa = [&] {
        // Starts at 2 because the caller has already filled the columns of the first two measures.
        // With 8 measures this adds six NA fields, then the note if there is one.
        for (std::size_t c = 2; c < panel.measures.size(); ++c) out << "\tNA";
        out << note << '\n';
    };
    for (const PanelStrategy& s : panel.strategies) {
        const std::optional<std::size_t> k = smallestPanelReaching(s, panel.targetPower);
        // The fields are name, k, NA for the locus, NA for the threshold, then the power of all
        // loci. This fits the header only while panel.measures begins with the threshold and the
        // power.
        out << "target:" << s.name << '\t' << (k ? std::to_string(*k) : "NA") << "\tNA\tNA\t"
            << fullPrecisionText(allLociPower(s));
        restNa();
    }
    // Strategies whose rows end before L - 1: the last k computed and why, in the locus
    // column.
    for (const PanelStrategy& s : panel.strategies) {
        // A strategy whose rows were not cut short gets no stop row, so a reader must not expect
        // one per strategy.
        if (!stoppedEarly(s, panel.lociCount)) continue;
        // The reason takes the locus column, and the two NA after it stand for the first two
        // measures, which restNa leaves to its caller.
        out << "stop:" << s.name << '\t' << s.lastK << '\t' << panelStopReason(s, panel)
            << "\tNA\tNA";
        restNa();
    }
}

std::vector<std::string> panelSummaryLines(const Panel& panel, const RunResults& finished) {
    std::vector<std::string> lines;
    char line[160];
    std::snprintf(line, sizeof line, " Panel design: smallest panels reaching power %g (analytical)",
                  panel.targetPower);
    lines.emplace_back(line);
    const std::size_t count = finished.loci.size();
    for (const PanelStrategy& s : panel.strategies) {
        const std::optional<std::size_t> k = smallestPanelReaching(s, panel.targetPower);
        // Three outcomes are kept apart: a size, "not by k=..." when the rows ended early and a
        // larger panel might still reach the target, and "not reached" when the rows were not cut
        // short.
        const std::string reached =
            k ? std::to_string(*k) + (*k == 1 ? " locus" : " loci")
              : stoppedEarly(s, count) ? "not by k=" + std::to_string(s.lastK)
                                       : std::string("not reached");
        // The widths are minimums: a strategy name over 20 characters pushes the rest of its line
        // to the right. snprintf cuts the line at 159 characters.
        std::snprintf(line, sizeof line, "   %-20s %-12s power with all %zu loci: %s",
                      s.name.c_str(), reached.c_str(), count, probabilityText(allLociPower(s)).c_str());
        lines.emplace_back(line);
    }
    return lines;
}

namespace {

// The standard normal quantile, by bisection on the tail (ample for a hint of whole loci).
double normalQuantile(double p) {
    // Phi(x) is 0.5 erfc(-x / sqrt 2), and each turn keeps the half of the interval where it
    // crosses p; 0.975 gives about 1.96. The 200 halvings go well past the precision of a double.
    // The result is always finite: p = 1 gives about 8.3, where Phi first rounds to 1.
    double low = -40.0, high = 40.0;
    for (int i = 0; i < 200; ++i) {
        const double mid = 0.5 * (low + high);
        (0.5 * std::erfc(-mid / std::sqrt(2.0)) < p ? low : high) = mid;
    }
    return 0.5 * (low + high);
}

}  // namespace

std::optional<std::string> panelTargetHint(const Panel& panel, const RunResults& finished) {
    const std::size_t count = finished.loci.size();
    if (count == 0) return std::nullopt;
    double best = -1.0;
    for (const PanelStrategy& s : panel.strategies) {
        // One strategy that reaches the target is enough to drop the hint, whatever the others
        // give.
        if (smallestPanelReaching(s, panel.targetPower)) return std::nullopt;
        // best comes first on purpose: std::max returns its first argument when the comparison is
        // false, so a NaN power leaves best as it was.
        best = std::max(best, allLociPower(s));
    }
    char text[320];
    const double alpha = finished.parameters.significanceLevel;
    // With independent loci the log likelihood ratio is about normal, its mean and variance
    // growing with k: power(k) = Phi(d sqrt(k) - z(1 - alpha)).
    const double zAlpha = normalQuantile(1.0 - alpha);
    // Solves the formula above for d at k = count. With alpha 0.05, 16 loci and a best power of
    // 0.8, d = (0.842 + 1.645) / 4, about 0.622. The bounds on best keep the quantile away from 0
    // and 1, where it would be infinite.
    const double d = best > 0.0 && best < 1.0
                         ? (normalQuantile(best) + zAlpha) / std::sqrt(static_cast<double>(count))
                         : 0.0;
    // d is positive only when the best power exceeds the significance level. Written as a
    // negation, the test also catches NaN, and it guards the division by d below.
    if (!(d > 0.0)) {
        std::snprintf(text, sizeof text,
                      "no panel reaches power %g: all %zu loci give %s, too little to extrapolate",
                      panel.targetPower, count, probabilityText(best).c_str());
        return std::string(text);
    }
    // The same formula solved for k at the target power, rounded up to whole loci. Continuing the
    // example with a target of 0.9: (1.282 + 1.645) / 0.622 is about 4.71, its square about 22.2,
    // so 23 loci.
    const double loci = std::ceil(std::pow((normalQuantile(panel.targetPower) + zAlpha) / d, 2.0));
    std::snprintf(text, sizeof text,
                  "no panel reaches power %g: all %zu loci give %s; about %.0f loci of their "
                  "average quality would (extrapolated, by the normal approximation of the "
                  "log likelihood ratio)",
                  panel.targetPower, count, probabilityText(best).c_str(), loci);
    return std::string(text);
}

void writePanelInput(std::ostream& out, const Panel& panel, const RunResults& finished,
                     const std::string& strategy, std::size_t k) {
    // The strategy must be one of the panel's, because s is dereferenced below for the selection
    // order even when k covers all loci.
    const PanelStrategy* s = findStrategy(panel, strategy);
    const std::size_t count = finished.loci.size();
    std::vector<std::size_t> chosen;
    if (k == count) {
        chosen.resize(count);
        // The whole panel is 0, 1, 2 and so on, which keeps the input order; smaller panels follow
        // the selection order instead.
        std::iota(chosen.begin(), chosen.end(), std::size_t{0});
    } else {
        chosen = panelLoci(*s, k);
    }
    // Each locus's place in selection order; for the whole panel, that of the last panel
    // before it, the rest joining at k = L.
    std::vector<std::size_t> step(count, count);
    // With 20 loci and k = 20, a strategy whose lastK is 19 has a full order and uses all 20. One
    // that ended at lastK = 8 orders only 8 loci, and the other 12 keep step 20.
    const std::size_t ordered = k < count || s->lastK + 1 >= count ? k : s->lastK;
    const std::vector<std::size_t> selection = panelLoci(*s, ordered);
    // Inverts the order, from position to locus into locus to step: a selection of 4, 0 sets
    // step[4] = 1 and step[0] = 2.
    for (std::size_t j = 0; j < selection.size(); ++j) step[selection[j]] = j + 1;
    // A copy, so the finished run keeps its own locus count. The count must be reset to match the
    // loci written below it.
    RunParameters run = finished.parameters;
    run.locusCount = static_cast<int>(chosen.size());
    InputFileNotes notes;
    std::vector<LocusData> loci;
    for (const std::size_t i : chosen) {
        loci.push_back(finished.loci[i]);
        // Names are added in the same pass as the loci, so entry n of one list belongs to entry n
        // of the other. The input number counts from 1.
        notes.locusNames.push_back("input locus " + std::to_string(i + 1) + ", chosen at k = " +
                                   std::to_string(step[i]) + " by " + strategy);
    }
    notes.loci = "the panel of " + std::to_string(k) + " chosen by " + strategy;
    writeRunInput(out, run, loci, notes);
}

// ---- The plot ----

namespace {

constexpr double kWidth = 800, kHeight = 500;
// The plot area ends at 610 of the 800 units of width; the legend uses the space to its right.
constexpr double kLeft = 70, kRight = 610, kTop = 40, kBottom = 440;

const char* const kColours[] = {"#1f77b4", "#ff7f0e", "#2ca02c", "#9467bd", "#8c564b",
                                "#e377c2", "#7f7f7f", "#bcbd22", "#17becf", "#aec7e8",
                                "#ffbb78", "#98df8a"};

std::string coordinate(double v) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", v);
    return text;
}

// A step between ticks of 1, 2 or 5 times a power of ten giving at most about 10 ticks.
std::size_t tickStep(std::size_t count) {
    // The division is of integers. For 25 loci, 25 / 1 and 25 / 2 = 12 are too many and 25 / 5 = 5
    // fits, so the step is 5. The step grows tenfold each round, so the loop ends for any count.
    std::size_t step = 1;
    for (;;) {
        for (const std::size_t m : {1, 2, 5})
            if (count / (step * m) <= 10) return step * m;
        step *= 10;
    }
}

}  // namespace

void writePanelPlot(std::ostream& out, const Panel& panel, const RunResults&) {
    // At least 1, so that an empty panel still gives a valid axis and count - 1 below cannot wrap.
    const std::size_t count = std::max<std::size_t>(plottedPanelSizes(panel), 1);
    const auto x = [&](std::size_t k) {
        // A single size sits in the middle at 340, as the general formula would divide by zero.
        // Otherwise k = 1 falls on 70 and k = count on 610.
        return count == 1 ? (kLeft + kRight) / 2
                          : kLeft + (kRight - kLeft) * static_cast<double>(k - 1) /
                                        static_cast<double>(count - 1);
    };
    // SVG's y grows downwards, so power 1 is at 40, power 0 at 440, and 0.8 at 120.
    const auto y = [&](double p) { return kBottom - (kBottom - kTop) * p; };
    out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" << kWidth << "\" height=\""
        << kHeight << "\" viewBox=\"0 0 " << kWidth << ' ' << kHeight
        << "\" font-family=\"sans-serif\" font-size=\"12\">\n"
        << "<title>Analytical power against panel size</title>\n"
        << "<rect width=\"" << kWidth << "\" height=\"" << kHeight << "\" fill=\"white\"/>\n"
        << "<rect class=\"plot-area\" x=\"" << kLeft << "\" y=\"" << kTop << "\" width=\""
        << kRight - kLeft << "\" height=\"" << kBottom - kTop
        << "\" fill=\"none\" stroke=\"black\"/>\n";
    // Axes: power 0 to 1 by 0.1, k from 1 to L (to the last k computed when rows were left out).
    for (int t = 0; t <= 10; ++t) {
        const double p = t / 10.0;
        // The label is cut to three characters, so 0.10 shows as 0.1 and 1.00 as 1.0.
        out << "<line x1=\"" << kLeft - 5 << "\" y1=\"" << coordinate(y(p)) << "\" x2=\"" << kLeft
            << "\" y2=\"" << coordinate(y(p)) << "\" stroke=\"black\"/>"
            << "<text x=\"" << kLeft - 8 << "\" y=\"" << coordinate(y(p) + 4)
            << "\" text-anchor=\"end\">" << coordinate(p).substr(0, 3) << "</text>\n";
    }
    const std::size_t step = tickStep(count);
    // The first stride is one shorter, which puts the later ticks on multiples of the step: 1, 5,
    // 10, 15 for a step of 5. A step of 1 needs no such correction.
    for (std::size_t k = 1; k <= count; k += (k == 1 && step > 1 ? step - 1 : step)) {
        out << "<line x1=\"" << coordinate(x(k)) << "\" y1=\"" << kBottom << "\" x2=\""
            << coordinate(x(k)) << "\" y2=\"" << kBottom + 5 << "\" stroke=\"black\"/>"
            << "<text x=\"" << coordinate(x(k)) << "\" y=\"" << kBottom + 20
            << "\" text-anchor=\"middle\">" << k << "</text>\n";
    }
    out << "<text x=\"" << (kLeft + kRight) / 2 << "\" y=\"" << kBottom + 45
        << "\" text-anchor=\"middle\">number of loci in the panel (k)</text>\n"
        << "<text x=\"18\" y=\"" << (kTop + kBottom) / 2 << "\" text-anchor=\"middle\" "
        << "transform=\"rotate(-90 18 " << (kTop + kBottom) / 2
        << ")\">power (analytical)</text>\n"
        << "<text x=\"" << (kLeft + kRight) / 2 << "\" y=\"24\" text-anchor=\"middle\" "
        << "font-size=\"14\">Power against panel size</text>\n";
    out << "<line class=\"target\" x1=\"" << kLeft << "\" y1=\"" << coordinate(y(panel.targetPower))
        << "\" x2=\"" << kRight << "\" y2=\"" << coordinate(y(panel.targetPower))
        << "\" stroke=\"red\" stroke-dasharray=\"6 4\"/>\n";
    // One path per strategy; greedy is the last strategy, so it is drawn on top.
    double legendY = kTop + 10;
    for (std::size_t s = 0; s < panel.strategies.size(); ++s) {
        const PanelStrategy& strategy = panel.strategies[s];
        const bool greedy = strategy.name == kGreedyStrategy;
        // Colours follow the strategy's index and repeat after the twelfth; greedy is black
        // whatever its index.
        const std::string colour = greedy ? "black" : kColours[s % std::size(kColours)];
        const std::string width = greedy ? "3" : "1.5";
        std::string d;
        bool open = false;
        for (const PanelRow& row : strategy.rows) {
            const std::size_t k = row.k;
            // Leaving at the first size past the axis relies on the rows being in growing k.
            if (k > count) break;
            const double p = panelPower(row);
            // The negated test also catches NaN. Such a row closes the line, so the next point
            // starts a new piece and no line is drawn across the gap. A lone point between two
            // gaps is only a move and draws nothing.
            if (!(p >= 0.0)) {
                open = false;
                continue;
            }
            if (!d.empty()) d += ' ';
            // M starts a piece and L continues it: with 10 sizes, powers 0.1 and 0.15 at k = 1 and
            // 2 give "M70.00,400.00 L130.00,380.00".
            d += open ? 'L' : 'M';
            d += coordinate(x(k));
            d += ',';
            d += coordinate(y(p));
            open = true;
        }
        out << "<path class=\"strategy\" data-strategy=\"" << escapeHtml(strategy.name) << "\" d=\""
            << d << "\" fill=\"none\" stroke=\"" << colour << "\" stroke-width=\"" << width
            << "\"/>\n";
        out << "<line x1=\"" << kRight + 15 << "\" y1=\"" << legendY << "\" x2=\"" << kRight + 40
            << "\" y2=\"" << legendY << "\" stroke=\"" << colour << "\" stroke-width=\"" << width
            << "\"/><text x=\"" << kRight + 46 << "\" y=\"" << legendY + 4 << "\">"
            << escapeHtml(strategy.name) << "</text>\n";
        // Entries are 20 units apart, and the one for the target power takes the next free place
        // after the loop.
        legendY += 20;
    }
    char target[64];
    std::snprintf(target, sizeof target, "target power %g", panel.targetPower);
    out << "<line x1=\"" << kRight + 15 << "\" y1=\"" << legendY << "\" x2=\"" << kRight + 40
        << "\" y2=\"" << legendY << "\" stroke=\"red\" stroke-dasharray=\"6 4\"/><text x=\""
        << kRight + 46 << "\" y=\"" << legendY + 4 << "\">" << target << "</text>\n";
    out << "</svg>\n";
}

}  // namespace velkonar
