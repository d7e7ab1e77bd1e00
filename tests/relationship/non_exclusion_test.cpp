#include "relationship/non_exclusion.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "genetics/dyad_probabilities.h"
#include "relationship/exclusion.h"
#include "support/compare.h"
#include "support/frequencies.h"

namespace velkonar {
namespace {

using Frequencies = std::vector<double>;

// Whether parents with genes {m1, m2} and {f1, f2} can have a child {c1, c2}.
bool canBeParents(int m1, int m2, int f1, int f2, int c1, int c2) {
    for (const int x : {m1, m2})
        for (const int y : {f1, f2})
            if ((x == c1 && y == c2) || (x == c2 && y == c1)) return true;
    return false;
}

// Every enumeration below runs over ordered genes of diploids drawn independently from p.

// Child and an unrelated alleged parent: not excluded when they share an allele.
double enumeratedFirstParent(const Frequencies& p) {
    const int n = static_cast<int>(p.size());
    double kept = 0.0;
    for (int c1 = 0; c1 < n; ++c1)
        for (int c2 = 0; c2 < n; ++c2)
            for (int a1 = 0; a1 < n; ++a1)
                for (int a2 = 0; a2 < n; ++a2)
                    if (a1 == c1 || a1 == c2 || a2 == c1 || a2 == c2)
                        kept += p[c1] * p[c2] * p[a1] * p[a2];
    return kept;
}

// Mother, her child (one of her genes and a paternal gene from p) and an unrelated alleged
// father: not excluded when he and the mother can be the child's parents.
double enumeratedSecondParent(const Frequencies& p) {
    const int n = static_cast<int>(p.size());
    double kept = 0.0;
    for (int m1 = 0; m1 < n; ++m1)
        for (int m2 = 0; m2 < n; ++m2)
            for (const int maternal : {m1, m2})
                for (int paternal = 0; paternal < n; ++paternal)
                    for (int f1 = 0; f1 < n; ++f1)
                        for (int f2 = 0; f2 < n; ++f2)
                            if (canBeParents(m1, m2, f1, f2, maternal, paternal))
                                kept += p[m1] * p[m2] * 0.5 * p[paternal] * p[f1] * p[f2];
    return kept;
}

// Child and an unrelated alleged parent pair: not excluded when the pair can have the child.
double enumeratedParentPair(const Frequencies& p) {
    const int n = static_cast<int>(p.size());
    double kept = 0.0;
    for (int c1 = 0; c1 < n; ++c1)
        for (int c2 = 0; c2 < n; ++c2)
            for (int m1 = 0; m1 < n; ++m1)
                for (int m2 = 0; m2 < n; ++m2) {
                    const double w = p[c1] * p[c2] * p[m1] * p[m2];
                    for (int f1 = 0; f1 < n; ++f1)
                        for (int f2 = 0; f2 < n; ++f2)
                            if (canBeParents(m1, m2, f1, f2, c1, c2)) kept += w * p[f1] * p[f2];
                }
    return kept;
}

// PID = sum over unordered genotypes g of P(g)^2.
double enumeratedIdentity(const Frequencies& p) {
    double id = 0.0;
    for (std::size_t i = 0; i < p.size(); ++i)
        for (std::size_t j = i; j < p.size(); ++j) {
            const double g = i == j ? p[i] * p[i] : 2.0 * p[i] * p[j];
            id += g * g;
        }
    return id;
}

// PIDsib = sum_g P(g, g | full sibs), from the dyad genotype probabilities without errors.
double enumeratedSibIdentity(const Frequencies& p) {
    const int n = static_cast<int>(p.size());
    double id = 0.0;
    for (int i = 1; i <= n; ++i)
        for (int j = i; j <= n; ++j)
            id += relationshipProbability(
                DyadType::DD, dyadGenotypeProbabilities(DyadType::DD, i, j, i, j, n, 0.0, p.data()),
                Relationship{0.5, 0.25});
    return id;
}

TEST(NonExclusion, MatchesEnumerationOfTheGeneticModel) {
    std::mt19937 gen(41);
    for (const int n : {1, 2, 3, 4, 6, 9, 14, 20})
        for (const double lowest : {0.0, 0.3}) {
            const Frequencies p = testing::randomFrequencies(n, gen, lowest);
            SCOPED_TRACE("n=" + std::to_string(n) + " lowest " + std::to_string(lowest));
            EXPECT_NEAR(nonExclusionFirstParent(p), enumeratedFirstParent(p), testing::kLongSumRoundoff);
            const double second = nonExclusionSecondParent(p);
            EXPECT_NEAR(second, enumeratedSecondParent(p), testing::kLongSumRoundoff);
            EXPECT_NEAR(second, 1.0 - computeExclusionProbability(p), testing::kShortSumRoundoff);
            if (n <= 14 || lowest == 0.0) {  // one 20-allele locus keeps the n^6 loop short
                EXPECT_NEAR(nonExclusionParentPair(p), enumeratedParentPair(p), testing::kLongSumRoundoff);
            }
            EXPECT_NEAR(identityOfUnrelated(p), enumeratedIdentity(p), testing::kExactRoundoff);
            EXPECT_NEAR(identityOfFullSibs(p), enumeratedSibIdentity(p), testing::kShortSumRoundoff);
        }
}

// Two equifrequent alleles A and B, genotypes AA, AB, BB with 1/4, 1/2, 1/4:
// - first parent: a child AA (or BB) excludes the homozygote for the other allele (1/4);
//   a child AB excludes nobody. NE_1P = 2 (1/4)(3/4) + 1/2 = 7/8.
// - second parent: the father's allele is forced when the child is homozygous (1/4 each),
//   or AB with a homozygous mother (1/8 each); the homozygote for the other allele (1/4)
//   is then excluded. NE_2P = 1 - (2/4 + 2/8) / 4 = 13/16 (ExclProb 3/16).
// - parent pair: a child AA needs two carriers of A, (3/4)^2; a child AB is denied only
//   by two equal homozygotes, 1 - 2/16. NE_PP = 2 (1/4)(9/16) + (1/2)(7/8) = 23/32.
// - identity: 1/16 + 1/4 + 1/16 = 3/8. Full sibs share 0, 1 or 2 genes IBD with 1/4,
//   1/2, 1/4; sharing one, the other gene matches with 1/2: 3/32 + 1/4 + 1/4 = 19/32.
// With one allele nothing is excluded and every pair is identical.
TEST(NonExclusion, KnownValues) {
    struct Case {
        Frequencies p;
        double firstParent, secondParent, parentPair, identity, sibIdentity;
    };
    const std::vector<Case> cases{
        {{0.5, 0.5}, 7.0 / 8, 13.0 / 16, 23.0 / 32, 3.0 / 8, 19.0 / 32},
        {{1.0}, 1.0, 1.0, 1.0, 1.0, 1.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("n=" + std::to_string(c.p.size()));
        EXPECT_NEAR(nonExclusionFirstParent(c.p), c.firstParent, testing::kExactRoundoff);
        EXPECT_NEAR(nonExclusionSecondParent(c.p), c.secondParent, testing::kExactRoundoff);
        EXPECT_NEAR(nonExclusionParentPair(c.p), c.parentPair, testing::kExactRoundoff);
        EXPECT_NEAR(identityOfUnrelated(c.p), c.identity, testing::kExactRoundoff);
        EXPECT_NEAR(identityOfFullSibs(c.p), c.sibIdentity, testing::kExactRoundoff);
    }
}

// Phenotypes of a dominant locus (allele 2 dominant) counted over genes: two unrelated
// diploids, and two full sibs each taking one gene of each of two parents.
TEST(NonExclusion, DominantIdentitiesMatchEnumerationOverGenes) {
    for (const double q : {0.0, 0.15, 0.5, 0.8, 1.0}) {
        const Frequencies p{q, 1.0 - q};
        auto weight = [&](int genes, int count) {
            double w = 1.0;
            for (int k = 0; k < count; ++k) w *= (genes >> k & 1) ? p[1] : p[0];
            return w;
        };
        double unrelated = 0.0;
        for (int genes = 0; genes < 16; ++genes)
            if (((genes & 3) != 0) == ((genes & 12) != 0)) unrelated += weight(genes, 4);
        double sibs = 0.0;
        for (int parents = 0; parents < 16; ++parents)  // genes 0, 1 mother; 2, 3 father
            for (int take = 0; take < 16; ++take) {     // bits: gene each sib takes of each
                auto gene = [&](int k) { return parents >> k & 1; };
                const bool first = gene(take & 1) || gene(2 + (take >> 1 & 1));
                const bool second = gene(take >> 2 & 1) || gene(2 + (take >> 3 & 1));
                if (first == second) sibs += weight(parents, 4) / 16.0;
            }
        SCOPED_TRACE("q=" + std::to_string(q));
        EXPECT_NEAR(dominantIdentityOfUnrelated(p), unrelated, testing::kExactRoundoff);
        EXPECT_NEAR(dominantIdentityOfFullSibs(p), sibs, testing::kExactRoundoff);
    }
}

}  // namespace
}  // namespace velkonar
