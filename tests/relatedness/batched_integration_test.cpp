#include "relatedness/batched_integration.h"

#include <gtest/gtest.h>

#include <vector>

#include "relatedness/prior_integration.h"
#include "relatedness/relatedness_fixtures.h"
#include "support/threads.h"
#include "relatedness/relatedness_informativeness.h"

namespace velkonar {
namespace {

using testing::locusOf;
using testing::priorFor;

// Every way of cutting up the work gives each outcome exactly its own one-at-a-time
// integral: both lane widths, thread counts that do and do not divide the work, and limits
// shrunk so that small loci go through outer stages in many blocks, points cut into chunks
// of outcomes, idle threads helping with the outcomes of one point in parts, and the last
// outcomes of an integral computed with lanes over points. Priors with a parameter below 1
// make integrals run deep (long inner stages, several point blocks).
TEST(OutcomeIntegrals, EqualPlainIntegralsForEveryThreadCountAndSplit) {
    struct Case {
        DyadType dyad;
        std::vector<double> p;
        double e;
        double a0, a1, a2;
        std::size_t outcomes;  // the first outcomes of the enumeration, to bound the plain cost
    };
    const Case cases[] = {
        {DyadType::DD, {0.1, 0.2, 0.3, 0.15, 0.25}, 0.01, 1, 1, 1, 1000},
        {DyadType::DD, {0.1, 0.2, 0.3, 0.15, 0.25}, 0.01, 0.9, 1, 1, 1000},
        {DyadType::DD, {0.1, 0.2, 0.3, 0.15, 0.25}, 0.01, 0.8, 1.5, 1.2, 10},
        {DyadType::DH, {0.1, 0.2, 0.3, 0.4}, 0.02, 0.5, 2, 0, 1000},
        {DyadType::HH, {0.1, 0.2, 0.3, 0.15, 0.25}, 0.01, 0.5, 0, 2, 1000},
    };
    IntegrationTuning tiny;
    tiny.maxCells = 600;
    tiny.assistGroup = 4;
    tiny.minimumSharedWork = 1;
    tiny.minimumChunk = 4;
    IntegrationTuning twoLanes;
    twoLanes.fourLanes = false;
    const IntegrationTuning tunings[] = {IntegrationTuning{}, tiny, twoLanes};
    const char* const tuningNames[] = {"default splits", "small splits", "two-lane kernels"};
    for (const Case& c : cases) {
        const PriorIntegration ctx = preparePriorIntegration(priorFor(c.dyad, c.a0, c.a1, c.a2));
        std::vector<DyadGenotypeProbabilities> terms;
        for (const WeightedOutcome& o : relatednessOutcomes(locusOf(c.p, c.e), c.dyad))
            if (terms.size() < c.outcomes) terms.push_back(o.terms);
        std::vector<double> plain(terms.size());
        for (std::size_t i = 0; i < terms.size(); ++i) plain[i] = priorIntegral(ctx, terms[i]);
        for (int t = 0; t < 3; ++t)
            for (unsigned threads : {1u, 2u, 3u, 7u}) {
                const testing::PoolOf s(threads);
                std::vector<double> batched(terms.size(), -12345.0);
                outcomeIntegrals(ctx, terms, batched, s, tunings[t]);
                int reported = 0;
                for (std::size_t i = 0; i < terms.size() && reported < 5; ++i)
                    if (!testing::sameValue(batched[i], plain[i])) {
                        ++reported;
                        ADD_FAILURE() << "dyad " << static_cast<int>(c.dyad) << " alleles "
                                      << c.p.size() << " prior " << c.a0 << "," << c.a1 << ","
                                      << c.a2 << " " << tuningNames[t]
                                      << ", " << threads << " threads, outcome " << i << ": "
                                      << batched[i] << " vs " << plain[i];
                    }
            }
    }
}

}  // namespace
}  // namespace velkonar
