// The measure table itself: rows that the outputs can tell apart, rows whose fields agree
// with each other, the runs and loci that have each measure, and the rank rules at the
// edges of their tests.
#include "report/measures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <limits>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "report/column_table.h"

namespace velkonar {
namespace {

RunParameters runOf(DyadType dyad, int replicates) {
    RunParameters run;
    run.dyadType = dyad;
    run.simulationReplicates = replicates;
    return run;
}

// R and pandas take these as column names without quoting.
bool isIdentifier(const std::string& name) {
    if (name.empty() || std::isdigit(static_cast<unsigned char>(name[0]))) return false;
    return std::all_of(name.begin(), name.end(), [](char ch) {
        return std::isalnum(static_cast<unsigned char>(ch)) || ch == '_';
    });
}

TEST(MeasureTable, LabelsAndExportNamesAreUnique) {
    std::set<std::string> labels;
    std::set<std::string> names;
    for (const MeasureRow& row : measureTable()) {
        const std::string name = row.exportName;
        EXPECT_TRUE(isIdentifier(name)) << "export name '" << name << "'";
        EXPECT_TRUE(names.insert(name).second) << "export name " << name << " twice";
        if (!row.inResultsFile) continue;
        // Labels are printed right-aligned in 12-character fields.
        EXPECT_GT(std::string(row.label).size(), 0u) << name;
        EXPECT_LT(std::string(row.label).size(), 12u) << name;
        EXPECT_TRUE(labels.insert(row.label).second) << "label " << row.label << " twice";
    }
    EXPECT_EQ(measureTable().size(), kMeasureCount);
}

// Fields that only make sense together: a wrong combination would crash (a missing
// combine function) or lose a value silently (a multilocus value without its line).
TEST(MeasureTable, FieldsOfEachRowAgree) {
    for (const MeasureRow& row : measureTable()) {
        SCOPED_TRACE(row.exportName);
        EXPECT_EQ(&measureRow(row.id), &row);
        EXPECT_EQ(row.combine != nullptr, row.multilocus == MultilocusRule::CombinedOverLoci);
        EXPECT_EQ(row.multilocusLabel != nullptr,
                  row.inResultsFile && row.multilocus != MultilocusRule::None);
        if (row.compute) {
            EXPECT_NE(row.analysis, nullptr);
        }
        EXPECT_NE(row.dyadTypes & kEveryDyadType, 0u);
        EXPECT_EQ(row.dyadTypes & ~static_cast<unsigned>(kEveryDyadType), 0u);
    }
}

// The exports show every column of the results file, in its order, under today's names.
TEST(MeasureTable, ExportsShowTheResultsFileColumnsUnderTheirStableNames) {
    const std::map<std::string, std::string> stable = {
        {"R_Infor", "R_Infor"},      {"RMSD(LL)", "RMSD_LL"}, {"RMSD(QG)", "RMSD_QG"},
        {"RMSD(R)", "RMSD_R"},       {"RMSD(LR)", "RMSD_LR"}, {"RMSD(W)", "RMSD_W"},
        {"Threshould", "Threshold"}, {"Power", "Power"},      {"SimuThrshld", "SimuThreshold"},
        {"SimuPower", "SimuPower"},  {"r_Infor", "r_Infor"},  {"ExclProb", "ExclProb"}};
    for (const DyadType dyad : {DyadType::DD, DyadType::DH, DyadType::HH}) {
        for (const int replicates : {0, 1000}) {
            const RunParameters run = runOf(dyad, replicates);
            SCOPED_TRACE("dyad " + std::to_string(static_cast<int>(dyad)) + " replicates " +
                         std::to_string(replicates));
            const std::vector<Measure> file = measuresOf(run, MeasureOutput::ResultsFile);
            const std::vector<Measure> exports = measuresOf(run, MeasureOutput::Exports);
            EXPECT_TRUE(std::includes(exports.begin(), exports.end(), file.begin(), file.end()));
            for (const Measure m : file)
                EXPECT_EQ(measureRow(m).exportName, stable.at(measureRow(m).label));
        }
    }
}

TEST(MeasureTable, RunsAndLociThatHaveAMeasure) {
    struct Case {
        Measure measure;
        DyadType dyad;
        int replicates;
        bool has;
    };
    const Case cases[] = {
        {Measure::PrecisionR, DyadType::HH, 0, true},
        {Measure::PrecisionLR, DyadType::HH, 0, false},
        {Measure::PrecisionLR, DyadType::DH, 0, true},
        {Measure::PrecisionW, DyadType::DH, 0, false},
        {Measure::PrecisionW, DyadType::DD, 0, true},
        {Measure::SimulatedPower, DyadType::DD, 0, false},
        {Measure::SimulatedPower, DyadType::DD, -3, false},
        {Measure::SimulatedThreshold, DyadType::HH, 1, true},  // one replicate turns it on
        {Measure::Power, DyadType::HH, 0, true},
        {Measure::ExclusionProbability, DyadType::HH, 0, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(runHasMeasure(measureRow(c.measure), runOf(c.dyad, c.replicates)), c.has)
            << measureRow(c.measure).exportName << " dyad " << static_cast<int>(c.dyad)
            << " replicates " << c.replicates;
    // Only dominance 1 is codominant.
    LocusData locus;
    for (const int dominance : {1, 2, 0}) {
        locus.dominance = dominance;
        EXPECT_EQ(locusHasMeasure(measureRow(Measure::ExclusionProbability), locus), dominance == 1);
        EXPECT_TRUE(locusHasMeasure(measureRow(Measure::RelationshipInformativeness), locus));
    }
}

// Each rule at the edges of its test, worked by hand.
TEST(RankColumn, RulesAtTheEdgesOfTheirTests) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        RankRule rule;
        std::vector<double> values;
        std::vector<int> ranks;
    };
    const Case cases[] = {
        {RankRule::WhenSpread, {0.0, 1e-20}, {2, 1}},     // spread of exactly 1e-20 ranks
        {RankRule::WhenSpread, {0.0, 9e-21}, {0, 0}},
        {RankRule::WhenSpread, {-1.0, -1.0 + 1e-12}, {0, 0}},  // spread, but all negative
        {RankRule::WhenSpread, {nan, 0.5, 0.2}, {0, 1, 2}},   // NaN spreads like -1
        {RankRule::WhenLargestPositive, {1e-20, 0.0}, {0, 0}},  // not above 1e-20
        {RankRule::WhenLargestPositive, {2e-20, 0.0}, {1, 2}},
        {RankRule::WhenLargestPositive, {nan, nan}, {0, 0}},
        {RankRule::Always, {0.0, 0.0, -1.0}, {2, 1, 0}},
        {RankRule::Always, {nan, 0.0}, {0, 1}},
        {RankRule::NotRanked, {0.3, 0.5}, {0, 0}},
        {RankRule::Always, {}, {}},
    };
    for (const Case& c : cases) {
        std::string values;
        for (const double v : c.values) values += std::to_string(v) + " ";
        EXPECT_EQ(rankColumn(c.values, c.rule), c.ranks)
            << "rule " << static_cast<int>(c.rule) << ": " << values;
    }
}

}  // namespace
}  // namespace velkonar
