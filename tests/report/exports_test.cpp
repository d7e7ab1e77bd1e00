#include "report/exports.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <sstream>

#include "common/text.h"
#include "measures/measures.h"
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

}  // namespace
}  // namespace velkonar
