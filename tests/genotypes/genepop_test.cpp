/*
 * Runs readGenepop over a real data set and many short texts, checking which individuals,
 * populations, allele counts and notes come out and which message a malformed file gets. The short
 * texts pass through readText, which fixes the file name that messages begin with. Counts are
 * mostly compared through countsOf, which reduces each locus to a LocusCounts value that can be
 * written out in a test. Options for choosing populations and for dropping repeated ids are set
 * per case, in tables that each test loops over.
 */
#include "genotypes/genepop.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "genotypes/frequency_check.h"

namespace velkonar::genotypes {
namespace {

using testing::countsOf;
using testing::LocusCounts;

// Expected notes and errors quote this name, most of them as their opening words, so it cannot
// change alone.
GenotypeData readText(const std::string& text, const ReaderOptions& options = {}) {
    TextInput in = TextInput::fromText("cats.gen", text);
    return readGenepop(in, options);
}

const std::string kDataDir = std::string(VELKONAR_SOURCE_DIR) + "/tests/genotypes/data/";

TEST(GenepopReader, NancyCatsMatchTheirFrequencies) {
    TextInput in = TextInput::open(kDataDir + "nancycats.gen");
    const GenotypeData data = readGenepop(in, {});
    EXPECT_EQ(data.format, GenotypeFormat::Genepop);
    EXPECT_EQ(data.individualCount(), 237u);
    EXPECT_EQ(data.individualIds.front(), "1");  // the file names each cat by its colony
    EXPECT_EQ(data.individualIds.back(), "17");
    std::vector<std::string> sections;
    // Sections take their names from the first individual's id, which in this file is the colony
    // number, so the names run from "1" to "17". The entries of populationOf count from 0, which
    // is why the last individual has 16 and not 17.
    for (int i = 1; i <= 17; ++i) sections.push_back(std::to_string(i));
    EXPECT_EQ(data.populations, sections);
    EXPECT_EQ(data.populationsInFile, sections);
    ASSERT_EQ(data.populationOf.size(), 237u);
    EXPECT_EQ(data.populationOf.front(), 0u);
    EXPECT_EQ(data.populationOf.back(), 16u);
    // Each cat is named by its colony: the ids label the sections, and repeat without a note.
    EXPECT_EQ(data.notes, std::vector<std::string>{});
    // Every cat is either typed or missing at every locus.
    for (const LocusGenotypes& locus : data.loci) {
        const AlleleTally tally = locus.tally();
        // The two counts must split the individuals without gap or overlap; an individual with
        // only one known gene counts as typed, as the coding test below shows.
        EXPECT_EQ(tally.typedIndividuals + tally.missingIndividuals, 237) << locus.name();
        EXPECT_EQ(locus.individualCount(), 237u) << locus.name();
    }
    // The table labels alleles by size, the file by codes 01, 02, ...
    testing::expectFrequenciesMatch(data, kDataDir + "nancycats.freq.tsv", testing::kReferenceTableDigits,
                                    {.locusNames = true, .alleles = testing::AlleleLabels::Ignored});
}

// One small data set in the layouts GENEPOP files come in.
struct LayoutCase {
    // Becomes the last part of the test's name, so it must be unique within the suite and hold
    // only letters, digits and underscores.
    const char* name;
    std::string text;
};

// GoogleTest finds this by argument-dependent lookup and uses it to show the parameter; without
// it, the struct would be printed as raw bytes.
void PrintTo(const LayoutCase& c, std::ostream* out) { *out << c.name; }

class GenepopLayout : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(GenepopLayout, ReadsTheSameData) {
    const GenotypeData data = readText(GetParam().text);
    // After the copies come the typed, missing, complete and heterozygous individuals. For fca8
    // the genotypes are 0101, 0102 and 0202: three copies of each allele, all three individuals
    // typed and complete, one heterozygote. For fca23 they are 0203, 0303 and 0000, which leaves
    // two typed and one missing.
    const std::vector<LocusCounts> expected{
        {"fca8", {{"01", 3}, {"02", 3}}, 3, 0, 3, 1},
        {"fca23", {{"02", 1}, {"03", 3}}, 2, 1, 2, 1},
        {"fca43", {{"03", 1}, {"04", 3}}, 2, 1, 2, 1},
    };
    EXPECT_EQ(countsOf(data), expected);
    EXPECT_EQ(data.individualIds, (std::vector<std::string>{"Ann Lee", "B2", "C1"}));
    // Each population is named by its first individual, also in the layout whose Pop lines carry a
    // word of their own: that word is not used as the name.
    EXPECT_EQ(data.populations, (std::vector<std::string>{"Ann Lee", "C1"}));
    EXPECT_EQ(data.populationOf, (std::vector<std::uint32_t>{0, 0, 1}));
    EXPECT_EQ(data.populationsInFile, (std::vector<std::string>{"Ann Lee", "C1"}));
}

// Shared by the layouts that differ only in their locus lines. It ends in exactly one newline,
// which the NoFinalNewline case cuts off with substr.
const std::string kBody = "Pop\nAnn Lee , 0101 0203 0000\nB2, 0102 0303 0404\nPop\nC1, 0202 0000 0403\n";

// Each layout has to yield the one result that the test above spells out, so a new layout must
// encode the same three individuals and three loci. The three bytes before one title are the UTF-8
// byte order mark. A hex escape takes in as many hex digits as follow it, so that title can start
// with T but not with a letter from A to F.
INSTANTIATE_TEST_SUITE_P(
    Genepop, GenepopLayout,
    ::testing::Values(
        LayoutCase{"OneLocusPerLine", "Title\nfca8\nfca23\nfca43\n" + kBody},
        LayoutCase{"CommaList", "Title, with a comma\nfca8, fca23 ,fca43\n" + kBody},
        LayoutCase{"CommaListOverLines", "Title\nfca8, fca23,\nfca43\n" + kBody},
        LayoutCase{"CrlfBlanksTabsEmptyLinesAndCase",
                   "\xEF\xBB\xBFTitle\r\n\r\n fca8 \r\nfca23\t\r\nfca43\r\n  POP  \r\n"
                   "Ann Lee\t,\t0101  0203\t0000  \r\n\r\nB2,0102 0303 0404\r\npop\r\n\r\nC1, 0202 0000 0403\r\n\r\n"},
        LayoutCase{"NoFinalNewline", "Title\nfca8\nfca23\nfca43\n" + kBody.substr(0, kBody.size() - 1)},
        LayoutCase{"PopLinesWithAWord",
                   "Title\nfca8\nfca23\nfca43\nPOP 1\nAnn Lee , 0101 0203 0000\nB2, 0102 0303 0404\n"
                   "  pop\tsouth  \nC1, 0202 0000 0403\n"},
        LayoutCase{"CrOnlyLineEnds", "Title\rfca8\rfca23\rfca43\rPop\rAnn Lee , 0101 0203 0000\rB2, 0102 0303 0404\r"
                                     "Pop\rC1, 0202 0000 0403\r"}),
    [](const ::testing::TestParamInfo<LayoutCase>& test) { return std::string(test.param.name); });

TEST(GenepopReader, CodesHaploidDiploidAndMissingGenes) {
    struct Case {
        const char* name;
        std::string text;
        std::vector<LocusCounts> expected;
    };
    // Four digits are two genes of two digits, two digits a single gene; in the other width it is
    // six and three. In locus a of the first case, 0912, 0900 and 1209 give three copies of 09 and
    // two of 12. All three individuals are typed, but 0900 has one gene unknown, so only two are
    // complete; both of these are heterozygous, whichever allele is written first.
    const std::vector<Case> cases{
        // Diploid with one zero gene, haploid entries mixed with diploid ones in one locus,
        // and both spellings of a missing entry.
        {"TwoDigits",
         "t\na, b, c\nPop\nx1, 0912 09 0000\nx2, 0900 12 00\nx3, 1209 0912 09\n",
         {{"a", {{"09", 3}, {"12", 2}}, 3, 0, 2, 2},
          {"b", {{"09", 2}, {"12", 2}}, 3, 0, 1, 1},
          {"c", {{"09", 1}}, 1, 2, 0, 0}}},
        {"ThreeDigits",
         "t\na\nb\nPop\ni1, 120095 000\ni2, 095095 120\ni3, 000000 000095\n",
         {{"a", {{"095", 3}, {"120", 1}}, 2, 1, 2, 1}, {"b", {{"095", 1}, {"120", 1}}, 2, 1, 0, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const GenotypeData data = readText(c.text);
        EXPECT_EQ(countsOf(data), c.expected);
        // An individual missing at a locus still counts as an individual.
        EXPECT_EQ(data.individualCount(), 3u);
    }
}

TEST(GenepopReader, SelectsSectionsByNumberOrFirstId) {
    // Each section has an allele of its own; the ids of later individuals must not matter.
    const std::string text =
        "t\nloc\nPop\nA1, 0101\nA2, 0101\nPop\nB1, 0202\nPop\nC1, 0303\nC2, 0303\nC3, 0303\n";
    struct Case {
        std::vector<std::string> wanted;
        std::vector<std::string> populations;
        std::int64_t individuals;
        std::vector<std::pair<std::string, std::int64_t>> copies;
    };
    // Populations come out in file order whatever the order of the request: asking for C1 and then
    // 1 gives A1, C1. An empty request selects every section. Alleles found only in sections not
    // chosen are absent from the copies, not listed with 0.
    const std::vector<Case> cases{
        {{"1"}, {"A1"}, 2, {{"01", 4}}},
        {{"C1"}, {"C1"}, 3, {{"03", 6}}},
        {{"2"}, {"B1"}, 1, {{"02", 2}}},
        {{"C1", "1"}, {"A1", "C1"}, 5, {{"01", 4}, {"03", 6}}},
        {{}, {"A1", "B1", "C1"}, 6, {{"01", 4}, {"02", 2}, {"03", 6}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.wanted));
        ReaderOptions options;
        options.populations = c.wanted;
        const GenotypeData data = readText(text, options);
        EXPECT_EQ(data.populations, c.populations);
        // The full list of sections stays the same whatever was selected.
        EXPECT_EQ(data.populationsInFile, (std::vector<std::string>{"A1", "B1", "C1"}));
        EXPECT_EQ(static_cast<std::int64_t>(data.individualCount()), c.individuals);
        ASSERT_EQ(data.loci.size(), 1u);
        // Two copies per individual: the three diploids of section C1 give six copies of 03.
        EXPECT_EQ(countsOf(data)[0].copies, c.copies);
    }
}

// A number names a section by its place only, id:NAME by its first individual; a number that
// is also another section's first id is read by place, with a note.
TEST(GenepopReader, ANumberSelectsBySectionPlaceOnly) {
    // The first ids are 2, 9 and 1, so the numbers 1 and 2 each fit one section by place and
    // another by id. The id x belongs to the second individual of section 1 and therefore names no
    // section.
    const std::string text = "t\nloc\nPop\n2, 0101\nx, 0101\nPop\n9, 0202\nPop\n1, 0303\n";
    struct Case {
        std::vector<std::string> wanted;
        std::vector<std::string> populations;
        std::vector<std::string> notes;
    };
    // No section opens with an individual "3", so asking for "3" is not ambiguous and brings no
    // note. The id: form brings none either, even where its number is also a place.
    const std::vector<Case> cases{
        {{"2"}, {"9"},
         {"cats.gen: population \"2\" is Pop section 2, by its place; section 1 opens with individual \"2\", which "
          "id:2 would select"}},
        {{"id:2"}, {"2"}, {}},
        {{"1"}, {"2"}, {"cats.gen: population \"1\" is Pop section 1, by its place; section 3 opens with individual "
                        "\"1\", which id:1 would select"}},
        {{"id:9", "3"}, {"9", "1"}, {}},
        {{"x"}, {}, {}},  // not a first id: no section
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.wanted));
        ReaderOptions options;
        options.populations = c.wanted;
        try {
            const GenotypeData data = readText(text, options);
            EXPECT_EQ(data.populations, c.populations);
            EXPECT_EQ(data.notes, c.notes);
        } catch (const GenotypeInputError& error) {
            // An empty list of populations marks the case that must throw. The message below is
            // that of the request for "x", so another failing case would need a message of its
            // own.
            EXPECT_TRUE(c.populations.empty()) << error.what();
            EXPECT_EQ(std::string(error.what()), "cats.gen: no population \"x\" (the file has: 2, 9, 1)");
        }
    }
}

// Ids given to more than one individual are noted, or counted once when asked; ids that
// label whole sections are no individual ids.
TEST(GenepopReader, RepeatedIdsAreNotedOrCountedOnce) {
    struct Case {
        const char* name;
        std::string body;  // after the title and the locus line
        bool unique;
        std::vector<std::string> ids;
        std::vector<std::string> notes;
    };
    const std::vector<Case> cases{
        {"AcrossSections", "Pop\nA, 0101\nB, 0101\nPop\nA, 0202\nC, 0202\n", false, {"A", "B", "A", "C"},
         {"cats.gen: 1 individual id is used more than once, and each use counts as an individual (--unique-ids "
          "counts only the first): \"A\" (lines 4 and 7)"}},
        {"FirstOnly", "Pop\nA, 0101\nB, 0101\nPop\nA, 0202\nC, 0202\n", true, {"A", "B", "C"},
         {"cats.gen: 1 individual id is used more than once; only the first individual of each counts: \"A\" "
          "(lines 4 and 7)"}},
        {"ManyUses", "Pop\nA, 01\nB, 01\nA, 01\nB, 01\nA, 01\nA, 01\n", true, {"A", "B"},
         {"cats.gen: 2 individual ids are used more than once; only the first individual of each counts: \"A\" "
          "(lines 4, 6, 8 and 1 more), \"B\" (lines 5 and 7)"}},
        {"SectionLabels", "Pop\n1, 0101\n1, 0101\nPop\n2, 0202\n2, 0202\n2, 0101\n", true,
         {"1", "1", "2", "2", "2"}, {}},
        // An individual that shares its section's label is still an individual elsewhere.
        {"LabelAndIndividuals", "Pop\nP, 0101\nP, 0101\nPop\nx, 0202\nP, 0202\ny, 0202\nx, 0202\n", false,
         {"P", "P", "x", "P", "y", "x"},
         {"cats.gen: 1 individual id is used more than once, and each use counts as an individual (--unique-ids "
          "counts only the first): \"x\" (lines 7 and 10)"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ReaderOptions options;
        options.uniqueIndividuals = c.unique;
        const GenotypeData data = readText("t\nloc\n" + c.body, options);
        EXPECT_EQ(data.individualIds, c.ids);
        EXPECT_EQ(data.notes, c.notes);
        // The three per-individual lists must stay in step: leaving out an individual removes its
        // entry from the ids, the population indexes and the genotypes of the locus alike.
        EXPECT_EQ(data.loci.at(0).individualCount(), c.ids.size());
        EXPECT_EQ(data.populationOf.size(), c.ids.size());
    }
    // Those left out count no copies.
    ReaderOptions unique;
    unique.uniqueIndividuals = true;
    // Two individuals with 0101 give four copies of 01. The second A is dropped with its 0202, so
    // 02 does not appear at all; being alone in its section does not make its id a section label.
    const GenotypeData data = readText("t\nloc\nPop\nA, 0101\nA2, 0101\nPop\nA, 0202\n", unique);
    EXPECT_EQ(countsOf(data)[0].copies, (std::vector<std::pair<std::string, std::int64_t>>{{"01", 4}}));
}

TEST(GenepopReader, RejectsMalformedInput) {
    struct Case {
        const char* name;
        std::string text;
        std::vector<std::string> populations;
        std::string message;  // the message, or the words it must contain
    };
    const std::string loci = "t\nfca8\nfca23\n";
    const std::vector<Case> cases{
        {"Empty", "", {}, "cats.gen: the file is empty; expected a title line"},
        {"TitleOnly", "t\n", {}, "cats.gen: expected locus names after the title line, then a Pop line"},
        {"NoPopLine", loci, {}, "cats.gen: expected a Pop line after the locus names, found the end of the file"},
        {"NoLoci", "t\n\nPop\nA, 0101\n", {}, "cats.gen line 3: expected locus names between the title line"},
        {"EmptyLocusName", "t\nfca8,,fca23\nPop\nA, 0101 0101\n", {}, "cats.gen line 2: expected a locus name between commas"},
        {"LocusTwice", "t\nfca8\nfca8\nPop\nA, 0101 0101\n", {}, "cats.gen line 3: locus \"fca8\" is named twice"},
        {"TooFewGenotypes", loci + "Pop\nA11, 0101 0202\nA12, 0101\n", {},
         "cats.gen line 6: individual \"A12\": expected 2 genotypes, found 1"},
        {"TooManyGenotypes", loci + "Pop\nA11, 0101 0202 0303\n", {},
         "cats.gen line 5: individual \"A11\": expected 2 genotypes, found 3"},
        {"NonDigit", loci + "Pop\nA, 09x9 0101\n", {},
         "cats.gen line 5: locus fca8: expected a genotype of 2 or 3 digits per gene, found \"09x9\""},
        {"FiveDigits", loci + "Pop\nA, 0101 01010\n", {},
         "cats.gen line 5: locus fca23: expected a genotype of 2 or 3 digits per gene, found \"01010\""},
        {"SecondIdInGenotypes", loci + "Pop\nA, B, 0101\n", {}, "cats.gen line 5: locus fca8: expected a genotype of 2 or 3 digits per gene, found \"B,\""},
        {"WidthChanges", loci + "Pop\nA, 0101 0202\nB, 0101 001002\n", {},
         "cats.gen line 6: locus fca23: expected a genotype of 2 digits per gene"},
        {"WidthChangesToHaploid", loci + "Pop\nA, 001001 001002\nB, 001001 01\n", {},
         "cats.gen line 6: locus fca23: expected a genotype of 3 digits per gene"},
        {"NoComma", loci + "Pop\nA 0101 0101\n", {}, "cats.gen line 5: expected an individual"},
        {"PopsInARow", loci + "Pop\nPop\nA, 0101 0101\n", {}, "cats.gen line 4: empty population"},
        {"PopAtTheEnd", loci + "Pop\nA, 0101 0101\n\nPop\n\n", {}, "cats.gen line 7: empty population"},
        // Sections not counted are still read.
        {"ErrorInAnotherSection", loci + "Pop\nA, 0101 0101\nPop\nB, 0101 01x1\n", {"1"},
         "cats.gen line 7: locus fca23"},
        {"UnknownPopulation", loci + "Pop\nA, 0101 0101\nPop\nB, 0101 0101\n", {"C"},
         "cats.gen: no population \"C\" (the file has: A, B)"},
        {"UnknownFirstId", loci + "Pop\nA, 0101 0101\nPop\nB, 0101 0101\n", {"id:C"},
         "cats.gen: no population whose first individual is \"C\" (the file has: A, B)"},
        {"NumberPastTheSections", loci + "Pop\n3, 0101 0101\nPop\nB, 0101 0101\n", {"3"},
         "cats.gen: no population \"3\": a number names a population by its place, and the file has 2 populations "
         "(id:NAME names one by the id of its first individual)"},
        // Two words after Pop make a locus name, not a Pop line.
        {"PopWithTwoWords", loci + "Pop north side\nA, 0101 0101\n", {},
         "cats.gen: expected a Pop line after the locus names, found the end of the file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ReaderOptions options;
        options.populations = c.populations;
        try {
            // The result is ignored, as only the exception matters; returning normally leads to
            // the failure on the next line.
            readText(c.text, options);
            ADD_FAILURE() << "no error";
        } catch (const GenotypeInputError& error) {
            // A search for part of the message, so a case may give only its telling words; an
            // empty string would match any error and test nothing.
            EXPECT_NE(std::string(error.what()).find(c.message), std::string::npos) << error.what();
        }
    }
}

}  // namespace
}  // namespace velkonar::genotypes
