/*
 * Writes genotype records as VCF or GENEPOP text. Both writers first pass the records through
 * checkShape(), and then index alleles and calls without further tests. Allele numbers count from
 * 1, with 0 for an untyped gene, and are translated on output: to 0-based indexes for VCF, to
 * fixed-width numeric codes for GENEPOP. The GENEPOP codes are worked out for all loci before any
 * output, because the largest one sets the width for the whole file.
 */
#include "genotypes/genotype_writer.h"

#include <algorithm>
#include <set>
#include <stdexcept>

#include "genotypes/text_lines.h"

namespace velkonar::genotypes {
namespace {

// Runs before the first byte is written, so records it refuses leave the stream untouched. The
// writers depend on it for a first allele at each locus and for allele numbers within range.
void checkShape(const WrittenGenotypes& g) {
    if (g.calls.size() != g.individualIds.size())
        throw std::invalid_argument("genotypes of " + std::to_string(g.calls.size()) + " individuals for " +
                                    std::to_string(g.individualIds.size()) + " ids");
    for (const WrittenLocus& locus : g.loci)
        if (locus.alleles.empty()) throw std::invalid_argument("locus " + locus.name + " has no alleles");
    for (std::size_t i = 0; i < g.calls.size(); ++i) {
        if (g.calls[i].size() != g.loci.size())
            throw std::invalid_argument("individual " + g.individualIds[i] + " has calls at " +
                                        std::to_string(g.calls[i].size()) + " loci, not " +
                                        std::to_string(g.loci.size()));
        for (std::size_t l = 0; l < g.loci.size(); ++l) {
            const WrittenCall c = g.calls[i][l];
            const std::size_t n = g.loci[l].alleles.size();
            // With two alleles 0, 1 and 2 pass and 3 fails. The haploid mark is excused as the
            // second allele only.
            if (c.first > n || (c.second != kWrittenHaploid && c.second > n))
                throw std::invalid_argument("individual " + g.individualIds[i] + " has an allele outside locus " +
                                            g.loci[l].name);
        }
    }
}

// A VCF gene: the 0-based allele index, "." untyped.
void vcfGene(std::ostream& out, std::uint16_t allele) {
    if (allele == 0) out << '.';
    else out << allele - 1;
}

// The GENEPOP code of each allele of a locus: its spelling where every spelling is a
// distinct number in 1..999, else its number.
std::vector<int> genepopCodes(const WrittenLocus& locus) {
    // One unsuitable spelling puts the whole locus on allele numbers, as mixing the two could give
    // two alleles one code. 120 and 124 stay as they are; 120 and A become 1 and 2, and so do 7
    // and 07, which are the same number.
    std::vector<int> codes;
    std::set<long long> seen;
    for (const std::string& spelling : locus.alleles) {
        // Signed spellings are refused before parsing, so that "+5" does not pass for 5.
        const std::optional<long long> value = spelling.empty() || spelling[0] == '+' || spelling[0] == '-'
                                                   ? std::nullopt
                                                   : parseInteger(spelling);
        if (!value || *value < 1 || *value > 999 || !seen.insert(*value).second) {
            codes.clear();
            break;
        }
        codes.push_back(static_cast<int>(*value));
    }
    if (!codes.empty()) return codes;
    // Matters for allele numbers alone, since distinct spellings from 1 to 999 cannot exceed 999.
    if (locus.alleles.size() > 999)
        throw std::invalid_argument("locus " + locus.name + " has more alleles than GENEPOP's 3-digit codes hold");
    for (std::size_t k = 1; k <= locus.alleles.size(); ++k) codes.push_back(static_cast<int>(k));
    return codes;
}

// Pads with zeros, 7 at width 3 giving 007. The width must be at least the number of digits, or
// the unsigned subtraction wraps round.
void genepopCode(std::ostream& out, int code, int width) {
    const std::string digits = std::to_string(code);
    out << std::string(static_cast<std::size_t>(width) - digits.size(), '0') << digits;
}

}  // namespace

void writeVcf(std::ostream& out, const WrittenGenotypes& g) {
    checkShape(g);
    out << "##fileformat=VCFv4.2\n";
    // Chromosomes are kept in order of first appearance. Loci without one share the entry "1" with
    // loci that name it themselves.
    std::vector<std::string> contigs;
    for (const WrittenLocus& locus : g.loci) {
        const std::string chromosome = locus.chromosome.empty() ? "1" : locus.chromosome;
        if (std::find(contigs.begin(), contigs.end(), chromosome) == contigs.end()) contigs.push_back(chromosome);
    }
    for (const std::string& contig : contigs) out << "##contig=<ID=" << contig << ">\n";
    out << "##FORMAT=<ID=GT,Number=1,Type=String,Description=\"Genotype\">\n";
    out << "#CHROM\tPOS\tID\tREF\tALT\tQUAL\tFILTER\tINFO\tFORMAT";
    for (const std::string& id : g.individualIds) out << '\t' << id;
    out << '\n';
    for (std::size_t l = 0; l < g.loci.size(); ++l) {
        const WrittenLocus& locus = g.loci[l];
        // The index runs over all loci, placed or not, so a third locus without a chromosome
        // stands at position 3.
        if (locus.chromosome.empty()) out << "1\t" << l + 1;
        else out << locus.chromosome << '\t' << locus.position;
        out << '\t' << locus.name << '\t' << locus.alleles[0] << '\t';
        if (locus.alleles.size() == 1) out << '.';
        for (std::size_t a = 1; a < locus.alleles.size(); ++a) out << (a > 1 ? "," : "") << locus.alleles[a];
        out << "\t.\tPASS\t.\tGT";
        for (const std::vector<WrittenCall>& calls : g.calls) {
            const WrittenCall c = calls[l];
            out << '\t';
            vcfGene(out, c.first);
            // A haploid call ends after its one gene, with no slash: allele 2 is written as 1.
            if (c.second == kWrittenHaploid) continue;
            out << '/';
            vcfGene(out, c.second);
        }
        out << '\n';
    }
}

void writeGenepop(std::ostream& out, const WrittenGenotypes& g, std::string_view title) {
    checkShape(g);
    std::vector<std::vector<int>> codes;
    // One width serves the whole file: a single code above 99 at any locus turns 07 into 007 at
    // all the others.
    int width = 2;
    for (const WrittenLocus& locus : g.loci) {
        codes.push_back(genepopCodes(locus));
        if (*std::max_element(codes.back().begin(), codes.back().end()) > 99) width = 3;
    }
    out << title << '\n';
    for (const WrittenLocus& locus : g.loci) out << locus.name << '\n';
    out << "Pop\n";
    for (std::size_t i = 0; i < g.calls.size(); ++i) {
        out << g.individualIds[i] << " ,";
        for (std::size_t l = 0; l < g.loci.size(); ++l) {
            const WrittenCall c = g.calls[i][l];
            // Code 0 is free for untyped genes because allele codes start at 1.
            const auto code = [&](std::uint16_t allele) {
                return allele == 0 ? 0 : codes[l][static_cast<std::size_t>(allele) - 1];
            };
            out << ' ';
            genepopCode(out, code(c.first), width);
            // The length of the field tells the ploidy: at width 3 a haploid 120 stays 120, while
            // a diploid has six digits, such as 120124.
            if (c.second != kWrittenHaploid) genepopCode(out, code(c.second), width);
        }
        out << '\n';
    }
}

}  // namespace velkonar::genotypes
