// The genotypes of one locus, compact: per individual, the allele index of each of its gene
// copies, missing ones marked; and the alleles, named as the file spells them.
//
// A locus of at most two alleles keeps a diploid call in 2 bits (both copies of allele 0,
// one of each, both of allele 1, or both missing); the calls that do not fit those four
// (haploid, half-missing, more than two copies) are kept beside them, sparse. When such calls
// are many, or the locus has more alleles, each gene copy takes 1 byte (up to 254 alleles),
// 2 bytes (up to 65 534) or 4, two per individual. Memory is thus about individuals x loci /
// 4 bytes for SNPs and individuals x loci x 2 bytes for microsatellites, with nothing kept
// per individual beside it.
//
// The copies of a call are unordered (phase is not kept): they come back in ascending allele
// order, missing copies last, whichever order they were added in.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace velkonar::genotypes {

// How the alleles of a locus are put in order when the frequencies are written.
enum class AlleleOrder {
    ByCode,    // codes that are numbers in ascending numeric order, then the other codes in
               // byte order (microsatellite sizes, SNP bases)
    AsListed,  // the order in which the alleles were first named (VCF: REF, then ALT)
};

// A gene copy that was not typed.
inline constexpr int kMissingGene = -1;

// The counts of one locus that its frequencies and the summary of `velkonar init` need,
// computed from its genotypes.
struct AlleleTally {
    std::vector<std::int64_t> copies;  // typed gene copies by allele index
    std::int64_t typedCopies = 0;
    std::int64_t typedIndividuals = 0;    // individuals with at least one typed copy
    std::int64_t missingIndividuals = 0;  // individuals with none
    std::int64_t completeDiploids = 0;    // diploid calls with both copies typed
    std::int64_t heterozygotes = 0;       // among those, the ones of two alleles
};

// One individual's call: its ploidy (gene copies: 1 haploid, 2 diploid, more only from VCF
// calls of higher ploidy) and its first two copies, each an allele index or kMissingGene
// (`second` is kMissingGene in a haploid call). copies() gives every copy.
struct Call {
    int ploidy = 2;
    int first = kMissingGene;
    int second = kMissingGene;
    bool operator==(const Call&) const = default;
};

// The first individual of a locus with a typed call of each ploidy; -1 where there is none.
struct PloidyExamples {
    std::int64_t haploid = -1;
    std::int64_t diploid = -1;
    std::int64_t higher = -1;  // more than two copies
};

class LocusGenotypes {
public:
    // How the calls are kept.
    enum class Storage : std::uint8_t { TwoBits, OneByte, TwoBytes, FourBytes };

    explicit LocusGenotypes(std::string name, AlleleOrder order = AlleleOrder::ByCode);

    const std::string& name() const { return name_; }
    AlleleOrder order() const { return order_; }

    // Where the locus lies, for files that say so (VCF, PLINK): the chromosome as the file
    // names it and the 1-based position; empty and 0 otherwise.
    void setPlace(std::string chromosome, std::int64_t position);
    const std::string& chromosome() const { return chromosome_; }
    std::int64_t position() const { return position_; }
    // The genetic position in centimorgans, for files that give one (PLINK's .bim); none
    // otherwise.
    void setGeneticPosition(std::optional<double> centimorgans) { centimorgans_ = centimorgans; }
    std::optional<double> geneticPosition() const { return centimorgans_; }

    // ---- the alleles

    // The allele index of a code, as the file spells it; a new code gets the next index.
    // Codes that are decimal integers are one allele whatever their leading zeros ("093" and
    // "93"); the label kept is the first spelling met. `code` must not be empty.
    int allele(std::string_view code);
    std::size_t alleleCount() const { return labels_.size(); }
    const std::string& label(int allele) const { return labels_[static_cast<std::size_t>(allele)]; }
    // The allele indices in the order of `order()`.
    std::vector<int> orderedAlleles() const;

    // ---- adding the calls, one individual after another

    // `individuals` calls are expected (a hint).
    void reserve(std::size_t individuals);
    // Each gene an allele index from allele(), or kMissingGene.
    void addHaploid(int gene);
    void addDiploid(int first, int second);
    // A call of any ploidy: one copy is a haploid call, two a diploid one; none is addMissing().
    void addGenotype(std::span<const int> genes);
    // An individual without an entry for this locus: kept as a diploid call with both copies
    // missing.
    void addMissing();
    // Diploid calls of a locus of at most two alleles, one code each: 0 both copies of allele
    // 0, 1 one copy of each, 2 both of allele 1, 3 both missing (a fast way for SNP data).
    void addBiallelicDiploids(std::span<const std::uint8_t> codes);
    // Done adding: the calls take the most compact storage, and what looked alleles up while
    // reading is freed. Adding after finish() still works.
    void finish();

    // ---- reading the calls back

    std::size_t individualCount() const { return count_; }
    Call call(std::size_t individual) const;
    int ploidy(std::size_t individual) const { return call(individual).ploidy; }
    // Every gene copy of `individual` (the vector is cleared first).
    void copies(std::size_t individual, std::vector<int>& genes) const;

    Storage storage() const;
    // The bytes the calls take (without the allele labels).
    std::size_t storageBytes() const;

    // The counts of the calls: copies by allele, typed and missing individuals (a call counts
    // as typed when one of its copies is), and the heterozygotes among diploid calls typed at
    // both copies.
    AlleleTally tally() const;
    // Which ploidies the typed calls have (calls without a typed copy do not count).
    PloidyExamples ploidyExamples() const;

private:
    // The calls in one storage: `width` 0 for two bits a call, else the bytes of a gene copy.
    struct Calls {
        int width = 0;
        std::vector<std::uint8_t> data;
        // Calls kept aside, in individual order: their individual, the start of their
        // copies in `overflowGenes` (up to the next one's start).
        std::vector<std::uint32_t> overflowIndividual;
        std::vector<std::uint32_t> overflowStart;
        std::vector<std::int32_t> overflowGenes;
    };

    void append(Calls& calls, std::size_t individual, std::span<const int> genes) const;
    Call decode(const Calls& calls, std::size_t individual, std::vector<int>* all) const;
    void rewrite(int width);
    void rehash();

    std::string name_;
    AlleleOrder order_;
    std::string chromosome_;
    std::int64_t position_ = 0;
    std::optional<double> centimorgans_;

    std::vector<std::string> labels_;
    std::vector<std::uint8_t> numeric_;       // per allele: whether its code is a number
    std::vector<long long> numericValue_;     // and that number
    std::vector<std::int32_t> slots_;         // open addressing over the alleles; empty while few

    Calls calls_;
    std::size_t count_ = 0;
};

}  // namespace velkonar::genotypes
