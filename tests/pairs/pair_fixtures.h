// Small runs and genotypes for the pair tests.
#pragma once

#include <array>
#include <cmath>
#include <random>
#include <vector>

#include "common/records.h"
#include "genetics/direct_summation.h"
#include "pairs/pair_genotypes.h"
#include "pairs/pair_scan.h"
#include "support/test_locus.h"

namespace velkonar::testing {

inline RunParameters pairRun(DyadType dyad, std::vector<Relationship> relationships,
                             double alpha = 0.05) {
    RunParameters run;
    run.dyadType = dyad;
    run.relationships = std::move(relationships);
    run.priorNoIbd = 1.0;
    run.priorIbd1 = dyad == DyadType::HH ? 0.0 : 1.0;
    run.priorIbd2 = dyad == DyadType::DH ? 0.0 : 1.0;
    run.priorSum = run.priorNoIbd + run.priorIbd1 + run.priorIbd2;
    run.significanceLevel = alpha;
    run.binWidthTolerance = 1e-4;
    run.maxTablePoints = 1000000;
    return run;
}

// A run record with given weights and thresholds (ratios), not computed from the loci.
inline PairsRun handRun(const RunParameters& parameters, std::vector<LocusData> loci,
                        std::vector<std::array<double, 5>> precision,
                        std::vector<double> locusThreshold, double panelThreshold) {
    PairsRun run;
    run.parameters = parameters;
    run.parameters.locusCount = static_cast<int>(loci.size());
    run.loci = std::move(loci);
    run.precision = std::move(precision);
    run.locusThreshold = std::move(locusThreshold);
    run.panelThreshold = panelThreshold;
    return run;
}

inline GenotypeCall diploid(int a, int b) {
    return {static_cast<std::uint16_t>(a), static_cast<std::uint16_t>(b)};
}
inline GenotypeCall haploid(int a) { return {static_cast<std::uint16_t>(a), kHaploidCall}; }
inline GenotypeCall untyped() { return {}; }

// P(observation | relationship) the slow way (direct summation over true alleles), for
// alleles in the layout of dyadGenotypeProbabilities.
inline double slowProbability(DyadType dyad, const std::array<int, 4>& g, const LocusData& locus,
                              const Relationship& r) {
    const reference::StateProbabilities s =
        reference::stateProbabilities(dyad, g, locus.alleleCount, locus.errorRate, locus.frequencies);
    switch (dyad) {
        case DyadType::DD:
            return s.p0 + r.ibdCoefficient1 * (s.p1 - s.p0) + r.ibdCoefficient2 * (s.p2 - s.p0);
        case DyadType::DH:
            return s.p0 + r.ibdCoefficient1 * (s.p1 - s.p0);
        case DyadType::HH:
            break;
    }
    return s.p0 + r.ibdCoefficient2 * (s.p1 - s.p0);
}

}  // namespace velkonar::testing
