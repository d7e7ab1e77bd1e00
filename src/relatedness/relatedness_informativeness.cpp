#include "relatedness/relatedness_informativeness.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "genetics/dominant.h"
#include "genetics/outcomes.h"
#include "numeric/integrate.h"
#include "relatedness/accurate_integration.h"
#include "relatedness/batched_integration.h"
#include "relatedness/integrand_kernels.h"
#include "relatedness/prior_integration.h"

namespace velkonar {

namespace detail {
std::vector<WeightedOutcome> dominantOutcomes(const LocusData& locus, DyadType dyad) {
    std::vector<WeightedOutcome> outcomes;
    const DominantClasses classes = dominantClassTerms(dyad, locus.errorRate, locus.frequencies.data());
    for (int i = 0; i < classes.count; ++i) outcomes.push_back({classes.terms[i], 1.0});
    return outcomes;
}
}  // namespace detail

std::vector<WeightedOutcome> relatednessOutcomes(const LocusData& locus, DyadType dyad) {
    if (usesDominantClasses(dyad, locus.dominance)) return detail::dominantOutcomes(locus, dyad);
    std::vector<WeightedOutcome> outcomes;
    outcomes.reserve(static_cast<std::size_t>(
        codominantOutcomeCount(dyad, locus.alleleCount, DiploidPairing::Unordered)));
    forEachCodominantOutcome(dyad, locus.alleleCount, locus.errorRate, locus.frequencies.data(),
                             DiploidPairing::Unordered, [&](const Outcome& o) {
                                 outcomes.push_back({o.terms, o.weight});
                             });
    return outcomes;
}

namespace {

long long outcomeCount(const LocusData& locus, DyadType dyad) {
    if (usesDominantClasses(dyad, locus.dominance)) return dyad == DyadType::DD ? 3 : 4;
    return codominantOutcomeCount(dyad, locus.alleleCount, DiploidPairing::Unordered);
}

// Progress of one block's integrals as a share of the whole locus.
struct BlockProgress {
    const ExecutionSettings* outer = nullptr;
    double done = 0.0, blockCount = 0.0, total = 1.0;
    static void report(void* context, double share) {
        auto* p = static_cast<BlockProgress*>(context);
        p->outer->progress(p->outer->progressContext, (p->done + share * p->blockCount) / p->total);
    }
};

double specifiedInformativeness(const LocusData& locus, const RunParameters& parameters,
                                const ExecutionSettings& settings, const OutcomeBlocking& blocking) {
    const PriorIntegration context = preparePriorIntegration(parameters);
    const double total = static_cast<double>(outcomeCount(locus, parameters.dyadType));
    BlockProgress progress{&settings, 0.0, 0.0, total};
    ExecutionSettings blockSettings = settings;
    if (settings.progress) {
        blockSettings.progress = &BlockProgress::report;
        blockSettings.progressContext = &progress;
    }
    double r = -priorIntegral(context);
    std::vector<double> integrals;
    forEachOutcomeBlock(locus, parameters.dyadType, blocking.outcomesPerBlock,
                        [&](std::span<const DyadGenotypeProbabilities> terms,
                            std::span<const double> weights) {
                            integrals.resize(terms.size());
                            progress.blockCount = static_cast<double>(terms.size());
                            outcomeIntegrals(context, terms, integrals, blockSettings);
                            progress.done += progress.blockCount;
                            // Index order, whatever thread computed which integral.
                            for (std::size_t i = 0; i < terms.size(); ++i)
                                r = r + weights[i] * integrals[i];
                        });
    if (total == 0.0 && settings.progress) settings.progress(settings.progressContext, 1.0);
    return r;
}

// The quadrature stops once a level changes the locus's sum by less than this, relative.
constexpr double kAccurateTolerance = 1e-10;
// Past these levels (steps 2^-14, 2^-7) only priors far steeper than any in use would go.
constexpr int kLastLevel1D = 14;
constexpr int kLastLevel2D = 7;

double accurateInformativeness(const LocusData& locus, const RunParameters& parameters,
                               const ExecutionSettings& settings, const OutcomeBlocking& blocking) {
    const AccuratePrior prior = accuratePrior(parameters);
    AccurateGrid grid(prior);
    const int lastLevel = prior.dimensions == 2 ? kLastLevel2D : kLastLevel1D;
    const double total = static_cast<double>(outcomeCount(locus, parameters.dyadType));
    double sum = 0.0, estimate = 0.0;
    for (int level = 0; level <= lastLevel; ++level) {
        const CoefficientNodes nodes = grid.nextLevel();
        double levelSum = 0.0, done = 0.0;
        forEachOutcomeBlock(locus, parameters.dyadType, blocking.outcomesPerBlock,
                            [&](std::span<const DyadGenotypeProbabilities> terms,
                                std::span<const double> weights) {
                                levelSum = addLevelSums(levelSum, prior, terms, weights, nodes,
                                                        settings);
                                done += static_cast<double>(terms.size());
                                // Each level costs about as much as all before it.
                                if (settings.progress)
                                    settings.progress(settings.progressContext,
                                                      1.0 - std::ldexp(1.0, -level) +
                                                          std::ldexp(done / total, -level - 1));
                            });
        sum += levelSum;
        const double previous = estimate;
        estimate = sum * grid.stepFactor();
        if (level >= 2 && std::fabs(estimate - previous) <= kAccurateTolerance * std::fabs(estimate))
            break;
    }
    if (settings.progress) settings.progress(settings.progressContext, 1.0);
    return estimate;
}

}  // namespace

double informativenessForRelatedness(const LocusData& locus, const RunParameters& parameters,
                                     const ExecutionSettings& settings,
                                     const OutcomeBlocking& blocking) {
    if (parameters.relatednessIntegration == RelatednessIntegration::Accurate)
        return accurateInformativeness(locus, parameters, settings, blocking);
    return specifiedInformativeness(locus, parameters, settings, blocking);
}

double informativenessForRelatednessPlain(const LocusData& locus,
                                          const RunParameters& parameters) {
    const PriorIntegration context = preparePriorIntegration(parameters);
    double r = -priorIntegral(context);
    for (const WeightedOutcome& o : relatednessOutcomes(locus, parameters.dyadType))
        r = r + o.weight * priorIntegral(context, o.terms);
    return r;
}

namespace {

// Blocks too small to count one by one: the vectors of the bookkeeping.
constexpr double kSmallBlocks = 64.0 * 1024;

// The specified integration of one block of `block` outcomes (integrateAll).
double specifiedBlockBytes(double block, bool dirichlet, double threads) {
    const double padded = std::ceil(block / kKernelPad) * kKernelPad;
    const IntegrationTuning tuning;
    // Active outcomes (index, T0, T1, T2, m), their sums, their Romberg progress.
    double bytes = (sizeof(int) + 4 * sizeof(double)) * padded + sizeof(double) * padded +
                   sizeof(RombergProgress) * block;
    // DD: the inner scratch of each thread, assigned from one more copy.
    if (dirichlet)
        bytes += (threads + 1) * ((sizeof(int) + 4 * sizeof(double) + sizeof(SimpsonProgress)) *
                                      padded + 2 * 512 * sizeof(double));
    else
        bytes += threads * 2 * 512 * sizeof(double);
    // The [point][outcome] table: at most maxCells values or two rows; while it grows, its
    // old block beside the new.
    bytes += 3.0 * sizeof(double) * std::max(2.0 * padded, static_cast<double>(tuning.maxCells));
    // DD: the schedules of the deepest stages, 2^(stages - 2) new points, and the work
    // measured at every point so far (twice that many, old and new while it grows).
    if (dirichlet) {
        const double points = std::ldexp(1.0, kMaxIntegrationStages - 2);
        bytes += points * (3 * sizeof(double) + sizeof(int) + 12 + sizeof(double)) +
                 3.0 * sizeof(double) * 2.0 * points;
    }
    return bytes;
}

// The accurate integration of one block: the outcomes' eight columns and averages, the
// nodes of every level so far and those the largest level adds (with room to grow).
double accurateBlockBytes(double block, const RunParameters& parameters) {
    const AccuratePrior prior = accuratePrior(parameters);
    const int last = prior.dimensions == 2 ? kLastLevel2D : kLastLevel1D;
    double lineNodes = 0.0, largest = 0.0;
    double seen[2] = {0.0, 0.0};
    for (int level = 0; level <= last; ++level) {
        double added[2] = {0.0, 0.0};
        for (int d = 0; d < prior.dimensions; ++d) {
            added[d] = static_cast<double>(
                betaNodesOfLevel(prior.betaA[d], prior.betaB[d], level).x.size());
            lineNodes += added[d];
        }
        // DD: new u with every v so far, then old u with the new v.
        const double nodes = prior.dimensions == 2
                                 ? added[0] * (seen[1] + added[1]) + seen[0] * added[1]
                                 : added[0];
        for (int d = 0; d < 2; ++d) seen[d] += added[d];
        largest = std::max(largest, nodes);
    }
    const double padded = std::ceil(block / 4) * 4;
    return (8 * padded + block) * sizeof(double) + 3 * sizeof(double) * lineNodes +
           3.0 * 4 * sizeof(double) * largest;
}

}  // namespace

double relatednessPeakBytes(const LocusData& locus, const RunParameters& parameters,
                            unsigned threads, const OutcomeBlocking& blocking) {
    const double outcomes = static_cast<double>(outcomeCount(locus, parameters.dyadType));
    const double perBlock =
        static_cast<double>(std::max<std::size_t>(blocking.outcomesPerBlock, 1));
    const double block = std::min(outcomes, perBlock);
    // The block's terms and weights, and (specified) its integrals.
    double bytes = (sizeof(DyadGenotypeProbabilities) + sizeof(double)) * block + kSmallBlocks;
    if (parameters.relatednessIntegration == RelatednessIntegration::Accurate)
        return bytes + accurateBlockBytes(block, parameters);
    bytes += sizeof(double) * block;
    return bytes + specifiedBlockBytes(block, parameters.dyadType == DyadType::DD,
                                       std::max(1u, threads));
}

}  // namespace velkonar
