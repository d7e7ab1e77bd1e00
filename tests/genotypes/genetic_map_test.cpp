// The genetic map: its lines, header and comments, its errors naming file and line, and the
// loci's places by name or from base pairs.
#include "genotypes/genetic_map.h"

#include <gtest/gtest.h>

#include <fstream>

#include "genotypes/genotype_data.h"
#include "support/compare.h"
#include "support/temp_dir.h"

namespace velkonar::genotypes {
namespace {

TEST(GeneticMap, ReadsLociChromosomesAndPositions) {
    const testing::TemporaryFolder folder;
    const std::string path = (folder / "map.txt").string();
    // The stream is a temporary, closed when the statement ends, so the text is on disk before the
    // map is read. It mixes a comment line, a header, a blank line, a trailing comment with CRLF,
    // tabs and leading blanks; three entries must remain, the last at 1e1 = 10 cM.
    std::ofstream(path) << "# a map\nlocus\tchr\tcM\n\nm1 3 0.5  # first\r\nm2\t1\t12\n  m3   3 1e1\n";
    const GeneticMap map = readGeneticMap(path);
    ASSERT_EQ(map.entries.size(), 3u);
    EXPECT_EQ(map.entries[0].locus, "m1");
    EXPECT_EQ(map.entries[0].chromosome, "3");
    EXPECT_EQ(map.entries[2].centimorgans, 10.0);

    // Asked in another order than the map's: the places come back in the order asked, so places[0]
    // is m2 on chromosome "1" at 12 cM.
    const std::vector<std::string> loci = {"m2", "m3", "m1"};
    const std::vector<MapPosition> places = positionsOnMap(map, loci);
    ASSERT_EQ(places.size(), 3u);
    // Chromosomes numbered as the map first names them: 3 before 1.
    EXPECT_EQ(places[0].chromosome, "1");
    EXPECT_EQ(places[0].chromosomeIndex, 1);
    EXPECT_EQ(places[0].centimorgans, 12.0);
    EXPECT_EQ(places[1].chromosomeIndex, 0);
    EXPECT_EQ(places[2].centimorgans, 0.5);

    // m1 is on the map, so the error has to single out m9. It names the path without a line, since
    // the fault lies in the loci asked for.
    const std::vector<std::string> missing = {"m1", "m9"};
    try {
        positionsOnMap(map, missing);
        ADD_FAILURE() << "no error for a locus off the map";
    } catch (const GenotypeInputError& e) {
        EXPECT_EQ(std::string(e.what()), path + ": locus \"m9\" is not on the map");
    }
    EXPECT_THROW(readGeneticMap((folder / "none.txt").string()), GenotypeInputError);
}

TEST(GeneticMap, ErrorsNameTheFileAndLine) {
    struct Case {
        const char* text;
        const char* error;
    };
    // Lines count from 1, with comments and blank lines included. A header passes once: after "#h"
    // and the header, a second line of that shape is data, and its "cM" fails as a position.
    const Case cases[] = {
        {"a 1 0\nb 1\n", "map.txt line 2: expected three fields (locus, chromosome, position in cM), found 2"},
        {"a 1 0\nb 1 x\n", "map.txt line 2: expected a position in cM of 0 or more, found \"x\""},
        {"#h\nlocus chr cM\nnext chr cM\n", "map.txt line 3: expected a position in cM of 0 or more, found \"cM\""},
        {"a 1 -2\n", "map.txt line 1: expected a position in cM of 0 or more, found \"-2\""},
        {"a 1 inf\n", "map.txt line 1: expected a position in cM of 0 or more, found \"inf\""},
        {"a 1 0\n\na 2 3\n", "map.txt line 3: locus \"a\" is placed twice (first on line 1)"},
    };
    for (const Case& c : cases) {
        try {
            parseGeneticMap(c.text, "map.txt");
            ADD_FAILURE() << "no error for " << c.text;
        } catch (const GenotypeInputError& e) {
            EXPECT_EQ(std::string(e.what()), c.error);
        }
    }
}

TEST(GeneticMap, BasePairsConvertAtTheRate) {
    const std::vector<std::string> chromosomes = {"22", "22", "X"};
    // The rate is in cM per million base pairs: 2,500,000 at 1.2 gives 2.5 * 1.2 = 3.0. X is the
    // second chromosome named, hence index 1.
    const std::vector<std::int64_t> basePairs = {1'000'000, 2'500'000, 500'000};
    const std::vector<MapPosition> places = positionsFromBasePairs(chromosomes, basePairs, 1.2);
    ASSERT_EQ(places.size(), 3u);
    EXPECT_NEAR(places[0].centimorgans, 1.2, testing::kExactRoundoff);
    EXPECT_NEAR(places[1].centimorgans, 3.0, testing::kExactRoundoff);
    EXPECT_NEAR(places[2].centimorgans, 0.6, testing::kExactRoundoff);
    EXPECT_EQ(places[1].chromosomeIndex, 0);
    EXPECT_EQ(places[2].chromosomeIndex, 1);
    EXPECT_EQ(places[2].chromosome, "X");
}

}  // namespace
}  // namespace velkonar::genotypes
