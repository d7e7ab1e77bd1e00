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
enum class GenotypeFormat { Genepop, Structure, GenotypeTable, Vcf, Bcf, Plink };

// "GENEPOP", "STRUCTURE", "genotype table", "VCF", "BCF", "PLINK".
const char* formatName(GenotypeFormat format);

// Where one call is: its locus and individual, as indices into GenotypeData.
struct CallPlace {
    std::size_t locus = 0;
    std::size_t individual = 0;
};

// The ploidy of the typed calls of a file: every one haploid, every one diploid, every one of
// more copies (VCF), or a mixture; None when no call is typed. Calls with no typed copy do not
// count ("0000" and "./." say nothing of the individual's ploidy).
enum class Ploidy { None, Haploid, Diploid, Higher, Mixed };

struct PloidySummary {
    Ploidy ploidy = Ploidy::None;
    // The first typed call of each ploidy, in locus order and then individual order.
    std::optional<CallPlace> haploid, diploid, higher;
};

// Everything a genotype file gave: the individuals read (those of the populations asked for,
// or all), in file order, and their genotypes at every locus.
struct GenotypeData {
    GenotypeFormat format = GenotypeFormat::Genepop;
    std::vector<LocusGenotypes> loci;  // in file order; each has a call for every individual
    // One id per individual as the file gives it (VCF: the sample name; PLINK: the IID, or
    // FID_IID where IIDs repeat across families); empty for files without an id column
    // (STRUCTURE without "id").
    std::vector<std::string> individualIds;
    // The populations read, in file order, and each individual's, as an index into them;
    // both empty when the file has no populations (VCF, tables and STRUCTURE files without a
    // population column, PLINK filesets whose FIDs group no one: every FID 0 or its IID).
    std::vector<std::string> populations;
    std::vector<std::uint32_t> populationOf;
    // Every population of the file, read or not, in file order.
    std::vector<std::string> populationsInFile;
    // What the reader noticed that the user should hear of though the file was read: ids given
    // to more than one individual, a layout told from the data, records skipped by FILTER.
    // Each is one line, naming the file as diagnostics do ("FILE: ...").
    std::vector<std::string> notes;

    std::size_t individualCount() const { return individualIds.size(); }
    // The ploidy of the typed calls (a pass over every call).
    PloidySummary ploidySummary() const;
    // How a message names a call: "individual \"ID\" at locus NAME", or "individual number N
    // at locus NAME" (N counting from 1 among those read) when the file gives no id.
    std::string describe(const CallPlace& place) const;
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
    // named by their 1-based number ("2"), or by the id of their first individual: "id:NAME",
    // or a bare NAME that is not a number (a number always names a section by its place);
    // STRUCTURE and tables by the value of their population column, PLINK by the FID. A name
    // matching no population is an error naming it.
    std::vector<std::string> populations;
    // GENEPOP, STRUCTURE and tables: of the individuals that share an id, only the first
    // counts (the others are still checked). Otherwise each counts, and a note names the ids.
    // GENEPOP ids that label a whole section (its first two individuals and others share
    // them, as files that name each individual by its population) are no individual ids.
    bool uniqueIndividuals = false;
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
// population counts when none is asked for. With `byNumber` (GENEPOP), an asked name that is
// a decimal number selects the population of that number only, and "id:NAME" the population
// named NAME.
inline constexpr std::string_view kFirstIdPrefix = "id:";
bool populationWanted(const std::vector<std::string>& wanted, std::string_view name,
                      std::int64_t number, bool byNumber);

// Checks the populations asked for against every population of the file (`inFile`, in file
// order), in the order asked: the first one that names none is an error
// "FILE: no population NAME (the file has: A, B, ...)"; with `byNumber`, a number names the
// count of populations instead.
void checkPopulationsFound(std::string_view file, const std::vector<std::string>& wanted,
                           const std::vector<std::string>& inFile, bool byNumber);

}  // namespace velkonar::genotypes
