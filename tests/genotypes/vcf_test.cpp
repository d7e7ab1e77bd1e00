/*
 * Runs readVcf over small files written on the spot and one data file from the source tree, and
 * compares names, calls, tallies, storage, notes and error texts with tabled or hand-worked
 * values. The small inputs are a header plus a few records, put into a temporary folder by
 * writeText; convert turns some of them into bgzipped VCF or BCF so that the same expectations
 * hold for each encoding. Queries by region also need buildIndex, which has to run after convert
 * has closed its output. Reads that should fail go through errorOf, which turns the exception into
 * text to compare.
 */
#include "genotypes/vcf.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <htslib/tbx.h>
#include <htslib/vcf.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "genotypes/compressed_files.h"
#include "support/compare.h"
#include "support/temp_dir.h"

namespace velkonar::genotypes {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

using TempDir = velkonar::testing::TemporaryFolder;

// The stream is a temporary, so it is flushed and closed at the end of its statement and the file
// is complete before the path is returned. Binary mode keeps the line ends and the byte order mark
// exactly as given.
std::string writeText(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
    return path;
}

// Copies a VCF or BCF record by record through htslib; `mode` "wz" writes bgzipped VCF,
// "wb" BCF.
std::string convert(const std::string& from, const std::string& to, const char* mode) {
    htsFile* in = hts_open(from.c_str(), "r");
    if (!in) throw std::runtime_error("cannot open " + from);
    bcf_hdr_t* header = bcf_hdr_read(in);
    htsFile* out = hts_open(to.c_str(), mode);
    bcf1_t* record = bcf_init();
    // The header has to be written before the first record, since records refer to its contigs,
    // filters and fields by number. A failure here leaves ok false, which skips the copying and
    // still runs the cleanup below.
    bool ok = header && out && bcf_hdr_write(out, header) == 0;
    while (ok && bcf_read(in, header, record) == 0) ok = bcf_write(out, header, record) == 0;
    bcf_destroy(record);
    // Closing writes out what is still buffered, so a failure can first show up here and has to
    // count as a failed copy.
    if (out && hts_close(out) != 0) ok = false;
    if (header) bcf_hdr_destroy(header);
    hts_close(in);
    if (!ok) throw std::runtime_error("cannot write " + to);
    return to;
}

// The .tbi of a bgzipped VCF, the .csi of a BCF.
void buildIndex(const std::string& path, bool bcfFile) {
    // The 14 asks htslib for a .csi whose smallest bins span 2^14 = 16384 bases; the 0 in the
    // other call asks for a .tbi instead.
    const int result = bcfFile ? bcf_index_build(path.c_str(), 14)
                               : tbx_index_build(path.c_str(), 0, &tbx_conf_vcf);
    if (result != 0) throw std::runtime_error("cannot index " + path);
}

// Declares contigs 1 and 2, the filter q10 and four samples, a to d, so a record appended to it
// needs four genotype columns. The tests rely on what is left out as well: the filter s50 is used
// by a record but not declared here.
const std::string kHeader =
    "##fileformat=VCFv4.2\n"
    "##contig=<ID=1>\n"
    "##contig=<ID=2>\n"
    "##FILTER=<ID=q10,Description=\"Quality below 10\">\n"
    "##FORMAT=<ID=GT,Number=1,Type=String,Description=\"Genotype\">\n"
    "##FORMAT=<ID=DP,Number=1,Type=Integer,Description=\"Depth\">\n"
    "#CHROM\tPOS\tID\tREF\tALT\tQUAL\tFILTER\tINFO\tFORMAT\ta\tb\tc\td\n";
// Has to equal the number of lines in kHeader, because the expected line numbers in the error test
// are counted from it.
constexpr int kHeaderLines = 7;

// Keeps the order of data.loci, so comparing the result checks the order of the records as well as
// which ones were read.
std::vector<std::string> names(const GenotypeData& data) {
    std::vector<std::string> out;
    for (const LocusGenotypes& locus : data.loci) out.push_back(locus.name());
    return out;
}

// The message readVcf fails with; empty when it reads the file.
std::string errorOf(const std::string& path, const ReaderOptions& options) {
    // Only GenotypeInputError is turned into text. Another exception type passes through and fails
    // the calling test, so an empty result does mean that the read succeeded.
    try {
        readVcf(path, options);
    } catch (const GenotypeInputError& error) {
        return error.what();
    }
    return {};
}

// One line of the frequency table: typed is compared with the number of typed individuals, and
// altFrequency with the share of allele 1 among the typed copies.
struct FrequencyRow {
    std::string id;
    std::int64_t typed = 0;
    double altFrequency = 0.0;
};

// Columns are split at white space, so an id must not contain any. A table that cannot be opened
// gives no rows rather than an error, which the caller catches by asserting the row count.
std::vector<FrequencyRow> readFrequencies(const std::string& path) {
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);  // the column names
    std::vector<FrequencyRow> rows;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        FrequencyRow row;
        fields >> row.id >> row.typed >> row.altFrequency;
        rows.push_back(row);
    }
    return rows;
}

