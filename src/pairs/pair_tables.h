// What a pair of individuals shows at one locus, for every pair of their state codes (see
// pair_genotypes.h): built once per locus, read for every pair.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "common/records.h"

namespace velkonar {

struct LocusPairTable {
    int states = 0;         // S: codes 0..S-1, 0 untyped (positions in the listed states)
    int relationships = 0;  // R, the run's candidate relationships
    // Entry e = a * S + b for the first individual in state a and the second in b.
    // 1 where the two states form a dyad of the run (both typed, with the ploidies of the
    // dyad type: DD two diploids, DH one diploid and one haploid in either order, HH two
    // haploids); every other entry counts as not typed in both.
    std::vector<std::uint8_t> dyad;
    // [e * R + r]: natural log of the probability of the two observations (the first
    // individual's, then the second's) under relationship r; 0 where no dyad.
    std::vector<double> logLikelihood;
    // [e * 5 + h]: the single-locus estimate of estimator h (RelatednessEstimator order),
    // DH estimates doubled as the precision measures them; NaN where no dyad, or where the
    // estimator does not exist for the dyad and marker type or is undefined at the locus.
    std::vector<double> estimate;
};

// The model of the run: Hardy-Weinberg proportions, the locus's typing error rate, dominant
// DD and DH loci read through their phenotypes. A probability that rounding leaves at or
// below 0 is taken as the smallest normal double, so that no sum is undefined.
LocusPairTable buildLocusPairTable(const LocusData& locus, const RunParameters& run);

// The same over some states only: `states` lists them (states[0] must be 0, untyped), and
// the table's codes are their positions in the list, so that a locus of many alleles holds
// only the genotypes that occur.
LocusPairTable buildLocusPairTable(const LocusData& locus, const RunParameters& run,
                                   std::span<const int> states);

}  // namespace velkonar
