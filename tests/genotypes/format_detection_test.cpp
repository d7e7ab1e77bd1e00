#include "genotypes/format_detection.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "genotypes/compressed_files.h"
#include "genotypes/genotype_data.h"
#include "support/temp_dir.h"

namespace velkonar::genotypes {
namespace {

using testing::Compression;
using testing::writeCompressed;

std::string dataFile(const std::string& name) {
    return std::string(VELKONAR_SOURCE_DIR) + "/tests/genotypes/data/" + name;
}

std::string fileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

struct DetectionCase {
    const char* content;
    InputFormat expected;
};

const DetectionCase kCases[] = {
    {"##fileformat=VCFv4.2\n#CHROM\tPOS\n", InputFormat::Vcf},
    {"#CHROM\tPOS\tID\n", InputFormat::Vcf},
    {"BCF\x02\x02", InputFormat::Vcf},
    {"title, with a comma\nloc1, loc2\nPOP\n1, 0101 0202\n", InputFormat::Genepop},
    {"title\nloc1\nloc2\n  pop  \r\n1, 0101 0202\n", InputFormat::Genepop},
    {"BCF tests\nloc1\nPop\n1, 0101\n", InputFormat::Genepop},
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

TEST(FormatDetection, TellsEachFormatFromItsContent) {
    const std::string path = ::testing::TempDir() + "velkonar_format_probe";
    for (const DetectionCase& c : kCases) {
        SCOPED_TRACE(c.content);
        std::ofstream(path, std::ios::binary) << c.content;
        EXPECT_EQ(detectFormat(path), c.expected);
    }
    std::ofstream(path, std::ios::binary) << "\n\n";
    EXPECT_THROW(detectFormat(path), GenotypeInputError);
    std::filesystem::remove(path);
    EXPECT_THROW(detectFormat(path), GenotypeInputError);
}

// Detection looks at the decompressed content: a gzipped GENEPOP file is GENEPOP.
TEST(FormatDetection, LooksInsideGzipAndBgzfData) {
    const velkonar::testing::TemporaryFolder dir;
    const std::string path = dir / "probe.gz";
    for (const Compression compression : {Compression::Gzip, Compression::Bgzf}) {
        for (const DetectionCase& c : kCases) {
            SCOPED_TRACE(c.content);
            writeCompressed(path, c.content, compression);
            EXPECT_EQ(detectFormat(path), c.expected);
        }
        writeCompressed(path, "\n\n", compression);
        EXPECT_THROW(detectFormat(path), GenotypeInputError);
    }
}

TEST(FormatDetection, DamagedGzipDataIsAnError) {
    const velkonar::testing::TemporaryFolder dir;
    const std::string path = dir / "probe.gz";
    std::ofstream(path, std::ios::binary) << "\x1f\x8b\x08\x04rest";
    try {
        detectFormat(path);
        ADD_FAILURE() << "detected";
    } catch (const GenotypeInputError& error) {
        EXPECT_EQ(std::string(error.what()), path + ": the file starts as gzip data but cannot be decompressed");
    }
    // Compressions other than gzip are named.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << std::string("\xFD" "7zXZ\0\0\x04\xE6\xD6\xB4\x46", 12);
    try {
        detectFormat(path);
        ADD_FAILURE() << "detected";
    } catch (const GenotypeInputError& error) {
        EXPECT_EQ(std::string(error.what()),
                  path + ": the file is xz-compressed; only gzip and bgzip data are read: decompress it first");
    }
    // Cut short: the lines before the cut are read, then the read fails.
    const std::string whole = writeCompressed(path, fileText(dataFile("microbov.csv")), Compression::Gzip);
    const std::string bytes = fileText(whole);
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes.substr(0, bytes.size() / 2);
    try {
        TextInput in = TextInput::open(path);
        std::string_view line;
        while (in.nextLine(line)) {
        }
        ADD_FAILURE() << "read to the end";
    } catch (const GenotypeInputError& error) {
        EXPECT_NE(std::string(error.what()).find("damaged or truncated compressed data"), std::string::npos)
            << error.what();
    }
}

TEST(FormatDetection, TellsTheRealFilesApart) {
    EXPECT_EQ(detectFormat(dataFile("nancycats.gen")), InputFormat::Genepop);
    EXPECT_EQ(detectFormat(dataFile("nancycats.str")), InputFormat::Structure);
    EXPECT_EQ(detectFormat(dataFile("microbov.csv")), InputFormat::GenotypeTable);
    EXPECT_EQ(detectFormat(dataFile("yri-chr22.vcf")), InputFormat::Vcf);
    EXPECT_EQ(detectFormat(dataFile("nancycats.freq.tsv")), InputFormat::FrequencyTable);
}

// What detection read is read again: the input starts over at its first line, standard
// input included.
TEST(FormatDetection, LeavesTheInputAtItsStart) {
    const auto linesOf = [](TextInput& in) {
        std::vector<std::string> lines;
        std::string_view line;
        while (in.nextLine(line)) lines.emplace_back(line);
        return lines;
    };
    TextInput plain = TextInput::open(dataFile("nancycats.gen"));
    const std::vector<std::string> all = linesOf(plain);
    ASSERT_EQ(all.size(), 264u);
    TextInput file = TextInput::open(dataFile("nancycats.gen"));
    EXPECT_EQ(detectFormat(file), InputFormat::Genepop);
    EXPECT_EQ(linesOf(file), all);
    const std::vector<std::string> fromStdin = testing::withStandardInput(fileText(dataFile("nancycats.gen")), [&] {
        TextInput in = TextInput::open("-");
        EXPECT_EQ(in.name(), "standard input");
        EXPECT_TRUE(in.isStream());
        EXPECT_EQ(detectFormat(in), InputFormat::Genepop);
        return linesOf(in);
    });
    EXPECT_EQ(fromStdin, all);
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
