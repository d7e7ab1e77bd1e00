// Five single-locus pairwise relatedness estimators (Lynch & Li, Queller & Goodnight,
// Ritland, Lynch & Ritland, Wang) for one observed dyad genotype, with the population allele
// frequencies taken as known. Typing errors are ignored here: they enter only through the
// genotype probabilities of the precision computation.
//
// Which estimators exist:      codominant marker        dominant marker
//   DD                         LL QG R LR W             LL
//   DH                         LL QG R LR               LL
//   HH                         LL QG R                  (marker type ignored)
// Undefined at a locus: DD QG with two alleles; DD LR with two alleles of equal frequency
// (|p1 - p2| < 1e-300). DH estimates are returned undoubled.
#pragma once

#include <array>
#include <optional>
#include <span>

#include "common/records.h"

namespace velkonar {

// Sums of the squared, cubed and fourth powers of a locus's allele frequencies.
struct FrequencyPowerSums {
    double s2 = 0.0;
    double s3 = 0.0;
    double s4 = 0.0;
};

// Each sum starts with the first allele's power and adds alleles 2..n in order, integer
// powers by repeated multiplication. An empty span gives zeros.
FrequencyPowerSums frequencyPowerSums(std::span<const double> frequencies);

// Sharing category of a DD codominant genotype pair, as Wang's estimator reads it.
enum class WangCategory : int {
    Identical = 0,          // the same genotype
    HomozygoteShares = 1,   // a homozygote and a heterozygote sharing an allele (2 matches)
    OneShared = 2,          // two heterozygotes sharing exactly one allele
    NoneShared = 3,         // no allele in common
};

// Wang's locus constants from the power sums; with two alleles f and g are 1e-50 (their
// expressions vanish there, and the estimate would otherwise be 0/0).
struct WangConstants {
    double b = 0.0, c = 0.0, d = 0.0, e = 0.0, f = 0.0, g = 0.0;
    double v = 0.0, w = 0.0, u = 0.0;
    double V = 0.0;  // common denominator
};

WangConstants wangConstants(int alleleCount, const FrequencyPowerSums& sums);

// Wang's estimate phi/2 + Delta for the category. Identical genotypes give 1.
double wangEstimate(WangCategory category, const WangConstants& constants);
double wangEstimate(WangCategory category, int alleleCount, const FrequencyPowerSums& sums);

// Everything about a locus that the estimators need and that does not depend on the
// genotype. Holds a view of the frequencies: they must outlive the record.
struct EstimatorConstants {
    DyadType dyad = DyadType::DD;
    bool dominant = false;  // read through phenotypes (DD, DH only; never HH)
    int alleleCount = 0;
    std::span<const double> frequencies;
    FrequencyPowerSums sums;
    bool equalPair = false;  // two alleles of equal frequency (|p1 - p2| < 1e-300)
    // LL and W of a DD pair take one value per sharing category (WangCategory order).
    std::array<double, 4> ddLynchLi{};
    std::array<double, 4> ddWang{};
    // LL of a DD dominant pair: same phenotype, different phenotypes.
    double ddDominantSame = 0.0, ddDominantDifferent = 0.0;
    // -s2/(1 - s2): LL of two haploid genes, or of a DH dyad, sharing nothing.
    double lynchLiNoneShared = 0.0;
    double dhLynchLiOneShared = 0.0;  // (0.5 - s2)/(1 - s2)
    WangConstants wang;
};

// dominance as in LocusData (1 codominant, otherwise dominant). A dominant DD or DH locus
// needs two frequencies (recessive allele 1, dominant allele 2); with fewer it is read as
// codominant.
EstimatorConstants prepareEstimatorConstants(DyadType dyad, int dominance,
                                             std::span<const double> frequencies);

// Observed alleles, 1-based, in the layout of dyadGenotypeProbabilities:
// DD {allele1, allele2 | allele3, allele4}; DH {allele1, allele2 | allele3}; HH allele1,
// allele2. Diploids are unordered.
struct ObservedAlleles {
    int allele1 = 0, allele2 = 0, allele3 = 0, allele4 = 0;
};

enum class Phenotype : int { Recessive = 0, Dominant = 1 };

// What a dominant DD or DH locus shows.
struct DominantObservation {
    Phenotype diploid1 = Phenotype::Recessive;  // DD: first diploid; DH: the diploid
    Phenotype diploid2 = Phenotype::Recessive;  // DD: second diploid; DH: ignored
    int haploidAllele = 1;                      // DH: 1 or 2; DD: ignored
};

// Representative observation of class `index` of dominantClassTerms (same order):
// DD 0 both recessive, 1 one dominant, 2 both dominant; DH 0..3 = haploid allele 1 with
// recessive / dominant diploid, then haploid allele 2 likewise.
DominantObservation dominantClassObservation(DyadType dyad, int index);

using EstimateSet = std::array<std::optional<double>, 5>;

// Estimates in RelatednessEstimator order; no value where the estimator does not exist
// for the dyad and marker type or is undefined at the locus. On a dominant locus the
// genotypes are read through their phenotypes ({1,1} recessive, otherwise dominant).
EstimateSet relatednessEstimates(const EstimatorConstants& constants,
                                 const ObservedAlleles& alleles);

// Dominant DD or DH locus only (constants.dominant): the LL estimate of the observation.
EstimateSet relatednessEstimates(const EstimatorConstants& constants,
                                 const DominantObservation& observation);

// Whether each estimator has a value at the locus at all (every genotype alike).
std::array<bool, 5> estimatorsDefined(const EstimatorConstants& constants);

}  // namespace velkonar
