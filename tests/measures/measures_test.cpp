// The measure table itself: rows that the outputs can tell apart, rows whose fields agree
// with each other, the runs and loci that have each measure, and the rank rules at the
// edges of their tests.
#include "measures/measures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "relationship/diversity.h"
#include "relationship/non_exclusion.h"
#include "measures/column_table.h"
#include "support/compare.h"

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
        // The page explains every column; the extra report's notes and the rank rule agree
        // on which value is better.
        ASSERT_NE(row.meaning, nullptr);
        EXPECT_GT(std::string(row.meaning).size(), 10u);
        if (row.description) {
            EXPECT_NE(std::string(row.description)
                          .find(betterValue(row) == Better::Smaller ? "smaller is better" : "larger is better"),
                      std::string::npos);
        }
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
        {RankRule::SmallestFirstWhenSpread, {0.3, 0.1, -1.0, 0.2}, {3, 1, 0, 2}},
        {RankRule::SmallestFirstWhenSpread, {0.0, 1e-20}, {1, 2}},
        {RankRule::SmallestFirstWhenSpread, {0.0, 9e-21}, {0, 0}},
        {RankRule::SmallestFirstWhenSpread, {nan, 0.4, 0.0}, {0, 2, 1}},
        {RankRule::SmallestFirstWhenSpread, {-1.0, -0.5}, {0, 0}},
    };
    for (const Case& c : cases) {
        std::string values;
        for (const double v : c.values) values += std::to_string(v) + " ";
        EXPECT_EQ(rankColumn(c.values, c.rule), c.ranks)
            << "rule " << static_cast<int>(c.rule) << ": " << values;
    }
}

// The measures on request stay out of the results file and of the plain exports, whatever
// the run; asked for, they follow the plain export columns in table order.
TEST(MeasuresOnRequest, ShownOnlyWhenAskedForAndNeverInTheResultsFile) {
    const std::vector<std::string> onRequest = {"He",    "Ae",    "PIC",  "NE_1P",
                                                "NE_2P", "NE_PP", "NE_I", "NE_SI"};
    for (const DyadType dyad : {DyadType::DD, DyadType::DH, DyadType::HH}) {
        for (const int replicates : {0, 1000}) {
            const RunParameters run = runOf(dyad, replicates);
            SCOPED_TRACE("dyad " + std::to_string(static_cast<int>(dyad)) + " replicates " +
                         std::to_string(replicates));
            std::vector<std::string> expected;
            for (const MeasureOutput output : {MeasureOutput::ResultsFile, MeasureOutput::Exports})
                for (const Measure m : measuresOf(run, output))
                    EXPECT_FALSE(measureRow(m).onRequest) << measureRow(m).exportName;
            for (const Measure m : measuresOf(run, MeasureOutput::Exports))
                expected.emplace_back(measureRow(m).exportName);
            expected.insert(expected.end(), onRequest.begin(), onRequest.end());
            std::vector<std::string> extended;
            for (const Measure m : measuresOf(run, MeasureOutput::ExportsWithExtraMeasures))
                extended.emplace_back(measureRow(m).exportName);
            EXPECT_EQ(extended, expected);
        }
    }
    for (const MeasureRow& row : measureTable()) {
        SCOPED_TRACE(row.exportName);
        EXPECT_EQ(row.description != nullptr, row.onRequest);
        if (row.onRequest) {
            EXPECT_STREQ(row.label, row.exportName);  // the extra report prints the name
            EXPECT_NE(row.compute, nullptr);
        }
    }
}

// Each row computes its own family's function, on the phenotypes of a dominant locus where
// the measure exists for one; the others stay undetermined there.
TEST(MeasuresOnRequest, RowsComputeTheirFunctionsDominantLociThePhenotypeForms) {
    using Function = double (*)(std::span<const double>);
    struct Case {
        Measure measure;
        Function codominant;
        Function dominant;  // null: no value for a dominant locus
    };
    const Case cases[] = {
        {Measure::ExpectedHeterozygosity, expectedHeterozygosity, dominantPhenotypeDiversity},
        {Measure::EffectiveAlleleCount, effectiveAlleleCount, nullptr},
        {Measure::PolymorphicInformationContent, polymorphicInformationContent, nullptr},
        {Measure::NonExclusionFirstParent, nonExclusionFirstParent, nullptr},
        {Measure::NonExclusionSecondParent, nonExclusionSecondParent, nullptr},
        {Measure::NonExclusionParentPair, nonExclusionParentPair, nullptr},
        {Measure::NonExclusionIdentity, identityOfUnrelated, dominantIdentityOfUnrelated},
        {Measure::NonExclusionSibIdentity, identityOfFullSibs, dominantIdentityOfFullSibs},
    };
    LocusData locus;
    locus.alleleCount = 2;
    locus.frequencies = {0.6, 0.4};
    const RunParameters run = runOf(DyadType::HH, 0);
    for (const Case& c : cases) {
        const MeasureRow& row = measureRow(c.measure);
        SCOPED_TRACE(row.exportName);
        EXPECT_TRUE(runHasMeasure(row, run));
        locus.dominance = 1;
        EXPECT_TRUE(locusHasMeasure(row, locus));
        EXPECT_EQ(row.compute(locus, run), c.codominant(locus.frequencies));
        locus.dominance = 2;
        EXPECT_EQ(locusHasMeasure(row, locus), c.dominant != nullptr);
        if (c.dominant) {
            EXPECT_EQ(row.compute(locus, run), c.dominant(locus.frequencies));
            EXPECT_NE(c.dominant(locus.frequencies), c.codominant(locus.frequencies));
        }
    }
}

TEST(MeasuresOnRequest, MultilocusMeansAndProductsOverTheLociThatHaveThem) {
    struct Case {
        std::vector<double> perLocus;
        std::optional<double> mean, product;
    };
    const Case cases[] = {
        {{0.5, -1.0, 0.25}, 0.375, 0.125},
        {{0.5, 0.0, 0.25}, 0.25, 0.0},  // 0 is a value
        {{-1.0, -1.0}, std::nullopt, std::nullopt},
        {{}, std::nullopt, std::nullopt},
        {{0.9}, 0.9, 0.9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.perLocus.size()) + " loci");
        EXPECT_EQ(meanOfDeterminedValues(c.perLocus), c.mean);
        EXPECT_EQ(productOfDeterminedValues(c.perLocus), c.product);
    }
    // Through the table: He takes the mean, NE_I the product.
    std::vector<LocusResults> results(4);
    const double he[] = {0.5, -1.0, 0.7}, id[] = {0.1, 0.2, -1.0};
    for (int i = 0; i < 3; ++i) {
        valueOf(results[i + 1], Measure::ExpectedHeterozygosity) = he[i];
        valueOf(results[i + 1], Measure::NonExclusionIdentity) = id[i];
    }
    const ColumnTable table =
        buildColumnTable(runOf(DyadType::DD, 0), results, MeasureOutput::ExportsWithExtraMeasures);
    const std::vector<std::optional<double>> all = multilocusValues(table, LocusResults{});
    auto at = [&](Measure m) {
        return all[static_cast<std::size_t>(
            std::find(table.measures.begin(), table.measures.end(), m) - table.measures.begin())];
    };
    EXPECT_NEAR(*at(Measure::ExpectedHeterozygosity), 0.6, testing::kExactRoundoff);
    EXPECT_NEAR(*at(Measure::NonExclusionIdentity), 0.02, testing::kExactRoundoff);
}

}  // namespace
}  // namespace velkonar
