// Small runs and genotypes for the pair tests.
#pragma once

#include <array>
#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include "common/records.h"
#include "estimators/estimator_precision.h"
#include "genetics/direct_summation.h"
#include "pairs/pair_genotypes.h"
#include "pairs/pair_scan.h"
#include "support/frequencies.h"
#include "support/test_locus.h"

namespace velkonar::testing {

// Sets to zero the prior of the IBD state a dyad type does not use, ibd1 for HH and ibd2 for DH,
// so priorSum is 3 for DD and 2 for DH and HH. The first two relationships are the ones the log
// likelihood ratio compares. locusCount is left for handRun to fill.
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
    // The count has to be read before loci is moved from on the next line.
    run.parameters.locusCount = static_cast<int>(loci.size());
    run.loci = std::move(loci);
    run.precision = std::move(precision);
    run.locusThreshold = std::move(locusThreshold);
    run.panelThreshold = panelThreshold;
    return run;
}

// The casts narrow without a check, so alleles must fit 16 bits. A 0 stands for a missing allele,
// and a call with just one of them counts as untyped.
inline GenotypeCall diploid(int a, int b) {
    return {static_cast<std::uint16_t>(a), static_cast<std::uint16_t>(b)};
}
inline GenotypeCall haploid(int a) { return {static_cast<std::uint16_t>(a), kHaploidCall}; }
inline GenotypeCall untyped() { return {}; }

// P(observation | relationship) the slow way (direct summation over true alleles), for
// alleles in the layout of dyadGenotypeProbabilities.
inline double slowProbability(DyadType dyad, const std::array<int, 4>& g, const LocusData& locus,
                              const Relationship& r) {
    // Each p is the probability given one IBD state, and a relationship mixes them: p0 + d1 (p1 -
    // p0) + d2 (p2 - p0) is (1 - d1 - d2) p0 + d1 p1 + d2 p2. With d1 = 0.5 and d2 = 0.25 the
    // weights are 0.25, 0.5 and 0.25.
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
    // Two haploids have one allele each to share, so p1 is their shared state, yet its weight is
    // kept in ibdCoefficient2. This is why HH relationships are written {0.0, 0.5} and not {0.5,
    // 0.0}.
    return s.p0 + r.ibdCoefficient2 * (s.p1 - s.p0);
}

// Random genotypes of uniformly drawn alleles, a share `missing` of the calls untyped, with
// hand-set thresholds (the panel's 20, locus l's 1 + l / 10) and computed weights.
struct RandomPanel {
    RunParameters run;
    std::vector<LocusData> loci;
    // Holds its own copies of the run and the loci, so a test that wants other thresholds must
    // change them here and not in run.
    PairsRun pairsRun;
    std::unique_ptr<PairGenotypes> genotypes;
};

// One generator feeds the frequencies and then the calls, so a seed fixes the panel, and adding or
// reordering a draw changes every value after it.
inline RandomPanel randomPanel(DyadType dyad, int alleles, int lociCount, int individuals,
                        double missing, unsigned seed, int dominantEvery = 0) {
    RandomPanel p;
    std::mt19937 gen(seed);
    p.run = pairRun(dyad, dyad == DyadType::DD   ? std::vector<Relationship>{{0.5, 0.25}, {0.0, 0.0}, {0.5, 0.0}, {1.0, 0.0}}
                                   : dyad == DyadType::DH ? std::vector<Relationship>{{0.5, 0.0}, {0.0, 0.0}}
                                                          : std::vector<Relationship>{{0.0, 0.5}, {0.0, 0.0}, {0.0, 1.0}});
    std::vector<std::array<double, 5>> w;
    std::vector<double> thresholds;
    for (int l = 0; l < lociCount; ++l) {
        // With dominantEvery = 5 the loci 0, 5, 10 and so on are dominant, with two alleles
        // whatever `alleles` says. The test for > 0 comes first, as a remainder by 0 is undefined.
        const bool dominant = dominantEvery > 0 && l % dominantEvery == 0;
        p.loci.push_back(fixtures::testLocus(randomFrequencies(dominant ? 2 : alleles, gen, 0.05), 0.01,
                                   dominant ? 2 : 1));
        w.push_back(estimatorPrecision(p.loci.back(), p.run));
        thresholds.push_back(1.0 + 0.1 * l);
    }
    p.pairsRun = handRun(p.run, p.loci, w, thresholds, 20.0);
    p.genotypes = std::make_unique<PairGenotypes>(dyad, p.loci, individuals);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    for (int i = 0; i < individuals; ++i) {
        // In a DH panel individuals 1, 4, 7 and so on are haploid, which leaves pairs of two
        // diploids and of two haploids among the mixed ones.
        const bool isHaploid = dyad == DyadType::HH || (dyad == DyadType::DH && i % 3 == 1);
        for (int l = 0; l < lociCount; ++l) {
            // A skipped call stays as the constructor left it, untyped. With missing = 0 nothing
            // is skipped, since u is never below 0.
            if (u(gen) < missing) continue;
            const int n = p.loci[static_cast<std::size_t>(l)].alleleCount;
            const int a = 1 + static_cast<int>(gen() % static_cast<unsigned>(n));
            const int b = 1 + static_cast<int>(gen() % static_cast<unsigned>(n));
            p.genotypes->setCall(i, l, isHaploid ? haploid(a) : diploid(a, b));
        }
    }
    return p;
}

}  // namespace velkonar::testing
