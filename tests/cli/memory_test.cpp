// Memory that cannot be had ends the run with a message naming the analysis and its needs,
// never with an uncaught exception or a half-written results file.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <sys/wait.h>

#include "cli/program_run.h"
#include "whole_run_util.h"

namespace velkonar {
namespace {

using namespace wholerun;

TEST(OutOfMemory, SimulationTooLargeForTheAddressSpaceStopsWithAMessage) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizers need more address space than the limit allows";
#else
    TempDir dir;
    // Two billion replicates need tens of gigabytes; the address space is limited to 2 GB.
    // --max-memory lets the run try whatever the machine has, so that the allocation fails.
    writeFile(dir / "VELKONAR.DAT",
              "big.out\n2\n2\n1\n0\n1 1\n0.05\n0.0001\n1000000\n2000000000\n7\n1\n2\n"
              "A\n1\n0.01\n2\n0.3 0.7\n");
    const std::string command = "cd '" + dir.path().string() + "' && (ulimit -v 2000000; exec '" +
                                VELKONAR_BINARY + "' --batch --max-memory 1000T) >out.txt 2>err.txt";
    const int raw = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(raw));
    EXPECT_EQ(WEXITSTATUS(raw), 5);
    const std::string err = readFile(dir / "err.txt");
    EXPECT_NE(err.find("out of memory: the likelihood-ratio test of locus 1 (A) needs about"),
              std::string::npos)
        << err;
    EXPECT_NE(readFile(dir / "out.txt").find(" Not enough memory for the computations\n"),
              std::string::npos);
    EXPECT_EQ(listFolder(dir.path()),
              (std::vector<std::string>{"VELKONAR.DAT", "err.txt", "out.txt"}));
#endif
}

// Five DD loci, C with 70 alleles: its likelihood-ratio tables need about 346 MB.
std::string fiveLociOneLarge() {
    const std::string small = "1\n0.01\n3\n0.2 0.3 0.5\n";
    std::string large = "C\n1\n0.01\n70\n";
    for (int a = 0; a < 69; ++a) large += "0.0144 ";
    large += std::to_string(1.0 - 69 * 0.0144) + "\n";
    return "big.out\n4\n2\n0.5 0.25\n0 0\n1 1 1\n0.05\n0.0001\n1000000\n200\n7\n5\n70\nA\n" +
           small + "B\n" + small + large + "D\n" + small + "E\n" + small;
}

// A run whose largest analysis needs more than --max-memory stops before computing: no
// locus line, no file, the analysis and the remedies named.
TEST(OutOfMemory, ANeedAboveTheLimitStopsTheRunBeforeComputing) {
    TempDir dir;
    writeFile(dir / "VELKONAR.DAT", fiveLociOneLarge());
    const ProgramRun r = runProgram(dir.path(), {"--batch", "--max-memory", "100M"});
    EXPECT_EQ(r.status, 5);
    EXPECT_EQ(r.out, " Not enough memory for the computations\n");
    // The largest need is the test of the large locus or of all loci with it.
    EXPECT_EQ(r.err.rfind("velkonar: not enough memory: the likelihood-ratio test ", 0), 0u) << r.err;
    EXPECT_TRUE(r.err.find("of locus 3 (C) needs about ") != std::string::npos ||
                r.err.find("over all loci needs about ") != std::string::npos)
        << r.err;
    for (const char* part : {"more than the 100 MB allowed by --max-memory",
                             "velkonar init --merge-rare", "maximum table points",
                             "simulation replicates", "a larger --max-memory"})
        EXPECT_NE(r.err.find(part), std::string::npos) << part << "\n" << r.err;
    EXPECT_EQ(splitLines(r.err).size(), 1u);
    EXPECT_EQ(listFolder(dir.path()), (std::vector<std::string>{"VELKONAR.DAT"}));
}

// Loci are measured side by side, yet a failing locus ends the run as in a plain run: the
// console shows the loci up to it and no further, whatever loci after it finished first.
// Locus C's likelihood-ratio table (85 alleles, 6.7 million rows: about 240 MB while it is
// put in order) cannot fit in the 200 MB allowed (r_Infor works on blocks of outcomes and
// fits); one malloc arena keeps the address space the threads reserve from depending on
// their number.
TEST(OutOfMemory, AFailingLocusEndsTheRunAtItsPlaceWhateverTheThreadCount) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizers need more address space than the limit allows";
#else
    const std::string small = "1\n0.01\n3\n0.2 0.3 0.5\n";
    std::string large = "C\n1\n0.01\n85\n";
    for (int a = 0; a < 84; ++a) large += "0.0117 ";
    large += std::to_string(1.0 - 84 * 0.0117) + "\n";
    for (const char* threads : {"1", "4"}) {
        SCOPED_TRACE(threads);
        TempDir dir;
        writeFile(dir / "VELKONAR.DAT", "big.out\n4\n2\n0.5 0.25\n0 0\n1 1 1\n0.05\n0.0001\n"
                                        "1000000\n200\n7\n5\n85\nA\n" + small + "B\n" + small +
                                            large + "D\n" + small + "E\n" + small);
        const std::string command = "cd '" + dir.path().string() +
                                    "' && (ulimit -v 200000; MALLOC_ARENA_MAX=1 exec '" +
                                    VELKONAR_BINARY + "' --batch --threads " + threads +
                                    ") >out.txt 2>err.txt";
        const int raw = std::system(command.c_str());
        ASSERT_TRUE(WIFEXITED(raw));
        EXPECT_EQ(WEXITSTATUS(raw), 5);
        EXPECT_EQ(readFile(dir / "out.txt"),
                  "Locus      1  :  A          #Alleles=     3\n"
                  "Locus      2  :  B          #Alleles=     3\n"
                  "Locus      3  :  C          #Alleles=    85\n"
                  " Not enough memory for the computations\n");
        EXPECT_NE(readFile(dir / "err.txt").find("likelihood-ratio test of locus 3 (C)"),
                  std::string::npos);
    }
#endif
}

}  // namespace
}  // namespace velkonar
