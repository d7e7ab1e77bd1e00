// The genotypes of individuals as the pair computations read them: at each locus a small
// state code per individual (untyped, a diploid genotype or phenotype, a haploid allele),
// two bits per call where every locus has at most four states (a biallelic panel of a DD or
// HH run), else sixteen, individual after individual so that a pair reads two runs of codes.
// The genotype readers' output is converted into it call by call.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "common/records.h"

namespace velkonar {

inline constexpr std::uint16_t kUntypedGene = 0;
inline constexpr std::uint16_t kHaploidCall = 0xFFFF;

// One individual's call at one locus: two allele numbers (1-based, the locus's alleles in
// LocusData order) for a diploid, the allele and kHaploidCall for a haploid; kUntypedGene for
// a gene that is untyped. A diploid with an untyped gene counts as untyped, except at a
// dominant locus, where a typed dominant allele (2) shows the dominant phenotype.
struct GenotypeCall {
    std::uint16_t first = kUntypedGene;
    std::uint16_t second = kUntypedGene;
};

// The state codes of a locus in a run: 0 untyped, then the diploid states 1..diploid (the
// genotypes {a <= b} in the order (1,1), (1,2), .., (1,n), (2,2), ..; at a dominant DD or
// DH locus 1 recessive, 2 dominant), then the haploid alleles. DD runs have no haploid
// states, HH runs no diploid ones.
struct LocusStates {
    int diploid = 0;
    int haploid = 0;
    int count() const { return 1 + diploid + haploid; }
};

LocusStates locusStates(DyadType dyad, const LocusData& locus);

// The state of a call; throws std::invalid_argument for an allele outside 1..n or a ploidy
// the run's dyad type cannot take (a haploid call in a DD run, a diploid one in an HH run).
int stateOfCall(DyadType dyad, const LocusData& locus, GenotypeCall call);

// The alleles of a typed state: a diploid state gives {a, b} (a <= b; dominant loci give
// {1, 1} or {2, 2}), a haploid state {h, 0}.
struct StateAlleles {
    bool haploid = false;
    int first = 0, second = 0;
};
StateAlleles allelesOfState(DyadType dyad, const LocusData& locus, int state);

class PairGenotypes {
public:
    // Every call untyped.
    PairGenotypes(DyadType dyad, std::span<const LocusData> loci, std::int64_t individuals);

    void setCall(std::int64_t individual, int locus, GenotypeCall call);
    void setState(std::int64_t individual, int locus, int state);

    DyadType dyad() const { return dyad_; }
    std::int64_t individuals() const { return individuals_; }
    int loci() const { return static_cast<int>(states_.size()); }
    const LocusStates& states(int locus) const { return states_[static_cast<std::size_t>(locus)]; }

    int state(std::int64_t individual, int locus) const;

    // Two bits per call: 32 loci per word, locus l in bits 2(l mod 32).. of word l / 32.
    bool packed() const { return packed_; }
    int wordsPerIndividual() const { return words_; }
    const std::uint64_t* packedCodes(std::int64_t individual) const {
        return packedCodes_.data() + individual * words_;
    }
    const std::uint16_t* wideCodes(std::int64_t individual) const {
        return wideCodes_.data() + individual * loci();
    }

    // Bit l set: typed as a diploid (or haploid) at locus l. maskWords() words each.
    int maskWords() const { return maskWords_; }
    const std::uint64_t* diploidTyped(std::int64_t individual) const {
        return diploidMask_.data() + individual * maskWords_;
    }
    const std::uint64_t* haploidTyped(std::int64_t individual) const {
        return haploidMask_.data() + individual * maskWords_;
    }

    // Bytes held.
    double bytes() const;

private:
    DyadType dyad_;
    std::int64_t individuals_;
    std::vector<LocusStates> states_;
    std::vector<LocusData> loci_;  // allele counts and dominance, for reading calls
    bool packed_ = false;
    int words_ = 0;
    int maskWords_ = 0;
    std::vector<std::uint64_t> packedCodes_;
    std::vector<std::uint16_t> wideCodes_;
    std::vector<std::uint64_t> diploidMask_;
    std::vector<std::uint64_t> haploidMask_;
};

}  // namespace velkonar