// Reads the same records as plain VCF, bgzipped VCF and BCF and holds each to one table, so a
// difference between the encodings shows up as a failure of that file alone. The bgzipped copy
// still reports its format as VCF, as the compression is not part of the format name.
TEST(VcfRealData, HapMapChromosome22GivesTheTabledFrequenciesInEveryFormat) {
    const std::string data = std::string(VELKONAR_SOURCE_DIR) + "/tests/genotypes/data/";
    const std::vector<FrequencyRow> expected = readFrequencies(data + "yri-chr22.freq.tsv");
    ASSERT_EQ(expected.size(), 603u);
    TempDir dir;
    const std::string vcf = data + "yri-chr22.vcf";
    const struct {
        std::string path;
        std::string format;
    } files[] = {{vcf, "VCF"},
                 {convert(vcf, dir / "yri.vcf.gz", "wz"), "VCF"},
                 {convert(vcf, dir / "yri.bcf", "wb"), "BCF"}};
    for (const auto& file : files) {
        SCOPED_TRACE(file.path);
        const GenotypeData read = readVcf(file.path, {});
        EXPECT_STREQ(formatName(read.format), file.format.c_str());
        EXPECT_EQ(read.individualCount(), 90u);
        EXPECT_TRUE(read.populations.empty());
        EXPECT_TRUE(read.populationOf.empty());
        EXPECT_TRUE(read.populationsInFile.empty());
        // Asserted rather than expected, because the loop below indexes read.loci by the row
        // number of the table. Rows and records are paired by position, and the name check inside
        // the loop confirms each pair.
        ASSERT_EQ(read.loci.size(), expected.size());
        for (std::size_t i = 0; i < expected.size(); ++i) {
            const LocusGenotypes& locus = read.loci[i];
            const AlleleTally tally = locus.tally();
            ASSERT_EQ(locus.name(), expected[i].id) << "record " << i;
            ASSERT_EQ(locus.alleleCount(), 2u) << locus.name();
            EXPECT_EQ(locus.chromosome(), "22") << locus.name();
            EXPECT_GT(locus.position(), 0) << locus.name();
            // Biallelic diploid calls: two bits each.
            EXPECT_EQ(locus.storage(), LocusGenotypes::Storage::TwoBits) << locus.name();
            EXPECT_EQ(tally.typedIndividuals, expected[i].typed) << locus.name();
            // The denominator is the typed copies, not twice the number of individuals, so missing
            // calls do not lower the frequency.
            EXPECT_NEAR(static_cast<double>(tally.copies[1]) / static_cast<double>(tally.typedCopies),
                        expected[i].altFrequency, testing::kReferenceTableDigits)
                << locus.name();
        }
    }
}

// What one locus should hold.
struct ExpectedLocus {
    std::string name;
    std::vector<std::string> labels;
    std::vector<std::int64_t> copies;
    std::int64_t typedIndividuals, missingIndividuals, completeDiploids, heterozygotes;
};

