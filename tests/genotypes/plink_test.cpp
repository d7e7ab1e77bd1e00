// The PLINK 1 fileset reader: against the VCF reader on the VCF files plink made the filesets
// from (tests/genotypes/data/make-plink-filesets.sh), the 2-bit calls, ids, populations and
// places of small filesets, streaming across blocks, and every malformed fileset.
#include "genotypes/plink.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "genotypes/compressed_files.h"
#include "genotypes/genotype_file.h"
#include "genotypes/vcf.h"
#include "support/temp_dir.h"

namespace velkonar::genotypes {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// The name is joined to the fixture folder as it stands and no extension is added. The same helper
// therefore serves a fileset prefix ("families"), a .bed path ("yri-chr22.bed") and a VCF name.
std::string data(const std::string& name) {
    return (fs::path(VELKONAR_SOURCE_DIR) / "tests/genotypes/data" / name).string();
}

// A call spelled by its alleles, sorted, "." for a missing copy; a haploid call as the
// homozygote PLINK stores it.
std::vector<std::string> spelled(const LocusGenotypes& locus, std::size_t individual) {
    // The buffer is filled by copies() with one allele index per gene copy, or kMissingGene for a
    // copy that was not typed.
    std::vector<int> genes;
    locus.copies(individual, genes);
    // A haploid "A" becomes A, A and an untyped haploid call becomes ".", ".", so a VCF call on a
    // haploid chromosome compares equal to the two copies that a PLINK call holds.
    if (genes.size() == 1) genes.push_back(genes.front());
    std::vector<std::string> out;
    for (int g : genes) out.push_back(g == kMissingGene ? "." : locus.label(g));
    // Sorting drops the order of the two copies, which follows allele numbering and differs
    // between the readers: C/T and T/C both give "C", "T". The "." sorts before letters and
    // digits, so a half-typed call would read ".", "A".
    std::sort(out.begin(), out.end());
    return out;
}

// Gene copies by allele spelling, alleles without copies left out.
std::vector<std::pair<std::string, std::int64_t>> copiesBySpelling(const LocusGenotypes& locus) {
    // The tally is indexed by allele, in step with label(), so one index gives both the count and
    // the spelling below.
    const AlleleTally tally = locus.tally();
    std::vector<std::pair<std::string, std::int64_t>> out;
    // Alleles with no copies are left out because one source may still list an allele that nobody
    // carries while the other does not name it. Comparing them would fail on the listing, not on
    // the data.
    for (std::size_t a = 0; a < locus.alleleCount(); ++a)
        if (tally.copies[a] > 0) out.emplace_back(locus.label(static_cast<int>(a)), tally.copies[a]);
    std::sort(out.begin(), out.end());
    return out;
}

// One row of the comparison: a fileset, as a prefix or as its .bed, and the VCF that holds the
// same genotypes. The fileset name also becomes the name of the test, so two rows may not share
// it.
struct FilesetOfVcf {
    const char* fileset;
    const char* vcf;
};

// Each parameter runs the whole comparison once, so a failure names the fileset it belongs to.
class PlinkAgainstVcf : public ::testing::TestWithParam<FilesetOfVcf> {};

// plink 1.9 puts the minor allele first, plink2 ALT: the alleles are matched by spelling.
TEST_P(PlinkAgainstVcf, ReadsTheGenotypesAndFrequenciesOfTheVcf) {
    // Both readers run with default options, so no population is chosen and nobody is dropped:
    // individual i and locus l must mean the same in the two results.
    const GenotypeData plink = readPlink(data(GetParam().fileset), {});
    const GenotypeData vcf = readVcf(data(GetParam().vcf), {});
    EXPECT_EQ(plink.format, GenotypeFormat::Plink);
    // The ids are compared with order, which the calls below rely on, since they are matched by
    // index and not by id.
    EXPECT_EQ(plink.individualIds, vcf.individualIds);
    // This must stop the test on a mismatch, because the loop runs over the VCF's loci and uses
    // the same index in the PLINK loci.
    ASSERT_EQ(plink.loci.size(), vcf.loci.size());
    for (std::size_t l = 0; l < vcf.loci.size(); ++l) {
        const LocusGenotypes& p = plink.loci[l];
        const LocusGenotypes& v = vcf.loci[l];
        SCOPED_TRACE("locus " + v.name());
        EXPECT_EQ(p.name(), v.name());
        EXPECT_EQ(p.position(), v.position());
        // Stops for the same reason as the locus count: the inner loop takes the number of
        // individuals from the VCF and indexes both loci with it.
        ASSERT_EQ(p.individualCount(), v.individualCount());
        bool haploid = false;
        for (std::size_t i = 0; i < v.individualCount(); ++i) {
            // A PLINK call has two copies whatever the chromosome, even where the VCF has ploidy
            // 1. spelled() bridges that difference for the calls, but the tallies cannot.
            EXPECT_EQ(p.ploidy(i), 2);
            EXPECT_EQ(spelled(p, i), spelled(v, i)) << "individual " << vcf.individualIds[i];
            // Gathered over all individuals before the tallies are compared, since a single
            // haploid call is enough to make them differ: a carrier of A adds 1 copy to the VCF's
            // count and 2 to PLINK's.
            haploid = haploid || v.ploidy(i) == 1;
        }
        // Haploid calls count one copy in the VCF, two as PLINK's homozygotes.
        if (!haploid) {
            EXPECT_EQ(copiesBySpelling(p), copiesBySpelling(v));
        }
    }
}

// Two of the filesets are checked against the same VCF, so they must also agree with each other.
// One of them is named by its .bed, which makes the path with the extension part of the test as
// well as the bare prefix.
INSTANTIATE_TEST_SUITE_P(Fixtures, PlinkAgainstVcf,
                         ::testing::Values(FilesetOfVcf{"yri-chr22", "yri-chr22.vcf"},
                                           FilesetOfVcf{"families", "families.vcf"},
                                           FilesetOfVcf{"families-plink1.bed", "families.vcf"}),
                         [](const ::testing::TestParamInfo<FilesetOfVcf>& fixture) {
                             // GoogleTest accepts only letters, digits and underscores in the name
                             // of a parameterized test, so "families-plink1.bed" turns into
                             // "families_plink1_bed". The cast to unsigned char is needed because
                             // std::isalnum is undefined for a negative char.
                             std::string name = fixture.param.fileset;
                             for (char& c : name)
                                 if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                             return name;
                         });

TEST(PlinkFixtures, IdsPopulationsAllelesAndNotesOfTheFamilies) {
    // Both filesets must give the same ids, populations, notes and alleles, so the expectations
    // are written once and run for each.
    for (const char* fileset : {"families", "families-plink1"}) {
        SCOPED_TRACE(fileset);
        const GenotypeData read = readPlink(data(fileset), {});
        // "ann" is in both families: every id is FID_IID.
        EXPECT_THAT(read.individualIds,
                    ElementsAre("north_ann", "north_bob", "north_cid", "south_ann", "south_dee", "south_eve"));
        EXPECT_THAT(read.populations, ElementsAre("north", "south"));
        // Each entry is an index into populations: the first three individuals belong to "north"
        // (0), the last three to "south" (1).
        EXPECT_THAT(read.populationOf, ElementsAre(0, 0, 0, 1, 1, 1));
        // The count has to hold before notes[0] and notes[1] are read, and their order is part of
        // what is checked: ids first, then chromosomes.
        ASSERT_EQ(read.notes.size(), 2u);
        EXPECT_THAT(read.notes[0], HasSubstr("FID_IID"));
        EXPECT_THAT(read.notes[1], HasSubstr("1 variant on chromosome X, Y or MT (the first snpx)"));
        // The monomorphic variant names its one allele; snp4's A1 T is carried by no one.
        const LocusGenotypes& mono = read.loci[2];
        // An allele that nobody carries gets no index, so G is allele 0 here and C is allele 0 at
        // the next locus, wherever they stood in the .bim.
        ASSERT_EQ(mono.alleleCount(), 1u);
        EXPECT_EQ(mono.label(0), "G");
        ASSERT_EQ(read.loci[3].alleleCount(), 1u);
        EXPECT_EQ(read.loci[3].label(0), "C");
        // The alleles keep the order in which the file lists them, not a sorted one.
        EXPECT_EQ(read.loci[0].order(), AlleleOrder::AsListed);
        EXPECT_FALSE(read.loci[0].geneticPosition().has_value());  // every cM is 0
    }
    // plink 1.9 gives FID = IID, plink2 FID 0: neither groups anyone.
    const GenotypeData yri = readPlink(data("yri-chr22.bed"), {});
    EXPECT_EQ(yri.individualIds.front(), "NA18500");
    EXPECT_TRUE(yri.populations.empty());
    EXPECT_TRUE(yri.populationOf.empty());
    EXPECT_TRUE(yri.notes.empty());
}

// Choosing a population must filter the calls along with the ids: each kept individual still has
// to get its own two bits from the .bed, although those before it are skipped.
TEST(PlinkFixtures, PopulationsAreChosenByFid) {
    ReaderOptions options;
    options.populations = {"south"};
    const GenotypeData south = readPlink(data("families"), options);
    // "ann" keeps its south_ prefix although only one "ann" is left after the choice. Whether an
    // IID repeats is judged over the whole .fam, so an individual's id does not change with the
    // populations chosen.
    EXPECT_THAT(south.individualIds, ElementsAre("south_ann", "south_dee", "south_eve"));
    // populationsInFile lists what the file offers and is not narrowed by the choice.
    EXPECT_THAT(south.populationsInFile, ElementsAre("north", "south"));
    // snp1 in the south: A/G, missing, A/A.
    EXPECT_EQ(spelled(south.loci[0], 0), (std::vector<std::string>{"A", "G"}));
    // Index 1 counts among the kept individuals: it is south_dee, the fifth row of the .fam.
    EXPECT_EQ(spelled(south.loci[0], 1), (std::vector<std::string>{".", "."}));
    EXPECT_EQ(spelled(south.loci[0], 2), (std::vector<std::string>{"A", "A"}));
    // A name that is not in the file is an error and not an empty result.
    options.populations = {"east"};
    EXPECT_THROW(readPlink(data("families"), options), GenotypeInputError);
}

// ---- small filesets written by the tests

struct Fileset {
    std::string fam, bim, bed;
};

// The names t.fam, t.bim and t.bed are made up and open no file. They are what the reader puts in
// front of its messages, and the error tests below match on them.
GenotypeData readText(const Fileset& f, const ReaderOptions& options = {}) {
    TextInput fam = TextInput::fromText("t.fam", f.fam);
    TextInput bim = TextInput::fromText("t.bim", f.bim);
    return readPlink(fam, bim, "t.bed", f.bed, options);
}

// Returns the message of the input error, or an empty string when the fileset was read. Callers
// look for a non-empty text in it, so a fileset that is wrongly accepted fails the match. Another
// type of exception is not caught and fails the test by itself.
std::string errorOf(const Fileset& f, const ReaderOptions& options = {}) {
    try {
        readText(f, options);
    } catch (const GenotypeInputError& error) {
        return error.what();
    }
    return "";
}

// The third byte is the mode: 0x01 means that the calls are stored variant by variant, the one
// layout these tests expect to be read.
const std::string kMagic = "\x6c\x1b\x01";
// Built from a count and a character, because the literal "\0" converted to std::string would stop
// at the null and give an empty string.
const std::string kZero(1, '\0');  // a byte of four homozygotes of A1
// Four individuals fill exactly one byte per variant, with no padding calls. They share the FID f,
// and their sex column takes the values 1, 2 and 0.
const std::string kFourFam = "f a 0 0 1 -9\nf b 0 0 2 -9\nf c 0 0 0 -9\nf d 0 0 0 -9\n";

TEST(PlinkCalls, TwoBitsACallFirstIndividualInTheLowBits) {
    // 0b11100100: a 00 (hom A1), b 01 (missing), c 10 (het), d 11 (hom A2).
    const GenotypeData read = readText({kFourFam, "1 s1 0 10 C T\n", kMagic + "\xe4"});
    const LocusGenotypes& s = read.loci[0];
    // The four codes all differ, so taking the individuals from the high bits would swap a with d
    // and b with c and break these expectations.
    EXPECT_EQ(spelled(s, 0), (std::vector<std::string>{"C", "C"}));
    EXPECT_EQ(spelled(s, 1), (std::vector<std::string>{".", "."}));
    EXPECT_EQ(spelled(s, 2), (std::vector<std::string>{"C", "T"}));
    EXPECT_EQ(spelled(s, 3), (std::vector<std::string>{"T", "T"}));
    EXPECT_EQ(s.label(0), "C");  // A1 first
}

TEST(PlinkCalls, StreamsVariantsAcrossBlocks) {
    // 4096 individuals take 1024 bytes a variant, 1024 variants a block of 1 MiB: 2500
    // variants take three blocks.
    constexpr std::size_t kIndividuals = 4096, kVariants = 2500;
    Fileset f;
    // FID 0 groups nobody, so these individuals have no population. Their number is a multiple of
    // four, so the .bed built below needs no padding calls.
    for (std::size_t i = 0; i < kIndividuals; ++i) f.fam += "0 i" + std::to_string(i) + " 0 0 0 -9\n";
    f.bed = kMagic;
    // The 2-bit code of individual i at variant l. Neighbouring variants always differ for the
    // same individual, because 7 is not a multiple of 4, so a slip by one variant shows at every
    // individual checked.
    const auto value = [](std::size_t l, std::size_t i) { return static_cast<unsigned>((l * 7 + i * 3 + i / 5) % 4); };
    for (std::size_t l = 0; l < kVariants; ++l) {
        f.bim += "2 v" + std::to_string(l) + " 0 " + std::to_string(l + 1) + " A G\n";
        for (std::size_t b = 0; b < kIndividuals / 4; ++b) {
            unsigned byte = 0;
            // Individual 4b + k goes into bits 2k and 2k + 1. For variant 0 and byte 0 the codes
            // are 0, 3, 2, 1, which give 0 + 12 + 32 + 64 = 108.
            for (unsigned k = 0; k < 4; ++k) byte |= value(l, 4 * b + k) << (2 * k);
            f.bed += static_cast<char>(byte);
        }
    }
    const GenotypeData read = readText(f);
    ASSERT_EQ(read.loci.size(), kVariants);
    // Indexed by the 2-bit code, with A as A1 and G as A2: 0 is A1/A1, 1 missing, 2 the
    // heterozygote, 3 A2/A2.
    const std::vector<std::vector<std::string>> byValue = {{"A", "A"}, {".", "."}, {"A", "G"}, {"G", "G"}};
    // The variants sit at the block edges: 1023 ends the first block, 1024 opens the second, 2048
    // opens the third and 2499 ends the last, short one. The individuals cover all four places in
    // a byte and the last byte of a variant.
    for (std::size_t l : {std::size_t{0}, std::size_t{1023}, std::size_t{1024}, std::size_t{2048}, kVariants - 1})
        for (std::size_t i :
             {std::size_t{0}, std::size_t{1}, std::size_t{2}, std::size_t{3}, std::size_t{2049}, kIndividuals - 1})
            EXPECT_EQ(spelled(read.loci[l], i), byValue[value(l, i)]) << "variant " << l << ", individual " << i;
}

TEST(PlinkCalls, AMissingAlleleIsNoneAndAnUncarriedOneIsNotNamed) {
    // Three individuals and a padding call: hom A2, missing, hom A2.
    const std::string bed = kMagic + "\x37" + "\x37" + "\x37";
    // "0" and "." both stand for an allele that is not given, while T is a real allele without a
    // carrier. The three variants must come out the same apart from their names and places.
    const Fileset f{"f a 0 0 0 -9\nf b 0 0 0 -9\nf c 0 0 0 -9\n", "1 m1 0 1 0 G\n1 m2 0 2 . G\n1 m3 0 3 T G\n", bed};
    const GenotypeData read = readText(f);
    for (const LocusGenotypes& locus : read.loci) {
        SCOPED_TRACE(locus.name());
        ASSERT_EQ(locus.alleleCount(), 1u);
        EXPECT_EQ(locus.label(0), "G");
        EXPECT_EQ(spelled(locus, 0), (std::vector<std::string>{"G", "G"}));
        EXPECT_EQ(spelled(locus, 1), (std::vector<std::string>{".", "."}));
    }
}

TEST(PlinkFam, IdsAndPopulationsByTheFids) {
    struct Case {
        const char* what;
        std::string fam;
        std::vector<std::string> ids, populations;
        std::size_t notes;
    };
    // Ids gain the FID only where that tells individuals apart. In the row with one FID and IID
    // twice the prefix would not help, so both stay "a" and a note is still made. Populations are
    // listed in the order they first appear, and p1 stays one population when p2 stands between
    // its rows.
    const std::vector<Case> cases = {
        {"FID 0 (plink2)", "0 a 0 0 0 -9\n0 b 0 0 0 -9\n", {"a", "b"}, {}, 0},
        {"FID = IID (plink 1.9)", "a a 0 0 0 -9\nb b 0 0 0 -9\n", {"a", "b"}, {}, 0},
        {"families", "p1 a 0 0 0 -9\np2 b 0 0 0 -9\np1 c 0 0 0 -9\n", {"a", "b", "c"}, {"p1", "p2"}, 0},
        {"an IID in two families", "p1 a 0 0 0 -9\np2 a 0 0 0 -9\n", {"p1_a", "p2_a"}, {"p1", "p2"}, 1},
        {"one FID and IID twice", "p1 a 0 0 0 -9\np1 a 0 0 0 -9\n", {"a", "a"}, {"p1"}, 1},
        {"blank lines and tabs", "\np1\ta 0 0 0 -9\r\n\np1 b\t0 0 0 -9\n", {"a", "b"}, {"p1"}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::size_t n = c.ids.size();
        // Each variant takes the individuals divided by four, rounded up: 2 or 3 individuals give
        // (n + 3) / 4 = 1 byte. The zero bytes are valid calls, and only the .fam matters in these
        // cases.
        const GenotypeData read = readText({c.fam, "1 s 0 1 A C\n", kMagic + std::string((n + 3) / 4, '\0')});
        EXPECT_EQ(read.individualIds, c.ids);
        EXPECT_EQ(read.populations, c.populations);
        EXPECT_EQ(read.notes.size(), c.notes);
    }
    ReaderOptions unique;
    // With this option the second "a" is dropped from the result, but the .bed still holds its
    // call.
    unique.uniqueIndividuals = true;
    const GenotypeData once = readText({"p1 a 0 0 0 -9\np1 a 0 0 0 -9\np1 b 0 0 0 -9\n", "1 s 0 1 A C\n",
                                        kMagic + "\x38"},  // a: hom A1, a: het, b: hom A2
                                       unique);
    EXPECT_THAT(once.individualIds, ElementsAre("a", "b"));
    EXPECT_EQ(spelled(once.loci[0], 0), (std::vector<std::string>{"A", "A"}));
    // Shows that the dropped individual's two bits are skipped: 0x38 is 0b00111000, so b has code
    // 11, C/C. Taking the next two bits after the first "a" would give b the heterozygote A/C.
    EXPECT_EQ(spelled(once.loci[0], 1), (std::vector<std::string>{"C", "C"}));
    ReaderOptions population;
    // The FID "a" does occur in the file, but as it equals the IID it names no population, and the
    // error says so.
    population.populations = {"a"};
    EXPECT_THAT(errorOf({"a a 0 0 0 -9\n", "1 s 0 1 A C\n", kMagic + kZero}, population),
                HasSubstr("no populations to choose from: every FID is its individual's IID"));
}

TEST(PlinkBim, PlacesNamesAndGeneticPositions) {
    // One individual, so each of the four variants takes one byte of the .bed.
    const GenotypeData read =
        readText({"f a 0 0 0 -9\n", "1 rs1 0 100 A C\n1 . 1.5 250 A C\n2 rs3 0 7 A C\n0 . 0 0 A C\n",
                  kMagic + std::string(4, '\0')});
    ASSERT_EQ(read.loci.size(), 4u);
    // A variant whose id is "." is named after its place, as chromosome:position.
    EXPECT_EQ(read.loci[1].name(), "1:250");
    EXPECT_EQ(read.loci[1].chromosome(), "1");
    EXPECT_EQ(read.loci[1].position(), 250);
    // Chromosome 1 has a map, so its 0 cM is a position; chromosome 2 has only zeros: none.
    EXPECT_EQ(read.loci[0].geneticPosition(), std::optional<double>(0.0));
    // The 1.5 cM here is what turns the 0 of the variant before it into a real position. That can
    // be decided only once all the variants of a chromosome are known, not line by line.
    EXPECT_EQ(read.loci[1].geneticPosition(), std::optional<double>(1.5));
    EXPECT_EQ(read.loci[2].geneticPosition(), std::nullopt);
    // Chromosome 0: unknown.
    EXPECT_EQ(read.loci[3].chromosome(), "");
    EXPECT_EQ(read.loci[3].position(), 0);
}

TEST(PlinkErrors, MalformedFilesetsNameTheFileAndWhatIsWrong) {
    // The sound parts that the cases share. Each case changes what it tests and keeps the rest
    // consistent, so that the expected message is the one that comes up.
    const std::string fam = "f a 0 0 0 -9\nf b 0 0 0 -9\n";
    const std::string bim = "1 s1 0 1 A C\n1 s2 0 2 A C\n";
    // Two variants of two individuals take one byte each, so with the three opening bytes a
    // correct .bed has 5.
    const std::string calls = std::string(2, '\0');
    struct Case {
        const char* what;
        Fileset fileset;
        const char* message;
    };
    // In the cases of a copy that the .bim does not give, 0x0b is 0b1011: a is A2/A2 and b the
    // heterozygote, so b is the first with a copy of A1. 0x0c is 0b1100: a is A1/A1 and b is
    // A2/A2, so b is named again. "01" and "1" count as one allele because they are the same
    // number. The mode byte 0x00 needs a string built with its length, as a plain literal would
    // end there.
    const std::vector<Case> cases = {
        {"wrong magic",
         {fam, bim, "\x6c\x1c\x01" + calls},
         "t.bed: not a PLINK .bed: it does not open with the bytes 0x6c 0x1b 0x01"},
        {"empty .bed", {fam, bim, ""}, "t.bed: not a PLINK .bed"},
        {"no mode byte", {fam, bim, "\x6c\x1b"}, "t.bed: the .bed ends before its mode byte"},
        {"individual-major",
         {fam, bim, std::string("\x6c\x1b\x00", 3) + calls},
         "t.bed: an individual-major .bed (mode byte 0x00"},
        {"unknown mode", {fam, bim, "\x6c\x1b\x02" + calls}, "t.bed: unknown .bed mode byte 0x02"},
        {"gzip .bed", {fam, bim, "\x1f\x8b\x08" + calls}, "t.bed: the .bed is gzip-compressed"},
        {"truncated .bed",
         {fam, bim, kMagic + kZero},
         "t.bed: the file has 4 bytes, but 2 variants (.bim) of 2 individuals (.fam) take 3 + 2 x 1 = 5: it is "
         "truncated"},
        {"long .bed",
         {fam, bim, kMagic + calls + "x"},
         "t.bed: the file has 6 bytes, but 2 variants (.bim) of 2 individuals (.fam) take 3 + 2 x 1 = 5"},
        {"short .bim line",
         {fam, "1 s1 0 1 A C\n1 s2 0 2 A\n", kMagic + calls},
         "t.bim line 2: expected 6 fields (chromosome id cM position A1 A2), found 5"},
        {"cM no number",
         {fam, "1 s1 x 1 A C\n", kMagic + kZero},
         "t.bim line 1: the genetic position \"x\" is no number (cM)"},
        {"negative position",
         {fam, "1 s1 0 -4 A C\n", kMagic + kZero},
         "t.bim line 1: the position \"-4\" is no whole number of 0 or more"},
        {"A1 is A2",
         {fam, "1 s1 0 1 A C\n1 s2 0 2 01 1\n", kMagic + calls},
         "t.bim line 2: A1 and A2 are one allele, \"01\""},
        {"empty .bim", {fam, "\n", kMagic}, "t.bim: no variants"},
        {"long .fam line",
         {"f a 0 0 0 -9\nf b 0 0 0 -9 7\n", bim, kMagic + calls},
         "t.fam line 2: expected 6 fields (FID IID father mother sex phenotype), found 7"},
        {"empty .fam", {"", bim, kMagic}, "t.fam: no individuals"},
        // Allele counts that do not fit the .bim: a call of an allele it gives as none.
        {"a copy of no A1",
         {fam, "1 s1 0 1 0 C\n1 s2 0 2 A C\n", kMagic + "\x0b" + kZero},
         "t.bim line 1: variant s1 gives no A1 (\"0\"), but the .bed gives individual \"b\" a copy of it"},
        {"a copy of no A2",
         {fam, "1 s1 0 1 A C\n1 s2 0 2 A .\n", kMagic + kZero + "\x0c"},
         "t.bim line 2: variant s2 gives no A2 (\".\"), but the .bed gives individual \"b\" a copy of it"},
        {"a population not in the file",
         {"p a 0 0 0 -9\n", "1 s1 0 1 A C\n", kMagic + kZero},
         "t.fam: no population \"q\" (the file has: p)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ReaderOptions options;
        // The options are tied to the case by its text, so the two strings have to be changed
        // together.
        if (std::string(c.what) == "a population not in the file") options.populations = {"q"};
        // Most messages are matched in part, but they open with the file and, for the text files,
        // the line at fault.
        EXPECT_THAT(errorOf(c.fileset, options), HasSubstr(c.message));
    }
}

// ---- the fileset on disk, through the front door

class PlinkFiles : public ::testing::Test {
protected:
    // Works on copies under another name, so a test may delete or add files without touching the
    // fixtures. GoogleTest calls this before each test with a new fixture object, so one test's
    // deletions do not reach the next.
    void SetUp() override {
        for (const char* ext : {".bed", ".bim", ".fam"})
            fs::copy_file(data(std::string("families") + ext), prefix() + ext);
    }
    std::string prefix() const { return (folder_ / "cats").string(); }
    // Hides the free function of the same name. This one goes through readGenotypeFile, and it
    // catches std::runtime_error because the failures here include files that cannot be opened and
    // options that do not fit the format.
    std::string errorOf(const std::string& path, std::optional<InputFormat> format = std::nullopt,
                        const ReaderOptions& options = {}) const {
        try {
            readGenotypeFile(path, format, options);
        } catch (const std::runtime_error& error) {
            return error.what();
        }
        return "";
    }
    velkonar::testing::TemporaryFolder folder_;
};

TEST_F(PlinkFiles, NamedByTheBedOrThePrefixTold) {
    // The bare prefix names no existing file, so without a format told it has to be recognized by
    // the files beside it.
    for (const auto& [path, format] :
         std::vector<std::pair<std::string, std::optional<InputFormat>>>{{prefix(), std::nullopt},
                                                                         {prefix() + ".bed", std::nullopt},
                                                                         {prefix(), InputFormat::Plink},
                                                                         {prefix() + ".bed", InputFormat::Plink}}) {
        SCOPED_TRACE(path);
        const GenotypeFile file = readGenotypeFile(path, format, {});
        EXPECT_EQ(file.format, InputFormat::Plink);
        EXPECT_STREQ(file.formatLabel(), "PLINK");
        // Has to hold before the genotypes are dereferenced below.
        ASSERT_TRUE(file.genotypes);
        EXPECT_EQ(file.genotypes->loci.size(), 5u);
        // The reader's notes are passed on unchanged to the file's own notes.
        EXPECT_EQ(file.notes, file.genotypes->notes);
    }
}

TEST_F(PlinkFiles, RefusesWhatIsNoFilesetOfPlainFiles) {
    const std::string bed = prefix() + ".bed";
    std::ifstream in(bed, std::ios::binary);
    // The extra parentheses around the first iterator keep the line from being parsed as a
    // function declaration.
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::string gzipped =
        velkonar::testing::writeCompressed(prefix() + ".bed.gz", bytes, velkonar::testing::Compression::Gzip);
    // With no format told, the compressed data is recognized by its content and refused with
    // advice. With PLINK told, as in the next check, the message is another one.
    EXPECT_THAT(errorOf(gzipped), HasSubstr("compressed PLINK .bed data; a PLINK fileset is read from its plain"));
    EXPECT_THAT(errorOf(gzipped, InputFormat::Plink), HasSubstr("the .bed is gzip-compressed"));
    // Here the input is recognized from the bytes supplied on standard input.
    EXPECT_THAT(velkonar::testing::withStandardInput(bytes, [&] { return errorOf("-"); }),
                HasSubstr("standard input: PLINK .bed data cannot come from standard input"));
    // With the format told, "-" is refused and no input is supplied. A fileset is three files,
    // which one stream cannot carry.
    EXPECT_THAT(errorOf("-", InputFormat::Plink),
                HasSubstr("standard input: PLINK data cannot come from standard input"));
    // From here on the fileset has no .bim, so the checks that need it whole stand above.
    fs::remove(prefix() + ".bim");
    EXPECT_THAT(errorOf(prefix()), HasSubstr(prefix() + ".bim: cannot open the file (No such file or directory)"));
    // None of the three files exists under this prefix, and the message names the .bed, so that is
    // the one tried first.
    EXPECT_THAT(errorOf(prefix() + "-none", InputFormat::Plink),
                HasSubstr(prefix() + "-none.bed: cannot open the file (No such file or directory)"));
    // The options of other formats name PLINK.
    ReaderOptions samples;
    samples.samplesFile = "names.txt";
    // The .bim is already gone, yet the complaint is about the option: options are checked against
    // the format before the .bim is opened. names.txt does not have to exist either.
    EXPECT_EQ(errorOf(bed, std::nullopt, samples),
              "--samples: only for VCF/BCF input, and " + bed + " is read as PLINK");
    ReaderOptions missing;
    missing.missing = "-9";
    EXPECT_EQ(errorOf(prefix(), InputFormat::Plink, missing), "--missing: only for STRUCTURE and genotype-table input");
}

}  // namespace
}  // namespace velkonar::genotypes
