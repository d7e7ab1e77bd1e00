#include "relationship/relationship_informativeness.h"

#include <cmath>

#include "genetics/outcomes.h"
#include "genetics/dominant.h"

namespace velkonar {

double outcomeInformationTerm(DyadType dyad, const DyadGenotypeProbabilities& terms,
                              std::span<const Relationship> relationships) {
    double sum = 0.0;
    double sumLog = 0.0;
    for (const Relationship& r : relationships) {
        const double pr = relationshipProbability(dyad, terms, r);
        sum += pr;
        if (pr > kInformationGuard) sumLog += pr * std::log(pr);
    }
    const double count = static_cast<double>(relationships.size());
    const double meanProb = sum / count;
    const double meanLog = sumLog / count;
    // Below the guard the mean itself stands in for its x ln x (not 0).
    const double q = meanProb > kInformationGuard ? meanProb * std::log(meanProb) : meanProb;
    return meanLog - q;
}

double computeRelationshipInformativeness(const LocusData& locus, const RunParameters& run) {
    const DyadType dyad = run.dyadType;
    const std::span<const Relationship> rels(run.relationships);
    double ir = 0.0;
    if (usesDominantClasses(dyad, locus.dominance) && locus.alleleCount >= 2) {
        const DominantClasses classes =
            dominantClassTerms(dyad, locus.errorRate, locus.frequencies.data());
        for (int c = 0; c < classes.count; ++c)
            ir += outcomeInformationTerm(dyad, classes.terms[c], rels);
        return ir;
    }
    // Each contribution depends on its outcome alone; only the running sum is shared, and
    // it is formed in the enumeration's fixed order.
    forEachCodominantOutcome(dyad, locus.alleleCount, locus.errorRate, locus.frequencies.data(),
                             DiploidPairing::Unordered, [&](const Outcome& o) {
                                 ir += o.weight * outcomeInformationTerm(dyad, o.terms, rels);
                             });
    return ir;
}

}  // namespace velkonar