// Checks one locus against its hand-worked row. The assertion on the allele count guards the
// indexing in the loop; when it fails, only this function returns and the caller goes on to the
// next locus.
void expectLocus(const LocusGenotypes& locus, const ExpectedLocus& expected) {
    SCOPED_TRACE(expected.name);
    const AlleleTally tally = locus.tally();
    EXPECT_EQ(locus.name(), expected.name);
    EXPECT_EQ(locus.order(), AlleleOrder::AsListed);
    ASSERT_EQ(locus.alleleCount(), expected.labels.size());
    // The expected total is summed from the per-allele counts, so a row of the table cannot
    // contradict itself.
    std::int64_t typedCopies = 0;
    for (std::size_t a = 0; a < expected.labels.size(); ++a) {
        EXPECT_EQ(locus.label(static_cast<int>(a)), expected.labels[a]);
        EXPECT_EQ(tally.copies[a], expected.copies[a]) << "allele " << a;
        typedCopies += expected.copies[a];
    }
    EXPECT_EQ(tally.typedCopies, typedCopies);
    EXPECT_EQ(tally.typedIndividuals, expected.typedIndividuals);
    EXPECT_EQ(tally.missingIndividuals, expected.missingIndividuals);
    EXPECT_EQ(tally.completeDiploids, expected.completeDiploids);
    EXPECT_EQ(tally.heterozygotes, expected.heterozygotes);
}

TEST(VcfCalls, PloidyPhaseMissingCopiesAndMultipleAltsAreTallied) {
    TempDir dir;
    const std::string path = writeText(dir / "calls.vcf", kHeader +
        "1\t5\trs1\tA\tC,G\t.\tPASS\t.\tGT\t0/2\t1|2\t./1\t.\n"
        "1\t6\t.\tA\tT\t.\tPASS\t.\tGT:DP\t0:3\t1:4\t0/1:5\t./.:0\n"
        "2\t7\trs3\tAT\t<*>\t.\tPASS\t.\tGT\t0/1/1\t1\t./.\t0|0\n"
        "2\t8\trs4\tG\t.\t.\tPASS\t.\tGT\t0/0\t0\t.|.\t0/0\n"
        "2\t9\trs5\tG\tA\t.\tPASS\t.\tGT\t0/1\t1/0\t0/1\t1\n");
    // The numbers after the copies are typed, missing, complete diploid and heterozygous
    // individuals. For rs1, ./1 counts as typed and adds one C but is no complete diploid, so A,
    // C, G have 1, 2, 2 copies and the row ends 3, 1, 2, 2. For rs3, the triploid 0/1/1 adds its
    // three copies yet counts neither as a diploid nor as a heterozygote. The second record has no
    // ID and is named by its place, 1:6, and rs4 without an ALT has one allele.
    const ExpectedLocus expected[] = {
        {"rs1", {"A", "C", "G"}, {1, 2, 2}, 3, 1, 2, 2},
        {"1:6", {"A", "T"}, {2, 2}, 3, 1, 1, 1},
        {"rs3", {"AT", "<*>"}, {3, 3}, 3, 1, 1, 0},
        {"rs4", {"G"}, {5}, 3, 1, 2, 0},
        {"rs5", {"G", "A"}, {3, 4}, 4, 0, 3, 3},
    };
    const GenotypeData data = readVcf(path, {});
    EXPECT_EQ(data.individualIds, (std::vector<std::string>{"a", "b", "c", "d"}));
    ASSERT_EQ(data.loci.size(), std::size(expected));
    for (std::size_t i = 0; i < std::size(expected); ++i) expectLocus(data.loci[i], expected[i]);
    // The calls themselves, each as its record gives it (copies in ascending order, missing
    // last): a sample without a call is a diploid call with both copies missing.
    const std::vector<std::vector<std::vector<int>>> calls = {
        {{0, 2}, {1, 2}, {1, -1}, {-1}},
        {{0}, {1}, {0, 1}, {-1, -1}},
        {{0, 1, 1}, {1}, {-1, -1}, {0, 0}},
        {{0, 0}, {0}, {-1, -1}, {0, 0}},
        {{0, 1}, {0, 1}, {0, 1}, {1}},
    };
    // One buffer serves all samples, so copies() has to replace what the previous call left in it:
    // after 0/1/1 of rs3 the haploid 1 must leave a single value.
    std::vector<int> genes;
    for (std::size_t l = 0; l < calls.size(); ++l)
        for (std::size_t s = 0; s < 4; ++s) {
            data.loci[l].copies(s, genes);
            EXPECT_EQ(genes, calls[l][s]) << data.loci[l].name() << " sample " << s;
            // Ploidy counts missing copies too, so ./1 and ./. both have ploidy 2.
            EXPECT_EQ(data.loci[l].ploidy(s), static_cast<int>(calls[l][s].size()));
        }
    EXPECT_EQ(data.loci[0].chromosome(), "1");
    EXPECT_EQ(data.loci[0].position(), 5);
    EXPECT_EQ(data.loci[4].chromosome(), "2");
    EXPECT_EQ(data.loci[4].position(), 9);
}

