/*
 * Checks the STRUCTURE reader by giving it text, mostly from memory, and comparing the calls, ids,
 * populations and notes it returns. One small data set is written in many layouts that must all
 * read alike, and a larger file is held against a table of its allele frequencies. Much of the
 * rest turns on one decision of the reader: whether an individual takes one row or two, which it
 * is told or works out from ids or header. The last tests fix the wording and place of its notes
 * and errors, which carry the made-up file name birds.str.
 */
#include "genotypes/structure.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "genotypes/frequency_check.h"

namespace velkonar::genotypes {
namespace {

using testing::countsOf;
using testing::LocusCounts;

// Wraps the text as an input called birds.str. No such file is opened; the name is there for the
// notes and errors that the tests match.
GenotypeData readText(const std::string& text, const ReaderOptions& options = {}) {
    TextInput in = TextInput::fromText("birds.str", text);
    return readStructure(in, options);
}

// Ends with a slash, so file names are appended to it directly.
const std::string kDataDir = std::string(VELKONAR_SOURCE_DIR) + "/tests/genotypes/data/";

TEST(StructureReader, NancyCatsMatchTheirFrequencies) {
    TextInput in = TextInput::open(kDataDir + "nancycats.str");
    ReaderOptions options;
    // Names the columns before the genotypes. The third holds neither ids nor populations and has
    // to be named all the same, or it would be read as genotypes.
    options.structureColumns = {"id", "pop", "flag"};
    const GenotypeData data = readStructure(in, options);
    EXPECT_EQ(data.format, GenotypeFormat::Structure);
    EXPECT_EQ(data.individualCount(), 237u);
    EXPECT_EQ(data.individualIds.front(), "N215");
    std::vector<std::string> populations;
    // The names are built in the order 1 to 17, which is the order the reader has to give; sorted
    // as text, "10" would come before "2".
    for (int i = 1; i <= 17; ++i) populations.push_back(std::to_string(i));
    EXPECT_EQ(data.populations, populations);
    EXPECT_EQ(data.populationsInFile, populations);
    EXPECT_EQ(data.populationOf.size(), 237u);
    for (const LocusGenotypes& locus : data.loci) {
        const AlleleTally tally = locus.tally();
        // Every individual is counted at each locus, as typed or as missing, so nobody drops out
        // of a locus for lack of a call.
        EXPECT_EQ(tally.typedIndividuals + tally.missingIndividuals, 237) << locus.name();
    }
    // No header: the loci are L1, L2, ...; the alleles are sizes, as in the table.
    ASSERT_FALSE(data.loci.empty());
    EXPECT_EQ(data.loci.front().name(), "L1");
    // Locus names are left out of the comparison because the file has no header to take them from,
    // and alleles are compared as numbers and not by their spelling.
    testing::expectFrequenciesMatch(data, kDataDir + "nancycats.freq.tsv", testing::kReferenceTableDigits,
                                    {.locusNames = false, .alleles = testing::AlleleLabels::SameNumber});
}

// Three birds (a and b of north, c of south) in each layout STRUCTURE files come in.
struct LayoutCase {
    const char* name;
    std::string text;
    // Left empty, the reader falls back on its default leading columns, id and pop.
    std::vector<std::string> columns;
    // 0 leaves it to the reader to work out the rows per individual; 1 or 2 states them.
    int rows = 0;
    std::string missing;  // empty: the default
    std::vector<std::string> loci;
};

// GoogleTest finds this overload through the namespace of LayoutCase and prints the short name
// where it would otherwise dump the bytes of the struct.
void PrintTo(const LayoutCase& c, std::ostream* out) { *out << c.name; }

class StructureLayout : public ::testing::TestWithParam<LayoutCase> {};

// One set of expectations for all layouts: a layout that is misread shows up as counts,
// populations or ids that differ from the common data.
TEST_P(StructureLayout, ReadsTheSameData) {
    const LayoutCase& c = GetParam();
    ReaderOptions options;
    options.structureColumns = c.columns;
    options.structureRows = c.rows;
    // Set only when the case gives a code, since assigning the empty string would replace the
    // default of -9.
    if (!c.missing.empty()) options.missing = c.missing;
    const GenotypeData data = readText(c.text, options);
    ASSERT_EQ(c.loci.size(), 3u);
    // Worked out from the three birds. At the first locus a is 101/102, c 101/101 and b 102/102:
    // three copies of each allele, 3 typed, 0 missing, 3 with both copies typed and 1
    // heterozygote. At the second a is missing, c has the single copy 152 and b is 150/152, so 2
    // are typed, 1 is missing and only b has both copies. At the third b has one copy, 8, and
    // still counts as typed.
    const std::vector<LocusCounts> expected{
        {c.loci[0], {{"101", 3}, {"102", 3}}, 3, 0, 3, 1},
        {c.loci[1], {{"150", 1}, {"152", 2}}, 2, 1, 1, 1},
        {c.loci[2], {{"7", 3}, {"8", 2}}, 3, 0, 2, 1},
    };
    EXPECT_EQ(countsOf(data), expected);
    EXPECT_EQ(data.individualCount(), 3u);
    EXPECT_EQ(data.populations, (std::vector<std::string>{"north", "south"}));
    EXPECT_EQ(data.populationsInFile, (std::vector<std::string>{"north", "south"}));
    // Individuals in file order, each with its population.
    EXPECT_EQ(data.populationOf, (std::vector<std::uint32_t>{0, 1, 0}));
    // Ids are compared only where the id column comes first or the default columns are used. The
    // layouts without an id column have none to compare.
    if (c.columns.empty() || c.columns.front() == "id") {
        EXPECT_EQ(data.individualIds, (std::vector<std::string>{"a", "c", "b"}));
    }
}

// South's bird between the two of north: a population is all its rows wherever they are.
const std::string kTwoRows =
    "a north 101 -9 7\n"
    "a north 102 -9 7\n"
    "c south 101 152 8\n"
    "c south 101 -9 7\n"
    "b north 102 150 -9\n"
    "b north 102 152 8\n";
// Here the two copies of a locus stand side by side, so each bird has six genotype columns where
// the two-row text has three.
const std::string kOneRow =
    "a north 101 102 -9 -9 7 7\n"
    "c south 101 101 152 -9 8 7\n"
    "b north 102 102 150 152 -9 8\n";
// The same rows without their id column.
const std::string kTwoRowsNoId =
    "north 101 -9 7\nnorth 102 -9 7\nsouth 101 152 8\nsouth 101 -9 7\nnorth 102 150 -9\nnorth 102 152 8\n";
// Without ids, nothing in the rows themselves tells this text from one with two rows per bird: the
// header or an option has to.
const std::string kOneRowNoId =
    "north 101 102 -9 -9 7 7\nsouth 101 101 152 -9 8 7\nnorth 102 102 150 152 -9 8\n";

// Replaces every occurrence from left to right. The text to find must not be empty, as an empty
// one is found at every place and the loop would not end.
std::string replaceAll(std::string text, const std::string& from, const std::string& to) {
    // The search goes on after the inserted text, so a replacement that contains what it replaces,
    // such as "north " by "north 0 ", is not matched again.
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// The names the reader gives when there is no header, counted from 1.
const std::vector<std::string> kNumbered{"L1", "L2", "L3"};
const std::vector<std::string> kNamed{"Loc1", "Loc2", "Loc3"};

// In SkippedColumnFirst each of the three line ends gains "x ", 6 characters in all; keeping only
// 4 cuts the stray "x " after the last line. In the layouts without ids a header of 3 names over 3
// genotype columns means two rows per bird, and over 6 columns one row. A header may also repeat
// each name once per column. "-09" is the missing code -9, because codes are compared as numbers.
INSTANTIATE_TEST_SUITE_P(
    Structure, StructureLayout,
    ::testing::Values(
        LayoutCase{"TwoRows", kTwoRows, {}, 0, "", kNumbered},
        LayoutCase{"TwoRowsHeader", "Loc1 Loc2 Loc3\n" + kTwoRows, {}, 0, "", kNamed},
        LayoutCase{"TwoRowsTabsCrlfEmptyLines",
                   "\tLoc1\tLoc2 \tLoc3\r\n\r\n" + replaceAll(replaceAll(kTwoRows, " ", "\t"), "\n", " \r\n\r\n"),
                   {}, 0, "", kNamed},
        LayoutCase{"TwoRowsGiven", kTwoRows, {"id", "pop"}, 2, "", kNumbered},
        LayoutCase{"OneRow", kOneRow, {}, 0, "", kNumbered},
        LayoutCase{"OneRowGiven", kOneRow, {}, 1, "", kNumbered},
        LayoutCase{"OneRowHeader", "Loc1 Loc2 Loc3\n" + kOneRow, {}, 0, "", kNamed},
        LayoutCase{"OneRowHeaderPerColumn", "Loc1 Loc1 Loc2 Loc2 Loc3 Loc3\n" + kOneRow, {}, 0, "", kNamed},
        LayoutCase{"SkippedColumn", replaceAll(replaceAll(kTwoRows, "north ", "north 0 "), "south ", "south 0 "),
                   {"id", "pop", "flag"}, 0, "", kNumbered},
        LayoutCase{"SkippedColumnFirst", "x " + replaceAll(kOneRow, "\n", "\nx ").substr(0, kOneRow.size() + 4),
                   {"flag", "id", "pop"}, 0, "", kNumbered},
        // Without ids the header's length tells the rows per individual.
        LayoutCase{"TwoRowsNoIdHeader", "Loc1 Loc2 Loc3\n" + kTwoRowsNoId, {"pop"}, 0, "", kNamed},
        LayoutCase{"OneRowNoIdHeader", "Loc1 Loc2 Loc3\n" + kOneRowNoId, {"pop"}, 0, "", kNamed},
        LayoutCase{"OneRowNoIdGiven", kOneRowNoId, {"pop"}, 1, "", kNumbered},
        LayoutCase{"OtherMissingCode", replaceAll(kOneRow, "-9", "0"), {}, 0, "0", kNumbered},
        LayoutCase{"MissingCodeAsNumber", replaceAll(kOneRow, "-9", "-09"), {}, 0, "", kNumbered},
        // Codes are numbers: 0101 is allele 101, whose label is its first spelling.
        LayoutCase{"LeadingZeros", replaceAll(kTwoRows, "c south 101 -9", "c south 0101 -9"), {}, 0, "", kNumbered}),
    [](const ::testing::TestParamInfo<LayoutCase>& test) { return std::string(test.param.name); });

TEST(StructureReader, SelectsPopulationsByTheirColumn) {
    ReaderOptions options;
    // A choice of population has to drop the other birds from the ids, the calls and the
    // populations alike.
    options.populations = {"south"};
    const GenotypeData data = readText(kTwoRows, options);
    EXPECT_EQ(data.individualIds, std::vector<std::string>{"c"});
    EXPECT_EQ(data.populations, std::vector<std::string>{"south"});
    // The index counts among the populations kept, so south is 0 here, although it is 1 when the
    // whole file is read.
    EXPECT_EQ(data.populationOf, std::vector<std::uint32_t>{0});
    EXPECT_EQ(data.populationsInFile, (std::vector<std::string>{"north", "south"}));
    // Only c is left: 101/101, then 152 with a missing copy, then 8/7. Alleles carried by north
    // alone, such as 102, are not listed, and one typed copy is enough for c to count as typed at
    // L2.
    const std::vector<LocusCounts> expected{
        {"L1", {{"101", 2}}, 1, 0, 1, 0}, {"L2", {{"152", 1}}, 1, 0, 0, 0}, {"L3", {{"7", 1}, {"8", 1}}, 1, 0, 1, 1}};
    EXPECT_EQ(countsOf(data), expected);

    // The two northern birds are not next to each other in the text, so the choice has to look at
    // each row and cannot take one stretch of the file.
    options.populations = {"north"};
    EXPECT_EQ(readText(kOneRow, options).individualIds, (std::vector<std::string>{"a", "b"}));
}

TEST(StructureReader, WithoutPopulationColumnCountsEveryone) {
    ReaderOptions options;
    // Naming only the id column makes everything after it genotypes, and no population column is
    // assumed.
    options.structureColumns = {"id"};
    // The two ids differ, so each row is one individual and its two columns are one locus: 2
    // individuals with 2 copies each make the 4 typed copies below.
    const GenotypeData data = readText("a 1 2\nb 2 2\n", options);
    EXPECT_EQ(data.individualIds, (std::vector<std::string>{"a", "b"}));
    EXPECT_TRUE(data.populations.empty());
    EXPECT_TRUE(data.populationOf.empty());
    EXPECT_TRUE(data.populationsInFile.empty());
    ASSERT_EQ(data.loci.size(), 1u);
    EXPECT_EQ(data.loci[0].tally().typedCopies, 4);
}

// Two rows per individual told from the ids of the first two rows is said; where the rows
// then do not pair, the error says how to read one row per individual.
TEST(StructureReader, SaysWhenTheIdsToldTwoRowsPerIndividual) {
    // The note for a file that was read. It names the id that led to the choice, so that a user
    // whose file has one row per individual can see why it was misread.
    const std::string note =
        "birds.str: read as two rows per individual (one gene copy a row), since its first two rows share the id "
        "\"a\"; --structure-rows 1 reads one row per individual";
    // The end of an error when the same choice was followed by rows that do not fit it. The cases
    // put the first part of the message in front.
    const std::string hint =
        "; the file was read as two rows per individual because its first two rows share the id \"a\": give "
        "--structure-rows 1 if it has one row per individual";
    struct Case {
        const char* name;
        std::string text;
        int rows;
        std::string noteOrError;  // the note, or the end of the error
    };
    // The choice rests on the first two rows alone. In OnlyTheFirstPair they share "a", so two
    // rows are assumed, and the fourth row then fails because "c" cannot complete "b". With the
    // rows given as 2 the same text fails without the hint, since nothing was guessed. Where the
    // first two ids differ there is no note either.
    const std::vector<Case> cases{
        {"Paired", "a n 1 2\na n 3 4\nb n 1 2\nb n 1 2\n", 0, note},
        {"GivenRows", "a n 1 2\na n 3 4\n", 2, ""},
        {"ToldByDifferentIds", "a n 1 2\nb n 3 4\n", 0, ""},
        {"OnlyTheFirstPair", "a n 1 2\na n 3 4\nb n 1 2\nc n 1 2\n", 0, "found id \"c\"" + hint},
        {"SecondRowsElsewhere", "a n 1 2\na s 3 4\n", 0, "its first (line 1) \"n\"" + hint},
        {"OddRows", "a n 1 2\na n 3 4\nb n 1 2\n", 0, "found the end of the file" + hint},
        {"HeaderOfTheOneRowLoci", "A\na n 1 2\na n 3 4\n", 0, "(two rows per individual)" + hint},
        {"NoHintWhenGiven", "a n 1 2\na n 3 4\nb n 1 2\nc n 1 2\n", 2, "found id \"c\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ReaderOptions options;
        options.structureRows = c.rows;
        try {
            const GenotypeData data = readText(c.text, options);
            EXPECT_EQ(data.notes, c.noteOrError.empty() ? std::vector<std::string>{} : std::vector<std::string>{note});
            // Catches a case that should have failed but was read: its text is then neither empty
            // nor the note.
            EXPECT_TRUE(c.noteOrError.empty() || c.noteOrError == note) << "read";
        } catch (const GenotypeInputError& error) {
            const std::string message = error.what();
            // The comparison is with the end of the message, so the hint has to come last and
            // nothing may follow it.
            EXPECT_TRUE(message.ends_with(c.noteOrError)) << message;
            // Compares two truths: the option is missing from the message exactly in the case
            // where the user had already given the rows.
            EXPECT_EQ(std::string(c.name) == "NoHintWhenGiven", message.find("--structure-rows") == std::string::npos)
                << message;
        }
    }
}

// Ids given to more than one individual are noted, or counted once when asked.
TEST(StructureReader, RepeatedIdsAreNotedOrCountedOnce) {
    struct Case {
        const char* name;
        std::string text;
        int rows;
        bool unique;
        std::vector<std::string> ids;
        std::string note;
    };
    const std::vector<Case> cases{
        {"OneRow", "a n 1 2\nb n 1 2\na s 3 4\n", 1, false, {"a", "b", "a"},
         "birds.str: 1 individual id is used more than once, and each use counts as an individual (--unique-ids "
         "counts only the first): \"a\" (lines 1 and 3)"},
        {"OneRowFirstOnly", "a n 1 2\nb n 1 2\na s 3 4\n", 1, true, {"a", "b"},
         "birds.str: 1 individual id is used more than once; only the first individual of each counts: \"a\" "
         "(lines 1 and 3)"},
        {"TwoRowsFirstOnly", "a n 1\na n 2\nb n 1\nb n 1\na n 3\na n 3\n", 2, true, {"a", "b"},
         "birds.str: 1 individual id is used more than once; only the first individual of each counts: \"a\" "
         "(lines 1 and 5)"},
        {"Unique", "a n 1 2\nb n 1 2\n", 1, true, {"a", "b"}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ReaderOptions options;
        options.structureRows = c.rows;
        options.uniqueIndividuals = c.unique;
        const GenotypeData data = readText(c.text, options);
        EXPECT_EQ(data.individualIds, c.ids);
        EXPECT_EQ(data.notes, c.note.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.note});
        // A dropped individual has to leave the genotypes and populationOf as well as the ids.
        // Otherwise the indexes of the three would no longer mean the same person.
        EXPECT_EQ(data.loci.at(0).individualCount(), c.ids.size());
        EXPECT_EQ(data.populationOf.size(), c.ids.size());
    }
    // The first individual of an id is the one kept: allele 3 is the other's only.
    ReaderOptions unique;
    unique.structureRows = 1;
    unique.uniqueIndividuals = true;
    // One individual, homozygous for 1. Allele 3 must not appear even with a count of zero.
    const std::vector<LocusCounts> expected{{"L1", {{"1", 2}}, 1, 0, 1, 0}};
    EXPECT_EQ(countsOf(readText("a n 1 1\na n 3 3\n", unique)), expected);
}

// Each case breaks one rule of the format and states where the reader has to place the fault: the
// line, the column where there is one, and the individual or locus.
TEST(StructureReader, RejectsMalformedInput) {
    struct Case {
        const char* name;
        std::string text;
        // Empty leaves the default id and pop columns; as above, 0 rows leaves the count to the
        // reader.
        std::vector<std::string> columns;
        int rows;
        std::vector<std::string> populations;
        std::string message;  // the message, or the words it must contain
    };
    // Columns are counted from 1 over the whole row, leading ones included: in "a n 1 2 3 ?" the
    // "?" is column 6, and as one row per individual takes two columns a locus, it belongs to the
    // second locus, B. Blank lines still count towards the line. A header may name a locus twice
    // only as the pair of its two columns, so "A A B B A A" fails at the fifth column.
    const std::vector<Case> cases{
        {"Empty", "\n\n", {}, 0, {}, "birds.str: no individuals"},
        {"FieldMissing", "a n 1 2\na n 1\n", {}, 0, {}, "birds.str line 2: expected 4 fields (2 leading, then 2 genotype columns), found 3"},
        {"FieldTooMany", "a n 1 2\na n 1 2\nb n 1 2 3\nb n 1 2 3\n", {}, 0, {}, "birds.str line 3: expected 4 fields"},
        {"NotAnInteger", "a n 1 2\na n 1 2x\n", {}, 0, {},
         "birds.str line 2, column 4: locus L2: expected an integer allele code or the missing code -9, found \"2x\""},
        {"NotAnIntegerInHeaderedOneRow", "A B\na n 1 2 3 ?\n", {}, 0, {}, "line 2, column 6: locus B:"},
        {"OddRows", "a n 1\na n 1\nb n 1\n", {}, 0, {},
         "birds.str line 3: individual \"b\": expected its second row (two rows per individual), found the end of the file"},
        {"OddRowsGiven", "a n 1\n", {}, 2, {}, "birds.str line 1: individual \"a\": expected its second row"},
        {"IdMismatch", "a n 1\na n 1\nb n 1\nc n 1\n", {}, 2, {},
         "birds.str line 4, column 1: expected the second row of individual \"b\" (line 3; two rows per individual), found id \"c\""},
        {"OddRowsNoId", "L1\nn 1\nn 1\nn 1\n", {"pop"}, 0, {},
         "birds.str line 4: the individual of line 4: expected its second row"},
        {"PopMismatchNoId", "L1\nn 1\ns 1\n", {"pop"}, 2, {},
         "birds.str line 3, column 1: the second row of the individual of line 2 has population \"s\""},
        {"PopMismatch", "a n 1\na s 1\n", {}, 0, {},
         "birds.str line 2, column 2: the second row of individual \"a\" has population \"s\", its first (line 1) \"n\""},
        {"CannotTellRows", "n 1 2\nn 1 2\n", {"pop"}, 0, {}, "birds.str line 1: cannot tell one or two rows per individual; give --structure-rows"},
        {"HeaderDoesNotFit", "L1 L2\nn 1 2 3\nn 1 2 3\n", {"pop"}, 0, {}, "cannot tell one or two rows"},
        {"HeaderLength", "A B\na n 1 2 3\na n 1 2 3\n", {}, 0, {},
         "birds.str line 1: the header names 2 loci, but line 2 has 3 genotype columns (two rows per individual)"},
        {"LocusNamedTwice", "A B A\na n 1 2 3\na n 1 2 3\n", {}, 0, {},
         "birds.str line 1: locus \"A\" is named twice, in columns 1 and 3 of the header; a locus takes one name"},
        {"LocusNamedTwiceOnceAColumn", "A A B B A A\na n 1 2 3 4 5 6\n", {}, 1, {},
         "birds.str line 1: locus \"A\" is named twice, in columns 1 and 5 of the header"},
        {"OddColumnsOneRow", "a n 1 2 3\n", {}, 1, {}, "birds.str line 1: expected two genotype columns per locus (one row per individual), found an odd number: 3"},
        {"NoGenotypes", "a n\nb n\n", {}, 0, {}, "birds.str line 1: expected genotype columns after the 2 leading columns (id, pop), found 2 fields"},
        {"NoPopulationColumn", "a 1 2\n", {"id"}, 0, {"n"}, "birds.str: the file has no population column (see --structure-columns)"},
        {"UnknownPopulation", "a n 1 2\nb s 1 2\n", {}, 0, {"e"}, "birds.str: no population \"e\" (the file has: n, s)"},
        // Populations not counted are still read.
        {"ErrorInAnotherPopulation", "a n 1 2\nb s 1 x\n", {}, 0, {"n"}, "birds.str line 2, column 4: locus L1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ReaderOptions options;
        options.structureColumns = c.columns;
        options.structureRows = c.rows;
        // Choosing a population does not spare the others from being checked: a bad code in a row
        // that would not be counted is still an error.
        options.populations = c.populations;
        try {
            readText(c.text, options);
            // Without this a text that is wrongly accepted would pass, as the only other check
            // sits in the catch block.
            ADD_FAILURE() << "no error";
        } catch (const GenotypeInputError& error) {
            // Looks for the words anywhere in the message, so a case can give just the part that
            // matters to it.
            EXPECT_NE(std::string(error.what()).find(c.message), std::string::npos) << error.what();
        }
    }
}

}  // namespace
}  // namespace velkonar::genotypes
