// Which reader a genotype file needs, told from its content.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "genotypes/text_input.h"

namespace velkonar::genotypes {

enum class InputFormat { Genepop, Structure, GenotypeTable, Vcf, FrequencyTable, Plink };

// The names --format takes: genepop, structure, table (csv, tsv), vcf (bcf), frequencies
// (freq), plink (bed). Case does not matter.
std::optional<InputFormat> formatNamed(std::string_view name);
const char* formatName(InputFormat format);

// Looks at the start of the content, decompressed when it is gzip or BGZF data:
//  - what htslib takes for VCF or BCF, or a first line "##fileformat=VCF..." or "#CHROM...":
//    VCF;
//  - the bytes 0x6c 0x1b that open a PLINK .bed: PLINK (whose reader wants the fileset's
//    plain files, by path: see readGenotypeFile());
//  - a Pop line ("Pop", "POP 1", any case) after the first line: GENEPOP;
//  - a header naming the columns locus, allele and frequency (or freq, or count), or opening
//    with "allele": a frequency table;
//  - a header of tab-, comma- or semicolon-separated columns that ends in the column pairs of
//    loci (after GenAlEx's two lines of counts and title, where they open the file); with
//    tabs, the header must name a column and be as long as the row after it: a genotype
//    table;
//  - blank-separated rows without commas whose first (after a shorter header) ends in an
//    integer: STRUCTURE.
// Content that fits none of these is an error naming the formats it may be and why each does
// not fit, asking for --format: a guess would have the reader describe the wrong format.
// It reads at most 200 000 lines or 32 MiB, and leaves `input` at its start (what it read is
// read again). Throws GenotypeInputError when the input cannot be read, is empty, is UTF-16
// text, or fits no format.
InputFormat detectFormat(TextInput& input);
// The same for the file at `path` ("-": standard input, which it consumes).
InputFormat detectFormat(const std::string& path);

}  // namespace velkonar::genotypes
