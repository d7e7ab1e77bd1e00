/*
 * Turns one finished run into a single HTML page with its style, script and SVG charts written
 * inline. A column table and the marker ranks are built first, and the sections then go straight
 * to the stream in page order, from the header to the curves of power against panel size. The
 * ranks name the table's columns by index, so the two must be passed on as a pair. Table cells
 * carry the value at full precision in data-value beside the shortened text, and the script sorts
 * by that attribute. Values that are undetermined or not finite are shown as dashes, left out of
 * the bars, or leave gaps in the curves.
 */
#include "report/html_report.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ostream>

#include "measures/column_table.h"
#include "measures/measure_functions.h"
#include "measures/measures.h"
#include "common/text.h"
#include "report/exports.h"
#include "genetics/relationship_names.h"

namespace velkonar {
namespace {

// Colours of the loci, the same locus the same colour in every chart. They differ in
// lightness as well as hue, and every bar carries its locus and value as text, so a
// grey-scale print still reads. With more loci than colours no colour is reused: every bar
// takes kBarColour and its name alone tells the loci apart.
constexpr const char* kLocusColours[] = {"#0072b2", "#e69f00", "#009e73", "#cc79a7", "#56b4e9",
                                         "#d55e00", "#f0e442", "#000000", "#999999", "#7a4f9a"};
constexpr const char* kBarColour = "#5b8db8";
// Dash patterns tell the strategies apart where colours do not (grey-scale prints).
constexpr const char* kStrategyDashes[] = {"", "7 3", "2 3", "9 3 2 3", "1 2", "12 4", "4 2 1 2"};
// Enough for every ranked measure of a run; with more strategies than colours the curves
// take kNumberedCurve and carry numbers instead.
constexpr const char* kStrategyColours[] = {"#0072b2", "#e69f00", "#009e73", "#cc79a7", "#56b4e9",
                                            "#d55e00", "#7a4f9a", "#999999", "#882255", "#44aa99"};
constexpr const char* kNumberedCurve = "#555555";

// NaN and the infinities fail the first test. The mark is compared exactly, so a value merely
// close to it still counts as determined.
bool determined(double v) { return std::isfinite(v) && v != kUndetermined; }

std::string trimmed(const std::string& s) { return trimTrailingBlanks(s); }

// The buffer holds 31 characters and the terminator. The longest form used here, %.17g, needs at
// most 24, so numbers come out whole.
std::string printed(double v, const char* format = "%.4g") {
    char text[32];
    std::snprintf(text, sizeof text, format, v);
    return text;
}

// A measure in words: what it is and which value is better.
std::string measureInWords(const MeasureRow& row) {
    // Without a meaning in the measure table the export name stands in. A measure for which
    // neither direction is better gets no addition, which is how a threshold can be told from a
    // ranked measure.
    std::string words = row.meaning ? row.meaning : row.exportName;
    if (betterValue(row) == Better::Larger) words += "; larger is better";
    if (betterValue(row) == Better::Smaller) words += "; smaller is better";
    return words;
}

// Anything but the first gap reads as a tie, SpearmanGap::None included, so callers ask only when
// there is no coefficient to show.
const char* whyNoCoefficient(SpearmanGap gap) {
    return gap == SpearmanGap::FewerThanTwoLoci ? "fewer than two loci have both measures"
                                                : "one of the two measures ties every locus that has both";
}

// Why a value is missing, for the tooltip of its dash.
std::string whyUndetermined(const MeasureRow& row, const LocusData& locus, double v) {
    // The order of the tests decides the wording: a value that is not finite is reported as such
    // even at a locus for which the measure is not defined.
    if (!std::isfinite(v)) return "not a number";
    if (!locusHasMeasure(row, locus)) return "undefined for dominant markers";
    return "undetermined for this locus";
}

// The first column of the locus table sticks while the rest scrolls sideways, and needs a
// background of its own or the moving cells would show through it. In print the best value gets an
// outline as well, since browsers often leave backgrounds out, and the sort arrows and the hint
// disappear.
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
#locus-table tbody th,#locus-table thead th:first-child{position:sticky;left:0;z-index:1;background:#fff;box-shadow:1px 0 0 #bbb}
#locus-table thead th:first-child{background:#eee}
dl.legend{display:grid;grid-template-columns:max-content auto;gap:.1rem 1rem;font-size:.9em}dl.legend dt{font-weight:bold}dl.legend dd{margin:0}
details.more summary{cursor:pointer;color:#0a4f8a;margin:.2rem 0}
rect.bar{stroke:#000;stroke-width:.5px}text.locus{text-anchor:end;font-size:12px}
@media print{thead button::after,.hint{display:none}body{max-width:none}.best{outline:2px solid #000}h2{break-after:avoid}figure{break-inside:avoid}}
)";

// Sorts the table that writeLocusTable gives the id locus-table. Appending a row that is already
// in the table moves it, so no row is copied or lost. Empty cells are handled before the direction
// is applied and therefore stay last whether the sort goes up or down. Columns compare as numbers
// unless their header has data-type text.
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
    // The run must name at least two relationships, the tested one first and the one it is tested
    // against second; at() throws std::out_of_range otherwise.
    const Relationship& alternative = p.relationships.at(0);
    const Relationship& null = p.relationships.at(1);
    out << "<header>\n<h1>Velkonar report";
    if (!c.inputName.empty()) out << ": " << escapeHtml(c.inputName);
    out << "</h1>\n<p>Markers rated for telling "
        << escapeHtml(relationshipInWords(p.dyadType, alternative)) << " from "
        << escapeHtml(relationshipInWords(p.dyadType, null)) << ", for "
        << dyadInWords(p.dyadType) << ".</p>\n<dl class=\"run\">\n";
    // Both parts are escaped here, so callers pass plain text; text escaped beforehand would show
    // its entities on the page.
    const auto item = [&](const std::string& term, const std::string& text) {
        out << "<dt>" << escapeHtml(term) << "</dt><dd>" << escapeHtml(text) << "</dd>\n";
    };
    item("Dyad", dyadInWords(p.dyadType));
    std::string relationships;
    // The numbers start at 1 to agree with the closing "1 against 2": two relationships come out
    // as "1. first; 2. second", the separator going before each one but the first.
    for (std::size_t r = 0; r < p.relationships.size(); ++r)
        relationships += (r ? "; " : "") + std::to_string(r + 1) + ". " +
                         relationshipInWords(p.dyadType, p.relationships[r]);
    item("Relationships", relationships + " (the test: 1 against 2)");
    item("Prior", priorInWords(p));
    item("Significance level", printed(p.significanceLevel, "%g"));
    item("Loci", std::to_string(run.loci.size()));
    // A replicate count below 1 means that no simulation was run, and the seed is then left out
    // with it.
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
    // The section and its id are still written, so links to it keep working. The return comes
    // before multilocusValues, so the multilocus results are not read, and the list of markers
    // needed is skipped too.
    if (run.loci.size() < 2) {
        out << "<p>One locus or none: there are no multilocus values.</p>\n</section>\n";
        return;
    }
    // One entry per column of the table, in the same order, so a column index serves for both; an
    // empty entry is a measure without a multilocus value.
    const std::vector<std::optional<double>> values = multilocusValues(table, run.multilocus);
    // The answer first (the rows with a page order: the test's power and threshold, then
    // exclusion), then the rest in table order, each named by how it is combined.
    std::vector<std::pair<std::size_t, std::string>> rows;
    // Goes through the page orders 1, 2, 3 and on until no row of the measure table has the next
    // one. The orders must therefore have no gaps: with 1, 2 and 4 the loop would end at 3, and
    // the row with 4 would be missing from the page, since the loop below takes only rows of order
    // 0.
    for (int order = 1;; ++order) {
        bool any = false;
        for (const MeasureRow& row : measureTable()) {
            if (row.pageOrder != order) continue;
            // Set from the measure table, not from the run's columns, so a measure this run lacks
            // does not end the search before later orders are reached.
            any = true;
            for (std::size_t col = 0; col < table.measures.size(); ++col)
                if (table.measures[col] == row.id) rows.emplace_back(col, row.pageLabel);
        }
        if (!any) break;
    }
    // The remaining columns that have a rule for combining loci. Rows with a page order are
    // excluded because they are already in the list, and would otherwise appear twice.
    for (std::size_t col = 0; col < table.measures.size(); ++col) {
        const MeasureRow& row = measureRow(table.measures[col]);
        if (row.pageOrder == 0 && row.multilocus != MultilocusRule::None)
            rows.emplace_back(col, std::string(row.combination ? row.combination : "Value") + " of " +
                                       row.exportName);
    }
    out << "<table class=\"answer\"><tbody>\n";
    const bool noSimulation = simulatedTestUndetermined(run.parameters);
    for (const auto& [col, words] : rows) {
        // An empty entry becomes the undetermined mark here, so both cases pass through the same
        // test and end as the same dash.
        const double v = values[col].value_or(kUndetermined);
        const MeasureRow& row = measureRow(table.measures[col]);
        out << "<tr data-measure=\"" << row.exportName << "\"><th scope=\"row\" title=\""
            << escapeHtml(measureInWords(row)) << "\">" << escapeHtml(words) << "</th>";
        // The simulation's numbers where it cannot answer are the results file's only.
        if (noSimulation && isSimulatedMeasure(table.measures[col])) {
            // The number is withheld whatever it is. The reason stands in the tooltip and again as
            // visible text, so that a printed page shows it too.
            const std::string why = simulationUndeterminedReason(run.parameters);
            out << "<td data-value=\"\"><span class=\"na\" title=\"" << escapeHtml(why)
                << "\">&mdash;</span> <span class=\"note\">undetermined: " << escapeHtml(why)
                << "</span></td></tr>\n";
            continue;
        }
        // The attribute keeps full precision for programs that read the page, while the visible
        // text is rounded. An undetermined value leaves the attribute empty and does not expose
        // the mark as a number.
        out << "<td data-value=\""
            << (determined(v) ? fullPrecisionText(v) : "") << "\">"
            << (determined(v) ? escapeHtml(pageNumber(v))
                              : "<span class=\"na\" title=\"undetermined\">&mdash;</span>")
            << "</td></tr>\n";
    }
    out << "</tbody></table>\n";
    if (!c.panel.empty()) {
        out << "<p>Markers needed for power " << printed(c.targetPower, "%g") << ":</p>\n<ul>\n";
        // A strategy that misses the target at all its panel sizes has no needed size: its
        // data-size is empty and the text says so.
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
           "<th scope=\"col\" data-type=\"text\" aria-sort=\"none\" title=\"the locus, as the input names it\">"
           "<button type=\"button\">Locus</button></th>"
           "<th scope=\"col\" aria-sort=\"none\" title=\"number of alleles\"><button type=\"button\">Alleles</button></th>";
    // Turns the ranks' list of columns around, so that a table column finds its place among the
    // ranked ones; -1 stands for a column without ranks. With four columns of which 0 and 2 are
    // ranked, this becomes 0, -1, 1, -1.
    std::vector<int> rankOfColumn(table.measures.size(), -1);
    for (std::size_t k = 0; k < ranks.columns.size(); ++k)
        rankOfColumn[static_cast<std::size_t>(ranks.columns[k])] = static_cast<int>(k);
    for (const Measure m : table.measures)
        out << "<th scope=\"col\" aria-sort=\"none\" data-measure=\"" << measureRow(m).exportName
            << "\" title=\"" << escapeHtml(measureInWords(measureRow(m))) << "\"><button type=\"button\">"
            << escapeHtml(measureRow(m).exportName) << "</button></th>";
    out << "</tr></thead>\n<tbody>\n";
    for (std::size_t i = 0; i < run.loci.size(); ++i) {
        const LocusData& locus = run.loci[i];
        const std::string name = trimmed(locus.name);
        // data-order holds the input position, which the script falls back on when two cells do
        // not decide the order. It must stay a plain number, as the script converts it with
        // Number().
        out << "<tr data-order=\"" << i << "\"><th scope=\"row\" data-value=\"" << escapeHtml(name)
            << "\">" << escapeHtml(name)
            << (locus.fullName.empty() ? std::string()
                                       : " <span class=\"full-name\">(" + escapeHtml(locus.fullName) + ")</span>")
            << "</th><td data-value=\"" << locus.alleleCount << "\">"
            << locus.alleleCount << "</td>";
        for (std::size_t col = 0; col < table.measures.size(); ++col) {
            const double v = table.values[col][i];
            const int k = rankOfColumn[col];
            // Ranks are stored by ranked column first and locus second, hence k and not col as the
            // index. 0 means unranked, both for a column without ranks and for a locus that got
            // none.
            const int rank = k >= 0 ? ranks.ranks[static_cast<std::size_t>(k)][i] : 0;
            // A simulated measure that cannot answer gets a dash even when its column holds a
            // number, so the locus table agrees with the whole-panel section. The cell ends there,
            // without a rank or the mark of the best.
            const bool noSimulation = simulatedTestUndetermined(run.parameters) &&
                                      isSimulatedMeasure(table.measures[col]);
            if (!determined(v) || noSimulation) {
                out << "<td data-value=\"\"><span class=\"na\" title=\""
                    << escapeHtml(noSimulation ? simulationUndeterminedReason(run.parameters)
                                               : whyUndetermined(measureRow(table.measures[col]), locus, v))
                    << "\">&mdash;</span></td>";
                continue;
            }
            // Sorting uses the full value, so two loci that look alike still sort apart: 0.12341
            // and 0.12342 both show as 0.1234. Tied loci of rank 1 are all marked as best.
            out << "<td data-value=\"" << fullPrecisionText(v) << "\"" << (rank == 1 ? " class=\"best\"" : "")
                << ">" << escapeHtml(pageNumber(v));
            if (rank > 0) out << "<span class=\"rank\" title=\"rank\">(" << rank << ")</span>";
            out << "</td>";
        }
        out << "</tr>\n";
    }
    // The legend repeats the headers' tooltips as text, because tooltips do not appear in print or
    // on a touch screen.
    out << "</tbody></table></div>\n<h3>The columns</h3>\n<dl class=\"legend\" id=\"legend\">\n";
    for (const Measure m : table.measures)
        out << "<dt data-measure=\"" << measureRow(m).exportName << "\">" << escapeHtml(measureRow(m).exportName)
            << "</dt><dd>" << escapeHtml(measureInWords(measureRow(m))) << "</dd>\n";
    out << "</dl>\n</section>\n";
}

// The bars of loci[first, last) as one SVG, scaled so that `largest` fills the bar width,
// labelled by the caption `captionId` and its own description `id`-desc.
void writeBars(std::ostream& out, const RunResults& run, const std::vector<double>& values,
               const std::vector<std::size_t>& loci, std::size_t first, std::size_t last,
               double largest, const std::string& captionId, const std::string& id,
               const std::string& name) {
    const int barHeight = 18, labelWidth = 110, barWidth = 240, valueWidth = 70;
    // Ten bars give 10 * 18 + 10 = 190 pixels, which leaves five free above the first bar and five
    // below the last. The width is 110 + 240 + 70 = 420 whatever the number of loci.
    const int height = static_cast<int>(last - first) * barHeight + 10;
    const int width = labelWidth + barWidth + valueWidth;
    // Decided from all loci of the run, not from the slice drawn here, so that both parts of a
    // split chart choose alike. It also keeps the index into the colours in range, as i is always
    // below the number of loci.
    const bool colourByLocus = run.loci.size() <= std::size(kLocusColours);
    out << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" << width << "\" height=\"" << height
        << "\" viewBox=\"0 0 " << width << ' ' << height << "\" role=\"img\" aria-labelledby=\"" << captionId
        << ' ' << id << "-desc\"><desc id=\"" << id << "-desc\">" << escapeHtml(name) << " of each locus, best first"
        << (first > 0 ? ", from rank place " + std::to_string(first + 1) : std::string()) << ':';
    // The description lists each bar's locus and value as text, so a screen reader gets the data
    // that the drawing shows.
    for (std::size_t n = first; n < last; ++n)
        out << ' ' << escapeHtml(trimmed(run.loci[loci[n]].name)) << ' ' << escapeHtml(pageNumber(values[loci[n]]))
            << ';';
    // What every bar shares is said once, so that a chart of many loci stays small.
    out << "</desc>\n<g font-size=\"11\">";
    int y = 5;
    for (std::size_t n = first; n < last; ++n) {
        const std::size_t i = loci[n];
        const double v = values[i];
        // Bars show magnitude, so a negative value is drawn by its absolute size. When all values
        // are 0 the share is 0 and nothing is divided by zero. With v = 0.3 and largest = 0.6 the
        // share is 0.5: the bar is 120.0 wide and its number starts at 110 + 120 + 4 = 234.0. A
        // bar is at least one pixel wide, so a zero can still be seen.
        const double share = largest > 0 ? std::fabs(v) / largest : 0.0;
        out << "<text class=\"locus\" x=\"" << labelWidth - 4 << "\" y=\"" << y + 13 << "\">"
            << escapeHtml(trimmed(run.loci[i].name)) << "</text><rect class=\"bar\" data-locus=\"" << i
            << "\" x=\"" << labelWidth << "\" y=\"" << y + 2 << "\" width=\""
            << printed(std::max(share * barWidth, 1.0), "%.1f") << "\" height=\"" << barHeight - 4
            << "\" fill=\"" << (colourByLocus ? kLocusColours[i] : kBarColour) << "\"/><text x=\""
            << printed(labelWidth + share * barWidth + 4, "%.1f") << "\" y=\"" << y + 13 << "\">"
            << escapeHtml(pageNumber(v)) << "</text>\n";
        y += barHeight;
    }
    out << "</g></svg>";
}

// One chart per ranked measure: the loci with a value, in rank order, unranked ones after;
// the best kChartTopLoci shown, the others behind a control that needs no script.
void writeCharts(std::ostream& out, const RunResults& run, const ColumnTable& table,
                 const MarkerRanks& ranks) {
    out << "<section id=\"charts\">\n<h2>Markers by measure</h2>\n<div class=\"charts\">\n";
    for (std::size_t k = 0; k < ranks.columns.size(); ++k) {
        const std::size_t col = static_cast<std::size_t>(ranks.columns[k]);
        const MeasureRow& row = measureRow(table.measures[col]);
        const std::string name = row.exportName;
        const std::vector<double>& values = table.values[col];
        std::vector<std::size_t> loci;
        for (std::size_t i = 0; i < run.loci.size(); ++i)
            if (determined(values[i])) loci.push_back(i);
        // Ranked loci come first by rank, and the unranked follow. Two unranked loci, or two of
        // equal rank, compare as equal, and the stable sort leaves them in input order. Ranks 2,
        // 0, 1, 0 for loci 0 to 3 give the order 2, 0, 1, 3.
        std::stable_sort(loci.begin(), loci.end(), [&](std::size_t a, std::size_t b) {
            const int ra = ranks.ranks[k][a], rb = ranks.ranks[k][b];
            if ((ra > 0) != (rb > 0)) return ra > 0;
            return ra > 0 && ra < rb;
        });
        // Taken over all loci with a value, the hidden ones too, so that bars in both parts of a
        // split chart have the same scale and can be compared.
        double largest = 0.0;
        for (std::size_t i : loci) largest = std::max(largest, std::fabs(values[i]));
        const std::string id = "chart-" + std::to_string(k);
        const std::size_t shown = std::min(loci.size(), kChartTopLoci);
        out << "<figure data-measure=\"" << name << "\"><figcaption id=\"" << id << "\" title=\""
            << escapeHtml(measureInWords(row)) << "\">" << escapeHtml(name) << "</figcaption>\n";
        if (loci.empty()) out << "<p class=\"na\">No locus has a value.</p>";
        else writeBars(out, run, values, loci, 0, shown, largest, id, id, name);
        // The second drawing shares the caption but needs an id of its own, since its
        // description's id is made from it and ids must be unique on a page.
        if (shown < loci.size()) {
            out << "\n<details class=\"more\"><summary>The other " << loci.size() - shown << " of "
                << loci.size() << " loci</summary>";
            writeBars(out, run, values, loci, shown, loci.size(), largest, id, id + "-more", name);
            out << "</details>";
        }
        out << "</figure>\n";
    }
    out << "</div>\n</section>\n";
}

std::string heatColour(double rho) {
    // Blue for negative, red for positive, white at 0.
    const double t = std::clamp(std::fabs(rho), 0.0, 1.0);
    // The two fading channels go from 255 at 0 down to 64 at full strength, so the dark text on
    // the cell stays readable. For -0.5 the result is 255 * 0.625 = 159.4, rounded to 159, hence
    // #9f9fff; for 1 it is #ff4040. The clamp above keeps a coefficient slightly beyond 1 within
    // the range.
    const int fade = static_cast<int>(std::lround(255 * (1 - 0.75 * t)));
    char colour[16];
    if (rho < 0) std::snprintf(colour, sizeof colour, "#%02x%02xff", fade, fade);
    else std::snprintf(colour, sizeof colour, "#ff%02x%02x", fade, fade);
    return colour;
}

// The ranked measures correlated by rank, so that two measures agreeing on the best markers
// show red whichever way each is better; the thresholds rank nothing and are left out.
void writeCorrelations(std::ostream& out, const ColumnTable& table, const MarkerRanks& ranks) {
    out << "<section id=\"spearman\">\n<h2>Do the measures agree?</h2>\n<p>Spearman rank "
           "correlation between the ranks of every two ranked measures, over the loci that both "
           "rank. Each measure ranks the markers best first (rank 1 is its largest value, or its "
           "smallest where smaller is better), tied values sharing their mean rank, so the sign "
           "reads the same for every pair: +1 (red) means two measures put the markers in the same "
           "order of merit, &minus;1 (blue) in the opposite order, 0 (white) no relation. Measures "
           "that rank no marker, such as the thresholds, are left out; a blank cell has no "
           "coefficient (its tooltip says why). The results file and the JSON export correlate the "
           "values themselves.</p>\n"
           "<div class=\"scroll\"><table class=\"heat\"><thead><tr><td></td>";
    // Takes a place among the ranked columns, not a column of the table; ranks.columns gives the
    // step from one to the other. Rows and columns of the matrix use the same places.
    const auto nameOf = [&](std::size_t k) {
        return std::string(measureRow(table.measures[static_cast<std::size_t>(ranks.columns[k])]).exportName);
    };
    for (std::size_t k = 0; k < ranks.columns.size(); ++k)
        out << "<th scope=\"col\">" << escapeHtml(nameOf(k)) << "</th>";
    out << "</tr></thead><tbody>\n";
    const auto agreement = rankAgreement(table, ranks);
    for (std::size_t i = 0; i < agreement.size(); ++i) {
        out << "<tr><th scope=\"row\">" << escapeHtml(nameOf(i)) << "</th>";
        for (std::size_t j = 0; j < agreement.size(); ++j) {
            const RankAgreement& a = agreement[i][j];
            // A coefficient that is not finite although no gap was reported is also left blank,
            // and is explained as a tie.
            if (a.gap != SpearmanGap::None || !std::isfinite(a.rho)) {
                out << "<td class=\"none\" title=\""
                    << whyNoCoefficient(a.gap == SpearmanGap::None ? SpearmanGap::OneColumnTied : a.gap)
                    << "\"></td>";
                continue;
            }
            out << "<td style=\"background:" << heatColour(a.rho) << "\" data-value=\""
                << printed(a.rho, "%.17g") << "\">" << printed(a.rho, "%.2f") << "</td>";
        }
        out << "</tr>\n";
    }
    out << "</tbody></table></div>\n</section>\n";
}

void writePanelChart(std::ostream& out, const HtmlReportContext& c) {
    // Without a panel design the section is missing altogether, heading included.
    if (c.panel.empty()) return;
    // The longest curve sets the horizontal axis. Shorter curves end early on the same scale, so
    // equal panel sizes line up.
    std::size_t sizes = 0;
    for (const HtmlPanelCurve& curve : c.panel) sizes = std::max(sizes, curve.power.size());
    const int width = 800, height = 500, left = 60, right = 190, top = 20, bottom = 50;
    const int plotW = width - left - right, plotH = height - top - bottom;
    // k starts at 1; a 0 would wrap around in the unsigned subtraction. The plot is 800 - 60 - 190
    // = 550 wide, so with 11 sizes k = 1 lies at 60, k = 6 at 335 and k = 11 at 610. A single size
    // would divide by zero and goes to the middle instead.
    const auto xOf = [&](std::size_t k) {
        return left + (sizes > 1 ? double(k - 1) / double(sizes - 1) : 0.5) * plotW;
    };
    // SVG counts y downwards, so a higher power needs a smaller y. The plot is 500 - 20 - 50 = 430
    // high, and a power of 0.8 lies at 20 + 0.2 * 430 = 106. The clamp keeps points inside the
    // axes.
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
    // Thins the labels on long axes: 25 sizes give a step of 2 and the labels 1, 3, 5 up to 25.
    // Below 10 sizes the division gives 0, and without the lower bound of 1 the loop would not
    // advance.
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
    // Two passes over the panel: first the other strategies in their given order, then greedy.
    // Indices are collected, so the curves themselves are neither copied nor moved.
    for (std::size_t s = 0; s < c.panel.size(); ++s)
        if (c.panel[s].strategy != "greedy") order.push_back(s);
    for (std::size_t s = 0; s < c.panel.size(); ++s)
        if (c.panel[s].strategy == "greedy") order.push_back(s);
    // Colours identify the strategies only while each has its own; past that every curve
    // but greedy's is one grey, numbered on the curve and in the legend.
    const std::size_t others = order.size() - static_cast<std::size_t>(std::count_if(
        c.panel.begin(), c.panel.end(), [](const HtmlPanelCurve& curve) { return curve.strategy == "greedy"; }));
    // This also guards the colour lookup below, where n stays smaller than the number of other
    // strategies.
    const bool coloured = others <= std::size(kStrategyColours);
    int legend = 0;
    std::size_t ordinal = 0;  // among the strategies other than greedy
    for (std::size_t s : order) {
        const HtmlPanelCurve& curve = c.panel[s];
        const bool greedy = curve.strategy == "greedy";
        // Greedy does not use up a number, so the others count 0, 1, 2 without a gap. Greedy's own
        // 0 is not used, as its colour and dash are fixed.
        const std::size_t n = greedy ? 0 : ordinal++;
        const char* colour = greedy ? "#000000" : coloured ? kStrategyColours[n] : kNumberedCurve;
        // There are seven patterns and they start over: the eighth strategy is solid again like
        // the first, and colour or number tells the two apart.
        const char* dash = greedy ? "" : kStrategyDashes[n % std::size(kStrategyDashes)];
        const bool numbered = !greedy && !coloured;
        out << "<path class=\"strategy\" data-strategy=\"" << escapeHtml(curve.strategy)
            << "\" fill=\"none\" stroke=\"" << colour << "\" stroke-width=\"" << (greedy ? 3 : 1.5)
            << "\" stroke-dasharray=\"" << dash << "\" d=\"";
        // False means that the next point starts a new piece of the path. An undetermined power
        // lifts the pen, so the curve shows a gap there and no line is drawn across it.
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
        out << "\"/>";
        if (numbered) {
            // On the curve at a place of its own along the panel sizes, where it has a value.
            const std::size_t size = curve.power.size();
            // Spreads the labels evenly so that curves lying close together do not stack their
            // numbers. With 11 strategies and 23 sizes the labels go to k = 2, 4, 6 and so on up
            // to 22. An empty curve is caught first, because size - 1 would wrap around. From its
            // place the label moves back to the nearest size with a value.
            std::size_t at = size == 0 ? 0 : 1 + (2 * n + 1) * (size - 1) / (2 * others);
            while (at > 0 && !determined(curve.power[at - 1])) --at;
            // 0 means that there is no value at the chosen place or before it. The curve then gets
            // no number, but its legend entry still has one.
            if (at > 0)
                out << "<text class=\"curve-label\" x=\"" << printed(xOf(at), "%.2f") << "\" y=\""
                    << printed(yOf(curve.power[at - 1]) + 4, "%.2f")
                    << "\" text-anchor=\"middle\" font-size=\"11\" font-weight=\"bold\" paint-order=\"stroke\" "
                       "stroke=\"#fff\" stroke-width=\"3\">"
                    << n + 1 << "</text>";
        }
        // The legend stands in the right margin, one line each 16 pixels from y = 34 down, in
        // drawing order and so with greedy last. Its height is not limited by the plot.
        const int y = top + 14 + 16 * legend++;
        out << "<line x1=\"" << left + plotW + 8 << "\" x2=\"" << left + plotW + 36 << "\" y1=\"" << y - 4
            << "\" y2=\"" << y - 4 << "\" stroke=\"" << colour << "\" stroke-width=\"" << (greedy ? 3 : 1.5)
            << "\" stroke-dasharray=\"" << dash << "\"/><text x=\"" << left + plotW + 40 << "\" y=\"" << y
            << "\" font-size=\"12\">" << (numbered ? std::to_string(n + 1) + " " : std::string())
            << escapeHtml(curve.strategy) << "</text>\n";
    }
    out << "</svg></figure>\n</section>\n";
}

}  // namespace

const char* htmlReportStyle() { return kStyle; }

std::string pageNumber(double v) {
    // Testing the printed text catches exactly the values that rounding would turn into 1. For
    // 0.99996 the text is 1 and the distance 4e-05, so the page shows "1 − 4e-5".
    const std::string text = printed(v);
    if (text != "1" || v == 1.0) return text;
    std::string distance = printed(std::fabs(1.0 - v), "%.2g");
    // The exponent without its leading zeros, as people write it: 1.2e-6, not 1.2e-06.
    const std::size_t e = distance.find("e-");
    if (e != std::string::npos)
        while (distance.size() > e + 3 && distance[e + 2] == '0') distance.erase(e + 2, 1);
    return (v < 1.0 ? "1 \u2212 " : "1 + ") + distance;
}

void writeHtmlReport(std::ostream& out, const RunResults& run, const HtmlReportContext& context) {
    // The measures of the exports, those on request too when the run computed them.
    const ColumnTable table = buildColumnTable(
        run.parameters, run.perLocus,
        context.extraMeasures ? MeasureOutput::ExportsWithExtraMeasures : MeasureOutput::Exports);
    // Ranked once for the whole page, so that the locus table, the order of the bars and the
    // correlations agree on every rank.
    const MarkerRanks ranks = rankMarkers(table);
    out << "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
           "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n<title>Velkonar report"
        << (context.inputName.empty() ? "" : ": " + escapeHtml(context.inputName))
        << "</title>\n<style>" << kStyle << "</style>\n</head>\n<body>\n";
    writeHeader(out, run, context);
    writeWholePanel(out, run, table, context);
    writeLocusTable(out, run, table, ranks);
    writeCharts(out, run, table, ranks);
    writeCorrelations(out, table, ranks);
    writePanelChart(out, context);
    // The script stands at the end because it looks for the locus table at once, and the table
    // must already be in the document by then.
    out << "<script>" << kScript << "</script>\n</body>\n</html>\n";
}

}  // namespace velkonar
