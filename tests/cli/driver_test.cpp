// Whole runs inside the test process: the console transcript, every early end, the
// independence of the results from the thread count, the random streams across loci, and
// the golden results files with their values recomputed independently.
#include "cli/run_command.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <memory>
#include <set>
#include <sstream>

#include "common/stop.h"
#include "relationship/diversity.h"
#include "relationship/exclusion.h"
#include "relationship/non_exclusion.h"
#include "measures/measures.h"
#include "cli/whole_run_util.h"

namespace velkonar {
namespace {

using namespace wholerun;

// A processor clock that advances a quarter second at every reading, so that the timed
// stops end at once.
int clockReads = 0;
double quarterSecondClock() { return 0.25 * clockReads++; }

// One console with its own captured streams. The console points at the streams beside it, so a
// Session has to stay where it was built; runIn makes a new one for each run, which keeps
// transcripts apart and starts the clock at 0.
struct Session {
    std::istringstream in;
    std::ostringstream out, err;
    Console console;
    explicit Session(const std::string& answers, bool batch = false) : in(answers) {
        console.in = &in;
        console.out = &out;
        console.err = &err;
        console.processorSeconds = &quarterSecondClock;
        console.batch = batch;
        clockReads = 0;
    }
};

struct LocusSpec {
    std::string name;
    // 1 marks a codominant locus; the tests treat other values as dominant, and the inputs here
    // use 2.
    int dominance;
    double errorRate;
    std::string frequencies;  // as written in the file
};

// An input file of the given statements; the loci follow the run settings.
std::string inputFile(const std::string& results, int dyad,
                      const std::vector<std::string>& relationships, const std::string& prior,
                      int replicates, int seed, const std::vector<LocusSpec>& loci) {
    // The order of the statements is the order in which the program reads them, so a line moved
    // here changes the meaning of those after it. How many numbers a line holds depends on the
    // dyad code: for 4 a relationship has two and the prior three, for 2 and 3 a relationship has
    // one and the prior two.
    std::ostringstream f;
    f << results << "\n" << dyad << "\n" << relationships.size() << "\n";
    for (const std::string& r : relationships) f << r << "\n";
    f << prior << "\n0.05\n0.0001\n1000000\n" << replicates << "\n" << seed << "\n"
      << loci.size() << "\n12\n";
    // The number of alleles is counted from the frequencies as written, absent ones included: "0.5
    // 0 0.5" is declared as 3, although the program then reports 2 alleles.
    for (const LocusSpec& l : loci)
        f << l.name << "\n" << l.dominance << "\n" << l.errorRate << "\n"
          << words(l.frequencies).size() << "\n" << l.frequencies << "\n";
    return f.str();
}

struct RunOutcome {
    int status;
    std::string out, err;
};

// Runs in `folder` (the working directory for the run) with the given options.
RunOutcome runIn(const fs::path& folder, RunOptions options, const std::string& answers,
                 bool batch = false) {
    // Input and results names are mostly relative, so the directory has to change before the run
    // starts. Being declared first, this object is also destroyed last, after the session has been
    // used.
    WorkingDirectory here(folder);
    Session session(answers, batch);
    const int status = runVelkonar(options, session.console);
    return {status, session.out.str(), session.err.str()};
}

const std::string kKeyPrompt =
    "\n\n\nPress any number/letter key and \"enter\" key to STOP the program\n";

TEST(WholeRun, ConsoleTranscriptOfASuccessfulRunAndItsQuietForm) {
    TempDir dir;
    // The three names are 1, 10 and 11 letters long, to show padding, an exact fit and a cut in
    // the ten-character name column.
    writeFile(dir / "VELKONAR.DAT",
              inputFile("short.out", 2, {"0.5", "0"}, "1 1", 0, 1,
                        {{"a", 1, 0.01, "0.4 0.6"},
                         {"tenletters", 1, 0.01, "0.5 0 0.5"},
                         {"elevenchars", 1, 0.01, "0.2 0.3 0.5"}}));
    const RunOutcome loud = runIn(dir.path(), {}, "x\n");
    EXPECT_EQ(loud.status, kExitSuccess);
    EXPECT_EQ(loud.err, "");
    // "elevenchars" loses its last letter, and "tenletters" shows 2 alleles because its middle
    // frequency is 0.
    const std::string locusLines =
        "Locus      1  :  a          #Alleles=     2\n"
        "Locus      2  :  tenletters #Alleles=     2\n"
        "Locus      3  :  elevenchar #Alleles=     3\n";
    // The blanks after the file name are padding and belong to the expected text. This part is
    // kept apart from the locus lines because the quiet run still prints it.
    const std::string completion =
        "\nProgram completed successfully!\n"
        "Analysis results are in file short.out       \n" +
        kKeyPrompt;
    EXPECT_EQ(loud.out, locusLines + completion);
    const std::string results = readFile(dir / "short.out");
    EXPECT_EQ(listFolder(dir.path()), (std::vector<std::string>{"VELKONAR.DAT", "short.out"}));

    // Without this removal the last check could read the file of the first run and pass even if
    // the quiet run wrote nothing.
    fs::remove(dir / "short.out");
    RunOptions quiet;
    quiet.quiet = true;
    const RunOutcome hushed = runIn(dir.path(), quiet, "x\n");
    EXPECT_EQ(hushed.status, kExitSuccess);
    EXPECT_EQ(hushed.out, completion);
    EXPECT_EQ(readFile(dir / "short.out"), results);
}

TEST(WholeRun, EveryEarlyEndLeavesNoResultsAndNoTemporaryFile) {
    const std::vector<LocusSpec> goodLoci = {{"L1", 1, 0.01, "0.4 0.6"}, {"L2", 1, 0.01, "0.3 0.7"}};
    const std::string good = inputFile("res.out", 2, {"0.5", "0"}, "1 1", 10, 1, goodLoci);
    // find returns the line end before 0.05, so adding 1 keeps that line end, and the four
    // characters of the number become "abc". All other lines keep their place, so the failure
    // concerns this one value.
    std::string badLevel = good;
    badLevel.replace(badLevel.find("\n0.05\n") + 1, 4, "abc");
    struct Case {
        std::string what;
        std::string input;  // empty: no input file
        std::string answers;
        std::optional<std::string> outputPath;
        std::optional<std::string> tsvPath;
        int status;
        std::vector<std::string> stdoutHas;
        std::vector<std::string> stderrHas;
    };
    // In the answers, "n" and "No" refuse a question, while "x" is there for the key prompt. An
    // empty list of texts means that stream is not checked, and an empty path leaves that option
    // unset.
    const Case cases[] = {
        {"unreadable significance level", badLevel, "x\n", {}, {}, kExitDataError,
         {"Errors in DATA. Insufficient/incorrect data or format.", kKeyPrompt},
         {"significance level"}},
        {"identical relationships refused", inputFile("res.out", 2, {"0.5", "0.5"}, "1 1", 10, 1, goodLoci),
         "n\n", {}, {}, kExitRefused,
         {"At least 2 relationships to be distinguished are identical.", " Program stopped\n"}, {}},
        {"too steep prior refused", inputFile("res.out", 2, {"0.5", "0"}, "0.4 1", 10, 1, goodLoci),
         "No\n", {}, {}, kExitRefused, {"too steep", " Program stopped\n"}, {}},
        {"locus with one allele",
         inputFile("res.out", 2, {"0.5", "0"}, "1 1", 10, 1, {goodLoci[0], {"single", 1, 0.01, "1"}}),
         "", {}, {}, kExitDataError, {"Locus single     has only ONE allele.\nProgram stopped!\n"}, {}},
        {"frequencies not summing to one",
         inputFile("res.out", 2, {"0.5", "0"}, "1 1", 10, 1, {{"bad", 1, 0.01, "0.5 0.4"}}), "",
         {}, {}, kExitDataError,
         {"Locus bad        has allele frequencies that do not sum to 1.\nProgram stopped!\n"}, {}},
        {"missing input file", "", "x\n", {}, {}, kExitDataError,
         {"\nInput file \"VELKONAR.DAT\" does not exist!\n", "\n  re-run the program\n", kKeyPrompt},
         {}},
        {"results folder missing", good, "x\n", "nofolder/res.out", {}, kExitOutputError,
         {"nofolder/res.out"}, {"nofolder/res.out"}},
        {"results path is a folder", good, "x\n", "sub", {}, kExitOutputError, {"\"sub\""}, {"sub"}},
        {"export folder missing", good, "x\n", {}, "nofolder/run.tsv", kExitOutputError, {},
         {"nofolder/run.tsv"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        // Made in every case, although just one case names it as its results file, so that the
        // cases start from the same folder.
        fs::create_directory(dir / "sub");
        if (!c.input.empty()) writeFile(dir / "VELKONAR.DAT", c.input);
        // Taken after the input file and the folder are in place, so any difference at the end is
        // something the run left behind or removed.
        const std::vector<std::string> before = listFolder(dir.path());
        RunOptions options;
        options.outputPath = c.outputPath;
        options.tsvPath = c.tsvPath;
        const RunOutcome r = runIn(dir.path(), options, c.answers);
        EXPECT_EQ(r.status, c.status) << r.out << r.err;
        for (const std::string& s : c.stdoutHas)
            EXPECT_NE(r.out.find(s), std::string::npos) << "stdout lacks [" << s << "]:\n" << r.out;
        for (const std::string& s : c.stderrHas)
            EXPECT_NE(r.err.find(s), std::string::npos) << "stderr lacks [" << s << "]:\n" << r.err;
        EXPECT_EQ(r.out.find("Program completed successfully!"), std::string::npos);
        // Files that cannot be written are found before the results file is.
        EXPECT_EQ(listFolder(dir.path()), before);
        EXPECT_TRUE(listFolder(dir / "sub").empty());
    }
}

// ---- The measures on request ----

// The columns --extra-measures adds, in their order.
const std::vector<std::string> kExtraNames = {"He",    "Ae",    "PIC",  "NE_1P",
                                              "NE_2P", "NE_PP", "NE_I", "NE_SI"};

// The value each extra column must hold for a locus: the functions of its family, on the
// phenotypes of a dominant locus; nullopt where the measure does not exist.
std::optional<double> expectedExtraValue(const std::string& name, const std::vector<double>& p,
                                         bool dominant) {
    // Three of the eight measures exist for a dominant locus. For the other five the tests expect
    // NA in the export, null in the JSON and -1 in the report.
    if (dominant) {
        if (name == "He") return dominantPhenotypeDiversity(p);
        if (name == "NE_I") return dominantIdentityOfUnrelated(p);
        if (name == "NE_SI") return dominantIdentityOfFullSibs(p);
        return std::nullopt;
    }
    if (name == "He") return expectedHeterozygosity(p);
    if (name == "Ae") return effectiveAlleleCount(p);
    if (name == "PIC") return polymorphicInformationContent(p);
    if (name == "NE_1P") return nonExclusionFirstParent(p);
    if (name == "NE_2P") return nonExclusionSecondParent(p);
    if (name == "NE_PP") return nonExclusionParentPair(p);
    if (name == "NE_I") return identityOfUnrelated(p);
    // The last name is not compared: whatever is none of the names above ends here, so callers
    // must pass names from kExtraNames.
    return identityOfFullSibs(p);
}

struct Tsv {
    std::vector<std::string> header;
    std::vector<std::vector<std::string>> rows;
    // Looks a column up by its exact name. Throwing on an unknown name makes the test fail with
    // that name instead of indexing past the end of a row.
    std::size_t column(const std::string& name) const {
        const auto at = std::find(header.begin(), header.end(), name);
        if (at == header.end()) throw std::runtime_error("no TSV column " + name);
        return static_cast<std::size_t>(at - header.begin());
    }
    // NA becomes nullopt; other text must start with a number, or std::stod throws. The row index
    // is not checked here, so callers rely on the row counts asserted in SetUp.
    std::optional<double> value(std::size_t row, const std::string& name) const {
        const std::string& field = rows[row][column(name)];
        if (field == "NA") return std::nullopt;
        return std::stod(field);
    }
};

Tsv readTsv(const fs::path& path) {
    const std::vector<std::string> lines = splitLines(readFile(path));
    Tsv t;
    // An empty file gives no header and no rows, which the later count checks report; without this
    // return lines[0] would be out of range.
    if (lines.empty()) return t;
    t.header = splitTabs(lines[0]);
    for (std::size_t i = 1; i < lines.size(); ++i) t.rows.push_back(splitTabs(lines[i]));
    return t;
}

// Measure names of a TSV header: the columns between the locus data and the ranks.
std::vector<std::string> measureColumns(const std::vector<std::string>& header) {
    // rfind with position 0 can match at the start of the name and nowhere else, so this finds the
    // first column whose name begins with "rank_".
    const auto ranks = std::find_if(header.begin(), header.end(), [](const std::string& h) {
        return h.rfind("rank_", 0) == 0;
    });
    // The 3 skips locus, alleles and dominance. A header with fewer than three columns would make
    // this range invalid.
    return std::vector<std::string>(header.begin() + 3, ranks);
}

// The export name of a report label.
std::string exportNameOf(const std::string& label) {
    // Report and exports may name a measure differently, so the rank columns of the two can be
    // compared only through this table. An unknown label throws rather than yielding a wrong
    // column.
    for (const MeasureRow& row : measureTable())
        if (label == row.label) return row.exportName;
    throw std::runtime_error("no measure labelled " + label);
}

// Loci of both marker types and of few and many alleles.
const std::vector<LocusSpec> kExtraLoci = {{"m5", 1, 0.01, "0.1 0.15 0.2 0.25 0.3"},
                                           {"dom", 2, 0.01, "0.7 0.3"},
                                           {"s2", 1, 0.001, "0.4 0.6"},
                                           {"s3", 1, 0.01, "0.2 0.3 0.5"},
                                           {"m4", 1, 0.02, "0.1 0.2 0.3 0.4"}};

// One run on kExtraLoci without the measures on request and one with them (exports and
// the extra report), made once for the ExtraMeasures tests.
struct ExtraMeasureRuns {
    // Held as a member so that the folder lives as long as the shared results: two later tests
    // copy their input file from it.
    TempDir dir;
    // -1 means that the run was not made. If the plain run fails, the second is not started and
    // its status stays -1.
    int plainStatus = -1, extraStatus = -1;
    std::string extraMessages;     // the console and standard error of the run with them
    std::string results;           // the results file of the plain run
    std::string resultsWithExtra;  // and of the run with the measures
    std::string extraTsv;          // extra.tsv as written
    Tsv before, after;             // plain.tsv, extra.tsv
    Tsv allBefore, all;            // their multilocus rows
    nlohmann::json doc;            // extra.json
    ResultsFile file, report;      // the results file and the extra report
};

const ExtraMeasureRuns& extraMeasureRuns() {
    // The static local makes both runs at the first call, and later calls return the same object,
    // const so that no test changes what the others see. An early return leaves the remaining
    // members empty but also a status other than success, which SetUp checks before a test body
    // uses them.
    static const std::unique_ptr<ExtraMeasureRuns> runs = [] {
        auto r = std::make_unique<ExtraMeasureRuns>();
        const fs::path& dir = r->dir.path();
        // Zero replicates keep the simulated columns out of these files.
        writeFile(dir / "VELKONAR.DAT",
                  inputFile("x.out", 4, {"0.5 0.25", "0 0"}, "1 1 1", 0, 1, kExtraLoci));
        RunOptions plain;
        plain.tsvPath = "plain.tsv";
        plain.tsvMultilocusPath = "plain-all.tsv";
        plain.jsonPath = "plain.json";
        r->plainStatus = runIn(dir, plain, "", true).status;
        if (r->plainStatus != kExitSuccess) return r;
        // Both runs write x.out, so the plain one has to be read before the second run replaces
        // it.
        r->results = readFile(dir / "x.out");

        RunOptions extra;
        extra.tsvPath = "extra.tsv";
        extra.tsvMultilocusPath = "extra-all.tsv";
        extra.jsonPath = "extra.json";
        extra.extraPath = "report.txt";  // implies the measures on request
        const RunOutcome run = runIn(dir, extra, "", true);
        r->extraStatus = run.status;
        r->extraMessages = run.out + run.err;
        if (r->extraStatus != kExitSuccess) return r;
        r->resultsWithExtra = readFile(dir / "x.out");
        r->extraTsv = readFile(dir / "extra.tsv");
        r->before = readTsv(dir / "plain.tsv");
        r->after = readTsv(dir / "extra.tsv");
        r->allBefore = readTsv(dir / "plain-all.tsv");
        r->all = readTsv(dir / "extra-all.tsv");
        r->doc = nlohmann::json::parse(readFile(dir / "extra.json"));
        r->file = parseResults(r->results);
        r->report = parseResults(readFile(dir / "report.txt"));
        return r;
    }();
    return *runs;
}

class ExtraMeasures : public ::testing::Test {
protected:
    // A failed ASSERT here keeps the test body from running. The tests can therefore index the
    // locus rows up to kExtraLoci.size() and row 0 of the multilocus export without checking
    // again.
    void SetUp() override {
        ASSERT_EQ(runs.plainStatus, kExitSuccess);
        ASSERT_EQ(runs.extraStatus, kExitSuccess) << runs.extraMessages;
        ASSERT_EQ(runs.after.rows.size(), kExtraLoci.size());
        ASSERT_EQ(runs.all.rows.size(), 1u);
        ASSERT_EQ(runs.report.loci.size(), kExtraLoci.size());
    }
    // The values of an extra column, -1 where a locus has none.
    std::vector<double> extraColumn(const std::string& name) const {
        // The -1 keeps one entry per locus, in locus order, so that two columns can be paired by
        // position.
        std::vector<double> v;
        for (std::size_t i = 0; i < kExtraLoci.size(); ++i)
            v.push_back(runs.after.value(i, name).value_or(-1.0));
        return v;
    }
    // Each test gets its own fixture object, but this reference leads all of them to the same two
    // runs.
    const ExtraMeasureRuns& runs = extraMeasureRuns();
};

TEST_F(ExtraMeasures, LeaveTheResultsFileAsItIs) { EXPECT_EQ(runs.resultsWithExtra, runs.results); }

// The plain columns, then the extra ones, in the values and in the ranks.
TEST_F(ExtraMeasures, FollowThePlainColumnsInTheExportHeaders) {
    // The plain names come from the plain run's header rather than from a list kept here, so a new
    // plain measure needs no change in this test.
    std::vector<std::string> names = measureColumns(runs.before.header);
    names.insert(names.end(), kExtraNames.begin(), kExtraNames.end());
    std::vector<std::string> header = {"locus", "alleles", "dominance"};
    header.insert(header.end(), names.begin(), names.end());
    // Every value column has a rank column. The ranks come after all the values and in the same
    // order, so the extra values stand between the plain values and the first rank.
    for (const std::string& n : names) header.push_back("rank_" + n);
    EXPECT_EQ(runs.after.header, header);
    EXPECT_EQ(runs.doc.at("measures"), names);
}

// The plain columns unchanged, to the character, per locus and in the multilocus row.
TEST_F(ExtraMeasures, LeaveThePlainExportColumnsAsTheyAre) {
    // Columns are looked up by name because the extra values push the rank columns to the right.
    // The fields are compared as text, so even a change in the number of digits would show.
    for (std::size_t i = 0; i < kExtraLoci.size(); ++i)
        for (std::size_t c = 0; c < runs.before.header.size(); ++c)
            EXPECT_EQ(runs.after.rows[i][runs.after.column(runs.before.header[c])], runs.before.rows[i][c])
                << kExtraLoci[i].name << " " << runs.before.header[c];
    for (std::size_t c = 0; c < runs.allBefore.header.size(); ++c)
        EXPECT_EQ(runs.all.rows[0][runs.all.column(runs.allBefore.header[c])], runs.allBefore.rows[0][c]);
}

// Each value is its function's, on the phenotypes of a dominant locus; NA and null where
// the measure does not exist.
TEST_F(ExtraMeasures, ExportTheValuesOfTheirFormulas) {
    for (std::size_t i = 0; i < kExtraLoci.size(); ++i) {
        SCOPED_TRACE(kExtraLoci[i].name);
        std::vector<double> p;
        // The same text that went into the input file is converted here, so the expected values
        // start from the numbers written there.
        for (const std::string& w : words(kExtraLoci[i].frequencies)) p.push_back(std::stod(w));
        for (const std::string& name : kExtraNames) {
            const std::optional<double> expected = expectedExtraValue(name, p, kExtraLoci[i].dominance != 1);
            const nlohmann::json& json = runs.doc.at("loci").at(i).at("values").at(name);
            if (!expected) {
                EXPECT_FALSE(runs.after.value(i, name)) << name;
                EXPECT_TRUE(json.is_null()) << name;
                continue;
            }
            ASSERT_TRUE(runs.after.value(i, name)) << name;
            // Equality without a tolerance is intended: the exports must carry enough digits for
            // the double to come back unchanged.
            EXPECT_EQ(*runs.after.value(i, name), *expected) << name;
            EXPECT_EQ(json.get<double>(), *expected) << name;
        }
        // A dominant locus has no NE_2P to compare, so the relation is checked for codominant
        // loci.
        if (kExtraLoci[i].dominance == 1) {
            EXPECT_NEAR(*runs.after.value(i, "NE_2P"), 1.0 - *runs.after.value(i, "ExclProb"),
                        testing::kExactRoundoff);
        }
    }
}

// Rank 1 to the largest He, Ae, PIC and to the smallest NE_*; none without a value.
TEST_F(ExtraMeasures, RankTheLargestDiversityAndTheSmallestNonExclusionFirst) {
    for (const std::string& name : kExtraNames) {
        // The measures beginning with NE_ are better when small, He, Ae and PIC when large.
        const bool smallerIsBetter = name.rfind("NE_", 0) == 0;
        for (std::size_t i = 0; i < kExtraLoci.size(); ++i) {
            const std::optional<double> v = runs.after.value(i, name);
            const std::string& rank = runs.after.rows[i][runs.after.column("rank_" + name)];
            if (!v) {
                EXPECT_EQ(rank, "NA") << name << " " << kExtraLoci[i].name;
                continue;
            }
            // The rank is one more than the number of strictly better loci: with two better ones
            // it is 3. Equal values share a rank, and the next value skips a place, as in 1, 2, 2,
            // 4. Loci without a value are not counted as better.
            int better = 0;
            for (std::size_t j = 0; j < kExtraLoci.size(); ++j) {
                const std::optional<double> w = runs.after.value(j, name);
                if (w && (smallerIsBetter ? *w < *v : *w > *v)) ++better;
            }
            EXPECT_EQ(rank, std::to_string(better + 1)) << name << " " << kExtraLoci[i].name;
        }
    }
}

// The multilocus row: means of He, Ae, PIC and products of NE_* over the loci that have
// them, the same in the JSON.
TEST_F(ExtraMeasures, CombineTheLociByMeanOrProductInTheMultilocusRow) {
    for (const std::string& name : kExtraNames) {
        const bool product = name.rfind("NE_", 0) == 0;
        // Each starts from the neutral value of its operation, 1 for the product and 0 for the
        // sum.
        double combined = product ? 1.0 : 0.0;
        int n = 0;
        for (std::size_t i = 0; i < kExtraLoci.size(); ++i)
            if (const std::optional<double> v = runs.after.value(i, name)) {
                combined = product ? combined * *v : combined + *v;
                ++n;
            }
        // The divisor counts the loci that have the measure: for Ae and PIC it is 4 of the 5,
        // since "dom" has neither. It cannot be zero, because the other four loci are codominant.
        if (!product) combined /= n;
        ASSERT_TRUE(runs.all.value(0, name)) << name;
        EXPECT_NEAR(*runs.all.value(0, name), combined, testing::kExactRoundoff * combined) << name;
        EXPECT_EQ(runs.doc.at("multilocus").at(name).get<double>(), *runs.all.value(0, name)) << name;
    }
    // Exclusion over several loci is 1 minus the product of the loci's non-exclusions, so the
    // relation of a single locus holds for the combined row as well. The dominant locus is left
    // out on both sides.
    EXPECT_NEAR(*runs.all.value(0, "NE_2P"), 1.0 - *runs.all.value(0, "ExclProb"), testing::kExactRoundoff);
}

// The extra report keeps every column, correlation and multilocus line of the results
// file as printed there, and adds the extra columns.
TEST_F(ExtraMeasures, ExtraReportKeepsTheResultsFileAndAddsTheirColumns) {
    const ResultsFile& file = runs.file;
    const ResultsFile& report = runs.report;
    // The extra labels must follow the plain ones. The loops below rely on this: a column index
    // taken from the results file then means the same column in the report.
    std::vector<std::string> labels = file.labels;
    labels.insert(labels.end(), kExtraNames.begin(), kExtraNames.end());
    EXPECT_EQ(report.labels, labels);
    for (std::size_t i = 0; i < kExtraLoci.size(); ++i)
        for (std::size_t c = 0; c < file.labels.size(); ++c)
            EXPECT_EQ(report.loci[i].fields[c], file.loci[i].fields[c]) << file.labels[c];
    // The key is a pair of column indices, valid in both files because the plain columns come
    // first in each.
    for (const auto& [pair, printed] : file.correlations)
        EXPECT_EQ(report.correlations.at(pair), printed);
    for (const auto& [label, value] : file.multilocus) EXPECT_EQ(report.multilocusValue(label), value);
}

// The extra report prints the exported values, ranks and multilocus values.
TEST_F(ExtraMeasures, ExtraReportPrintsTheExportedValuesAndRanks) {
    const ResultsFile& report = runs.report;
    for (std::size_t i = 0; i < kExtraLoci.size(); ++i) {
        for (const std::string& name : kExtraNames) {
            const std::string& printed = report.loci[i].fields[report.column(name)];
            const std::optional<double> v = runs.after.value(i, name);
            if (!v) {
                EXPECT_EQ(trim(printed), "-1.0000E+00") << name;
                continue;
            }
            // The report rounds, so the exported value may lie up to half a unit of the last
            // printed digit away; for 1.2345E-01 that is 0.000005.
            EXPECT_LE(std::fabs(*parseNumber(printed) - *v), halfUlp(printed) * testing::kPrintedSlack)
                << name << " " << i;
        }
        // These follow rankLabels, which need not hold every column, so the index k must not be
        // used for report.labels.
        const std::vector<int>& ranks = report.ranks[i].second;
        for (std::size_t k = 0; k < report.rankLabels.size(); ++k) {
            const std::string& exported =
                runs.after.rows[i][runs.after.column("rank_" + exportNameOf(report.rankLabels[k]))];
            // The report prints 0 where the export says NA.
            EXPECT_EQ(ranks[k] == 0 ? "NA" : std::to_string(ranks[k]), exported) << report.rankLabels[k];
        }
    }
    for (const std::string& name : kExtraNames) {
        // The extra measures go by the same name in report and export, so the label can be built
        // without exportNameOf.
        const std::optional<std::string> printed = report.multilocusValue("MultiLocus " + name + ":");
        ASSERT_TRUE(printed) << name;
        EXPECT_LE(std::fabs(*parseNumber(*printed) - *runs.all.value(0, name)),
                  halfUlp(*printed) * testing::kPrintedSlack)
            << name;
    }
}

// The correlations of the extra columns are those of their values: NE_2P = 1 - ExclProb
// ranks the loci in reverse.
TEST_F(ExtraMeasures, ExtraReportCorrelatesTheirValues) {
    const ResultsFile& report = runs.report;
    // Both measures exist at all five loci, so extraColumn puts no -1 into this comparison. The
    // tolerance is that of a coefficient printed to four decimals.
    EXPECT_NEAR(std::stod(report.correlations.at({report.column("He"), report.column("NE_I")})),
                spearman(extraColumn("He"), extraColumn("NE_I")), testing::quotedDecimals(4));
    // The dominant locus has neither measure and must stay out. Counted with -1 in both columns,
    // it would be lowest in both and spoil the perfect reverse order.
    EXPECT_NEAR(std::stod(report.correlations.at({report.column("ExclProb"), report.column("NE_2P")})),
                -1.0, testing::quotedDecimals(4));
}

// --extra-measures alone: the same exports, no report.
TEST_F(ExtraMeasures, FlagAloneWritesTheSameExportsAndNoReport) {
    TempDir dir;
    writeFile(dir / "VELKONAR.DAT", readFile(runs.dir / "VELKONAR.DAT"));
    RunOptions flag;
    flag.tsvPath = "flag.tsv";
    flag.extraMeasures = true;
    ASSERT_EQ(runIn(dir.path(), flag, "", true).status, kExitSuccess);
    // The two runs differ in how the measures were asked for, not in the input, so the file must
    // agree byte for byte.
    EXPECT_EQ(readFile(dir / "flag.tsv"), runs.extraTsv);
    EXPECT_FALSE(fs::exists(dir / "report.txt"));
}

// A report that fails while it is written (its name leaves no room for the temporary file
// beside it) ends the run with status 5 once the results file and the exports before it
// are complete.
TEST_F(ExtraMeasures, UnwritableReportEndsTheRunAfterTheOtherOutputs) {
    TempDir dir;
    writeFile(dir / "VELKONAR.DAT", readFile(runs.dir / "VELKONAR.DAT"));
    RunOptions unwritable;
    unwritable.tsvPath = "late.tsv";
    // Common file systems allow 255 bytes in a name. These 250 fit, but not with the addition that
    // the temporary file's name needs.
    unwritable.extraPath = std::string(250, 'r');
    const RunOutcome failed = runIn(dir.path(), unwritable, "", true);
    EXPECT_EQ(failed.status, kExitOutputError);
    EXPECT_NE(failed.err.find("cannot write export file " + *unwritable.extraPath),
              std::string::npos)
        << failed.err;
    // Comparing contents rather than mere existence shows that both files were finished before the
    // failure.
    EXPECT_EQ(readFile(dir / "x.out"), runs.results);
    EXPECT_EQ(readFile(dir / "late.tsv"), runs.extraTsv);
}

// Inputs whose r_Infor integrals span several batches, so that more threads do split the work.
std::vector<std::pair<std::string, std::string>> parallelInputs() {
    // The first text labels the trace; the dyad is set by the code in the input, 4 for DD, 3 for
    // DH and 2 for HH. Every input has replicates, so the simulated figures are compared across
    // thread counts as well.
    return {
        {"DD", inputFile("p.out", 4, {"0.5 0.25", "0 0", "0.5 0"}, "1 1 1", 50, 3,
                         {{"d5", 1, 0.01, "0.1 0.15 0.2 0.25 0.3"}, {"dom", 2, 0.01, "0.7 0.3"}})},
        {"DH", inputFile("p.out", 3, {"1", "0"}, "2 1", 50, 3,
                         {{"h5", 1, 0.01, "0.1 0.15 0.2 0.25 0.3"}, {"dom", 2, 0.01, "0.7 0.3"}})},
        {"HH", inputFile("p.out", 2, {"0.5", "0"}, "1 2", 50, 3,
                         {{"a9", 1, 0.01, "0.1 0.1 0.1 0.1 0.1 0.1 0.1 0.1 0.2"},
                          {"b3", 1, 0.01, "0.2 0.3 0.5"}})},
        // Loci of very different cost, so that they finish out of order when measured side
        // by side, and a multilocus merge of many streams.
        {"DD, six loci", inputFile("p.out", 4, {"0.5 0.25", "0 0"}, "1 1 1", 200, 5,
                                   {{"m9", 1, 0.01, "0.05 0.05 0.1 0.1 0.1 0.1 0.15 0.15 0.2"},
                                    {"s2", 1, 0.001, "0.4 0.6"},
                                    {"m6", 1, 0.01, "0.1 0.1 0.1 0.2 0.2 0.3"},
                                    {"dom", 2, 0.01, "0.7 0.3"},
                                    {"m7", 1, 0.02, "0.1 0.1 0.1 0.1 0.2 0.2 0.2"},
                                    {"s3", 1, 0.01, "0.2 0.3 0.5"}})},
    };
}

TEST(WholeRun, ResultsDoNotDependOnTheThreadCount) {
    for (const auto& [dyad, input] : parallelInputs()) {
        SCOPED_TRACE(dyad);
        TempDir dir;
        writeFile(dir / "VELKONAR.DAT", input);
        std::vector<std::string> files, transcripts;
        for (unsigned threads : {1u, 2u, 3u, 0u}) {  // 0: every processor
            RunOptions options;
            options.threads = threads;
            const RunOutcome r = runIn(dir.path(), options, "", true);
            ASSERT_EQ(r.status, kExitSuccess);
            // Each run writes the same p.out, so the text has to be collected before the next one
            // starts.
            files.push_back(readFile(dir / "p.out"));
            transcripts.push_back(r.out);
        }
        // The single-thread run at index 0 is the reference. The index is a place in the list and
        // not a thread count: setting 3 is the run with 0, on every processor.
        for (std::size_t t = 1; t < files.size(); ++t) {
            EXPECT_EQ(files[t], files[0]) << "thread setting " << t;
            EXPECT_EQ(transcripts[t], transcripts[0]) << "thread setting " << t;
        }
        // Equal files could also be equally incomplete, so this makes sure that the multilocus
        // part was reached.
        EXPECT_NE(files[0].find("Multilocus measurements"), std::string::npos);
    }
}

// Matches the column labels SimuThrshld and SimuPower. Multilocus lines are marked with
// "(simulation)" instead and need a check of their own.
bool isSimulationColumn(const std::string& label) { return label.rfind("Simu", 0) == 0; }

TEST(WholeRun, RandomStreamsRunOnAcrossLociAndFollowTheSeed) {
    const LocusSpec a{"A", 1, 0.01, "0.2 0.3 0.5"}, b{"B", 1, 0.02, "0.1 0.2 0.3 0.4"};
    TempDir dir;
    // Writes the input, runs it in the shared folder and returns the results text, replacing the
    // files of the call before. Without a seed in the options the 11 in the input file applies.
    auto run = [&](const std::vector<LocusSpec>& loci, std::optional<int> seed) {
        writeFile(dir / "VELKONAR.DAT",
                  inputFile("s.out", 2, {"0.5", "0"}, "1 1", 2000, 11, loci));
        RunOptions options;
        options.seed = seed;
        // ASSERT_EQ would not compile here, because it returns without a value and this lambda
        // returns a string.
        EXPECT_EQ(runIn(dir.path(), options, "", true).status, kExitSuccess);
        return readFile(dir / "s.out");
    };
    const std::string both = run({a, b}, {});
    EXPECT_EQ(run({a, b}, {}), both) << "the same seed must reproduce the file";
    // The second run has locus B by itself with the same seed. If every locus began again from the
    // seed, B would get the same simulated figures in both files.
    const ResultsFile pair = parseResults(both), alone = parseResults(run({b}, {}));
    const TableRow& bAfterA = pair.loci[1];
    const TableRow& bAlone = alone.loci[0];
    // One differing field is enough: rounded figures from different draws may agree by chance, so
    // it would be wrong to demand a difference in each.
    bool simulatedDiffer = false;
    for (std::size_t c = 0; c < pair.labels.size(); ++c) {
        if (isSimulationColumn(pair.labels[c]))
            simulatedDiffer = simulatedDiffer || bAfterA.fields[c] != bAlone.fields[c];
        else
            EXPECT_EQ(bAfterA.fields[c], bAlone.fields[c]) << pair.labels[c];
    }
    EXPECT_TRUE(simulatedDiffer) << "locus B must draw where locus A stopped, not from the seed";

    // Another seed through the options: only what the simulation decides changes.
    const ResultsFile seeded = parseResults(run({a, b}, 12345));
    bool changed = false;
    for (std::size_t i = 0; i < pair.loci.size(); ++i)
        for (std::size_t c = 0; c < pair.labels.size(); ++c) {
            if (isSimulationColumn(pair.labels[c]))
                changed = changed || pair.loci[i].fields[c] != seeded.loci[i].fields[c];
            else
                EXPECT_EQ(pair.loci[i].fields[c], seeded.loci[i].fields[c]) << pair.labels[c];
        }
    EXPECT_TRUE(changed);
    // The simulated threshold has no rank, which leaves SimuPower as the one ranking that a new
    // seed may change.
    for (std::size_t k = 0; k < pair.rankLabels.size(); ++k)
        if (pair.rankLabels[k] != "SimuPower") {
            for (std::size_t i = 0; i < pair.ranks.size(); ++i)
                EXPECT_EQ(pair.ranks[i].second[k], seeded.ranks[i].second[k]);
        }
    // A correlation depends on the seed as soon as one of its two columns is simulated, so both
    // have to be tested.
    for (const auto& [pairIndex, value] : pair.correlations)
        if (!isSimulationColumn(pair.labels[pairIndex.first]) &&
            !isSimulationColumn(pair.labels[pairIndex.second])) {
            EXPECT_EQ(value, seeded.correlations.at(pairIndex));
        }
    // Lines are compared by position, label and value together, so a line added or moved by the
    // seed would fail here too.
    for (std::size_t m = 0; m < pair.multilocus.size(); ++m) {
        if (pair.multilocus[m].first.find("(simulation)") != std::string::npos) continue;
        EXPECT_EQ(pair.multilocus[m], seeded.multilocus[m]);
    }
    // The label is matched letter for letter with what the results file prints, so its spelling
    // here has to follow the program's.
    const std::string simulated = "MultiLocus Threshould (simulation) for likelihood ratio test:";
    // A line missing from both files would give two equal strings and fail the check as well.
    EXPECT_NE(pair.multilocusValue(simulated).value_or(""),
              seeded.multilocusValue(simulated).value_or(""));
}

// ---- Golden results files ----

struct GoldenLocus {
    bool dominant;
    double errorRate;
    std::vector<double> frequencies;  // after the removal of absent alleles
};

struct GoldenCase {
    std::string name;         // <name>.dat is the input, <name>.out the golden results
    std::string resultsName;  // the results-file name the input gives
    RunParameters run;        // what the recomputations need
    std::vector<GoldenLocus> loci;
};

// Sets the fields that the recomputations need and leaves the others of RunParameters at their
// defaults, so the result is not meant to drive a whole run.
RunParameters parameters(DyadType dyad, std::vector<Relationship> relationships, double noIbd,
                         double ibd1, double ibd2, int replicates) {
    RunParameters p;
    p.dyadType = dyad;
    p.relationships = std::move(relationships);
    p.priorNoIbd = noIbd;
    p.priorIbd1 = ibd1;
    p.priorIbd2 = ibd2;
    p.simulationReplicates = replicates;
    return p;
}

// The values of the golden inputs, restated for the recomputations.
std::vector<GoldenCase> goldenCases() {
    // These values must be changed together with the .dat files, since the golden numbers are
    // recomputed from them. The second case has 0 replicates and so covers the table without
    // simulated columns.
    return {
        {"dd_simulated", "dd.out",
         parameters(DyadType::DD, {{0.5, 0.25}, {0, 0}, {0.5, 0}}, 1, 1, 1, 400),
         {{false, 0.01, {0.34, 0.33, 0.33}},
          {true, 0.02, {0.64, 0.36}},
          {false, 0.005, {0.7, 0.1, 0.1, 0.1}}}},
        {"dh_plain", "dh.out", parameters(DyadType::DH, {{1, 0}, {0, 0}, {0.5, 0}}, 1, 2, 0, 0),
         {{false, 0.01, {0.3, 0.7}}, {true, 0.01, {0.4, 0.6}}, {false, 0.001, {0.25, 0.25, 0.5}}}},
        {"hh_simulated", "hh.out",
         parameters(DyadType::HH, {{0, 0.5}, {0, 0}, {0, 0.25}}, 1, 0, 1, 300),
         {{false, 0.02, {0.3, 0.7}}, {false, 0.01, {0.2, 0.3, 0.5}}, {false, 0.01, {0.6, 0.3, 0.1}}}},
    };
}

std::vector<std::string> expectedLabels(const RunParameters& run) {
    const std::vector<std::string> estimators = {"RMSD(LL)", "RMSD(QG)", "RMSD(R)", "RMSD(LR)",
                                                 "RMSD(W)"};
    // The list is ordered so that each dyad type uses a leading part of it: DD all five
    // estimators, DH the first four, HH the first three. HH with replicates thus has 1 + 3 + 2 + 2
    // + 2 = 10 columns, and DH without them 1 + 4 + 2 + 2 = 9.
    const std::size_t e = run.dyadType == DyadType::DD ? 5 : run.dyadType == DyadType::DH ? 4 : 3;
    std::vector<std::string> labels = {"R_Infor"};
    labels.insert(labels.end(), estimators.begin(), estimators.begin() + static_cast<long>(e));
    labels.insert(labels.end(), {"Threshould", "Power"});
    if (run.simulationReplicates >= 1) labels.insert(labels.end(), {"SimuThrshld", "SimuPower"});
    labels.insert(labels.end(), {"r_Infor", "ExclProb"});
    return labels;
}

// |printed - value| within the printed precision (plus a hair for the recomputation).
void expectPrinted(const std::string& field, double value, const std::string& what) {
    // A failed ASSERT leaves this helper, not its caller, so the remaining fields are still
    // checked.
    const std::optional<double> printed = parseNumber(field);
    ASSERT_TRUE(printed) << what << ": [" << field << "]";
    EXPECT_LE(std::fabs(*printed - value),
              halfUlp(field) * testing::kPrintedSlack + testing::kAccumulatedRoundoff * std::fabs(value))
        << what << ": printed " << field << ", recomputed " << value;
}

// Checks a results file against itself and against separate formulas. R_Infor, r_Infor and
// ExclProb are recomputed from the allele frequencies; means, deviations, ranks, correlations and
// estimator sums come from the printed columns, so their tolerances have to cover the rounding of
// every value that goes in.
void checkGoldenValues(const ResultsFile& r, const GoldenCase& g) {
    ASSERT_EQ(r.labels, expectedLabels(g.run));
    ASSERT_EQ(r.loci.size(), g.loci.size());
    // R_Infor and r_Infor are two different columns whose names differ in the case of one letter.
    const std::size_t cR = r.column("R_Infor"), cr = r.column("r_Infor"),
                      cPE = r.column("ExclProb");
    // Gathers 1 - ExclProb over the codominant loci, for the multilocus line further down. If all
    // loci were dominant it would stay 1 and the combined exclusion would be 0.
    double product = 1.0;
    for (std::size_t i = 0; i < g.loci.size(); ++i) {
        const GoldenLocus& l = g.loci[i];
        const std::string where = g.name + " locus " + r.loci[i].name;
        expectPrinted(r.loci[i].fields[cR],
                      directRelationshipInformation(g.run.dyadType, l.frequencies, l.errorRate,
                                                    l.dominant, g.run.relationships),
                      where + " R_Infor");
        // The program integrates over the prior to its own stopping rules (Romberg to a
        // relative 1e-6, and for DD an inner Simpson rule to 1 %), which shows in the last
        // printed digits; an accurate quadrature must agree within those rules' reach.
        const double ir = quadratureRelatednessInformation(g.run.dyadType, l.frequencies,
                                                           l.errorRate, l.dominant, g.run);
        const double reach =
            g.run.dyadType == DyadType::DD ? testing::kNestedSimpsonReach : testing::kRombergReach;
        EXPECT_NEAR(r.loci[i].values[cr], ir, reach * ir)
            << where << " r_Infor: printed " << r.loci[i].fields[cr] << ", quadrature " << ir;
        // The measure does not exist for a dominant locus. The -1 printed in its place marks that
        // and must not enter the product.
        if (l.dominant) {
            EXPECT_EQ(trim(r.loci[i].fields[cPE]), "-1.0000E+00") << where;
        } else {
            const double pe = exclusionProbability(l.frequencies);
            expectPrinted(r.loci[i].fields[cPE], pe, where + " ExclProb");
            product *= 1.0 - pe;
        }
    }

    // Mean and SD from the printed values: R_Infor over every locus, others over values >= 0.
    for (std::size_t c = 0; c < r.labels.size(); ++c) {
        std::vector<double> v;
        // Averaging values that are each off by at most some amount gives a mean off by no more
        // than the largest of these, so the maximum is enough and no sum is needed.
        double slack = 0.0;
        for (const TableRow& row : r.loci)
            if (c == cR || row.values[c] >= 0.0) {
                v.push_back(row.values[c]);
                slack = std::max(slack, halfUlp(row.fields[c]));
            }
        // A column without a single usable value prints -1 for both figures, the same mark as a
        // missing value.
        double mean = -1.0, sd = -1.0;
        if (!v.empty()) {
            mean = std::accumulate(v.begin(), v.end(), 0.0) / static_cast<double>(v.size());
            double squares = 0.0;
            for (double x : v) squares += (x - mean) * (x - mean);
            // Divides by the number of values, not by one less: 1 and 3 have mean 2 and deviation
            // 1, not 1.41.
            sd = std::sqrt(squares / static_cast<double>(v.size()));
        }
        const std::string what = g.name + " " + r.labels[c];
        EXPECT_LE(std::fabs(r.mean.values[c] - mean), slack + halfUlp(r.mean.fields[c]))
            << what << " mean " << r.mean.fields[c] << " vs " << mean;
        // A deviation that is small beside the mean loses digits when it is taken from rounded
        // values, hence a further allowance in proportion to the mean.
        EXPECT_LE(std::fabs(r.sd.values[c] - sd),
                  slack + halfUlp(r.sd.fields[c]) + testing::kSdFromPrintedValues * std::fabs(mean))
            << what << " SD " << r.sd.fields[c] << " vs " << sd;
    }

    // Ranks: the printed order of the determinable values, largest first; 0 otherwise.
    std::vector<std::string> ranked;
    // The two threshold columns are printed in the table but have no ranking.
    for (const std::string& label : r.labels)
        if (label != "Threshould" && label != "SimuThrshld") ranked.push_back(label);
    ASSERT_EQ(r.rankLabels, ranked);
    for (std::size_t k = 0; k < ranked.size(); ++k) {
        const std::size_t c = r.column(ranked[k]);
        std::vector<double> v;
        for (const TableRow& row : r.loci) v.push_back(row.values[c]);
        const double spread = *std::max_element(v.begin(), v.end()) - *std::min_element(v.begin(), v.end());
        // R_Infor and the RMSD columns get no ranks when all loci have the same value. The
        // comparison respects case, so r_Infor does not fall under this rule.
        const bool spreadRule = ranked[k] == "R_Infor" || ranked[k].rfind("RMSD", 0) == 0;
        // With none set, every locus must show rank 0. ExclProb comes to this by a different way:
        // it is enough that no locus has a value above 1e-20.
        const bool none = (spreadRule && spread < 1e-20) ||
                          (ranked[k] == "ExclProb" && *std::max_element(v.begin(), v.end()) <= 1e-20);
        // Collects the printed ranks, which must turn out to be 1 to determinable, each once. A
        // multiset keeps a repeated rank, so 1, 1, 3 is not mistaken for a shorter correct list.
        std::multiset<int> given;
        int determinable = 0;
        for (std::size_t i = 0; i < v.size(); ++i) {
            const int rank = r.ranks[i].second[k];
            if (none || v[i] < 0.0) {
                EXPECT_EQ(rank, 0) << g.name << " " << ranked[k] << " " << r.loci[i].name;
                continue;
            }
            ++determinable;
            given.insert(rank);
            // A strictly larger value must have the smaller rank. Values that print alike may
            // stand in either order, because rounding can hide which one was larger.
            for (std::size_t j = 0; j < v.size(); ++j)
                if (v[j] >= 0.0 && v[j] > v[i]) {
                    EXPECT_LT(r.ranks[j].second[k], rank) << ranked[k];
                }
        }
        std::multiset<int> expected;
        for (int d = 1; d <= determinable; ++d) expected.insert(d);
        EXPECT_EQ(given, expected) << g.name << " " << ranked[k];
    }

    // Spearman coefficients from the printed values of the loci where both are >= 0.
    for (const auto& [pairIndex, field] : r.correlations) {
        std::vector<double> x, y;
        // A locus is left out when either value is missing, so the coefficients of one table may
        // rest on different loci.
        for (const TableRow& row : r.loci)
            if (row.values[pairIndex.first] >= 0.0 && row.values[pairIndex.second] >= 0.0) {
                x.push_back(row.values[pairIndex.first]);
                y.push_back(row.values[pairIndex.second]);
            }
        // Fewer than two loci have no order to compare, and the file then gives 0.
        const double rho = x.size() < 2 ? 0.0 : spearman(x, y);
        const std::string what = g.name + " rho(" + r.labels[pairIndex.first] + ", " +
                                 r.labels[pairIndex.second] + ")";
        // If one of the columns holds equal values throughout, the coefficient is 0 / 0. The
        // printed field must then not read as a number either.
        if (!std::isfinite(rho)) {
            EXPECT_FALSE(parseNumber(field)) << what << " " << field;
        } else {
            ASSERT_TRUE(parseNumber(field)) << what << " " << field;
            EXPECT_NEAR(*parseNumber(field), rho, testing::quotedDecimals(4) + testing::kAccumulatedRoundoff)
                << what;
        }
    }

    // Multilocus: exclusion from the per-locus formula; each estimator's sum of the printed
    // positive values, and no line for an estimator without any.
    ASSERT_TRUE(r.hasMultilocus);
    expectPrinted(*r.multilocusValue("MultiLocus parentage exclusion probability (No typing errors):"),
                  1.0 - product, g.name + " multilocus ExclProb");
    const std::vector<std::pair<std::string, std::string>> estimators = {
        {"RMSD(LL)", "LL"}, {"RMSD(QG)", "QG"}, {"RMSD(R)", "R"}, {"RMSD(LR)", "LR"}, {"RMSD(W)", "W"}};
    for (const auto& [label, code] : estimators) {
        const std::optional<std::string> line =
            r.multilocusValue("MultiLocus RMSD (" + code + " estimator):");
        // The dyad type decides which estimators have a column; one without a column must not have
        // a multilocus line.
        if (std::find(r.labels.begin(), r.labels.end(), label) == r.labels.end()) {
            EXPECT_FALSE(line) << label;
            continue;
        }
        const std::size_t c = r.column(label);
        double sum = 0.0, slack = 0.0;
        // A value of 0 is enough for the line to be printed, although it adds nothing to the sum.
        bool any = false;
        for (const TableRow& row : r.loci) {
            any = any || row.values[c] >= 0.0;
            // Leaving out the negative values keeps the -1 of an undetermined locus from lowering
            // the sum.
            if (row.values[c] > 0.0) {
                sum += row.values[c];
                // Here the errors add up, unlike in the mean: three values bring three half units,
                // and the printed sum brings its own.
                slack += halfUlp(row.fields[c]);
            }
        }
        ASSERT_EQ(line.has_value(), any) << label;
        if (line) {
            EXPECT_LE(std::fabs(*parseNumber(*line) - sum), slack + halfUlp(*line))
                << g.name << " " << label;
        }
    }
    const bool simulated = g.run.simulationReplicates >= 1;
    EXPECT_EQ(r.multilocusValue("MultiLocus Power (simulation) for likelihood ratio test:").has_value(),
              simulated);
    EXPECT_TRUE(r.multilocusValue("MultiLocus Power (Analytical) for likelihood ratio test:"));
}

TEST(GoldenResults, EachDyadTypeMatchesItsGoldenFileWhoseValuesAreRecomputed) {
    for (const GoldenCase& g : goldenCases()) {
        SCOPED_TRACE(g.name);
        TempDir dir;
        RunOptions options;
        // The input stays in the golden folder, while the results name inside it is relative, so
        // the output lands in the temporary one. Since runIn changes the directory, goldenDir()
        // has to give a path that holds from anywhere.
        options.inputPath = (goldenDir() / (g.name + ".dat")).string();
        const RunOutcome outcome = runIn(dir.path(), options, "", true);
        ASSERT_EQ(outcome.status, kExitSuccess) << outcome.out << outcome.err;
        // Two separate checks: this one compares the new run with the golden file, the next
        // recomputes the figures of the golden file itself. The first fails when the program's
        // output changes, the second when the golden numbers are wrong.
        expectMatchesGolden(readFile(dir / g.resultsName), g.name + ".out");
        checkGoldenValues(parseResults(readFile(goldenDir() / (g.name + ".out"))), g);
    }
}

// The recomputations themselves, on the worked values they must reproduce.
TEST(GoldenResults, RecomputationsReproduceKnownValues) {
    // Identical haploids match with probability 1, unrelated ones with 0.5, so on average 0.75
    // match and 0.25 differ. The information is 0.5 ln(1 / 0.75) + 0.25 ln(0.5 / 0.75) + 0.25
    // ln(0.5 / 0.25) = 0.2158, which is the closed form below.
    const std::vector<Relationship> hh = {{0, 1}, {0, 0}};
    EXPECT_NEAR(directRelationshipInformation(DyadType::HH, {0.5, 0.5}, 0, false, hh),
                1.5 * std::log(2.0) - 0.75 * std::log(3.0), testing::kAccumulatedRoundoff);
    EXPECT_NEAR(directRelationshipInformation(DyadType::DD, {0.5, 0.5}, 0, false, {{1, 0}, {0, 0}}),
                0.05394, testing::quotedDecimals(5, 10));
    EXPECT_NEAR(directRelationshipInformation(DyadType::DD, {0.5, 0.5}, 0, false, {{0, 1}, {0, 0}}),
                0.29808, testing::quotedDecimals(5, 10));
    EXPECT_NEAR(directRelationshipInformation(DyadType::DD, {0.5, 0.5}, 0, true, {{1, 0}, {0, 0}}),
                0.012424, testing::quotedDecimals(6, 10));
    EXPECT_NEAR(directRelationshipInformation(DyadType::DH, {0.5, 0.5}, 0, true, {{1, 0}, {0, 0}}),
                0.064712, testing::quotedDecimals(6, 10));
    EXPECT_NEAR(directRelationshipInformation(DyadType::DH, {0.5, 0.5}, 0, false, {{1, 0}, {0, 0}}),
                0.107881, testing::quotedDecimals(6, 10));
    // Two haploids with errors: P(1,2 | k = 1) of the worked genotype example.
    const StateProbabilities s = directStateProbabilities(DyadType::HH, {0.3, 0.7}, 0.1, false);
    // With error rate 0.1 and two alleles, an allele is read correctly with 0.95 and as the other
    // with 0.05. If both carry the same allele, reading 1 and 2 has probability 0.3 * 0.95 * 0.05
    // + 0.7 * 0.05 * 0.95 = 0.0475.
    EXPECT_NEAR(s.outcomes.at({1, 2})[1], 0.0475, testing::kAccumulatedRoundoff);
    // Without sharing the two readings are independent: allele 1 is read with 0.3 * 0.95 + 0.7 *
    // 0.05 = 0.32 and allele 2 with 0.68, and their product is 0.2176.
    EXPECT_NEAR(s.outcomes.at({1, 2})[0], 0.2176, testing::kAccumulatedRoundoff);

    // The quadrature: the closed form of two equally frequent haploid alleles (the log's
    // end-point singularity at e = 0 costs a few digits), and for DD and a Beta prior of
    // slope 2 its convergence with the order.
    RunParameters prior = parameters(DyadType::HH, hh, 1, 0, 1, 0);
    // With k spread evenly from 0 to 1 the chance of a match is 0.5 + 0.5k, 0.75 on average.
    // Integrating the log ratios over k gives the closed form, about 0.0623.
    EXPECT_NEAR(quadratureRelatednessInformation(DyadType::HH, {0.5, 0.5}, 0, false, prior),
                1.25 * std::log(2.0) - 0.5 - 0.75 * std::log(1.5), testing::kGaussLegendreLogEnd);
    prior = parameters(DyadType::DD, {}, 1, 2, 2, 0);
    // No closed form is used here; the default order is compared with order 96, and agreement
    // shows that the default is high enough for these priors.
    EXPECT_NEAR(quadratureRelatednessInformation(DyadType::DD, {0.2, 0.8}, 0.01, false, prior),
                quadratureRelatednessInformation(DyadType::DD, {0.2, 0.8}, 0.01, false, prior, 96),
                testing::kGaussLegendreConvergence);
    prior = parameters(DyadType::DH, {}, 1, 2, 0, 0);
    EXPECT_NEAR(quadratureRelatednessInformation(DyadType::DH, {0.2, 0.8}, 0.01, true, prior),
                quadratureRelatednessInformation(DyadType::DH, {0.2, 0.8}, 0.01, true, prior, 96),
                testing::kGaussLegendreConvergence);
    // For two codominant alleles the exclusion is pq(1 - pq) = 0.25 * 0.75 = 3/16.
    EXPECT_NEAR(exclusionProbability({0.5, 0.5}), 3.0 / 16, testing::kExactRoundoff);
    EXPECT_NEAR(exclusionProbability({1.0 / 3, 1.0 / 3, 1.0 / 3}), 10.0 / 27, testing::kExactRoundoff);
    EXPECT_NEAR(spearman({1, 2, 3}, {3, 2, 1}), -1.0, testing::kExactRoundoff);
    // The two equal values hold places 2 and 3 and share the mean rank 2.5. The second call passes
    // these ranks directly, so both must give the same coefficient.
    EXPECT_NEAR(spearman({1, 2, 2, 4}, {1, 3, 2, 4}), spearman({1, 2.5, 2.5, 4}, {1, 3, 2, 4}),
                testing::kExactRoundoff);
}

}  // namespace
}  // namespace velkonar