// Records of diploid calls of two alleles are read a record at a time; every other call
// kind, or alleles spelt alike, a call at a time. Both give the calls as the file has them.
TEST(VcfCalls, BiallelicDiploidRecordsKeepEveryCall) {
    // Each record exercises a different case: plain calls, no ALT, an ALT spelt like REF, and a
    // half-missing call. Phase and the order within a call are not kept, so 1|0 is expected as {2,
    // 0, 1}.
    TempDir dir;
    const std::string vcf = writeText(dir / "snps.vcf", kHeader +
        "1\t5\tsnp\tA\tC\t.\tPASS\t.\tGT\t0/0\t1|0\t./.\t1/1\n"
        "1\t6\tmono\tA\t.\t.\tPASS\t.\tGT\t0/0\t.|.\t0/0\t0|0\n"
        "1\t7\talike\tA\tA\t.\tPASS\t.\tGT\t0/1\t1/1\t./.\t0/0\n"
        "1\t8\thalf\tA\tC\t.\tPASS\t.\tGT\t0/.\t1|0\t./.\t1/1\n");
    for (const std::string& path : {vcf, convert(vcf, dir / "snps.bcf", "wb")}) {
        SCOPED_TRACE(path);
        const GenotypeData data = readVcf(path, {});
        ASSERT_EQ(data.loci.size(), 4u);
        const std::vector<std::vector<Call>> calls = {
            {{2, 0, 0}, {2, 0, 1}, {2, kMissingGene, kMissingGene}, {2, 1, 1}},
            {{2, 0, 0}, {2, kMissingGene, kMissingGene}, {2, 0, 0}, {2, 0, 0}},
            {{2, 0, 0}, {2, 0, 0}, {2, kMissingGene, kMissingGene}, {2, 0, 0}},
            {{2, 0, kMissingGene}, {2, 0, 1}, {2, kMissingGene, kMissingGene}, {2, 1, 1}},
        };
        // Two bits tell four states apart, and 0/0, 0/1, 1/1 and ./. use them all. The 0/. of the
        // last record is a fifth, which is why that locus alone is expected in the wider storage.
        for (std::size_t l = 0; l < calls.size(); ++l) {
            // Four samples: a call kept aside costs more than a byte a copy.
            EXPECT_EQ(data.loci[l].storage(), l < 3 ? LocusGenotypes::Storage::TwoBits : LocusGenotypes::Storage::OneByte)
                << data.loci[l].name();
            for (std::size_t s = 0; s < 4; ++s) EXPECT_EQ(data.loci[l].call(s), calls[l][s]) << data.loci[l].name() << " " << s;
        }
        // REF and ALT are both A and become one allele, so 0/1 and 1/1 of that record both read as
        // {2, 0, 0}.
        EXPECT_EQ(data.loci[2].alleleCount(), 1u);
    }
}

// Hand-written files often leave GT undeclared; htslib declares it at its first use.
TEST(VcfCalls, UndeclaredGtIsRead) {
    // This header is written out here because kHeader declares GT. The second record shows that
    // reading goes on normally once the field has been added: the ALT copies are 1 + 2 = 3 in the
    // first record and 0 + 1 = 1 in the second.
    TempDir dir;
    const std::string path = writeText(dir / "undeclared.vcf",
        "##fileformat=VCFv4.2\n"
        "#CHROM\tPOS\tID\tREF\tALT\tQUAL\tFILTER\tINFO\tFORMAT\ta\tb\n"
        "1\t5\trs1\tA\tC\t.\t.\t.\tGT\t0/1\t1/1\n"
        "1\t6\trs2\tA\tC\t.\t.\t.\tGT\t0/0\t0/1\n");
    const GenotypeData data = readVcf(path, {});
    ASSERT_EQ(data.loci.size(), 2u);
    EXPECT_EQ(data.loci[0].tally().copies[1], 3);
    EXPECT_EQ(data.loci[1].tally().copies[1], 1);
}

