/*
 * Feeds small tables held in strings, and one table on disk, to readFrequencyTable, then checks
 * the loci, alleles, frequencies and notes it returns or the error it throws. Text cases go
 * through readText, which gives the input its name and options, and mostly through render, which
 * flattens the result so that a whole table compares as one string. The tests that look at notes
 * or read from disk call the reader directly. For the table on disk, readFrequencyTsv parses the
 * same file separately and its result serves as the reference.
 */
#include "genotypes/frequency_table.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "genotypes/frequency_check.h"

namespace velkonar::genotypes {
namespace {

// The input name given here opens the reader's error messages, and several expected fragments
// below quote it, so a new name has to be changed in both places.
std::vector<TableLocus> readText(const std::string& text, bool rescale = false) {
    TextInput in = TextInput::fromText("freqs.tsv", text);
    ReaderOptions options;
    options.rescale = rescale;
    return readFrequencyTable(in, options);
}

// "LOCUS{ALLELE=FREQUENCY,...} | ...", frequencies to 17 digits so that any rounding shows.
std::string render(const std::vector<TableLocus>& loci) {
    std::string out;
    for (const TableLocus& locus : loci) {
        // The parentheses matter: ?: binds more loosely than +, so without them the first locus
        // would add an empty string and lose its name.
        out += (out.empty() ? "" : " | ") + locus.name + "{";
        // A non-fatal check, because GoogleTest's ASSERT macros return without a value and cannot
        // be used in a function that returns a string.
        EXPECT_EQ(locus.alleles.size(), locus.frequencies.size()) << locus.name;
        for (std::size_t a = 0; a < locus.alleles.size(); ++a) {
            char value[32];
            // Seventeen significant digits tell any two different doubles apart, and %g drops
            // trailing zeros, so 0.5 stays "0.5" while 0.1 would print as 0.10000000000000001. The
            // longest such text has 24 characters and fits the buffer with its terminator.
            std::snprintf(value, sizeof value, "%.17g", locus.frequencies[a]);
            out += (a ? "," : "") + locus.alleles[a] + "=" + value;
        }
        out += "}";
    }
    return out;
}

struct FormCase {
    const char* what;
    std::string text;
    bool rescale;
    std::string expected;  // render()
};

TEST(FrequencyTableReader, ReadsLongAndWideTables) {
    // Expected texts are written by hand, so the results are all fractions that binary holds
    // exactly, such as 0.125 or 0.75. In the rescaled long table, A sums to 0.5 and 0.375 becomes
    // 0.375 / 0.5 = 0.75, while B already sums to 1 and stays; in the wide one, 0.75 / 1.5 = 0.5.
    const std::vector<FormCase> cases = {
        {"long, tab; other columns ignored; the columns in any order, even allele first",
         "allele\tcount\tfrequency\tlocus\n117\t1\t0.25\tfca8\n119\t3\t0.75\tfca8\n", false,
         "fca8{117=0.25,119=0.75}"},
        {"long, comma, quoted, CRLF, any case, freq; loci in first appearance, zeros dropped",
         "\"Locus\",\"Allele\",\"Freq\"\r\nB,2,0.5\r\nA,093,1\r\n\r\nB,1,0.5\r\nA,95,0\r\n", false,
         "B{2=0.5,1=0.5} | A{093=1}"},
        {"long, runs of blanks",
         "locus   allele  frequency\n  A  x  0.125  \nA y 0.875\n", false, "A{x=0.125,y=0.875}"},
        {"wide, tab; empty, NA and 0 leave the allele out of that locus",
         "allele\tA\tB\n1\t0.5\tNA\n2\t0.5\t\n3\t0\t1\n", false, "A{1=0.5,2=0.5} | B{3=1}"},
        {"wide, blanks", "Allele A B\n1 0.25 na\n2 0.75 1\n", false, "A{1=0.25,2=0.75} | B{2=1}"},
        {"long, rescaled: each locus by its own sum",
         "locus,allele,frequency\nA,1,0.375\nA,2,0.125\nB,1,1\n", true, "A{1=0.75,2=0.25} | B{1=1}"},
        {"wide, rescaled", "allele,A\n1,0.75\n2,0.75\n", true, "A{1=0.5,2=0.5}"},
    };
    for (const FormCase& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(render(readText(c.text, c.rescale)), c.expected);
    }
}

// A count column without a frequency column gives counts: each frequency is the count over
// its locus's total, exactly as that division gives it, whether or not rescaling is asked.
TEST(FrequencyTableReader, CountsWithoutFrequenciesAreDividedByTheirLocusTotal) {
    // The rows of A and B alternate, so a total must be gathered by locus name and not over a run
    // of rows. The totals are 3 for A, 4 for B and 3 for C; A's allele 3 has count 0 and is left
    // out of the result.
    const std::string text = "locus\tallele\tcount\nA\t1\t1\nB\t7\t2\nA\t2\t2\nA\t3\t0\nB\t8\t2\nC\tx\t3\n";
    for (const bool rescale : {false, true}) {
        SCOPED_TRACE(rescale);
        TextInput in = TextInput::fromText("counts.tsv", text);
        ReaderOptions options;
        options.rescale = rescale;
        std::vector<std::string> notes;
        const std::vector<TableLocus> loci = readFrequencyTable(in, options, &notes);
        // The expected side is rendered from the same divisions, since thirds have no short
        // decimal form; a result even one rounding step away would give a different string.
        EXPECT_EQ(render(loci), render({{"A", {"1", "2"}, {1.0 / 3.0, 2.0 / 3.0}},
                                        {"B", {"7", "8"}, {0.5, 0.5}},
                                        {"C", {"x"}, {1.0}}}));
        EXPECT_EQ(notes, std::vector<std::string>{"counts.tsv: read as allele counts (a count column, no frequency "
                                                  "column): each frequency is the count over its locus's total"});
    }
    // With a frequency column the counts are left alone, and nothing is said.
    TextInput in = TextInput::fromText("f.tsv", "locus,allele,count,frequency\nA,1,5,0.25\nA,2,5,0.75\n");
    std::vector<std::string> notes;
    // The equal counts would give 0.5 for each allele, so 0.25 and 0.75 can only have come from
    // the frequency column.
    EXPECT_EQ(render(readFrequencyTable(in, {}, &notes)), "A{1=0.25,2=0.75}");
    EXPECT_TRUE(notes.empty());
}

TEST(FrequencyTableReader, SumsWithinAMillionthOfOneAreKeptAsGiven) {
    // A sums to 1.0000009 and B to 0.9999991, each 0.0000009 away from 1 and so inside the
    // tolerance on either side. The rejected sums 1.0000011 and 0.9999989 further down mark its
    // outer side.
    const std::vector<TableLocus> loci = readText("locus,allele,frequency\nA,1,0.5\nA,2,0.5000009\n"
                                                  "B,1,0.5\nB,2,0.4999991\n");
    ASSERT_EQ(loci.size(), 2u);
    EXPECT_EQ(loci[0].frequencies, (std::vector<double>{0.5, 0.5000009}));
    EXPECT_EQ(loci[1].frequencies, (std::vector<double>{0.5, 0.4999991}));
}

TEST(FrequencyTableReader, GivesTheFrequenciesOfALongTableExactlyAsWritten) {
    const std::string path = std::string(VELKONAR_SOURCE_DIR) + "/tests/genotypes/data/nancycats.freq.tsv";
    const std::vector<testing::ExpectedLocus> expected = testing::readFrequencyTsv(path);
    // The reference comes back empty when its file cannot be read, and the loop below would then
    // have nothing to compare.
    ASSERT_GT(expected.size(), 5u);

    TextInput in = TextInput::open(path);
    const std::vector<TableLocus> loci = readFrequencyTable(in, {});
    ASSERT_EQ(loci.size(), expected.size());
    for (std::size_t l = 0; l < loci.size(); ++l) {
        SCOPED_TRACE(expected[l].name);
        EXPECT_EQ(loci[l].name, expected[l].name);
        EXPECT_EQ(loci[l].alleles, expected[l].alleles);
        // Equality is exact, with no tolerance. It also relies on the table having no rows of
        // frequency 0, which the reader drops but readFrequencyTsv keeps.
        EXPECT_EQ(loci[l].frequencies, expected[l].frequencies);
    }
}

// The fragment need only occur somewhere in the message. It must not be empty, since an empty
// string is found in every message.
struct ErrorCase {
    std::string text;
    bool rescale;
    std::string fragment;
};

TEST(FrequencyTableReader, RejectsUnusableTablesSayingWhere) {
    const std::string longHeader = "locus,allele,frequency\n";
    const std::vector<ErrorCase> cases = {
        {"\n", false, "freqs.tsv: no header row"},
        {"locus,allele,n\nA,1,2\n", false, "freqs.tsv line 1: the header is not that of a frequency table"},
        {"allele\n1\n", false, "line 1: the header is not that of a frequency table"},
        {"locus,allele,freq,frequency\n", false, "line 1, column 4: the header has two \"frequency\" columns"},
        {"allele,A,A\n", false, "line 1, column 3: locus A has two columns"},
        {longHeader + "fca8,1,0.5\nfca8,2,0.48\n", false,
         "freqs.tsv: locus fca8: frequencies sum to 0.98, not 1 (use --rescale to rescale)"},
        {longHeader + "A,1,0.5\nA,2,0.4999989\n", false, "locus A: frequencies sum to 0.9999989, not 1"},
        {longHeader + "A,1,0.5\nA,2,0.5000011\n", false, "locus A: frequencies sum to 1.0000011, not 1"},
        {"locus\tallele\tfrequency\nmy locus\t1\t0.5\n", false, "locus \"my locus\": frequencies sum to 0.5"},
        {longHeader + "A,1,0\nA,2,0\n", true, "freqs.tsv: locus A: frequencies sum to 0"},
        {"allele,A,B\n1,1,NA\n", true, "freqs.tsv: locus B: frequencies sum to 0"},
        {longHeader + "A,1,0.5\nA,2,1.5\n", false, "line 3: locus A: frequency \"1.5\" is not a number from 0 to 1"},
        {longHeader + "A,1,-0.1\n", false, "line 2: locus A: frequency \"-0.1\""},
        {longHeader + "A,1,nan\n", false, "line 2: locus A: frequency \"nan\""},
        {longHeader + "A,1,1e400\n", false, "line 2: locus A: frequency \"1e400\""},
        {longHeader + "A,1,0.5x\n", false, "line 2: locus A: frequency \"0.5x\""},
        {longHeader + "A,1,NA\n", false, "line 2: locus A: frequency \"NA\""},
        {"allele,A,B\n1,0.5,1\n2,0.5,one\n", false, "line 3: locus B: frequency \"one\""},
        {longHeader + "A,1,0.5\nB,1,1\nA,01,0.5\n", false,
         "line 4: locus A: allele \"01\" is given twice (first on line 2)"},
        {"allele,A\n1,0.5\n1,0.5\n", false, "line 3: locus A: allele \"1\" is given twice (first on line 2)"},
        {longHeader + "A,1\n", false, "line 2: the row has 2 fields; the header has 3"},
        {longHeader + ",1,1\n", false, "line 2: the row names no locus"},
        {"locus,allele,count\nA,1,2\nA,2,-1\n", false, "line 3: locus A: count \"-1\" is not a number of 0 or more"},
        {"locus,allele,count\nA,1,x\n", false, "line 2: locus A: count \"x\" is not a number of 0 or more"},
        {"locus,allele,count\nA,1,0\nB,1,2\n", false, "freqs.tsv: locus A: counts sum to 0"},
        {"locus,allele,count,count\n", false, "line 1, column 4: the header has two \"count\" columns"},
        {longHeader + "A,,1\n", false, "line 2: locus A: the row names no allele"},
    };
    for (const ErrorCase& c : cases) {
        SCOPED_TRACE(c.text);
        try {
            readText(c.text, c.rescale);
            // Reached only when the reader threw nothing. An exception of another type is not
            // caught below and fails the test through GoogleTest, ending the loop early.
            ADD_FAILURE() << "accepted";
        } catch (const GenotypeInputError& error) {
            EXPECT_NE(std::string(error.what()).find(c.fragment), std::string::npos) << error.what();
        }
    }
}

}  // namespace
}  // namespace velkonar::genotypes
