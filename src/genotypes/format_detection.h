// Which reader a genotype file needs, told from its content.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace velkonar::genotypes {

enum class InputFormat { Genepop, Structure, GenotypeTable, Vcf, FrequencyTable };

// The names --format takes: genepop, structure, table (csv, tsv), vcf (bcf), frequencies
// (freq). Case does not matter.
std::optional<InputFormat> formatNamed(std::string_view name);
const char* formatName(InputFormat format);

// Looks at the start of the file:
//  - gzip or BGZF data, BCF, or a line "##fileformat=VCF..." or "#CHROM...": VCF;
//  - a line "Pop" (any case) after the first line: GENEPOP;
//  - a header naming the columns locus, allele and frequency (or freq), or opening with
//    "allele": a frequency table;
//  - a first line with commas or semicolons, or tab-separated with as many cells as the
//    line after it and a cell that is not a number: a genotype table;
//  - anything else: STRUCTURE.
// Throws GenotypeInputError when the file cannot be read or is empty.
InputFormat detectFormat(const std::string& path);

}  // namespace velkonar::genotypes
