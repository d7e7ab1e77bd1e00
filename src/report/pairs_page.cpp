/*
 * Writes the result of a pairs run as one HTML page: a summary, a histogram of log likelihood
 * ratios with the analytical curves, a scatter of relatedness against log likelihood ratio, and a
 * sortable table of called pairs. writePairsPage calls one writer per section in page order, and
 * they share the same context and the same PairOverview. Both charts are inline SVG drawn through
 * Plot, which turns data values into pixels, so the range of a Plot must be set before its axes,
 * points or threshold line are written. histogramBars and scatterEstimator hold the numeric
 * choices apart from the markup.
 */
#include "report/pairs_page.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <ostream>

#include "common/text.h"
#include "genetics/relationship_names.h"
#include "report/html_page.h"
#include "report/pairs_tsv.h"

namespace velkonar {
namespace {

// The colours of the calls, and of the distributions under the same relationships.
constexpr const char* kFirstColour = "#d55e00";
constexpr const char* kSecondColour = "#0072b2";
// The lighter shade is for all typed pairs and the darker for those typed at every locus. When the
// two groups coincide, the bars take the darker shade alone.
constexpr const char* kBarColour = "#c5d3e0";
constexpr const char* kFullBarColour = "#7d99b4";
// The share of either distribution left out of the histogram's range at each end.
constexpr double kShownTail = 1e-4;

const char* kPairsStyle = R"(
.summary dd{margin:0}.warning{border-left:4px solid #d55e00;padding:.2rem .6rem;background:#fff1e8}
.key{list-style:none;padding:0;display:flex;flex-wrap:wrap;gap:.3rem 1.4rem;font-size:.9em}.key svg{vertical-align:middle;margin-right:.3em}
svg text{font-size:12px}.note{font-size:.9em;color:#333}
#pairs-table tbody tr th,#pairs-table td.text{text-align:left}
@media print{.key{font-size:.8em}}
)";

// False for NaN and for both infinities, so an infinite log likelihood ratio is kept off the
// charts just as an undetermined value is.
bool valued(double v) { return std::isfinite(v); }

// As the TSV writes it; empty when undetermined.
std::string fullPrecisionOf(double v) {
    // The data attributes of the page carry this text while the visible text is rounded by
    // pageNumber, so sorting and reading back do not depend on the rounding.
    std::string text;
    if (valued(v)) appendPairValue(text, v);
    return text;
}

std::string count(std::int64_t n) { return std::to_string(n); }

std::string plural(std::int64_t n, const char* one, const char* many) {
    return count(n) + " " + (n == 1 ? one : many);
}

// Tick marks at 1, 2 or 5 times a power of ten, about `wanted` over [low, high].
std::vector<double> ticks(double low, double high, int wanted) {
    std::vector<double> out;
    // Written as a negation so that a NaN bound also ends here, as does an empty range; either
    // yields the single tick low.
    if (!(high > low)) return {low};
    // The step is the smallest of 1, 2, 5 or 10 times the power of ten that is no finer than the
    // raw spacing. For 0 to 30 with 10 wanted, raw is 3 and power is 1, so the step becomes 5 and
    // the ticks are 0, 5, and so on to 30: seven of them, fewer than wanted.
    const double raw = (high - low) / wanted;
    const double power = std::pow(10.0, std::floor(std::log10(raw)));
    double step = power;
    for (const double f : {1.0, 2.0, 5.0, 10.0})
        if (f * power >= raw) {
            step = f * power;
            break;
        }
    // Starts at the first multiple of step not below low. The slack of a billionth of a step keeps
    // the last tick when repeated addition lands just above high, and a value that close to zero
    // is set to 0 so that its label does not show a rounding remainder.
    for (double t = std::ceil(low / step) * step; t <= high + step * 1e-9; t += step)
        out.push_back(std::fabs(t) < step * 1e-9 ? 0.0 : t);
    return out;
}

std::string tickText(double v) { return printed(v, "%g"); }

// The fine bins [first, last] where a distribution has all but kShownTail at either end.
void widenToBulk(const std::vector<double>& p, std::size_t& first, std::size_t& last) {
    // An empty distribution has a total of zero and returns on the next line, before p.size() - 1
    // could wrap around.
    const double total = std::accumulate(p.begin(), p.end(), 0.0);
    if (!(total > 0.0)) return;
    // Skips bins from the left while their running sum stays within the tail share. With a total
    // of 1 and bins 0.00005, 0.00004, 0.5, the first two sum to 0.00009, below 0.0001, and are
    // skipped, so lo is 2. The right end is treated alike, stopping at lo.
    double below = 0.0;
    std::size_t lo = 0;
    while (lo + 1 < p.size() && below + p[lo] <= kShownTail * total) below += p[lo++];
    double above = 0.0;
    std::size_t hi = p.size() - 1;
    while (hi > lo && above + p[hi] <= kShownTail * total) above += p[hi--];
    // The range passed in can only grow, so bins that hold observed pairs stay inside it however
    // far out in the tails they lie.
    first = std::min(first, lo);
    last = std::max(last, hi);
}

// Maps data values to pixels inside the margins. SVG counts y downwards, so y() turns the axis
// over: with the default sizes y0 lands at 314 and y1 at 16, while x0 lands at 64 and x1 at 880.
// Both functions divide by the length of the range, so x1 must differ from x0 and y1 from y0.
struct Plot {
    int width = 900, height = 360, left = 64, right = 20, top = 16, bottom = 46;
    double x0 = 0, x1 = 1, y0 = 0, y1 = 1;
    double x(double v) const { return left + (v - x0) / (x1 - x0) * (width - left - right); }
    double y(double v) const { return top + (1.0 - (v - y0) / (y1 - y0)) * (height - top - bottom); }
};

// Both labels are escaped in here, so callers pass them raw; escaping them beforehand would show
// the entities as text.
void writeAxes(std::ostream& out, const Plot& p, const std::string& xLabel, const std::string& yLabel) {
    const double bottom = p.height - p.bottom, right = p.width - p.right;
    out << "<g class=\"axes\"><line x1=\"" << p.left << "\" y1=\"" << bottom << "\" x2=\"" << right
        << "\" y2=\"" << bottom << "\" stroke=\"#000\"/><line x1=\"" << p.left << "\" y1=\"" << p.top
        << "\" x2=\"" << p.left << "\" y2=\"" << bottom << "\" stroke=\"#000\"/>";
    for (const double t : ticks(p.x0, p.x1, 10))
        out << "<line x1=\"" << printed(p.x(t), "%.1f") << "\" x2=\"" << printed(p.x(t), "%.1f") << "\" y1=\""
            << bottom << "\" y2=\"" << bottom + 4 << "\" stroke=\"#000\"/><text x=\"" << printed(p.x(t), "%.1f")
            << "\" y=\"" << bottom + 16 << "\" text-anchor=\"middle\">" << tickText(t) << "</text>";
    // The label sits 4 pixels below its tick because SVG places text by its baseline; this brings
    // the digits level with the mark.
    for (const double t : ticks(p.y0, p.y1, 6))
        out << "<line x1=\"" << p.left - 4 << "\" x2=\"" << p.left << "\" y1=\"" << printed(p.y(t), "%.1f")
            << "\" y2=\"" << printed(p.y(t), "%.1f") << "\" stroke=\"#000\"/><text x=\"" << p.left - 6 << "\" y=\""
            << printed(p.y(t) + 4, "%.1f") << "\" text-anchor=\"end\">" << tickText(t) << "</text>";
    out << "<text x=\"" << (p.left + right) / 2 << "\" y=\"" << p.height - 8 << "\" text-anchor=\"middle\">"
        << escapeHtml(xLabel) << "</text><text transform=\"translate(14," << (p.top + bottom) / 2
        << ") rotate(-90)\" text-anchor=\"middle\">" << escapeHtml(yLabel) << "</text></g>\n";
}

void writeThresholdLine(std::ostream& out, const Plot& p, double logThreshold) {
    // Draws nothing for a non-finite threshold or one outside the plot's range, where the line
    // would fall beyond the axes. The scatter widens its range to include the threshold, but the
    // histogram does not, so there the line can be absent.
    if (!valued(logThreshold) || logThreshold < p.x0 || logThreshold > p.x1) return;
    const std::string x = printed(p.x(logThreshold), "%.2f");
    out << "<line class=\"threshold\" data-value=\"" << fullPrecisionOf(logThreshold) << "\" x1=\"" << x
        << "\" x2=\"" << x << "\" y1=\"" << p.top << "\" y2=\"" << p.height - p.bottom
        << "\" stroke=\"#000\" stroke-width=\"1.5\" stroke-dasharray=\"6 3\"/>\n";
}

// kind is wrapped in std::string because comparing two character pointers would compare addresses,
// not text. A dash has a fixed black stroke and ignores colour, which is why callers pass an empty
// one; an unrecognised kind becomes a solid line.
std::string keySwatch(const char* colour, const char* kind) {
    std::string s = "<svg width=\"26\" height=\"12\" aria-hidden=\"true\">";
    if (std::string(kind) == "bar")
        s += "<rect x=\"3\" y=\"1\" width=\"20\" height=\"10\" fill=\"" + std::string(colour) + "\" stroke=\"#000\" stroke-width=\".5\"/>";
    else if (std::string(kind) == "dot")
        s += "<circle cx=\"13\" cy=\"6\" r=\"4\" fill=\"" + std::string(colour) + "\"/>";
    else if (std::string(kind) == "dash")
        s += "<line x1=\"2\" x2=\"24\" y1=\"6\" y2=\"6\" stroke=\"#000\" stroke-width=\"1.5\" stroke-dasharray=\"6 3\"/>";
    else
        s += "<line x1=\"2\" x2=\"24\" y1=\"6\" y2=\"6\" stroke=\"" + std::string(colour) + "\" stroke-width=\"2.5\"/>";
    return s + "</svg>";
}

std::string relationshipName(const PairsPageContext& c, int r) {
    // at() throws std::out_of_range when the context has no label for r, so the labels must cover
    // relationships 0 and 1 as well as every mostLikely index in the table. The label comes back
    // unescaped.
    return c.relationshipLabels.at(static_cast<std::size_t>(r));
}

// Relies on c.run.relationships holding at least two entries: the first is the relationship being
// called, the second the one it is tested against.
void writeSummary(std::ostream& out, const PairsPageContext& c) {
    const std::string first = relationshipName(c, 0), second = relationshipName(c, 1);
    out << "<header>\n<h1>Velkonar pairs";
    if (!c.inputName.empty()) out << ": " << escapeHtml(c.inputName);
    out << "</h1>\n<p>Every pair of genotyped individuals tested for "
        << escapeHtml(relationshipInWords(c.run.dyadType, c.run.relationships.at(0))) << " (" << escapeHtml(first)
        << ") against " << escapeHtml(relationshipInWords(c.run.dyadType, c.run.relationships.at(1))) << " ("
        << escapeHtml(second) << "), " << dyadInWords(c.run.dyadType) << ".</p>\n<dl class=\"run summary\">\n";
    // Escapes the term and the text but not the id, so ids must be plain literals, while the items
    // below pass names and file names raw.
    const auto item = [&](const char* id, const std::string& term, const std::string& text) {
        out << "<dt>" << escapeHtml(term) << "</dt><dd id=\"" << id << "\">" << escapeHtml(text) << "</dd>\n";
    };
    item("individuals", "Individuals", count(c.individuals));
    item("loci", "Loci", std::to_string(c.loci));
    item("pairs", "Pairs", count(c.summary.pairs) + (c.parts > 1 ? " (part " + std::to_string(c.part) + " of " +
                                                                       std::to_string(c.parts) + " of the " +
                                                                       count(c.allPairs) + ")"
                                                                 : std::string()));
    item("test", "Test",
         first + " against " + second + " at significance " + printed(c.run.significanceLevel, "%g") +
             "; log threshold of the whole panel " +
             (valued(c.panelLogThreshold) ? printed(c.panelLogThreshold, "%.6g") : std::string("undetermined")) +
             " (exact), for " + count(c.summary.exactPanelPairs) + " pairs typed at every locus");
    // The exact count of pairsByMethod includes the pairs typed at every locus, which the test
    // item has already reported. Taking them off leaves the pairs with an exact threshold over a
    // subset of the loci: 100 exact pairs of which 60 are full leave 40.
    const std::int64_t exactOthers =
        c.pairsByMethod[static_cast<std::size_t>(ThresholdMethod::Exact)] - c.summary.exactPanelPairs;
    item("other-pairs", "Other pairs",
         count(exactOthers) + " at the exact threshold of their typed loci, " +
             count(c.pairsByMethod[static_cast<std::size_t>(ThresholdMethod::Saddlepoint)]) +
             " at the saddlepoint approximation of that threshold, " +
             count(c.pairsByMethod[static_cast<std::size_t>(ThresholdMethod::None)]) + " typed at no common locus");
    item("called", "Pairs called " + first, count(c.summary.calledFirst));
    // This treats every pair as unrelated, so it is the number of false calls a sample without any
    // related pair would give on average.
    const double expected = c.run.significanceLevel * static_cast<double>(c.summary.pairs);
    item("expected-false", "False calls expected", printed(expected, "%.6g") +
                                                       " among as many unrelated pairs (significance \u00d7 pairs)");
    item("input", "Genotype file", c.inputName);
    item("tsv", "Pairs file", c.tsvName);
    item("program", "Program", c.version);
    out << "</dl>\n";
    // With 1000 pairs at significance 0.05, 50 false calls are expected; if 20 pairs were called
    // the warning appears and suggests at most 0.001. Equal numbers give no warning. The floor of
    // 1 under the division keeps it defined without pairs.
    if (expected > static_cast<double>(c.summary.calledFirst))
        out << "<p class=\"warning\" id=\"warning\">More false calls are expected than pairs were called "
            << escapeHtml(first) << ", so most calls may be false; choose a far smaller significance level: at most "
            << printed(1.0 / std::max(1.0, static_cast<double>(c.summary.pairs)), "%.2g")
            << " (1 / pairs) for fewer than one false call expected.</p>\n";
    out << "</header>\n";
}

// Names the filters in force as the command line spells them, for example "--called-only and
// --min-log-lr 2". A minimum of minus infinity stands for no minimum, and without any filter the
// result is empty, which the histogram's text uses to drop its remark.
std::string filterWords(const PairsPageContext& c) {
    std::string words;
    if (c.filter.calledOnly) words = "--called-only";
    if (c.filter.minLogLikelihoodRatio > -std::numeric_limits<double>::infinity())
        words += (words.empty() ? "" : " and ") + std::string("--min-log-lr ") +
                 printed(c.filter.minLogLikelihoodRatio, "%g");
    return words;
}

void writeHistogram(std::ostream& out, const PairsPageContext& c, const PairOverview& o,
                    const PanelLogRatioDistribution& d) {
    const std::string first = relationshipName(c, 0), second = relationshipName(c, 1);
    const std::vector<HistogramBar> bars = histogramBars(o, d);
    // True when some typed pair lacks a locus. The bars are then drawn in two shades, and the text
    // and the key explain both.
    const bool separate = o.fullPairs != o.typedPairs;
    out << "<section id=\"histogram\">\n<h2>Log likelihood ratio of the pairs</h2>\n<p>The natural log of "
           "the likelihood ratio of "
        << escapeHtml(first) << " against " << escapeHtml(second) << " of the " << count(o.typedPairs)
        << " pairs typed at one locus or more"
        << (o.pairs > o.typedPairs ? " (" + plural(o.pairs - o.typedPairs, "pair", "pairs") + " typed at no common locus left out)"
                                   : std::string())
        << (filterWords(c).empty() ? std::string()
                                   : ", every pair scanned, whatever " + escapeHtml(filterWords(c)) + " keeps in the TSV")
        << ". The dashed line is the log threshold of the whole panel. ";
    // The curves are scaled by fullPairs, so without such a pair they would lie flat on the axis;
    // the text says why they are left out, and the same test guards the drawing below.
    if (o.fullPairs == 0)
        out << "No pair is typed at every locus, so the analytical distributions of the whole panel, "
               "which are for such pairs, are not drawn.</p>\n";
    else
        out << "The curves are the analytical distributions of log LR over the whole panel under "
            << escapeHtml(first) << " and under " << escapeHtml(second) << ", each scaled to the "
            << count(o.fullPairs) << " pairs typed at every locus, the pairs they are for"
            << (separate ? " (the darker part of each bar; the lighter part: pairs typed at fewer loci)" : "")
            << ": where the data fit the model, the unrelated pairs' mode lies under the " << escapeHtml(second)
            << " curve; population structure shifts it.</p>\n";
    // Returns before the plot is set up, since front() and back() need at least one bar. The
    // section is closed here because the normal ending is skipped.
    if (bars.empty()) {
        out << "<p class=\"na\">No pair is typed at a common locus.</p>\n</section>\n";
        return;
    }
    Plot p;
    p.x0 = bars.front().low;
    p.x1 = bars.back().high;
    // Takes the expected counts into account as well, so a curve that rises above the bars is not
    // cut off. Starting from 1 keeps the y range from being empty, and the extra 5 percent leaves
    // headroom: a tallest bar of 200 gives a range up to 210.
    double most = 1.0;
    for (const HistogramBar& b : bars) most = std::max({most, double(b.count), b.expected1, b.expected2});
    p.y1 = most * 1.05;
    out << "<figure><svg xmlns=\"http://www.w3.org/2000/svg\" id=\"histogram-chart\" width=\"" << p.width
        << "\" height=\"" << p.height << "\" viewBox=\"0 0 " << p.width << ' ' << p.height
        << "\" role=\"img\" aria-labelledby=\"histogram-desc\"><desc id=\"histogram-desc\">Histogram of log LR of "
        << count(o.typedPairs) << " pairs in " << bars.size() << " bars from " << pageNumber(p.x0) << " to "
        << pageNumber(p.x1) << ", with the analytical distributions under " << escapeHtml(first) << " and "
        << escapeHtml(second) << ".</desc>\n";
    writeAxes(out, p, "log LR (" + first + " against " + second + ")", "pairs");
    out << "<g class=\"bars\">";
    for (const HistogramBar& b : bars) {
        const std::string x = printed(p.x(b.low), "%.2f");
        // A bar is at least half a pixel wide, so that it stays visible when the range is split
        // very finely.
        const std::string w = printed(std::max(p.x(b.high) - p.x(b.low), 0.5), "%.2f");
        out << "<rect class=\"bar\" data-count=\"" << b.count << "\" data-full=\"" << b.fullCount
            << "\" data-low=\"" << fullPrecisionOf(b.low) << "\" data-high=\"" << fullPrecisionOf(b.high) << "\" x=\"" << x
            << "\" y=\"" << printed(p.y(double(b.count)), "%.2f") << "\" width=\"" << w << "\" height=\""
            << printed(p.y(0) - p.y(double(b.count)), "%.2f") << "\" fill=\"" << (separate ? kBarColour : kFullBarColour)
            << "\" stroke=\"#fff\" stroke-width=\".5\"><title>" << pageNumber(b.low) << " to " << pageNumber(b.high)
            << ": " << b.count << " pairs" << (separate ? ", " + count(b.fullCount) + " typed at every locus" : "")
            << "</title></rect>";
        // Laid over the lighter bar with the same x and width, so the light part left showing is
        // the pairs typed at fewer loci. Ignoring the pointer lets a hover reach the bar
        // underneath, which carries the tooltip with both counts.
        if (separate && b.fullCount > 0)
            out << "<rect class=\"bar-full\" x=\"" << x << "\" y=\"" << printed(p.y(double(b.fullCount)), "%.2f")
                << "\" width=\"" << w << "\" height=\"" << printed(p.y(0) - p.y(double(b.fullCount)), "%.2f")
                << "\" fill=\"" << kFullBarColour << "\" stroke=\"#fff\" stroke-width=\".5\" pointer-events=\"none\"/>";
    }
    out << "</g>\n";
    // Runs from 1 down to 0 so that the curve of the first relationship is painted last and stays
    // on top where the two cross.
    if (o.fullPairs > 0)
        for (int r = 1; r >= 0; --r) {
            out << "<path class=\"expected\" data-relationship=\"" << escapeHtml(relationshipName(c, r))
                << "\" fill=\"none\" stroke=\"" << (r == 0 ? kFirstColour : kSecondColour)
                << "\" stroke-width=\"2.5\" d=\"";
            // Joins one point per bar, at the middle of the bar and at its expected count. Because
            // that count covers the same bins as the bar, curve and bar heights compare directly
            // even after fine bins have been merged.
            for (std::size_t k = 0; k < bars.size(); ++k) {
                const double e = r == 0 ? bars[k].expected1 : bars[k].expected2;
                out << (k ? " L" : "M") << printed(p.x(0.5 * (bars[k].low + bars[k].high)), "%.2f") << ','
                    << printed(p.y(e), "%.2f");
            }
            out << "\"/>\n";
        }
    // Written after the bars and curves, so the line is painted over them.
    writeThresholdLine(out, p, c.panelLogThreshold);
    out << "</svg></figure>\n<ul class=\"key\">";
    if (separate)
        out << "<li>" << keySwatch(kBarColour, "bar") << "pairs typed at fewer loci</li><li>"
            << keySwatch(kFullBarColour, "bar") << "pairs typed at every locus</li>";
    else
        out << "<li>" << keySwatch(kFullBarColour, "bar") << "pairs (each typed at every locus)</li>";
    out << "<li>" << keySwatch(kSecondColour, "line") << escapeHtml(second) << ": analytical</li><li>"
        << keySwatch(kFirstColour, "line") << escapeHtml(first) << ": analytical</li><li>" << keySwatch("", "dash")
        << "log threshold of the whole panel</li></ul>\n";
    // A grid width of zero is read as distributions built from every outcome without a grid, and
    // the wording changes to match.
    out << "<p class=\"note\">The analytical distributions are those of the run's model (Hardy&ndash;Weinberg, "
           "each locus's typing error rate), formed "
        << (d.gridWidth > 0.0 ? "on a grid of width " + printed(d.gridWidth, "%.3g") + " in log LR"
                              : std::string("from every outcome of the loci, exactly"))
        << ". Mean log LR of a pair typed at every locus: " << printed(d.mean2, "%.4g") << " under "
        << escapeHtml(second) << ", " << printed(d.mean1, "%.4g") << " under " << escapeHtml(first) << ".";
    // Probability at minus or plus infinity has no place on the axis, so it is reported in words.
    // Each sentence appears only when its share is above zero.
    if (d.prob2Zero > 0.0)
        out << " Under " << escapeHtml(second) << " a share " << pageNumber(d.prob2Zero)
            << " of pairs show genotypes impossible under " << escapeHtml(first) << " (log LR minus infinity, not drawn).";
    if (d.prob1Infinite > 0.0)
        out << " Under " << escapeHtml(first) << " a share " << pageNumber(d.prob1Infinite)
            << " of pairs show genotypes impossible under " << escapeHtml(second) << " (infinite log LR, not drawn).";
    out << "</p>\n</section>\n";
}

void writeScatter(std::ostream& out, const PairsPageContext& c, const PairOverview& o) {
    const std::string first = relationshipName(c, 0), second = relationshipName(c, 1);
    // The same index h picks the estimator's name, its panel precision and the value in each row's
    // estimates, so these three must share one order.
    const int h = scatterEstimator(c.panelPrecision);
    const std::string name = "r_" + pairEstimatorNames()[static_cast<std::size_t>(h)];
    // Holds pointers into o.sample rather than copies; they stay valid because the overview is not
    // changed while the page is written.
    std::vector<const PairRow*> points;
    for (const PairRow& r : o.sample)
        if (valued(r.estimates[static_cast<std::size_t>(h)]) && valued(r.logLikelihoodRatio)) points.push_back(&r);
    // The sentence on called pairs has three forms: none called, all of them in the sample, or
    // just the first part of them. The others are thinned by sampleStep: a step of 10 describes
    // pairs 0, 10, 20 and so on in pair order.
    out << "<section id=\"scatter\">\n<h2>Relatedness against log likelihood ratio</h2>\n<p>" << escapeHtml(name)
        << ", the estimate of largest precision over the whole panel ("
        << (c.panelPrecision[static_cast<std::size_t>(h)] > 0.0 ? pageNumber(c.panelPrecision[static_cast<std::size_t>(h)])
                                                                : std::string("undetermined"))
        << "), against log LR, coloured by call. Shown: "
        << (o.calledPairs == 0 ? "no pair is called " + escapeHtml(first)
            : o.sampledCalled == o.calledPairs ? "all " + plural(o.calledPairs, "pair", "pairs") + " called " + escapeHtml(first)
                                             : "the first " + count(o.sampledCalled) + " of the " + count(o.calledPairs) +
                                                   " pairs called " + escapeHtml(first) + " in pair order")
        << ", and of the others "
        << (o.sampleStep == 1 ? std::string("every one") : "every pair whose number in pair order (from 0) is a multiple of " + count(o.sampleStep))
        << " (" << count(o.sampledOthers) << ")";
    // The difference in sizes is the number of sampled pairs dropped above for lacking a finite
    // estimate or a finite log likelihood ratio.
    if (points.size() < o.sample.size())
        out << "; " << plural(static_cast<std::int64_t>(o.sample.size() - points.size()), "pair", "pairs")
            << " of the sample without " << escapeHtml(name) << " left out";
    out << ". Each pair is called at the threshold of its own typed loci; the dashed line is the whole panel's.</p>\n";
    if (points.empty()) {
        out << "<p class=\"na\">No pair to show.</p>\n</section>\n";
        return;
    }
    Plot p;
    p.height = 420;
    // The x range starts from the first point, which exists after the check above, while the y
    // range starts at 0 to 0.5 and can only widen, so zero relatedness is on the chart whatever
    // the estimates are.
    double x0 = points[0]->logLikelihoodRatio, x1 = x0, y0 = 0.0, y1 = 0.5;
    for (const PairRow* r : points) {
        x0 = std::min(x0, r->logLikelihoodRatio);
        x1 = std::max(x1, r->logLikelihoodRatio);
        y0 = std::min(y0, r->estimates[static_cast<std::size_t>(h)]);
        y1 = std::max(y1, r->estimates[static_cast<std::size_t>(h)]);
    }
    // Without this, a threshold beyond all points would lie outside the range and
    // writeThresholdLine would leave it out.
    if (valued(c.panelLogThreshold)) {
        x0 = std::min(x0, c.panelLogThreshold);
        x1 = std::max(x1, c.panelLogThreshold);
    }
    // The padding keeps points off the frame: x values from 2 to 7 are padded by 0.1 to 1.9 and
    // 7.1. Its lower limit matters when all points share one x, because Plot::x would otherwise
    // divide by zero.
    const double padX = std::max(0.02 * (x1 - x0), 1e-3), padY = std::max(0.03 * (y1 - y0), 1e-3);
    p.x0 = x0 - padX;
    p.x1 = x1 + padX;
    p.y0 = y0 - padY;
    p.y1 = y1 + padY;
    out << "<figure><svg xmlns=\"http://www.w3.org/2000/svg\" id=\"scatter-chart\" width=\"" << p.width
        << "\" height=\"" << p.height << "\" viewBox=\"0 0 " << p.width << ' ' << p.height
        << "\" role=\"img\" aria-labelledby=\"scatter-desc\"><desc id=\"scatter-desc\">" << escapeHtml(name)
        << " against log LR of " << points.size() << " pairs, coloured by call.</desc>\n";
    writeAxes(out, p, "log LR (" + first + " against " + second + ")", name);
    // Uncalled first, so that the called pairs, fewer, are drawn on top.
    for (const bool called : {false, true}) {
        out << "<g class=\"points\" data-call=\"" << escapeHtml(called ? first : second) << "\" fill=\""
            << (called ? kFirstColour : kSecondColour) << "\" fill-opacity=\".7\">";
        // Every call other than First is drawn in the group of the second relationship, so each
        // point appears in exactly one of the two passes.
        for (const PairRow* r : points)
            if ((r->call == PairCall::First) == called)
                out << "<circle class=\"point\" cx=\"" << printed(p.x(r->logLikelihoodRatio), "%.1f") << "\" cy=\""
                    << printed(p.y(r->estimates[static_cast<std::size_t>(h)]), "%.1f") << "\" r=\"2.2\"/>";
        out << "</g>\n";
    }
    writeThresholdLine(out, p, c.panelLogThreshold);
    out << "</svg></figure>\n<ul class=\"key\"><li>" << keySwatch(kFirstColour, "dot") << "called "
        << escapeHtml(first) << "</li><li>" << keySwatch(kSecondColour, "dot") << "called " << escapeHtml(second)
        << "</li><li>" << keySwatch("", "dash") << "log threshold of the whole panel</li></ul>\n</section>\n";
}

// why goes into the title attribute unescaped, so it must be a literal without markup characters.
// The empty data-value marks the cell as undetermined for sorting, and the dash is what the reader
// sees.
void writeValueCell(std::ostream& out, double v, const char* why) {
    if (!valued(v)) {
        out << "<td data-value=\"\"><span class=\"na\" title=\"" << why << "\">&mdash;</span></td>";
        return;
    }
    out << "<td data-value=\"" << fullPrecisionOf(v) << "\">" << escapeHtml(pageNumber(v)) << "</td>";
}

void writeTable(std::ostream& out, const PairsPageContext& c, const std::vector<std::string>& ids,
                const PairOverview& o) {
    const std::string first = relationshipName(c, 0);
    out << "<section id=\"called\">\n<h2>Pairs called " << escapeHtml(first) << "</h2>\n<p>";
    const std::string filter = c.filter.minLogLikelihoodRatio > -std::numeric_limits<double>::infinity()
                                   ? " with log LR above " + printed(c.filter.minLogLikelihoodRatio, "%g") +
                                         " (--min-log-lr), as in the TSV"
                                   : std::string();
    // The table may hold fewer rows than tablePairs, the number of pairs that qualify; the wording
    // then gives both numbers and points to the TSV for the rest.
    if (o.table.size() == static_cast<std::size_t>(o.tablePairs))
        out << "All " << plural(o.tablePairs, "pair", "pairs") << " called " << escapeHtml(first) << escapeHtml(filter)
            << ", the largest log LR first.";
    else
        out << "The " << o.table.size() << " of largest log LR of the " << o.tablePairs << " pairs called "
            << escapeHtml(first) << escapeHtml(filter) << " (the first in pair order among equals), the largest first; "
            << "the TSV has them all.";
    out << " Click a column header to sort by it; undetermined values stay last.</p>\n";
    if (o.table.empty()) {
        out << "<p class=\"na\">No pair is called " << escapeHtml(first) << ".</p>\n</section>\n";
        return;
    }
    out << "<div class=\"scroll\"><table id=\"pairs-table\">\n<thead><tr>";
    // sort gives the column's initial aria-sort. The log_lr column is marked descending because
    // the rows are written in the order of o.table, which the text above describes as largest
    // first; the two must stay in agreement.
    const auto head = [&](const std::string& label, const char* title, bool text, const char* sort = "none") {
        out << "<th scope=\"col\"" << (text ? " data-type=\"text\"" : "") << " aria-sort=\"" << sort << "\" title=\""
            << escapeHtml(title) << "\"><button type=\"button\">" << escapeHtml(label) << "</button></th>";
    };
    head("id1", "the first individual, the earlier in the file", true);
    head("id2", "the second individual", true);
    head("loci", "loci typed in both", false);
    head("log_lr", "natural log of the likelihood ratio of relationship 1 against 2", false, "descending");
    head("log_threshold", "natural log of the test's threshold for the pair's typed loci", false);
    head("method", "how the threshold was found: exact or saddlepoint", true);
    head("ml", "the relationship of largest likelihood", true);
    // One column per estimator name. The cells of each row are written in the order of
    // r.estimates, so names and estimates must agree in order and number or the columns shift.
    for (const std::string& e : pairEstimatorNames())
        head("r_" + e, "relatedness estimate, the mean over the typed loci weighted by each locus's precision", false);
    out << "</tr></thead>\n<tbody>\n";
    // data-order is the pair order, which breaks the ties of a sort.
    std::vector<std::size_t> byPair(o.table.size());
    // byPair lists the row numbers in pair order, and the loop after it inverts that list so that
    // order[row] is the row's rank. Rows holding the pairs (2,5), (0,3), (1,4) give byPair 1, 2, 0
    // and order 2, 0, 1. The rows themselves are not moved.
    std::iota(byPair.begin(), byPair.end(), std::size_t{0});
    std::sort(byPair.begin(), byPair.end(), [&](std::size_t a, std::size_t b) {
        const PairRow &x = o.table[a], &y = o.table[b];
        return x.first != y.first ? x.first < y.first : x.second < y.second;
    });
    std::vector<std::size_t> order(o.table.size());
    for (std::size_t k = 0; k < byPair.size(); ++k) order[byPair[k]] = k;
    for (std::size_t k = 0; k < o.table.size(); ++k) {
        const PairRow& r = o.table[k];
        // first and second are positions in ids, used without a range check, so ids must be the
        // list the pairs were numbered from.
        const std::string& a = ids[static_cast<std::size_t>(r.first)];
        const std::string& b = ids[static_cast<std::size_t>(r.second)];
        out << "<tr data-order=\"" << order[k] << "\"><th scope=\"row\" data-value=\"" << escapeHtml(a) << "\">"
            << escapeHtml(a) << "</th><td class=\"text\" data-value=\"" << escapeHtml(b) << "\">" << escapeHtml(b)
            << "</td><td data-value=\"" << r.typedLoci << "\">" << r.typedLoci << "</td>";
        writeValueCell(out, r.logLikelihoodRatio, "undetermined");
        writeValueCell(out, r.logThreshold, "undetermined");
        out << "<td class=\"text\" data-value=\"" << thresholdMethodName(r.method) << "\">"
            << thresholdMethodName(r.method) << "</td>";
        // A negative mostLikely means no relationship was chosen and leaves the cell empty. Passed
        // on to relationshipName it would become a huge index, and at() would throw.
        const std::string ml = r.mostLikely >= 0 ? relationshipName(c, r.mostLikely) : std::string();
        out << "<td class=\"text\" data-value=\"" << escapeHtml(ml) << "\">" << escapeHtml(ml) << "</td>";
        for (const double e : r.estimates) writeValueCell(out, e, "no typed locus defines this estimator");
        out << "</tr>\n";
    }
    out << "</tbody></table></div>\n</section>\n";
}

}  // namespace

std::vector<HistogramBar> histogramBars(const PairOverview& o, const PanelLogRatioDistribution& d, int wanted) {
    const std::size_t n = o.counts.size();
    // first starts at n, one past the last bin, as the mark for no occupied bin. If it still holds
    // that value after the loop there is nothing to draw, and the result is empty.
    std::size_t first = n, last = 0;
    for (std::size_t b = 0; b < n; ++b)
        if (o.counts[b] > 0) {
            first = std::min(first, b);
            last = b;
        }
    if (first == n) return {};
    // The range is widened to show the curves only when they will be drawn and both distributions
    // have one entry per fine bin; bins of another layout would not line up with the counts.
    if (o.fullPairs > 0 && d.prob2.size() == n && d.prob1.size() == n) {
        widenToBulk(d.prob2, first, last);
        widenToBulk(d.prob1, first, last);
    }
    const std::size_t span = last - first + 1;
    // Number of fine bins per bar, rounded up so that the bars do not exceed wanted. A span of 250
    // bins with 60 wanted gives (250 + 59) / 60 = 5 bins per bar and 50 bars.
    const std::size_t merged = std::max<std::size_t>(1, (span + static_cast<std::size_t>(wanted) - 1) /
                                                            static_cast<std::size_t>(std::max(wanted, 1)));
    std::vector<HistogramBar> bars;
    for (std::size_t start = first; start <= last; start += merged) {
        HistogramBar bar;
        // The last bar may run past last to complete its group, but it stops at n, where the
        // counts end, and can then be narrower than the others. Its upper edge is taken as the low
        // edge of bin end, so lowEdge must accept n itself.
        const std::size_t end = std::min(start + merged, n);
        bar.low = o.bins.lowEdge(static_cast<int>(start));
        bar.high = o.bins.lowEdge(static_cast<int>(end));
        for (std::size_t b = start; b < end; ++b) {
            bar.count += o.counts[b];
            bar.fullCount += o.fullCounts[b];
            if (d.prob2.size() == n) bar.expected2 += d.prob2[b];
            if (d.prob1.size() == n) bar.expected1 += d.prob1[b];
        }
        // The summed values are probabilities; multiplied by the pairs typed at every locus they
        // become expected pairs. A share of 0.02 among 5000 such pairs gives 100.
        bar.expected1 *= static_cast<double>(o.fullPairs);
        bar.expected2 *= static_cast<double>(o.fullPairs);
        bars.push_back(bar);
    }
    return bars;
}

int scatterEstimator(const std::array<double, 5>& precision) {
    // The starting choice stands when no precision is positive, and it also wins a tie for the
    // largest.
    int best = 4;  // W
    // Requiring a positive value skips NaN and negative markers. The negated comparison is also
    // true when the current best is NaN, so a positive precision can replace it. Among equals the
    // earlier index stays: {0.3, 0.5, 0.5, 0, 0.4} gives 1.
    for (int h = 0; h < 5; ++h)
        if (precision[static_cast<std::size_t>(h)] > 0.0 &&
            !(precision[static_cast<std::size_t>(h)] <= precision[static_cast<std::size_t>(best)]))
            best = h;
    return best;
}

void writePairsPage(std::ostream& out, const PairsPageContext& c, const std::vector<std::string>& ids,
                    const PairOverview& o, const PanelLogRatioDistribution& d) {
    // The title is passed with the input name already escaped, unlike the labels given to
    // writeAxes.
    writePageHead(out, "Velkonar pairs" + (c.inputName.empty() ? "" : ": " + escapeHtml(c.inputName)), kPairsStyle);
    writeSummary(out, c);
    writeHistogram(out, c, o, d);
    writeScatter(out, c, o);
    writeTable(out, c, ids, o);
    // This name must match the id that writeTable gives its table. When no pair is called, that
    // table is not written and the page has no element with this id.
    writePageEnd(out, "pairs-table");
}

}  // namespace velkonar
