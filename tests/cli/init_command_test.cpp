// velkonar init on the real genotype files and on small faulty ones: the frequencies written
// against those R computed, the written file read back through the run's own reader, the
// run that follows, and every refusal.
#include "cli/init_command.h"

#include <gtest/gtest.h>
#include <htslib/bgzf.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <sstream>

#include "common/stop.h"
#include "common/text.h"
#include "cli/console.h"
#include "cli/input_dialogue.h"
#include "cli/program_run.h"
#include "cli/run_command.h"
#include "cli/whole_run_util.h"

namespace velkonar {
namespace {

using namespace wholerun;

// Some tests change the working directory before they use this path, so VELKONAR_SOURCE_DIR has to
// be an absolute path for the data files to be found there.
std::string data(const std::string& name) {
    return (fs::path(VELKONAR_SOURCE_DIR) / "tests/genotypes/data" / name).string();
}

// What one call of init leaves behind: the exit status and the text of both streams. The status
// starts at -1, which no test here expects, so a result that was never filled in cannot pass for a
// success.
struct InitRun {
    int status = -1;
    std::string out, err;
};

// Runs the command inside the test process. The arguments begin after the word init, unlike those
// of runProgram, which starts its list with it. runInit gets no input stream this way, so the
// tests that read standard input go through runProgram instead.
InitRun init(std::vector<std::string> args) {
    std::ostringstream out, err;
    InitRun r;
    r.status = runInit(args, out, err);
    r.out = out.str();
    r.err = err.str();
    return r;
}

// Reads a written file with the reader the run itself uses, so a test checks what the run would
// see and not just the text. Input is an empty stream and batch is set, so nothing waits for an
// answer. Whatever the reader prints goes to a local stream and is dropped with it.
RunInput readInput(const fs::path& path) {
    std::istringstream none;
    std::ostringstream shown;
    Console console;
    console.in = &none;
    console.out = &shown;
    console.err = &shown;
    console.batch = true;
    // The unary plus turns the captureless lambda into a plain function pointer. The clock stands
    // still at 0, so no timing can differ between runs.
    console.processorSeconds = +[] { return 0.0; };
    return readRunParametersFromPath(path.string(), console);
}

// Removes blanks at the end only; leading and inner blanks stay, and a string of blanks becomes
// empty. Tests use it before they compare a name read back with one written in the source.
std::string trimmed(std::string s) {
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

// Per locus, in file order: the frequencies of a long table with a header naming the locus
// column first and the frequency column last (the R tables).
std::vector<std::pair<std::string, std::vector<double>>> expectedFrequencies(const std::string& tsv) {
    // The order of loci and of alleles within a locus is kept, because the tests compare by
    // position and not by name.
    std::vector<std::pair<std::string, std::vector<double>>> loci;
    const std::vector<std::string> lines = splitLines(readFile(tsv));
    // Starts at 1 to skip the header row.
    for (std::size_t i = 1; i < lines.size(); ++i) {
        const std::vector<std::string> cells = splitTabs(lines[i]);
        // A new locus begins when the first cell differs from that of the row before. Rows A 0.5,
        // A 0.5, B 0.3 give A with two frequencies and B with one. The rows of a locus must
        // therefore stand together; a locus that came back later would be entered twice.
        if (loci.empty() || loci.back().first != cells.front()) loci.push_back({cells.front(), {}});
        loci.back().second.push_back(std::stod(cells.back()));
    }
    return loci;
}

// The R table of the VCF gives the ALT frequency of each biallelic site.
std::vector<std::pair<std::string, std::vector<double>>> expectedVcfFrequencies(const std::string& tsv) {
    std::vector<std::pair<std::string, std::vector<double>>> loci;
    const std::vector<std::string> lines = splitLines(readFile(tsv));
    for (std::size_t i = 1; i < lines.size(); ++i) {
        const std::vector<std::string> cells = splitTabs(lines[i]);
        // The third column holds the ALT frequency. The REF frequency is not in the table and
        // follows from it, since the site has two alleles.
        const double alt = std::stod(cells[2]);
        // REF goes first, the order in which init writes the alleles of a VCF site: an ALT
        // frequency of 0.2 gives 0.8, 0.2.
        loci.push_back({cells[0], {1.0 - alt, alt}});
    }
    return loci;
}

// Takes one real file of each format through init, reads the result back and compares it with the
// R table locus by locus and allele by allele. The position in the file links the two sides, so a
// change in the order of loci or alleles fails here too.
TEST(InitCommand, RealFilesGiveTheFrequenciesRComputed) {
    struct Case {
        std::string file;
        std::vector<std::string> options;
        std::vector<std::pair<std::string, std::vector<double>>> expected;
        bool namesFromFile;  // STRUCTURE files without a header row name no loci
    };
    // One R table serves three cases, since the GENEPOP file, the STRUCTURE file and the frequency
    // table itself hold the same cats.
    const auto cats = expectedFrequencies(data("nancycats.freq.tsv"));
    const Case cases[] = {
        {"nancycats.gen", {}, cats, true},
        {"nancycats.str", {"--structure-columns", "id,pop,flag"}, cats, false},
        {"microbov.csv", {}, expectedFrequencies(data("microbov.freq.tsv")), true},
        {"yri-chr22.vcf", {}, expectedVcfFrequencies(data("yri-chr22.freq.tsv")), true},
        {"nancycats.freq.tsv", {}, cats, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        TempDir dir;
        // The output goes to a temporary folder, so the source tree stays as it is and no earlier
        // file stands in the way, which init would refuse to replace without --force.
        std::vector<std::string> args = {data(c.file), "-o", (dir / "VELKONAR.DAT").string()};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const InitRun r = init(args);
        ASSERT_EQ(r.status, 0) << r.err;
        // Everything init has to say goes to the error stream; standard output stays empty even on
        // success.
        EXPECT_EQ(r.out, "");
        const RunInput written = readInput(dir / "VELKONAR.DAT");
        // An ASSERT and not an EXPECT, because the loop below indexes both lists up to the
        // expected size.
        ASSERT_EQ(written.loci.size(), c.expected.size());
        for (std::size_t i = 0; i < c.expected.size(); ++i) {
            SCOPED_TRACE(c.expected[i].first);
            // Without names in the file, the frequencies are still compared, by position alone.
            if (c.namesFromFile) {
                EXPECT_EQ(trimmed(written.loci[i].name), c.expected[i].first);
            }
            const std::vector<double>& want = c.expected[i].second;
            const std::vector<double>& got = written.loci[i].frequencies;
            ASSERT_EQ(got.size(), want.size());
            double sum = 0.0;
            for (std::size_t a = 0; a < want.size(); ++a) {
                // The tolerance allows for the limited digits of the R table, not for a difference
                // in the method.
                EXPECT_NEAR(got[a], want[a], testing::kReferenceTableDigits);
                sum += got[a];
            }
            // The sum is checked apart from the single values, because small deviations that each
            // pass could still add up.
            EXPECT_NEAR(sum, 1.0, testing::kWrittenFrequencySum);
        }
    }
}

// Checks init against the example file that ships with the program, both read by the same reader.
// Names are compared without trimming, since any padding the reader leaves is the same on both
// sides.
TEST(InitCommand, CatsFromGenepopAreTheBundledExampleToSixDigits) {
    TempDir dir;
    ASSERT_EQ(init({data("nancycats.gen"), "-o", (dir / "cats.dat").string()}).status, 0);
    const RunInput ours = readInput(dir / "cats.dat");
    const RunInput example =
        readInput(fs::path(VELKONAR_SOURCE_DIR) / "examples/cats-dd/VELKONAR.DAT");
    ASSERT_EQ(ours.loci.size(), example.loci.size());
    for (std::size_t i = 0; i < ours.loci.size(); ++i) {
        EXPECT_EQ(ours.loci[i].name, example.loci[i].name);
        ASSERT_EQ(ours.loci[i].frequencies.size(), example.loci[i].frequencies.size());
        for (std::size_t a = 0; a < ours.loci[i].frequencies.size(); ++a) {
            char mine[32], theirs[32];
            // Six significant digits, not six decimals: 29/434 = 0.06682027... becomes 0.0668203.
            // Comparing the printed text rounds both sides in the same way, so the example may
            // carry fewer digits than init writes.
            std::snprintf(mine, sizeof mine, "%.6g", ours.loci[i].frequencies[a]);
            std::snprintf(theirs, sizeof theirs, "%.6g", example.loci[i].frequencies[a]);
            EXPECT_STREQ(mine, theirs) << example.loci[i].name << " allele " << a + 1;
        }
    }
}

// The two commands of the README: init, then the run on what it wrote.
TEST(InitCommand, EachRealFileRunsAfterInit) {
    // The first entry of each case is the genotype file; the rest are options passed to init as
    // they stand.
    const std::vector<std::vector<std::string>> cases = {
        {"nancycats.gen", "--relationships", "FS,U,HS"},
        {"nancycats.str", "--structure-columns", "id,pop,flag", "--dyad", "DH"},
        {"microbov.csv", "--population", "Borgou", "--dyad", "HH"},
        {"yri-chr22.vcf", "--relationships", "PO,U", "--replicates", "200"},
    };
    for (const std::vector<std::string>& c : cases) {
        SCOPED_TRACE(c.front());
        TempDir dir;
        // Neither init nor the run is told a file name here, so both use their default in the
        // current folder, and the two defaults have to agree. Declared after dir, this object is
        // also destroyed before it.
        WorkingDirectory here(dir.path());
        std::vector<std::string> args = {data(c.front())};
        args.insert(args.end(), c.begin() + 1, c.end());
        const InitRun r = init(args);
        ASSERT_EQ(r.status, 0) << r.err;
        std::istringstream in;
        std::ostringstream out, err;
        Console console;
        console.in = &in;
        console.out = &out;
        console.err = &err;
        // Batch mode with an empty input stream: a run that still asked a question would get no
        // answer and could not succeed by chance.
        console.batch = true;
        console.processorSeconds = +[] { return 0.0; };
        RunOptions options;
        options.quiet = true;
        ASSERT_EQ(runVelkonar(options, console), 0) << out.str() << err.str();
        // With no --results, init derives the name from the genotype file: nancycats.gen gives
        // nancycats.out. Both cats files lead to the same name, which is harmless because each
        // case has its own folder.
        const std::string results = fs::path(data(c.front())).stem().string() + ".out";
        EXPECT_TRUE(fs::exists(dir / results)) << out.str();
        EXPECT_NE(out.str().find("Analysis results are in file " + results), std::string::npos);
    }
}

// Recomputes the columns of the summary from independent sources: the typed count from the gene
// copies in the R table, the missing share from the 237 individuals, and F_IS from the two
// heterozygosities of the same row.
TEST(InitCommand, SummaryCountsAgreeWithTheFrequencyTable) {
    TempDir dir;
    const fs::path summary = dir / "summary.tsv";
    const InitRun r = init({data("nancycats.gen"), "-o", (dir / "VELKONAR.DAT").string(),
                            "--summary", summary.string()});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("237 individuals, all 17 populations pooled"), std::string::npos) << r.err;
    // All cats are diploid and no genotype is half missing, so each locus has half as many
    // typed individuals as the R table has gene copies.
    std::map<std::string, long> copies;
    const std::vector<std::string> table = splitLines(readFile(data("nancycats.freq.tsv")));
    for (std::size_t i = 1; i < table.size(); ++i) {
        const std::vector<std::string> cells = splitTabs(table[i]);
        // Adds up the copies of the alleles of each locus; operator[] starts a new locus at 0.
        copies[cells[0]] += std::stol(cells[2]);
    }
    const std::vector<std::string> lines = splitLines(readFile(summary));
    // One header line and nine loci. ASSERT, since lines[0] is read next.
    ASSERT_EQ(lines.size(), 10u);
    // F_IS comes last, so that the columns before it keep their place.
    EXPECT_EQ(lines[0],
              "locus\tname\ttyped\tmissing_share\talleles\tobserved_heterozygosity\t"
              "expected_heterozygosity\tstatus\tf_is");
    for (std::size_t i = 1; i < lines.size(); ++i) {
        const std::vector<std::string> cells = splitTabs(lines[i]);
        // Nine columns in each row as in the header, so the fixed indexes below are in range.
        ASSERT_EQ(cells.size(), 9u);
        const long typed = std::stol(cells[2]);
        // For fca8 the table has 434 copies, so 217 cats must be typed. copies.at throws for a
        // name that is not in the R table, so a wrong locus name fails the test instead of being
        // compared with 0.
        EXPECT_EQ(2 * typed, copies.at(cells[0])) << cells[0];
        // With 217 of 237 typed the share is 20/237, about 0.084. The tolerance is that of
        // roundoff, so the summary has to print the value with nearly full precision.
        EXPECT_NEAR(std::stod(cells[3]), (237.0 - typed) / 237.0, testing::kExactRoundoff);
        EXPECT_EQ(cells[7], "kept");
        // F_IS is one minus observed over expected heterozygosity: positive when heterozygotes are
        // too few, 0 when the two agree.
        EXPECT_NEAR(std::stod(cells[8]), 1.0 - std::stod(cells[5]) / std::stod(cells[6]), testing::kExactRoundoff);
    }
}

// Sets nearly every choice to something unusual in one call, then reads the file back to see each
// one arrive in its own parameter. Distinct values, such as 2 and 3 for the prior, make a swap
// visible.
TEST(InitCommand, ChoicesOfPopulationErrorRateAndNames) {
    TempDir dir;
    const fs::path rates = dir / "rates.txt";
    // The rate file opens with a header row, which must not be taken for a locus. fca8 and fca23
    // get different rates, one of them 0, so that the checks below can tell whether rates are
    // matched to loci.
    writeFile(rates, "locus rate\nfca8 0.02\nfca23 0\nfca43 0.5\nfca45 0.01\nfca77 0.01\n"
                     "fca78 0.01\nfca90 0.01\nfca96 0.01\nfca37 0.03\n");
    const fs::path out = dir / "VELKONAR.DAT";
    // Population 1 has ten cats, so the least number typed is set to 5; all nine loci stay. The
    // relationship list mixes names with a bare number, which is enough for a DH dyad because it
    // has a single coefficient. The seed -7 must be read as a value although it begins like an
    // option.
    const InitRun r = init({data("nancycats.gen"), "-o", out.string(), "--population", "1",
                            "--min-typed", "5", "--error-rate", rates.string(), "--dyad", "DH",
                            "--relationships", "MS,0.25,U", "--prior", "2,3", "--results",
                            "pop1.out", "--seed", "-7", "--replicates", "0"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("10 individuals, population 1 of 17"), std::string::npos) << r.err;
    const RunInput input = readInput(out);
    EXPECT_EQ(input.parameters.dyadType, DyadType::DH);
    ASSERT_EQ(input.parameters.relationships.size(), 3u);
    // MS is turned into its number, 1.0, while 0.25 is taken as given; the order of the command
    // line is kept.
    EXPECT_EQ(input.parameters.relationships[0].ibdCoefficient1, 1.0);
    EXPECT_EQ(input.parameters.relationships[1].ibdCoefficient1, 0.25);
    // The first prior number belongs to sharing, the last to no sharing.
    EXPECT_EQ(input.parameters.priorIbd1, 2.0);
    EXPECT_EQ(input.parameters.priorNoIbd, 3.0);
    EXPECT_EQ(trimmed(input.parameters.outputFileName), "pop1.out");
    EXPECT_EQ(input.parameters.randomSeed, -7);
    EXPECT_EQ(input.parameters.simulationReplicates, 0);
    ASSERT_FALSE(input.loci.empty());
    EXPECT_EQ(input.loci[0].errorRate, 0.02);
    EXPECT_EQ(input.loci[1].errorRate, 1e-5);  // the run raises 0 to its smallest rate
    // Only the first colony's ten cats count: fca8's first allele among them.
    const std::string text = readFile(out);
    EXPECT_NE(text.find("population 1 of 17"), std::string::npos);
    EXPECT_NE(text.find("of 10 individuals typed"), std::string::npos);
}

// Runs each faulty call in a fresh folder holding two known files, then checks the status, a
// telling part of the message, and that the folder is as it was. A new refusal needs one more row
// in the table.
TEST(InitCommand, RefusalsWriteNothing) {
    struct Case {
        std::string name;
        std::string genotypes;  // content written as the genotype file
        std::vector<std::string> options;
        // 2 stands for options that are wrong or do not fit the input, 1 for contents that cannot
        // be used, 5 for an output that cannot be written. Mixed haploid and diploid calls give 2,
        // because the user can settle them with an option.
        int status;
        std::string errHas;
    };
    const std::string gen = readFile(data("nancycats.gen"));
    const Case cases[] = {
        {"bad option", gen, {"--bogus"}, 2, "--bogus"},
        {"results name too long", gen, {"--results", "a-very-long-name.out"}, 2, "at most 16"},
        {"dyad", gen, {"--dyad", "DX"}, 2, "--dyad"},
        {"relationships", gen, {"--relationships", "FS"}, 2, "at least two"},
        {"prior count", gen, {"--prior", "1,1"}, 2, "--prior"},
        {"significance", gen, {"--significance", "1.5"}, 2, "--significance"},
        {"option of another format", gen, {"--samples", "s.txt"}, 2, "--samples"},
        {"unknown population", gen, {"--population", "nowhere"}, 1, "no population \"nowhere\""},
        {"no locus remains", gen, {"--min-typed", "1000"}, 1, "no locus remains"},
        {"malformed individual", "t\nA\nB\nPop\nx, 0101 0202\ny, 0101\n", {}, 1, "line 6"},
        {"empty file", "", {}, 1, "empty"},
        {"error-rate file lacks a locus", gen, {"--error-rate", "rates.txt"}, 1, "fca23"},
        {"relationship twice", gen, {"--relationships", "FS,U,FS"}, 2,
         "--relationships: FS and FS are the same relationship"},
        {"one relationship by two names", gen, {"--relationships", "HS,U,GP"}, 2,
         "--relationships: HS and GP are the same relationship"},
        {"a name and its numbers", gen, {"--relationships", "FS,0.5:0.25"}, 2,
         "--relationships: FS and 0.5:0.25 are the same relationship"},
        {"results folder missing", gen, {"--results", "a/b.out"}, 2,
         "--results: the folder a of \"a/b.out\" does not exist"},
        {"results name a folder", gen, {"--results", "b/"}, 2, "names a folder"},
        {"output is the genotype file", gen, {"-o", "cats.gen", "--force"}, 2,
         "-o cats.gen and the genotype file cats.gen are the same file"},
        {"output is the error-rate file", gen, {"--error-rate", "rates.txt", "-o", "./rates.txt", "--force"},
         2, "-o ./rates.txt and --error-rate rates.txt are the same file"},
        {"summary is the output", gen, {"-o", "x.dat", "--summary", "x/../x.dat"}, 2,
         "--summary x/../x.dat and -o x.dat are the same file"},
        {"output folder missing", gen, {"-o", "nofolder/x.dat"}, 5,
         "cannot write nofolder/x.dat: the folder nofolder does not exist"},
        {"summary of a failed init", gen, {"--min-typed", "1000", "--summary", "s.tsv"}, 1,
         "no locus remains"},
        {"merge-rare of 0", gen, {"--merge-rare", "0"}, 2, "--merge-rare: 0 is not in (0, 0.5]"},
        {"maf above a half", gen, {"--maf", "0.7"}, 2, "--maf: 0.7 is not in [0, 0.5]"},
        {"max-missing above 1", gen, {"--max-missing", "2"}, 2, "--max-missing: 2 is not in [0, 1]"},
        {"thin of no width", gen, {"--thin", "-5"}, 2, "--thin: -5 is not a number"},
        {"thin without positions", gen, {"--thin", "1000"}, 2, "--thin: the loci of cats.gen have no positions"},
        {"haploid and diploid calls", "t\nA\nB\nPop\nx, 0101 0202\ny, 01 02\n", {}, 2,
         "haploid and diploid calls mix (haploid: y at locus A; diploid: x at locus A); give --dyad"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        // The options and the expected messages use relative names, so the case has to run inside
        // its own folder.
        WorkingDirectory here(dir.path());
        writeFile(dir / "cats.gen", c.genotypes);
        // Only fca8 has a rate, so the case that uses this file fails at the next locus, fca23.
        // The file is written for the other cases as well, which lets one expected listing serve
        // them all.
        writeFile(dir / "rates.txt", "fca8 0.1\n");
        std::vector<std::string> args = {"cats.gen"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const InitRun r = init(args);
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_NE(r.err.find(c.errHas), std::string::npos) << r.err;
        // An exact listing, so a leftover output, summary or temporary file fails the case,
        // including a summary asked for in an init that then failed.
        EXPECT_EQ(listFolder(dir.path()), (std::vector<std::string>{"cats.gen", "rates.txt"}));
        // The cases with --force name an input as the output. Force permits replacing a file, but
        // not one that init is reading, so both inputs must keep their contents.
        EXPECT_EQ(readFile(dir / "cats.gen"), c.genotypes);
        EXPECT_EQ(readFile(dir / "rates.txt"), "fca8 0.1\n");
    }
}

// A results name with a folder is taken when the folder exists; the run that follows checks
// it again before computing, in case it went away meanwhile.
TEST(InitCommand, AResultsFolderMustExistAtInitAndWhenTheRunStarts) {
    TempDir dir;
    WorkingDirectory here(dir.path());
    fs::create_directory(dir / "res");
    // Run without -o, so the parameter file lands in the current folder, where the run below looks
    // for it.
    ASSERT_EQ(init({data("nancycats.gen"), "--results", "res/cats.out"}).status, 0);
    // fs::remove deletes a directory only when it is empty and throws otherwise, so this also
    // shows that init itself put nothing into the results folder.
    fs::remove(dir / "res");
    std::istringstream in;
    std::ostringstream out, err;
    Console console;
    console.in = &in;
    console.out = &out;
    console.err = &err;
    console.batch = true;
    console.processorSeconds = +[] { return 0.0; };
    EXPECT_EQ(runVelkonar(RunOptions{}, console), kExitOutputError);
    // The whole of standard output is compared, which shows that the check comes before the run
    // prints anything else. The error stream carries the same reason with the program's name in
    // front.
    EXPECT_EQ(out.str(), " Cannot write results file \"res/cats.out\": the folder res does not exist\n");
    EXPECT_EQ(err.str(), "velkonar: cannot write results file res/cats.out: the folder res does not exist\n");
}

// Options that may be given more than once take one value each, so the genotype file may
// come after them.
TEST(InitCommand, TheGenotypeFileMayFollowARepeatedOption) {
    TempDir dir;
    // Were --population to take all values that follow it, the genotype file would be read as a
    // third population name.
    const InitRun r = init({"--population", "Borgou", "--population", "Somba", data("microbov.csv"),
                            "-o", (dir / "b.dat").string()});
    ASSERT_EQ(r.status, 0) << r.err;
    // The populations are listed in the order they were given, out of the 15 in the file.
    EXPECT_NE(r.err.find("populations Borgou, Somba of 15"), std::string::npos) << r.err;
}

// Both halves matter: without --force the refusal must leave the old contents alone and point to
// the option; with it the same call succeeds.
TEST(InitCommand, AnExistingFileIsReplacedOnlyWithForce) {
    TempDir dir;
    const fs::path out = dir / "VELKONAR.DAT";
    writeFile(out, "mine\n");
    InitRun r = init({data("nancycats.gen"), "-o", out.string()});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("--force"), std::string::npos);
    // Shows that the file was not opened for writing before the refusal, which would have emptied
    // it.
    EXPECT_EQ(readFile(out), "mine\n");
    r = init({data("nancycats.gen"), "-o", out.string(), "--force"});
    EXPECT_EQ(r.status, 0) << r.err;
    // Nine loci read back, so the old line has been replaced and not added to.
    EXPECT_EQ(readInput(out).loci.size(), 9u);
}

// Covers shortening to ten characters and the clash it can cause. The names come from chromosome
// and position, as the records have no ID. The file keeps each full name in a comment, since the
// short one no longer identifies the site.
TEST(InitCommand, LongLocusNamesAreShortenedAndKeptInTheComments) {
    TempDir dir;
    std::string vcf =
        "##fileformat=VCFv4.2\n##contig=<ID=chr22>\n"
        "##FORMAT=<ID=GT,Number=1,Type=String,Description=\"Genotype\">\n"
        "#CHROM\tPOS\tID\tREF\tALT\tQUAL\tFILTER\tINFO\tFORMAT\ts1\ts2\n";
    // The first two positions end in the same six digits, so both would shorten to chr~516658; the
    // third differs in its last digit and needs no special treatment.
    for (const char* pos : {"15516658", "25516658", "25516659"})
        vcf += std::string("chr22\t") + pos + "\t.\tA\tG\t.\tPASS\t.\tGT\t0/1\t1/1\n";
    writeFile(dir / "snps.vcf", vcf);
    const fs::path out = dir / "VELKONAR.DAT";
    // There are only two samples, so the least number typed has to be lowered to 1 for the loci to
    // stay.
    const InitRun r = init({(dir / "snps.vcf").string(), "-o", out.string(), "--min-typed", "1"});
    ASSERT_EQ(r.status, 0) << r.err;
    const RunInput input = readInput(out);
    ASSERT_EQ(input.loci.size(), 3u);
    std::vector<std::string> names;
    for (const LocusData& l : input.loci) names.push_back(trimmed(l.name));
    // A long name keeps its first three and last six characters around a tilde. When the result is
    // taken, its first eight characters are kept and ~2 is added, which again makes ten:
    // chr~516658 becomes chr~5166~2.
    EXPECT_EQ(names, (std::vector<std::string>{"chr~516658", "chr~5166~2", "chr~516659"}));
    const std::string text = readFile(out);
    for (const char* full : {"chr22:15516658", "chr22:25516658", "chr22:25516659"})
        EXPECT_NE(text.find(std::string("full name ") + full), std::string::npos) << full;
    // Calls 0/1 and 1/1 hold one A and three G among four copies, so 0.25 and 0.75. Both are exact
    // in binary, which permits a plain comparison.
    EXPECT_EQ(input.loci[0].frequencies, (std::vector<double>{0.25, 0.75}));
}

// `gzip -c` ("wg") or `bgzip` ("w") output of `text`.
std::string compressed(const fs::path& path, const std::string& text, const char* mode) {
    // Writes the compressed file to path and also returns its bytes, so that a caller can test the
    // same data as a named file and on standard input.
    BGZF* out = bgzf_open(path.string().c_str(), mode);
    // ASSERT needs a function returning void, so a failure is recorded with EXPECT and the
    // function then leaves by itself before using the null handle.
    EXPECT_NE(out, nullptr);
    if (!out) return "";
    EXPECT_EQ(bgzf_write(out, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    // Closing flushes what is still buffered and writes the end of the file. The file must not be
    // read back before this, or the last part would be missing.
    EXPECT_EQ(bgzf_close(out), 0);
    return readFile(path);
}

// The search goes on behind the inserted text, so the replacement may contain what it replaces:
// "from yri" to "from yri.bed" changes each place once and ends. from must not be empty, because
// an empty string is found at every position.
std::string replaceAll(std::string text, const std::string& from, const std::string& to) {
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// velkonar init FILE.gz and velkonar init - < FILE write what velkonar init FILE writes, but
// for the name of the source in the comments; so does the console.
TEST(InitCommand, CompressedFilesAndStandardInputGiveTheSameFile) {
    for (const std::string name : {"nancycats.gen", "yri-chr22.vcf", "microbov.csv"}) {
        SCOPED_TRACE(name);
        TempDir dir;
        const std::string text = readFile(data(name));
        writeFile(dir / name, text);
        const std::string gzip = compressed(dir / (name + ".gz"), text, "wg");
        const std::string bgzf = compressed(dir / (name + ".bgz"), text, "w");
        // The plain file gives the reference; every other way of supplying the same data is
        // compared with it.
        ProgramRun plain = runProgram(dir.path(), {"init", name, "-o", "plain.dat"});
        ASSERT_EQ(plain.status, 0) << plain.err;
        const std::string written = readFile(dir / "plain.dat");
        // Standard input has no name to derive the results file from, so the runs below pass this
        // one to match the plain run. The .gz and .bgz runs pass none: there init has to look past
        // the compression ending and reach the same name by itself.
        const std::string results = fs::path(name).stem().string() + ".out";
        ASSERT_NE(written.find("Written by velkonar init from " + name + " ("), std::string::npos);
        const struct {
            std::string source;      // as the comments name it
            std::vector<std::string> args;
            std::string stdinText;
        } runs[] = {
            {name + ".gz", {name + ".gz"}, ""},
            {name + ".bgz", {name + ".bgz"}, ""},
            {"standard input", {"-", "--results", results}, text},
            {"standard input", {"-", "--results", results}, gzip},
            {"standard input", {"-", "--results", results}, bgzf},
        };
        for (const auto& run : runs) {
            SCOPED_TRACE(run.args.front() + " " + std::to_string(run.stdinText.size()) + " bytes on standard input");
            std::vector<std::string> args = {"init"};
            args.insert(args.end(), run.args.begin(), run.args.end());
            // The runs of one file share other.dat, so from the second on it already exists and
            // needs --force.
            args.insert(args.end(), {"-o", "other.dat", "--force"});
            const ProgramRun other = runProgram(dir.path(), args, run.stdinText);
            ASSERT_EQ(other.status, 0) << other.err;
            // Compares the complete text, so a difference in any frequency, name or parameter
            // fails, and not just one in the first locus.
            EXPECT_EQ(readFile(dir / "other.dat"), replaceAll(written, "from " + name, "from " + run.source));
            // The messages may differ only in the name of the source and in that of the output, so
            // both are exchanged before comparing.
            EXPECT_EQ(other.err, replaceAll(replaceAll(plain.err, name + ":", run.source + ":"), "plain.dat", "other.dat"));
        }
    }
    // Without --results, a run from standard input names its results velkonar.out.
    TempDir dir;
    const ProgramRun r = runProgram(dir.path(), {"init", "-"}, readFile(data("nancycats.gen")));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("results will go to velkonar.out"), std::string::npos) << r.err;
}

// Each locus's frequencies by allele spelling, as the written file's comments spell them.
std::vector<std::map<std::string, std::string>> frequenciesBySpelling(const std::string& written) {
    // The marker separates the numbers of a line from the allele labels in its comment. A line
    // "0.3 0.7" with the labels A G gives A to 0.3 and G to 0.7. The values stay text, so
    // comparing two files compares the digits as written.
    const std::string marker = "allele frequencies: alleles ";
    std::vector<std::map<std::string, std::string>> loci;
    for (const std::string& line : splitLines(written)) {
        const std::size_t at = line.find(marker);
        if (at == std::string::npos) continue;
        const std::vector<std::string> values = words(line.substr(0, at));
        const std::vector<std::string> labels = words(line.substr(at + marker.size()));
        // Loci are added in file order and a line without the marker adds none. The reference
        // stays valid for this pass, as the vector grows only here.
        std::map<std::string, std::string>& locus = loci.emplace_back();
        // Pairs value and label by position and stops at the shorter list, so neither is read past
        // its end.
        for (std::size_t a = 0; a < values.size() && a < labels.size(); ++a) locus[labels[a]] = values[a];
    }
    return loci;
}

// Reads one set of genotypes as VCF, as a PLINK prefix and as a .bed, and expects the same
// frequencies from all three. The rest covers what PLINK input cannot do, and the pairs command on
// the same fileset.
TEST(InitCommand, PlinkFilesetsByBedOrPrefixGiveTheFrequenciesOfTheirVcf) {
    TempDir dir;
    // The three files of a fileset are found by their common prefix, so all are copied under the
    // same new name.
    for (const char* ext : {".bed", ".bim", ".fam"}) fs::copy_file(data(std::string("yri-chr22") + ext), dir / ("yri" + std::string(ext)));
    fs::copy_file(data("yri-chr22.vcf"), dir / "yri.vcf");
    const ProgramRun vcf = runProgram(dir.path(), {"init", "yri.vcf", "-o", "vcf.dat"});
    // No --format here: the bare prefix yri has no file of its own and init must find the fileset
    // by itself.
    const ProgramRun prefix = runProgram(dir.path(), {"init", "yri", "-o", "prefix.dat"});
    const ProgramRun bed = runProgram(dir.path(), {"init", "yri.bed", "--format", "plink", "-o", "bed.dat"});
    ASSERT_EQ(vcf.status, 0) << vcf.err;
    ASSERT_EQ(prefix.status, 0) << prefix.err;
    ASSERT_EQ(bed.status, 0) << bed.err;
    const std::string written = readFile(dir / "prefix.dat");
    EXPECT_NE(written.find("Written by velkonar init from yri (PLINK)."), std::string::npos);
    EXPECT_NE(prefix.err.find("yri: PLINK, 603 loci, 90 individuals"), std::string::npos) << prefix.err;
    EXPECT_NE(prefix.err.find("results will go to yri.out"), std::string::npos) << prefix.err;
    // The prefix and the .bed name the same fileset, so the two outputs may differ only in the
    // name given.
    EXPECT_EQ(readFile(dir / "bed.dat"), replaceAll(written, "from yri", "from yri.bed"));
    // plink 1.9 put the minor allele first: the same frequencies, allele by allele.
    const auto fromVcf = frequenciesBySpelling(readFile(dir / "vcf.dat"));
    EXPECT_EQ(fromVcf.size(), 603u);
    // Comparing by spelling and not by position is what allows the alleles of a site to stand in
    // another order in the two files.
    EXPECT_EQ(frequenciesBySpelling(written), fromVcf);

    // A .bed on standard input is recognised by its contents, as no format is given; the pairs
    // case is refused on the format alone, with nothing on standard input. Statuses follow the
    // same split as for init: 1 for the input, 2 for an option.
    const struct {
        const char* what;
        std::vector<std::string> args;
        std::string stdinText;
        int status;
        std::string errHas;
    } refusals[] = {
        {"a .bed on standard input", {"init", "-"}, readFile(dir / "yri.bed"), 1,
         "standard input: PLINK .bed data cannot come from standard input"},
        {"pairs of a .bed on standard input", {"pairs", "-", "--format", "plink"}, "", 1,
         "standard input: PLINK data cannot come from standard input"},
        {"an option of VCF", {"init", "yri", "--all-filters"}, "", 2,
         "--all-filters: only for VCF/BCF input, and yri is read as PLINK"},
        {"no fileset of that name", {"pairs", "cats", "--format", "plink"}, "", 1,
         "cats.bed: cannot open the file"},
    };
    for (const auto& r : refusals) {
        SCOPED_TRACE(r.what);
        const ProgramRun run = runProgram(dir.path(), r.args, r.stdinText);
        EXPECT_EQ(run.status, r.status) << run.err;
        EXPECT_NE(run.err.find(r.errHas), std::string::npos) << run.err;
    }
    const ProgramRun pairs = runProgram(dir.path(), {"pairs", "yri", "-q", "-o", "pairs.tsv"});
    EXPECT_EQ(pairs.status, 0) << pairs.err;
    // One header line and one line for each pair of the 90 individuals: 1 + 90 * 89 / 2 = 4006.
    EXPECT_EQ(splitLines(readFile(dir / "pairs.tsv")).size(), 1u + 90u * 89u / 2u);
}

// Rare alleles are replaced by one pooled allele at the end of the locus, and the comment has to
// name them, since the numbers alone no longer show which were merged.
TEST(InitCommand, MergeRareAllelesArePooledAndNamedInTheLocusComment) {
    TempDir dir;
    const fs::path out = dir / "cats.dat";
    const InitRun r = init({data("nancycats.gen"), "--merge-rare", "0.02", "-o", out.string()});
    ASSERT_EQ(r.status, 0) << r.err;
    const RunInput input = readInput(out);
    // fca8's alleles 01 02 03 05 15 16 have 1, 1, 6, 1, 3 and 7 of its 434 copies.
    const std::vector<double>& fca8 = input.loci[0].frequencies;
    // 0.02 of 434 copies is 8.68, so the alleles with 7 copies or fewer are merged: 16 alleles
    // less the 6 rare ones, plus the pooled one, make 11.
    ASSERT_EQ(fca8.size(), 16u - 6u + 1u);
    // The pooled allele has 1 + 1 + 6 + 1 + 3 + 7 = 19 copies. The comparison is exact, so the
    // file must carry enough digits for a double to survive writing and reading.
    EXPECT_EQ(fca8.back(), 19.0 / 434);
    EXPECT_EQ(fca8.front(), 29.0 / 434);  // allele 04 comes first now
    const std::string text = readFile(out);
    EXPECT_NE(text.find("16 alleles; 01 02 03 05 15 16 (each below 0.02) merged into the last"), std::string::npos);
    EXPECT_NE(text.find("alleles 04 06 07 08 09 10 11 12 13 14 merged\n"), std::string::npos);
    // The largest allele count among the loci is taken after merging, so it falls as well.
    EXPECT_LT(input.parameters.maxAlleleCount, 18);
}

// The run's reader drops alleles below 1e-20, so one written would make the file read back
// otherwise than written: it is left out, and said.
TEST(InitCommand, AFrequencyBelowTheRunsSmallestIsLeftOutAndNamed) {
    TempDir dir;
    // The two other alleles of A already add up to 1, so leaving out 1e-30 does not change their
    // values. B has no such allele and shows that only A is touched.
    writeFile(dir / "f.tsv", "locus\tallele\tfrequency\nA\t1\t0.5\nA\t2\t1e-30\nA\t3\t0.5\nB\t1\t0.3\nB\t2\t0.7\n");
    const fs::path out = dir / "f.dat";
    const InitRun r = init({(dir / "f.tsv").string(), "-o", out.string()});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("velkonar init: locus A: allele 2 left out: its frequency 1e-30 is below 1e-20"),
              std::string::npos) << r.err;
    const RunInput input = readInput(out);
    ASSERT_EQ(input.loci.size(), 2u);
    // Two frequencies remain and not three, and neither has moved.
    EXPECT_EQ(input.loci[0].frequencies, (std::vector<double>{0.5, 0.5}));
    EXPECT_NE(readFile(out).find("allele 2 (1e-30) left out, below 1e-20"), std::string::npos);
}

// Names are limited in bytes, and these Greek letters take two each, so a cut at a fixed byte
// could split a letter.
TEST(InitCommand, UtfEightNamesAreShortenedBetweenCharacters) {
    TempDir dir;
    writeFile(dir / "g.gen", "t\nαβγδεζηθ\nαβγδεζηθικ\nPop\na, 0101 0202\nb, 0102 0102\n");
    const fs::path out = dir / "g.dat";
    const InitRun r = init({(dir / "g.gen").string(), "--min-typed", "1", "-o", out.string()});
    ASSERT_EQ(r.status, 0) << r.err;
    const RunInput input = readInput(out);
    ASSERT_EQ(input.loci.size(), 2u);
    // Eight letters take 16 bytes. Three leading bytes would end in the middle of β, so only α
    // stays; the last six bytes are exactly ζηθ. With the tilde that makes 9 bytes, one under the
    // limit of ten.
    EXPECT_EQ(trimmed(input.loci[0].name), "α~ζηθ");
    EXPECT_EQ(trimmed(input.loci[1].name), "α~θικ");
    const std::string text = readFile(out);
    // Equality means that validUtf8 found nothing to change, so no half letter reached the file
    // or, below, the messages.
    EXPECT_EQ(validUtf8(text), text);
    EXPECT_EQ(validUtf8(r.err), r.err);
}

// The written file names its genotype file as the command line did, wherever the file is.
TEST(InitCommand, TheGenotypeFileIsNamedAsGiven) {
    TempDir dir;
    WorkingDirectory here(dir.path());
    fs::create_directory(dir / "sub");
    const std::string gen = readFile(data("nancycats.gen"));
    writeFile(dir / "cats.gen", gen);
    writeFile(dir / "a\nb.gen", gen);
    // The link leads to a file of another name, so a resolved path would show up as cats.gen
    // instead of sub/link.gen.
    fs::create_symlink(dir / "cats.gen", dir / "sub" / "link.gen");
    const struct {
        std::string given, shown;
    } cases[] = {
        {"cats.gen", "cats.gen"},
        {"./sub/../cats.gen", "./sub/../cats.gen"},
        {"sub/link.gen", "sub/link.gen"},
        {(dir / "cats.gen").string(), (dir / "cats.gen").string()},
        // A newline would end the comment and the statement after it would not read.
        {"a\nb.gen", "a\\x0Ab.gen"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.given);
        // All cases write the same x.dat, hence --force.
        const InitRun r = init({c.given, "-o", "x.dat", "--force"});
        ASSERT_EQ(r.status, 0) << r.err;
        const std::string text = readFile(dir / "x.dat");
        EXPECT_NE(text.find("number of loci (from " + c.shown + ": 237 individuals"), std::string::npos);
        EXPECT_NE(text.find("Written by velkonar init from " + c.shown + " (GENEPOP)."), std::string::npos);
        // For a relative name the temporary folder may not appear anywhere in the file, which
        // catches a path made absolute on the way. An absolute name given by the user is shown as
        // it is.
        if (c.given.front() != '/') {
            EXPECT_EQ(text.find(dir.path().string()), std::string::npos);
        }
        // rfind with position 0 can match only at the start, so this asks whether the messages
        // begin with the name.
        EXPECT_EQ(r.err.rfind(c.shown + ": GENEPOP, 9 loci", 0), 0u) << r.err;
    }
}

// Pooled populations whose frequencies differ show fewer heterozygotes than their pooled
// frequencies expect (the Wahlund effect): F_IS says so, and so does a warning.
TEST(InitCommand, FisIsShownAndPooledPopulationsWithALargeDeficitAreWarnedOf) {
    // The warned cases have 0.1890 and 0.1670, the cases without a warning 0.0707 and 0.0812. The
    // overall value comes from the means and not from averaging the loci: 1 - 0.6267 / 0.7728 is
    // about 0.189.
    const struct {
        std::vector<std::string> args;
        std::string fis;  // over the kept loci
        bool warned;
    } cases[] = {
        {{data("nancycats.gen")}, "F_IS over 9 kept loci: 0.1890 (mean Ho 0.6267, mean He 0.7728)", true},
        {{data("nancycats.gen"), "--population", "1", "--min-typed", "5"}, "F_IS over 9 kept loci: 0.0707", false},
        {{data("microbov.csv")}, "F_IS over 30 kept loci: 0.1670", true},
        {{data("microbov.csv"), "--population", "Borgou", "--population", "Somba"}, "F_IS over 30 kept loci: 0.0812",
         false},
        {{data("yri-chr22.vcf")}, "F_IS over 603 kept loci:", false},  // no populations
    };
    for (const auto& c : cases) {
        // Where there are options, the third argument is the first population name, which tells
        // apart the cases of one file.
        SCOPED_TRACE(c.args.front() + (c.args.size() > 1 ? " " + c.args[2] : ""));
        TempDir dir;
        std::vector<std::string> args = c.args;
        args.insert(args.end(), {"-o", (dir / "x.dat").string()});
        const InitRun r = init(args);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.err.find(c.fis), std::string::npos) << r.err;
        // Checked in both directions: a warning that is missing and one that is not called for
        // both fail.
        EXPECT_EQ(r.err.find("Wahlund") != std::string::npos, c.warned) << r.err;
        if (c.warned) {
            EXPECT_NE(r.err.find("count one with --population NAME"), std::string::npos);
        }
    }
    TempDir dir;
    const InitRun r = init({data("microbov.csv"), "-o", (dir / "x.dat").string()});
    // One row of the table on the console: 692 typed, 1.7 percent missing, 7 alleles, then
    // observed and expected heterozygosity and F_IS. From the rounded columns 1 - 0.2905 / 0.4945
    // gives 0.4125; the 0.4126 shown comes from the unrounded values.
    EXPECT_NE(r.err.find("INRA35   INRA35           692   0.0170        7  0.2905  0.4945   0.4126\n"),
              std::string::npos) << r.err;
}

// Builds a small VCF in memory with samples s1, s2 and so on. The header declares the chromosomes
// 1 and 2 only, so records have to keep to these, and each must carry as many calls as there are
// samples.
std::string vcfOf(const std::vector<std::string>& records, int samples) {
    std::string vcf = "##fileformat=VCFv4.2\n##contig=<ID=1>\n##contig=<ID=2>\n"
                      "##FORMAT=<ID=GT,Number=1,Type=String,Description=\"Genotype\">\n"
                      "#CHROM\tPOS\tID\tREF\tALT\tQUAL\tFILTER\tINFO\tFORMAT";
    for (int s = 1; s <= samples; ++s) vcf += "\ts" + std::to_string(s);
    vcf += "\n";
    for (const std::string& r : records) vcf += r + "\n";
    return vcf;
}

// One A/G site with an ID made from its place: chromosome 1 at position 100 becomes snp1_100, the
// name that messages and locus names then show.
std::string vcfRecord(const std::string& chromosome, int position, const std::vector<std::string>& calls) {
    std::string record = chromosome + "\t" + std::to_string(position) + "\tsnp" + chromosome + "_" +
                         std::to_string(position) + "\tA\tG\t.\tPASS\t.\tGT";
    for (const std::string& c : calls) record += "\t" + c;
    return record;
}

// With no --dyad, init takes HH when every typed call is haploid and DD when they are diploid, and
// refuses a mixture. An explicit --dyad settles the matter in each case.
TEST(InitCommand, TheDyadIsToldFromThePloidyOfTheCalls) {
    // The last call of the first record is missing. It has no ploidy to speak of and must not keep
    // the file from counting as haploid.
    const std::vector<std::string> haploid = {vcfRecord("1", 100, {"0", "1", "1", "."}),
                                              vcfRecord("2", 100, {"1", "0", "0", "1"})};
    const std::vector<std::string> diploid = {vcfRecord("1", 100, {"0/1", "1/1", "0/0", "./."})};
    // s1 and s2 are diploid, s3 and s4 haploid. The message names the first of each kind, s3 and
    // s1, so the user can find them.
    const std::vector<std::string> mixed = {vcfRecord("1", 100, {"0/1", "1/1", "0", "1"})};
    const struct {
        const char* what;
        std::vector<std::string> records;
        std::vector<std::string> options;
        int status;
        DyadType dyad;
        // A file found to be haploid starts with CL at 1.0, whereas the same file with --dyad HH
        // given starts at 0.5: the relationships CL,U belong to the automatic choice alone.
        std::vector<double> firstRelationship;  // IBD coefficient(s) of relationship 1
        std::string errHas;
    } cases[] = {
        {"haploid", haploid, {}, 0, DyadType::HH, {1.0},
         "velkonar init: every typed call is haploid: dyad HH, relationships CL,U (--dyad chooses another)"},
        {"haploid, relationships given", haploid, {"--relationships", "BR,U"}, 0, DyadType::HH, {0.5},
         "every typed call is haploid: dyad HH (--dyad"},
        {"haploid, dyad given", haploid, {"--dyad", "HH"}, 0, DyadType::HH, {0.5}, "wrote"},
        {"diploid", diploid, {}, 0, DyadType::DD, {0.5, 0.25}, "wrote"},
        {"mixed", mixed, {}, 2, DyadType::DD, {},
         "haploid and diploid calls mix (haploid: s3 at locus snp1_100; diploid: s1 at locus snp1_100)"},
        {"mixed, dyad given", mixed, {"--dyad", "DH"}, 0, DyadType::DH, {0.5}, "wrote"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        writeFile(dir / "v.vcf", vcfOf(c.records, 4));
        std::vector<std::string> args = {(dir / "v.vcf").string(), "--min-typed", "1", "-o", (dir / "v.dat").string()};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const InitRun r = init(args);
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_NE(r.err.find(c.errHas), std::string::npos) << r.err;
        if (c.status != 0) {
            EXPECT_FALSE(fs::exists(dir / "v.dat"));
            continue;
        }
        const bool dyadGiven = std::find(c.options.begin(), c.options.end(), "--dyad") != c.options.end();
        // The notice appears only when init itself chose HH. It must be absent when the user gave
        // the dyad, even if that is HH as well.
        EXPECT_EQ(r.err.find("every typed call") != std::string::npos, !dyadGiven && c.dyad == DyadType::HH);
        const RunInput input = readInput(dir / "v.dat");
        EXPECT_EQ(input.parameters.dyadType, c.dyad);
        const Relationship& first = input.parameters.relationships.front();
        // Which coefficient counts depends on the dyad: both for DD, the first for DH, the second
        // for HH. The others are left out of the comparison.
        const std::vector<double> coefficients =
            c.dyad == DyadType::DD   ? std::vector<double>{first.ibdCoefficient1, first.ibdCoefficient2}
            : c.dyad == DyadType::DH ? std::vector<double>{first.ibdCoefficient1}
                                     : std::vector<double>{first.ibdCoefficient2};
        EXPECT_EQ(coefficients, c.firstRelationship);
    }
}

TEST(InitCommand, SnpFiltersAreCountedAndKeptLociCloseTogetherWarnedOf) {
    // Ten diploid samples: "1/1" twice and "0/0" otherwise gives an ALT frequency of 0.2.
    const auto calls = [](int alt, int missing) {
        std::vector<std::string> c;
        for (int s = 0; s < 10; ++s) c.push_back(s < missing ? "./." : s < missing + alt ? "1/1" : "0/0");
        return c;
    };
    const std::vector<std::string> records = {
        vcfRecord("1", 1000, calls(2, 0)),     // kept
        vcfRecord("1", 1500, calls(2, 0)),     // within 1 kb of 1000
        vcfRecord("1", 800000, calls(1, 0)),   // maf 0.1
        vcfRecord("1", 2000000, calls(2, 4)),  // missing 0.4
        vcfRecord("1", 2500000, calls(3, 0)),  // kept, 2.5 Mb from 1000
        vcfRecord("2", 1200, calls(4, 0)),     // kept, another chromosome
    };
    TempDir dir;
    writeFile(dir / "v.vcf", vcfOf(records, 10));
    // Runs init on the same file with other options. Output and summary are written anew each
    // time, so each check reads those of the latest call.
    const auto run = [&](std::vector<std::string> options) {
        std::vector<std::string> args = {(dir / "v.vcf").string(), "--min-typed", "1", "-o", (dir / "v.dat").string(),
                                         "--force", "--summary", (dir / "s.tsv").string()};
        args.insert(args.end(), options.begin(), options.end());
        return init(args);
    };
    // Each filter removes exactly one locus: 800000 by its frequency, 2000000 by its missing
    // share, and 1500 because it lies 500 bp from 1000.
    InitRun r = run({"--maf", "0.15", "--max-missing", "0.3", "--thin", "1000"});
    ASSERT_EQ(r.status, 0) << r.err;
    for (const char* line : {"velkonar init: --maf 0.15 left out 1 locus\n",
                             "velkonar init: --max-missing 0.3 left out 1 locus\n",
                             "velkonar init: --thin 1000 left out 1 locus\n",
                             "velkonar init: wrote "})
        EXPECT_NE(r.err.find(line), std::string::npos) << line << "\n" << r.err;
    // On the console each filter gives one count, since a large SNP file could otherwise print a
    // line for every locus; the reason for each locus is in the summary.
    EXPECT_EQ(r.err.find("left out: "), std::string::npos) << "no line per filtered locus\n" << r.err;
    EXPECT_EQ(r.err.find("less than 1 Mb"), std::string::npos) << r.err;
    const RunInput input = readInput(dir / "v.dat");
    std::vector<std::string> names;
    for (const LocusData& l : input.loci) names.push_back(trimmed(l.name));
    // snp1_2500000 has 12 characters and is shortened, the others fit. snp2_1200 stays although
    // its position is only 200 from 1000, because distance counts within a chromosome.
    EXPECT_EQ(names, (std::vector<std::string>{"snp1_1000", "snp~500000", "snp2_1200"}));
    const std::string text = readFile(dir / "v.dat");
    for (const char* note : {"Left out by --maf 0.15: 1 locus.", "Left out by --max-missing 0.3: 1 locus.",
                             "Left out by --thin 1000: 1 locus."})
        EXPECT_NE(text.find(note), std::string::npos) << note;
    const std::string summary = readFile(dir / "s.tsv");
    for (const char* status : {"left out: within 1000 bp of snp1_1000 (--thin)",
                               "left out: minor allele frequency 0.1 below --maf 0.15",
                               "left out: missing share 0.4 above --max-missing 0.3"})
        EXPECT_NE(summary.find(status), std::string::npos) << status;

    // With no filter all six loci stay, so their distances of 500, 798500, 1200000 and 500000 bp
    // on chromosome 1 come into play; three of them are below 1 Mb.
    r = run({});
    ASSERT_EQ(r.status, 0) << r.err;
    // 1000 and 1500, 1500 and 800000, 2000000 and 2500000; not 800000 and 2000000.
    EXPECT_NE(r.err.find("velkonar init: warning: 3 kept loci lie less than 1 Mb from the next kept on the "
                         "chromosome (first snp1_1000 and snp1_1500, 500 bp apart)"),
              std::string::npos) << r.err;
    // Thinning at the width the warning uses leaves no pair for it to report.
    r = run({"--thin", "1000000"});
    EXPECT_EQ(r.err.find("less than 1 Mb"), std::string::npos) << r.err;
}

TEST(InitCommand, UniqueIdsCountEachIndividualOnce) {
    TempDir dir;
    // a is typed twice, in two populations; only its first entry counts with --unique-ids.
    writeFile(dir / "d.gen", "t\nL\nPop\na, 0101\nb, 0102\nPop\na, 0202\nc, 0102\n");
    const struct {
        std::vector<std::string> options;
        std::vector<double> frequencies;
        std::string errHas;
    } cases[] = {
        {{}, {0.5, 0.5}, "4 individuals, all 2 populations pooled"},
        {{"--unique-ids"}, {4.0 / 6, 2.0 / 6},
         "1 individual id is used more than once; only the first individual of each counts: \"a\" (lines 4 and 7)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.options.size());
        std::vector<std::string> args = {(dir / "d.gen").string(), "--min-typed", "1", "-o", (dir / "d.dat").string(),
                                         "--force"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const InitRun r = init(args);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.err.find(c.errHas), std::string::npos) << r.err;
        EXPECT_EQ(readInput(dir / "d.dat").loci[0].frequencies, c.frequencies);
    }
    // A frequency table has no individuals whose ids could repeat, so the option is refused and
    // not silently ignored.
    const InitRun table = init({data("nancycats.freq.tsv"), "--unique-ids", "-o", (dir / "t.dat").string()});
    EXPECT_EQ(table.status, 2);
    EXPECT_NE(table.err.find("--unique-ids: "), std::string::npos) << table.err;
}

}  // namespace
}  // namespace velkonar
