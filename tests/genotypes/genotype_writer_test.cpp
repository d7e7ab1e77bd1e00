// Genotypes written as VCF and GENEPOP read back through the repo's own reader as written:
// loci, places, ids, and every call with its ploidy, untyped genes included.
#include "genotypes/genotype_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "genotypes/genotype_file.h"
#include "genotypes/text_lines.h"
#include "support/temp_dir.h"

namespace velkonar::genotypes {
namespace {

constexpr std::uint16_t H = kWrittenHaploid;

// Three loci: a SNP placed by the caller, a three-allele locus and microsatellite sizes
// that GENEPOP keeps (one above 99, so 3 digits), both placed by the writer.
WrittenGenotypes fixture(bool haploid) {
    WrittenGenotypes g;
    g.loci = {{"rs1", {"A", "G"}, "chr2", 1500},
              {"snp3", {"C", "T", "TA"}, "", 0},
              {"ms1", {"152", "96", "160"}, "", 0}};
    g.individualIds = {"ind1", "ind2", "ind3"};
    if (haploid)
        g.calls = {{{2, H}, {3, H}, {1, H}}, {{1, H}, {0, H}, {2, H}}, {{0, H}, {1, H}, {3, H}}};
    else
        g.calls = {{{1, 2}, {3, 3}, {2, 3}}, {{2, 2}, {0, 0}, {1, 1}}, {{0, 1}, {1, 3}, {3, 0}}};
    return g;
}

// The copies of a call as spellings, sorted, "" for an untyped copy. GENEPOP codes are
// numbers, written with leading zeros: they compare by value.
std::vector<std::string> spelled(const LocusGenotypes& locus, std::size_t individual, bool numeric) {
    std::vector<int> genes;
    locus.copies(individual, genes);
    std::vector<std::string> out;
    for (int gene : genes) {
        if (gene == kMissingGene) out.emplace_back();
        else if (numeric) out.push_back(std::to_string(*parseInteger(locus.label(gene))));
        else out.push_back(locus.label(gene));
    }
    std::sort(out.begin(), out.end());
    return out;
}

std::vector<std::string> expected(const WrittenLocus& locus, WrittenCall c, bool genepop) {
    const auto spell = [&](std::uint16_t allele) -> std::string {
        if (allele == 0) return "";
        // GENEPOP keeps the sizes of the microsatellite and numbers the bases' alleles.
        if (genepop && locus.name != "ms1") return std::to_string(allele);
        return locus.alleles[allele - 1u];
    };
    std::vector<std::string> out{spell(c.first)};
    if (c.second != H) out.push_back(spell(c.second));
    std::sort(out.begin(), out.end());
    return out;
}

TEST(GenotypeWriter, FilesReadBackAsWritten) {
    struct Case {
        InputFormat format;
        bool haploid;
    };
    const Case cases[] = {{InputFormat::Vcf, false}, {InputFormat::Vcf, true},
                          {InputFormat::Genepop, false}, {InputFormat::Genepop, true}};
    const testing::TemporaryFolder folder;
    for (const Case& c : cases) {
        const bool genepop = c.format == InputFormat::Genepop;
        SCOPED_TRACE(std::string(genepop ? "GENEPOP" : "VCF") + (c.haploid ? " haploid" : " diploid"));
        const WrittenGenotypes g = fixture(c.haploid);
        const std::string path = (folder / (genepop ? "out.gen" : "out.vcf")).string();
        {
            std::ofstream out(path);
            if (genepop) writeGenepop(out, g, "simulated");
            else writeVcf(out, g);
        }
        // Read as the content shows, so that the files are also recognised as their format.
        const GenotypeFile file = readGenotypeFile(path, std::nullopt, {});
        EXPECT_EQ(file.format, c.format);
        ASSERT_TRUE(file.genotypes);
        const GenotypeData& data = *file.genotypes;
        EXPECT_EQ(data.notes, std::vector<std::string>{});
        EXPECT_EQ(data.individualIds, g.individualIds);
        ASSERT_EQ(data.loci.size(), g.loci.size());
        for (std::size_t l = 0; l < g.loci.size(); ++l) {
            const LocusGenotypes& locus = data.loci[l];
            EXPECT_EQ(locus.name(), g.loci[l].name);
            if (!genepop) {
                EXPECT_EQ(locus.chromosome(), l == 0 ? "chr2" : "1");
                EXPECT_EQ(locus.position(), l == 0 ? 1500 : static_cast<std::int64_t>(l + 1));
            }
            for (std::size_t i = 0; i < g.individualIds.size(); ++i) {
                const WrittenCall w = g.calls[i][l];
                EXPECT_EQ(locus.ploidy(i), w.second == H ? 1 : 2) << locus.name() << " " << i;
                EXPECT_EQ(spelled(locus, i, genepop), expected(g.loci[l], w, genepop))
                    << locus.name() << " " << i;
            }
        }
    }
}

TEST(GenotypeWriter, GenepopUsesTwoDigitsWhenTheCodesFitAndRejectsBadCalls) {
    WrittenGenotypes g;
    g.loci = {{"a", {"A", "C"}, "", 0}, {"b", {"12", "14"}, "", 0}};
    g.individualIds = {"x", "y"};
    g.calls = {{{1, 2}, {2, 2}}, {{0, 0}, {1, 0}}};
    std::ostringstream out;
    writeGenepop(out, g, "t");
    EXPECT_EQ(out.str(), "t\na\nb\nPop\nx , 0102 1414\ny , 0000 1200\n");

    g.calls[1][0] = {3, 1};
    std::ostringstream ignored;
    EXPECT_THROW(writeGenepop(ignored, g, "t"), std::invalid_argument);
    EXPECT_THROW(writeVcf(ignored, g), std::invalid_argument);
    g.calls[1][0] = {1, 1};
    g.calls[1].pop_back();
    EXPECT_THROW(writeVcf(ignored, g), std::invalid_argument);
}

}  // namespace
}  // namespace velkonar::genotypes
