/*
 * Writes the result of a simulation check as one HTML page: the run's settings, a verdict, box
 * plots, histograms and three tables. writeSimulationPage emits the parts in reading order
 * straight to the stream, and the helpers each write one complete figure or table. Everything
 * shown comes from the SimulationCheck: its groups feed the plots and its rows feed the tables and
 * the verdict. Labels and colours depend on the order of the groups and on whether any of them has
 * linkage, so all figures derive them through the same small functions.
 */
#include "report/simulate_page.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ostream>

#include "common/text.h"
#include "genetics/relationship_names.h"
#include "report/html_page.h"

namespace velkonar {
namespace {

// The pages' colours of the loci, here of the relationships.
constexpr const char* kGroupColours[] = {"#0072b2", "#e69f00", "#009e73", "#cc79a7", "#56b4e9",
                                         "#d55e00", "#7a4f9a", "#999999", "#882255", "#44aa99"};

// The selectors must match the class names that the plot and table writers put on their elements;
// a class renamed on one side only loses its style without any error.
const char* kPageStyle = R"(
svg text{font-size:11px}rect.box{stroke:#000;stroke-width:1px;fill-opacity:.55}line.truth{stroke:#c00;stroke-width:2.5px}
line.threshold{stroke:#c00;stroke-width:2px;stroke-dasharray:5 3}line.whisker,line.median{stroke:#000}rect.bin{stroke:#fff;stroke-width:.5px}
tr.off td,tr.off th{background:#fde2e2;font-weight:bold}.axis{stroke:#555}
)";

// The format must hold exactly one conversion for a double. The result is cut at 47 characters.
std::string number(double v, const char* format = "%.2f") {
    char text[48];
    std::snprintf(text, sizeof text, format, v);
    return text;
}

// Values that are not finite show as a dash in tables and tooltips instead of as nan or inf.
std::string shown(double v) { return std::isfinite(v) ? pageNumber(v) : std::string("\u2013"); }

// A NaN would break the ordering that std::sort requires, and an infinity would spoil the
// interpolation in quantile, so both are dropped first.
std::vector<double> sortedFinite(const std::vector<double>& values) {
    std::vector<double> x;
    for (double v : values)
        if (std::isfinite(v)) x.push_back(v);
    std::sort(x.begin(), x.end());
    return x;
}

// The q-quantile of sorted values, interpolated between neighbours.
double quantile(const std::vector<double>& x, double q) {
    // Must come first: size() - 1 would wrap for an empty list.
    if (x.empty()) return kNoValue;
    // Position q(n - 1) between the sorted values: for 10, 20, 30, 40 and q = 0.25 it is 0.75,
    // which gives 10 + 0.75 * 10 = 17.5. At q = 1 the upper neighbour is held to the last value.
    const double at = q * static_cast<double>(x.size() - 1);
    const auto below = static_cast<std::size_t>(std::floor(at));
    const std::size_t above = std::min(below + 1, x.size() - 1);
    return x[below] + (at - static_cast<double>(below)) * (x[above] - x[below]);
}

// The linkage is named only when the check has linked groups; otherwise every label would carry
// the same word.
std::string groupLabel(const GroupValues& g, bool linkage) {
    return linkage ? g.relationship + " (" + g.linkage + ")" : g.relationship;
}

bool linked(const SimulationCheck& check) {
    for (const GroupValues& g : check.values)
        if (g.linkage != "unlinked") return true;
    return false;
}

// The colour is the relationship's place among the leading groups that share the first group's
// linkage, so the unlinked and linked groups of a relationship look alike. For A and B unlinked,
// then A and B linked, both B groups get colour 1. This needs the groups of the first linkage to
// stand together at the front. Places past the last colour start again from the first.
std::size_t colourOf(const SimulationCheck& check, const GroupValues& g) {
    std::size_t k = 0;
    for (const GroupValues& other : check.values) {
        if (other.linkage != check.values.front().linkage) break;
        if (other.relationship == g.relationship) return k % std::size(kGroupColours);
        ++k;
    }
    return 0;
}

// One estimator's boxes, one per relationship (and linkage): quartiles, the median, whiskers
// at the 2.5 and 97.5 % quantiles, and the true relatedness as a red line across the box.
void writeBoxPlot(std::ostream& out, const SimulationCheck& check, int h, DyadType dyad) {
    const bool withLinkage = linked(check);
    struct Box {
        double low, q1, median, q3, high, truth;
    };
    std::vector<Box> boxes;
    // Starting from 0 and 1 gives every estimator at least that range and keeps hi - lo above
    // zero, which the scale divides by.
    double lo = 0.0, hi = 1.0;
    for (const GroupValues& g : check.values) {
        const std::vector<double> x = sortedFinite(g.estimates[static_cast<std::size_t>(h)]);
        const Relationship& c = g.coefficients;
        // The relatedness follows from the coefficients by dyad type. For DD, coefficients of 0.5
        // and 0.25 give 0.5 / 2 + 0.25 = 0.5; the other types take a single coefficient as it is.
        const double truth = dyad == DyadType::DD ? c.ibdCoefficient1 / 2 + c.ibdCoefficient2
                             : dyad == DyadType::DH ? c.ibdCoefficient1
                                                    : c.ibdCoefficient2;
        Box b{quantile(x, 0.025), quantile(x, 0.25), quantile(x, 0.5), quantile(x, 0.75), quantile(x, 0.975), truth};
        // The whisker ends and the truth are enough to set the range, as the quartiles and the
        // median lie between the whiskers. Values that are not finite are left out, or they would
        // spoil the scale for every box.
        for (double v : {b.low, b.high, b.truth})
            if (std::isfinite(v)) {
                lo = std::min(lo, v);
                hi = std::max(hi, v);
            }
        // Added even for a group without estimates, because the drawing loop below matches boxes
        // to check.values by index.
        boxes.push_back(b);
    }
    const int left = 48, top = 10, plotH = 220, step = withLinkage ? 58 : 70;
    const int width = left + step * static_cast<int>(boxes.size()) + 10;
    // Flipped for SVG: hi lands at the top, y = 10, and lo at 230.
    const auto y = [&](double v) { return top + plotH * (hi - v) / (hi - lo); };
    out << "<figure class=\"boxplot\" data-estimator=\"" << estimatorLabel(h) << "\"><figcaption>r_"
        << estimatorLabel(h) << "</figcaption>\n<svg width=\"" << width << "\" height=\"" << top + plotH + 40
        << "\" role=\"img\" aria-label=\"box plots of r_" << estimatorLabel(h) << " by relationship\">";
    // Starts at the first quarter not below lo: -0.3 gives -0.25. The small margin keeps a tick
    // that falls on hi. A lo of -0.1 rounds up to minus zero, which is printed as a plain 0.
    for (double tick = std::ceil(lo * 4) / 4; tick <= hi + 1e-9; tick += 0.25)
        out << "<line class=\"axis\" x1=\"" << left - 4 << "\" x2=\"" << width - 10 << "\" y1=\"" << number(y(tick))
            << "\" y2=\"" << number(y(tick)) << "\" stroke-opacity=\".15\"/><text x=\"" << left - 6 << "\" y=\""
            << number(y(tick) + 4) << "\" text-anchor=\"end\">" << number(tick == 0.0 ? 0.0 : tick, "%g") << "</text>";
    for (std::size_t k = 0; k < boxes.size(); ++k) {
        const Box& b = boxes[k];
        const GroupValues& g = check.values[k];
        const int x = left + step * static_cast<int>(k) + 8, w = step - 16;
        out << "\n<g class=\"box\" data-relationship=\"" << escapeHtml(g.relationship) << "\" data-linkage=\""
            << g.linkage << "\"><title>" << escapeHtml(groupLabel(g, withLinkage)) << ": median "
            << shown(b.median) << ", quartiles " << shown(b.q1) << " to " << shown(b.q3) << ", true "
            << shown(b.truth) << "</title>";
        // Without a finite median there is nothing to draw for the pairs, but the truth line and
        // the label below still mark the group's place.
        if (std::isfinite(b.median)) {
            const double mid = x + w / 2.0;
            // The box starts at the upper quartile, which has the smaller y. Its height is at
            // least 0.5, so a group whose quartiles coincide stays visible.
            out << "<line class=\"whisker\" x1=\"" << number(mid) << "\" x2=\"" << number(mid) << "\" y1=\""
                << number(y(b.low)) << "\" y2=\"" << number(y(b.high)) << "\"/>"
                << "<rect class=\"box\" x=\"" << x << "\" width=\"" << w << "\" y=\"" << number(y(b.q3))
                << "\" height=\"" << number(std::max(y(b.q1) - y(b.q3), 0.5)) << "\" fill=\""
                << kGroupColours[colourOf(check, g)] << "\"/><line class=\"median\" x1=\"" << x << "\" x2=\""
                << x + w << "\" y1=\"" << number(y(b.median)) << "\" y2=\"" << number(y(b.median)) << "\"/>";
        }
        // Written after the box so that it lies on top, and 4 pixels wider on each side so that it
        // stands out where it meets the median.
        out << "<line class=\"truth\" x1=\"" << x - 4 << "\" x2=\"" << x + w + 4 << "\" y1=\"" << number(y(b.truth))
            << "\" y2=\"" << number(y(b.truth)) << "\"/><text x=\"" << x + w / 2 << "\" y=\"" << top + plotH + 16
            << "\" text-anchor=\"middle\">" << escapeHtml(g.relationship) << "</text>";
        if (withLinkage)
            out << "<text x=\"" << x + w / 2 << "\" y=\"" << top + plotH + 30 << "\" text-anchor=\"middle\">"
                << g.linkage << "</text>";
        out << "</g>";
    }
    out << "</svg></figure>\n";
}

// log LR of one relationship's pairs in the check's bins, with the threshold as a dashed red
// line and, for relationships 1 and 2, the pairs each bin should hold by the run's model.
void writeHistogram(std::ostream& out, const SimulationCheck& check, const GroupValues& g) {
    const LogRatioBins& bins = check.bins;
    const int left = 40, top = 8, plotW = 320, plotH = 120;
    const double n = static_cast<double>(g.logLikelihoodRatio.size());
    // Starts at 1 so that a group with empty bins does not divide by zero. The maximum covers both
    // the bars and the predicted steps, so neither rises above the plot.
    double most = 1.0;
    for (std::int64_t c : g.binCounts) most = std::max(most, static_cast<double>(c));
    for (double share : g.predictedShares) most = std::max(most, n * share);
    const double lo = bins.low, hi = bins.high;
    // Maps bins.low to the left edge and bins.high to the right one, so the two must differ.
    const auto x = [&](double v) { return left + plotW * (v - lo) / (hi - lo); };
    const auto yOf = [&](double count) { return top + plotH - plotH * count / most; };
    out << "<figure class=\"histogram\" data-relationship=\"" << escapeHtml(g.relationship) << "\" data-linkage=\""
        << g.linkage << "\"><figcaption>" << escapeHtml(groupLabel(g, linked(check))) << "</figcaption>\n<svg width=\""
        << left + plotW + 10 << "\" height=\"" << top + plotH + 30 << "\" role=\"img\" aria-label=\"histogram of log LR\">";
    // The bars are spread evenly over the plot, which agrees with the axis labels only for bins of
    // equal width.
    const double width = plotW / static_cast<double>(bins.bins);
    for (int b = 0; b < bins.bins; ++b) {
        const auto count = static_cast<double>(g.binCounts[static_cast<std::size_t>(b)]);
        out << "<rect class=\"bin\" x=\"" << number(left + width * b) << "\" width=\"" << number(width) << "\" y=\""
            << number(yOf(count)) << "\" height=\"" << number(top + plotH - yOf(count)) << "\" fill=\""
            << kGroupColours[colourOf(check, g)] << "\"><title>" << g.binCounts[static_cast<std::size_t>(b)]
            << " pairs</title></rect>";
    }
    // Shares are fractions of the group's pairs, so they are multiplied by n to share the bars'
    // scale: a share of 0.05 among 2000 pairs is drawn at 100. A group without shares gets no
    // steps.
    if (!g.predictedShares.empty()) {
        out << "<path class=\"predicted\" fill=\"none\" stroke=\"#000\" stroke-width=\"1.5\" d=\"";
        for (int b = 0; b < bins.bins; ++b) {
            const double y = yOf(n * g.predictedShares[static_cast<std::size_t>(b)]);
            // Two points per bin at the same height draw its flat top, and the line to the next
            // bin's first point makes the vertical step. Only the first bin starts with a move.
            out << (b ? " L" : "M") << number(left + width * b) << ',' << number(y) << " L"
                << number(left + width * (b + 1)) << ',' << number(y);
        }
        out << "\"><title>pairs expected in each bin by the run's model (unlinked loci)</title></path>";
    }
    out << "<line class=\"axis\" x1=\"" << left << "\" x2=\"" << left + plotW << "\" y1=\"" << top + plotH
        << "\" y2=\"" << top + plotH << "\"/>";
    // Five labels at equal distances, both ends included: -10 to 30 gives -10, 0, 10, 20, 30.
    for (int t = 0; t <= 4; ++t) {
        const double v = lo + (hi - lo) * t / 4;
        out << "<text x=\"" << number(x(v)) << "\" y=\"" << top + plotH + 14 << "\" text-anchor=\"middle\">"
            << number(v, "%.3g") << "</text>";
    }
    // Without a finite threshold the line is left out, as no position could be computed for it.
    if (std::isfinite(check.logThreshold))
        out << "<line class=\"threshold\" x1=\"" << number(x(check.logThreshold)) << "\" x2=\""
            << number(x(check.logThreshold)) << "\" y1=\"" << top << "\" y2=\"" << top + plotH
            << "\"><title>threshold, log LR " << shown(check.logThreshold) << "</title></line>";
    out << "<text x=\"" << left + plotW / 2 << "\" y=\"" << top + plotH + 28 << "\" text-anchor=\"middle\">log LR</text>";
    out << "</svg></figure>\n";
}

// A check table; every row carries its key (the TSV's first six columns) for readers.
void writeTable(std::ostream& out, const SimulationCheck& check, const std::string& table, const char* id) {
    // These flags choose the columns in both the header and the rows, so a change to one needs the
    // same change to the other. A table that is neither calls nor loci shows relationship,
    // linkage, estimator and quantity.
    const bool calls = table == "calls", loci = table == "loci";
    out << "<div class=\"scroll\"><table id=\"" << id << "\" class=\"check\">\n<thead><tr>";
    if (loci)
        out << "<th>locus</th><th>estimator</th>";
    else
        out << "<th>relationship</th><th>linkage</th>";
    if (calls) out << "<th>quantity</th>";
    if (!calls && !loci) out << "<th>estimator</th><th>quantity</th>";
    out << "<th>pairs</th><th>" << (loci ? "1/MSD" : "observed")
        << "</th><th>se</th><th>predicted</th><th>by</th><th>z</th></tr></thead>\n<tbody>\n";
    for (const CheckRow& r : check.rows) {
        // The rows of all tables lie in one list; each call picks its own and keeps their order.
        if (r.table != table) continue;
        // Empty fields keep their bars, so a reader of the key can split it by position. The row
        // is highlighted by the same off() that the verdict counts.
        out << "<tr data-key=\"" << escapeHtml(r.table + "|" + r.linkage + "|" + r.relationship + "|" + r.estimator +
                                               "|" + r.locus + "|" + r.quantity)
            << "\"" << (r.off() ? " class=\"off\"" : "") << ">";
        if (loci)
            out << "<th scope=\"row\">" << escapeHtml(r.locus) << "</th><td class=\"text\">" << r.estimator << "</td>";
        else
            out << "<th scope=\"row\">" << escapeHtml(r.relationship) << "</th><td class=\"text\">" << r.linkage
                << "</td>";
        if (calls) out << "<td class=\"text\">" << r.quantity << "</td>";
        if (!calls && !loci) out << "<td class=\"text\">" << r.estimator << "</td><td class=\"text\">" << r.quantity << "</td>";
        out << "<td>" << r.pairs << "</td><td class=\"observed\">" << shown(r.observed) << "</td><td class=\"se\">"
            << shown(r.standardError) << "</td><td class=\"predicted\">" << shown(r.predicted)
            << "</td><td class=\"text\">" << r.predictedBy << "</td><td class=\"z\">" << shown(r.z) << "</td></tr>\n";
    }
    out << "</tbody></table></div>\n";
}

}  // namespace

void writeSimulationPage(std::ostream& out, const RunResults& results, const SimulationCheck& check,
                         const SimulationPageContext& context) {
    const RunParameters& p = results.parameters;
    // Escaped once here, because the same text goes into both the page title and the heading.
    const std::string source = context.source.empty() ? "" : ": " + escapeHtml(context.source);
    writePageHead(out, "Velkonar simulation" + source, kPageStyle);
    out << "<header>\n<h1>Velkonar simulation" << source << "</h1>\n<p>Pairs of known "
        << "relationship made by gene dropping, put through the pairs code, beside what the run predicts "
        << "for " << dyadInWords(p.dyadType) << ".</p>\n<dl class=\"run\">\n";
    // Escapes both parts itself, so callers pass plain text; text that is already escaped would
    // show its entities.
    const auto item = [&](const std::string& term, const std::string& text) {
        out << "<dt>" << escapeHtml(term) << "</dt><dd>" << escapeHtml(text) << "</dd>\n";
    };
    std::string relationships;
    for (std::size_t r = 0; r < p.relationships.size(); ++r)
        relationships += (r ? "; " : "") + std::to_string(r + 1) + ". " +
                         relationshipInWords(p.dyadType, p.relationships[r]);
    item("Relationships", relationships + " (the test: 1 against 2)");
    item("Prior", priorInWords(p));
    item("Significance level", number(p.significanceLevel, "%g"));
    item("Loci", std::to_string(results.loci.size()));
    item("Threshold", "log LR " + shown(check.logThreshold));
    item("Seed", std::to_string(context.seed));
    std::string groups;
    for (const GroupValues& g : check.values)
        if (g.linkage == check.values.front().linkage)
            groups += (groups.empty() ? "" : ", ") + g.relationship + " " + std::to_string(g.logLikelihoodRatio.size());
    item("Pairs", groups + (linked(check) ? " (each unlinked and linked)" : ""));
    std::int64_t off = 0;
    // Each row adds 0 or 1, over all tables together, so the verdict speaks for the whole page.
    for (const CheckRow& r : check.rows) off += r.off();
    out << "</dl>\n</header>\n<p class=\"answer\" id=\"verdict\">"
        << (off == 0 ? std::string("Every prediction is within three standard errors of what the pairs show.")
                     : std::to_string(off) + (off == 1 ? " prediction is" : " predictions are") +
                           " off by more than three standard errors (marked in the tables).")
        << "</p>\n";

    out << "<section id=\"estimates-plots\">\n<h2>Estimates by relationship</h2>\n<p class=\"hint\">Boxes: "
           "quartiles and median; whiskers: 2.5 and 97.5 % of the pairs; red: the true relatedness.</p>\n"
           "<div class=\"charts\">\n";
    // The index h selects the estimator in estimatorUsed, in each group's estimates and in
    // estimatorLabel, so all three must keep the same order.
    for (int h = 0; h < 5; ++h)
        if (check.estimatorUsed[static_cast<std::size_t>(h)]) writeBoxPlot(out, check, h, p.dyadType);
    out << "</div>\n</section>\n";

    out << "<section id=\"lr-plots\">\n<h2>log LR by relationship</h2>\n<p class=\"hint\">The dashed red line "
           "is the test's threshold: pairs to its right are called relationship 1. The black steps, for "
           "relationships 1 and 2, are the pairs each bin should hold by the run's model with unlinked "
           "loci.</p>\n<div class=\"charts\">\n";
    // One histogram per group, linked ones included. Each scales its height to its own pairs, so
    // bar heights cannot be compared between figures.
    for (const GroupValues& g : check.values) writeHistogram(out, check, g);
    out << "</div>\n</section>\n";

    out << "<section>\n<h2>Calls at the threshold</h2>\n<p class=\"hint\">The share of each relationship's "
           "pairs called relationship 1 (called_1), beside the run's Power (relationship 1) and significance "
           "level (relationship 2), z the difference over the binomial standard error at the prediction; "
           "the mean and SD of log LR beside their exact values for relationships 1 and 2 (from the "
           "per-locus atoms of the likelihood-ratio test, loci independent).</p>\n";
    // The first name must equal the table field of the rows to be shown, or the table comes out
    // with its header only; the second is the element's id on the page.
    writeTable(out, check, "calls", "calls-table");
    out << "</section>\n<section>\n<h2>Weighted estimates</h2>\n<p class=\"hint\">Mean, SD and RMSE "
           "against the true relatedness, beside the exact moments of the weighted estimate given the "
           "relationship's coefficients (loci independent, as without linkage).</p>\n";
    writeTable(out, check, "estimates", "estimates-table");
    out << "</section>\n<section>\n<h2>Loci</h2>\n<p class=\"hint\">Each locus's single-locus precision "
           "1/MSD over pairs whose coefficients are drawn from the prior, beside its RMSD value.</p>\n";
    writeTable(out, check, "loci", "loci-table");
    // Closes the body and html elements that writePageHead opened, so nothing may be written to
    // the page after this.
    out << "</section>\n</body>\n</html>\n";
}

}  // namespace velkonar
