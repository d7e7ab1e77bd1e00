/*
 * Goes through everything a dyad can show with n alleles in two ways and compares them.
 * forEachCodominantOutcome hands its callback one outcome at a time, with a weight and probability
 * terms, while forEachOrderedObservation walks plain ordered observations. classOf maps both to
 * the same key, so weights can be held against counts and weighted sums against plain sums. A last
 * test pins the visiting order for two alleles.
 */
#include "support/ordered_observations.h"
#include "genetics/outcomes.h"
#include "support/compare.h"

#include <gtest/gtest.h>

#include <array>
#include <map>
#include <random>
#include <utility>
#include <vector>

namespace velkonar {
namespace {

using Genotype = std::pair<int, int>;  // unordered diploid genotype, first <= second
using Key = std::array<int, 4>;

// Sorts the two alleles, so that (3, 1) and (1, 3) both give (1, 3) and compare equal.
Genotype genotype(int a, int b) { return a <= b ? Genotype{a, b} : Genotype{b, a}; }

// Class of an observation when the order of the two individuals does not matter for DD
// and HH (their probabilities are symmetric); DH keeps the haploid apart.
Key classOf(DyadType dyad, int a1, int a2, int a3, int a4) {
    switch (dyad) {
        case DyadType::HH: {
            const Genotype g = genotype(a1, a2);
            return {g.first, g.second, 0, 0};
        }
        case DyadType::DH: {
            const Genotype g = genotype(a1, a2);
            return {g.first, g.second, a3, 0};
        }
        case DyadType::DD:
            break;
    }
    // With the smaller genotype first, swapping the individuals leaves the key unchanged: alleles
    // 2, 2, 3, 1 give (2, 2) and (1, 3), which are swapped to {1, 3, 2, 2}, the same key as for 3,
    // 1, 2, 2.
    Genotype g1 = genotype(a1, a2), g2 = genotype(a3, a4);
    if (g2 < g1) std::swap(g1, g2);
    return {g1.first, g1.second, g2.first, g2.second};
}

// Draws n weights from 0.05 up to 1 and divides them by their sum, so no allele has frequency 0
// and the total is 1 up to rounding.
std::vector<double> randomFrequencies(int n, std::mt19937& gen) {
    std::uniform_real_distribution<double> u(0.05, 1.0);
    std::vector<double> p(n);
    double sum = 0.0;
    for (double& x : p) sum += (x = u(gen));
    for (double& x : p) x /= sum;
    return p;
}

using fixtures::forEachOrderedObservation;

TEST(CodominantOutcomes, WeightsCoverEveryOrderedObservationOnce) {
    std::mt19937 gen(5);
    for (DyadType dyad : {DyadType::DD, DyadType::DH, DyadType::HH}) {
        for (int n = 1; n <= 5; ++n) {
            const std::vector<double> p = randomFrequencies(n, gen);
            const double e = 0.01;
            std::map<Key, double> weighted, expected;
            DyadGenotypeProbabilities weightedSum, orderedSum;
            long long visits = 0;
            bool laterSecond = true;
            forEachCodominantOutcome(dyad, n, e, p.data(), DiploidPairing::Unordered,
                                     [&](const Outcome& o) {
                                         ++visits;
                                         weighted[classOf(dyad, o.allele1, o.allele2, o.allele3,
                                                          o.allele4)] += o.weight;
                                         weightedSum += scaled(o.terms, o.weight);
                                         // The terms handed to the callback must equal a direct
                                         // call bit for bit, since EXPECT_EQ on doubles allows no
                                         // rounding.
                                         const auto fresh = dyadGenotypeProbabilities(
                                             dyad, o.allele1, o.allele2, o.allele3, o.allele4, n,
                                             e, p.data());
                                         EXPECT_EQ(o.terms.probNoIbd, fresh.probNoIbd);
                                         EXPECT_EQ(o.terms.deltaOneIbd, fresh.deltaOneIbd);
                                         EXPECT_EQ(o.terms.deltaTwoIbd, fresh.deltaTwoIbd);
                                         if (dyad == DyadType::DD)
                                             laterSecond &= !(genotype(o.allele3, o.allele4) <
                                                              genotype(o.allele1, o.allele2));
                                     });
            // Each ordered observation adds 1 to its class: for DD, genotypes 11 and 12 can come
            // in either order, which makes 2.
            forEachOrderedObservation(dyad, n, [&](int a1, int a2, int a3, int a4) {
                expected[classOf(dyad, a1, a2, a3, a4)] += 1.0;
                orderedSum += dyadGenotypeProbabilities(dyad, a1, a2, a3, a4, n, e, p.data());
            });
            // The totals are whole numbers, which doubles hold exactly, so the maps are compared
            // without a tolerance.
            EXPECT_EQ(weighted, expected) << "dyad " << static_cast<int>(dyad) << " n=" << n;
            EXPECT_EQ(visits, codominantOutcomeCount(dyad, n, DiploidPairing::Unordered));
            // Equal maps would still allow a class of weight 2 to come as two visits of weight 1;
            // one visit per key rules that out.
            EXPECT_EQ(static_cast<std::size_t>(visits), expected.size());
            EXPECT_TRUE(laterSecond);
            EXPECT_NEAR(weightedSum.probNoIbd, orderedSum.probNoIbd, testing::kShortSumRoundoff);
            EXPECT_NEAR(weightedSum.deltaOneIbd, orderedSum.deltaOneIbd, testing::kShortSumRoundoff);
            EXPECT_NEAR(weightedSum.deltaTwoIbd, orderedSum.deltaTwoIbd, testing::kShortSumRoundoff);
            EXPECT_NEAR(orderedSum.probNoIbd, 1.0, testing::kShortSumRoundoff);
        }
    }
}

TEST(CodominantOutcomes, OrderedPairingVisitsEveryOrderedGenotypePairOnce) {
    std::mt19937 gen(9);
    for (int n = 1; n <= 5; ++n) {
        const std::vector<double> p = randomFrequencies(n, gen);
        std::map<Key, int> seen;
        long long visits = 0;
        forEachCodominantOutcome(DyadType::DD, n, 0.1, p.data(), DiploidPairing::Ordered,
                                 [&](const Outcome& o) {
                                     ++visits;
                                     EXPECT_EQ(o.weight, 1.0);
                                     EXPECT_LE(o.allele1, o.allele2);
                                     EXPECT_LE(o.allele3, o.allele4);
                                     // The key is taken as visited, not through classOf, so {1, 1,
                                     // 1, 2} and {1, 2, 1, 1} count as two pairs.
                                     ++seen[{o.allele1, o.allele2, o.allele3, o.allele4}];
                                 });
        // n alleles give n(n + 1)/2 genotypes: 15 for n = 5, hence 225 ordered pairs.
        const long long genotypes = n * (n + 1) / 2;
        EXPECT_EQ(visits, genotypes * genotypes);
        EXPECT_EQ(visits, codominantOutcomeCount(DyadType::DD, n, DiploidPairing::Ordered));
        EXPECT_EQ(static_cast<long long>(seen.size()), visits);
    }
}

// Sums are formed in visiting order, so the order itself is fixed.
TEST(CodominantOutcomes, UnorderedDiploidOrderForTwoAlleles) {
    const std::vector<double> p{0.4, 0.6};
    std::vector<std::pair<Key, double>> got;
    forEachCodominantOutcome(DyadType::DD, 2, 0.0, p.data(), DiploidPairing::Unordered,
                             [&](const Outcome& o) {
                                 got.push_back({{o.allele1, o.allele2, o.allele3, o.allele4},
                                                o.weight});
                             });
    // Weight 2 marks a pair of different genotypes, weight 1 a genotype paired with itself;
    // together they make 9, the 3 x 3 ordered pairs. Vectors are compared in sequence, so a
    // changed order fails even with the right weights.
    const std::vector<std::pair<Key, double>> want{
        {{1, 1, 2, 2}, 2.0}, {{1, 1, 1, 2}, 2.0}, {{1, 1, 1, 1}, 1.0},
        {{1, 2, 2, 2}, 2.0}, {{1, 2, 1, 2}, 1.0}, {{2, 2, 2, 2}, 1.0}};
    EXPECT_EQ(got, want);
}

}  // namespace
}  // namespace velkonar
