// Every file a run or init writes, byte for byte against its golden file: the console, the
// results file, the TSV and JSON exports, the page, the extra report, the panel's TSV, plot
// and input file, and an input file written by init. The same golden files hold for any
// number of threads.
#include <gtest/gtest.h>

#include "cli/program_run.h"
#include "cli/whole_run_util.h"

namespace velkonar {
namespace {

using namespace wholerun;

struct GoldenRun {
    std::string input;              // golden input, without .dat
    std::vector<std::string> args;  // beyond the common ones
    std::vector<std::string> files; // written files, each compared as <input>.<file>
};

TEST(OutputsGolden, EveryWrittenFileOfARunAtOneAndFourThreads) {
    const std::vector<std::string> exports = {
        "--tsv", "tsv", "--tsv-multilocus", "multilocus.tsv", "--json", "json", "--html", "html",
        "--extra", "extra", "--panel", "panel.tsv", "--panel-plot", "panel.svg"};
    const GoldenRun runs[] = {
        {"dd_simulated", {"--panel-simulate", "--write-panel", "greedy:2", "panel.dat"},
         {"out", "tsv", "multilocus.tsv", "json", "html", "extra", "panel.tsv", "panel.svg",
          "panel.dat"}},
        {"dh_plain", {"--write-panel", "rank:Power:2", "panel.dat"},
         {"out", "tsv", "multilocus.tsv", "json", "html", "extra", "panel.tsv", "panel.svg",
          "panel.dat"}},
    };
    for (const GoldenRun& g : runs) {
        for (const char* threads : {"1", "4"}) {
            SCOPED_TRACE(g.input + " at " + threads + " threads");
            TempDir dir;
            writeFile(dir / "in.dat", readFile(goldenDir() / (g.input + ".dat")));
            std::vector<std::string> args = {"--batch", "in.dat", "--threads", threads, "-o", "out"};
            args.insert(args.end(), exports.begin(), exports.end());
            args.insert(args.end(), g.args.begin(), g.args.end());
            const ProgramRun r = runProgram(dir.path(), args);
            ASSERT_EQ(r.status, 0) << r.out << r.err;
            expectMatchesGolden(r.out, "outputs/" + g.input + ".stdout");
            expectMatchesGolden(r.err, "outputs/" + g.input + ".stderr");
            for (const std::string& file : g.files)
                expectMatchesGolden(readFile(dir / file), "outputs/" + g.input + "." + file);
        }
    }
}

TEST(OutputsGolden, InitWritesItsInputFileAndSummary) {
    TempDir dir;
    writeFile(dir / "cats.gen",
              readFile(fs::path(VELKONAR_SOURCE_DIR) / "tests/genotypes/data/nancycats.gen"));
    const ProgramRun r = runProgram(
        dir.path(), {"init", "cats.gen", "--relationships", "FS,U,HS", "-o", "cats.dat",
                     "--summary", "summary.tsv"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    expectMatchesGolden(readFile(dir / "cats.dat"), "outputs/init_cats.dat");
    expectMatchesGolden(readFile(dir / "summary.tsv"), "outputs/init_cats.summary.tsv");
    expectMatchesGolden(r.out + r.err, "outputs/init_cats.console");
}

}  // namespace
}  // namespace velkonar
