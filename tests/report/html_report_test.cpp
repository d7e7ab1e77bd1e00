/*
 * Builds small runs in memory, writes each as an HTML page to a string stream, and checks the page
 * by searching that string for exact fragments. A test takes its run from smallRun, may overwrite
 * single values or fill a context of its own, and renders through page or directly through
 * writeHtmlReport. The helpers attributeValues, part and count then cut attributes, sections and
 * totals out of the text. No HTML parser is involved, so the order of attributes, the quotes and
 * even some line breaks are part of what these tests fix. Each test makes its own run and context,
 * so they share no state and can run in any order.
 */
#include "report/html_report.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <algorithm>
#include <sstream>

#include "common/text.h"
#include "genetics/relationship_names.h"
#include "measures/measures.h"
#include "report/exports.h"
#include "report/report_run.h"

namespace velkonar {
namespace {

// Names and dominance codes are parallel lists, and every caller here gives them equal lengths.
// Code 1 is codominant; the tests use 2 for a dominant marker.
RunResults smallRun(DyadType dyad, std::vector<std::string> names, std::vector<int> dominance) {
    return fixtures::reportRun(dyad, std::move(names), std::move(dominance));
}

// Covers the tests that vary only the run or the extra measures. Tests that need panel curves or
// another input name fill a context themselves and call writeHtmlReport.
std::string page(const RunResults& run, bool extraMeasures = false) {
    std::ostringstream out;
    HtmlReportContext context;
    context.inputName = "in<put>.dat";
    context.extraMeasures = extraMeasures;
    writeHtmlReport(out, run, context);
    return out.str();
}

// The value of attribute `attribute` of every element opening with `opening`, in order.
std::vector<std::string> attributeValues(const std::string& html, const std::string& opening,
                                         const std::string& attribute) {
    std::vector<std::string> values;
    for (std::size_t at = html.find(opening); at != std::string::npos; at = html.find(opening, at + 1)) {
        // The first '>' is taken as the end of the tag, so a raw '>' inside an earlier attribute
        // value would hide the attributes after it.
        const std::size_t end = html.find('>', at);
        // The leading space makes the whole attribute name match: a search for "d" finds ` d="`
        // but not the tail of ` id="`.
        const std::size_t name = html.find(" " + attribute + "=\"", at);
        // An attribute found past the end of the tag belongs to a later element. Elements without
        // the attribute add nothing, so the result can be shorter than the number of elements, and
        // callers compare sizes to notice that.
        if (name == std::string::npos || name > end) continue;
        // The 3 counts the space, the equals sign and the opening quote: for "title" the value
        // starts 5 + 3 = 8 characters after the match. Values come back as written in the page,
        // still escaped.
        const std::size_t start = name + attribute.size() + 3;
        values.push_back(html.substr(start, html.find('"', start) - start));
    }
    return values;
}

// The part of the page from the first `from` on to the next `to` after it.
std::string part(const std::string& html, const std::string& from, const std::string& to) {
    const std::size_t start = html.find(from);
    // An absent section gives an empty string, which the chart test uses to see that there is no
    // "<details" block.
    if (start == std::string::npos) return {};
    // The result includes `from` but not `to`. If `to` is missing, find returns npos, the length
    // becomes huge, and substr stops at the end of the page.
    return html.substr(start, html.find(to, start) - start);
}

std::size_t count(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

std::vector<std::string> names(std::size_t n) {
    std::vector<std::string> result;
    for (std::size_t i = 0; i < n; ++i) result.push_back("L" + std::to_string(i + 1));
    return result;
}

// The pattern includes aria-sort="none", so only headings written as not yet sorted are found.
std::vector<std::string> tableMeasures(const std::string& html) {
    return attributeValues(html, "<th scope=\"col\" aria-sort=\"none\" data-measure=", "data-measure");
}

TEST(HtmlReport, NamesAreTextNeverMarkup) {
    const std::string html = page(smallRun(DyadType::DD, {"<b>&\"x'", "fca8"}, {1, 1}));
    // The absence checks search the whole page, so a single raw copy in a tooltip or the title is
    // enough to fail them.
    EXPECT_EQ(html.find("<b>&"), std::string::npos);
    EXPECT_NE(html.find("&lt;b&gt;&amp;&quot;x&#39;"), std::string::npos);
    EXPECT_EQ(html.find("in<put>"), std::string::npos);
    EXPECT_NE(html.find("in&lt;put&gt;.dat"), std::string::npos);
    EXPECT_EQ(escapeHtml("a<b>&\"c'"), "a&lt;b&gt;&amp;&quot;c&#39;");
}

TEST(HtmlReport, ColumnsAreThoseOfTheRunAndMissingValuesSayWhy) {
    for (DyadType dyad : {DyadType::DD, DyadType::DH, DyadType::HH}) {
        SCOPED_TRACE(static_cast<int>(dyad));
        RunResults run = smallRun(dyad, {"a", "dom", "c"}, {1, 2, 1});
        // The middle locus is dominant and the last one has a NaN power, so the two reasons for a
        // missing value both occur on one page.
        valueOf(run.perLocus[2], Measure::Power) = std::numeric_limits<double>::quiet_NaN();
        const std::string html = page(run);
        // Columns the dyad type does not have are absent, not empty.
        EXPECT_EQ(tableMeasures(html), measureNames(run.parameters, false));
        EXPECT_EQ(tableMeasures(page(run, true)), measureNames(run.parameters, true));
        EXPECT_NE(html.find("title=\"undefined for dominant markers\""), std::string::npos);
        EXPECT_NE(html.find("title=\"not a number\""), std::string::npos);
        // One bar per locus with a value in the chart of a codominant-only measure.
        const std::size_t chart = html.find("<figure data-measure=\"ExclProb\"");
        // This has to stop the test, because substr with a start of npos throws.
        ASSERT_NE(chart, std::string::npos);
        const std::string figure = html.substr(chart, html.find("</figure>", chart) - chart);
        std::size_t bars = 0;
        for (std::size_t at = figure.find("class=\"bar\""); at != std::string::npos;
             at = figure.find("class=\"bar\"", at + 1))
            ++bars;
        // ExclProb exists only for codominant loci, so the dominant second locus has no bar: 3 - 1
        // = 2.
        EXPECT_EQ(bars, 2u);
    }
}

// Each multilocus value is named by how it is formed: sums, means and products.
TEST(HtmlReport, MultilocusValuesAreNamedByTheirCombination) {
    const std::string html = page(smallRun(DyadType::DD, {"a", "b"}, {1, 1}), true);
    // The '>' and '<' around each label pin the complete text of an element, so a longer label
    // that merely contains these words does not pass.
    for (const char* label : {">Sum of RMSD_LL<", ">Mean of He<", ">Mean of PIC<", ">Product of NE_I<",
                              ">Product of NE_SI<", ">Power (analytical)<", ">Exclusion probability<"})
        EXPECT_NE(html.find(label), std::string::npos) << label;
    EXPECT_EQ(html.find(">Sum of He<"), std::string::npos);
}

// The full name init noted beside a shortened one shows on the page and in the JSON.
TEST(HtmlReport, FullLocusNamesShowOnThePageAndInTheJson) {
    RunResults run = smallRun(DyadType::DD, {"VeryL~ame", "b"}, {1, 1});
    run.loci[0].fullName = "VeryLong<Locus>Name";
    const std::string html = page(run);
    EXPECT_NE(html.find("<span class=\"full-name\">(VeryLong&lt;Locus&gt;Name)</span>"), std::string::npos);
    std::ostringstream json;
    writeJson(json, run);
    // JSON needs no escaping for angle brackets, so the name appears raw here though it is escaped
    // on the page.
    EXPECT_NE(json.str().find("\"fullName\": \"VeryLong<Locus>Name\""), std::string::npos) << json.str();
    // A locus without a full name leaves the key out instead of writing an empty string.
    EXPECT_EQ(json.str().find("\"fullName\": \"\""), std::string::npos);
}

TEST(HtmlReport, OneLocusAndNoLocusStillMakeAPage) {
    const std::string one = page(smallRun(DyadType::DD, {"only"}, {1}));
    EXPECT_NE(one.find("there are no multilocus values"), std::string::npos);
    const std::string none = page(smallRun(DyadType::HH, {}, {}));
    EXPECT_NE(none.find("<tbody>\n</tbody>"), std::string::npos);
    // The SVG namespace name is an identifier that browsers do not load. Comparing the two
    // positions also works on a page with neither text, where both are npos.
    for (const std::string& html : {one, none}) {
        EXPECT_TRUE(html.starts_with("<!DOCTYPE html>"));
        EXPECT_TRUE(html.ends_with("</html>\n"));
        // Nothing is fetched: no address of any kind.
        EXPECT_EQ(html.find("http:"), html.find("http://www.w3.org/2000/svg"));
        EXPECT_EQ(html.find("https:"), std::string::npos);
        EXPECT_EQ(html.find(" src="), std::string::npos);
    }
}

TEST(HtmlReport, PanelCurvesWithGreedyOnTopAndTheTargetLine) {
    const RunResults run = smallRun(DyadType::DD, {"a", "b", "c"}, {1, 1, 1});
    HtmlReportContext context;
    context.targetPower = 0.8;
    // Each entry holds a name, the power at panel sizes 1, 2, 3 and the size that reaches the
    // target. With a target of 0.8, greedy gets there at 2 loci (0.85), rank:Power at 3 (0.9), and
    // rank:R_Infor stops at 0.3, so it has no size.
    context.panel = {{"greedy", {0.5, 0.85, 0.9}, 2}, {"rank:Power", {0.4, kUndetermined, 0.9}, 3},
                     {"rank:R_Infor", {0.1, 0.2, 0.3}, std::nullopt}};
    std::ostringstream out;
    writeHtmlReport(out, run, context);
    const std::string html = out.str();
    const std::vector<std::string> drawn = attributeValues(html, "<path class=\"strategy\"", "data-strategy");
    const std::vector<std::string> shapes = attributeValues(html, "<path class=\"strategy\"", "d");
    // Greedy is first in the context but last in the drawing order, because SVG paints later paths
    // over earlier ones.
    EXPECT_EQ(drawn, (std::vector<std::string>{"rank:Power", "rank:R_Infor", "greedy"}));
    // An undetermined power breaks the curve: two pieces of one point each.
    EXPECT_EQ(std::count(shapes[0].begin(), shapes[0].end(), 'M'), 2);
    // Greedy's three points are unbroken, so one move is followed by two line commands.
    EXPECT_EQ(std::count(shapes[2].begin(), shapes[2].end(), 'L'), 2);
    EXPECT_NE(html.find("class=\"target\""), std::string::npos);
    EXPECT_NE(html.find("data-strategy=\"rank:R_Infor\" data-size=\"\">rank:R_Infor: no panel size reaches it"),
              std::string::npos);
}

TEST(HtmlReport, NumbersThatWouldShowAs1ShowTheirDistanceFrom1) {
    struct Case {
        double value;
        const char* shown;
    };
    // The switch happens where four significant digits would round to 1: 0.99996 would, so it
    // shows its distance 4e-5, while 0.99994 still shows as 0.9999. Exactly 1 has no distance and
    // stays "1".
    const Case cases[] = {
        {0.999999, "1 \u2212 1e-6"},       {0.9999988, "1 \u2212 1.2e-6"}, {0.99996, "1 \u2212 4e-5"},
        {1 - 0x1p-52, "1 \u2212 2.2e-16"}, {1.00002, "1 + 2e-5"},         {1.0, "1"},
        {0.99994, "0.9999"},                {0.5, "0.5"},                  {12345.6, "1.235e+04"},
    };
    for (const Case& c : cases) EXPECT_EQ(pageNumber(c.value), c.shown) << c.value;
    // On the page, the value keeps its full precision for sorting.
    RunResults run = smallRun(DyadType::DD, {"a", "b"}, {1, 1});
    valueOf(run.perLocus[1], Measure::Power) = 0.9999988;
    // Seventeen significant digits identify a double exactly, so script sorting on data-value can
    // separate values whose shortened text is the same.
    EXPECT_NE(page(run).find("<td data-value=\"0.99999879999999997\" class=\"best\">1 \u2212 1.2e-6<"),
              std::string::npos);
}

// Every column says what it is and which value is better, in its tooltip and the legend.
TEST(HtmlReport, ColumnsExplainedInTooltipsAndLegend) {
    const RunResults run = smallRun(DyadType::DD, {"a", "b"}, {1, 1});
    const std::string html = page(run, true);
    const std::vector<std::string> titles =
        attributeValues(html, "<th scope=\"col\" aria-sort=\"none\" data-measure=", "title");
    const std::vector<Measure> measures = measuresOf(run.parameters, MeasureOutput::ExportsWithExtraMeasures);
    // The loop below indexes titles and measures with the same c, so unequal sizes must end the
    // test here.
    ASSERT_EQ(titles.size(), measures.size());
    EXPECT_EQ(attributeValues(html, "<th scope=\"col\"", "title").size(), measures.size() + 2);  // Locus, Alleles
    const std::string legend = part(html, "<dl class=\"legend\"", "</dl>");
    EXPECT_EQ(count(legend, "<dt"), measures.size());
    for (std::size_t c = 0; c < measures.size(); ++c) {
        const MeasureRow& row = measureRow(measures[c]);
        SCOPED_TRACE(row.exportName);
        // The titles are read from the page still escaped, so the expected words are escaped
        // before they are compared.
        const std::string words = escapeHtml(row.meaning);
        EXPECT_TRUE(titles[c].starts_with(words));
        // A measure with no better direction gets no suffix, and its tooltip is then the meaning
        // alone.
        const char* better = betterValue(row) == Better::Larger    ? "; larger is better"
                             : betterValue(row) == Better::Smaller ? "; smaller is better"
                                                                   : "";
        EXPECT_EQ(titles[c], words + better);
        EXPECT_NE(legend.find("<dd>" + titles[c] + "</dd>"), std::string::npos);
    }
    // The precisions are explained as precisions, the thresholds as likelihood ratios with
    // the direction of the test.
    for (int e = 0; e < 5; ++e)
        EXPECT_NE(std::string(measureRow(precisionOf(e)).meaning).find("1/MSD"), std::string::npos);
    for (const Measure m : {Measure::Threshold, Measure::SimulatedThreshold}) {
        const std::string words = measureRow(m).meaning;
        EXPECT_TRUE(words.starts_with("likelihood ratio above which relationship 1 is called")) << words;
        EXPECT_NE(words.find("exceeds it"), std::string::npos) << words;
    }
}

// The heat map correlates ranks, rank 1 the best marker, so that a larger-is-better and a
// smaller-is-better measure that agree show +1; unranked columns are left out and cells
// without a coefficient are blank with the reason.
TEST(HtmlReport, HeatMapCorrelatesRanksAndSaysWhyACellIsBlank) {
    RunResults run = smallRun(DyadType::DD, {"a", "b", "c"}, {1, 1, 1});
    // NE_I falls 0.3, 0.2, 0.1, so the last locus is best. NE_I is undone by neither of the other
    // two: RMSD_QG has no value at any locus, and Power is 0.5 everywhere, so its ranks have no
    // spread to correlate.
    for (std::size_t i = 0; i < 3; ++i) {
        valueOf(run.perLocus[i], Measure::NonExclusionIdentity) = 0.3 - 0.1 * double(i);  // b. better than a.
        valueOf(run.perLocus[i], Measure::PrecisionQG) = kUndetermined;
        valueOf(run.perLocus[i], Measure::Power) = 0.5;
    }
    const std::string map = part(page(run, true), "<section id=\"spearman\">", "</section>");
    EXPECT_EQ(map.find(">Threshold<"), std::string::npos);
    std::vector<std::string> columns;
    const std::string head = "<th scope=\"col\">";
    for (std::size_t at = map.find(head); at != std::string::npos; at = map.find(head, at + 1))
        columns.push_back(map.substr(at + head.size(), map.find('<', at + head.size()) - at - head.size()));
    const std::string row = part(map, "<tr><th scope=\"row\">He</th>", "</tr>");
    std::vector<std::string> cells;
    for (std::size_t at = row.find("<td"); at != std::string::npos; at = row.find("<td", at + 1))
        cells.push_back(row.substr(at, row.find("</td>", at) - at));
    // Cells carry no column name. They are matched to headings by position alone, which needs one
    // cell for each heading.
    ASSERT_EQ(cells.size(), columns.size());
    const auto cellOf = [&](const std::string& name) {
        const auto at = std::find(columns.begin(), columns.end(), name);
        // The word "absent" matches none of the searches below, so a missing column fails and says
        // so in the message.
        return at == columns.end() ? std::string("absent") : cells[static_cast<std::size_t>(at - columns.begin())];
    };
    // NE_I is better when smaller, so agreement in raw values would be negative; +1.00 shows that
    // ranks are compared. It also depends on the fixture's He ordering the loci the same way.
    EXPECT_NE(cellOf("NE_I").find(">1.00"), std::string::npos) << cellOf("NE_I");
    EXPECT_NE(cellOf("NE_SI").find(">-1.00"), std::string::npos) << cellOf("NE_SI");
    EXPECT_NE(cellOf("RMSD_QG").find("title=\"fewer than two loci have both measures\""), std::string::npos);
    EXPECT_NE(cellOf("Power").find("title=\"one of the two measures ties every locus that has both\""),
              std::string::npos);
    EXPECT_NE(map.find("or its smallest where smaller is better"), std::string::npos);
}

// With many loci each chart shows the best ones and keeps the others behind a control that
// works without script; colours mark the loci only while each has its own.
TEST(HtmlReport, ChartsOfManyLociShowTheBestAndColourOnlyWhileColoursLast) {
    struct Case {
        std::size_t loci;
        std::size_t shown;
        bool colouredByLocus;
    };
    // The sizes sit on both sides of the limits: 10 loci still have a colour each, 11 do not, and
    // 45 is more than a chart shows at once.
    for (const Case c : {Case{3, 3, true}, Case{10, 10, true}, Case{11, 11, false}, Case{45, kChartTopLoci, false}}) {
        SCOPED_TRACE(c.loci);
        const std::string html = page(smallRun(DyadType::DD, names(c.loci), std::vector<int>(c.loci, 1)));
        const std::string chart = part(html, "<figure data-measure=\"Power\"", "</figure>");
        const std::string more = part(chart, "<details", "</details>");
        EXPECT_EQ(count(chart, "<rect class=\"bar\""), c.loci);
        // The count over the whole chart includes the bars inside the details block, so the
        // visible ones are the total less those.
        EXPECT_EQ(count(chart, "<rect class=\"bar\"") - count(more, "<rect class=\"bar\""), c.shown);
        EXPECT_EQ(more.empty(), c.shown == c.loci);
        if (!more.empty()) {
            // The literal 15 ties this test to a kChartTopLoci of 30 (45 - 30 = 15); changing that
            // constant means changing this text too.
            EXPECT_NE(more.find("<summary>The other 15 of 45 loci</summary>"), std::string::npos);
        }
        std::vector<std::string> fills = attributeValues(chart, "<rect class=\"bar\"", "fill");
        std::sort(fills.begin(), fills.end());
        // std::unique drops only neighbouring duplicates, so the fills must be sorted first.
        const std::size_t distinct = static_cast<std::size_t>(std::unique(fills.begin(), fills.end()) - fills.begin());
        EXPECT_EQ(distinct, c.colouredByLocus ? c.loci : 1u);
    }
}

// Strategies keep a colour each while there are colours enough; past that no colour is
// reused: every curve but greedy's is numbered on the curve and in the legend.
TEST(HtmlReport, PanelCurvesAreLabelledWhenColoursRunOut) {
    const RunResults run = smallRun(DyadType::DD, {"a", "b", "c"}, {1, 1, 1});
    for (const std::size_t strategies : {3u, 10u, 12u}) {
        SCOPED_TRACE(strategies);
        HtmlReportContext context;
        for (std::size_t s = 0; s < strategies; ++s)
            context.panel.push_back({"rank:M" + std::to_string(s), {0.2, 0.3 + 0.01 * double(s), 0.9}, 3});
        context.panel.push_back({"greedy", {0.5, 0.85, 0.9}, 2});
        std::ostringstream out;
        writeHtmlReport(out, run, context);
        const std::string chart = part(out.str(), "<section id=\"panel-size\">", "</section>");
        std::vector<std::string> strokes = attributeValues(chart, "<path class=\"strategy\"", "stroke");
        // Stops before back() and pop_back(), which are undefined on an empty vector.
        ASSERT_EQ(strokes.size(), strategies + 1);
        EXPECT_EQ(strokes.back(), "#000000");  // greedy
        // Greedy has a fixed colour of its own and must not count among the colours of the other
        // strategies.
        strokes.pop_back();
        std::sort(strokes.begin(), strokes.end());
        const std::size_t distinct = static_cast<std::size_t>(std::unique(strokes.begin(), strokes.end()) - strokes.begin());
        const bool labelled = strategies > 10;
        EXPECT_EQ(distinct, labelled ? 1u : strategies);
        EXPECT_EQ(count(chart, "class=\"curve-label\""), labelled ? strategies : 0u);
        // Labels count from 1 while the names count from 0, so rank:M11 is number 12 and exists
        // only in the run with twelve strategies.
        EXPECT_EQ(chart.find(">12 rank:M11</text>") != std::string::npos, labelled);
    }
}

// Names of any bytes never make the page invalid UTF-8.
TEST(HtmlReport, NamesOfAnyBytesGiveValidUtf8) {
    // Each of these letters takes two bytes, so five bytes hold two whole letters and the lead
    // byte of the third.
    const std::string cut = std::string("\xce\xb1\xce\xb2\xce\xb3").substr(0, 5);  // αβγ cut in γ
    std::ostringstream out;
    HtmlReportContext context;
    context.inputName = "\xff\xfe.dat";
    context.panel = {{"greedy", {0.5, 0.6}, 2}};
    writeHtmlReport(out, smallRun(DyadType::DD, {"\xff\xfe", cut}, {1, 1}), context);
    const std::string html = out.str();
    // validUtf8 returning the page unchanged means it found nothing left to replace.
    EXPECT_EQ(validUtf8(html), html);
    // Each invalid byte becomes its own replacement character: the two bytes ff fe give two, and
    // the single cut lead byte below gives one.
    EXPECT_NE(html.find(">\xef\xbf\xbd\xef\xbf\xbd<"), std::string::npos);
    EXPECT_NE(html.find(">\xce\xb1\xce\xb2\xef\xbf\xbd<"), std::string::npos);
    EXPECT_NE(html.find("<title>Velkonar report: \xef\xbf\xbd\xef\xbf\xbd.dat</title>"), std::string::npos);
}

TEST(HtmlReport, RelationshipsInWords) {
    EXPECT_EQ(relationshipInWords(DyadType::DD, {0.5, 0.25}), "full sibs (k1 0.5, k2 0.25)");
    EXPECT_EQ(relationshipInWords(DyadType::DD, {0, 0}), "unrelated (k1 0, k2 0)");
    // Coefficients that match no named relationship fall back to the bare numbers.
    EXPECT_EQ(relationshipInWords(DyadType::DD, {0.3, 0.1}), "the relationship k1 0.3, k2 0.1");
    // For HH only k2 appears in the words, though the pair passed in still has a k1 of 0.
    EXPECT_EQ(relationshipInWords(DyadType::HH, {0, 0.5}), "brothers of one mother (k2 0.5)");
}

}  // namespace
}  // namespace velkonar
