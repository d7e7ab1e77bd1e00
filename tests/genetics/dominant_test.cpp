/*
 * Checks the probability terms of dominant phenotype classes against two independent sums. For
 * each dyad type, frequency pair and error rate, one sum gathers the closed-form genotype terms
 * and the other the reference model's gene-level probabilities. Both are sorted into classes by
 * classIndex, whose numbering must therefore equal that of dominantClassTerms. The classes are
 * finally added up to confirm that they cover all outcomes.
 */
#include "genetics/dominant.h"

#include <gtest/gtest.h>

#include <array>
#include <random>
#include <vector>

#include "genetics/direct_summation.h"
#include "support/compare.h"

namespace velkonar {
namespace {

// Class of a dyad given each diploid's phenotype (true when it carries allele 2) and, for
// DH, the haploid's allele; numbered as dominantClassTerms orders them.
int classIndex(DyadType dyad, bool firstDominant, bool secondDominant, int haploid) {
    // DD classes count the dominant diploids, so 1 means exactly one of them, whichever it is. DH
    // classes run through the haploid's allele first: allele 2 with a dominant diploid gives 2 * 1
    // + 1 = 3.
    if (dyad == DyadType::DD) return int(firstDominant) + int(secondDominant);
    return 2 * (haploid - 1) + int(firstDominant);
}

std::vector<std::vector<double>> frequencyPairs() {
    std::mt19937 gen(3);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    // The two fixed loci, where one allele is absent, exercise zero probabilities that random
    // draws would hardly reach.
    std::vector<std::vector<double>> v{{0.5, 0.5}, {0.0, 1.0}, {1.0, 0.0}};
    for (int t = 0; t < 4; ++t) {
        const double x = u(gen);
        // The pair has to sum to 1, or the class totals checked at the end would not be 1.
        v.push_back({x, 1.0 - x});
    }
    return v;
}

void expectNear(const DyadGenotypeProbabilities& got, const DyadGenotypeProbabilities& want,
                double tol, DyadType dyad, int cls, double e, const std::vector<double>& p) {
    EXPECT_NEAR(got.probNoIbd, want.probNoIbd, tol)
        << "dyad " << int(dyad) << " class " << cls << " e=" << e << " p1=" << p[0];
    EXPECT_NEAR(got.deltaOneIbd, want.deltaOneIbd, tol)
        << "dyad " << int(dyad) << " class " << cls << " e=" << e << " p1=" << p[0];
    EXPECT_NEAR(got.deltaTwoIbd, want.deltaTwoIbd, tol)
        << "dyad " << int(dyad) << " class " << cls << " e=" << e << " p1=" << p[0];
}

// Class terms against two plain recomputations: the genotype terms of every ordered pair
// of two-allele genotypes gathered by phenotype, and the direct-summation model over every
// ordered gene observation gathered the same way.
TEST(DominantClassTerms, MatchGenotypeAndGeneLevelSums) {
    for (DyadType dyad : {DyadType::DD, DyadType::DH}) {
        for (const auto& p : frequencyPairs()) {
            for (double e : {0.0, 1e-5, 0.05, 0.3, 1.0}) {
                const DominantClasses classes = dominantClassTerms(dyad, e, p.data());
                const int count = dyad == DyadType::DD ? 3 : 4;
                // Stops the test on a wrong count, before the loops below index the terms with it.
                ASSERT_EQ(classes.count, count);

                std::array<DyadGenotypeProbabilities, 4> byGenotype{}, byGene{};
                // Heterozygotes appear once, as {1,2}, because a genotype term already covers both
                // allele orders. With the larger allele last, testing the second allele is enough
                // to find the phenotype.
                const std::array<std::array<int, 2>, 3> genotypes{{{1, 1}, {1, 2}, {2, 2}}};
                for (const auto& g1 : genotypes) {
                    if (dyad == DyadType::DD) {
                        // Both orders of the two diploids are visited, nine pairs in all, and four
                        // of them fall into class 1.
                        for (const auto& g2 : genotypes)
                            byGenotype[classIndex(dyad, g1[1] == 2, g2[1] == 2, 0)] +=
                                dyadGenotypeProbabilities(dyad, g1[0], g1[1], g2[0], g2[1], 2, e,
                                                          p.data());
                    } else {
                        for (int h = 1; h <= 2; ++h)
                            byGenotype[classIndex(dyad, g1[1] == 2, false, h)] +=
                                dyadGenotypeProbabilities(dyad, g1[0], g1[1], h, 0, 2, e, p.data());
                    }
                }
                const int genes = reference::geneCount(dyad);
                // Each bit chooses one gene's observed allele, giving 16 patterns for DD and 8 for
                // DH. For example, bits = 5 yields {2,1,2,1}, which is class 2 for DD and class 3
                // for DH.
                for (int bits = 0; bits < (1 << genes); ++bits) {
                    std::array<int, 4> o{1, 1, 1, 1};
                    for (int g = 0; g < genes; ++g) o[g] = 1 + ((bits >> g) & 1);
                    const bool d1 = o[0] == 2 || o[1] == 2;
                    const bool d2 = dyad == DyadType::DD && (o[2] == 2 || o[3] == 2);
                    const int cls = classIndex(dyad, d1, d2, o[2]);
                    const double s0 = reference::orderedObservationProbability(dyad, 0, o, 2, e, p);
                    const double s1 = reference::orderedObservationProbability(dyad, 1, o, 2, e, p);
                    // DH has no two-gene IBD state, so P_2 is set to P_0 and the third term
                    // becomes exactly 0.
                    const double s2 = dyad == DyadType::DD
                                          ? reference::orderedObservationProbability(dyad, 2, o, 2, e, p)
                                          : s0;
                    byGene[cls] += DyadGenotypeProbabilities{s0, s1 - s0, s2 - s0};
                }

                DyadGenotypeProbabilities total;
                for (int c = 0; c < count; ++c) {
                    expectNear(classes.terms[c], byGenotype[c], testing::kExactRoundoff, dyad, c, e, p);
                    expectNear(classes.terms[c], byGene[c], testing::kShortSumRoundoff, dyad, c, e, p);
                    total += classes.terms[c];
                }
                // The classes split all outcomes, so each state's probabilities sum to 1 and both
                // differences cancel to 0. Class -1 marks this total in messages.
                expectNear(total, {1.0, 0.0, 0.0}, testing::kExactRoundoff, dyad, -1, e, p);
            }
        }
    }
}

TEST(DominantClassTerms, WhichLociUseClasses) {
    EXPECT_FALSE(usesDominantClasses(DyadType::DD, 1));
    EXPECT_TRUE(usesDominantClasses(DyadType::DD, 2));
    EXPECT_TRUE(usesDominantClasses(DyadType::DH, 7));
    // HH stays out even with a dominant marker, as a haploid has no second gene to hide an allele.
    EXPECT_FALSE(usesDominantClasses(DyadType::HH, 2));
}

}  // namespace
}  // namespace velkonar
