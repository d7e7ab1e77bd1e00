#include "genotypes/format_detection.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "genotypes/genotype_data.h"

namespace velkonar::genotypes {
namespace {

std::string dataFile(const std::string& name) {
    return std::string(VELKONAR_SOURCE_DIR) + "/tests/genotypes/data/" + name;
}

TEST(FormatDetection, TellsEachFormatFromItsContent) {
    struct Case {
        const char* content;
        InputFormat expected;
    };
    const Case cases[] = {
        {"##fileformat=VCFv4.2\n#CHROM\tPOS\n", InputFormat::Vcf},
        {"\x1f\x8b\x08\x04rest", InputFormat::Vcf},
        {"BCF\x02\x02", InputFormat::Vcf},
        {"title, with a comma\nloc1, loc2\nPOP\n1, 0101 0202\n", InputFormat::Genepop},
        {"title\nloc1\nloc2\n  pop  \r\n1, 0101 0202\n", InputFormat::Genepop},
        {"locus\tallele\tcount\tfrequency\nA\t1\t3\t0.5\n", InputFormat::FrequencyTable},
        {"Allele,A,B\n1,0.5,0.5\n", InputFormat::FrequencyTable},
        {"\"locus\",\"allele\",\"freq\"\n", InputFormat::FrequencyTable},
        {"id,pop,A_1,A_2\nx,1,120,122\n", InputFormat::GenotypeTable},
        {"id;A_1;A_2\nx;1;2\n", InputFormat::GenotypeTable},
        {"id\tA_1\tA_2\nx\t120\t122\n", InputFormat::GenotypeTable},
        {"i1\t1\t120\t122\ni1\t1\t124\t126\n", InputFormat::Structure},
        {"A B C\ni1 1 120 122 124\ni1 1 120 122 124\n", InputFormat::Structure},
        {"i1 1 120 122\n", InputFormat::Structure},
    };
    const std::string path = testing::TempDir() + "velkonar_format_probe";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.content);
        std::ofstream(path, std::ios::binary) << c.content;
        EXPECT_EQ(detectFormat(path), c.expected);
    }
    std::ofstream(path, std::ios::binary) << "\n\n";
    EXPECT_THROW(detectFormat(path), GenotypeInputError);
    std::filesystem::remove(path);
    EXPECT_THROW(detectFormat(path), GenotypeInputError);
}

TEST(FormatDetection, TellsTheRealFilesApart) {
    EXPECT_EQ(detectFormat(dataFile("nancycats.gen")), InputFormat::Genepop);
    EXPECT_EQ(detectFormat(dataFile("nancycats.str")), InputFormat::Structure);
    EXPECT_EQ(detectFormat(dataFile("microbov.csv")), InputFormat::GenotypeTable);
    EXPECT_EQ(detectFormat(dataFile("yri-chr22.vcf")), InputFormat::Vcf);
    EXPECT_EQ(detectFormat(dataFile("nancycats.freq.tsv")), InputFormat::FrequencyTable);
}

TEST(FormatDetection, NamesOfTheFormatOption) {
    EXPECT_EQ(formatNamed("GenePop"), InputFormat::Genepop);
    EXPECT_EQ(formatNamed("csv"), InputFormat::GenotypeTable);
    EXPECT_EQ(formatNamed("bcf"), InputFormat::Vcf);
    EXPECT_EQ(formatNamed("freq"), InputFormat::FrequencyTable);
    EXPECT_FALSE(formatNamed("fasta"));
}

}  // namespace
}  // namespace velkonar::genotypes
