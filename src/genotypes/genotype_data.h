// What the genotype readers hand on: per locus, the tally of typed gene copies by allele and
// the counts a summary needs; and the error every reader raises on malformed input.
//
// A tally holds counts only, never the genotypes, so memory grows with the number of loci
// and alleles and not with the number of individuals.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace velkonar::genotypes {

// Malformed or unusable genotype input. `what()` is the whole diagnostic, already naming the
// file, the line (and column or locus where it helps) and what was expected.
struct GenotypeInputError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// "FILE line N: WHAT", or "FILE line N, column C: WHAT" when `column` is above 0; a
// `line` of 0 leaves the line out ("FILE: WHAT").
[[noreturn]] void inputError(std::string_view file, long long line, std::string_view what,
                             long long column = 0);

// How the alleles of a locus are put in order when the frequencies are written.
enum class AlleleOrder {
    ByCode,    // codes that are numbers in ascending numeric order, then the other codes in
               // byte order (microsatellite sizes, SNP bases)
    AsListed,  // the order in which the alleles were first named (VCF: REF, then ALT)
};

inline constexpr int kMissingGene = -1;

// Counts of one locus.
class LocusTally {
public:
    explicit LocusTally(std::string name, AlleleOrder order = AlleleOrder::ByCode);

    const std::string& name() const { return name_; }
    AlleleOrder order() const { return order_; }

    // The allele number of a code, as the file spells it; a new code gets the next number.
    // Codes that are decimal integers are one allele whatever their leading zeros ("093" and
    // "93"); the label kept is the first spelling met. `code` must not be empty.
    int allele(std::string_view code);

    // Adds the genotype of one individual: its gene copies (one for a haploid entry, two for
    // a diploid one), each an allele number from allele() or kMissingGene. Typed copies are
    // counted; an individual with at least one typed copy counts as typed, one with none as
    // missing. Observed heterozygosity is over diploid entries with both copies typed.
    void addGenotype(std::span<const int> genes);
    void addHaploid(int gene);
    void addDiploid(int first, int second);

    // An individual that has no entry at all for this locus (counts as missing).
    void addMissing() { ++missingIndividuals_; }

    // `times` individuals of one genotype at once, for readers that count the calls of a
    // locus by kind first.
    void addHaploid(int gene, std::int64_t times);
    void addDiploid(int first, int second, std::int64_t times);
    void addMissing(std::int64_t times) { missingIndividuals_ += times; }

    std::size_t alleleCount() const { return labels_.size(); }
    const std::string& label(int allele) const { return labels_[static_cast<std::size_t>(allele)]; }
    std::int64_t copies(int allele) const { return copies_[static_cast<std::size_t>(allele)]; }
    std::int64_t typedCopies() const { return typedCopies_; }
    std::int64_t typedIndividuals() const { return typedIndividuals_; }
    std::int64_t missingIndividuals() const { return missingIndividuals_; }
    std::int64_t completeDiploids() const { return completeDiploids_; }
    std::int64_t heterozygotes() const { return heterozygotes_; }

    // The allele numbers in the order of `order()`.
    std::vector<int> orderedAlleles() const;

private:
    std::string name_;
    AlleleOrder order_;
    std::vector<std::string> labels_;
    std::vector<std::int64_t> copies_;
    std::vector<bool> numeric_;
    std::vector<long long> numericValue_;
    std::unordered_map<long long, int> byNumber_;
    std::unordered_map<std::string, int> byText_;
    std::int64_t typedCopies_ = 0;
    std::int64_t typedIndividuals_ = 0;
    std::int64_t missingIndividuals_ = 0;
    std::int64_t completeDiploids_ = 0;
    std::int64_t heterozygotes_ = 0;
};

// Everything a genotype file gave.
struct GenotypeData {
    std::string format;               // "GENEPOP", "STRUCTURE", "genotype table", "VCF", "BCF"
    std::vector<LocusTally> loci;     // in file order
    std::int64_t individuals = 0;     // individuals (samples) whose genotypes were counted
    std::vector<std::string> populations;  // populations counted, in file order
    std::int64_t populationsInFile = 0;    // populations the file has (0: it has none)
};

// A locus of an allele-frequency table, as the table gives it.
struct TableLocus {
    std::string name;
    std::vector<std::string> alleles;
    std::vector<double> frequencies;  // in table order, rescaled when asked
};

// Which individuals count, and how a reader is to read its format. Each reader uses the
// fields of its own format; they are checked by the command line, not by the readers.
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
