// The velkonar executable run as a user runs it: command lines and their exit statuses,
// console output and files; the exports read back against the results file; interruption.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <nlohmann/json.hpp>
#include <thread>

#include "cli/command_line.h"
#include "measures/measures.h"
#include "support/compare.h"
#include "cli/program_run.h"
#include "cli/whole_run_util.h"

namespace velkonar {
namespace {

using namespace wholerun;

std::string goldenInput(const std::string& name) { return readFile(goldenDir() / (name + ".dat")); }

std::string replaced(std::string text, const std::string& from, const std::string& to) {
    const std::size_t at = text.find(from);
    if (at == std::string::npos) throw std::runtime_error("no " + from);
    return text.replace(at, from.size(), to);
}

std::string joined(const std::vector<std::string>& args) {
    std::string s;
    for (const std::string& a : args) s += (s.empty() ? "" : " ") + a;
    return s;
}

TEST(CommandLine, OptionsAndTheirOutcomes) {
    const std::string dd = goldenInput("dd_simulated");
    const std::string steep = replaced(goldenInput("hh_simulated"), "1 1                   prior",
                                       "1 0.4                 prior");
    const std::vector<std::string> onlyInput = {"VELKONAR.DAT"};
    const std::string selfNamed = replaced(dd, "dd.out ", "VELKONAR.DAT ");
    // Too long for the temporary file beside it: the folder can take the file, the write fails.
    const std::string longName = std::string(250, 'p');
    const std::string initHint =
        "velkonar: to make an input file from genotype data, run velkonar init GENOTYPES";
    struct Case {
        std::vector<std::string> args;
        std::string input;  // written as VELKONAR.DAT unless empty; never changed by the run
        int status;
        std::vector<std::string> stdoutHas;
        int stdoutLines;  // -1: any number
        std::vector<std::string> stderrHas;
        int stderrLines;
        std::vector<std::string> files;  // the folder afterwards
    };
    const std::vector<std::string> helpHas = {
        "INPUT", "-o,", "--output", "--batch", "--yes", "--threads", "--seed", "--tsv ",
        "--tsv-multilocus", "--json", "--extra-measures", "--extra ", "--integration",
        "--max-memory", "-q,",
        "--quiet", "--progress", "--help", "--version",
        "Exit status", "  0  ", "  1  ", "  2  ", "  3  ", "  4  ", "  5  ", "130, 143"};
    const Case cases[] = {
        {{"--help"}, dd, 0, helpHas, -1, {}, 0, onlyInput},
        {{"--version"}, dd, 0, {"velkonar 0."}, 1, {}, 0, onlyInput},
        {{"--bogus"}, dd, 2, {}, 0, {"--bogus"}, 1, onlyInput},
        {{"--batch", "--bogus"}, dd, 2, {}, 0, {"--bogus"}, 1, onlyInput},
        {{"--threads", "0"}, dd, 2, {}, 0, {"--threads"}, 1, onlyInput},
        {{"--threads", "abc"}, dd, 2, {}, 0, {"--threads"}, 1, onlyInput},
        {{"--yes"}, dd, 2, {}, 0, {"--yes"}, 1, onlyInput},
        {{"--integration", "exact"}, dd, 2, {}, 0, {"--integration", "specified", "accurate"}, 1,
         onlyInput},
        {{"--batch", "--integration", "accurate"}, dd, 0, {"Program completed successfully!"}, -1,
         {}, 0, {"VELKONAR.DAT", "dd.out"}},
        {{"--batch"}, "", 1,
         {"\nInput file \"VELKONAR.DAT\" does not exist!\n",
          "\n  Please create a file with name \"VELKONAR.DAT\" and input your data\n",
          "\n  into it. Please check the data format and input file name and then\n",
          "\n  re-run the program\n"},
         8, {"VELKONAR.DAT: cannot open the input file", initHint}, 2, {}},
        // A page whose folder is missing: status 5 before anything is computed or written.
        {{"--batch", "--html", "missing/page.html"}, dd, 5, {}, 0,
         {"cannot write export file missing/page.html: the folder missing does not exist"}, 1,
         onlyInput},
        // A page that fails while it is written: status 5, and the results file is complete.
        {{"--batch", "--html", longName}, dd, 5, {}, -1, {"cannot write export file " + longName},
         1, {"VELKONAR.DAT", "dd.out"}},
        // A file named on the command line is the one the messages name.
        {{"--batch", "cats.dat"}, "", 1,
         {"\nInput file \"cats.dat\" does not exist!\n",
          "\n  Please create a file with name \"cats.dat\" and input your data\n"},
         8, {"cats.dat: cannot open the input file", initHint}, 2, {}},
        // A file that exists but cannot be read is no case for init.
        {{"--batch", "."}, dd, 1, {"\nInput file \".\" does not exist!\n"}, 8,
         {".: cannot open the input file"}, 1, onlyInput},
        {{"--batch"}, steep, 3, {"Do you want to proceed?(Y/N)", " Program stopped\n"}, -1, {}, -1,
         onlyInput},
        {{"--batch", "--yes"}, steep, 0, {"Program completed successfully!"}, -1, {}, -1,
         {"VELKONAR.DAT", "hh.out"}},
        {{"--batch", "-o", "custom.out"}, dd, 0, {"Analysis results are in file custom.out"}, -1,
         {}, 0, {"VELKONAR.DAT", "custom.out"}},
        {{"--batch", "--extra", "extra.txt"}, dd, 0, {"Program completed successfully!"}, -1, {}, 0,
         {"VELKONAR.DAT", "dd.out", "extra.txt"}},
        {{"--batch", "--extra-measures"}, dd, 0, {"Program completed successfully!"}, -1, {}, 0,
         {"VELKONAR.DAT", "dd.out"}},
        {{"--batch", "--extra", "nofolder/extra.txt"}, dd, 5, {}, 0,
         {"cannot write export file nofolder/extra.txt"}, 1, onlyInput},
        // The results file is checked before computing, as every export.
        {{"--batch", "-o", "nofolder/r.out"}, dd, 5,
         {" Cannot write results file \"nofolder/r.out\": the folder nofolder does not exist\n"}, 1,
         {"cannot write results file nofolder/r.out"}, 1, onlyInput},
        // The form of the README: the input after the two values of --write-panel.
        // (no panel reaches the target: one line on standard error says so)
        {{"--batch", "--write-panel", "greedy:2", "p.dat", "VELKONAR.DAT"}, dd, 0,
         {"Program completed successfully!"}, -1, {"no panel reaches power 0.95"}, 1,
         {"VELKONAR.DAT", "dd.out", "p.dat"}},
        // No output may replace an input or another output; nothing is computed then.
        {{"--batch", "-o", "VELKONAR.DAT"}, dd, 2, {}, 0,
         {"the results file (-o) VELKONAR.DAT and the input file VELKONAR.DAT are the same file"},
         1, onlyInput},
        {{"--batch"}, selfNamed, 2, {}, 0,
         {"the results file VELKONAR.DAT and the input file VELKONAR.DAT are the same file"}, 1,
         onlyInput},
        {{"--batch", "--tsv", "dd.out"}, dd, 2, {}, 0,
         {"--tsv dd.out and the results file dd.out are the same file"}, 1, onlyInput},
        {{"--batch", "--tsv", "a.tsv", "--json", "./x/../a.tsv"}, dd, 2, {}, 0,
         {"--json ./x/../a.tsv and --tsv a.tsv are the same file"}, 1, onlyInput},
        {{"--batch", "--write-panel", "greedy:2", "./VELKONAR.DAT"}, dd, 2, {}, 0,
         {"--write-panel ./VELKONAR.DAT and the input file VELKONAR.DAT are the same file"}, 1,
         onlyInput},
        // A run whose largest analysis needs more than --max-memory stops before computing.
        {{"--batch", "--max-memory", "1K"}, dd, 5, {" Not enough memory for the computations\n"}, 1,
         {"velkonar: not enough memory: the ",
          "more than the 1 kB allowed by --max-memory", "velkonar init --merge-rare"},
         1, onlyInput},
        {{"--batch", "--max-memory", "8G"}, dd, 0, {"Program completed successfully!"}, -1, {}, 0,
         {"VELKONAR.DAT", "dd.out"}},
        {{"--batch", "--max-memory", "lots"}, dd, 2, {}, 0, {"--max-memory", "lots"}, 1, onlyInput},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("velkonar " + joined(c.args));
        TempDir dir;
        if (!c.input.empty()) writeFile(dir / "VELKONAR.DAT", c.input);
        const ProgramRun r = runProgram(dir.path(), c.args);
        EXPECT_EQ(r.status, c.status) << r.out << r.err;
        for (const std::string& s : c.stdoutHas)
            EXPECT_NE(r.out.find(s), std::string::npos) << "stdout lacks [" << s << "]:\n" << r.out;
        for (const std::string& s : c.stderrHas)
            EXPECT_NE(r.err.find(s), std::string::npos) << "stderr lacks [" << s << "]:\n" << r.err;
        if (c.stdoutLines >= 0) {
            EXPECT_EQ(splitLines(r.out).size(), static_cast<std::size_t>(c.stdoutLines)) << r.out;
        }
        if (c.stderrLines >= 0) {
            EXPECT_EQ(splitLines(r.err).size(), static_cast<std::size_t>(c.stderrLines)) << r.err;
        }
        EXPECT_EQ(listFolder(dir.path()), c.files);
        if (!c.input.empty()) {
            EXPECT_EQ(readFile(dir / "VELKONAR.DAT"), c.input);
        }
    }
}

// The sizes --max-memory takes: K, M, G, T in powers of 1000 (as the messages print them),
// Ki, Mi, Gi, Ti in powers of 1024, a B allowed after either, any case.
TEST(CommandLine, MaxMemorySizes) {
    const std::pair<const char*, std::optional<double>> cases[] = {
        {"1000", 1000.0},  {"1K", 1e3},         {"512M", 512e6},    {"8G", 8e9},
        {"1.5GB", 1.5e9},  {"2T", 2e12},        {"2KiB", 2048.0},   {"3mib", 3.0 * 1048576},
        {"1Gi", 1073741824.0}, {"100B", 100.0}, {"8g", 8e9},
        {"0", std::nullopt}, {"0.5", std::nullopt}, {"-1G", std::nullopt}, {"1e9", std::nullopt},
        {"1 G", std::nullopt}, {"G", std::nullopt}, {"1X", std::nullopt}, {"1KK", std::nullopt},
        {"1iB", std::nullopt}, {"", std::nullopt}};
    for (const auto& [text, bytes] : cases) {
        SCOPED_TRACE(text);
        std::ostringstream out, err;
        const CommandLine cl = parseCommandLine({"--max-memory", text}, out, err);
        EXPECT_EQ(cl.exitNow.has_value(), !bytes.has_value()) << err.str();
        if (bytes) {
            EXPECT_EQ(cl.options.maxMemoryBytes, bytes);
        }
    }
}

TEST(CommandLine, ClassicDialogueWithoutArgumentsMatchesItsGoldenRun) {
    TempDir dir;
    writeFile(dir / "VELKONAR.DAT", goldenInput("dd_simulated"));
    const ProgramRun r = runProgram(dir.path(), {}, "x\n");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    expectMatchesGolden(r.out, "classic_dialogue.stdout");
    expectMatchesGolden(readFile(dir / "dd.out"), "dd_simulated.out");
    EXPECT_EQ(listFolder(dir.path()), (std::vector<std::string>{"VELKONAR.DAT", "dd.out"}));
}

TEST(CommandLine, InputPathSeedAndQuietAndThreadsChangeOnlyWhatTheySay) {
    TempDir dir;
    const std::string dd = goldenInput("dd_simulated");
    writeFile(dir / "other.dat", dd);
    const ProgramRun named = runProgram(dir.path(), {"--batch", "other.dat"});
    ASSERT_EQ(named.status, 0) << named.out << named.err;
    EXPECT_EQ(readFile(dir / "dd.out"), readFile(goldenDir() / "dd_simulated.out"));
    const std::string results = readFile(dir / "dd.out");

    // --seed N runs exactly as the input with seed N.
    ASSERT_EQ(runProgram(dir.path(), {"--batch", "--seed", "777", "other.dat"}).status, 0);
    const std::string seeded = readFile(dir / "dd.out");
    EXPECT_NE(seeded, results);
    writeFile(dir / "other.dat", replaced(dd, "2024                  seed", "777 seed"));
    ASSERT_EQ(runProgram(dir.path(), {"--batch", "other.dat"}).status, 0);
    EXPECT_EQ(readFile(dir / "dd.out"), seeded);
    writeFile(dir / "other.dat", dd);

    // -q drops the locus lines and nothing else.
    const ProgramRun quiet = runProgram(dir.path(), {"--batch", "-q", "other.dat"});
    ASSERT_EQ(quiet.status, 0);
    std::string withoutLoci;
    for (const std::string& line : splitLines(named.out))
        if (line.rfind("Locus ", 0) != 0) withoutLoci += line + "\n";
    EXPECT_NE(withoutLoci, named.out);
    EXPECT_EQ(quiet.out, withoutLoci);
    EXPECT_EQ(readFile(dir / "dd.out"), results);

    // The thread count changes nothing in any file.
    std::vector<std::vector<std::string>> files;
    for (const char* threads : {"1", "8"}) {
        const ProgramRun r = runProgram(
            dir.path(), {"--batch", "--threads", threads, "--tsv", "a.tsv", "--tsv-multilocus",
                         "m.tsv", "--json", "r.json", "other.dat"});
        ASSERT_EQ(r.status, 0) << r.err;
        files.push_back({readFile(dir / "dd.out"), readFile(dir / "a.tsv"), readFile(dir / "m.tsv"),
                         readFile(dir / "r.json")});
    }
    EXPECT_EQ(files[0], files[1]);
    EXPECT_EQ(files[0][0], results);
}

// Column names of the exports for the results-file labels.
std::string exportName(const std::string& label) {
    static const std::map<std::string, std::string> names = {
        {"R_Infor", "R_Infor"},       {"RMSD(LL)", "RMSD_LL"}, {"RMSD(QG)", "RMSD_QG"},
        {"RMSD(R)", "RMSD_R"},        {"RMSD(LR)", "RMSD_LR"}, {"RMSD(W)", "RMSD_W"},
        {"Threshould", "Threshold"},  {"Power", "Power"},      {"SimuThrshld", "SimuThreshold"},
        {"SimuPower", "SimuPower"},   {"r_Infor", "r_Infor"},  {"ExclProb", "ExclProb"}};
    return names.at(label);
}

// The multilocus line of the results file that holds a column's value, if any.
std::optional<std::string> multilocusLine(const ResultsFile& r, const std::string& label) {
    static const std::map<std::string, std::string> lines = {
        {"Threshould", "MultiLocus Threshould (Analytical) for likelihood ratio test:"},
        {"Power", "MultiLocus Power (Analytical) for likelihood ratio test:"},
        {"SimuThrshld", "MultiLocus Threshould (simulation) for likelihood ratio test:"},
        {"SimuPower", "MultiLocus Power (simulation) for likelihood ratio test:"},
        {"ExclProb", "MultiLocus parentage exclusion probability (No typing errors):"}};
    if (label.rfind("RMSD(", 0) == 0)
        return r.multilocusValue("MultiLocus RMSD (" + label.substr(5, label.size() - 6) +
                                 " estimator):");
    const auto it = lines.find(label);
    return it == lines.end() ? std::nullopt : r.multilocusValue(it->second);
}

double number(const std::string& text) {
    std::size_t used = 0;
    const double v = std::stod(text, &used);
    if (used != text.size()) throw std::runtime_error("not a number: " + text);
    return v;
}

// A printed value and a full-precision one agree when the printed is the other rounded;
// the undetermined mark stands for NA and null.
void expectSameValue(const std::string& printed, const std::string& tsv, const nlohmann::json& json,
                     const std::string& what) {
    if (trim(printed) == "-1.0000E+00" || trim(printed) == "-1.000000E+00" || !parseNumber(printed)) {
        EXPECT_EQ(tsv, "NA") << what << " printed " << printed;
        EXPECT_TRUE(json.is_null()) << what << " " << json;
        return;
    }
    const double value = number(tsv);
    EXPECT_LE(std::fabs(*parseNumber(printed) - value), halfUlp(printed) * testing::kPrintedSlack)
        << what << ": printed " << printed << ", exported " << tsv;
    ASSERT_TRUE(json.is_number()) << what << " " << json;
    EXPECT_EQ(json.get<double>(), value) << what;
}

// The export columns of the dd_simulated run, those the exports alone show included.
std::vector<std::string> exportNamesOfTheGoldenRun() {
    RunParameters golden;
    golden.dyadType = DyadType::DD;
    golden.simulationReplicates = 400;
    std::vector<std::string> names;
    for (const Measure m : measuresOf(golden, MeasureOutput::Exports))
        names.emplace_back(measureRow(m).exportName);
    return names;
}

// The export column of each results-file column; the results file's columns must stand
// among the exports' in their own order.
std::vector<std::size_t> exportColumns(const std::vector<std::string>& labels,
                                       const std::vector<std::string>& names) {
    std::vector<std::size_t> col;
    for (const std::string& l : labels) {
        const auto at = std::find(names.begin(), names.end(), exportName(l));
        if (at == names.end()) {
            ADD_FAILURE() << l << " is not exported";
            return {};
        }
        col.push_back(static_cast<std::size_t>(at - names.begin()));
        if (col.size() > 1) {
            EXPECT_GT(col.back(), col[col.size() - 2]) << l << " out of order";
        }
    }
    return col;
}

TEST(CommandLine, ExportsHoldTheNumbersOfTheResultsFile) {
    TempDir dir;
    writeFile(dir / "VELKONAR.DAT", goldenInput("dd_simulated"));
    const ProgramRun run = runProgram(
        dir.path(), {"--batch", "--tsv", "a.tsv", "--tsv-multilocus", "m.tsv", "--json", "r.json"});
    ASSERT_EQ(run.status, 0) << run.err;
    const ResultsFile r = parseResults(readFile(dir / "dd.out"));
    const std::vector<std::string> tsv = splitLines(readFile(dir / "a.tsv"));
    const std::vector<std::string> multi = splitLines(readFile(dir / "m.tsv"));
    const nlohmann::json doc = nlohmann::json::parse(readFile(dir / "r.json"));

    const std::vector<std::string> names = exportNamesOfTheGoldenRun();
    std::vector<std::string> header = {"locus", "alleles", "dominance"};
    for (const std::string& n : names) header.push_back(n);
    for (const std::string& n : names) header.push_back("rank_" + n);
    ASSERT_EQ(tsv.size(), r.loci.size() + 1);
    EXPECT_EQ(splitTabs(tsv[0]), header);
    ASSERT_EQ(multi.size(), 2u);
    EXPECT_EQ(splitTabs(multi[0]), header);
    EXPECT_EQ(doc.at("measures"), names);
    const std::size_t c = r.labels.size();
    const std::size_t n = names.size();
    const std::vector<std::size_t> col = exportColumns(r.labels, names);
    ASSERT_EQ(col.size(), c);
    ASSERT_EQ(doc.at("loci").size(), r.loci.size());

    for (std::size_t i = 0; i < r.loci.size(); ++i) {
        const std::vector<std::string> row = splitTabs(tsv[i + 1]);
        ASSERT_EQ(row.size(), 3 + 2 * n);
        const nlohmann::json& locus = doc.at("loci").at(i);
        EXPECT_EQ(row[0], r.loci[i].name);
        EXPECT_EQ(locus.at("name"), r.loci[i].name);
        for (std::size_t k = 0; k < c; ++k) {
            const std::string name = exportName(r.labels[k]);
            expectSameValue(r.loci[i].fields[k], row[3 + col[k]], locus.at("values").at(name),
                            r.loci[i].name + " " + name);
            // Ranks: the ranked measures as in the rank section, 0 as NA/null; thresholds
            // have none.
            const std::string& rankField = row[3 + n + col[k]];
            const auto ranked = std::find(r.rankLabels.begin(), r.rankLabels.end(), r.labels[k]);
            if (ranked == r.rankLabels.end()) {
                EXPECT_EQ(rankField, "NA") << name;
                EXPECT_FALSE(locus.at("ranks").contains(name)) << name;
                continue;
            }
            const int rank = r.ranks[i].second[static_cast<std::size_t>(ranked - r.rankLabels.begin())];
            EXPECT_EQ(rankField, rank == 0 ? "NA" : std::to_string(rank)) << name;
            if (rank == 0) {
                EXPECT_TRUE(locus.at("ranks").at(name).is_null()) << name;
            } else {
                EXPECT_EQ(locus.at("ranks").at(name), rank) << name;
            }
        }
    }

    // Means, SDs and the Spearman matrix of the JSON against the results file.
    for (std::size_t k = 0; k < c; ++k) {
        const std::string name = exportName(r.labels[k]);
        for (const auto& [printed, json] :
             {std::pair{r.mean.fields[k], doc.at("columnSummary").at("mean").at(name)},
              std::pair{r.sd.fields[k], doc.at("columnSummary").at("sd").at(name)}}) {
            if (trim(printed) == "-1.0000E+00") {
                EXPECT_TRUE(json.is_null()) << name;
            } else {
                ASSERT_TRUE(json.is_number()) << name;
                EXPECT_LE(std::fabs(json.get<double>() - *parseNumber(printed)),
                          halfUlp(printed) * testing::kPrintedSlack)
                    << name;
            }
        }
    }
    const nlohmann::json& matrix = doc.at("spearman").at("matrix");
    ASSERT_EQ(matrix.size(), n);
    for (const auto& [pair, printed] : r.correlations) {
        const nlohmann::json& upper = matrix.at(col[pair.first]).at(col[pair.second]);
        EXPECT_EQ(upper, matrix.at(col[pair.second]).at(col[pair.first]));
        if (!parseNumber(printed)) {
            EXPECT_TRUE(upper.is_null()) << printed;
            continue;
        }
        ASSERT_TRUE(upper.is_number());
        EXPECT_LE(std::fabs(upper.get<double>() - *parseNumber(printed)),
                  testing::quotedDecimals(4) * testing::kPrintedSlack)
            << r.labels[pair.first] << " " << r.labels[pair.second];
    }
    for (std::size_t k = 0; k < n; ++k) EXPECT_EQ(matrix.at(k).at(k), 1.0);

    // The multilocus row: the values of the multilocus section; nothing for R_Infor, r_Infor.
    const std::vector<std::string> all = splitTabs(multi[1]);
    ASSERT_EQ(all.size(), 3 + 2 * n);
    EXPECT_EQ(std::vector<std::string>(all.begin(), all.begin() + 3),
              (std::vector<std::string>{"ALL", "NA", "NA"}));
    for (std::size_t k = 0; k < n; ++k) EXPECT_EQ(all[3 + n + k], "NA") << names[k];
    for (std::size_t k = 0; k < c; ++k) {
        const std::string name = exportName(r.labels[k]);
        const std::optional<std::string> line = multilocusLine(r, r.labels[k]);
        if (!line) {
            EXPECT_EQ(all[3 + col[k]], "NA") << name;
            EXPECT_TRUE(doc.at("multilocus").value(name, nlohmann::json()).is_null()) << name;
            continue;
        }
        expectSameValue(*line, all[3 + col[k]], doc.at("multilocus").at(name), "multilocus " + name);
    }
}

TEST(CommandLine, TerminationDuringALongRunLeavesNoFileBehind) {
    // One DD locus of 25 alleles with a prior of slope 2 in both coefficients: its r_Infor
    // takes far more than the few tenths of a second this test runs.
    std::string input =
        "slow.out\n4\n2\n0.5 0.25\n0 0\n2 2 0.5\n0.05\n0.0001\n1000000\n0\n1\n1\n25\nbig\n1\n0.01\n25\n";
    for (int a = 0; a < 25; ++a) input += "0.04 ";
    input += "\n";
    TempDir dir, io;
    writeFile(dir / "VELKONAR.DAT", input);
    const pid_t pid = startProgram(dir.path(), io.path(), {"--batch", "--threads", "1"}, "");
    ASSERT_GT(pid, 0);
    // The locus line is written before the analyses start; wait for it (bounded).
    bool started = false;
    for (int i = 0; i < 1000 && !started; ++i) {
        started = readFile(io / "stdout").find("Locus      1") != std::string::npos;
        if (!started) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    kill(pid, SIGTERM);
    bool killed = true;
    const int status = waitStatus(pid, &killed);
    EXPECT_TRUE(started);
    EXPECT_EQ(status, 143) << readFile(io / "stdout") << readFile(io / "stderr");
    EXPECT_FALSE(killed) << "the program's own handler must end the run, cleaning up";
    EXPECT_EQ(listFolder(dir.path()), (std::vector<std::string>{"VELKONAR.DAT"}));
}

// The panel options: refused before anything is computed when they do not fit the input,
// files that cannot be written end the run after the results file, and nothing of the run
// itself changes with them.
TEST(CommandLine, PanelOptionsRefusedOrFailingLeaveTheRunAsItIs) {
    const std::string dd = goldenInput("dd_simulated");  // 3 loci, simulation on
    const std::string dh = goldenInput("dh_plain");      // simulation off
    const std::vector<std::string> onlyInput = {"VELKONAR.DAT"};
    struct Case {
        std::vector<std::string> args;
        std::string input;
        int status;
        std::string stderrHas;
    };
    const Case cases[] = {
        {{"--write-panel", "bogus:2", "w.dat"}, dd, 2, "--write-panel: unknown strategy \"bogus\""},
        {{"--write-panel", "rank:SimuPower:2", "w.dat"}, dh, 2, "--write-panel: unknown strategy"},
        {{"--write-panel", "greedy:0", "w.dat"}, dd, 2, "--write-panel: panel size 0 is outside 1..3"},
        {{"--write-panel", "greedy:4", "w.dat"}, dd, 2, "--write-panel: panel size 4"},
        {{"--write-panel", "greedy", "w.dat"}, dd, 2, "--write-panel: expected STRATEGY:K"},
        {{"--write-panel", "greedy:x", "w.dat"}, dd, 2, "--write-panel"},
        {{"--write-panel", "greedy:2"}, dd, 2, "--write-panel"},
        {{"--panel", "p.tsv", "--target-power", "0"}, dd, 2, "--target-power"},
        {{"--panel", "p.tsv", "--target-power", "1"}, dd, 2, "--target-power"},
        {{"--panel", "p.tsv", "--target-power", "1.5"}, dd, 2, "--target-power"},
        {{"--panel", "p.tsv", "--target-power", "high"}, dd, 2, "--target-power"},
        {{"--panel", "p.tsv", "--panel-simulate"}, dh, 2,
         "--panel-simulate: the input has no simulation replicates"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"--batch"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        SCOPED_TRACE("velkonar " + joined(args));
        TempDir dir;
        writeFile(dir / "VELKONAR.DAT", c.input);
        const ProgramRun r = runProgram(dir.path(), args);
        EXPECT_EQ(r.status, c.status) << r.out << r.err;
        EXPECT_NE(r.err.find(c.stderrHas), std::string::npos) << r.err;
        EXPECT_EQ(splitLines(r.err).size(), 1u) << r.err;
        EXPECT_EQ(listFolder(dir.path()), onlyInput);
    }

    // A panel file whose folder is missing stops the run before anything is computed; one
    // that fails while it is written (a name too long for the temporary file beside it)
    // ends the run once the results file is complete.
    TempDir plainDir;
    writeFile(plainDir / "VELKONAR.DAT", dd);
    ASSERT_EQ(runProgram(plainDir.path(), {"--batch"}).status, 0);
    const std::string plainResults = readFile(plainDir / "dd.out");
    const std::string longName = std::string(250, 'p');
    for (const std::string& path : {std::string("missing/p"), longName}) {
        const bool early = path != longName;
        for (const std::vector<std::string>& failing :
             {std::vector<std::string>{"--panel", path}, std::vector<std::string>{"--panel-plot", path},
              std::vector<std::string>{"--write-panel", "greedy:2", path}}) {
            std::vector<std::string> args = {"--batch"};
            args.insert(args.end(), failing.begin(), failing.end());
            SCOPED_TRACE("velkonar " + joined(args));
            TempDir dir;
            writeFile(dir / "VELKONAR.DAT", dd);
            const ProgramRun r = runProgram(dir.path(), args);
            EXPECT_EQ(r.status, 5);
            EXPECT_NE(r.err.find("cannot write"), std::string::npos) << r.err;
            EXPECT_NE(r.err.find(path), std::string::npos) << r.err;
            EXPECT_EQ(splitLines(r.err).size(), 1u) << r.err;
            if (early) {
                EXPECT_EQ(r.out, "");
                EXPECT_EQ(listFolder(dir.path()), onlyInput);
            } else {
                EXPECT_EQ(readFile(dir / "dd.out"), plainResults);
            }
        }
    }
}

TEST(CommandLine, PanelFilesAddToTheRunWithoutChangingItAndFollowNoThreadCount) {
    const std::string dd = goldenInput("dd_simulated");
    const std::vector<std::string> panelArgs = {
        "--panel", "p.tsv", "--panel-simulate", "--panel-plot", "p.svg", "--json", "r.json",
        "--write-panel", "greedy:2", "g2.dat", "--target-power", "0.3"};
    struct Outcome {
        ProgramRun run;
        std::string results, json, tsv, svg, written;
    };
    const auto runIn = [&](std::vector<std::string> args) {
        TempDir dir;
        writeFile(dir / "VELKONAR.DAT", dd);
        Outcome o{runProgram(dir.path(), args), readFile(dir / "dd.out"), readFile(dir / "r.json"),
                  readFile(dir / "p.tsv"), readFile(dir / "p.svg"), readFile(dir / "g2.dat")};
        if (!o.written.empty()) {  // the panel's input file runs as it is
            const ProgramRun again = runProgram(dir.path(), {"--batch", "-q", "-o", "g2.out",
                                                             "--tsv-multilocus", "g2.tsv", "g2.dat"});
            EXPECT_EQ(again.status, 0) << again.err;
            o.written += "\n" + readFile(dir / "g2.tsv");
        }
        return o;
    };
    const auto with = [&](std::vector<std::string> args) {
        args.insert(args.end(), panelArgs.begin(), panelArgs.end());
        return args;
    };
    const Outcome plain = runIn({"--batch", "--json", "r.json"});
    const Outcome plainQuiet = runIn({"--batch", "-q"});
    const Outcome one = runIn(with({"--batch", "--threads", "1"}));
    const Outcome four = runIn(with({"--batch", "--threads", "4"}));
    const Outcome quiet = runIn(with({"--batch", "-q", "--threads", "3"}));
    for (const Outcome* o : {&plain, &plainQuiet, &one, &four, &quiet}) ASSERT_EQ(o->run.status, 0) << o->run.err;

    // The run itself: results file, console (less the panel summary) and the rest of the JSON.
    for (const Outcome* o : {&plainQuiet, &one, &four, &quiet}) EXPECT_EQ(o->results, plain.results);
    EXPECT_EQ(quiet.run.out, plainQuiet.run.out);
    const std::string marker = "\n Panel design: smallest panels reaching power 0.3 (analytical)\n";
    const std::size_t summary = one.run.out.find(marker);
    ASSERT_NE(summary, std::string::npos) << one.run.out;
    const std::string& classic = plain.run.out;
    EXPECT_EQ(one.run.out.substr(0, summary), classic.substr(0, summary));
    std::size_t summaryEnd = summary + marker.size();
    std::size_t strategies = 0;
    while (one.run.out.compare(summaryEnd, 3, "   ") == 0) {
        summaryEnd = one.run.out.find('\n', summaryEnd) + 1;
        ++strategies;
    }
    EXPECT_EQ(one.run.out.substr(summaryEnd), classic.substr(summary));
    nlohmann::json doc = nlohmann::json::parse(one.json);
    ASSERT_TRUE(doc.contains("panel"));
    EXPECT_EQ(doc["panel"]["strategies"].size(), strategies);
    doc.erase("panel");
    EXPECT_EQ(doc, nlohmann::json::parse(plain.json));

    // The panel files: the same whatever the threads and the console.
    EXPECT_FALSE(one.tsv.empty());
    EXPECT_EQ(one.tsv, four.tsv);
    EXPECT_EQ(one.tsv, quiet.tsv);
    EXPECT_EQ(one.svg, four.svg);
    EXPECT_EQ(one.json, four.json);
    EXPECT_EQ(one.written, four.written);

    // The panel's input file gives, run on its own, the values of its row; the whole panel
    // row is the results file's multilocus line.
    const std::vector<std::string> rows = splitLines(one.tsv);
    const std::vector<std::string> header = splitTabs(rows[0]);
    const auto column = [&](const std::string& name) {
        return static_cast<std::size_t>(std::find(header.begin(), header.end(), name) - header.begin());
    };
    const std::vector<std::string> written = splitLines(one.written.substr(one.written.find("\nlocus\t") + 1));
    const std::vector<std::string> writtenHeader = splitTabs(written[0]), all = splitTabs(written[1]);
    const auto writtenValue = [&](const std::string& name) {
        return all[static_cast<std::size_t>(std::find(writtenHeader.begin(), writtenHeader.end(), name) -
                                             writtenHeader.begin())];
    };
    const ResultsFile r = parseResults(plain.results);
    bool sawGreedy2 = false;
    for (const std::string& line : rows) {
        const std::vector<std::string> f = splitTabs(line);
        if (f[0] == "greedy" && f[1] == "2") {
            sawGreedy2 = true;
            EXPECT_EQ(f[column("Threshold")], writtenValue("Threshold"));
            EXPECT_EQ(f[column("Power")], writtenValue("Power"));
            EXPECT_EQ(f[column("ExclProb")], writtenValue("ExclProb"));
        }
        if (f[1] == "3" && f[0].rfind("target:", 0) != 0) {
            SCOPED_TRACE(line);
            // The results file prints the power to 7 decimals, the threshold to 6 here.
            EXPECT_NEAR(std::stod(f[column("Power")]),
                        *parseNumber(*r.multilocusValue("MultiLocus Power (Analytical) for likelihood ratio test:")),
                        testing::quotedDecimals(7, 50));
            EXPECT_NEAR(std::stod(f[column("Threshold")]),
                        *parseNumber(*r.multilocusValue("MultiLocus Threshould (Analytical) for likelihood ratio test:")),
                        testing::quotedDecimals(6, 50));
        }
    }
    EXPECT_TRUE(sawGreedy2);

    // The options are in the help.
    TempDir dir;
    const ProgramRun help = runProgram(dir.path(), {"--help"});
    for (const char* option : {"--panel ", "--panel-plot", "--panel-simulate", "--target-power",
                               "--write-panel", "--panel-max-k"})
        EXPECT_NE(help.out.find(option), std::string::npos) << option;
}

// A power that prints as 1 with six decimals is shown as 1 minus its distance from 1 on the
// console; the TSV keeps every digit. Five DD loci of five alleles tell monozygotic twins
// from unrelated individuals with a power of about 1 - 3e-7.
TEST(CommandLine, PanelSummaryShowsAPowerBelowOneAsBelowOne) {
    std::string input = "p.out\n4\n2\n0 1\n0 0\n1 1 1\n0.05\n0.0001\n1000000\n0\n1\n5\n5\n";
    for (int i = 1; i <= 5; ++i) input += "L" + std::to_string(i) + "\n1\n0.01\n5\n0.2 0.2 0.2 0.2 0.2\n";
    TempDir dir;
    writeFile(dir / "VELKONAR.DAT", input);
    const ProgramRun r = runProgram(dir.path(), {"--batch", "--panel", "p.tsv"});
    ASSERT_EQ(r.status, 0) << r.err;
    std::optional<double> power;
    for (const std::string& line : splitLines(readFile(dir / "p.tsv")))
        if (line.rfind("target:greedy\t", 0) == 0) power = std::stod(splitTabs(line)[4]);
    ASSERT_TRUE(power);
    ASSERT_LT(*power, 1.0);
    ASSERT_GE(*power, 0.9999995);  // "%.6f" would print 1.000000
    char distance[32];
    std::snprintf(distance, sizeof distance, "%.1e", 1.0 - *power);
    const std::string shown = "power with all 5 loci: 1 - " + std::string(distance) + "\n";
    const std::size_t greedy = r.out.find("   greedy ");
    ASSERT_NE(greedy, std::string::npos) << r.out;
    EXPECT_EQ(r.out.substr(r.out.find("power with all", greedy)), shown);
    EXPECT_EQ(r.out.find("1.000000"), std::string::npos) << r.out;
}

// An input of `count` biallelic DD loci (full sibs against unrelated), `replicates`
// simulation replicates at level 0.05.
std::string snpInput(int count, int replicates) {
    std::string text = "snp.out               results file\n4\n2\n0.5 0.25\n0 0\n1 1 1\n0.05\n0.0001\n"
                       "20000\n" + std::to_string(replicates) + "\n7\n" + std::to_string(count) + "\n2\n";
    for (int i = 1; i <= count; ++i) {
        const double p = 0.1 + 0.8 * ((i * 37) % 101) / 101.0;
        char locus[96];
        std::snprintf(locus, sizeof locus, "s%d\n1\n0.01\n2\n%.4f %.4f\n", i, p, 1.0 - p);
        text += locus;
    }
    return text;
}

// --panel-max-k on 40 loci: rows k = 1..K and the whole panel, each the row of the run
// without it; the console and the TSV say where and why the strategies stopped; the progress
// of the design shows with --progress on a non-terminal and is cleared at its end.
TEST(CommandLine, PanelMaxKStopsTheRowsAndSaysWhereWithProgressOnTheWay) {
    TempDir dir;
    writeFile(dir / "VELKONAR.DAT", snpInput(40, 0));
    const ProgramRun all = runProgram(dir.path(), {"--batch", "-q", "--panel", "all.tsv"});
    ASSERT_EQ(all.status, 0) << all.err;
    EXPECT_EQ(all.err, "");
    const ProgramRun five = runProgram(
        dir.path(), {"--batch", "-q", "--progress", "--threads", "2", "--panel", "five.tsv",
                     "--panel-max-k", "5", "--json", "five.json", "--panel-plot", "five.svg"});
    ASSERT_EQ(five.status, 0) << five.err;

    // The rows of the short design are those of the long one; the whole panel is ALL.
    const std::vector<std::string> allRows = splitLines(readFile(dir / "all.tsv"));
    const std::vector<std::string> fiveRows = splitLines(readFile(dir / "five.tsv"));
    EXPECT_EQ(fiveRows[0], allRows[0]);
    std::size_t strategies = 0, stops = 0;
    for (std::size_t i = 1; i < fiveRows.size(); ++i) {
        std::vector<std::string> f = splitTabs(fiveRows[i]);
        SCOPED_TRACE(fiveRows[i]);
        if (f[0].rfind("stop:", 0) == 0) {
            ++stops;
            EXPECT_EQ(f[1], "5");
            EXPECT_EQ(f[2], "--panel-max-k 5");
            continue;
        }
        if (f[0].rfind("target:", 0) == 0) {
            ++strategies;
            continue;
        }
        const int k = std::stoi(f[1]);
        EXPECT_TRUE(k <= 5 || k == 40);
        if (k == 40) {
            EXPECT_EQ(f[2], "ALL");
            f[2] = "";
        }
        // The same row in the long design, but for the locus column of the whole panel.
        const auto same = std::find_if(allRows.begin(), allRows.end(), [&](const std::string& line) {
            std::vector<std::string> g = splitTabs(line);
            if (g[0] != f[0] || g[1] != f[1]) return false;
            if (k == 40) g[2] = "";
            return g == f;
        });
        EXPECT_NE(same, allRows.end());
    }
    EXPECT_EQ(stops, strategies);
    EXPECT_EQ(fiveRows.size(), 1 + strategies * 6 + strategies + stops);
    const nlohmann::json doc = nlohmann::json::parse(readFile(dir / "five.json"));
    for (const auto& s : doc["panel"]["strategies"]) {
        EXPECT_EQ(s["stop"]["lastK"], 5);
        EXPECT_EQ(s["rows"].back()["k"], 40);
        EXPECT_TRUE(s["rows"].back()["locus"].is_null());
        EXPECT_EQ(s["rows"].back()["loci"].size(), 40u);
    }

    // Standard error: the progress of the design, cleared, then one line per strategy.
    const std::string clear = "\r\033[K";
    // The strategies run side by side, so which of them is drawn first depends on the threads.
    EXPECT_NE(five.err.find(clear + "panel design ("), std::string::npos) << five.err;
    EXPECT_NE(five.err.find("panel design (greedy, k = 5)"), std::string::npos);
    const std::size_t told = five.err.find("velkonar: panel design: rank:R_Infor stopped at k = 5 of 40 loci: --panel-max-k 5\n");
    ASSERT_NE(told, std::string::npos) << five.err;
    EXPECT_EQ(five.err.rfind(clear, told), told - clear.size()) << "the line is cleared before";
    EXPECT_EQ(std::count(five.err.begin() + static_cast<std::ptrdiff_t>(told), five.err.end(), '\n'),
              static_cast<std::ptrdiff_t>(strategies));
    EXPECT_EQ(five.err.find('\r', told), std::string::npos) << "no progress after the design";

    // Without --progress on a non-terminal: the stop lines only.
    const ProgramRun quiet = runProgram(dir.path(), {"--batch", "-q", "--panel", "q.tsv", "--panel-max-k", "5"});
    EXPECT_EQ(quiet.err, five.err.substr(told));
    EXPECT_EQ(readFile(dir / "q.tsv"), readFile(dir / "five.tsv"));
    for (const char* bad : {"0", "-3", "x"}) {
        const ProgramRun refused = runProgram(dir.path(), {"--batch", "--panel-max-k", bad});
        EXPECT_EQ(refused.status, 2) << bad;
        EXPECT_NE(refused.err.find("--panel-max-k"), std::string::npos) << refused.err;
    }
}

// At a level of at most 1/replicates the simulation cannot answer: the results file keeps
// its numbers, the console says so once, the exports show NA (TSV, with a note column) and
// null (JSON, with the reason), the page says why beside the values.
TEST(CommandLine, SimulatedColumnsThatCannotAnswerAreUndeterminedWithTheReason) {
    TempDir dir;
    writeFile(dir / "VELKONAR.DAT", snpInput(3, 20));  // 1/20 = 0.05, the level
    const ProgramRun plain = runProgram(dir.path(), {"--batch", "-o", "plain.out"});
    ASSERT_EQ(plain.status, 0);
    const ProgramRun r = runProgram(
        dir.path(), {"--batch", "--tsv", "l.tsv", "--tsv-multilocus", "m.tsv", "--json", "r.json",
                     "--html", "r.html", "--panel", "p.tsv", "--panel-simulate"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(readFile(dir / "snp.out"), readFile(dir / "plain.out"));
    const std::string reason =
        "significance level 0.05 is at most 1/replicates (20 replicates): too few replicates to "
        "simulate the threshold and power";
    // Said once, and the panel's line on the target after it.
    const std::string notice = "velkonar: " + reason +
                               "; the exports and the page show them as undetermined (NA), the "
                               "results file keeps the simulation's numbers\n";
    EXPECT_EQ(plain.err, notice);
    ASSERT_TRUE(r.err.starts_with(notice)) << r.err;
    EXPECT_EQ(splitLines(r.err.substr(notice.size())).size(), 1u) << r.err;
    EXPECT_TRUE(r.err.substr(notice.size()).starts_with("velkonar: no panel reaches power")) << r.err;
    for (const char* file : {"l.tsv", "m.tsv", "p.tsv"}) {
        SCOPED_TRACE(file);
        const std::vector<std::string> lines = splitLines(readFile(dir / file));
        const std::vector<std::string> header = splitTabs(lines[0]);
        ASSERT_EQ(header.back(), "simulation_note");
        for (std::size_t i = 1; i < lines.size(); ++i) {
            const std::vector<std::string> f = splitTabs(lines[i]);
            EXPECT_EQ(f.back(), reason);
            for (const char* simulated : {"SimuThreshold", "SimuPower"}) {
                const auto c = std::find(header.begin(), header.end(), simulated) - header.begin();
                EXPECT_EQ(f[static_cast<std::size_t>(c)], "NA") << lines[i];
            }
        }
    }
    const nlohmann::json doc = nlohmann::json::parse(readFile(dir / "r.json"));
    EXPECT_EQ(doc["undetermined"]["SimuPower"], reason);
    EXPECT_EQ(doc["panel"]["undetermined"]["SimuThreshold"], reason);
    EXPECT_TRUE(doc["multilocus"]["SimuPower"].is_null());
    EXPECT_TRUE(doc["loci"][0]["values"]["SimuThreshold"].is_null());
    const std::string page = readFile(dir / "r.html");
    EXPECT_NE(page.find("<span class=\"note\">undetermined: " + reason + "</span>"), std::string::npos);

    // One replicate more and the simulation answers as before.
    writeFile(dir / "VELKONAR.DAT", snpInput(3, 21));
    const ProgramRun answered = runProgram(dir.path(), {"--batch", "--tsv", "l.tsv"});
    EXPECT_EQ(answered.err, "");
    EXPECT_EQ(readFile(dir / "l.tsv").find("simulation_note"), std::string::npos);
}

// The accurate integration of r_Infor on the examples: r_Infor moves by no more than the
// known error of the specified integration (about 1% for DD, 1e-3 for DH) and keeps its
// ranking; every other number stays; the exports say which integration was used, and the
// results file keeps its layout.
TEST(CommandLine, AccurateIntegrationChangesOnlyRInforAndSaysSo) {
    struct Example {
        const char* folder;
        double tolerance;
    };
    for (const Example& e : {Example{"cats-dd", testing::kInnerSimpsonStop},
                              Example{"bov-dh", testing::kRombergReach}}) {
        SCOPED_TRACE(e.folder);
        TempDir dir;
        writeFile(dir / "VELKONAR.DAT",
                  readFile(fs::path(VELKONAR_SOURCE_DIR) / "examples" / e.folder / "VELKONAR.DAT"));
        auto runWith = [&](const std::string& tag, std::vector<std::string> extra) {
            std::vector<std::string> args = {"--batch", "-q", "-o", tag + ".out", "--tsv", tag + ".tsv",
                                             "--tsv-multilocus", tag + "m.tsv", "--json", tag + ".json"};
            args.insert(args.end(), extra.begin(), extra.end());
            const ProgramRun r = runProgram(dir.path(), args);
            ASSERT_EQ(r.status, 0) << r.err;
        };
        runWith("s", {});
        runWith("a", {"--integration", "accurate"});

        for (const char* table : {".tsv", "m.tsv"}) {
            const std::vector<std::string> specified = splitLines(readFile(dir / ("s" + std::string(table))));
            const std::vector<std::string> accurate = splitLines(readFile(dir / ("a" + std::string(table))));
            ASSERT_EQ(specified.size(), accurate.size());
            std::vector<std::string> header = splitTabs(specified[0]);
            header.push_back("r_Infor_integration");
            ASSERT_EQ(splitTabs(accurate[0]), header);
            const std::size_t column = static_cast<std::size_t>(
                std::find(header.begin(), header.end(), "r_Infor") - header.begin());
            ASSERT_LT(column, header.size());
            for (std::size_t i = 1; i < specified.size(); ++i) {
                std::vector<std::string> s = splitTabs(specified[i]), a = splitTabs(accurate[i]);
                ASSERT_EQ(a.size(), s.size() + 1);
                EXPECT_EQ(a.back(), "accurate");
                a.pop_back();
                if (s[column] != "NA") {
                    EXPECT_TRUE(testing::isRelativelyClose(number(a[column]), number(s[column]), e.tolerance))
                        << s[0];
                    EXPECT_NE(a[column], s[column]) << s[0];
                }
                a[column] = s[column];
                EXPECT_EQ(a, s);  // ranks of r_Infor included
            }
        }
        const nlohmann::json specified = nlohmann::json::parse(readFile(dir / "s.json"));
        const nlohmann::json accurate = nlohmann::json::parse(readFile(dir / "a.json"));
        EXPECT_FALSE(specified["parameters"].contains("integration"));
        EXPECT_EQ(accurate["parameters"]["integration"], "accurate");

        const std::vector<std::string> specifiedLines = splitLines(readFile(dir / "s.out"));
        const std::vector<std::string> accurateLines = splitLines(readFile(dir / "a.out"));
        ASSERT_EQ(accurateLines.size(), specifiedLines.size());
        for (std::size_t i = 0; i < specifiedLines.size(); ++i)
            EXPECT_EQ(accurateLines[i].size(), specifiedLines[i].size()) << accurateLines[i];
    }
}

TEST(CommandLine, AccurateTestAddsItsColumnsAndSaysSo) {
    TempDir dir;
    writeFile(dir / "VELKONAR.DAT",
              readFile(fs::path(VELKONAR_SOURCE_DIR) / "examples" / "cats-dd" / "VELKONAR.DAT"));
    const auto runWith = [&](const std::string& tag, std::vector<std::string> extra) {
        std::vector<std::string> args = {"--batch", "-q", "-o", tag + ".out", "--tsv", tag + ".tsv",
                                         "--json", tag + ".json", "--html", tag + ".html"};
        args.insert(args.end(), extra.begin(), extra.end());
        const ProgramRun r = runProgram(dir.path(), args);
        ASSERT_EQ(r.status, 0) << r.err;
    };
    runWith("s", {});
    runWith("a", {"--lr-test", "accurate", "--simulation", "importance"});
    const std::vector<std::string> specified = splitTabs(splitLines(readFile(dir / "s.tsv"))[0]);
    const std::vector<std::string> accurate = splitTabs(splitLines(readFile(dir / "a.tsv"))[0]);
    // The same columns with the randomized power beside the power, the importance estimate
    // after the simulated ones, their ranks, and the test named last.
    std::vector<std::string> want;
    for (const std::string& c : specified) {
        want.push_back(c);
        if (c == "Power" || c == "rank_Power") want.push_back(c == "Power" ? "RandomizedPower" : "rank_RandomizedPower");
        if (c == "SimuPower") {
            want.push_back("ImportanceFPR");
            want.push_back("ImportanceFPR_SE");
        }
        if (c == "rank_SimuPower") {
            want.push_back("rank_ImportanceFPR");
            want.push_back("rank_ImportanceFPR_SE");
        }
    }
    want.push_back("lr_test");
    EXPECT_EQ(accurate, want);
    EXPECT_EQ(splitTabs(splitLines(readFile(dir / "a.tsv"))[1]).back(), "accurate");
    const nlohmann::json a = nlohmann::json::parse(readFile(dir / "a.json"));
    EXPECT_EQ(a["parameters"]["lrTest"], "accurate");
    EXPECT_EQ(a["parameters"]["simulation"], "importance");
    EXPECT_FALSE(nlohmann::json::parse(readFile(dir / "s.json"))["parameters"].contains("lrTest"));
    EXPECT_NE(readFile(dir / "a.html").find("Likelihood-ratio test"), std::string::npos);
    EXPECT_EQ(readFile(dir / "s.html").find("Likelihood-ratio test"), std::string::npos);
    // The results file keeps its layout.
    const std::vector<std::string> sLines = splitLines(readFile(dir / "s.out"));
    const std::vector<std::string> aLines = splitLines(readFile(dir / "a.out"));
    ASSERT_EQ(aLines.size(), sLines.size());
    for (std::size_t i = 0; i < sLines.size(); ++i) EXPECT_EQ(aLines[i].size(), sLines[i].size()) << aLines[i];
}

TEST(CommandLine, AccurateRunsAndTheirPanelsAreTheSameOnAnyThreads) {
    TempDir dir;
    writeFile(dir / "VELKONAR.DAT",
              readFile(fs::path(VELKONAR_SOURCE_DIR) / "examples" / "bov-dh" / "VELKONAR.DAT"));
    for (const char* threads : {"1", "4"}) {
        const std::string t = threads;
        const ProgramRun r = runProgram(
            dir.path(), {"--batch", "-q", "--threads", t, "-o", t + ".out", "--json", t + ".json",
                         "--panel", t + ".panel.tsv", "--lr-test", "accurate", "--simulation", "importance"});
        ASSERT_EQ(r.status, 0) << r.err;
    }
    for (const char* file : {".out", ".panel.tsv"})
        EXPECT_TRUE(readFile(dir / ("1" + std::string(file))) == readFile(dir / ("4" + std::string(file)))) << file;
    nlohmann::json run = nlohmann::json::parse(readFile(dir / "1.json"));
    nlohmann::json four = nlohmann::json::parse(readFile(dir / "4.json"));
    run["parameters"].erase("outputFileName");  // the one difference asked for
    four["parameters"].erase("outputFileName");
    EXPECT_TRUE(run == four);
    // The panel of all loci is the run's multilocus test.
    const std::vector<std::string> rows = splitLines(readFile(dir / "1.panel.tsv"));
    const std::vector<std::string> header = splitTabs(rows[0]);
    const std::size_t power = static_cast<std::size_t>(std::find(header.begin(), header.end(), "Power") - header.begin());
    std::size_t checked = 0;
    for (const std::string& line : rows) {
        const std::vector<std::string> f = splitTabs(line);
        if (f.size() > power && f[1] == "10") {
            EXPECT_EQ(number(f[power]), run["multilocus"]["Power"].get<double>()) << line;
            ++checked;
        }
    }
    EXPECT_GT(checked, 0u);
}

TEST(CommandLine, ImportanceSimulationNeedsTheAccurateTest) {
    TempDir dir;
    writeFile(dir / "VELKONAR.DAT",
              readFile(fs::path(VELKONAR_SOURCE_DIR) / "examples" / "cats-dd" / "VELKONAR.DAT"));
    const ProgramRun r = runProgram(dir.path(), {"--batch", "--simulation", "importance"});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("--lr-test accurate"), std::string::npos) << r.err;
}

}  // namespace
}  // namespace velkonar
