// Pairs of known relationship made by gene dropping through their pedigree: founders drawn
// from allele frequencies (or from real individuals), each child one gamete of each parent
// (a meiosis with crossovers by Haldane's model on linked loci), every observed gene
// mistyped with the locus's error rate as the run's model says. Each pair draws from its own
// random stream, made from the seed and the pair's number, so that the pairs do not depend
// on the threads or on the order they are made in.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/records.h"
#include "pairs/pair_genotypes.h"

namespace velkonar {

// One member of a pedigree: its parents (indices of earlier members, -1 for a founder) and
// ploidy. A diploid child takes one gamete of each parent (a haploid father passes his whole
// genome); a haploid child (a haplodiploid male) one gamete of its mother only.
struct PedigreeMember {
    int mother = -1;
    int father = -1;
    bool haploid = false;
};

// The pedigree of a named relationship: its members in order (founders first), the two
// members that form the pair, and the relationship's IBD coefficients.
// first == second (MZ, CL): one member typed twice, each typing with its own errors.
// DH: first is the diploid, second the haploid.
struct Pedigree {
    std::string name;
    std::vector<PedigreeMember> members;
    int first = 0, second = 0;
    Relationship coefficients;
};

// The pedigree of a relationship name that namedRelationships(dyad) knows (any case);
// none for another name (numbers given as coefficients have no pedigree).
std::optional<Pedigree> pedigreeOf(DyadType dyad, std::string_view name);

// Where a locus lies: its chromosome (any number; -1: unlinked to every other locus) and
// position in Morgans.
struct LocusPosition {
    int chromosome = -1;
    double morgans = 0.0;
    bool operator==(const LocusPosition&) const = default;
};

// Haldane's map function: the chance of an odd number of crossovers between two loci
// `morgans` apart, (1 - e^(-2d)) / 2.
double haldaneRecombination(double morgans);

// Where founders' genes come from: the run's allele frequencies (LocusData::frequencies),
// or, when `founders` is not empty, real individuals drawn with replacement, each founder
// taking the genes of one drawn individual (an untyped gene drawn from the frequencies).
// founders[i][l]: individual i's call at locus l, as GenotypeCall (allele numbers in the
// run's allele order).
// A haploid individual drawn as a diploid founder gives its allele as the founder's first
// gene, the second drawn from the frequencies; a diploid drawn as a haploid founder gives
// one of its two genes, chosen at random at each locus (as a son of it would).
struct FounderSource {
    std::vector<std::vector<GenotypeCall>> founders;
};

struct SimulationSettings {
    DyadType dyad = DyadType::DD;
    std::vector<LocusData> loci;           // frequencies and typing error rates
    std::vector<LocusPosition> positions;  // one per locus; empty: every locus unlinked
    FounderSource founderSource;
    std::uint64_t seed = 1;
};

// What is wrong with the settings (positions or founders' calls not one per locus, a
// position that is no finite number, a founder's allele outside its locus, a locus without
// frequencies), or empty. simulatePair checks nothing itself.
std::string simulationSettingsError(const SimulationSettings& settings);

// One simulated pair: the observed calls of its two individuals at every locus (as the
// pairs code takes them), and the true IBD state of each locus (the number of genes, 0..2,
// the two share identical by descent; for DH 0..1, for HH 0..1).
struct SimulatedPair {
    std::vector<GenotypeCall> first, second;
    std::vector<std::uint8_t> ibd;
};

// Scratch a thread reuses from pair to pair, so that making a pair allocates nothing.
struct SimulationScratch {
    std::vector<std::uint16_t> genes;  // members x loci x 2 true genes
    std::vector<std::uint8_t> origin;  // founder gene each true gene descends from
    // The loci in meiosis order (by chromosome, then position), each one's position and
    // whether it starts a chromosome (or is unlinked), with the positions they were made
    // for: remade only when the positions change.
    std::vector<LocusPosition> orderedFor;
    std::vector<int> order;
    std::vector<double> orderedMorgans;
    std::vector<std::uint8_t> startsChromosome;
    bool ordered = false;
};

// Makes pair number `index` (0, 1, ... over the whole simulation) of `pedigree` into `out`.
// The random stream of a pair depends on (settings.seed, index) alone: the same seed gives
// the same pairs whatever the threads that make them and their order.
void simulatePair(const SimulationSettings& settings, const Pedigree& pedigree,
                  std::int64_t index, SimulatedPair& out, SimulationScratch& scratch);

}  // namespace velkonar
