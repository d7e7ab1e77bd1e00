// The front door: every format read from a plain file, from gzip and BGZF files and from
// standard input gives the same genotypes; options that do not fit the format are refused
// before anything is read.
#include "genotypes/genotype_file.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <htslib/vcf.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "genotypes/compressed_files.h"
#include "genotypes/frequency_check.h"
#include "support/temp_dir.h"

namespace velkonar::genotypes {
namespace {

using ::testing::HasSubstr;
using testing::Compression;
using testing::withStandardInput;
using testing::writeCompressed;

// Ends in a slash, so a file name is appended as it is.
const std::string kDataDir = std::string(VELKONAR_SOURCE_DIR) + "/tests/genotypes/data/";

// Binary mode keeps the bytes as they are, which the compressed files read through here need. A
// file that does not open gives empty text, not an error.
std::string fileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Copies the header and then record after record through htslib. The first failed step clears ok,
// which stops the copying but not the clean-up.
std::string toBcf(const std::string& from, const std::string& to) {
    htsFile* in = hts_open(from.c_str(), "r");
    bcf_hdr_t* header = in ? bcf_hdr_read(in) : nullptr;
    htsFile* out = hts_open(to.c_str(), "wb");
    bcf1_t* record = bcf_init();
    bool ok = header && out && bcf_hdr_write(out, header) == 0;
    while (ok && bcf_read(in, header, record) == 0) ok = bcf_write(out, header, record) == 0;
    bcf_destroy(record);
    // Closing flushes what is still buffered, so a failed close means an incomplete file and
    // counts as a failed write.
    if (out && hts_close(out) != 0) ok = false;
    if (header) bcf_hdr_destroy(header);
    if (in) hts_close(in);
    // Thrown last, when the record, the header and both files have been released, so a failure
    // leaks none of them.
    if (!ok) throw std::runtime_error("cannot write " + to);
    return to;
}

// Holds two readings of a file to be the same in everything but the name of their source.
void expectSameContent(const GenotypeFile& got, const GenotypeFile& want) {
    EXPECT_EQ(got.format, want.format);
    EXPECT_STREQ(got.formatLabel(), want.formatLabel());
    // An ASSERT in a helper leaves the helper alone, and the calling test goes on. It guards the
    // dereferences below: past it, both readings have genotypes or neither has.
    ASSERT_EQ(got.genotypes.has_value(), want.genotypes.has_value());
    // The sizes must agree before the loop indexes both tables by the same l.
    ASSERT_EQ(got.frequencyTable.size(), want.frequencyTable.size());
    for (std::size_t l = 0; l < want.frequencyTable.size(); ++l) {
        EXPECT_EQ(got.frequencyTable[l].name, want.frequencyTable[l].name);
        EXPECT_EQ(got.frequencyTable[l].alleles, want.frequencyTable[l].alleles);
        EXPECT_EQ(got.frequencyTable[l].frequencies, want.frequencyTable[l].frequencies);
    }
    // A frequency table carries no genotypes, so its comparison is complete here.
    if (!want.genotypes) return;
    const GenotypeData& g = *got.genotypes;
    const GenotypeData& w = *want.genotypes;
    EXPECT_EQ(g.format, w.format);
    EXPECT_EQ(g.individualIds, w.individualIds);
    EXPECT_EQ(g.populations, w.populations);
    EXPECT_EQ(g.populationOf, w.populationOf);
    EXPECT_EQ(g.populationsInFile, w.populationsInFile);
    ASSERT_EQ(g.loci.size(), w.loci.size());
    // Buffers that copies() fills anew for each individual; kept outside the loops so they are not
    // allocated again each time.
    std::vector<int> a, b;
    for (std::size_t l = 0; l < w.loci.size(); ++l) {
        const LocusGenotypes& x = g.loci[l];
        const LocusGenotypes& y = w.loci[l];
        // Puts the locus name into the failures below, which would otherwise show just the
        // differing values.
        SCOPED_TRACE(y.name());
        ASSERT_EQ(x.name(), y.name());
        EXPECT_EQ(x.chromosome(), y.chromosome());
        EXPECT_EQ(x.position(), y.position());
        ASSERT_EQ(x.alleleCount(), y.alleleCount());
        for (std::size_t k = 0; k < y.alleleCount(); ++k) EXPECT_EQ(x.label(static_cast<int>(k)), y.label(static_cast<int>(k)));
        // Both loci are held to the individual count of the whole data set, so the loop below
        // stays in range for x as well as y.
        ASSERT_EQ(x.individualCount(), w.individualCount());
        ASSERT_EQ(y.individualCount(), w.individualCount());
        for (std::size_t i = 0; i < y.individualCount(); ++i) {
            x.copies(i, a);
            y.copies(i, b);
            // Stops at the first individual that differs; an EXPECT could report thousands of
            // lines for one shifted row.
            ASSERT_EQ(a, b) << "individual " << i;
        }
    }
}

// A data file, the options it is read with, and the format that detection must find for it.
struct FileCase {
    const char* file;
    ReaderOptions options;
    InputFormat format;
};

// The files the format tests run over. microbov.csv stands twice, read whole and with two breeds
// selected, so that a selection too must survive compression and piping. The STRUCTURE file is
// read with its three leading columns named.
std::vector<FileCase> realFiles() {
    ReaderOptions structure;
    structure.structureColumns = {"id", "pop", "flag"};
    ReaderOptions breeds;
    breeds.populations = {"Borgou", "Somba"};
    return {
        {"nancycats.gen", {}, InputFormat::Genepop},
        {"nancycats.str", structure, InputFormat::Structure},
        {"microbov.csv", {}, InputFormat::GenotypeTable},
        {"microbov.csv", breeds, InputFormat::GenotypeTable},
        {"yri-chr22.vcf", {}, InputFormat::Vcf},
        {"nancycats.freq.tsv", {}, InputFormat::FrequencyTable},
        {"microbov.freq.tsv", {}, InputFormat::FrequencyTable},
    };
}

TEST(GenotypeFile, EveryFormatReadsAlikeFromGzipBgzfAndStandardInput) {
    velkonar::testing::TemporaryFolder dir;
    for (const FileCase& c : realFiles()) {
        SCOPED_TRACE(c.file);
        const std::string path = kDataDir + c.file;
        // The plain file, read with its format detected, is the standard the other readings of
        // this round are held to.
        const GenotypeFile plain = readGenotypeFile(path, std::nullopt, c.options);
        EXPECT_EQ(plain.format, c.format);
        EXPECT_EQ(plain.source, path);
        const std::string text = fileText(path);
        const std::string gzip = writeCompressed(dir / (std::string(c.file) + ".gz"), text, Compression::Gzip);
        const std::string bgzf = writeCompressed(dir / (std::string(c.file) + ".bgz"), text, Compression::Bgzf);
        for (const std::string& compressed : {gzip, bgzf}) {
            SCOPED_TRACE(compressed);
            const GenotypeFile read = readGenotypeFile(compressed, std::nullopt, c.options);
            EXPECT_EQ(read.source, compressed);
            expectSameContent(read, plain);
            // And with the format given.
            expectSameContent(readGenotypeFile(compressed, c.format, c.options), plain);
        }
        // The same three byte sequences without a file name: "-" has no .gz or .bgz ending, so
        // compression has to be recognised from the content.
        for (const std::string& bytes : {text, fileText(gzip), fileText(bgzf)}) {
            SCOPED_TRACE("standard input");
            const GenotypeFile read =
                withStandardInput(bytes, [&] { return readGenotypeFile("-", std::nullopt, c.options); });
            // The source is spelled out and not left as "-". It differs from the plain file's
            // path, which is why expectSameContent leaves it out.
            EXPECT_EQ(read.source, "standard input");
            expectSameContent(read, plain);
        }
        // With the format given there is nothing to detect, and the stream must still reach the
        // reader from its first byte.
        const GenotypeFile given = withStandardInput(text, [&] { return readGenotypeFile("-", c.format, c.options); });
        expectSameContent(given, plain);
    }
}

// Text saved with CR-only line ends (old Mac programs) reads as with LF ones.
TEST(GenotypeFile, CrOnlyLineEndsReadAsLineFeeds) {
    velkonar::testing::TemporaryFolder dir;
    for (const FileCase& c : realFiles()) {
        if (c.format == InputFormat::Vcf) continue;  // htslib's own reader
        SCOPED_TRACE(c.file);
        std::string text = fileText(kDataDir + c.file);
        // One byte for one byte: nothing but the line ends differs from the original, so the two
        // readings must agree in full.
        std::replace(text.begin(), text.end(), '\n', '\r');
        const std::string path = dir / c.file;
        std::ofstream(path, std::ios::binary) << text;
        expectSameContent(readGenotypeFile(path, std::nullopt, c.options),
                          readGenotypeFile(kDataDir + c.file, std::nullopt, c.options));
    }
}

// The notes of the reading are the file's: a GENEPOP file's ids, a frequency table's counts.
TEST(GenotypeFile, NotesOfTheReadingAreHandedOn) {
    velkonar::testing::TemporaryFolder dir;
    const std::string gen = dir / "twice.gen";
    // The ids run A, B, A, so one id is repeated, and the note counts ids and not uses.
    std::ofstream(gen) << "t\nloc\nPop\nA, 0101\nB, 0101\nA, 0202\n";
    const GenotypeFile genepop = readGenotypeFile(gen, std::nullopt, {});
    ASSERT_EQ(genepop.notes.size(), 1u);
    EXPECT_THAT(genepop.notes[0], HasSubstr(gen + ": 1 individual id is used more than once"));
    // The reader leaves its notes in the genotypes; the outer file must carry the same ones, so
    // that a caller finds them in one place for each format.
    EXPECT_EQ(genepop.notes, genepop.genotypes->notes);
    const std::string counts = dir / "counts.tsv";
    // Counts of 1 and 3 add up to 4 at locus A, so the frequencies are 1/4 = 0.25 and 3/4 = 0.75.
    // Both are exact in binary, so they can be compared with ==.
    std::ofstream(counts) << "locus\tallele\tcount\nA\t1\t1\nA\t2\t3\n";
    const GenotypeFile table = readGenotypeFile(counts, std::nullopt, {});
    EXPECT_EQ(table.format, InputFormat::FrequencyTable);
    ASSERT_EQ(table.frequencyTable.size(), 1u);
    EXPECT_EQ(table.frequencyTable[0].frequencies, (std::vector<double>{0.25, 0.75}));
    ASSERT_EQ(table.notes.size(), 1u);
    EXPECT_THAT(table.notes[0], HasSubstr("read as allele counts"));
    // The real files give none, but for the rows per individual that the STRUCTURE ids told.
    for (const FileCase& c : realFiles()) {
        const std::vector<std::string> notes = readGenotypeFile(kDataDir + c.file, std::nullopt, c.options).notes;
        if (c.format != InputFormat::Structure) {
            EXPECT_EQ(notes, std::vector<std::string>{}) << c.file;
            continue;
        }
        ASSERT_EQ(notes.size(), 1u);
        EXPECT_THAT(notes[0], HasSubstr("nancycats.str: read as two rows per individual"));
    }
}

// What fits no format is not read as a guess; --format reads it as asked.
TEST(GenotypeFile, ContentOfNoClearFormatNeedsTheFormatGiven) {
    velkonar::testing::TemporaryFolder dir;
    const std::string path = dir / "cats.txt";
    // A title, a locus name and a genotype row, but no Pop line: near enough to GENEPOP to be
    // named in the message, not enough to be read as it.
    std::ofstream(path) << "Cats\nloc\nA, 0101\n";
    try {
        readGenotypeFile(path, std::nullopt, {});
        ADD_FAILURE() << "read";
    } catch (const GenotypeInputError& error) {
        EXPECT_THAT(std::string(error.what()), HasSubstr(path + ": cannot tell the format of the file: it may be GENEPOP"));
    }
    try {
        // With the format given, detection no longer stands in the way. The error now comes from
        // reading the file as GENEPOP and says what is missing.
        readGenotypeFile(path, InputFormat::Genepop, {});
        ADD_FAILURE() << "read";
    } catch (const GenotypeInputError& error) {
        EXPECT_EQ(std::string(error.what()), path + ": expected a Pop line after the locus names, found the end of the file");
    }
}

TEST(GenotypeFile, BcfReadsFromStandardInputAsFromItsFile) {
    velkonar::testing::TemporaryFolder dir;
    // The BCF is made here from the VCF, so the two hold the same records and can be compared at
    // the end.
    const std::string bcf = toBcf(kDataDir + "yri-chr22.vcf", dir / "yri.bcf");
    const GenotypeFile file = readGenotypeFile(bcf, std::nullopt, {});
    EXPECT_STREQ(file.formatLabel(), "BCF");
    // BCF is binary, so the piped bytes must arrive unchanged; fileText reads them in binary mode
    // for that.
    const GenotypeFile piped = withStandardInput(fileText(bcf), [] { return readGenotypeFile("-", std::nullopt, {}); });
    expectSameContent(piped, file);
    // The same genotypes as the VCF, but for the format.
    GenotypeFile vcf = readGenotypeFile(kDataDir + "yri-chr22.vcf", std::nullopt, {});
    // Only the format inside the genotypes is changed. The comparison then holds if both readings
    // share one InputFormat and the label follows the inner format, giving "BCF" for both.
    vcf.genotypes->format = GenotypeFormat::Bcf;
    expectSameContent(file, vcf);
}

TEST(GenotypeFile, FrequenciesOfCompressedAndPipedFilesAreRs) {
    velkonar::testing::TemporaryFolder dir;
    const std::string gz = writeCompressed(dir / "cats.gen.gz", fileText(kDataDir + "nancycats.gen"), Compression::Gzip);
    // The GenotypeFile is a temporary that lives to the end of this statement, so the genotypes
    // taken from it stay valid during the call.
    testing::expectFrequenciesMatch(*readGenotypeFile(gz, std::nullopt, {}).genotypes,
                                    kDataDir + "nancycats.freq.tsv", 1e-12);
    const GenotypeFile piped = withStandardInput(fileText(kDataDir + "microbov.csv"),
                                                 [] { return readGenotypeFile("-", std::nullopt, {}); });
    // Loci are matched by name and alleles by their spelling in the file.
    testing::expectFrequenciesMatch(*piped.genotypes, kDataDir + "microbov.freq.tsv", 1e-12,
                                    {.locusNames = true, .alleles = testing::AlleleLabels::Spelled});
}

// Detection keeps at most 200 000 lines for the reader; a longer input goes on from the
// stream after them.
TEST(GenotypeFile, StandardInputLongerThanWhatDetectionKeeps) {
    // Each row is an id, a population and the two genes of one locus. The first gene is 1
    // throughout and the second runs 1, 2, 3, so the expected tally can be worked out from the row
    // count.
    std::string text;
    const int rows = 250000;
    // The longest row, such as "i249999 p 1 2" with its line end, has 14 characters, so 16 a row
    // keeps the string from growing in the loop.
    text.reserve(static_cast<std::size_t>(rows) * 16);
    for (int i = 0; i < rows; ++i) text += "i" + std::to_string(i) + " p 1 " + std::to_string(1 + i % 3) + "\n";
    ReaderOptions options;
    // One row per individual: the two values of a row are then the two genes of a single locus,
    // not two loci.
    options.structureRows = 1;
    const GenotypeFile read = withStandardInput(text, [&] { return readGenotypeFile("-", std::nullopt, options); });
    EXPECT_EQ(read.format, InputFormat::Structure);
    ASSERT_TRUE(read.genotypes);
    EXPECT_EQ(read.genotypes->individualCount(), static_cast<std::size_t>(rows));
    // The last id lies well past the 200 000th line, so it is there only if reading went on into
    // the rest of the stream.
    EXPECT_EQ(read.genotypes->individualIds.back(), "i249999");
    const AlleleTally tally = read.genotypes->loci.at(0).tally();
    // Of the 250 000 second genes, 83 334 are 1 (i = 0, 3, ... 249 999) and 83 333 each are 2 and
    // 3. With the 250 000 first genes, allele 1 has 333 334 copies. A row lost or doubled where
    // the kept lines meet the stream would change these sums.
    EXPECT_EQ(tally.copies, (std::vector<std::int64_t>{rows + rows / 3 + 1, rows / 3, rows / 3}));
}

TEST(GenotypeFile, DiagnosticsNameStandardInput) {
    // Two loci are declared and "y" has one genotype. Its row is the sixth line, counting the
    // title, two loci, Pop and "x".
    const std::string malformed = "t\nA\nB\nPop\nx, 0101 0202\ny, 0101\n";
    try {
        withStandardInput(malformed, [] { return readGenotypeFile("-", std::nullopt, {}); });
        ADD_FAILURE() << "read";
    } catch (const GenotypeInputError& error) {
        EXPECT_EQ(std::string(error.what()), "standard input line 6: individual \"y\": expected 2 genotypes, found 1");
    }
    try {
        // Empty input has an error of its own, not the one about an unclear format.
        withStandardInput("", [] { return readGenotypeFile("-", std::nullopt, {}); });
        ADD_FAILURE() << "read";
    } catch (const GenotypeInputError& error) {
        EXPECT_EQ(std::string(error.what()), "standard input: the file is empty");
    }
}

// Gives the message of a refused option, or "accepted" if the file was read to its end without
// error. Just ReaderOptionError is caught: an error of another kind ends the test and is not
// mistaken for a refusal.
std::string optionError(const std::string& path, std::optional<InputFormat> format, const ReaderOptions& options) {
    try {
        readGenotypeFile(path, format, options);
    } catch (const ReaderOptionError& error) {
        return error.what();
    }
    return "accepted";
}

TEST(GenotypeFile, OptionsThatDoNotFitTheFormatAreRefused) {
    const std::string gen = kDataDir + "nancycats.gen";
    // Starts from default options and sets what one case is about, so a refusal can come from
    // nothing else.
    const auto with = [](auto&& set) {
        ReaderOptions o;
        set(o);
        return o;
    };
    // Each message names the option as typed on the command line, the input it is meant for and,
    // in most cases, what the file was read as.
    const struct {
        ReaderOptions options;
        std::string path;
        std::string message;
    } cases[] = {
        {with([](ReaderOptions& o) { o.structureColumns = {"id"}; }), gen,
         "--structure-columns: only for STRUCTURE input, and " + gen + " is read as GENEPOP"},
        {with([](ReaderOptions& o) { o.structureRows = 2; }), kDataDir + "microbov.csv",
         "--structure-rows: only for STRUCTURE input, and " + kDataDir + "microbov.csv is read as genotype table"},
        {with([](ReaderOptions& o) { o.samplesFile = "s.txt"; }), gen,
         "--samples: only for VCF/BCF input, and " + gen + " is read as GENEPOP"},
        {with([](ReaderOptions& o) { o.regions = "22"; }), kDataDir + "nancycats.str",
         "--regions: only for VCF/BCF input, and " + kDataDir + "nancycats.str is read as STRUCTURE"},
        {with([](ReaderOptions& o) {
             o.regions = "r.tsv";
             // File names and region lists share the field regions; this flag alone makes the
             // message say --regions-file and not --regions.
             o.regionsIsFile = true;
         }),
         gen, "--regions-file: only for VCF/BCF input, and " + gen + " is read as GENEPOP"},
        {with([](ReaderOptions& o) { o.targets = "22"; }), gen,
         "--targets: only for VCF/BCF input, and " + gen + " is read as GENEPOP"},
        {with([](ReaderOptions& o) { o.allFilters = true; }), kDataDir + "nancycats.freq.tsv",
         "--all-filters: only for VCF/BCF input, and " + kDataDir + "nancycats.freq.tsv is read as frequency table"},
        {with([](ReaderOptions& o) { o.rescale = true; }), kDataDir + "yri-chr22.vcf",
         "--rescale: only for frequency-table input, and " + kDataDir + "yri-chr22.vcf is read as VCF"},
        {with([](ReaderOptions& o) { o.populations = {"YRI"}; }), kDataDir + "yri-chr22.vcf",
         "--population: VCF input has no populations; choose samples with --samples"},
        {with([](ReaderOptions& o) { o.populations = {"1"}; }), kDataDir + "nancycats.freq.tsv",
         "--population: frequency table input has no populations"},
        {with([](ReaderOptions& o) { o.missing = "0"; }), gen,
         "--missing: only for STRUCTURE and genotype-table input"},
        {with([](ReaderOptions& o) { o.uniqueIndividuals = true; }), kDataDir + "yri-chr22.vcf",
         "--unique-ids: only for GENEPOP, STRUCTURE, genotype-table and PLINK input"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        // No format is given, so the refusal depends on what detection finds, and the message must
        // carry that format's label.
        EXPECT_EQ(optionError(c.path, std::nullopt, c.options), c.message);
    }
    // Options that fit are taken.
    ReaderOptions missing;
    // The same option is refused for GENEPOP above; here it goes with a genotype table and the
    // whole file must read.
    missing.missing = "0";
    EXPECT_EQ(optionError(kDataDir + "microbov.csv", std::nullopt, missing), "accepted");
    ReaderOptions unique;
    unique.uniqueIndividuals = true;
    EXPECT_EQ(optionError(kDataDir + "nancycats.gen", std::nullopt, unique), "accepted");

    // With the format given the options are checked first: the file is not even opened.
    ReaderOptions samples;
    // One set of options for the three checks below. Neither s.txt nor no-such-file has to exist
    // for the refusal.
    samples.samplesFile = "s.txt";
    EXPECT_EQ(optionError(kDataDir + "no-such-file", InputFormat::Genepop, samples),
              "--samples: only for VCF/BCF input, and " + kDataDir + "no-such-file is read as GENEPOP");
    // Without a format the file must be opened to find one. Its absence is therefore met before
    // the options are looked at, and the error is one of input, not of options.
    EXPECT_THROW(readGenotypeFile(kDataDir + "no-such-file", std::nullopt, samples), GenotypeInputError);
    // Standard input is named as such.
    EXPECT_EQ(optionError("-", InputFormat::Structure, samples),
              "--samples: only for VCF/BCF input, and standard input is read as STRUCTURE");
    checkOptionsFit("x", InputFormat::Vcf, samples);  // fits: no throw
}

TEST(GenotypeFile, RegionsAndTargetsNeedAFileByName) {
    const std::string vcf = fileText(kDataDir + "yri-chr22.vcf");
    ReaderOptions targets;
    targets.targets = "22";
    // The format is detected first, so --targets does fit this VCF; what rules it out is that a
    // stream cannot be opened a second time.
    const std::string message = withStandardInput(vcf, [&] { return optionError("-", std::nullopt, targets); });
    EXPECT_EQ(message,
              "--targets: only for a VCF/BCF file that can be opened again by its name, and standard input is a "
              "stream (standard input or a pipe)");
    // By its name the same targets read.
    const GenotypeFile read = readGenotypeFile(kDataDir + "yri-chr22.vcf", std::nullopt, targets);
    // Guards against targets that are accepted and then select nothing.
    EXPECT_EQ(read.genotypes->loci.size(), 603u);
}

}  // namespace
}  // namespace velkonar::genotypes
