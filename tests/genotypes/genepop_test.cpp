#include "genotypes/genepop.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "genotypes/frequency_check.h"

namespace velkonar::genotypes {
namespace {

using testing::countsOf;
using testing::LocusCounts;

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
    for (int i = 1; i <= 17; ++i) sections.push_back(std::to_string(i));
    EXPECT_EQ(data.populations, sections);
    EXPECT_EQ(data.populationsInFile, sections);
    ASSERT_EQ(data.populationOf.size(), 237u);
    EXPECT_EQ(data.populationOf.front(), 0u);
    EXPECT_EQ(data.populationOf.back(), 16u);
    // Every cat is either typed or missing at every locus.
    for (const LocusGenotypes& locus : data.loci) {
        const AlleleTally tally = locus.tally();
        EXPECT_EQ(tally.typedIndividuals + tally.missingIndividuals, 237) << locus.name();
        EXPECT_EQ(locus.individualCount(), 237u) << locus.name();
    }
    // The table labels alleles by size, the file by codes 01, 02, ...
    testing::expectFrequenciesMatch(data, kDataDir + "nancycats.freq.tsv", testing::kReferenceTableDigits,
                                    {.locusNames = true, .alleles = testing::AlleleLabels::Ignored});
}

// One small data set in the layouts GENEPOP files come in.
struct LayoutCase {
    const char* name;
    std::string text;
};

void PrintTo(const LayoutCase& c, std::ostream* out) { *out << c.name; }

class GenepopLayout : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(GenepopLayout, ReadsTheSameData) {
    const GenotypeData data = readText(GetParam().text);
    const std::vector<LocusCounts> expected{
        {"fca8", {{"01", 3}, {"02", 3}}, 3, 0, 3, 1},
        {"fca23", {{"02", 1}, {"03", 3}}, 2, 1, 2, 1},
        {"fca43", {{"03", 1}, {"04", 3}}, 2, 1, 2, 1},
    };
    EXPECT_EQ(countsOf(data), expected);
    EXPECT_EQ(data.individualIds, (std::vector<std::string>{"Ann Lee", "B2", "C1"}));
    EXPECT_EQ(data.populations, (std::vector<std::string>{"Ann Lee", "C1"}));
    EXPECT_EQ(data.populationOf, (std::vector<std::uint32_t>{0, 0, 1}));
    EXPECT_EQ(data.populationsInFile, (std::vector<std::string>{"Ann Lee", "C1"}));
}

const std::string kBody = "Pop\nAnn Lee , 0101 0203 0000\nB2, 0102 0303 0404\nPop\nC1, 0202 0000 0403\n";

INSTANTIATE_TEST_SUITE_P(
    Genepop, GenepopLayout,
    ::testing::Values(
        LayoutCase{"OneLocusPerLine", "Title\nfca8\nfca23\nfca43\n" + kBody},
        LayoutCase{"CommaList", "Title, with a comma\nfca8, fca23 ,fca43\n" + kBody},
        LayoutCase{"CommaListOverLines", "Title\nfca8, fca23,\nfca43\n" + kBody},
        LayoutCase{"CrlfBlanksTabsEmptyLinesAndCase",
                   "\xEF\xBB\xBFTitle\r\n\r\n fca8 \r\nfca23\t\r\nfca43\r\n  POP  \r\n"
                   "Ann Lee\t,\t0101  0203\t0000  \r\n\r\nB2,0102 0303 0404\r\npop\r\n\r\nC1, 0202 0000 0403\r\n\r\n"},
        LayoutCase{"NoFinalNewline", "Title\nfca8\nfca23\nfca43\n" + kBody.substr(0, kBody.size() - 1)}),
    [](const ::testing::TestParamInfo<LayoutCase>& test) { return std::string(test.param.name); });

TEST(GenepopReader, CodesHaploidDiploidAndMissingGenes) {
    struct Case {
        const char* name;
        std::string text;
        std::vector<LocusCounts> expected;
    };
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
        EXPECT_EQ(data.populationsInFile, (std::vector<std::string>{"A1", "B1", "C1"}));
        EXPECT_EQ(static_cast<std::int64_t>(data.individualCount()), c.individuals);
        ASSERT_EQ(data.loci.size(), 1u);
        EXPECT_EQ(countsOf(data)[0].copies, c.copies);
    }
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
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ReaderOptions options;
        options.populations = c.populations;
        try {
            readText(c.text, options);
            ADD_FAILURE() << "no error";
        } catch (const GenotypeInputError& error) {
            EXPECT_NE(std::string(error.what()).find(c.message), std::string::npos) << error.what();
        }
    }
}

}  // namespace
}  // namespace velkonar::genotypes