// Indices above 62 no longer fit the 8-bit GT encoding; BCF keeps the wider one.
TEST(VcfCalls, AlleleIndicesOfWideEncodingsAreRead) {
    // Builds <A1>,<A2> and so on up to <A300>. REF takes index 0, so the number in a label equals
    // its allele index, and there are 301 alleles.
    std::string alts;
    for (int i = 1; i <= 300; ++i) alts += (i > 1 ? ",<A" : "<A") + std::to_string(i) + ">";
    TempDir dir;
    // BCF stores an allele as (index + 1) * 2, plus 1 when phased: 62 gives at most 127, the
    // largest 8-bit value, while 70 gives 142 and needs 16 bits.
    const std::string vcf = writeText(dir / "wide.vcf", kHeader +
        "1\t5\twide\tA\t" + alts + "\t.\t.\t.\tGT\t0/70\t300|300\t70\t./299\n");
    for (const std::string& path : {vcf, convert(vcf, dir / "wide.bcf", "wb")}) {
        SCOPED_TRACE(path);
        const GenotypeData data = readVcf(path, {});
        ASSERT_EQ(data.loci.size(), 1u);
        const LocusGenotypes& locus = data.loci[0];
        const AlleleTally tally = locus.tally();
        ASSERT_EQ(locus.alleleCount(), 301u);
        // Index 300 is above 255, so one byte per copy is not enough.
        EXPECT_EQ(locus.storage(), LocusGenotypes::Storage::TwoBytes);
        EXPECT_EQ(locus.label(70), "<A70>");
        EXPECT_EQ(tally.copies[0], 1);
        EXPECT_EQ(tally.copies[70], 2);
        EXPECT_EQ(tally.copies[299], 1);
        EXPECT_EQ(tally.copies[300], 2);
        // The copies are 2 from 0/70, 2 from 300|300, 1 from the haploid 70 and 1 from ./299. Only
        // 0/70 is a heterozygote, since ./299 has just one known copy.
        EXPECT_EQ(tally.typedCopies, 6);
        EXPECT_EQ(tally.typedIndividuals, 4);
        EXPECT_EQ(tally.heterozygotes, 1);
        EXPECT_EQ(locus.call(1), (Call{2, 300, 300}));
        EXPECT_EQ(locus.call(2), (Call{1, 70, kMissingGene}));
        EXPECT_EQ(locus.call(3), (Call{2, 299, kMissingGene}));
    }
}

// All four records carry the same genotypes, so only the FILTER column can decide which are kept.
// A dot means that no filter was applied and counts as passing, while q10;s50 is skipped although
// s50 is not declared in the header.
TEST(VcfFilters, OnlyPassingOrUnfilteredRecordsCountUnlessAllAreAsked) {
    TempDir dir;
    const std::string path = writeText(dir / "filters.vcf", kHeader +
        "1\t1\tpass\tA\tC\t.\tPASS\t.\tGT\t0/1\t0/0\t1/1\t0/1\n"
        "1\t2\tlow\tA\tC\t.\tq10\t.\tGT\t0/1\t0/0\t1/1\t0/1\n"
        "1\t3\tunfiltered\tA\tC\t.\t.\t.\tGT\t0/1\t0/0\t1/1\t0/1\n"
        "1\t4\tundeclared\tA\tC\t.\tq10;s50\t.\tGT\t0/1\t0/0\t1/1\t0/1\n");
    const GenotypeData passing = readVcf(path, {});
    EXPECT_THAT(names(passing), ::testing::ElementsAre("pass", "unfiltered"));
    EXPECT_EQ(passing.notes, std::vector<std::string>{path + ": 2 records skipped by FILTER (neither PASS nor .); "
                                                             "--all-filters keeps them"});
    ReaderOptions all;
    all.allFilters = true;
    const GenotypeData every = readVcf(path, all);
    EXPECT_THAT(names(every), ::testing::ElementsAre("pass", "low", "unfiltered", "undeclared"));
    // With every record kept there is nothing to report, so the note about skipped records must be
    // absent.
    EXPECT_TRUE(every.notes.empty());
}

