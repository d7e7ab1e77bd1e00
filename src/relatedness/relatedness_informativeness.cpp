#include "relatedness/relatedness_informativeness.h"

#include "genetics/outcomes.h"
#include "relatedness/batched_integration.h"
#include "relatedness/prior_integration.h"
#include "genetics/dominant.h"

namespace velkonar {

std::vector<WeightedOutcome> relatednessOutcomes(const LocusData& locus, DyadType dyad) {
    std::vector<WeightedOutcome> outcomes;
    const double* p = locus.frequencies.data();
    if (usesDominantClasses(dyad, locus.dominance)) {
        const DominantClasses classes = dominantClassTerms(dyad, locus.errorRate, p);
        for (int i = 0; i < classes.count; ++i) outcomes.push_back({classes.terms[i], 1.0});
        return outcomes;
    }
    outcomes.reserve(static_cast<std::size_t>(
        codominantOutcomeCount(dyad, locus.alleleCount, DiploidPairing::Unordered)));
    forEachCodominantOutcome(dyad, locus.alleleCount, locus.errorRate, p,
                             DiploidPairing::Unordered, [&](const Outcome& o) {
                                 outcomes.push_back({o.terms, o.weight});
                             });
    return outcomes;
}

double informativenessForRelatedness(const LocusData& locus, const RunParameters& parameters,
                                     const ExecutionSettings& settings) {
    const PriorIntegration context = preparePriorIntegration(parameters);
    const std::vector<WeightedOutcome> outcomes = relatednessOutcomes(locus, parameters.dyadType);
    std::vector<DyadGenotypeProbabilities> terms;
    terms.reserve(outcomes.size());
    for (const WeightedOutcome& o : outcomes) terms.push_back(o.terms);
    std::vector<double> integrals(outcomes.size());
    outcomeIntegrals(context, terms, integrals, settings);
    double r = -priorIntegral(context);
    // Index order, whatever thread computed which integral.
    for (std::size_t i = 0; i < outcomes.size(); ++i) r = r + outcomes[i].weight * integrals[i];
    return r;
}

double informativenessForRelatednessPlain(const LocusData& locus,
                                          const RunParameters& parameters) {
    const PriorIntegration context = preparePriorIntegration(parameters);
    double r = -priorIntegral(context);
    for (const WeightedOutcome& o : relatednessOutcomes(locus, parameters.dyadType))
        r = r + o.weight * priorIntegral(context, o.terms);
    return r;
}

}  // namespace velkonar
