/*
 * Numbers the possible calls at a locus as small integer states and stores one state per
 * individual and locus. State 0 means untyped, diploid states start at 1 and haploid states follow
 * them; encoding and decoding both depend on this order. A call is checked and encoded first, then
 * written together with its diploid and haploid mask bits, so codes and masks stay in step. One
 * storage layout, two-bit or sixteen-bit, serves all loci of a table.
 */
#include "pairs/pair_genotypes.h"

#include <stdexcept>
#include <string>

#include "genetics/dominant.h"

namespace velkonar {

namespace {

bool dominantAt(DyadType dyad, const LocusData& locus) {
    return usesDominantClasses(dyad, locus.dominance);
}

// Position of {a <= b} among the genotypes of n alleles, from 0.
int genotypeIndex(int a, int b, int n) { return (a - 1) * n - (a - 1) * (a - 2) / 2 + (b - a); }

[[noreturn]] void badCall(const LocusData& locus, const std::string& what) {
    throw std::invalid_argument("locus " + locus.name + ": " + what);
}

}  // namespace

LocusStates locusStates(DyadType dyad, const LocusData& locus) {
    const int n = locus.alleleCount;
    LocusStates s;
    // Three alleles without dominant classes give 6 unordered genotypes, so in a run that has both
    // kinds the diploid states are 1..6 and the haploid ones 7..9.
    if (dyad != DyadType::HH) s.diploid = dominantAt(dyad, locus) ? 2 : n * (n + 1) / 2;
    if (dyad != DyadType::DD) s.haploid = n;
    return s;
}

int stateOfCall(DyadType dyad, const LocusData& locus, GenotypeCall call) {
    const int n = locus.alleleCount;
    const LocusStates s = locusStates(dyad, locus);
    auto check = [&](int a) {
        if (a < 1 || a > n)
            badCall(locus, "allele " + std::to_string(a) + " outside 1.." + std::to_string(n));
    };
    // The haploid marker sits in the second gene, so it must be recognised before that gene is
    // checked as an allele number. An untyped haploid call is accepted in any run.
    if (call.second == kHaploidCall) {
        if (call.first == kUntypedGene) return 0;
        if (s.haploid == 0) badCall(locus, "a haploid call in a DD run");
        check(call.first);
        return 1 + s.diploid + (call.first - 1);
    }
    if (call.first == kUntypedGene && call.second == kUntypedGene) return 0;
    if (s.diploid == 0) badCall(locus, "a diploid call in an HH run");
    if (call.first != kUntypedGene) check(call.first);
    if (call.second != kUntypedGene) check(call.second);
    if (dominantAt(dyad, locus)) {
        // One typed dominant allele is enough to show the dominant phenotype.
        if (call.first == 2 || call.second == 2) return 2;
        // Allele 1 beside an untyped gene leaves the phenotype open, since the missing gene could
        // be a 2.
        if (call.first == kUntypedGene || call.second == kUntypedGene) return 0;
        return 1;
    }
    if (call.first == kUntypedGene || call.second == kUntypedGene) return 0;
    // Ordering the alleles gives 3/1 and 1/3 the same state: with three alleles, index 2 and so
    // state 3.
    const int a = call.first < call.second ? call.first : call.second;
    const int b = call.first < call.second ? call.second : call.first;
    return 1 + genotypeIndex(a, b, n);
}

// Reverses the numbering of stateOfCall for typed states, from 1 up; state 0 has no alleles to
// return.
StateAlleles allelesOfState(DyadType dyad, const LocusData& locus, int state) {
    const LocusStates s = locusStates(dyad, locus);
    StateAlleles out;
    if (state > s.diploid) {
        out.haploid = true;
        out.first = state - s.diploid;
        return out;
    }
    if (dominantAt(dyad, locus)) {
        // A dominant class is returned as a homozygote standing for the whole class: state 2 gives
        // 2/2 even if the call was 1/2.
        out.first = out.second = state;
        return out;
    }
    const int n = locus.alleleCount;
    int k = state - 1;
    for (int a = 1; a <= n; ++a) {
        // Row a holds the n - a + 1 genotypes whose smaller allele is a. For n = 3 and state 5, k
        // = 4 skips the three of row 1, and the remaining 1 gives 2/3.
        if (k < n - a + 1) {
            out.first = a;
            out.second = a + k;
            return out;
        }
        k -= n - a + 1;
    }
    return out;
}

PairGenotypes::PairGenotypes(DyadType dyad, std::span<const LocusData> loci,
                             std::int64_t individuals)
    : dyad_(dyad), individuals_(individuals) {
    packed_ = true;
    for (const LocusData& locus : loci) {
        states_.push_back(locusStates(dyad, locus));
        LocusData kept;
        kept.name = locus.name;
        kept.dominance = locus.dominance;
        kept.alleleCount = locus.alleleCount;
        loci_.push_back(std::move(kept));
        // A two-bit code holds states 0..3, so a single locus with more states moves the whole
        // table to sixteen-bit codes.
        if (states_.back().count() > 4) packed_ = false;
        if (states_.back().count() > 0xFFFF) throw std::invalid_argument("locus " + locus.name + ": too many alleles");
    }
    const auto L = static_cast<std::int64_t>(loci.size());
    maskWords_ = static_cast<int>((L + 63) / 64);
    const auto n = static_cast<std::size_t>(individuals);
    if (packed_) {
        words_ = static_cast<int>((L + 31) / 32);
        packedCodes_.assign(n * static_cast<std::size_t>(words_), 0);
    } else {
        wideCodes_.assign(n * static_cast<std::size_t>(L), 0);
    }
    // Zero-filled codes and masks make every call untyped until it is set. For 40 loci an
    // individual takes two packed words but one mask word.
    diploidMask_.assign(n * static_cast<std::size_t>(maskWords_), 0);
    haploidMask_.assign(n * static_cast<std::size_t>(maskWords_), 0);
}

void PairGenotypes::setCall(std::int64_t individual, int locus, GenotypeCall call) {
    setState(individual, locus, stateOfCall(dyad_, loci_[static_cast<std::size_t>(locus)], call));
}

void PairGenotypes::setState(std::int64_t individual, int locus, int state) {
    const LocusStates& s = states_[static_cast<std::size_t>(locus)];
    if (state < 0 || state >= s.count()) throw std::invalid_argument("state out of range");
    const auto i = static_cast<std::size_t>(individual);
    if (packed_) {
        std::uint64_t& word = packedCodes_[i * static_cast<std::size_t>(words_) + static_cast<std::size_t>(locus / 32)];
        const int shift = 2 * (locus % 32);
        // The old two bits are cleared before the new ones are merged in, so a call can be
        // overwritten. Locus 33 lies in word 1 at shift 2.
        word = (word & ~(std::uint64_t{3} << shift)) | (static_cast<std::uint64_t>(state) << shift);
    } else {
        wideCodes_[i * static_cast<std::size_t>(loci()) + static_cast<std::size_t>(locus)] =
            static_cast<std::uint16_t>(state);
    }
    const std::size_t w = i * static_cast<std::size_t>(maskWords_) + static_cast<std::size_t>(locus / 64);
    const std::uint64_t bit = std::uint64_t{1} << (locus % 64);
    // Both bits are cleared first, so changing a call from diploid to haploid, or back to untyped,
    // leaves no stale mask bit.
    diploidMask_[w] &= ~bit;
    haploidMask_[w] &= ~bit;
    if (state == 0) return;
    if (state <= s.diploid)
        diploidMask_[w] |= bit;
    else
        haploidMask_[w] |= bit;
}

int PairGenotypes::state(std::int64_t individual, int locus) const {
    if (packed_)
        return static_cast<int>((packedCodes(individual)[locus / 32] >> (2 * (locus % 32))) & 3u);
    return wideCodes(individual)[locus];
}

double PairGenotypes::bytes() const {
    // Counts the elements of the code and mask arrays, 8 bytes per word and 2 per wide code; only
    // one of the two code arrays is ever filled.
    return 8.0 * static_cast<double>(packedCodes_.size() + diploidMask_.size() + haploidMask_.size()) +
           2.0 * static_cast<double>(wideCodes_.size());
}

}  // namespace velkonar