// When FILTER leaves no record, the error says so instead of reading no locus.
TEST(VcfFilters, NoRecordLeftNamesFilter) {
    TempDir dir;
    const std::string path = writeText(dir / "filtered.vcf", kHeader +
        "1\t2\tlow\tA\tC\t.\tq10\t.\tGT\t0/1\t0/0\t1/1\t0/1\n");
    // One skipped record is worded in the singular, unlike the 2 records of the test above.
    EXPECT_EQ(errorOf(path, {}),
              path + ": no record left to read: 1 record skipped by FILTER (neither PASS nor .); --all-filters keeps them");
    ReaderOptions all;
    all.allFilters = true;
    // An empty text means that the file was read: the same record is accepted once filters are
    // ignored.
    EXPECT_EQ(errorOf(path, all), "");
    // A file of no record at all is read as before: no loci, nothing said.
    const GenotypeData empty = readVcf(writeText(dir / "empty.vcf", kHeader), {});
    EXPECT_TRUE(empty.loci.empty());
    EXPECT_TRUE(empty.notes.empty());
}

// htslib refuses a sample named twice; the error names them.
TEST(VcfErrors, SamplesNamedTwiceAreNamed) {
    // The same text is read as a plain file, bgzipped and from standard input, and the message
    // must differ only in the name it starts with.
    TempDir dir;
    const std::string head = "##fileformat=VCFv4.2\n#CHROM\tPOS\tID\tREF\tALT\tQUAL\tFILTER\tINFO\tFORMAT\t";
    const std::string record = "1\t5\t.\tA\tC\t.\t.\t.\tGT\t0/1\t0/0\t1/1\t0/0\t0/1\n";
    const std::string vcf = writeText(dir / "twice.vcf", head + "a\tb\ta\tc\tb\n" + record);
    // Columns are counted from 1 over the whole line. Nine fixed columns come first, so the
    // samples a, b, a, c, b stand in columns 10 to 14.
    const std::string message = "the #CHROM line names a sample more than once: \"a\" (columns 10 and 12), \"b\" "
                                "(columns 11 and 14); each sample needs a name of its own";
    EXPECT_EQ(errorOf(vcf, {}), vcf + ": " + message);
    const std::string gz = dir / "twice.vcf.gz";
    testing::writeCompressed(gz, head + "a\tb\ta\tc\tb\n" + record, testing::Compression::Bgzf);
    EXPECT_EQ(errorOf(gz, {}), gz + ": " + message);
    const std::string piped = testing::withStandardInput(head + "a\tb\ta\tc\tb\n" + record, [] { return errorOf("-", {}); });
    EXPECT_EQ(piped, "standard input: " + message);
}

// A UTF-8 byte order mark before the first line is skipped, from a file or a pipe.
TEST(VcfCalls, AByteOrderMarkIsSkipped) {
    TempDir dir;
    // The three bytes are the UTF-8 mark. Left in place they would stand before ##fileformat, so
    // the file would not begin as a VCF does.
    const std::string text = "\xEF\xBB\xBF" + kHeader +
                             "1\t5\tr1\tA\tC\t.\t.\t.\tGT\t0/0\t0/1\t1/1\t1\n"
                             "1\t9\tr2\tA\tC\t.\t.\t.\tGT\t0/0\t0/1\t1/1\t1\n"
                             "2\t5\tr3\tA\tC\t.\t.\t.\tGT\t0/0\t0/1\t1/1\t1\n";
    const std::string path = writeText(dir / "bom.vcf", text);
    const GenotypeData file = readVcf(path, {});
    EXPECT_EQ(file.individualIds, (std::vector<std::string>{"a", "b", "c", "d"}));
    EXPECT_THAT(names(file), ::testing::ElementsAre("r1", "r2", "r3"));
    const GenotypeData piped = testing::withStandardInput(text, [] { return readVcf("-", {}); });
    EXPECT_THAT(names(piped), ::testing::ElementsAre("r1", "r2", "r3"));
}

