#include "report/exports.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>
#include <algorithm>

#include "common/text.h"
#include "measures/measures.h"
#include "report/extra_report.h"
#include "report/html_report.h"
#include "report/report_run.h"

namespace velkonar {
namespace {

nlohmann::json jsonOf(const RunResults& run) {
    std::ostringstream out;
    writeJson(out, run);
    EXPECT_EQ(validUtf8(out.str()), out.str());
    return nlohmann::json::parse(out.str());
}

// The JSON coefficient of two measures, found by their export names.
nlohmann::json coefficient(const nlohmann::json& doc, const std::string& a, const std::string& b) {
    const nlohmann::json& labels = doc.at("spearman").at("labels");
    const auto at = [&](const std::string& name) {
        for (std::size_t k = 0; k < labels.size(); ++k)
            if (labels[k] == name) return k;
        ADD_FAILURE() << name << " is not a label";
        return std::size_t{0};
    };
    return doc.at("spearman").at("matrix").at(at(a)).at(at(b));
}

// A coefficient that says nothing is null, whatever the results file prints for it.
TEST(JsonExport, SpearmanCoefficientsThatSayNothingAreNull) {
    struct Case {
        const char* what;
        std::vector<double> x;  // RMSD_QG of each locus
        std::vector<double> y;  // Power
        bool determined;
    };
    const Case cases[] = {
        {"both spread", {0.1, 0.3, 0.2}, {0.2, 0.1, 0.3}, true},
        {"undetermined at every locus", {-1, -1, -1}, {0.2, 0.1, 0.3}, false},
        {"one locus has both", {0.1, -1, -1}, {0.2, 0.1, 0.3}, false},
        {"tied where both are", {0.1, 0.3, -1}, {0.4, 0.4, 0.3}, false},
        {"two loci have both", {0.1, 0.3, -1}, {0.4, 0.5, 0.3}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RunResults run = fixtures::reportRun(DyadType::DD, {"a", "b", "c"}, {1, 1, 1});
        for (std::size_t i = 0; i < 3; ++i) {
            valueOf(run.perLocus[i], Measure::PrecisionQG) = c.x[i];
            valueOf(run.perLocus[i], Measure::Power) = c.y[i];
        }
        const nlohmann::json doc = jsonOf(run);
        EXPECT_EQ(coefficient(doc, "RMSD_QG", "Power").is_number(), c.determined);
        EXPECT_EQ(coefficient(doc, "Power", "RMSD_QG"), coefficient(doc, "RMSD_QG", "Power"));
        EXPECT_EQ(coefficient(doc, "RMSD_QG", "RMSD_QG"), 1.0);  // the unit diagonal stays
        EXPECT_TRUE(coefficient(doc, "R_Infor", "Power").is_number());
    }
}

// Names of any bytes: invalid sequences become U+FFFD, valid ones stay.
TEST(JsonExport, NamesOfAnyBytesGiveValidUtf8) {
    const std::string cut = std::string("\xce\xb1\xce\xb2\xce\xb3").substr(0, 5);  // αβγ cut in γ
    RunResults run = fixtures::reportRun(DyadType::DD, {"\xff\xfe", cut, "\xce\xb1\xce\xb2\xce\xb3"}, {1, 2, 1});
    run.parameters.outputFileName = "\xc3(.out";
    const nlohmann::json doc = jsonOf(run);
    EXPECT_EQ(doc.at("loci").at(0).at("name"), "\xef\xbf\xbd\xef\xbf\xbd");
    EXPECT_EQ(doc.at("loci").at(1).at("name"), "\xce\xb1\xce\xb2\xef\xbf\xbd");
    EXPECT_EQ(doc.at("loci").at(2).at("name"), "\xce\xb1\xce\xb2\xce\xb3");
    EXPECT_EQ(doc.at("parameters").at("outputFileName"), "\xef\xbf\xbd(.out");
}

// The precisions of the weighted estimates are values of all loci only, shown with
// --extra-measures itself: in the multilocus TSV (after the other values, without ranks),
// the JSON's multilocus values, the extra report's multilocus lines and the page's whole
// panel; never in a per-locus section, and not with the measures --extra implies.
TEST(MultilocusOnlyMeasures, ShownInTheMultilocusOutputsOnlyWhenAskedFor) {
    RunResults run = fixtures::reportRun(DyadType::DD, {"a", "b", "c"}, {1, 1, 1});
    const char* names[5] = {"WRMSD_LL", "WRMSD_QG", "WRMSD_R", "WRMSD_LR", "WRMSD_W"};
    for (int h = 0; h < 5; ++h) valueOf(run.multilocus, weightedPrecisionOf(h)) = 10.0 + h;
    struct Outputs {
        std::string tsv, multilocus, json, extra, html;
    };
    const auto outputs = [&](bool everyMeasure) {
        const ExportOptions options{.extraMeasures = true, .everyMeasure = everyMeasure};
        std::ostringstream tsv, multilocus, json, extra, html;
        writeTsv(tsv, run, options);
        writeMultilocusTsv(multilocus, run, options);
        writeJson(json, run, options);
        writeExtraReport(extra, run, everyMeasure);
        HtmlReportContext context;
        context.extraMeasures = true;
        context.everyMeasure = everyMeasure;
        writeHtmlReport(html, run, context);
        return Outputs{tsv.str(), multilocus.str(), json.str(), extra.str(), html.str()};
    };
    const Outputs implied = outputs(false), asked = outputs(true);
    for (const std::string* text : {&implied.tsv, &implied.multilocus, &implied.json, &implied.extra,
                                    &implied.html, &asked.tsv})
        EXPECT_EQ(text->find("WRMSD"), std::string::npos) << *text;
    EXPECT_EQ(asked.tsv, implied.tsv);

    // The multilocus TSV: the implied header with the five columns before the ranks.
    const auto fields = [](const std::string& line) {
        std::vector<std::string> out;
        std::istringstream in(line);
        for (std::string f; std::getline(in, f, '\t');) out.push_back(f);
        return out;
    };
    std::istringstream lines(asked.multilocus);
    std::string header, row;
    std::getline(lines, header);
    std::getline(lines, row);
    const std::vector<std::string> h = fields(header), r = fields(row);
    std::vector<std::string> expected = fields(implied.multilocus.substr(0, implied.multilocus.find('\n')));
    const auto ranks = std::find_if(expected.begin(), expected.end(),
                                    [](const std::string& f) { return f.starts_with("rank_"); });
    expected.insert(ranks, names, names + 5);
    EXPECT_EQ(h, expected);
    ASSERT_EQ(r.size(), h.size());
    for (int e = 0; e < 5; ++e) {
        const auto at = static_cast<std::size_t>(std::find(h.begin(), h.end(), names[e]) - h.begin());
        EXPECT_EQ(r[at], std::to_string(10 + e)) << names[e];
    }

    const nlohmann::json doc = nlohmann::json::parse(asked.json);
    for (int e = 0; e < 5; ++e) EXPECT_EQ(doc.at("multilocus").at(names[e]), 10.0 + e) << names[e];
    EXPECT_EQ(doc.at("measures"), nlohmann::json::parse(implied.json).at("measures"));
    EXPECT_FALSE(doc.at("loci").at(0).at("values").contains("WRMSD_LL"));

    // The extra report: a multilocus line each, after the per-locus sections, which stay.
    const std::size_t multilocusSection = asked.extra.find("Multilocus measurements");
    ASSERT_NE(multilocusSection, std::string::npos);
    EXPECT_EQ(asked.extra.substr(0, multilocusSection), implied.extra.substr(0, multilocusSection));
    EXPECT_NE(asked.extra.find("MultiLocus WRMSD_R: "), std::string::npos);
    EXPECT_NE(asked.extra.find("1.200000E+01\n"), std::string::npos);

    // The page: rows of the whole panel, no column of the locus table.
    EXPECT_NE(asked.html.find("<tr data-measure=\"WRMSD_LR\">"), std::string::npos);
    EXPECT_NE(asked.html.find("<td data-value=\"13\">13</td>"), std::string::npos);
    EXPECT_EQ(asked.html.find("data-measure=\"WRMSD_LR\" title"), std::string::npos);
    EXPECT_EQ(asked.html.substr(asked.html.find("<section id=\"loci\">")),
              implied.html.substr(implied.html.find("<section id=\"loci\">")));
}

}  // namespace
}  // namespace velkonar
