// Whole results files from hand-made results, compared line by line with expected files
// under tests/report/golden/. On a mismatch the actual output is written beside the
// expected file as <name>.actual and the differing lines are printed.
// To regenerate the expected files deliberately (after checking the change by eye):
//   VELKONAR_UPDATE_GOLDEN=1 ./test_report --gtest_filter='ResultsFile*'
#include "report/results_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <iostream>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "measures/column_table.h"
#include "report/number_format.h"
#include "support/compare.h"
#include "support/golden.h"

namespace velkonar {
namespace {

// One case of the results file. The results list is one longer than the loci, so locus i has its
// values at i + 1, and entry 0 has to exist even with no loci. The name also gives the expected
// file its name and marks the case in a failing layout check.
struct Fixture {
    const char* name;
    RunParameters run;
    std::vector<LocusData> loci;
    std::vector<LocusResults> results;  // entry 0 multilocus, then one per locus
};

LocusData locus(const char* name) {
    LocusData d;
    d.name = name;
    return d;
}

// Measures in table order: IR, five estimator precisions, threshold, power, simulated
// threshold and power, Ir, exclusion probability.
LocusResults measures(double ir, std::array<double, 5> precision, double threshold,
                      double power, double simThreshold, double simPower, double ibd,
                      double exclusion) {
    LocusResults r;
    valueOf(r, Measure::RelationshipInformativeness) = ir;
    // The array follows the estimator order from LL to W, so the position in a fixture's list
    // decides which precision it fills.
    for (int k = LL; k <= W; ++k) valueOf(r, precisionOf(k)) = precision[k];
    valueOf(r, Measure::Threshold) = threshold;
    valueOf(r, Measure::Power) = power;
    valueOf(r, Measure::SimulatedThreshold) = simThreshold;
    valueOf(r, Measure::SimulatedPower) = simPower;
    valueOf(r, Measure::RelatednessInformativeness) = ibd;
    valueOf(r, Measure::ExclusionProbability) = exclusion;
    return r;
}

// Zero replicates stands for a run without simulation; from one on, the layout test expects two
// more lines in the multilocus section.
RunParameters runOf(DyadType dyad, int replicates) {
    RunParameters run;
    run.dyadType = dyad;
    run.simulationReplicates = replicates;
    return run;
}

std::vector<Fixture> fixtures() {
    constexpr double u = kUndetermined;
    std::vector<Fixture> all;
    // Four loci: a short name, a full-width one, an all-undetermined dominant locus;
    // exponents of three digits, rounding into the next power of ten, tied powers.
    all.push_back({"dd_simulation",
                   runOf(DyadType::DD, 1000),
                   {locus("ABC"), locus("LOCUS00002"), locus("Dom1      "), locus("D4")},
                   {measures(u, {u, u, u, u, u}, 12.34, 0.987654, 12.5, 0.99, u, 0.95),
                    measures(0.2345678, {12.3456, 9.99995, 1.5e-3, u, 150.0}, 2.3456, 0.5, 2.4,
                             0.51, 0.123, 0.3),
                    measures(0.5, {20.1, 11.0, 0.0, 3.0, 1e100}, 1e-100, 1.0, 0.0, 1.0, 0.456, 0.6),
                    measures(0.0, {u, u, u, u, u}, u, u, u, u, 0.0, u),
                    measures(0.1, {5.0, 12.0, 2.0, 4.0, 1.2345e123}, 3.0, 1.0, 3.1, 0.98, 0.789,
                             0.45)}});
    // Dominant loci only: no exclusion probabilities, one estimator never determined, a
    // negative value other than -1, tied R_Infor values.
    all.push_back({"dh_no_simulation",
                   runOf(DyadType::DH, 0),
                   {locus("M1"), locus("M2"), locus("M3")},
                   {measures(u, {u, u, u, u, u}, 4.5, 0.85, u, u, u, u),
                    measures(0.3, {u, 2.5, 3.5, 4.5, u}, 1.5, 0.4, u, u, 0.2, u),
                    measures(0.3, {u, 2.5, 1.0, 0.0, u}, 1.6, 0.4, u, u, -0.5, u),
                    measures(0.6, {u, 4.0, 2.0, 1.0, u}, 1.7, 0.7, u, u, 0.3, u)}});
    // Two loci at power 1: the Power coefficients are not finite.
    all.push_back({"hh_simulation",
                   runOf(DyadType::HH, 200),
                   {locus("H1"), locus("H2")},
                   {measures(u, {u, u, u, u, u}, 1.2, 1.0, 1.21, 1.0, u, 0.28),
                    measures(0.05, {1.0, 2.0, 3.0, u, u}, 0.5, 1.0, 0.52, 1.0, 0.01, 0.2),
                    measures(0.07, {0.5, 2.5, 2.0, u, u}, 0.7, 1.0, 0.69, 1.0, 0.02, 0.1)}});
    // One locus: no multilocus section, every coefficient 0.
    all.push_back({"one_locus",
                   runOf(DyadType::DD, 0),
                   {locus("SOLO")},
                   {measures(u, {u, u, u, u, u}, u, u, u, u, u, u),
                    measures(0.25, {3.0, 4.0, 5.0, 6.0, 7.0}, 2.0, 0.8, u, u, 0.05, 0.4)}});
    // Even without loci the multilocus entry is needed, as render reads results[0] and takes the
    // rest from begin() + 1.
    all.push_back({"zero_loci", runOf(DyadType::HH, 0), {}, {LocusResults{}}});
    return all;
}

// Splits the fixture's single list into the two parts RunResults holds, in the order of its
// members: parameters, loci, results per locus, multilocus results.
std::string render(const Fixture& f) {
    std::ostringstream out;
    writeResultsFile(out, RunResults{f.run, f.loci, {f.results.begin() + 1, f.results.end()}, f.results[0]});
    return out.str();
}

std::vector<std::string> splitLines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    // std::getline drops the line ends, so a final newline adds no empty entry and the line counts
    // below do not depend on it.
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

TEST(ResultsFile, MatchesGoldenFiles) {
    // The fixture dd_simulation is compared with tests/report/golden/dd_simulation.txt under the
    // source directory, so a new or renamed fixture needs an expected file of that name.
    for (const Fixture& f : fixtures())
        testing::expectMatchesGoldenFile(render(f), std::filesystem::path(VELKONAR_SOURCE_DIR) /
                                                        "tests/report/golden" /
                                                        (std::string(f.name) + ".txt"));
}

// Parses a 12- or 18-character scientific field, also the form without "E".
double parseScientific(const std::string& field) {
    // An exponent may come without the E, as in -1.2345-100. The search for its sign starts at 1
    // to pass over the sign of the number itself, here finding index 7 and giving -1.2345E-100. A
    // field of nothing but blanks makes substr throw.
    std::string text = field.substr(field.find_first_not_of(' '));
    if (text.find('E') == std::string::npos && text.find_first_of("+-", 1) != std::string::npos)
        text.insert(text.find_first_of("+-", 1), "E");
    return std::stod(text);
}

// Position of the first line, starting at from, that equals the given one entirely. If there is
// none the result is lines.size(), which fails the ASSERT_EQ on the position before it is used as
// an index.
std::size_t indexOf(const std::vector<std::string>& lines, const std::string& line,
                    std::size_t from = 0) {
    for (std::size_t i = from; i < lines.size(); ++i)
        if (lines[i] == line) return i;
    return lines.size();
}

// Layout rules checked on every fixture, independently of the expected files: field
// positions, the values in them, and the empty lines between sections.
TEST(ResultsFile, LayoutRules) {
    const std::string rule(133, '-');
    for (const Fixture& f : fixtures()) {
        SCOPED_TRACE(f.name);
        // The expected values come from the library's own table, ranks and correlations, so this
        // test checks where and how they are printed, not whether the statistics are right.
        const ColumnTable table = buildColumnTable(f.run, std::span<const LocusResults>(f.results).subspan(1));
        const ColumnSummary summary = summarizeColumns(table);
        const std::size_t c = table.labels.size();
        const std::size_t loci = f.loci.size();
        const std::vector<std::string> lines = splitLines(render(f));
        ASSERT_GT(lines.size(), 30u);
        EXPECT_EQ(lines[0], rule);
        EXPECT_EQ(lines[1], std::string(34, ' ') + "Output from Velkonar");
        EXPECT_EQ(lines[2], rule);
        EXPECT_EQ(lines[3].substr(0, 60),
                  "Locus            R_Infor    RMSD(LL)    RMSD(QG)     RMSD(R)");
        EXPECT_EQ(lines[3].size(), 12 + 12 * c);
        // Rows, then Mean and SD: every value stands under its label and reads back.
        for (std::size_t i = 0; i <= loci + 2; ++i) {
            if (i == loci) {
                EXPECT_EQ(lines[4 + i], "");
                continue;
            }
            const std::string& line = lines[4 + i];
            const bool row = i < loci;
            ASSERT_EQ(line.size(), 12 + 12 * c + (row ? 2 : 0)) << line;
            if (row) {
                // Names are padded and cut to ten characters, so ABC and LOCUS00002 both fill a
                // 12-character field with the blank and brace before them.
                EXPECT_EQ(line.substr(0, 12), " {" + (f.loci[i].name + "          ").substr(0, 10));
                EXPECT_EQ(line.substr(line.size() - 2), "},");
            }
            if (!row) {
                EXPECT_EQ(line.substr(0, 12), i == loci + 1 ? "      Mean  " : "        SD  ");
            }
            for (std::size_t col = 0; col < c; ++col) {
                const double want = row ? table.values[col][i]
                                        : (i == loci + 1 ? summary.mean : summary.sd)[col];
                const double got = parseScientific(line.substr(12 + 12 * col, 12));
                // The tolerance is relative to the value, so very large and very small exponents
                // are held to the same digits, and a zero has to read back as exactly zero.
                EXPECT_NEAR(got, want, testing::quotedDecimals(4) * std::fabs(want))
                    << "line " << 5 + i << " column " << col;
            }
        }
        const std::size_t lastNote = indexOf(lines, "        ExclProb denotes parentage exclusion probability");
        // Four heading lines, the rows, then the empty line, Mean and SD, one more line, and 11
        // from the first note to the last. With 2 loci the first note is at 10 and the last at 21.
        ASSERT_EQ(lastNote, 4 + loci + 3 + 1 + 11);
        EXPECT_EQ(lines[lastNote - 11], "NOTE 1: RMSD=-1 denotes UNDEFINED or UNCALCULATED");
        for (std::size_t k = 1; k <= 3; ++k) EXPECT_EQ(lines[lastNote + k], "");
        EXPECT_EQ(lines[lastNote + 4], rule);
        EXPECT_EQ(lines[lastNote + 5], "  Rank order of markers in terms of information content");
        // Ranking rows carry the ranks of rankMarkers under their labels.
        const MarkerRanks ranks = rankMarkers(table);
        const std::size_t rankHeader = lastNote + 7;
        // The ranking has one column per label of rankMarkers, which need not be all c columns of
        // the table.
        EXPECT_EQ(lines[rankHeader].size(), 12 + 12 * ranks.labels.size());
        for (std::size_t i = 0; i < loci; ++i) {
            const std::string& line = lines[rankHeader + 1 + i];
            ASSERT_EQ(line.size(), 12 + 12 * ranks.labels.size());
            for (std::size_t m = 0; m < ranks.labels.size(); ++m) {
                EXPECT_EQ(lines[rankHeader].substr(12 + 12 * m, 12), alignRight(ranks.labels[m], 12));
                EXPECT_EQ(std::stoi(line.substr(12 + 12 * m, 12)), ranks.ranks[m][i]);
            }
        }
        const std::size_t rankNote = rankHeader + loci + 2;
        EXPECT_EQ(lines[rankNote], "NOTE: 0 indicates that rank order undetermined for a locus");
        EXPECT_EQ(lines[rankNote - 1], "");
        // Correlations: header of 263 characters, each coefficient under its column label.
        const std::size_t title = indexOf(lines, "Spearman rank-order correlation coefficient");
        ASSERT_EQ(title, rankNote + 4);
        EXPECT_EQ(lines[title - 2], "");
        EXPECT_EQ(lines[title + 1], "");
        EXPECT_EQ(lines[title + 2], rule);
        EXPECT_EQ(lines[title + 3], "");
        const std::string& header = lines[title + 4];
        ASSERT_EQ(header.size(), 263u);
        const auto matrix = rankCorrelations(table);
        // Only pairs above the diagonal are printed, so the last column has no row of its own and
        // column 0 no place as a column: its 12 characters hold the row label, and column j starts
        // at 12 * j.
        for (std::size_t r = 0; r + 1 < c; ++r) {
            const std::string& line = lines[title + 5 + r];
            ASSERT_EQ(line.size(), 12 * c) << line;
            EXPECT_EQ(line.substr(0, 12), alignRight(table.labels[r], 12));
            // Columns 1 to r are blank. In row 2, characters 12 to 35 are empty and the first
            // coefficient, for column 3, starts at 36.
            EXPECT_EQ(line.substr(12, 12 * r), std::string(12 * r, ' '));
            for (std::size_t j = r + 1; j < c; ++j) {
                EXPECT_EQ(header.substr(12 * j, 12), alignRight(table.labels[j], 12));
                EXPECT_EQ(line.substr(12 * j, 12), formatFixed(matrix[r][j], 12, 4));
            }
        }
        const std::size_t lastRow = title + 4 + c - 1;
        // With at most one locus there is nothing to combine, and the file ends at the last
        // correlation row.
        if (loci <= 1) {
            EXPECT_EQ(lines.size(), lastRow + 1);
            continue;
        }
        // Multilocus summary: two empty lines after its closing rule, one before each value.
        EXPECT_EQ(lines[lastRow + 3], rule);
        EXPECT_EQ(lines[lastRow + 4], "  Multilocus measurements of information content");
        EXPECT_EQ(lines[lastRow + 5], rule);
        EXPECT_EQ(lines[lastRow + 6], "");
        // Steps over pairs of an empty line and a value line until the closing NOTE, leaving at on
        // the empty line before it.
        std::size_t at = lastRow + 7;
        for (; at + 1 < lines.size() && lines[at].empty() && !lines[at + 1].empty() &&
               lines[at + 1].rfind("NOTE", 0) != 0;
             at += 2) {
            const std::string& line = lines[at + 1];
            EXPECT_TRUE(line.size() == 63 + 18 || line.size() == 32 + 18) << line;
            EXPECT_EQ(line[line.size() - 19], ' ') << line;  // labels end with a blank
        }
        const auto multilocus = multilocusValues(table, f.results[0]);
        std::size_t precisionLines = 0;
        // The number of precision lines varies with the data: a measure is counted if it is
        // combined over loci and has a multilocus value.
        for (std::size_t col = 0; col < c; ++col)
            precisionLines += measureRow(table.measures[col]).multilocus ==
                                  MultilocusRule::CombinedOverLoci &&
                              multilocus[col].has_value();
        const auto valueLines = (f.run.simulationReplicates >= 1 ? 5 : 3) + precisionLines;
        // Each value takes two lines. With simulation and two determined precisions that is 5 + 2
        // = 7 values, so at ends 14 lines after the first empty line.
        EXPECT_EQ(at, lastRow + 7 + 2 * valueLines);
        EXPECT_EQ(at + 2, lines.size());
        EXPECT_EQ(lines.back(), "NOTE: MultiLocus RMSD is calculated using loci for which single "
                                "locus RMSD is calculable");
    }
}

TEST(ResultsFile, RejectsMismatchedResultCount) {
    const std::vector<LocusData> loci{locus("A"), locus("B")};
    std::ostringstream out;
    // Two loci with the results of one must be refused rather than written with values missing or
    // shifted.
    EXPECT_THROW(writeResultsFile(out, RunResults{runOf(DyadType::DD, 0), loci, {LocusResults{}}, {}}),
                 std::invalid_argument);
}

}  // namespace
}  // namespace velkonar