// Each sample has its own genotype, so the copies show which ones were counted.
const std::string kSampleRecords =
    "1\t5\tr1\tA\tC\t.\t.\t.\tGT\t0/0\t0/1\t1/1\t1\n"
    "1\t9\tr2\tA\tC\t.\t.\t.\tGT\t0/0\t0/1\t1/1\t1\n"
    "2\t5\tr3\tA\tC\t.\t.\t.\tGT\t0/0\t0/1\t1/1\t1\n";

// Choosing b and c and excluding a and d must give the same result, with and without an index. The
// list names c before b, yet the ids are expected as b, c: the order comes from the VCF, not from
// the list.
TEST(VcfSamples, TheSamplesFileChoosesOrExcludesSamples) {
    TempDir dir;
    const std::string vcf = writeText(dir / "samples.vcf", kHeader + kSampleRecords);
    const std::string bcf = convert(vcf, dir / "samples.bcf", "wb");
    buildIndex(bcf, true);
    const std::string chosen = writeText(dir / "chosen.txt", "c\nb\n");
    const std::string excluded = writeText(dir / "excluded.txt", "a\nd\n");
    const struct {
        std::string samples;
        std::string path;
        std::optional<std::string> regions;
    } cases[] = {
        {chosen, vcf, std::nullopt},
        {"^" + excluded, vcf, std::nullopt},
        {chosen, bcf, std::nullopt},
        {chosen, bcf, "1"},  // through the index
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.samples + " " + c.path + (c.regions ? " regions" : ""));
        ReaderOptions options;
        options.samplesFile = c.samples;
        options.regions = c.regions;
        const GenotypeData data = readVcf(c.path, options);
        EXPECT_EQ(data.individualIds, (std::vector<std::string>{"b", "c"}));
        // Without this check a read that gave no locus would pass, as the loop below would test
        // nothing.
        ASSERT_FALSE(data.loci.empty());
        for (const LocusGenotypes& locus : data.loci) {
            const AlleleTally tally = locus.tally();
            // b is 0/1 and c is 1/1, which makes one REF copy, three ALT copies and one
            // heterozygote. Had a and d been counted as well, the copies would be 3 and 4.
            EXPECT_EQ(tally.copies[0], 1);
            EXPECT_EQ(tally.copies[1], 3);
            EXPECT_EQ(tally.heterozygotes, 1);
        }
    }
    // A listed sample that the file does not have is an error, not something to pass over, and the
    // message names it.
    ReaderOptions unknown;
    unknown.samplesFile = writeText(dir / "unknown.txt", "a\nzed\n");
    EXPECT_THAT(errorOf(vcf, unknown), HasSubstr(vcf + ": no sample \"zed\""));
}

// The records lie at 1:5, 1:9 and 2:5, so each case can be told by the names it returns. Regions
// are tried on the indexed files, targets also on a plain VCF that has no index.
TEST(VcfRegions, RegionsThroughAnIndexAndTargetsWhileStreamingChooseTheRecords) {
    TempDir dir;
    const std::string vcf = writeText(dir / "sites.vcf", kHeader + kSampleRecords);
    const std::string gz = convert(vcf, dir / "sites.vcf.gz", "wz");
    buildIndex(gz, false);
    const std::string bcf = convert(vcf, dir / "sites.bcf", "wb");
    buildIndex(bcf, true);
    // Both ends of a range count: 1:6-9 takes r2 at 9 but not r1 at 5, and 2:1-5 takes r3 at 5.
    const std::string regionsFile = writeText(dir / "regions.tsv", "1\t6\t9\n2\t1\t5\n");
    const struct {
        std::string path;
        bool regions;  // else targets
        std::string where;
        bool isFile;
        std::vector<std::string> names;
    } cases[] = {
        {gz, true, "1:6-9", false, {"r2"}},
        {bcf, true, "1:1-5,2", false, {"r1", "r3"}},
        {bcf, true, regionsFile, true, {"r2", "r3"}},
        {vcf, false, "1", false, {"r1", "r2"}},
        {vcf, false, "^1:5", false, {"r2", "r3"}},
        {bcf, false, regionsFile, true, {"r2", "r3"}},
    };
    // A case sets either regions or targets, never both. In a list given as text, a comma
    // separates ranges and a leading ^ excludes them: 1:1-5,2 gives r1 and r3, and ^1:5 drops r1
    // alone.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path + (c.regions ? " regions " : " targets ") + c.where);
        ReaderOptions options;
        (c.regions ? options.regions : options.targets) = c.where;
        (c.regions ? options.regionsIsFile : options.targetsIsFile) = c.isFile;
        const GenotypeData data = readVcf(c.path, options);
        EXPECT_EQ(names(data), c.names);
        // Choosing records must not change which samples are read.
        EXPECT_EQ(data.individualCount(), 4u);
    }
    // This copy is bgzipped but gets no index, so it has to fail just as the plain VCF does. The
    // message must also point to --targets, which works without one.
    const std::string unindexed = convert(vcf, dir / "unindexed.vcf.gz", "wz");
    for (const std::string& path : {vcf, unindexed}) {
        ReaderOptions options;
        options.regions = "1";
        const std::string message = errorOf(path, options);
        EXPECT_THAT(message, HasSubstr(path + ": the file needs an index (.tbi or .csi"));
        EXPECT_THAT(message, HasSubstr("--targets"));
    }
}

