// Informativeness for relatedness (r_Infor) of one locus: the mutual information, in nats,
// between the dyad's observed genotype and its IBD coefficients under their prior.
// Two integrations of it: the specified one,  -J0 + sum over outcomes o of w_o J(T_o)
// (see prior_integration.h), the outcomes' integrals added in the enumeration order below;
// and the accurate one (accurate_integration.h). Both take the outcomes in blocks, so the
// working set does not grow with the number of outcomes.
#pragma once

#include <algorithm>
#include <cstddef>
#include <span>
#include <vector>

#include "common/records.h"
#include "genetics/dyad_probabilities.h"

namespace velkonar {

// One observable outcome of a locus with its weight (the number of observations it
// stands for).
struct WeightedOutcome {
    DyadGenotypeProbabilities terms;
    double weight = 1.0;
};

// The outcomes of the locus for the dyad type, in their fixed order: the codominant
// enumeration (DD: each unordered pair of genotypes once), or for a dominant DD or DH locus
// its observable classes (weight 1). HH loci always use the codominant enumeration.
std::vector<WeightedOutcome> relatednessOutcomes(const LocusData& locus, DyadType dyad);

// The same outcomes in that order, handed over in consecutive blocks of at most
// `blockSize` (at least 1): visit(span<const DyadGenotypeProbabilities> terms,
// span<const double> weights). Holds one block at a time.
template <typename Visit>
void forEachOutcomeBlock(const LocusData& locus, DyadType dyad, std::size_t blockSize,
                         Visit&& visit);

// How many outcomes the integrations hold at once; no value depends on it.
struct OutcomeBlocking {
    std::size_t outcomesPerBlock = std::size_t{1} << 16;
};

// r_Infor of the locus under the run's prior, by parameters.relatednessIntegration.
// Outcomes are integrated in blocks on the threads of settings.pool; the value does not
// depend on the thread count or the blocking. The specified integration equals
// informativenessForRelatednessPlain bit for bit and is not finite when a coefficient
// parameter of the prior is below 1; the accurate one is finite for every parameter above 0.
// settings.progress, if set, is called from the calling thread only.
double informativenessForRelatedness(const LocusData& locus, const RunParameters& parameters,
                                     const ExecutionSettings& settings,
                                     const OutcomeBlocking& blocking = {});

// Upper estimate of the bytes informativenessForRelatedness allocates at its peak for the
// locus on a pool of `threads` (1: none), from the parameters alone: one block of outcomes
// (their terms, weights and integrals) and the integration's working set for it. Specified:
// each outcome's Romberg and active state, each thread's inner scratch (DD), the table of
// outer points (IntegrationTuning::maxCells) and the per-point schedules of the deepest
// stages. Accurate: the outcomes' columns, the nodes of every level up to the last the
// quadrature may reach and the largest level's coefficient nodes. Grows with the number of
// outcomes only up to a block.
double relatednessPeakBytes(const LocusData& locus, const RunParameters& parameters,
                            unsigned threads, const OutcomeBlocking& blocking = {});

// The specified value computed one outcome at a time with one integral per outcome: the
// reference for the batched path.
double informativenessForRelatednessPlain(const LocusData& locus,
                                          const RunParameters& parameters);

// ---- implementation ----

namespace detail {
std::vector<WeightedOutcome> dominantOutcomes(const LocusData& locus, DyadType dyad);
}  // namespace detail

}  // namespace velkonar

#include "genetics/dominant.h"
#include "genetics/outcomes.h"

namespace velkonar {

template <typename Visit>
void forEachOutcomeBlock(const LocusData& locus, DyadType dyad, std::size_t blockSize,
                         Visit&& visit) {
    blockSize = blockSize == 0 ? 1 : blockSize;
    std::vector<DyadGenotypeProbabilities> terms;
    std::vector<double> weights;
    auto flush = [&] {
        if (terms.empty()) return;
        visit(std::span<const DyadGenotypeProbabilities>(terms),
              std::span<const double>(weights));
        terms.clear();
        weights.clear();
    };
    auto add = [&](const DyadGenotypeProbabilities& t, double w) {
        terms.push_back(t);
        weights.push_back(w);
        if (terms.size() >= blockSize) flush();
    };
    if (usesDominantClasses(dyad, locus.dominance)) {
        for (const WeightedOutcome& o : detail::dominantOutcomes(locus, dyad)) add(o.terms, o.weight);
        flush();
        return;
    }
    const long long total = codominantOutcomeCount(dyad, locus.alleleCount, DiploidPairing::Unordered);
    const std::size_t reserve = static_cast<std::size_t>(std::min<long long>(total, static_cast<long long>(blockSize)));
    terms.reserve(reserve);
    weights.reserve(reserve);
    forEachCodominantOutcome(dyad, locus.alleleCount, locus.errorRate, locus.frequencies.data(),
                             DiploidPairing::Unordered,
                             [&](const Outcome& o) { add(o.terms, o.weight); });
    flush();
}

}  // namespace velkonar
