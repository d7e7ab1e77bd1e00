// Which reader a genotype file needs, told from its content.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "genotypes/text_input.h"

namespace velkonar::genotypes {

enum class InputFormat { Genepop, Structure, GenotypeTable, Vcf, FrequencyTable };

// The names --format takes: genepop, structure, table (csv, tsv), vcf (bcf), frequencies
// (freq). Case does not matter.
std::optional<InputFormat> formatNamed(std::string_view name);
const char* formatName(InputFormat format);

// Looks at the start of the content, decompressed when it is gzip or BGZF data:
//  - what htslib takes for VCF or BCF, or a first line "##fileformat=VCF..." or "#CHROM...":
//    VCF;
//  - a line "Pop" (any case) after the first line: GENEPOP;
//  - a header naming the columns locus, allele and frequency (or freq), or opening with
//    "allele": a frequency table;
//  - a first line with commas or semicolons, or tab-separated with as many cells as the
//    line after it and a cell that is not a number: a genotype table;
//  - anything else: STRUCTURE.
// It reads at most 200 000 lines or 32 MiB, and leaves `input` at its start (what it read is
// read again). Throws GenotypeInputError when the input cannot be read or is empty.
InputFormat detectFormat(TextInput& input);
// The same for the file at `path` ("-": standard input, which it consumes).
InputFormat detectFormat(const std::string& path);

}  // namespace velkonar::genotypes
