// What the genotype readers hand on: the individuals' genotypes, locus by locus, in the
// compact form of LocusGenotypes, with the individuals' ids and populations; and the errors
// the readers raise.
//
// Allele tallies and frequencies are computed from the genotypes (LocusGenotypes::tally()).
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "genotypes/locus_genotypes.h"

namespace velkonar::genotypes {

// Malformed or unusable genotype input. `what()` is the whole diagnostic, already naming the
// file, the line (and column or locus where it helps) and what was expected.
struct GenotypeInputError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Reading options that do not fit the file (an option of another format, say). `what()` is
// the whole diagnostic, naming the command-line option ("--samples: only for VCF/BCF input,
// and cats.gen is read as GENEPOP").
struct ReaderOptionError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// "FILE line N: WHAT", or "FILE line N, column C: WHAT" when `column` is above 0; a
// `line` of 0 leaves the line out ("FILE: WHAT").
[[noreturn]] void inputError(std::string_view file, long long line, std::string_view what,
                             long long column = 0);

// The format a genotype file was read as.
enum class GenotypeFormat { Genepop, Structure, GenotypeTable, Vcf, Bcf };

// "GENEPOP", "STRUCTURE", "genotype table", "VCF", "BCF".
const char* formatName(GenotypeFormat format);

// Everything a genotype file gave: the individuals read (those of the populations asked for,
// or all), in file order, and their genotypes at every locus.
struct GenotypeData {
    GenotypeFormat format = GenotypeFormat::Genepop;
    std::vector<LocusGenotypes> loci;  // in file order; each has a call for every individual
    // One id per individual as the file gives it (VCF: the sample name); empty for files
    // without an id column (STRUCTURE without "id").
    std::vector<std::string> individualIds;
    // The populations read, in file order, and each individual's, as an index into them;
    // both empty when the file has no populations (VCF, tables and STRUCTURE files without a
    // population column).
    std::vector<std::string> populations;
    std::vector<std::uint32_t> populationOf;
    // Every population of the file, read or not, in file order.
    std::vector<std::string> populationsInFile;

    std::size_t individualCount() const { return individualIds.size(); }
};

// A locus of an allele-frequency table, as the table gives it.
struct TableLocus {
    std::string name;
    std::vector<std::string> alleles;
    std::vector<double> frequencies;  // in table order, rescaled when asked
};

// Which individuals count, and how a reader is to read its format. Each reader uses the
// fields of its own format; readGenotypeFile() (genotype_file.h) checks that those given fit
// the format, the readers themselves do not.
struct ReaderOptions {
    // Populations whose individuals count; empty: all of them, pooled. GENEPOP sections are
    // named by the id of their first individual or by their 1-based number; STRUCTURE and
    // tables by the value of their population column. A name matching no population is an
    // error naming it.
    std::vector<std::string> populations;
    // STRUCTURE: the missing-data code (default -9); tables also take it beside their own.
    std::optional<std::string> missing;
    // STRUCTURE: the leading columns before the genotypes, each "id", "pop" or any other word
    // for a column that is skipped. Default "id,pop".
    std::vector<std::string> structureColumns;
    // STRUCTURE: rows per individual, 1 or 2; 0 tells it from the data.
    int structureRows = 0;
    // VCF/BCF: sample list (file of names, one per line, or a "^" first for exclusion),
    // regions and targets as the htslib tools take them, and whether records whose FILTER is
    // neither PASS nor "." count.
    std::optional<std::string> samplesFile;
    std::optional<std::string> regions;
    bool regionsIsFile = false;
    std::optional<std::string> targets;
    bool targetsIsFile = false;
    bool allFilters = false;
    // Frequency tables: rescale each locus to sum 1 instead of rejecting one that does not.
    bool rescale = false;
};

// Whether population `name` (1-based `number` in file order) is among those asked for; every
// population counts when none is asked for. With `byNumber`, an asked name that is a
// decimal number selects the population of that number too (GENEPOP).
bool populationWanted(const std::vector<std::string>& wanted, std::string_view name,
                      std::int64_t number, bool byNumber);

// Checks the populations asked for against every population of the file (`inFile`, in file
// order), in the order asked: the first one that names none is an error
// "FILE: no population NAME (the file has: A, B, ...)".
void checkPopulationsFound(std::string_view file, const std::vector<std::string>& wanted,
                           const std::vector<std::string>& inFile, bool byNumber);

}  // namespace velkonar::genotypes