// Each case puts one defect into a file and checks the place and the reason given. Some have a
// good record first, so that the place reported has to be that of the bad record and not simply of
// the first one.
TEST(VcfErrors, BadInputIsReportedWithWhereAndWhat) {
    const std::string good = "1\t5\tok\tA\tC\t.\t.\t.\tGT\t0/1\t0\t1\t.\n";
    const auto line = [](int record) { return " line " + std::to_string(kHeaderLines + record); };
    const struct {
        std::string text;
        bool throughTargets;
        std::string message;  // what follows the file name
    } cases[] = {
        {kHeader + good + "1\t9\t.\tA\tC\t.\t.\t.\tDP\t3\t4\t5\t6\n", false, ": record 1:9 has no GT field"},
        {kHeader + "1\t9\t.\tA\tC\t.\t.\t.\n", false, ": record 1:9 has no GT field"},
        {kHeader + good + "1\t9\t.\tA\tC\t.\t.\t.\tGT\t0/1\t0/2\t1\t.\n", false,
         ": record 1:9, sample \"b\": GT allele 2 but the record has 2 alleles"},
        {kHeader + good + "2\t12345\t.\tA\tC\t.\t.\t.\tGT\t0/1\ta/b\t1\t.\n", false,
         line(2) + ": unreadable VCF record at 2:12345"},
        {kHeader + good + "2\t12345\t.\tA\tC\t.\t.\t.\tGT\t0/1\ta/b\t1\t.\n" +
             "2\t20000\t.\tA\tC\t.\t.\t.\tGT\t0/1\t0\t1\t.\n", true,
         ": unreadable VCF record after 1:5"},
        {kHeader + good + good + "1\t7\t.\tA\tC\t.\t.\t.\tGT\t0/1\t1\n", false,
         line(3) + ": unreadable VCF record at 1:7"},
        {"hello\nworld\n", false, ": not a VCF or BCF file htslib can read"},
        {"##fileformat=VCFv4.2\n" + good, false, ": not a VCF or BCF file htslib can read"},
    };
    TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        // Each case overwrites the same file, as opening it for writing drops the previous
        // content.
        const std::string path = writeText(dir / "bad.vcf", c.text);
        ReaderOptions options;
        // Contigs 1 and 2 are all that the header declares, so these targets leave no record out.
        // They matter for the message, which is then expected to give the last record read, 1:5,
        // instead of a line number.
        if (c.throughTargets) options.targets = "1,2";
        EXPECT_THAT(errorOf(path, options), HasSubstr(path + c.message));
    }
    const std::string readable = writeText(dir / "good.vcf", kHeader + good);
    // The file itself is readable, so the error can only come from asking for a population. It is
    // reported rather than ignored, and the message names the option to use instead.
    ReaderOptions populations;
    populations.populations = {"YRI"};
    EXPECT_EQ(errorOf(readable, populations),
              readable + ": VCF files have no populations; choose samples with --samples");
    // A file that does not exist gives the same message as one that is not a VCF.
    EXPECT_EQ(errorOf(dir / "missing.vcf", {}),
              (dir / "missing.vcf").string() + ": not a VCF or BCF file htslib can read");
}

}  // namespace
}  // namespace velkonar::genotypes
