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

RunResults smallRun(DyadType dyad, std::vector<std::string> names, std::vector<int> dominance) {
    return fixtures::reportRun(dyad, std::move(names), std::move(dominance));
}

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
        const std::size_t end = html.find('>', at);
        const std::size_t name = html.find(" " + attribute + "=\"", at);
        if (name == std::string::npos || name > end) continue;
        const std::size_t start = name + attribute.size() + 3;
        values.push_back(html.substr(start, html.find('"', start) - start));
    }
    return values;
}

std::vector<std::string> tableMeasures(const std::string& html) {
    return attributeValues(html, "<th scope=\"col\" aria-sort=\"none\" data-measure=", "data-measure");
}

TEST(HtmlReport, NamesAreTextNeverMarkup) {
    const std::string html = page(smallRun(DyadType::DD, {"<b>&\"x'", "fca8"}, {1, 1}));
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
        valueOf(run.perLocus[2], Measure::Power) = std::numeric_limits<double>::quiet_NaN();
        const std::string html = page(run);
        // Columns the dyad type does not have are absent, not empty.
        EXPECT_EQ(tableMeasures(html), measureNames(run.parameters, false));
        EXPECT_EQ(tableMeasures(page(run, true)), measureNames(run.parameters, true));
        EXPECT_NE(html.find("title=\"undefined for dominant markers\""), std::string::npos);
        EXPECT_NE(html.find("title=\"not a number\""), std::string::npos);
        // One bar per locus with a value in the chart of a codominant-only measure.
        const std::size_t chart = html.find("<figure data-measure=\"ExclProb\"");
        ASSERT_NE(chart, std::string::npos);
        const std::string figure = html.substr(chart, html.find("</figure>", chart) - chart);
        std::size_t bars = 0;
        for (std::size_t at = figure.find("class=\"bar\""); at != std::string::npos;
             at = figure.find("class=\"bar\"", at + 1))
            ++bars;
        EXPECT_EQ(bars, 2u);
    }
}

// Each multilocus value is named by how it is formed: sums, means and products.
TEST(HtmlReport, MultilocusValuesAreNamedByTheirCombination) {
    const std::string html = page(smallRun(DyadType::DD, {"a", "b"}, {1, 1}), true);
    for (const char* label : {">Sum of RMSD_LL<", ">Mean of He<", ">Mean of PIC<", ">Product of NE_I<",
                              ">Product of NE_SI<", ">Power (analytical)<", ">Exclusion probability<"})
        EXPECT_NE(html.find(label), std::string::npos) << label;
    EXPECT_EQ(html.find(">Sum of He<"), std::string::npos);
}

TEST(HtmlReport, OneLocusAndNoLocusStillMakeAPage) {
    const std::string one = page(smallRun(DyadType::DD, {"only"}, {1}));
    EXPECT_NE(one.find("there are no multilocus values"), std::string::npos);
    const std::string none = page(smallRun(DyadType::HH, {}, {}));
    EXPECT_NE(none.find("<tbody>\n</tbody>"), std::string::npos);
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
    context.panel = {{"greedy", {0.5, 0.85, 0.9}, 2}, {"rank:Power", {0.4, kUndetermined, 0.9}, 3},
                     {"rank:R_Infor", {0.1, 0.2, 0.3}, std::nullopt}};
    std::ostringstream out;
    writeHtmlReport(out, run, context);
    const std::string html = out.str();
    const std::vector<std::string> drawn = attributeValues(html, "<path class=\"strategy\"", "data-strategy");
    const std::vector<std::string> shapes = attributeValues(html, "<path class=\"strategy\"", "d");
    EXPECT_EQ(drawn, (std::vector<std::string>{"rank:Power", "rank:R_Infor", "greedy"}));
    // An undetermined power breaks the curve: two pieces of one point each.
    EXPECT_EQ(std::count(shapes[0].begin(), shapes[0].end(), 'M'), 2);
    EXPECT_EQ(std::count(shapes[2].begin(), shapes[2].end(), 'L'), 2);
    EXPECT_NE(html.find("class=\"target\""), std::string::npos);
    EXPECT_NE(html.find("data-strategy=\"rank:R_Infor\" data-size=\"\">rank:R_Infor: no panel size reaches it"),
              std::string::npos);
}

TEST(HtmlReport, RelationshipsInWords) {
    EXPECT_EQ(relationshipInWords(DyadType::DD, {0.5, 0.25}), "full sibs (k1 0.5, k2 0.25)");
    EXPECT_EQ(relationshipInWords(DyadType::DD, {0, 0}), "unrelated (k1 0, k2 0)");
    EXPECT_EQ(relationshipInWords(DyadType::DD, {0.3, 0.1}), "the relationship k1 0.3, k2 0.1");
    EXPECT_EQ(relationshipInWords(DyadType::HH, {0, 0.5}), "brothers of one mother (k2 0.5)");
}

}  // namespace
}  // namespace velkonar
