/*
 * Checks that a run written as text by writeRunInput and parsed by readInputFile comes back with
 * equal values, and that shortestReal prints doubles that parse to the same value. For each of
 * three dyad types the main test builds parameters, five loci and notes, writes them to a string,
 * parses that string through readBack and compares field by field with EXPECT_EQ, so a difference
 * in the last bit of a double fails. It then scans the written text itself for a comment on its
 * statement lines.
 */
#include "input_file/input_writer.h"

#include <gtest/gtest.h>

#include <random>
#include <sstream>

#include "input_file/input.h"
#include "support/frequencies.h"

namespace velkonar {
namespace {

// ADD_FAILURE records the fault but does not leave the function, so a throw follows: without it
// the caller would compare against an input that was never filled.
RunInput readBack(const std::string& text) {
    std::istringstream file(text);
    InputReading reading = readInputFile(file, "written");
    if (reading.fault) {
        std::string shown;
        for (const InputLine& line : reading.fault->items) shown += line.text + "\n";
        ADD_FAILURE() << "rejected:\n" << shown << "\n" << text;
        throw std::runtime_error("rejected");
    }
    // The explicit move is needed because a member of a local object is not moved implicitly on
    // return.
    return std::move(reading.input);
}

// Every value written reads back as the same double, whatever its decimal expansion.
TEST(InputWriter, EveryDyadTypeReadsBackExactly) {
    std::mt19937 gen(11);
    for (DyadType dyad : {DyadType::DD, DyadType::DH, DyadType::HH}) {
        SCOPED_TRACE(static_cast<int>(dyad));
        RunParameters run;
        run.outputFileName = "sixteen-chars.ou";
        run.dyadType = dyad;
        const double third = 1.0 / 3;
        // The first coefficient is 0 for HH and the second for DH, and the priors below follow the
        // same split. 0.1 + 0.2 is not the double nearest 0.3, so a writer that rounds to a few
        // digits would fail here.
        run.relationships = {{dyad == DyadType::HH ? 0.0 : third, dyad == DyadType::DH ? 0.0 : 0.1 + 0.2},
                             {0.0, 0.0},
                             {dyad == DyadType::HH ? 0.0 : 0.875, dyad == DyadType::DH ? 0.0 : 1e-7}};
        run.priorIbd2 = dyad == DyadType::DH ? 0.0 : 2.0 / 3;
        run.priorIbd1 = dyad == DyadType::HH ? 0.0 : 1.5;
        run.priorNoIbd = 0.7;
        run.priorSum = run.priorIbd2 + run.priorIbd1 + run.priorNoIbd;
        run.significanceLevel = 0.05;
        run.binWidthTolerance = 1e-4;
        run.maxTablePoints = 1234567;
        run.simulationReplicates = 0;
        run.randomSeed = -42;
        std::vector<LocusData> loci;
        for (int i = 0; i < 5; ++i) {
            LocusData locus;
            // Pads the name to exactly ten characters: "loc~0" gets five spaces, and the
            // comparison below expects them back.
            locus.name = ("loc~" + std::to_string(i) + "          ").substr(0, 10);
            locus.errorRate = i == 0 ? 1e-5 : 0.0123456789;
            locus.frequencies = testing::randomFrequencies(2 + i * 7, gen, 1e-4);
            locus.alleleCount = static_cast<int>(locus.frequencies.size());
            run.maxAlleleCount = std::max(run.maxAlleleCount, locus.alleleCount);
            loci.push_back(locus);
        }
        run.locusCount = static_cast<int>(loci.size());
        InputFileNotes notes;
        notes.relationships = {"FS, full sibs", "U", ""};
        notes.loci = "from cats.gen: 237 individuals, all 17 populations pooled";
        // A full name noted as init notes it comes back with the locus; other notes do not.
        notes.locusNames = {"full name a long, odd name, 217 of 237 individuals typed", "",
                            "full name \xCE\xB1\xCE\xB2\xCE\xB3\xCE\xB4\xCE\xB5\xCE\xB6", "y",
                            "name z"};
        notes.frequencies = {"alleles 1 2", "", "", "", ""};
        // The last trailer line looks like data; the parse must succeed and give the same values
        // all the same.
        notes.trailer = {"", "Left out: fca99 (only one allele).", "0.5 1 2 3"};
        std::ostringstream text;
        writeRunInput(text, run, loci, notes);

        const RunInput back = readBack(text.str());
        // The first name keeps its inner comma and loses what follows the last one. "y" and "name
        // z" do not start with "full name", so they give empty names, as an empty note does.
        const std::vector<std::string> fullNames = {"a long, odd name", "",
                                                    "\xCE\xB1\xCE\xB2\xCE\xB3\xCE\xB4\xCE\xB5\xCE\xB6", "", ""};
        for (std::size_t i = 0; i < loci.size(); ++i) EXPECT_EQ(back.loci[i].fullName, fullNames[i]) << i;
        EXPECT_EQ(back.parameters.outputFileName, run.outputFileName);
        EXPECT_EQ(back.parameters.dyadType, dyad);
        ASSERT_EQ(back.parameters.relationships.size(), run.relationships.size());
        for (std::size_t r = 0; r < run.relationships.size(); ++r) {
            EXPECT_EQ(back.parameters.relationships[r].ibdCoefficient1, run.relationships[r].ibdCoefficient1);
            EXPECT_EQ(back.parameters.relationships[r].ibdCoefficient2, run.relationships[r].ibdCoefficient2);
        }
        EXPECT_EQ(back.parameters.priorIbd1, run.priorIbd1);
        EXPECT_EQ(back.parameters.priorIbd2, run.priorIbd2);
        EXPECT_EQ(back.parameters.priorNoIbd, run.priorNoIbd);
        EXPECT_EQ(back.parameters.maxTablePoints, run.maxTablePoints);
        EXPECT_EQ(back.parameters.randomSeed, run.randomSeed);
        EXPECT_EQ(back.parameters.maxAlleleCount, run.maxAlleleCount);
        ASSERT_EQ(back.loci.size(), loci.size());
        for (std::size_t i = 0; i < loci.size(); ++i) {
            EXPECT_EQ(back.loci[i].name, loci[i].name);
            EXPECT_EQ(back.loci[i].errorRate, loci[i].errorRate);
            EXPECT_EQ(back.loci[i].frequencies, loci[i].frequencies);  // bit for bit
        }
        // Every line says what it is.
        std::istringstream lines(text.str());
        std::string line;
        int statements = 0;
        // 11 + 3 + 25 = 39 lines; the scan stops there, so what follows, such as the trailer, is
        // not held to the rule.
        const int statementLines = 11 + static_cast<int>(run.relationships.size()) + 5 * 5;
        while (statements < statementLines && std::getline(lines, line)) {
            ++statements;
            EXPECT_GE(line.find_first_of(" "), 1u) << line;
            // Looks for a lower-case letter from the first double space on. A line without a
            // double space fails too, since a search that starts at npos finds nothing.
            EXPECT_NE(line.find_first_of("abcdefghijklmnopqrstuvwxyz", line.find("  ")),
                      std::string::npos)
                << "no comment: " << line;
        }
    }
}

TEST(InputWriter, ShortestRealRoundTrips) {
    // Includes a value without a finite binary expansion, a very small one and the largest double
    // below 1, which too few digits would turn into 1.
    for (double v : {0.0, 1.0, 0.1, 1.0 / 3, 2.0 / 434, 1e-300, 0.99999999999999989})
        EXPECT_EQ(std::stod(shortestReal(v)), v) << shortestReal(v);
    // The round trip alone would also accept 0.50000000000000000; this pins the short form.
    EXPECT_EQ(shortestReal(0.5), "0.5");
}

}  // namespace
}  // namespace velkonar
