/*
 * Checks how detectFormat tells input formats apart by content, and how TextInput serves that
 * content as lines from memory, a plain or compressed file, or standard input. One table of
 * samples, kCases, is run as plain files and in two compressed forms, so the answer must not
 * depend on the wrapping. Detection must leave an input at its start, because the same TextInput
 * is then read for its lines. Input that cannot be placed or read ends in a GenotypeInputError,
 * whose text is checked in many cases.
 */
#include "genotypes/format_detection.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "genotypes/compressed_files.h"
#include "genotypes/genotype_data.h"
#include "genotypes/text_lines.h"
#include "support/temp_dir.h"

namespace velkonar::genotypes {
namespace {

using testing::Compression;
using testing::writeCompressed;

std::string dataFile(const std::string& name) {
    return std::string(VELKONAR_SOURCE_DIR) + "/tests/genotypes/data/" + name;
}

// Binary mode keeps CR and zero bytes as they are. A file that cannot be opened gives an empty
// string and no error, so a wrong path shows only in a later check.
std::string fileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The content is a C string and ends at its first zero byte, so samples holding zeros cannot go
// into this table.
struct DetectionCase {
    const char* content;
    InputFormat expected;
};

// Some samples start alike and still differ: BCF followed by the bytes 02 02 is Vcf, but a title
// that starts with BCF is Genepop, and a comma in a title does not make a table. The Pop line
// matches in upper or lower case, with blanks around it.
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
    // Pop lines with a word after them, as some programs write them.
    {"title\nloc1\nPOP 1\n1, 0101\nPOP 2\n2, 0202\n", InputFormat::Genepop},
    {"title\nloc1\n Pop\tnorth \n1, 0101\n", InputFormat::Genepop},
    // CR-only line ends.
    {"title\rloc1\rPop\r1, 0101\r", InputFormat::Genepop},
    {"id,A_1,A_2\rx,120,122\r", InputFormat::GenotypeTable},
    // Counts without frequencies.
    {"locus\tallele\tcount\nA\t1\t3\n", InputFormat::FrequencyTable},
    // GenAlEx: counts and title before the header.
    {"2,3,1,3\nbirds,,,north\nid,pop,A,,B,\nx,north,1,2,3,4\n", InputFormat::GenotypeTable},
};

TEST(FormatDetection, TellsEachFormatFromItsContent) {
    // Inside this namespace a plain testing means velkonar::testing, so GoogleTest's own needs the
    // leading colons.
    const std::string path = ::testing::TempDir() + "velkonar_format_probe";
    for (const DetectionCase& c : kCases) {
        SCOPED_TRACE(c.content);
        // The unnamed stream is closed at the end of the statement, so the content is written out
        // before detectFormat opens the file; opening it again empties it first.
        std::ofstream(path, std::ios::binary) << c.content;
        EXPECT_EQ(detectFormat(path), c.expected);
    }
    // Blank lines alone give nothing to judge by and are an error, and so is a file that does not
    // exist, as the check after remove shows.
    std::ofstream(path, std::ios::binary) << "\n\n";
    EXPECT_THROW(detectFormat(path), GenotypeInputError);
    std::filesystem::remove(path);
    EXPECT_THROW(detectFormat(path), GenotypeInputError);
}

// Returns the error text, or the word detected when a format was found, so one table can hold both
// outcomes. Other exception types pass through and fail the test.
std::string detectionError(const std::string& content) {
    TextInput in = TextInput::fromText("data.txt", content);
    try {
        detectFormat(in);
    } catch (const GenotypeInputError& error) {
        return error.what();
    }
    return "detected";
}

// Content that fits no format is not guessed at: the error names what it may be, and why
// each does not fit.
TEST(FormatDetection, ContentThatFitsNoFormatAsksForIt) {
    // Each entry lists pieces the message must contain, in whatever order. Some are near misses of
    // kCases: a header of locus, allele and count is a frequency table there, while locus, allele
    // and n has no values column here; three fields under id, A_1, A_2 make a genotype table, two
    // do not.
    const struct {
        const char* what;
        std::string content;
        std::vector<std::string> fragments;
    } cases[] = {
        {"GENEPOP without a Pop line", "Cats of 2005\nfca8\nfca23\nA1, 0101 0202\nA2, 0102 0202\n",
         {"data.txt: cannot tell the format of the file: it may be GENEPOP (line 4 reads as an individual, but no "
          "Pop line opens a population)",
          "; give --format genepop, structure, table, vcf or frequencies"}},
        {"GENEPOP without a Pop line, a comma in its title", "Cats, 2005\nfca8, fca23\nA1, 0101 0202\n",
         {"GENEPOP (line 3 reads as an individual", "or a genotype table (the header has 2 column(s)"}},
        {"a table of one column per locus", "id\tpop\tA\tB\nx\t1\t120\t122\n",
         {"it may be a genotype table (the last columns of the header, \"A\" (column 3), \"B\" (column 4), do not "
          "name one locus",
          ", or STRUCTURE (its first line ends in \"B\", which is no allele code)"}},
        {"a table with blanks", "id pop A_1 A_2\nx p 120 122\n",
         {"it may be STRUCTURE (its first line ends in \"A_2\", which is no allele code)"}},
        {"a header of numbers only", "1\t2\t3\t3\nx\t1\t120\t122\n", {"detected"}},
        {"a frequency table without values", "locus,allele,n\nA,1,3\n",
         {"a frequency table (its header names locus and allele, but no frequency or count column)"}},
        {"a tab table whose rows are shorter", "id\tA_1\tA_2\nx\t1\n",
         {"a genotype table (its second line has 2 fields, the header 3), or STRUCTURE"}},
        {"words only", "hello\nworld\n", {"STRUCTURE (its first line has 1 field, no genotypes)"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string message = detectionError(c.content);
        for (const std::string& fragment : c.fragments)
            EXPECT_NE(message.find(fragment), std::string::npos) << message;
    }
}

// UTF-16 text has a 0 in every other byte, which no reader can use: it is refused by name,
// from a file, a compressed file or standard input alike.
TEST(FormatDetection, Utf16TextIsRefused) {
    // Encodes ASCII only: each character gains a zero byte, before it for big endian and after it
    // for little, so A becomes 00 41 or 41 00.
    const auto utf16 = [](std::string_view text, bool bigEndian, bool mark) {
        std::string out = mark ? (bigEndian ? "\xFE\xFF" : "\xFF\xFE") : "";
        // Braces make a string of the two characters; parentheses would pick the
        // count-and-character constructor, and a zero character as the count would give an empty
        // string.
        for (char c : text) out += bigEndian ? std::string{'\0', c} : std::string{c, '\0'};
        return out;
    };
    const std::string gen = "title\nloc\nPop\nA, 0101\n";
    const velkonar::testing::TemporaryFolder dir;
    for (const bool bigEndian : {false, true})
        for (const bool mark : {false, true}) {
            const std::string bytes = utf16(gen, bigEndian, mark);
            SCOPED_TRACE(std::string(bigEndian ? "big" : "little") + (mark ? " endian, with a mark" : " endian"));
            const std::string plain = dir / "utf16.gen";
            std::ofstream(plain, std::ios::binary) << bytes;
            const std::string gz = writeCompressed(dir / "utf16.gen.gz", bytes, Compression::Gzip);
            for (const std::string& path : {plain, gz}) {
                try {
                    detectFormat(path);
                    ADD_FAILURE() << path << " detected";
                } catch (const GenotypeInputError& error) {
                    EXPECT_EQ(std::string(error.what()),
                              path + ": the file is UTF-16 text, which is not read: save it as UTF-8 (or ASCII) text");
                }
            }
            EXPECT_NE(detectionError(bytes).find("UTF-16"), std::string::npos);
        }
    // Text that merely holds a 0 somewhere is not UTF-16.
    EXPECT_FALSE(looksLikeUtf16(std::string("ab\0cd", 5)));
    EXPECT_FALSE(looksLikeUtf16("A"));
}

// A lone CR ends a line as an LF does; CRLF stays one line end.
TEST(FormatDetection, CrOnlyLineEndsAreLineEnds) {
    // Takes the input by value, so a caller passes a temporary or moves its input in, and must not
    // read on from it afterwards.
    const auto linesOf = [](TextInput in) {
        std::vector<std::string> lines;
        LineReader reader(in);
        while (reader.next()) lines.emplace_back(reader.line());
        return lines;
    };
    // Two CRs in a row enclose an empty line, while a line end at the close of the text adds none:
    // a, CR, CR, b, CR is three lines, the middle one empty. One text may mix the kinds of line
    // end.
    const struct {
        std::string text;
        std::vector<std::string> lines;
    } cases[] = {
        {"a\rb\rc", {"a", "b", "c"}},
        {"a\rb\r", {"a", "b"}},
        {"a\r\rb\r", {"a", "", "b"}},
        {"a\r\nb\r\n", {"a", "b"}},
        {"a\rb\r\nc\n", {"a", "b", "c"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.text));
        EXPECT_EQ(linesOf(TextInput::fromText("t", c.text)), c.lines);
    }
    // After detection the reader sees the same lines; from a pipe too.
    const std::string text = "t\rloc\rPop\rA, 0101\rB, 0102\r";
    const std::vector<std::string> expected{"t", "loc", "Pop", "A, 0101", "B, 0102"};
    // All reading happens inside the lambda, because standard input is put back when
    // withStandardInput returns. A pipe cannot be rewound, so the first lines that linesOf sees
    // after detection must come from what the input kept.
    const std::vector<std::string> piped = testing::withStandardInput(text, [&] {
        TextInput in = TextInput::open("-");
        EXPECT_EQ(detectFormat(in), InputFormat::Genepop);
        return linesOf(std::move(in));
    });
    EXPECT_EQ(piped, expected);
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
    // A try block with ADD_FAILURE stands in for EXPECT_THROW because the text is compared too;
    // without ADD_FAILURE, a call that does not throw would pass unnoticed.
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
    // writeCompressed returns path, so whole and path are one file: its bytes must be read before
    // the next line empties it and writes back the first half.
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
    // A .bed by its magic bytes, gzipped too (which its reader then refuses, saying why).
    EXPECT_EQ(detectFormat(dataFile("yri-chr22.bed")), InputFormat::Plink);
    velkonar::testing::TemporaryFolder folder;
    const std::string gzipped = (folder / "yri.bed.gz").string();
    // Zero bytes in the .bed content survive, because fileText returns a sized string and
    // writeCompressed goes by its size.
    writeCompressed(gzipped, fileText(dataFile("yri-chr22.bed")), Compression::Gzip);
    EXPECT_EQ(detectFormat(gzipped), InputFormat::Plink);
}

// What detection read is read again: the input starts over at its first line, standard
// input included.
TEST(FormatDetection, LeavesTheInputAtItsStart) {
    // Takes a reference, unlike the helper of the same name above, so it reads on from wherever
    // detection left this very input.
    const auto linesOf = [](TextInput& in) {
        std::vector<std::string> lines;
        std::string_view line;
        while (in.nextLine(line)) lines.emplace_back(line);
        return lines;
    };
    TextInput plain = TextInput::open(dataFile("nancycats.gen"));
    const std::vector<std::string> all = linesOf(plain);
    // A fixed count makes sure the comparisons below are not between two empty or shortened lists.
    ASSERT_EQ(all.size(), 264u);
    TextInput file = TextInput::open(dataFile("nancycats.gen"));
    EXPECT_EQ(detectFormat(file), InputFormat::Genepop);
    EXPECT_EQ(linesOf(file), all);
    // The text is a temporary that the writing thread reads by reference; it lives to the end of
    // this statement, after that thread has been joined.
    const std::vector<std::string> fromStdin = testing::withStandardInput(fileText(dataFile("nancycats.gen")), [&] {
        TextInput in = TextInput::open("-");
        EXPECT_EQ(in.name(), "standard input");
        EXPECT_TRUE(in.isStream());
        EXPECT_EQ(detectFormat(in), InputFormat::Genepop);
        return linesOf(in);
    });
    EXPECT_EQ(fromStdin, all);
}

// Names match whatever their case, several names can mean one format, and an unknown name gives an
// empty result.
TEST(FormatDetection, NamesOfTheFormatOption) {
    EXPECT_EQ(formatNamed("GenePop"), InputFormat::Genepop);
    EXPECT_EQ(formatNamed("csv"), InputFormat::GenotypeTable);
    EXPECT_EQ(formatNamed("bcf"), InputFormat::Vcf);
    EXPECT_EQ(formatNamed("freq"), InputFormat::FrequencyTable);
    EXPECT_EQ(formatNamed("PLINK"), InputFormat::Plink);
    EXPECT_EQ(formatNamed("bed"), InputFormat::Plink);
    EXPECT_FALSE(formatNamed("fasta"));
}

}  // namespace
}  // namespace velkonar::genotypes
