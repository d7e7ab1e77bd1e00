// Writing individuals' genotypes as VCF or GENEPOP, from plain records: the loci with their
// alleles' spellings, the individuals' ids, and every individual's call at every locus.
// What the files hold reads back through readGenotypeFile() as written.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace velkonar::genotypes {

// The second allele of a haploid call (the value of the pairs code's kHaploidCall, so that
// its calls are written as they are).
inline constexpr std::uint16_t kWrittenHaploid = 0xFFFF;

// One call: two allele numbers (1-based, in the order of the locus's spellings; 0 an untyped
// gene), or a haploid's allele (0 untyped) and kWrittenHaploid.
struct WrittenCall {
    std::uint16_t first = 0;
    std::uint16_t second = 0;
};

struct WrittenLocus {
    std::string name;
    std::vector<std::string> alleles;  // allele number k is spelled alleles[k - 1]
    // Where a VCF places it; an empty chromosome: made up (see writeVcf).
    std::string chromosome;
    std::int64_t position = 0;
};

struct WrittenGenotypes {
    std::vector<WrittenLocus> loci;
    std::vector<std::string> individualIds;
    std::vector<std::vector<WrittenCall>> calls;  // [individual][locus]
};

// VCF 4.2: one record per locus, ID its name, REF its first allele, ALT the others ("."
// for a locus of one allele), alleles spelled as given (they should be VCF alleles: bases,
// or <symbolic> names), FORMAT GT alone: "0/1", "./1", "./."; a haploid "1" or ".".
// A locus without a chromosome is placed on chromosome "1" at position 1 + its index
// among the loci, so that records keep the loci's order; every chromosome gets a ##contig
// line. Throws std::invalid_argument for an allele number outside its locus, a locus
// without alleles, or records of other sizes than the loci and individuals.
void writeVcf(std::ostream& out, const WrittenGenotypes& genotypes);

// GENEPOP: the title line, the locus names one a line, one Pop section, and each individual
// as "ID , " and its genotypes. Alleles are numeric codes of 2 digits per gene, or 3 when a
// code exceeds 99: a locus whose spellings are all distinct whole numbers from 1 to 999 keeps
// them (microsatellite sizes), any other its allele numbers. A haploid's genotype has one
// code, an untyped gene code 0 ("00", "0000"). Ids must hold no comma and the first two
// should differ (GENEPOP reads a section whose first two ids agree as labelled by them).
// Throws std::invalid_argument as writeVcf, and for a locus of more than 999 alleles.
void writeGenepop(std::ostream& out, const WrittenGenotypes& genotypes, std::string_view title);

}  // namespace velkonar::genotypes
