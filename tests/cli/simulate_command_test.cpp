// velkonar simulate as a user runs it on the cats' input file: every refusal with its
// status and nothing written, the same files on any number of threads, and the simulated
// genotypes read back by velkonar pairs calling and estimating as the check did.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "cli/program_run.h"
#include "cli/whole_run_util.h"
#include "support/compare.h"

namespace velkonar {
namespace {

using namespace wholerun;

// The two-path copy_file throws when the target exists, so a folder can take this copy once; the
// tests call it on a fresh TempDir.
void copyCats(const fs::path& folder) {
    fs::copy_file(fs::path(VELKONAR_SOURCE_DIR) / "examples/cats-dd/VELKONAR.DAT", folder / "VELKONAR.DAT");
}

// The header line comes back as row 0, so callers have to skip it or match on cell texts. A file
// that does not exist reads as empty text and gives no rows.
std::vector<std::vector<std::string>> tsvRows(const fs::path& path) {
    std::vector<std::vector<std::string>> rows;
    for (const std::string& line : splitLines(readFile(path))) rows.push_back(splitTabs(line));
    return rows;
}

// A small run: three relationships, few locus pairs.
std::vector<std::string> simulateArgs(std::vector<std::string> extra) {
    // 60 + 80 + 120 makes 260 pairs, the number the truth file is checked against below; change
    // the two together.
    std::vector<std::string> args = {"simulate", "VELKONAR.DAT", "--pairs", "PO=60,FS=80,U=120",
                                     "--locus-pairs", "200"};
    args.insert(args.end(), extra.begin(), extra.end());
    return args;
}

// One command line that has to fail. `message` is a fragment looked for anywhere in standard
// error, not the whole text. In the table below, status 2 goes with the command line itself, 1
// with what an input file holds, and 5 with an output that cannot be written.
struct Refusal {
    const char* what;
    std::vector<std::string> args;
    int status;
    const char* message;
};

// Files the refusals read: a map without fca23, founders of one cat, founders of other loci.
constexpr const char* kMapWithoutFca23 =
    "locus chromosome position_cM\nfca8 1 0\nfca43 1 10\nfca45 2 0\nfca77 2 30\nfca78 3 0\n"
    "fca90 3 50\nfca96 4 0\nfca37 4 20\n";
constexpr const char* kOneCat = "one\nfca8\nPop\nA, 117119\n";
// Two individuals, so this file meets the minimum that kOneCat misses and is refused for its locus
// names alone.
constexpr const char* kOtherLoci = "other\nX1\nX2\nPop\nA, 0101 0102\nB, 0202 0101\n";

TEST(SimulateCommand, RefusesBadInputWritingNothing) {
    // The cases name files relative to the run's folder: map.txt, one.gen and other.gen are
    // written there before each run, while the folder `none` is not created, which makes
    // none/x.tsv unwritable.
    const std::vector<Refusal> refusals = {
        {"unknown name", {"simulate", "VELKONAR.DAT", "--pairs", "FS=10,XX=5"}, 2, "\"XX\" is no relationship of DD"},
        {"count 0", {"simulate", "VELKONAR.DAT", "--pairs", "FS=0"}, 2, "positive integer"},
        {"count -1", {"simulate", "VELKONAR.DAT", "--pairs", "FS=-1"}, 2, "positive integer"},
        {"count x", {"simulate", "VELKONAR.DAT", "--pairs", "FS=x"}, 2, "positive integer"},
        {"no count", {"simulate", "VELKONAR.DAT", "--pairs", "FS"}, 2, "positive integer"},
        {"map lacking a locus", {"simulate", "VELKONAR.DAT", "--pairs", "FS=10", "--map", "map.txt"}, 1,
         "locus \"fca23\" is not on the map"},
        {"one founder", {"simulate", "VELKONAR.DAT", "--pairs", "FS=10", "--founders", "one.gen"}, 1,
         "at least two individuals"},
        {"founders of other loci", {"simulate", "VELKONAR.DAT", "--pairs", "FS=10", "--founders", "other.gen"}, 1,
         "no locus in common"},
        {"output is the input", {"simulate", "VELKONAR.DAT", "--pairs", "FS=10", "--truth", "VELKONAR.DAT"}, 2,
         "VELKONAR.DAT"},
        {"two outputs one file", {"simulate", "VELKONAR.DAT", "--pairs", "FS=10", "--html", "x", "--truth", "x"}, 2,
         "--truth"},
        {"unwritable output", {"simulate", "VELKONAR.DAT", "--pairs", "FS=10", "--tsv", "none/x.tsv"}, 5,
         "cannot write none/x.tsv"},
        {"bad source", {"simulate", "map.txt", "--pairs", "FS=10"}, 1, "map.txt"},
        {"standard input", {"simulate", "-", "--pairs", "FS=10"}, 2, "not standard input"},
    };
    for (const Refusal& r : refusals) {
        SCOPED_TRACE(r.what);
        // A new folder for each case keeps a file left by one run from hiding in the next one's
        // listing.
        TempDir dir;
        copyCats(dir.path());
        writeFile(dir / "map.txt", kMapWithoutFca23);
        writeFile(dir / "one.gen", kOneCat);
        writeFile(dir / "other.gen", kOtherLoci);
        const std::vector<std::string> before = listFolder(dir.path());
        std::vector<std::string> args = r.args;
        // Gives each case outputs it could have written, unless it names its own. The unwritable
        // case keeps --tsv none/x.tsv and gains only --genotypes out.gen, so the listing check
        // also shows that the writable output is not left behind when the other fails.
        for (const auto& [option, file] : {std::pair<const char*, const char*>{"--tsv", "out.tsv"}, {"--genotypes", "out.gen"}})
            if (std::find(args.begin(), args.end(), option) == args.end()) {
                args.push_back(option);
                args.push_back(file);
            }
        const ProgramRun run = runProgram(dir.path(), args);
        // A crash is told from a refusal here: a killed program gives 128 + its signal and one
        // that could not be started gives 127, neither of which is in the table.
        EXPECT_EQ(run.status, r.status) << run.err;
        EXPECT_NE(run.err.find(r.message), std::string::npos) << run.err;
        EXPECT_EQ(listFolder(dir.path()), before);
        // The listing compares names only, so an input overwritten in place would pass it. This
        // matters for the case where --truth names VELKONAR.DAT.
        EXPECT_EQ(readFile(dir / "VELKONAR.DAT"),
                  readFile(fs::path(VELKONAR_SOURCE_DIR) / "examples/cats-dd/VELKONAR.DAT"));
    }
}

TEST(SimulateCommand, SameFilesOnOneAndFourThreads) {
    TempDir dir;
    copyCats(dir.path());
    for (const char* threads : {"1", "4"}) {
        const std::string t(threads);
        // The thread count is part of each output name, so both runs' files stay in the one folder
        // for comparison; the seed is fixed so that only the threads differ.
        const ProgramRun run = runProgram(dir.path(), simulateArgs({"--threads", t, "--tsv", "check" + t + ".tsv",
                                                                    "--genotypes", "sim" + t + ".gen", "--truth",
                                                                    "truth" + t + ".tsv", "--seed", "9"}));
        // Has to stop the test: two missing files both read as empty text and would compare equal
        // below.
        ASSERT_EQ(run.status, 0) << run.err;
    }
    EXPECT_EQ(readFile(dir / "check1.tsv"), readFile(dir / "check4.tsv"));
    EXPECT_EQ(readFile(dir / "sim1.gen"), readFile(dir / "sim4.gen"));
    EXPECT_EQ(readFile(dir / "truth1.tsv"), readFile(dir / "truth4.tsv"));
    // Another seed, other pairs.
    const ProgramRun other = runProgram(dir.path(), simulateArgs({"--tsv", "check2.tsv", "--seed", "10"}));
    ASSERT_EQ(other.status, 0) << other.err;
    // Guards against a seed that is ignored, which the equalities above could not reveal.
    EXPECT_NE(readFile(dir / "check1.tsv"), readFile(dir / "check2.tsv"));
}

// The genotypes file with the input's frequencies and settings through velkonar pairs: the
// designated pairs (NAME_k_a, NAME_k_b) have the log LR, calls and estimates the check found:
// the shares called are the check's exactly, the means of log LR and r_LR the same up to
// rounding.
TEST(SimulateCommand, GenotypesReadBackByPairsGiveTheCheck) {
    TempDir dir;
    copyCats(dir.path());
    const ProgramRun sim = runProgram(dir.path(), simulateArgs({"--tsv", "check.tsv", "--genotypes", "sim.gen",
                                                                "--truth", "truth.tsv"}));
    ASSERT_EQ(sim.status, 0) << sim.err;
    // The frequencies come from the original input, as in the simulation; other frequencies would
    // change the likelihood ratios and the results could not agree.
    const ProgramRun pairs = runProgram(dir.path(), {"pairs", "sim.gen", "--frequencies", "VELKONAR.DAT",
                                                     "-o", "pairs.tsv", "-q"});
    ASSERT_EQ(pairs.status, 0) << pairs.err;

    std::map<std::string, std::string> truth;  // id1 -> relationship
    for (const auto& row : tsvRows(dir / "truth.tsv"))
        if (row[0] != "id1") truth[row[0] + " " + row[1]] = row[2];
    // A repeated id pair would collapse into one key and make the size fall short of 260.
    ASSERT_EQ(truth.size(), 260u);

    const std::vector<std::vector<std::string>> rows = tsvRows(dir / "pairs.tsv");
    const std::vector<std::string>& header = rows.at(0);
    // Looks columns up by header name, so their order in pairs.tsv may change; the name has to be
    // in the header.
    const auto column = [&](const char* name) {
        return static_cast<std::size_t>(std::find(header.begin(), header.end(), name) - header.begin());
    };
    std::map<std::string, double> called, count, lrSum, logLrSum;
    for (std::size_t k = 1; k < rows.size(); ++k) {
        const auto found = truth.find(rows[k][0] + " " + rows[k][1]);
        // Pairs the truth file does not list, such as individuals from two different simulated
        // pairs, are left out of the sums.
        if (found == truth.end()) continue;
        count[found->second] += 1;
        called[found->second] += rows[k][column("call")] == "FS";  // relationship 1 of the cats' run
        lrSum[found->second] += std::stod(rows[k][column("r_LR")]);
        logLrSum[found->second] += std::stod(rows[k][column("log_lr")]);
    }
    int compared = 0;
    for (const auto& row : tsvRows(dir / "check.tsv")) {
        const bool share = row[0] == "calls" && row[5] == "called_1";
        const bool logLr = row[0] == "calls" && row[5] == "mean_log_lr";
        if (!share && !logLr && !(row[0] == "estimates" && row[3] == "LR" && row[5] == "mean")) continue;
        const std::string& relationship = row[2];
        // Proves that all designated pairs were found, in the same id order as in the truth file,
        // before their number is used as a divisor.
        ASSERT_EQ(count[relationship], std::stod(row[6])) << relationship;
        // For example, 72 of the 80 FS pairs called FS give a share of 0.9.
        const double expected = share ? called[relationship] / count[relationship]
                                : logLr ? logLrSum[relationship] / count[relationship]
                                        : lrSum[relationship] / count[relationship];
        EXPECT_NEAR(std::stod(row[7]), expected, testing::kLongSumRoundoff) << row[0] << " " << relationship;
        ++compared;
    }
    // Three measures for each of three relationships; without this count a check file lacking
    // those rows would pass with nothing compared.
    EXPECT_EQ(compared, 9);
}

// Founders drawn from two real cats only: unrelated pairs then share the genes of those two,
// so far more of them are called full sibs than the significance level says, and the check
// says so; from the frequencies they are called at the level.
TEST(SimulateCommand, FoundersFromFewIndividualsMakeUnrelatedPairsLookRelated) {
    TempDir dir;
    fs::copy_file(fs::path(VELKONAR_SOURCE_DIR) / "tests/genotypes/data/nancycats.gen", dir / "cats.gen");
    // Four digits hold two alleles: 0913 is 09 and 13. Both cats carry 0913 at fca8 and 0808 at
    // fca96, so founders taken from them can hardly differ there.
    writeFile(dir / "two.gen", "two cats\nfca8\nfca23\nfca43\nfca45\nfca77\nfca78\nfca90\nfca96\nfca37\nPop\n"
                               "A, 0913 0409 0505 0101 0709 0303 0808 0808 1111\n"
                               "B, 0913 0909 0407 0305 0909 0306 0209 0808 1010\n");
    // Returns the share of U pairs called as relationship 1 and the check's yes/no flag beside it.
    // Without such a row it returns -1 and an empty flag; -1 would pass the upper bound below, but
    // the empty flag fails both flag checks.
    const auto unrelatedShare = [&](std::vector<std::string> extra) {
        std::vector<std::string> args = {"simulate", "cats.gen", "--pairs", "U=400", "--locus-pairs", "0",
                                         "--tsv", "check.tsv", "-q"};
        args.insert(args.end(), extra.begin(), extra.end());
        const ProgramRun run = runProgram(dir.path(), args);
        // EXPECT, because an ASSERT returns void and cannot stand in a lambda that returns a
        // value.
        EXPECT_EQ(run.status, 0) << run.err;
        for (const auto& row : tsvRows(dir / "check.tsv"))
            if (row[0] == "calls" && row[5] == "called_1") return std::make_pair(std::stod(row[7]), row[12]);
        return std::make_pair(-1.0, std::string());
    };
    const auto [fromFrequencies, offThen] = unrelatedShare({});
    EXPECT_EQ(offThen, "no");
    const auto [fromTwo, offNow] = unrelatedShare({"--founders", "two.gen"});
    EXPECT_EQ(offNow, "yes");
    // The bounds leave a wide gap for sampling variation: of 400 pairs, more than 80 have to be
    // called with the two founders and fewer than 40 from the frequencies.
    EXPECT_GT(fromTwo, 0.2);
    EXPECT_LT(fromFrequencies, 0.1);
}

TEST(SimulateCommand, HelpAsTheReadmeShowsIt) {
    TempDir dir;
    // The folder is empty, so help has to work without any input file.
    const ProgramRun run = runProgram(dir.path(), {"simulate", "--help"});
    EXPECT_EQ(run.status, 0);
    const std::string readme = readFile(fs::path(VELKONAR_SOURCE_DIR) / "README.md");
    const std::size_t intro = readme.find("`velkonar simulate --help`:\n\n```\n");
    ASSERT_NE(intro, std::string::npos);
    // The search starts at the introducing line, so it finds the opening fence; adding 4 steps
    // over three backticks and the line end to the first character of the help text.
    const std::size_t start = readme.find("```\n", intro) + 4;
    // Only line ends at the very end are ignored; any other difference in spacing or wording
    // between README and program fails.
    const auto withoutLastLineEnds = [](std::string text) {
        while (!text.empty() && text.back() == '\n') text.pop_back();
        return text;
    };
    EXPECT_EQ(withoutLastLineEnds(readme.substr(start, readme.find("```\n", start) - start)),
              withoutLastLineEnds(run.out));
}

}  // namespace
}  // namespace velkonar
