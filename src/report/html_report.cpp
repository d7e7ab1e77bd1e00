#include "report/html_report.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ostream>

#include "measures/column_table.h"
#include "measures/measures.h"
#include "common/text.h"
#include "report/exports.h"
#include "genetics/relationship_names.h"

namespace velkonar {
namespace {

// Colours of the loci, the same locus the same colour in every chart. They differ in
// lightness as well as hue, and every bar carries its locus and value as text, so a
// grey-scale print still reads.
constexpr const char* kLocusColours[] = {"#0072b2", "#e69f00", "#009e73", "#cc79a7", "#56b4e9",
                                         "#d55e00", "#f0e442", "#000000", "#999999", "#7a4f9a"};
// Dash patterns tell the strategies apart where colours do not (grey-scale prints).
constexpr const char* kStrategyDashes[] = {"", "7 3", "2 3", "9 3 2 3", "1 2", "12 4", "4 2 1 2"};
constexpr const char* kStrategyColours[] = {"#0072b2", "#e69f00", "#009e73", "#cc79a7",
                                            "#56b4e9", "#d55e00", "#7a4f9a", "#999999"};

bool determined(double v) { return std::isfinite(v) && v != kUndetermined; }

std::string trimmed(const std::string& s) { return trimTrailingBlanks(s); }

std::string printed(double v, const char* format = "%.4g") {
    char text[32];
    std::snprintf(text, sizeof text, format, v);
    return text;
}

// Why a value is missing, for the tooltip of its dash.
std::string whyUndetermined(const MeasureRow& row, const LocusData& locus, double v) {
    if (!std::isfinite(v)) return "not a number";
    if (!locusHasMeasure(row, locus)) return "undefined for dominant markers";
    return "undetermined for this locus";
}

const char* kStyle = R"(
body{font-family:system-ui,-apple-system,"Segoe UI",Roboto,Helvetica,Arial,sans-serif;margin:1.5rem auto;max-width:75rem;padding:0 1rem;color:#1a1a1a;line-height:1.4}
h1{font-size:1.6rem;margin-bottom:.2rem}h2{font-size:1.25rem;margin-top:2rem;border-bottom:1px solid #ccc}
table{border-collapse:collapse;margin:.5rem 0}th,td{border:1px solid #bbb;padding:.2rem .45rem;text-align:right;white-space:nowrap}
th[scope=row],td.text{text-align:left}thead th{background:#eee;vertical-align:bottom}
thead button{font:inherit;font-weight:bold;background:none;border:0;padding:0;cursor:pointer;color:inherit}
thead button::after{content:" \21C5";color:#888}th[aria-sort=ascending] button::after{content:" \25B2"}th[aria-sort=descending] button::after{content:" \25BC"}
.rank{color:#555;font-size:.8em;margin-left:.3em}.best{background:#fff3c4;font-weight:bold}
.na{color:#777}dl.run{display:grid;grid-template-columns:max-content auto;gap:.1rem 1rem}dl.run dt{font-weight:bold}
.answer{font-size:1.1rem}.charts{display:flex;flex-wrap:wrap;gap:1.5rem}figure{margin:0}figcaption{font-weight:bold}
.heat td{min-width:3.2em;text-align:center}.scroll{overflow-x:auto}
@media print{thead button::after,.hint{display:none}body{max-width:none}.best{outline:2px solid #000}h2{break-after:avoid}figure{break-inside:avoid}}
)";

const char* kScript = R"(
(function(){
  var table=document.getElementById('locus-table');if(!table)return;
  var heads=table.tHead.rows[0].cells;
  function key(cell){var v=cell.getAttribute('data-value');return v===null||v===''?null:v;}
  function sortBy(col){
    var th=heads[col];var dir=th.getAttribute('aria-sort')==='ascending'?'descending':'ascending';
    for(var i=0;i<heads.length;i++)heads[i].setAttribute('aria-sort','none');
    th.setAttribute('aria-sort',dir);
    var text=th.getAttribute('data-type')==='text';var body=table.tBodies[0];
    var rows=Array.prototype.slice.call(body.rows);
    rows.sort(function(a,b){
      var x=key(a.cells[col]),y=key(b.cells[col]);
      if(x===null&&y===null)return Number(a.getAttribute('data-order'))-Number(b.getAttribute('data-order'));
      if(x===null)return 1;if(y===null)return -1;
      var c=text?x.localeCompare(y):Number(x)-Number(y);
      if(c===0)c=Number(a.getAttribute('data-order'))-Number(b.getAttribute('data-order'));
      return dir==='ascending'?c:-c;});
    rows.forEach(function(r){body.appendChild(r);});
  }
  for(var i=0;i<heads.length;i++){(function(col){var b=heads[col].querySelector('button');if(b)b.addEventListener('click',function(){sortBy(col);});})(i);}
})();
)";

void writeHeader(std::ostream& out, const RunResults& run, const HtmlReportContext& c) {
    const RunParameters& p = run.parameters;
    const Relationship& alternative = p.relationships.at(0);
    const Relationship& null = p.relationships.at(1);
    out << "<header>\n<h1>Velkonar report";
    if (!c.inputName.empty()) out << ": " << escapeHtml(c.inputName);
    out << "</h1>\n<p>Markers rated for telling "
        << escapeHtml(relationshipInWords(p.dyadType, alternative)) << " from "
        << escapeHtml(relationshipInWords(p.dyadType, null)) << ", for "
        << dyadInWords(p.dyadType) << ".</p>\n<dl class=\"run\">\n";
    const auto item = [&](const std::string& term, const std::string& text) {
        out << "<dt>" << escapeHtml(term) << "</dt><dd>" << escapeHtml(text) << "</dd>\n";
    };
    item("Dyad", dyadInWords(p.dyadType));
    std::string relationships;
    for (std::size_t r = 0; r < p.relationships.size(); ++r)
        relationships += (r ? "; " : "") + std::to_string(r + 1) + ". " +
                         relationshipInWords(p.dyadType, p.relationships[r]);
    item("Relationships", relationships + " (the test: 1 against 2)");
    item("Prior", priorInWords(p));
    item("Significance level", printed(p.significanceLevel, "%g"));
    item("Loci", std::to_string(run.loci.size()));
    item("Simulation", p.simulationReplicates >= 1
                           ? std::to_string(p.simulationReplicates) + " replicates, seed " +
                                 std::to_string(p.randomSeed)
                           : std::string("off"));
    item("Integration of r_Infor",
         p.relatednessIntegration == RelatednessIntegration::Accurate
             ? std::string("accurate (to 1e-9 relative)")
             : std::string("specified (the classic procedure)"));
    // Only runs of the accurate test name it, so that the pages of classic runs stay as they are.
    if (p.ratioTest == RatioTest::Accurate)
        item("Likelihood-ratio test",
             std::string("accurate (no binning: exact, or on a grid within a stated error "
                         "bound)") +
                 (p.importanceSimulation ? "; false-positive rate by importance sampling" : ""));
    item("Input file", c.inputName);
    item("Results file", trimmed(p.outputFileName));
    item("Program", c.version);
    out << "</dl>\n</header>\n";
}

void writeWholePanel(std::ostream& out, const RunResults& run, const ColumnTable& table,
                     const HtmlReportContext& c) {
    out << "<section id=\"panel\">\n<h2>The whole panel</h2>\n";
    if (run.loci.size() < 2) {
        out << "<p>One locus or none: there are no multilocus values.</p>\n</section>\n";
        return;
    }
    const std::vector<std::optional<double>> values = multilocusValues(table, run.multilocus);
    // The answer first (the rows with a page order: the test's power and threshold, then
    // exclusion), then the rest in table order, each named by how it is combined.
    std::vector<std::pair<std::size_t, std::string>> rows;
    for (int order = 1;; ++order) {
        bool any = false;
        for (const MeasureRow& row : measureTable()) {
            if (row.pageOrder != order) continue;
            any = true;
            for (std::size_t col = 0; col < table.measures.size(); ++col)
                if (table.measures[col] == row.id) rows.emplace_back(col, row.pageLabel);
        }
        if (!any) break;
    }
    for (std::size_t col = 0; col < table.measures.size(); ++col) {
        const MeasureRow& row = measureRow(table.measures[col]);
        if (row.pageOrder == 0 && row.multilocus != MultilocusRule::None)
            rows.emplace_back(col, std::string(row.combination ? row.combination : "Value") + " of " +
                                       row.exportName);
    }
    out << "<table class=\"answer\"><tbody>\n";
    for (const auto& [col, words] : rows) {
        const double v = values[col].value_or(kUndetermined);
        out << "<tr data-measure=\"" << measureRow(table.measures[col]).exportName
            << "\"><th scope=\"row\">" << escapeHtml(words) << "</th><td data-value=\""
            << (determined(v) ? fullPrecisionText(v) : "") << "\">"
            << (determined(v) ? printed(v) : "<span class=\"na\" title=\"undetermined\">&mdash;</span>")
            << "</td></tr>\n";
    }
    out << "</tbody></table>\n";
    if (!c.panel.empty()) {
        out << "<p>Markers needed for power " << printed(c.targetPower, "%g") << ":</p>\n<ul>\n";
        for (const HtmlPanelCurve& curve : c.panel)
            out << "<li data-strategy=\"" << escapeHtml(curve.strategy) << "\" data-size=\""
                << (curve.neededSize ? std::to_string(*curve.neededSize) : std::string()) << "\">"
                << escapeHtml(curve.strategy) << ": "
                << (curve.neededSize ? std::to_string(*curve.neededSize) : std::string("no panel size reaches it"))
                << "</li>\n";
        out << "</ul>\n";
    }
    out << "</section>\n";
}

void writeLocusTable(std::ostream& out, const RunResults& run, const ColumnTable& table,
                     const MarkerRanks& ranks) {
    out << "<section id=\"loci\">\n<h2>Markers</h2>\n<p class=\"hint\">Click a column header to "
           "sort by it; undetermined values stay last. Rank 1 is the best marker.</p>\n"
           "<div class=\"scroll\"><table id=\"locus-table\">\n<thead><tr>"
           "<th scope=\"col\" data-type=\"text\" aria-sort=\"none\"><button type=\"button\">Locus</button></th>"
           "<th scope=\"col\" aria-sort=\"none\"><button type=\"button\">Alleles</button></th>";
    std::vector<int> rankOfColumn(table.measures.size(), -1);
    for (std::size_t k = 0; k < ranks.columns.size(); ++k)
        rankOfColumn[static_cast<std::size_t>(ranks.columns[k])] = static_cast<int>(k);
    for (const Measure m : table.measures)
        out << "<th scope=\"col\" aria-sort=\"none\" data-measure=\"" << measureRow(m).exportName
            << "\"><button type=\"button\">" << escapeHtml(measureRow(m).exportName) << "</button></th>";
    out << "</tr></thead>\n<tbody>\n";
    for (std::size_t i = 0; i < run.loci.size(); ++i) {
        const LocusData& locus = run.loci[i];
        const std::string name = trimmed(locus.name);
        out << "<tr data-order=\"" << i << "\"><th scope=\"row\" data-value=\"" << escapeHtml(name)
            << "\">" << escapeHtml(name) << "</th><td data-value=\"" << locus.alleleCount << "\">"
            << locus.alleleCount << "</td>";
        for (std::size_t col = 0; col < table.measures.size(); ++col) {
            const double v = table.values[col][i];
            const int k = rankOfColumn[col];
            const int rank = k >= 0 ? ranks.ranks[static_cast<std::size_t>(k)][i] : 0;
            if (!determined(v)) {
                out << "<td data-value=\"\"><span class=\"na\" title=\""
                    << escapeHtml(whyUndetermined(measureRow(table.measures[col]), locus, v))
                    << "\">&mdash;</span></td>";
                continue;
            }
            out << "<td data-value=\"" << fullPrecisionText(v) << "\"" << (rank == 1 ? " class=\"best\"" : "")
                << ">" << printed(v);
            if (rank > 0) out << "<span class=\"rank\" title=\"rank\">(" << rank << ")</span>";
            out << "</td>";
        }
        out << "</tr>\n";
    }
    out << "</tbody></table></div>\n</section>\n";
}

// One chart per ranked measure: the loci with a value, in rank order, unranked ones after.
void writeCharts(std::ostream& out, const RunResults& run, const ColumnTable& table,
                 const MarkerRanks& ranks) {
    out << "<section id=\"charts\">\n<h2>Markers by measure</h2>\n<div class=\"charts\">\n";
    for (std::size_t k = 0; k < ranks.columns.size(); ++k) {
        const std::size_t col = static_cast<std::size_t>(ranks.columns[k]);
        const std::string name = measureRow(table.measures[col]).exportName;
        std::vector<std::size_t> loci;
        for (std::size_t i = 0; i < run.loci.size(); ++i)
            if (determined(table.values[col][i])) loci.push_back(i);
        std::stable_sort(loci.begin(), loci.end(), [&](std::size_t a, std::size_t b) {
            const int ra = ranks.ranks[k][a], rb = ranks.ranks[k][b];
            if ((ra > 0) != (rb > 0)) return ra > 0;
            return ra > 0 && ra < rb;
        });
        double largest = 0.0;
        for (std::size_t i : loci) largest = std::max(largest, std::fabs(table.values[col][i]));
        const int barHeight = 18, labelWidth = 110, barWidth = 240, valueWidth = 70;
        const int height = static_cast<int>(loci.size()) * barHeight + 10;
        const int width = labelWidth + barWidth + valueWidth;
        out << "<figure data-measure=\"" << name << "\"><figcaption id=\"chart-" << k << "\">"
            << escapeHtml(name) << "</figcaption>\n<svg xmlns=\"http://www.w3.org/2000/svg\" width=\""
            << width << "\" height=\"" << height << "\" viewBox=\"0 0 " << width << ' ' << height
            << "\" role=\"img\" aria-labelledby=\"chart-" << k << " chart-" << k << "-desc\">"
            << "<desc id=\"chart-" << k << "-desc\">" << escapeHtml(name) << " of each locus, best first:";
        for (std::size_t i : loci)
            out << ' ' << escapeHtml(trimmed(run.loci[i].name)) << ' ' << printed(table.values[col][i]) << ';';
        out << "</desc>\n";
        int y = 5;
        for (std::size_t i : loci) {
            const double v = table.values[col][i];
            const double share = largest > 0 ? std::fabs(v) / largest : 0.0;
            out << "<text x=\"" << labelWidth - 4 << "\" y=\"" << y + 13
                << "\" text-anchor=\"end\" font-size=\"12\">" << escapeHtml(trimmed(run.loci[i].name))
                << "</text><rect class=\"bar\" data-locus=\"" << i << "\" x=\"" << labelWidth
                << "\" y=\"" << y + 2 << "\" width=\"" << printed(std::max(share * barWidth, 1.0), "%.2f")
                << "\" height=\"" << barHeight - 4 << "\" fill=\""
                << kLocusColours[i % std::size(kLocusColours)] << "\" stroke=\"#000\" stroke-width=\"0.5\"/>"
                << "<text x=\"" << printed(labelWidth + share * barWidth + 4, "%.2f") << "\" y=\""
                << y + 13 << "\" font-size=\"11\">" << printed(v) << "</text>\n";
            y += barHeight;
        }
        out << "</svg></figure>\n";
    }
    out << "</div>\n</section>\n";
}

std::string heatColour(double rho) {
    // Blue for negative, red for positive, white at 0.
    const double t = std::clamp(std::fabs(rho), 0.0, 1.0);
    const int fade = static_cast<int>(std::lround(255 * (1 - 0.75 * t)));
    char colour[16];
    if (rho < 0) std::snprintf(colour, sizeof colour, "#%02x%02xff", fade, fade);
    else std::snprintf(colour, sizeof colour, "#ff%02x%02x", fade, fade);
    return colour;
}

void writeCorrelations(std::ostream& out, const ColumnTable& table) {
    out << "<section id=\"spearman\">\n<h2>Do the measures agree?</h2>\n<p>Spearman rank "
           "correlation between the measures over the loci (red positive, blue negative).</p>\n"
           "<div class=\"scroll\"><table class=\"heat\"><thead><tr><td></td>";
    for (const Measure m : table.measures)
        out << "<th scope=\"col\">" << escapeHtml(measureRow(m).exportName) << "</th>";
    out << "</tr></thead><tbody>\n";
    const auto rho = rankCorrelations(table);
    for (std::size_t i = 0; i < table.measures.size(); ++i) {
        out << "<tr><th scope=\"row\">" << escapeHtml(measureRow(table.measures[i]).exportName) << "</th>";
        for (std::size_t j = 0; j < table.measures.size(); ++j) {
            const double v = i == j ? 1.0 : (i < j ? rho[i][j] : rho[j][i]);
            if (!std::isfinite(v)) {
                out << "<td></td>";
                continue;
            }
            out << "<td style=\"background:" << heatColour(v) << "\">" << printed(v, "%.2f") << "</td>";
        }
        out << "</tr>\n";
    }
    out << "</tbody></table></div>\n</section>\n";
}

void writePanelChart(std::ostream& out, const HtmlReportContext& c) {
    if (c.panel.empty()) return;
    std::size_t sizes = 0;
    for (const HtmlPanelCurve& curve : c.panel) sizes = std::max(sizes, curve.power.size());
    const int width = 800, height = 500, left = 60, right = 190, top = 20, bottom = 50;
    const int plotW = width - left - right, plotH = height - top - bottom;
    const auto xOf = [&](std::size_t k) {
        return left + (sizes > 1 ? double(k - 1) / double(sizes - 1) : 0.5) * plotW;
    };
    const auto yOf = [&](double p) { return top + (1.0 - std::clamp(p, 0.0, 1.0)) * plotH; };
    out << "<section id=\"panel-size\">\n<h2>Power against panel size</h2>\n<figure><svg "
           "xmlns=\"http://www.w3.org/2000/svg\" width=\"" << width << "\" height=\"" << height
        << "\" viewBox=\"0 0 " << width << ' ' << height << "\" role=\"img\" aria-labelledby=\"panel-desc\">"
        << "<desc id=\"panel-desc\">Analytical multilocus power of the first k markers of each "
           "strategy, k = 1 to " << sizes << ", with the target power " << printed(c.targetPower, "%g")
        << " as a dashed line.</desc>\n";
    out << "<g font-size=\"12\"><line x1=\"" << left << "\" y1=\"" << top + plotH << "\" x2=\""
        << left + plotW << "\" y2=\"" << top + plotH << "\" stroke=\"#000\"/><line x1=\"" << left
        << "\" y1=\"" << top << "\" x2=\"" << left << "\" y2=\"" << top + plotH << "\" stroke=\"#000\"/>";
    for (int t = 0; t <= 5; ++t) {
        const double p = t / 5.0;
        out << "<text x=\"" << left - 6 << "\" y=\"" << printed(yOf(p) + 4, "%.1f")
            << "\" text-anchor=\"end\">" << printed(p, "%.1f") << "</text>";
    }
    const std::size_t step = std::max<std::size_t>(1, sizes / 10);
    for (std::size_t k = 1; k <= sizes; k += step)
        out << "<text x=\"" << printed(xOf(k), "%.1f") << "\" y=\"" << top + plotH + 16
            << "\" text-anchor=\"middle\">" << k << "</text>";
    out << "<text x=\"" << left + plotW / 2 << "\" y=\"" << height - 10
        << "\" text-anchor=\"middle\">markers in the panel (k)</text><text transform=\"translate(16,"
        << top + plotH / 2 << ") rotate(-90)\" text-anchor=\"middle\">power</text></g>\n";
    out << "<line class=\"target\" x1=\"" << left << "\" x2=\"" << left + plotW << "\" y1=\""
        << printed(yOf(c.targetPower), "%.2f") << "\" y2=\"" << printed(yOf(c.targetPower), "%.2f")
        << "\" stroke=\"#555\" stroke-dasharray=\"6 4\"/>\n";
    // Greedy last, so it is drawn on top.
    std::vector<std::size_t> order;
    for (std::size_t s = 0; s < c.panel.size(); ++s)
        if (c.panel[s].strategy != "greedy") order.push_back(s);
    for (std::size_t s = 0; s < c.panel.size(); ++s)
        if (c.panel[s].strategy == "greedy") order.push_back(s);
    int legend = 0;
    for (std::size_t s : order) {
        const HtmlPanelCurve& curve = c.panel[s];
        const bool greedy = curve.strategy == "greedy";
        const char* colour = greedy ? "#000000" : kStrategyColours[s % std::size(kStrategyColours)];
        const char* dash = greedy ? "" : kStrategyDashes[s % std::size(kStrategyDashes)];
        out << "<path class=\"strategy\" data-strategy=\"" << escapeHtml(curve.strategy)
            << "\" fill=\"none\" stroke=\"" << colour << "\" stroke-width=\"" << (greedy ? 3 : 1.5)
            << "\" stroke-dasharray=\"" << dash << "\" d=\"";
        bool pen = false;
        for (std::size_t k = 1; k <= curve.power.size(); ++k) {
            const double p = curve.power[k - 1];
            if (!determined(p)) {
                pen = false;
                continue;
            }
            out << (pen ? " L" : "M") << printed(xOf(k), "%.2f") << ',' << printed(yOf(p), "%.2f");
            pen = true;
        }
        const int y = top + 14 + 16 * legend++;
        out << "\"/><line x1=\"" << left + plotW + 8 << "\" x2=\"" << left + plotW + 36 << "\" y1=\""
            << y - 4 << "\" y2=\"" << y - 4 << "\" stroke=\"" << colour << "\" stroke-width=\""
            << (greedy ? 3 : 1.5) << "\" stroke-dasharray=\"" << dash << "\"/><text x=\""
            << left + plotW + 40 << "\" y=\"" << y << "\" font-size=\"12\">"
            << escapeHtml(curve.strategy) << "</text>\n";
    }
    out << "</svg></figure>\n</section>\n";
}

}  // namespace

void writeHtmlReport(std::ostream& out, const RunResults& run, const HtmlReportContext& context) {
    // The measures of the exports, those on request too when the run computed them.
    const ColumnTable table = buildColumnTable(
        run.parameters, run.perLocus,
        context.extraMeasures ? MeasureOutput::ExportsWithExtraMeasures : MeasureOutput::Exports);
    const MarkerRanks ranks = rankMarkers(table);
    out << "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
           "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n<title>Velkonar report"
        << (context.inputName.empty() ? "" : ": " + escapeHtml(context.inputName))
        << "</title>\n<style>" << kStyle << "</style>\n</head>\n<body>\n";
    writeHeader(out, run, context);
    writeWholePanel(out, run, table, context);
    writeLocusTable(out, run, table, ranks);
    writeCharts(out, run, table, ranks);
    writeCorrelations(out, table);
    writePanelChart(out, context);
    out << "<script>" << kScript << "</script>\n</body>\n</html>\n";
}

}  // namespace velkonar
