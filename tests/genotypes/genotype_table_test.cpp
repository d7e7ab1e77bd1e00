/*
 * Gives small tables to readGenotypeTable and compares what comes back with one-line summaries,
 * notes and error messages written out by hand. The inputs go through readText, which names them
 * "geno.csv", and render turns the genotypes into the line that is compared, so one string checks
 * populations, alleles and counts together. The last two tests read the microbov file instead: one
 * holds it to a table of frequencies, the other to counts made here from the raw rows by a
 * separate, simpler splitting.
 */
#include "genotypes/genotype_table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "genotypes/frequency_check.h"

namespace velkonar::genotypes {
namespace {

// Read by two routes, the table reader and microbovRows, whose results are compared.
const std::string kMicrobov = std::string(VELKONAR_SOURCE_DIR) + "/tests/genotypes/data/microbov.csv";

// The name given to the text is what messages and notes start with, hence "geno.csv" in the
// expectations below.
GenotypeData readText(const std::string& text, const ReaderOptions& options = {}) {
    TextInput in = TextInput::fromText("geno.csv", text);
    return readGenotypeTable(in, options);
}

// "n=INDIVIDUALS pops=COUNTED/IN_FILE | LOCUS{ALLELE:COPIES,... tTYPED mMISSING hHETEROZYGOTES} | ..."
std::string render(const GenotypeData& data) {
    std::ostringstream out;
    out << "n=" << data.individualCount() << " pops=";
    for (std::size_t p = 0; p < data.populations.size(); ++p) out << (p ? ";" : "") << data.populations[p];
    out << "/" << data.populationsInFile.size();
    for (const LocusGenotypes& locus : data.loci) {
        const AlleleTally tally = locus.tally();
        out << " | " << locus.name() << "{";
        // Alleles are written in the order orderedAlleles gives, not by index, so the expected
        // strings do not depend on which row came first: "12:1,A:1" below has 12 first although A
        // stands on an earlier row. The tally is indexed by allele, so label and copies both go
        // through order[a].
        const std::vector<int> order = locus.orderedAlleles();
        for (std::size_t a = 0; a < order.size(); ++a)
            out << (a ? "," : "") << locus.label(order[a]) << ":" << tally.copies[static_cast<std::size_t>(order[a])];
        out << " t" << tally.typedIndividuals << " m" << tally.missingIndividuals << " h" << tally.heterozygotes
            << "}";
    }
    return out.str();
}

// One table and its summary. An empty missing adds no code to those the reader knows by itself.
struct TableCase {
    const char* what;
    std::string text;
    std::optional<std::string> missing;
    std::string expected;  // render()
};

TEST(GenotypeTableReader, ReadsTheColumnLayoutsAndCodesOfCommonWriters) {
    // In the first case, A has 120,122 and 122,122: one copy of 120, three of 122, two typed, one
    // heterozygote. At HEL1 the 0,0 of x2 is missing. An individual with one gene known counts as
    // typed but not as heterozygote: in the last case a, b and c are missing (m3), d and e give
    // one gene each (t2), and h stays 0.
    const std::vector<TableCase> cases = {
        {"comma; _1/_2 and .1/.2 pairs; a locus name ending in a digit keeps it",
         "id,pop,A_1,A_2,HEL1.1,HEL1.2\n"
         "x1,p,120,122,7,7\n"
         "x2,q,122,122,0,0\n",
         std::nullopt, "n=2 pops=p;q/2 | A{120:1,122:3 t2 m0 h1} | HEL1{7:2 t1 m1 h0}"},
        {"tab; letter suffixes in either case, with or without a separator; no population column",
         "id\tA.a\tA.b\tB_A\tB_B\tCa\tCb\n"
         "x1\tA\tC\tG\tG\tT\t?\n",
         std::nullopt, "n=1 pops=/0 | A{A:1,C:1 t1 m0 h1} | B{G:2 t1 m0 h0} | C{T:1 t1 m0 h0}"},
        {"semicolon; -1/-2, bare 1/2 and a name twice; the first of two population columns counts",
         "id;breed;farm;A-1;A-2;B1;B2;C;C\n"
         "x1;b1;f1;1;2;3;4;5;5\n"
         "x2;b2;f1;1;1;3;3;5;6\n",
         std::nullopt, "n=2 pops=b1;b2/2 | A{1:3,2:1 t2 m0 h1} | B{3:3,4:1 t2 m0 h1} | C{5:3,6:1 t2 m0 h1}"},
        {"GenAlEx: a locus name and an empty cell, the last one at the header's end",
         "id,pop,L1,,L2,\n"
         "x1,p,1,2,3,3\n",
         std::nullopt, "n=1 pops=p/1 | L1{1:1,2:1 t1 m0 h1} | L2{3:2 t1 m0 h0}"},
        {"quoted fields as R and spreadsheets write them",
         "\"id\",\"pop\",\"A_1\",\"A_2\"\n"
         "\"x1\", \"p, north\" ,\"1\"\"2\",\"A\"\n",
         std::nullopt, "n=1 pops=p, north/1 | A{1\"2:1,A:1 t1 m0 h1}"},
        {"BOM, CRLF, blank lines, trailing delimiters and a row of bare delimiters; 093 is 93",
         "\xEF\xBB\xBFid,pop,A_1,A_2,\r\n\r\nx1,p,093,93,\r\n  \r\nx2,p,95,NA,\r\n,,,,\r\n",
         std::nullopt, "n=2 pops=p/1 | A{093:2,95:1 t2 m0 h0}"},
        {"every missing code, one gene of a pair missing, and a code of the user's",
         "id,L_1,L_2\n"
         "a,,0\n"
         "b,NA,-9\n"
         "c,?,000\n"
         "d,na,A\n"
         "e,0999,12\n",
         "999", "n=5 pops=/0 | L{12:1,A:1 t2 m3 h0}"},
    };
    for (const TableCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Fresh options for each case, so that a missing code set for one table does not carry
        // over to the next.
        ReaderOptions options;
        options.missing = c.missing;
        const GenotypeData data = readText(c.text, options);
        EXPECT_EQ(data.format, GenotypeFormat::GenotypeTable);
        EXPECT_EQ(render(data), c.expected);
    }
}

// GenAlEx's two lines of counts and title come before its header; where the file disagrees
// with its counts, it is read as it is, with a note.
TEST(GenotypeTableReader, ReadsGenAlExTables) {
    // The counts line before this header gives loci, individuals and populations, then the size of
    // each population: 2,3,2,2,1 is two loci and three individuals in two populations of 2 and 1.
    // The title line names those populations from its fourth field on.
    const std::string header = "Sample,Pop,A,,B,\n";
    const std::string rows = "x1,north,1,2,3,3\nx2,north,1,1,0,0\nx3,south,2,2,3,4\n";
    // At A the pairs 1,2 and 1,1 and 2,2 give three copies each and one heterozygote. At B the 0,0
    // of x2 is missing, which leaves 3,3 and 3,4. The cases share this result, since wrong counts
    // must change the notes and not the genotypes.
    const std::string read = "n=3 pops=north;south/2 | A{1:3,2:3 t3 m0 h1} | B{3:3,4:1 t2 m1 h1}";
    const struct {
        const char* what;
        std::string text;
        std::string expected;  // render()
        // Empty where the reading must give no note at all.
        std::string note;
    } cases[] = {
        {"as GenAlEx writes it", "2,3,2,2,1\nBirds 2024,,,north,south\n" + header + rows, read, ""},
        {"trailing commas, CRLF and blank lines", "2,3,2,2,1,,\r\n\r\nBirds,,,north,south,,\r\n" + header + rows,
         read, ""},
        {"tab-separated", "2\t3\t2\t2\t1\nBirds\t\t\tnorth\tsouth\nSample\tPop\tA\t\tB\t\n"
                              "x1\tnorth\t1\t2\t3\t3\nx2\tnorth\t1\t1\t0\t0\nx3\tsouth\t2\t2\t3\t4\n",
         read, ""},
        {"counts that disagree", "3,4,1,4\nBirds,,,north\n" + header + rows, read,
         "geno.csv line 1: the GenAlEx counts say 3 loci where the header has 2; 4 individuals where the file has 3; "
         "1 population where the file has 2; 4 individuals in population \"north\" where the file has 2 (the file is "
         "read as it is)"},
        {"a population named otherwise", "2,3,2,2,1\nBirds,,,east,south\n" + header + rows, read,
         "geno.csv line 1: the GenAlEx counts say population 1 is named \"east\" where the file's is \"north\" (the "
         "file is read as it is)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const GenotypeData data = readText(c.text);
        EXPECT_EQ(render(data), c.expected);
        // Compares the whole list, so a note too many fails as surely as one that is missing.
        EXPECT_EQ(data.notes, c.note.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.note});
    }
    // x3 alone is counted, while the number after the slash stays 2, the populations in the file.
    // Alleles that occur just in the north do not appear at A.
    ReaderOptions south;
    south.populations = {"south"};
    EXPECT_EQ(render(readText("2,3,2,2,1\nBirds,,,north,south\n" + header + rows, south)),
              "n=1 pops=south/2 | A{2:2 t1 m0 h0} | B{3:1,4:1 t1 m0 h1}");
}

// Ids given to more than one individual are noted, or counted once when asked.
TEST(GenotypeTableReader, RepeatedIdsAreNotedOrCountedOnce) {
    const std::string text = "id,pop,A_1,A_2\nx1,p,1,1\nx2,q,2,2\nx1,q,3,3\nx2,p,4,4\nx1,p,5,5\n";
    const std::string noted =
        "geno.csv: 2 individual ids are used more than once, and each use counts as an individual (--unique-ids counts "
        "only the first): \"x1\" (lines 2, 4 and 6), \"x2\" (lines 3 and 5)";
    const struct {
        bool unique;
        std::vector<std::string> populations;
        std::string expected;  // render()
        std::string note;
    } cases[] = {
        {false, {}, "n=5 pops=p;q/2 | A{1:2,2:2,3:2,4:2,5:2 t5 m0 h0}", noted},
        {true, {}, "n=2 pops=p;q/2 | A{1:2,2:2 t2 m0 h0}",
         "geno.csv: 2 individual ids are used more than once; only the first individual of each counts: \"x1\" "
         "(lines 2, 4 and 6), \"x2\" (lines 3 and 5)"},
        // Among the individuals of the populations read.
        {true, {"q"}, "n=2 pops=q/2 | A{2:2,3:2 t2 m0 h0}", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        ReaderOptions options;
        options.uniqueIndividuals = c.unique;
        options.populations = c.populations;
        const GenotypeData data = readText(text, options);
        EXPECT_EQ(render(data), c.expected);
        EXPECT_EQ(data.notes, c.note.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.note});
    }
    // Without a population column too.
    ReaderOptions unique;
    unique.uniqueIndividuals = true;
    // The first row of x counts and the second is dropped, so allele 2 is not in the summary.
    EXPECT_EQ(render(readText("id\tA_1\tA_2\nx\t1\t1\nx\t2\t2\n", unique)), "n=1 pops=/0 | A{1:2 t1 m0 h0}");
}

TEST(GenotypeTableReader, SelectedPopulationsCountAloneInFileOrder) {
    const std::string text =
        "id,pop,A_1,A_2\n"
        "x1,p,1,1\n"
        "x2,q,2,2\n"
        "x3,r,3,3\n"
        "x4,p,4,4\n";
    ReaderOptions options;
    // Asked for as r, p and given back as p;r, the order in which the file first names them.
    // Allele 2, found in q alone, is left out, and the 3 after the slash still counts q.
    options.populations = {"r", "p"};
    EXPECT_EQ(render(readText(text, options)), "n=3 pops=p;r/3 | A{1:2,3:2,4:2 t3 m0 h0}");
}

// A table that must be refused, the populations asked for, and a part of the message that has to
// appear.
struct ErrorCase {
    std::string text;
    std::vector<std::string> populations;
    std::string fragment;
};

TEST(GenotypeTableReader, RejectsMalformedTablesSayingWhere) {
    const std::vector<ErrorCase> cases = {
        {"\n\n", {}, "geno.csv: no header row"},
        {"id\n1\n", {}, "geno.csv line 1: the header has no tab, comma or semicolon"},
        {"id,pop\n", {}, "geno.csv line 1: the header has 2 column(s)"},
        {"id,pop,A_1,B_2\n", {}, "\"A_1\" (column 3), \"B_2\" (column 4), do not name one locus"},
        {"id,A_1,A_2,B_1\n", {}, "\"A_2\" (column 3), \"B_1\" (column 4), do not name one locus"},
        {"id,fca8,fca8b\n", {}, "\"fca8\" (column 2), \"fca8b\" (column 3)"},
        {"id,A1,Ab\n", {}, "\"A1\" (column 2), \"Ab\" (column 3)"},
        {"id,A_1,A_2,A.1,A.2\n", {}, "line 1: locus \"A\" has columns 2 and 4"},
        {"id,A_1,A_2\nx,1\n", {}, "geno.csv line 2: individual \"x\" has 2 fields; the header has 3"},
        {"id,A_1,A_2\nx,1,2,,\n", {}, "line 2: individual \"x\" has 5 fields; the header has 3"},
        {"id,A_1,A_2\n\nx,1,2,3\n", {}, "line 3: individual \"x\" has 4 fields; the header has 3"},
        {"id,A_1,A_2\n\"x,1,2\n", {}, "line 2, column 1: the quote opened here is not closed"},
        {"id,A_1,A_2\n\"x\"y,1,2\n", {}, "line 2, column 4: text after the closing quote"},
        {"id,pop,A_1,A_2\nx,,1,2\n", {}, "line 2: individual \"x\" has no \"pop\" value"},
        {"id,A_1,A_2\nx,1,2\n", {"p"}, "geno.csv line 1: populations were asked for, but the table has no population column"},
        {"id,pop,A_1,A_2\nx,p,1,2\ny,s,1,2\n", {"p", "q"}, "geno.csv: no population \"q\" (the file has: p, s)"},
        {"2,1,1,1\n", {}, "geno.csv: expected the GenAlEx title line after the counts line"},
        {"2,1,1,1\nBirds,,,p\n", {}, "geno.csv: expected the GenAlEx header row after the title line"},
        {"1,1,1,1\nBirds,,,p\nSample,Pop,A\n", {}, "geno.csv line 3: the last columns of the header, \"Pop\""},
    };
    for (const ErrorCase& c : cases) {
        SCOPED_TRACE(c.text);
        ReaderOptions options;
        options.populations = c.populations;
        try {
            // The error must come out of the reading itself; if none is thrown, the next line
            // marks the case as failed.
            readText(c.text, options);
            ADD_FAILURE() << "accepted";
        } catch (const GenotypeInputError& error) {
            // A fragment is enough, so the rest of a message may be reworded; the full message is
            // printed if the fragment is not in it.
            EXPECT_NE(std::string(error.what()).find(c.fragment), std::string::npos) << error.what();
        }
    }
}

// The microbov rows, split by hand: the file has no quotes and no blanks.
std::vector<std::vector<std::string>> microbovRows() {
    std::ifstream in(kMicrobov);
    std::vector<std::vector<std::string>> rows;
    std::string line;
    // Drops the header, so rows[0] is the first individual.
    std::getline(in, line);
    while (std::getline(in, line)) {
        std::vector<std::string>& row = rows.emplace_back();
        std::istringstream cells(line);
        std::string cell;
        while (std::getline(cells, cell, ',')) row.push_back(cell);
        // getline gives no cell after a last comma, so an empty final gene is added by hand;
        // without it row[61] of the last locus would be out of range. back() needs a line with at
        // least one character.
        if (line.back() == ',') row.emplace_back();
    }
    return rows;
}

TEST(GenotypeTableMicrobov, MatchesTheCountTableOfAnotherProgram) {
    TextInput in = TextInput::open(kMicrobov);
    const GenotypeData data = readGenotypeTable(in, {});
    // The table spells the alleles as the CSV does ("079"), and so must the tally.
    testing::expectFrequenciesMatch(
        data, std::string(VELKONAR_SOURCE_DIR) + "/tests/genotypes/data/microbov.freq.tsv",
        testing::kReferenceTableDigits,
        {.locusNames = true, .alleles = testing::AlleleLabels::Spelled});

    // The breeds in the order the file first names them, which is the order the reader must keep
    // as well.
    std::vector<std::string> breeds;
    for (const std::vector<std::string>& row : microbovRows())
        if (std::find(breeds.begin(), breeds.end(), row[1]) == breeds.end()) breeds.push_back(row[1]);
    EXPECT_EQ(data.individualCount(), 704u);
    EXPECT_EQ(data.individualIds.front(), microbovRows().front().front());
    EXPECT_EQ(data.populations, breeds);
    // Nothing was selected, so the populations counted and those in the file are the same list.
    EXPECT_EQ(data.populationsInFile, breeds);
    for (const LocusGenotypes& locus : data.loci) {
        const AlleleTally tally = locus.tally();
        // An individual is either typed or missing at a locus, so the two add up to the 704 rows,
        // whatever the locus.
        EXPECT_EQ(tally.typedIndividuals + tally.missingIndividuals, 704) << locus.name();
    }
}

TEST(GenotypeTableMicrobov, SelectedBreedsCountOnlyTheirOwnRows) {
    // Charolais has individuals missing at INRA63; Somba comes first in the file.
    const std::vector<std::string> wanted = {"Charolais", "Somba"};
    // Counts for one locus, taken straight from the cells. The alleles are keyed by number, so
    // "079" and 79 are the same key and the order of alleles plays no part.
    struct Count {
        std::map<long long, long long> copies;
        long long typed = 0, missing = 0, heterozygotes = 0;
    };
    std::vector<Count> expected(30);
    long long individuals = 0;
    std::vector<std::string> order;
    for (const std::vector<std::string>& row : microbovRows()) {
        if (std::find(wanted.begin(), wanted.end(), row[1]) == wanted.end()) continue;
        if (std::find(order.begin(), order.end(), row[1]) == order.end()) order.push_back(row[1]);
        ++individuals;
        for (std::size_t l = 0; l < expected.size(); ++l) {
            // Id and breed fill columns 0 and 1, then come two columns per locus: locus 0 is in 2
            // and 3, and locus 29, the last of the 30, in 60 and 61.
            const std::string& a = row[2 + 2 * l];
            const std::string& b = row[3 + 2 * l];
            if (!a.empty()) ++expected[l].copies[std::stoll(a)];
            if (!b.empty()) ++expected[l].copies[std::stoll(b)];
            // Missing means that both genes are; with one of them known the individual counts as
            // typed, the rule the reader is held to.
            if (a.empty() && b.empty()) ++expected[l].missing;
            else ++expected[l].typed;
            // A heterozygote needs two known genes. Without the checks for empty cells, a
            // half-missing pair would count as two different alleles.
            if (!a.empty() && !b.empty() && a != b) ++expected[l].heterozygotes;
        }
    }
    // Makes sure of the premise of the test: the file has Somba first although Charolais was asked
    // for first, so the order of the populations below tells the two apart.
    ASSERT_EQ(order, (std::vector<std::string>{"Somba", "Charolais"}));
    // And that some of the chosen individuals are missing at the first locus; otherwise its
    // missing count would be compared as 0 with 0.
    ASSERT_GT(expected[0].missing, 0);

    TextInput in = TextInput::open(kMicrobov);
    ReaderOptions options;
    options.populations = wanted;
    const GenotypeData data = readGenotypeTable(in, options);
    EXPECT_EQ(static_cast<long long>(data.individualCount()), individuals);
    EXPECT_EQ(data.populations, order);
    // The selection narrows what is counted, not what is known of the file: its 15 breeds stay
    // listed.
    EXPECT_EQ(data.populationsInFile.size(), 15u);
    // Checked before the loop, which indexes both lists by the same l.
    ASSERT_EQ(data.loci.size(), expected.size());
    for (std::size_t l = 0; l < expected.size(); ++l) {
        const LocusGenotypes& locus = data.loci[l];
        const AlleleTally tally = locus.tally();
        SCOPED_TRACE(locus.name());
        std::map<long long, long long> copies;
        // Alleles met only in the other breeds' rows would show here with no copies.
        for (std::size_t a = 0; a < locus.alleleCount(); ++a)
            copies[std::stoll(locus.label(static_cast<int>(a)))] = tally.copies[a];
        EXPECT_EQ(copies, expected[l].copies);
        EXPECT_EQ(tally.typedIndividuals, expected[l].typed);
        EXPECT_EQ(tally.missingIndividuals, expected[l].missing);
        EXPECT_EQ(tally.heterozygotes, expected[l].heterozygotes);
    }
}

}  // namespace
}  // namespace velkonar::genotypes
