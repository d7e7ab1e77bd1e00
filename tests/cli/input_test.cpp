/*
 * Feeds input text to the parameter reader through string streams and compares what comes back:
 * the accepted values, the console text, the diagnostic text and the exit status. Most tests take
 * the lines of one valid file, replace a few of them, join them to a text and run it through a
 * helper that turns a stop of the run into a plain result. A later group goes through real files
 * on disk, and the last tests call the number conversions and the quoting of values directly. The
 * count of clock reads is shared by the whole file: the helper sets it to zero before a run, so a
 * test must check it before the next run starts.
 */
#include "cli/input_dialogue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <limits>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "common/stop.h"
#include "input_file/input_values.h"
#include "support/compare.h"

namespace velkonar {
namespace {

// ---- harness ----

int clockReads = 0;
// The counter goes up after the value is formed, so successive reads give 0, 0.25, 0.5 and so on.
// Ten reads therefore end at 0.25 * 9 = 2.25 seconds, which is what the checks for `clockReads`
// equal to 10 stand on.
double quarterSecondClock() { return 0.25 * clockReads++; }

// Result of one run of the reader. Either `input` is set and `status` keeps its -1, or `input` is
// empty and `status` holds what the stop carried. The two texts are filled in both cases.
struct Outcome {
    std::optional<RunInput> input;  // set when the input was accepted
    int status = -1;                // exit status when the run stopped
    std::string out;
    std::string err;
};

// Runs the reader on a text held in memory, with `answers` as the keyboard input. With the default
// the keyboard is at its end from the start, so a question finds no answer. An exception other
// than `RunStopped` is not caught here and fails the calling test.
Outcome readFile(const std::string& file, const std::string& answers = "") {
    std::istringstream fileStream(file);
    std::istringstream in(answers);
    std::ostringstream out;
    std::ostringstream err;
    Console console;
    console.in = &in;
    console.out = &out;
    console.err = &err;
    // Time moves on by reads of this clock and not by real seconds, so the number of reads in a
    // stop is the same on every machine.
    console.processorSeconds = &quarterSecondClock;
    // Starts the count again for this run. Without it the reads of earlier runs would add up, and
    // the tests that expect exactly 10 would depend on their order.
    clockReads = 0;
    Outcome outcome;
    try {
        // When the reader throws, the assignment does not take place and `input` stays empty. The
        // tests use this to tell a stop from an accepted file. The name given here is the one that
        // starts the diagnostic lines.
        outcome.input = readRunParameters(fileStream, "VELKONAR.DAT", console);
    } catch (const RunStopped& stop) {
        outcome.status = stop.exitStatus;
    }
    // Taken after the `try` block, so that text written before a stop is kept as well.
    outcome.out = out.str();
    outcome.err = err.str();
    return outcome;
}

std::string join(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += line + "\n";
    return text;
}

// The lines with line `number` (1-based) replaced.
std::vector<std::string> withLine(std::vector<std::string> lines, int number, std::string text) {
    // Number 1 is index 0. A number outside the list makes `at` throw, so a wrong number in a test
    // shows up at once. The list came in by value, so `kDD` itself keeps its lines and calls can
    // be nested.
    lines.at(static_cast<std::size_t>(number - 1)) = std::move(text);
    return lines;
}

// A DD file with a codominant and a dominant locus; every line number is used below.
const std::vector<std::string> kDD = {
    "out.txt           results file",  //  1
    "4                 dyad type",     //  2
    "3                 relationships", //  3
    "0.5 0.25          full sibs",     //  4
    "0.5 0             half sibs",     //  5
    "0 0               unrelated",     //  6
    "0.7 0.8 0.9       prior",         //  7
    "0.05              level",         //  8
    "0.0001            tolerance",     //  9
    "1000              table points",  // 10
    "100               replicates",    // 11
    "7                 seed",          // 12
    "2                 loci",          // 13
    "3                 max alleles",   // 14
    "LocA",                            // 15
    "1",                               // 16
    "0.01",                            // 17
    "3",                               // 18
    "0.2 0.3 0.5",                     // 19
    "LocB",                            // 20
    "2",                               // 21
    "0.02",                            // 22
    "2",                               // 23
    "0.4 0.6",                         // 24
};

// Statement that needs the next value when the file ends after the given number of lines.
const std::vector<std::string> kStatementAfterLines = {
    "results file name",     "dyad type",          "number of relationships",
    "relationship 1",        "relationship 2",     "relationship 3",
    "prior parameters",      "significance level", "bin width tolerance",
    "maximum table points",  "simulation replicates", "random seed",
    "number of loci",        "maximum allele count", "locus 1 name",
    "locus 1 dominance",     "locus 1 typing error rate", "locus 1 allele count",
    "locus 1 frequencies",   "locus 2 name",       "locus 2 dominance",
    "locus 2 typing error rate", "locus 2 allele count", "locus 2 frequencies",
};

// A DH file and an HH file with one locus.
std::vector<std::string> oneLocusFile(int dyad, const std::vector<std::string>& relationships,
                                      const std::string& prior) {
    // The first three lines are the results name, the dyad type and the count of relationships.
    // The count is taken from the list, so it always fits the lines that follow.
    std::vector<std::string> lines = {"res", std::to_string(dyad),
                                      std::to_string(relationships.size())};
    lines.insert(lines.end(), relationships.begin(), relationships.end());
    // The first, empty entry keeps the place of the prior line. The others are, in order: level,
    // tolerance, table points, replicates, seed, number of loci, maximum allele count, then name,
    // dominance, error rate, allele count and frequencies of the locus.
    for (const char* line : {"", "0.05", "0.0001", "1000", "0", "1", "1", "2", "L", "1", "0.01",
                             "2", "0.5 0.5"})
        lines.emplace_back(line);
    lines[3 + relationships.size()] = prior;
    return lines;
}

// Console text of a data error, compared character by character, with its line ends and the
// closing prompt. The exact place and cause go to the error stream instead and are checked apart
// from it.
const std::string kDataError =
    "\nErrors in DATA. Insufficient/incorrect data or format.\n\n"
    "  Please check DATA and format and then re-run the program\n\n\n\n"
    "Press any number/letter key and \"enter\" key to STOP the program\n";
// Both questions are compared in full, so a change of wording or line breaks in the reader must be
// made here too. A refusal adds " Program stopped\n" after the question.
const std::string kIdenticalQuestion =
    "At least 2 relationships to be distinguished are identical.\n"
    " Do you want to proceed?(Y/N)\n";
const std::string kSteepQuestion =
    "The prior BETA or Dirichlet distribution is too steep that the\n"
    "  integration may fail or be inacurate.  Do you want to proceed?(Y/N)\n";

// Seventeen significant digits are enough to bring back the same double when the text is read
// again. The tests of the sum bounds need this, since they work with values one step apart.
std::string exact(double value) {
    std::ostringstream s;
    s << std::setprecision(17) << value;
    return s.str();
}

// ---- accepted files ----

TEST(ReadRunParameters, ReadsEveryFieldOfAValidDdFile) {
    const Outcome outcome = readFile(join(kDD));
    ASSERT_TRUE(outcome.input) << outcome.out << outcome.err;
    EXPECT_EQ(outcome.out, "");
    EXPECT_EQ(outcome.err, "");
    const RunParameters& run = outcome.input->parameters;
    // The words after the first value of a line are a comment and do not get into the name. The
    // name is filled with blanks to 16 characters: 7 from the file and 9 blanks.
    EXPECT_EQ(run.outputFileName, "out.txt         ");
    EXPECT_EQ(run.dyadType, DyadType::DD);
    ASSERT_EQ(run.relationships.size(), 3u);
    EXPECT_EQ(run.relationships[0].ibdCoefficient1, 0.5);
    EXPECT_EQ(run.relationships[0].ibdCoefficient2, 0.25);
    EXPECT_EQ(run.relationships[1].ibdCoefficient2, 0.0);
    // File order: priorIbd2, priorIbd1, priorNoIbd.
    EXPECT_EQ(run.priorIbd2, 0.7);
    EXPECT_EQ(run.priorIbd1, 0.8);
    EXPECT_EQ(run.priorNoIbd, 0.9);
    // Compared exactly, so the order of the additions matters: no-IBD first, then IBD 1, then IBD
    // 2. Another order could round differently in the last bit and fail here.
    EXPECT_EQ(run.priorSum, 0.9 + 0.8 + 0.7);
    EXPECT_EQ(run.significanceLevel, 0.05);
    EXPECT_EQ(run.binWidthTolerance, 0.0001);
    EXPECT_EQ(run.maxTablePoints, 1000);
    EXPECT_EQ(run.simulationReplicates, 100);
    EXPECT_EQ(run.randomSeed, 7);
    EXPECT_EQ(run.locusCount, 2);
    EXPECT_EQ(run.maxAlleleCount, 3);
    const std::vector<LocusData>& loci = outcome.input->loci;
    ASSERT_EQ(loci.size(), 2u);
    // Locus names are filled with blanks to 10 characters, so code that compares names must count
    // on the blanks.
    EXPECT_EQ(loci[0].name, "LocA      ");
    EXPECT_EQ(loci[0].dominance, 1);
    EXPECT_EQ(loci[0].errorRate, 0.01);
    EXPECT_EQ(loci[0].alleleCount, 3);
    // Exact comparison is right here, because the text and the literals must convert to the same
    // nearest doubles.
    EXPECT_EQ(loci[0].frequencies, (std::vector<double>{0.2, 0.3, 0.5}));
    EXPECT_EQ(loci[1].name, "LocB      ");
    EXPECT_EQ(loci[1].dominance, 2);
    EXPECT_EQ(loci[1].frequencies, (std::vector<double>{0.4, 0.6}));
}

TEST(ReadRunParameters, CoefficientsAndPriorsGoToTheFieldsOfTheDyadType) {
    // A DH file has one coefficient per relationship and two prior values. The coefficient goes to
    // `ibdCoefficient1`, the priors go to `priorIbd1` and `priorNoIbd`, and the fields not read
    // stay 0.
    const Outcome dh = readFile(join(oneLocusFile(3, {"0.5 0.9", "0"}, "0.6 0.7")));
    ASSERT_TRUE(dh.input) << dh.out << dh.err;
    const RunParameters& d = dh.input->parameters;
    EXPECT_EQ(d.dyadType, DyadType::DH);
    EXPECT_EQ(d.relationships[0].ibdCoefficient1, 0.5);
    EXPECT_EQ(d.relationships[0].ibdCoefficient2, 0.0);  // the 0.9 is a comment
    EXPECT_EQ(d.priorIbd1, 0.6);
    EXPECT_EQ(d.priorNoIbd, 0.7);
    EXPECT_EQ(d.priorIbd2, 0.0);
    // The unused prior adds nothing, so the sum is that of the two values read: 0.7 + 0.6.
    EXPECT_EQ(d.priorSum, 0.7 + 0.6);

    // For HH the single coefficient goes to `ibdCoefficient2` and the first prior to `priorIbd2`.
    // Only two priors are read, so the 0.1 is a comment and must not show up in `priorIbd1` or in
    // the sum.
    const Outcome hh = readFile(join(oneLocusFile(2, {"0.5", "0"}, "0.6 0.7 0.1")));
    ASSERT_TRUE(hh.input) << hh.out << hh.err;
    const RunParameters& h = hh.input->parameters;
    EXPECT_EQ(h.dyadType, DyadType::HH);
    EXPECT_EQ(h.relationships[0].ibdCoefficient1, 0.0);
    EXPECT_EQ(h.relationships[0].ibdCoefficient2, 0.5);
    EXPECT_EQ(h.priorIbd2, 0.6);
    EXPECT_EQ(h.priorNoIbd, 0.7);
    EXPECT_EQ(h.priorIbd1, 0.0);
    EXPECT_EQ(h.priorSum, 0.7 + 0.6);
}

// Every layout the format allows must read exactly like the plain file.
TEST(ReadRunParameters, LayoutsOfTheSameValuesReadAlike) {
    const Outcome plain = readFile(join(kDD));
    ASSERT_TRUE(plain.input);
    std::string crlf;
    for (const std::string& line : kDD) crlf += line + "\r\n";
    std::vector<std::string> split = kDD;
    // Relationship 1 now spans two lines. The reader must go on to the next line until it has both
    // coefficients, then drop the rest of that line, including the 9.
    split[3] = "0.5";  // the second coefficient of relationship 1 on the next line
    split.insert(split.begin() + 4, "  0.25  third value ignored: 9");
    // Puts an empty line before each line and a tab and a blank in front of its text. Neither may
    // count as a value or end a statement early.
    std::vector<std::string> spaced;
    for (const std::string& line : kDD) {
        spaced.emplace_back("");
        spaced.push_back("\t " + line);
    }
    // Each file holds the values of `kDD` in another form. A comma may have blanks around it,
    // stand at the end of a line or be followed by the next line. "5.0D-2" is 0.05 and "1e-4" is
    // 0.0001. Numbers after the third frequency are ignored, and text after the last locus is not
    // read, so even an unclosed quote there does no harm.
    const struct {
        const char* layout;
        std::string file;
    } cases[] = {
        {"CRLF line ends", crlf},
        {"byte order mark", "\xEF\xBB\xBF" + join(kDD)},
        {"values split over lines", join(split)},
        {"empty lines and leading blanks", join(spaced)},
        {"commas", join(withLine(withLine(kDD, 7, "0.7, 0.8 ,0.9,"), 19, "0.2,0.3,\n0.5"))},
        {"frequencies over lines with empty lines",
         join(withLine(kDD, 19, "0.2\n\n 0.3\n\n\n0.5 1 2 3"))},
        {"quoted names", join(withLine(withLine(kDD, 1, "'out.txt' c"), 15, "\"LocA\" comment"))},
        {"other spellings of numbers",
         join(withLine(withLine(withLine(kDD, 8, "5.0D-2"), 9, "1e-4"), 4, ".5 +0.25E0"))},
        {"text after the last locus", join(kDD) + "garbage \x01\x02 'unclosed\n"},
        {"no line end at the end", join(kDD).substr(0, join(kDD).size() - 1)},
    };
    for (const auto& c : cases) {
        const Outcome other = readFile(c.file);
        // The fatal form ends the test here, because the lines below take values out of `input`,
        // which would be empty after a stop.
        ASSERT_TRUE(other.input) << c.layout << "\n" << other.out << other.err;
        const RunParameters& a = plain.input->parameters;
        const RunParameters& b = other.input->parameters;
        EXPECT_EQ(a.outputFileName, b.outputFileName) << c.layout;
        // The sizes must agree before the loop uses one index for both lists.
        ASSERT_EQ(a.relationships.size(), b.relationships.size()) << c.layout;
        for (std::size_t r = 0; r < a.relationships.size(); ++r) {
            EXPECT_EQ(a.relationships[r].ibdCoefficient1, b.relationships[r].ibdCoefficient1)
                << c.layout;
            EXPECT_EQ(a.relationships[r].ibdCoefficient2, b.relationships[r].ibdCoefficient2)
                << c.layout;
        }
        EXPECT_EQ(a.priorIbd2, b.priorIbd2) << c.layout;
        EXPECT_EQ(a.priorNoIbd, b.priorNoIbd) << c.layout;
        EXPECT_EQ(a.significanceLevel, b.significanceLevel) << c.layout;
        EXPECT_EQ(a.binWidthTolerance, b.binWidthTolerance) << c.layout;
        EXPECT_EQ(a.randomSeed, b.randomSeed) << c.layout;
        ASSERT_EQ(other.input->loci.size(), 2u) << c.layout;
        for (std::size_t l = 0; l < 2; ++l) {
            EXPECT_EQ(plain.input->loci[l].name, other.input->loci[l].name) << c.layout;
            EXPECT_EQ(plain.input->loci[l].frequencies, other.input->loci[l].frequencies)
                << c.layout;
        }
        // None of the layouts may bring up a question or a message, since the values are the same
        // as in the plain file.
        EXPECT_EQ(other.out, "") << c.layout;
    }
}

TEST(ReadRunParameters, TextValuesAreCutOrPaddedToTheirWidth) {
    // File names have 16 characters and locus names 10; longer ones lose their end, shorter ones
    // get blanks. Quotes allow blanks inside a name, and text after the closing quote is a
    // comment. A doubled quote of the enclosing kind stands for one, so 'it''s' gives it's, while
    // the single quotes inside double quotes stay as written. An empty quoted text is accepted and
    // becomes all blanks.
    const struct {
        std::string fileName, locusName, storedFile, storedLocus;
    } cases[] = {
        {"a_very_long_results_name.txt", "Microsat_12345", "a_very_long_resu", "Microsat_1"},
        {"'my results.txt' x", "'my locus'", "my results.txt  ", "my locus  "},
        {"exactly_16_chars", "ten_chars_", "exactly_16_chars", "ten_chars_"},
        {"''", "'it''s'", "                ", "it's      "},
        {"\"a ''b''\"", "\"x\"\"y\"", "a ''b''         ", "x\"y       "},
    };
    for (const auto& c : cases) {
        const Outcome outcome =
            readFile(join(withLine(withLine(kDD, 1, c.fileName), 15, c.locusName)));
        ASSERT_TRUE(outcome.input) << c.fileName << outcome.err;
        EXPECT_EQ(outcome.input->parameters.outputFileName, c.storedFile);
        EXPECT_EQ(outcome.input->loci[0].name, c.storedLocus);
    }
}

// Rates under 1e-5 become 1e-5, so 0 and 1e-6 end up the same. The floor itself, 2e-5 and the
// upper limit 1 pass unchanged.
TEST(ReadRunParameters, ErrorRatesBelowTheFloorAreRaised) {
    for (const auto& [given, used] : {std::pair{"0", 1e-5}, std::pair{"1e-6", 1e-5},
                                      std::pair{"1e-5", 1e-5}, std::pair{"2e-5", 2e-5},
                                      std::pair{"1", 1.0}}) {
        const Outcome outcome = readFile(join(withLine(kDD, 17, given)));
        ASSERT_TRUE(outcome.input) << given << outcome.err;
        EXPECT_EQ(outcome.input->loci[0].errorRate, used) << given;
    }
}

// Frequencies under 1e-20 are dropped and the rest keep their order. 1e-20 itself stays, 1e-21
// goes. The allele count is lowered to match, so "0.2 0 0.3 1e-21 0.5" is given as 5 alleles and
// stored as 3.
TEST(ReadRunParameters, AllelesBelowTheSmallestFrequencyAreRemovedInOrder) {
    const struct {
        const char* frequencies;
        std::vector<double> kept;
    } cases[] = {
        {"0.5 0 0.5", {0.5, 0.5}},
        {"0.2 0 0.3 1e-21 0.5", {0.2, 0.3, 0.5}},
        {"1e-20 0.3 0.7", {1e-20, 0.3, 0.7}},
        {"0 1", {1.0}},  // a codominant locus may be left with one allele
    };
    for (const auto& c : cases) {
        const std::string count = std::to_string(std::count(c.frequencies, c.frequencies +
                                                 std::strlen(c.frequencies), ' ') + 1);
        const Outcome outcome =
            readFile(join(withLine(withLine(kDD, 18, count), 19, c.frequencies)));
        ASSERT_TRUE(outcome.input) << c.frequencies << outcome.out << outcome.err;
        const LocusData& locus = outcome.input->loci[0];
        EXPECT_EQ(locus.frequencies, c.kept) << c.frequencies;
        // The stored count must be the one after removal, not the one given in the file, because
        // it has to fit the length of the list.
        EXPECT_EQ(locus.alleleCount, static_cast<int>(c.kept.size())) << c.frequencies;
    }
}

// The bounds are the single-precision 0.99 and 1.01; a sum equal to one passes.
TEST(ReadRunParameters, FrequencySumBoundsAreInclusive) {
    // Widened to double, the lower bound lies a little above 0.99 and the upper one a little below
    // 1.01. Sums of exactly 0.99 or 1.01 in double precision would thus fall outside, so the
    // bounds must not be rewritten as double literals.
    const double low = static_cast<double>(0.99f);
    const double high = static_cast<double>(1.01f);
    // Pins the two values by their digits, so the cases below are known to sit right on the
    // bounds.
    ASSERT_EQ(exact(low), "0.99000000953674316");
    ASSERT_EQ(exact(high), "1.0099999904632568");
    // Each bound is tried with the bound itself and with the next double on its far side. Any
    // rounding on the way to the comparison would make one of a pair come out wrong.
    const struct {
        double sum;
        bool accepted;
    } cases[] = {{low, true}, {std::nextafter(low, 0.0), false}, {high, true},
                 {std::nextafter(high, 2.0), false}, {1.0, true}};
    for (const auto& c : cases) {
        // Frequencies 0.5, sum - 0.5 and 0: the sum the reader forms is the tested one.
        const std::string rest = exact(c.sum - 0.5);
        // Checks the set-up before the reader is called: the text must convert back and add up to
        // exactly the wanted sum. Otherwise a rounding error in the test could look like a wrong
        // bound.
        ASSERT_EQ(0.5 + toReal(rest).value + 0.0, c.sum) << rest;
        const Outcome outcome = readFile(join(withLine(kDD, 19, "0.5 " + rest + " 0")));
        EXPECT_EQ(outcome.input.has_value(), c.accepted) << exact(c.sum);
        if (c.accepted) {
            // Three values were given, but the 0 falls under the smallest frequency and is
            // removed, which leaves two alleles.
            EXPECT_EQ(outcome.input->loci[0].alleleCount, 2) << exact(c.sum);
        } else {
            // The message shows the stored name with its blanks: six that fill it to 10 characters
            // and one before "has".
            EXPECT_EQ(outcome.out, "Locus LocA       has allele frequencies that do not sum to 1.\n"
                                   "Program stopped!\n");
            EXPECT_EQ(outcome.status, kExitDataError);
            // The stop must read the clock ten times, from 0 up to 2.25 seconds. The count belongs
            // to the run just above, so no other run may come in between.
            EXPECT_EQ(clockReads, 10);
        }
    }
}

TEST(ReadRunParameters, ZeroLociIsAValidRunAndMaxAlleleCountCoversEveryLocus) {
    // Takes the 14 lines up to the maximum allele count. With a locus count of 0 the reader needs
    // nothing after them, so the end of the file is no error.
    std::vector<std::string> none(kDD.begin(), kDD.begin() + 14);
    none[12] = "0";
    const Outcome empty = readFile(join(none));
    ASSERT_TRUE(empty.input) << empty.err;
    EXPECT_TRUE(empty.input->loci.empty());
    EXPECT_EQ(empty.input->parameters.locusCount, 0);

    // A maximum below the real allele count is accepted; the locus keeps all its alleles.
    const Outcome small = readFile(join(withLine(kDD, 14, "2")));
    ASSERT_TRUE(small.input) << small.err;
    EXPECT_EQ(small.input->loci[0].alleleCount, 3);
    EXPECT_EQ(small.input->parameters.maxAlleleCount, 3);
}

// With a single locus a tolerance of 0 and a negative number of table points are accepted and
// stored as given. With two loci the same kind of values stop the run, so the check depends on the
// locus count.
TEST(ReadRunParameters, TableSettingsAreFreeWithOneLocus) {
    // The first 19 lines end with the frequencies of locus 1, and index 12 sets the count to 1 to
    // match. The indices here are one less than the line numbers.
    std::vector<std::string> one(kDD.begin(), kDD.begin() + 19);
    one[12] = "1";
    one[8] = "0";   // bin width tolerance
    one[9] = "-5";  // table points
    const Outcome outcome = readFile(join(one));
    ASSERT_TRUE(outcome.input) << outcome.err;
    EXPECT_EQ(outcome.input->parameters.maxTablePoints, -5);
}

// ---- questions ----

TEST(ReadRunParameters, IdenticalRelationshipsAskOnceAndAnyAnswerButNProceeds) {
    // All three relationships are identical: three pairs, one question.
    std::vector<std::string> same = withLine(withLine(kDD, 5, "0.5 0.25"), 6, "0.5, 0.25");
    // Whatever does not begin with N goes on, even "ok". Empty lines and leading blanks before the
    // answer are skipped, so pressing enter alone does not answer the question.
    for (const char* answer : {"y", "Yes", "ok", "\n\n  yes"}) {
        const Outcome outcome = readFile(join(same), std::string(answer) + "\n");
        ASSERT_TRUE(outcome.input) << answer << outcome.out;
        // The output is the question exactly once, although relationships 1-2, 1-3 and 2-3 all
        // match. A question for each pair would repeat the text.
        EXPECT_EQ(outcome.out, kIdenticalQuestion) << answer;
    }
    // The first letter decides, in either case, so "never" refuses as well.
    for (const char* answer : {"n", "No", "\nnever"}) {
        const Outcome outcome = readFile(join(same), std::string(answer) + "\n");
        // A refusal has its own exit status, apart from that of a data error, and leaves the error
        // stream empty because the file itself is not at fault.
        EXPECT_EQ(outcome.status, kExitRefused) << answer;
        EXPECT_EQ(outcome.out, kIdenticalQuestion + " Program stopped\n") << answer;
        EXPECT_EQ(clockReads, 10) << answer;
        EXPECT_EQ(outcome.err, "") << answer;
    }
    // Relationships that differ only beyond 1e-300 are identical too.
    const Outcome tiny = readFile(join(withLine(kDD, 6, "0.5 0.25000000000000001")), "n\n");
    // Doubles near 0.25 are about 5.6e-17 apart, so 0.25000000000000001 is read as 0.25 itself and
    // relationship 3 equals relationship 1.
    EXPECT_EQ(tiny.status, kExitRefused);
    // Here the two values stay different after reading, 1e-301 and 0, but their distance is under
    // 1e-300. A plain test for equality would miss this pair.
    const Outcome zeroPair = readFile(join(withLine(withLine(kDD, 5, "1e-301 0"), 6, "0 0")), "n\n");
    EXPECT_EQ(zeroPair.status, kExitRefused);
    // A difference of 1e-16 is more than one step between doubles near 0.25, so it survives the
    // reading and no question comes. The "n" is then left unread; had a question been asked, it
    // would have stopped the run.
    const Outcome distinct = readFile(join(withLine(kDD, 6, "0.5 0.2500000000000001")), "n\n");
    EXPECT_TRUE(distinct.input);
}

TEST(ReadRunParameters, OnlyCoefficientsReadForTheDyadDecideIdentity) {
    // Under DH the second number on a relationship line is never read.
    const Outcome dh = readFile(join(oneLocusFile(3, {"0.5 0.1", "0.5 0.9"}, "1 1")), "n\n");
    // The relationships count as identical because 0.1 and 0.9 are comments here. The prior "1 1"
    // keeps the second question out of the output.
    EXPECT_EQ(dh.status, kExitRefused);
    EXPECT_EQ(dh.out, kIdenticalQuestion + " Program stopped\n");
    // Under DD both count.
    const Outcome dd = readFile(join(withLine(withLine(kDD, 4, "0.5 0.1"), 5, "0.5 0.2")), "n\n");
    // The waiting "n" makes this strict: a question asked by mistake would refuse the run.
    EXPECT_TRUE(dd.input);
    EXPECT_EQ(dd.out, "");
}

// The question comes when a prior that is read lies below 0.5; 0.5 itself does not ask. Each
// position is tried alone. For HH, "1 0.3 0.1" asks because of the 0.3, as the third number is not
// read.
TEST(ReadRunParameters, PriorParametersBelowOneHalfAsk) {
    const struct {
        int dyad;
        const char* prior;
        bool asks;
    } cases[] = {
        {4, "0.5 0.5 0.5", false}, {4, "0.49 1 1", true}, {4, "1 0.49 1", true},
        {4, "1 1 0.49", true},     {3, "0.5 0.5", false}, {3, "0.49 1", true},
        {3, "1 0.4999999", true},  {2, "1 1", false},     {2, "0.3 1", true},
        {2, "1 0.3 0.1", true},
    };
    for (const auto& c : cases) {
        std::vector<std::string> file =
            c.dyad == 4 ? withLine(kDD, 7, c.prior)
                        : oneLocusFile(c.dyad, {c.dyad == 3 ? "0.5" : "0.25", "0"}, c.prior);
        const Outcome yes = readFile(join(file), "y\n");
        ASSERT_TRUE(yes.input) << c.dyad << " " << c.prior << yes.err;
        EXPECT_EQ(yes.out, c.asks ? kSteepQuestion : "") << c.dyad << " " << c.prior;
        // Without a question there is nothing to refuse, so the second run is only for the cases
        // that ask.
        if (!c.asks) continue;
        const Outcome no = readFile(join(file), "n\n");
        EXPECT_EQ(no.status, kExitRefused) << c.prior;
        EXPECT_EQ(no.out, kSteepQuestion + " Program stopped\n") << c.prior;
    }
}

// The file causes both questions: relationship 3 equals relationship 1, and the first prior is
// 0.1. The identical relationships are asked about first, and each question takes its own line of
// the answers.
TEST(ReadRunParameters, BothQuestionsAreAskedInTurn) {
    const std::string file = join(withLine(withLine(kDD, 6, "0.5 0.25"), 7, "0.1 1 1"));
    const Outcome both = readFile(file, "y\ny\n");
    ASSERT_TRUE(both.input);
    EXPECT_EQ(both.out, kIdenticalQuestion + kSteepQuestion);
    const Outcome second = readFile(file, "y\nn\n");
    EXPECT_EQ(second.out, kIdenticalQuestion + kSteepQuestion + " Program stopped\n");
    EXPECT_EQ(second.status, kExitRefused);
    // The answers run out at the second question. The end of the keyboard input must count neither
    // as consent nor as success.
    const Outcome noAnswer = readFile(file, "y\n");
    EXPECT_FALSE(noAnswer.input);
    EXPECT_NE(noAnswer.status, kExitSuccess);
}

// ---- stops ----

struct StopCase {
    // Label of the case, printed when a check fails; it is not compared with anything.
    const char* fault;
    std::string file;
    std::string out;  // the console lines of the stop
    int status;
    // Given without the file name and the line end, which `expectStop` adds.
    std::string err;  // the diagnostic line, "" when there is none
};

// Runs one case without keyboard answers and compares both streams in full. The checks are not
// fatal, so the remaining cases of a table still run after a failure.
void expectStop(const StopCase& c) {
    const Outcome outcome = readFile(c.file);
    EXPECT_FALSE(outcome.input) << c.fault;
    EXPECT_EQ(outcome.status, c.status) << c.fault;
    EXPECT_EQ(outcome.out, c.out) << c.fault;
    EXPECT_EQ(outcome.err, c.err.empty() ? "" : "VELKONAR.DAT " + c.err + "\n") << c.fault;
}

// Faults of form and range show the general data error. Too few relationships and a bad dyad type
// put their own line before it, while faults in the alleles of a locus show a line with its name
// and "Program stopped!" instead.
TEST(ReadRunParameters, FaultsOfTheFileStopTheRunWithTheirMessages) {
    const std::string rejected = "Program stopped!\n";
    const StopCase cases[] = {
        {"unreadable real", join(withLine(kDD, 8, "abc")), kDataError, kExitDataError,
         "line 8: significance level: expected a real number, found \"abc\""},
        {"real in an integer field", join(withLine(kDD, 2, "4.0")), kDataError, kExitDataError,
         "line 2: dyad type: expected an integer, found \"4.0\""},
        {"integer overflow", join(withLine(kDD, 12, "2147483648")), kDataError, kExitDataError,
         "line 12: random seed: expected an integer, found \"2147483648\", outside the integer "
         "range"},
        {"repeat count", join(withLine(kDD, 19, "0.2 2*0.4")), kDataError, kExitDataError,
         "line 19: locus 1 frequencies: expected 3 real numbers, found \"2*0.4\" (value 2 of 3)"},
        {"null value", join(withLine(kDD, 4, "0.5,,0.25")), kDataError, kExitDataError,
         "line 4: relationship 1: expected 2 real numbers, found an empty value between commas "
         "(value 2 of 2)"},
        {"leading comma", join(withLine(kDD, 8, ",0.05")), kDataError, kExitDataError,
         "line 8: significance level: expected a real number, found an empty value between "
         "commas"},
        {"unclosed quote", join(withLine(kDD, 15, "'LocA")), kDataError, kExitDataError,
         "line 15: locus 1 name: expected a text, found a quoted text without its closing quote"},
        {"too few relationships",
         join(withLine(kDD, 3, "1")),
         " The number of relationships should be greater than 1.\n" + kDataError, kExitDataError,
         "line 3: number of relationships: 1 is outside the allowed range 2 or more"},
        {"bad dyad type", join(withLine(kDD, 2, "5")),
         " Incorrect indicator for DD(4), DH(3) or HH(2) dyads\n" + kDataError, kExitDataError,
         "line 2: dyad type: 5 is outside the allowed range 4 (DD), 3 (DH) or 2 (HH)"},
        {"both faults, the count first", join(withLine(withLine(kDD, 2, "1"), 3, "-2")),
         " The number of relationships should be greater than 1.\n" + kDataError, kExitDataError,
         "line 3: number of relationships: -2 is outside the allowed range 2 or more"},
        {"one allele", join(withLine(kDD, 18, "1")),
         "Locus LocA       has only ONE allele.\n" + rejected, kExitDataError,
         "line 18: locus 1 allele count: an allele count of 1, at least 2 needed"},
        {"negative allele count", join(withLine(kDD, 18, "-4")),
         "Locus LocA       has only ONE allele.\n" + rejected, kExitDataError,
         "line 18: locus 1 allele count: an allele count of -4, at least 2 needed"},
        {"dominant with 3 alleles", join(withLine(withLine(kDD, 23, "3"), 24, "0.2 0.3 0.5")),
         "Locus LocB       is dominant, but has more than 2 alleles.\n" + rejected, kExitDataError,
         "line 23: locus 2 allele count: an allele count of 3 at a dominant locus, at most 2 "
         "allowed"},
        {"frequencies sum below", join(withLine(kDD, 19, "0.25 0.25 0.375")),
         "Locus LocA       has allele frequencies that do not sum to 1.\n" + rejected,
         kExitDataError, "line 19: locus 1 frequencies: the sum 0.875 is outside [0.99, 1.01]"},
        {"frequencies sum above, over lines", join(withLine(kDD, 24, "\n0.5\n0.625")),
         "Locus LocB       has allele frequencies that do not sum to 1.\n" + rejected,
         kExitDataError, "line 25: locus 2 frequencies: the sum 1.125 is outside [0.99, 1.01]"},
        {"dominant left with one allele", join(withLine(kDD, 24, "0 1")),
         "Locus LocB       has only ONE allele.\n" + rejected, kExitDataError,
         "line 24: locus 2 frequencies: one allele left above 1e-20 at a dominant locus, at "
         "least 2 needed"},
        {"dominance 0", join(withLine(kDD, 16, "0")), kDataError, kExitDataError,
         "line 16: locus 1 dominance: 0 is outside the allowed range 1 (codominant) or 2 "
         "(dominant)"},
        {"negative locus count", join(withLine(kDD, 13, "-1")), kDataError, kExitDataError,
         "line 13: number of loci: -1 is outside the allowed range 0 or more"},
        {"negative maximum allele count", join(withLine(kDD, 14, "-3")), kDataError,
         kExitDataError, "line 14: maximum allele count: -3 is outside the allowed range 0 or more"},
        {"no table points with two loci", join(withLine(kDD, 10, "0")), kDataError, kExitDataError,
         "line 10: maximum table points: 0 is outside the allowed range 1 or more with more than "
         "one locus"},
        {"zero bin width with two loci", join(withLine(kDD, 9, "0.0")), kDataError,
         kExitDataError,
         "line 9: bin width tolerance: 0.0 is outside the allowed range above 0 with more than "
         "one locus"},
    };
    for (const StopCase& c : cases) expectStop(c);
}

// Values the format accepts but no real input could mean.
TEST(ReadRunParameters, ValuesOutsideTheirMeaningAreDataErrors) {
    // Each value is checked before the sum: "1.5 -0.5" adds up to 1 but fails at 1.5. A prior of 0
    // is an error, while one between 0 and 0.5 only brings up a question. Texts with NUL bytes are
    // built with an explicit length, since a plain C string would end at the first NUL. The
    // literal before "ELF" is split because the E would otherwise be taken as a further hex digit.
    const StopCase cases[] = {
        {"frequency below 0", join(withLine(kDD, 19, "-0.1 0.6 0.5")), kDataError, kExitDataError,
         "line 19: locus 1 frequencies: value 1 of 3 is -0.1, outside the allowed range [0, 1]"},
        {"frequency above 1", join(withLine(kDD, 24, "1.5 -0.5")), kDataError, kExitDataError,
         "line 24: locus 2 frequencies: value 1 of 2 is 1.5, outside the allowed range [0, 1]"},
        {"error rate below 0", join(withLine(kDD, 17, "-0.01")), kDataError, kExitDataError,
         "line 17: locus 1 typing error rate: -0.01 is outside the allowed range [0, 1]"},
        {"error rate above 1", join(withLine(kDD, 22, "1.01")), kDataError, kExitDataError,
         "line 22: locus 2 typing error rate: 1.01 is outside the allowed range [0, 1]"},
        {"coefficient above 1", join(withLine(kDD, 5, "0.5 1.25")), kDataError, kExitDataError,
         "line 5: relationship 2: value 2 of 2 is 1.25, outside the allowed range [0, 1]"},
        {"coefficient below 0", join(withLine(kDD, 6, "-0.1 0")), kDataError, kExitDataError,
         "line 6: relationship 3: value 1 of 2 is -0.1, outside the allowed range [0, 1]"},
        {"DD coefficients above 1 together", join(withLine(kDD, 4, "0.6\n0.5")), kDataError,
         kExitDataError, "line 5: relationship 1: coefficients 0.6 and 0.5 sum to more than 1"},
        {"HH coefficient above 1", join(oneLocusFile(2, {"1.5", "0"}, "1 1")), kDataError,
         kExitDataError, "line 4: relationship 1: 1.5 is outside the allowed range [0, 1]"},
        {"significance level 0", join(withLine(kDD, 8, "0")), kDataError, kExitDataError,
         "line 8: significance level: 0 is outside the allowed range (0, 1)"},
        {"significance level 1", join(withLine(kDD, 8, "1.0")), kDataError, kExitDataError,
         "line 8: significance level: 1.0 is outside the allowed range (0, 1)"},
        {"prior parameter 0", join(withLine(kDD, 7, "1 0 1")), kDataError, kExitDataError,
         "line 7: prior parameters: value 2 of 3 is 0, outside the allowed range above 0"},
        {"negative prior parameter", join(oneLocusFile(3, {"0.5", "0"}, "1 -1")), kDataError,
         kExitDataError,
         "line 6: prior parameters: value 2 of 2 is -1, outside the allowed range above 0"},
        {"nan", join(withLine(kDD, 9, "NaN")), kDataError, kExitDataError,
         "line 9: bin width tolerance: \"NaN\" is not a finite number"},
        {"infinity", join(withLine(kDD, 7, "1 -Infinity 1")), kDataError, kExitDataError,
         "line 7: prior parameters: \"-Infinity\" (value 2 of 3) is not a finite number"},
        {"overflow", join(withLine(kDD, 19, "0.5 1e999 0.5")), kDataError, kExitDataError,
         "line 19: locus 1 frequencies: \"1e999\" (value 2 of 3) is not a finite number"},
        {"NUL bytes", join(withLine(kDD, 2, std::string("4\0\0", 3))), kDataError,
         kExitDataError, "line 2: dyad type: expected an integer, found \"4\\x00\\x00\""},
        {"control byte in a name", join(withLine(kDD, 15, "Loc\x01")), kDataError,
         kExitDataError,
         "line 15: locus 1 name: expected a text, found \"Loc\\x01\" holding control characters"},
        {"binary garbage", std::string("\x7F" "ELF\x02\x01\x01\n\xFF\xFE\x00\x01\n", 12),
         kDataError, kExitDataError,
         "line 1: results file name: expected a text, found \"\\x7FELF\\x02\\x01\\x01\" "
         "holding control characters"},
        {"binary garbage after the name", std::string("out\n\xFF\xFE\x00\x01\n", 9),
         kDataError, kExitDataError,
         "line 2: dyad type: expected an integer, found \"\\xFF\\xFE\\x00\\x01\""},
    };
    for (const StopCase& c : cases) expectStop(c);
}

// Counts in the file reserve nothing: the run fails where the values run out.
TEST(ReadRunParameters, CountsBeyondTheFileFailAtItsEnd) {
    const StopCase cases[] = {
        {"a billion loci", join(withLine(kDD, 13, "1000000000")), kDataError, kExitDataError,
         "line 25: locus 3 name: expected a text, found end of file"},
        {"a billion alleles", join(withLine(kDD, 18, "1000000000")), kDataError, kExitDataError,
         "line 20: locus 1 frequencies: expected 1000000000 real numbers, found \"LocB\" (value 4 "
         "of 1000000000)"},
        {"the largest allele count",
         join(withLine(withLine(std::vector<std::string>(kDD.begin(), kDD.begin() + 19), 13, "1"),
                       18, "2147483647")),
         kDataError, kExitDataError,
         "line 20: locus 1 frequencies: expected 2147483647 real numbers, found end of file "
         "(value 4 of 2147483647)"},
        {"a billion relationships", "res\n2\n1000000000\n0.5\n0\n1\n", kDataError,
         kExitDataError, "line 7: relationship 4: expected a real number, found end of file"},
    };
    for (const StopCase& c : cases) expectStop(c);
}

// Cuts the valid file after 0, 1, 2 and further whole lines. The table of statements runs parallel
// to `kDD`, so a line added to one needs an entry in the other at the same index.
TEST(ReadRunParameters, EveryTruncationIsADataErrorAtTheStatementReached) {
    for (std::size_t lines = 0; lines < kDD.size(); ++lines) {
        // The last line of `kDD` is never part of the head, so at least the frequencies of locus 2
        // are missing.
        std::vector<std::string> head(kDD.begin(), kDD.begin() + static_cast<long>(lines));
        const std::string statement = kStatementAfterLines[lines];
        // Statements with more than one value also say which value was missing. As the cut falls
        // between lines, that is always value 1.
        const bool several = statement.starts_with("relationship") ||
                             statement == "prior parameters" || statement.ends_with("frequencies");
        std::string expected = "line " + std::to_string(lines + 1) + ": " + statement;
        const Outcome outcome = readFile(join(head));
        EXPECT_EQ(outcome.status, kExitDataError) << statement;
        EXPECT_EQ(outcome.out, kDataError) << statement;
        EXPECT_TRUE(outcome.err.starts_with("VELKONAR.DAT " + expected + ": expected "))
            << outcome.err;
        EXPECT_NE(outcome.err.find(several ? "found end of file (value 1 of"
                                           : "found end of file\n"),
                  std::string::npos)
            << outcome.err;
    }
    // Inside a line: at every blank before the last value of the file.
    const std::string full = join(kDD);
    // The last "0.6" in the text is the second frequency of locus 2. A cut anywhere before it
    // leaves that value out, so no shortened file can be complete.
    const std::size_t lastValue = full.rfind("0.6");
    for (std::size_t cut = 0; cut < lastValue; ++cut) {
        // Cuts only at blanks and line ends. A cut inside a value could leave a different one,
        // such as 0.0 from 0.05, and cause a fault other than the end of the file.
        if (full[cut] != ' ' && full[cut] != '\n') continue;
        const Outcome outcome = readFile(full.substr(0, cut));
        EXPECT_EQ(outcome.status, kExitDataError) << "cut at " << cut;
        EXPECT_NE(outcome.err.find("found end of file"), std::string::npos)
            << "cut at " << cut << ": " << outcome.err;
    }
}

// Damaged files never crash the reader, and what it accepts is sound for the analyses.
TEST(ReadRunParameters, RandomlyDamagedFilesStopCleanlyOrReadSoundly) {
    // The fixed seed gives the same damage on each run with the same library. The standard leaves
    // the method of the distributions open, so another library may damage other bytes, and the
    // limits at the end are therefore wide.
    std::mt19937 random(20240601);
    int accepted = 0;
    const std::string valid = join(kDD);
    // Drawn as `int` and converted later, because the standard does not allow the distribution to
    // be used with character types.
    std::uniform_int_distribution<int> byte(0, 255);
    for (int trial = 0; trial < 400; ++trial) {
        std::string file = valid;
        const int edits = 1 + trial % 4;
        for (int e = 0; e < edits; ++e) {
            // Built anew for each edit, since a deletion shortens the file and an old range could
            // point past its end. At most four bytes are deleted, so the file never becomes empty.
            std::uniform_int_distribution<std::size_t> at(0, file.size() - 1);
            const std::size_t i = at(random);
            // Every third trial deletes bytes, which shifts or joins what follows; the others
            // overwrite them with any value from 0 to 255, control bytes included.
            if (trial % 3 == 0) file.erase(i, 1);
            else file[i] = static_cast<char>(byte(random));
        }
        // Two answers are ready because damage may make relationships identical or a prior small.
        // Without them such files would stop for lack of an answer and not reach the checks below.
        const Outcome outcome = readFile(file, "y\ny\n");
        if (!outcome.input) {
            EXPECT_NE(outcome.status, kExitSuccess);
            continue;
        }
        for (const LocusData& locus : outcome.input->loci) {
            // Holds after the removal of tiny frequencies too, and is fatal because the analyses
            // depend on the count and the list having the same length.
            ASSERT_EQ(locus.alleleCount, static_cast<int>(locus.frequencies.size()));
            EXPECT_GE(locus.errorRate, 1e-5);
            EXPECT_LE(locus.errorRate, 1.0);
            EXPECT_EQ(locus.name.size(), 10u);
            for (double f : locus.frequencies) EXPECT_TRUE(f >= 1e-20 && f <= 1.0) << f;
            // A dominant locus must have exactly two alleles: more are refused at the allele
            // count, fewer after the removal of tiny frequencies.
            if (locus.dominance != 1) {
                EXPECT_EQ(locus.alleleCount, 2);
            }
        }
        ++accepted;
        const RunParameters& run = outcome.input->parameters;
        EXPECT_GE(run.relationships.size(), 2u);
        // Both ends are excluded, as levels of 0 and 1 are data errors.
        EXPECT_TRUE(run.significanceLevel > 0 && run.significanceLevel < 1);
        EXPECT_GT(run.priorSum, 0.0);
    }
    // Damage in comments leaves a file readable: both branches above must be exercised.
    EXPECT_GT(accepted, 20);
    // Together with the check above, this asks for 21 to 379 accepted files out of 400. If nearly
    // all files went one way, the loop would hardly test the other branch.
    EXPECT_LT(accepted, 380);
}

// ---- the file on disk ----

TEST(ReadRunParametersFromPath, AFileThatCannotBeOpenedShowsTheFourLinesAndThePrompt) {
    // The text names "VELKONAR.DAT" whatever path was tried; the path itself appears in the
    // diagnostic line.
    const std::string expected =
        "\nInput file \"VELKONAR.DAT\" does not exist!\n"
        "\n  Please create a file with name \"VELKONAR.DAT\" and input your data\n"
        "\n  into it. Please check the data format and input file name and then\n"
        "\n  re-run the program\n"
        "\n\n\nPress any number/letter key and \"enter\" key to STOP the program\n";
    const std::string missing = ::testing::TempDir() + "velkonar_no_such_dir/VELKONAR.DAT";
    // Tries a file in a folder that does not exist, and then a folder itself. On some platforms a
    // folder can be opened as a stream although nothing can be read from it, so a check of the
    // open alone would not be enough.
    for (const std::string& path : {missing, ::testing::TempDir()}) {
        std::istringstream in("x\n");
        std::ostringstream out;
        std::ostringstream err;
        Console console;
        console.in = &in;
        console.out = &out;
        console.err = &err;
        console.processorSeconds = &quarterSecondClock;
        // Stays -1 if the call returns normally, so a missing stop fails the comparison with the
        // exit status.
        int status = -1;
        try {
            readRunParametersFromPath(path, console);
        } catch (const RunStopped& stop) {
            status = stop.exitStatus;
        }
        EXPECT_EQ(status, kExitDataError) << path;
        EXPECT_EQ(out.str(), expected) << path;
        EXPECT_TRUE(err.str().starts_with(path + ": cannot open the input file")) << err.str();
    }
}

// Uses one path and one set of streams for two calls, first with a valid file and then with a
// faulty one.
TEST(ReadRunParametersFromPath, ReadsTheFileAndNamesItInDiagnostics) {
    const std::string path = ::testing::TempDir() + "velkonar_input_test.dat";
    {
        // The inner block closes the file before it is read; otherwise the text could still be in
        // the buffer. Binary mode keeps the line ends as written.
        std::ofstream file(path, std::ios::binary);
        file << join(kDD);
    }
    std::istringstream in;
    std::ostringstream out;
    std::ostringstream err;
    Console console;
    console.in = &in;
    console.out = &out;
    console.err = &err;
    console.processorSeconds = &quarterSecondClock;
    const RunInput input = readRunParametersFromPath(path, console);
    EXPECT_EQ(input.loci.size(), 2u);
    {
        // Opening the stream again empties the file first, so nothing of the valid text is left
        // behind the new one.
        std::ofstream file(path, std::ios::binary);
        file << join(withLine(kDD, 11, "many"));
    }
    EXPECT_THROW(readRunParametersFromPath(path, console), RunStopped);
    // Compares the whole error stream, to which both calls write. It thus also shows that the
    // first, valid read gave no diagnostic.
    EXPECT_EQ(err.str(), path + " line 11: simulation replicates: expected an integer, found "
                                "\"many\"\n");
    std::remove(path.c_str());
}

// The example inputs of real data (dyad, loci, smallest and largest allele count).
TEST(ReadRunParametersFromPath, ReadsTheExampleFilesOfRealData) {
    // The numbers describe the example files, so a change to one of those files must be matched
    // here.
    const struct {
        const char* folder;
        DyadType dyad;
        std::size_t loci;
        int fewestAlleles, mostAlleles;
    } cases[] = {{"cats-dd", DyadType::DD, 9, 8, 18}, {"bov-dh", DyadType::DH, 10, 5, 13}};
    for (const auto& c : cases) {
        // `VELKONAR_SOURCE_DIR` has to be defined as a string by the build. The path starts from
        // it and does not depend on the folder the tests are run in.
        const std::string path =
            std::string(VELKONAR_SOURCE_DIR) + "/examples/" + c.folder + "/VELKONAR.DAT";
        std::istringstream in;
        std::ostringstream out;
        std::ostringstream err;
        Console console;
        console.in = &in;
        console.out = &out;
        console.err = &err;
        console.processorSeconds = &quarterSecondClock;
        const RunInput input = readRunParametersFromPath(path, console);
        // The example files must read without a question or message. The keyboard stream is empty,
        // so a question would not get an answer either.
        EXPECT_EQ(out.str() + err.str(), "") << c.folder;
        EXPECT_EQ(input.parameters.dyadType, c.dyad) << c.folder;
        ASSERT_EQ(input.loci.size(), c.loci) << c.folder;
        // The start values lie beyond the expected counts on either side, so the first locus
        // replaces both.
        int fewest = 1 << 30, most = 0;
        for (const LocusData& locus : input.loci) {
            fewest = std::min(fewest, locus.alleleCount);
            most = std::max(most, locus.alleleCount);
            double sum = 0.0;
            for (double f : locus.frequencies) sum += f;
            EXPECT_NEAR(sum, 1.0, testing::kSixDigitFrequencySum) << c.folder << " " << locus.name;
        }
        EXPECT_EQ(fewest, c.fewestAlleles) << c.folder;
        EXPECT_EQ(most, c.mostAlleles) << c.folder;
        // The stored maximum must be exactly that of the largest locus. A larger number in the
        // file would be noticed here, while a smaller one would be raised by the reader.
        EXPECT_EQ(input.parameters.maxAlleleCount, c.mostAlleles) << c.folder;
    }
}

// ---- conversions ----

TEST(ToReal, AcceptsTheUsualSpellingsOfARealAndNothingElse) {
    // D and E both mark an exponent, in either case. Results too small for a double become 0 and
    // count as Ok; results too large are NotFinite, like the spelled-out infinities and nan. The
    // whole value decides, not the exponent alone: "0.001e312" is 1e309 and too large. A text must
    // be a number from end to end, so "1e" and "1.2.3" are refused.
    const struct {
        const char* text;
        ConversionStatus status;
        double value;
    } cases[] = {
        {"1", ConversionStatus::Ok, 1.0},
        {"-3", ConversionStatus::Ok, -3.0},
        {"+0.5", ConversionStatus::Ok, 0.5},
        {".5", ConversionStatus::Ok, 0.5},
        {"5.", ConversionStatus::Ok, 5.0},
        {"1e-3", ConversionStatus::Ok, 1e-3},
        {"1.0D0", ConversionStatus::Ok, 1.0},
        {"2.5d+2", ConversionStatus::Ok, 250.0},
        {"-7.25E-1", ConversionStatus::Ok, -0.725},
        {"0.1", ConversionStatus::Ok, 0.1},
        {"1e-400", ConversionStatus::Ok, 0.0},
        {"0.0000001e-320", ConversionStatus::Ok, 0.0},
        {"4.9e-324", ConversionStatus::Ok, 4.9e-324},
        {"1.7976931348623157e308", ConversionStatus::Ok, 1.7976931348623157e308},
        {"1e999", ConversionStatus::NotFinite, 0},
        {"-1.8e308", ConversionStatus::NotFinite, 0},
        {"0.001e312", ConversionStatus::NotFinite, 0},
        {"1e99999999999999999999", ConversionStatus::NotFinite, 0},
        {"nan", ConversionStatus::NotFinite, 0},
        {"-INF", ConversionStatus::NotFinite, 0},
        {"Infinity", ConversionStatus::NotFinite, 0},
        {"", ConversionStatus::NotANumber, 0},
        {".", ConversionStatus::NotANumber, 0},
        {"-", ConversionStatus::NotANumber, 0},
        {"1e", ConversionStatus::NotANumber, 0},
        {"1e+", ConversionStatus::NotANumber, 0},
        {"e5", ConversionStatus::NotANumber, 0},
        {"0x10", ConversionStatus::NotANumber, 0},
        {"1.2.3", ConversionStatus::NotANumber, 0},
        {"--1", ConversionStatus::NotANumber, 0},
        {"1,5", ConversionStatus::NotANumber, 0},
        {"3*0.5", ConversionStatus::NotANumber, 0},
        {"'0.5'", ConversionStatus::NotANumber, 0},
        {"infinite", ConversionStatus::NotANumber, 0},
    };
    for (const auto& c : cases) {
        const RealConversion conversion = toReal(c.text);
        EXPECT_EQ(conversion.status, c.status) << "\"" << c.text << "\"";
        // The value is compared only after success; the zeros in the failing rows merely fill the
        // field.
        if (c.status == ConversionStatus::Ok) {
            EXPECT_EQ(conversion.value, c.value) << "\"" << c.text << "\"";
        }
    }
    // The sign survives when the value becomes 0. It needs its own check, because -0.0 and 0.0
    // compare equal.
    EXPECT_TRUE(std::signbit(toReal("-1e-400").value));
}

TEST(ToInteger, AcceptsOnlySignedDigitsWithinInt32) {
    // Too many digits and text that is no integer are kept apart, because the diagnostic for a
    // number such as 2147483648 adds that it is outside the integer range. "2.0" and "1e3" are
    // refused although their values are whole. The smallest int is taken from `numeric_limits`, as
    // its digits without the sign do not fit an int.
    const struct {
        const char* text;
        ConversionStatus status;
        int value;
    } cases[] = {
        {"0", ConversionStatus::Ok, 0},
        {"-3", ConversionStatus::Ok, -3},
        {"+12", ConversionStatus::Ok, 12},
        {"007", ConversionStatus::Ok, 7},
        {"2147483647", ConversionStatus::Ok, 2147483647},
        {"-2147483648", ConversionStatus::Ok, std::numeric_limits<int>::min()},
        {"2147483648", ConversionStatus::OutOfRange, 0},
        {"-99999999999999999999", ConversionStatus::OutOfRange, 0},
        {"2.0", ConversionStatus::NotANumber, 0},
        {"1e3", ConversionStatus::NotANumber, 0},
        {"", ConversionStatus::NotANumber, 0},
        {"+", ConversionStatus::NotANumber, 0},
        {"+-1", ConversionStatus::NotANumber, 0},
        {"12a", ConversionStatus::NotANumber, 0},
        {"0x1F", ConversionStatus::NotANumber, 0},
    };
    for (const auto& c : cases) {
        const IntegerConversion conversion = toInteger(c.text);
        EXPECT_EQ(conversion.status, c.status) << "\"" << c.text << "\"";
        if (c.status == ConversionStatus::Ok) {
            EXPECT_EQ(conversion.value, c.value) << c.text;
        }
    }
}

TEST(QuoteForDiagnostic, EscapesUnprintableBytesAndCutsLongValues) {
    EXPECT_EQ(quoteForDiagnostic("abc"), "\"abc\"");
    // The explicit length of 3 keeps the NUL inside the text. Each unprintable byte becomes \x and
    // two uppercase hex digits, so a damaged file cannot send raw control bytes to the console.
    EXPECT_EQ(quoteForDiagnostic(std::string("a\0\xFF", 3)), "\"a\\x00\\xFF\"");
    // Of 50 characters the first 40 are shown, and the dots before the closing quote mark the cut.
    // This keeps a diagnostic short even when a damaged file holds one very long value.
    EXPECT_EQ(quoteForDiagnostic(std::string(50, 'x')), "\"" + std::string(40, 'x') + "...\"");
}

}  // namespace
}  // namespace velkonar
