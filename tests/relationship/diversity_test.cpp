#include "relationship/diversity.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "support/compare.h"
#include "support/frequencies.h"

namespace velkonar {
namespace {

// The chance that a diploid drawn under Hardy-Weinberg proportions is heterozygous.
double enumeratedHeterozygosity(const std::vector<double>& p) {
    double het = 0.0;
    for (std::size_t i = 0; i < p.size(); ++i)
        for (std::size_t j = 0; j < p.size(); ++j)
            if (i != j) het += p[i] * p[j];
    return het;
}

// Botstein's PIC by enumerating matings: a parent (a, b) with a random mate (c, d) and the
// offspring's genes (x from the parent, y from the mate). The offspring is informative when
// the parent is heterozygous and every way its genotype {x, y} can arise gives the same x.
double enumeratedPic(const std::vector<double>& p) {
    const int n = static_cast<int>(p.size());
    double informative = 0.0;
    for (int a = 0; a < n; ++a)
        for (int b = 0; b < n; ++b)
            for (int c = 0; c < n; ++c)
                for (int d = 0; d < n; ++d) {
                    if (a == b) continue;
                    const double w = p[a] * p[b] * p[c] * p[d] * 0.25;
                    for (const int x : {a, b})
                        for (const int y : {c, d}) {
                            bool unique = true;
                            for (const int x2 : {a, b})
                                for (const int y2 : {c, d}) {
                                    const bool same = (x2 == x && y2 == y) || (x2 == y && y2 == x);
                                    if (same && x2 != x) unique = false;
                                }
                            if (unique) informative += w;
                        }
                }
    return informative;
}

TEST(Diversity, MatchesEnumerationOfTheGeneticModel) {
    std::mt19937 gen(23);
    for (const int n : {1, 2, 3, 5, 8, 13, 20})
        for (const double lowest : {0.0, 0.2}) {
            const std::vector<double> p = testing::randomFrequencies(n, gen, lowest);
            SCOPED_TRACE("n=" + std::to_string(n) + " lowest " + std::to_string(lowest));
            const double he = enumeratedHeterozygosity(p);
            EXPECT_NEAR(expectedHeterozygosity(p), he, testing::kShortSumRoundoff);
            EXPECT_NEAR(effectiveAlleleCount(p), 1.0 / (1.0 - he), testing::kAccumulatedRoundoff * n);
            EXPECT_NEAR(polymorphicInformationContent(p), enumeratedPic(p),
                        testing::kAccumulatedRoundoff);  // n^4 sums
            EXPECT_LE(polymorphicInformationContent(p), expectedHeterozygosity(p) + testing::kExactRoundoff);
        }
}

TEST(Diversity, KnownValues) {
    struct Case {
        std::vector<double> p;
        double he, ae, pic;
    };
    // Two equifrequent alleles: PIC = 1 - 1/2 - 2/16 = 3/8. n equifrequent alleles:
    // He = 1 - 1/n, Ae = n, PIC = 1 - 1/n - (n - 1)/n^3.
    const std::vector<Case> cases{
        {{1.0}, 0.0, 1.0, 0.0},
        {{0.5, 0.5}, 0.5, 2.0, 0.375},
        {std::vector<double>(4, 0.25), 0.75, 4.0, 0.75 - 3.0 / 64},
        {std::vector<double>(10, 0.1), 0.9, 10.0, 0.9 - 9.0 / 1000},
        {{0.9, 0.1}, 0.18, 1.0 / 0.82, 0.18 - 2 * 0.81 * 0.01},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("n=" + std::to_string(c.p.size()) + " p1=" + std::to_string(c.p[0]));
        EXPECT_NEAR(expectedHeterozygosity(c.p), c.he, testing::kExactRoundoff);
        EXPECT_NEAR(effectiveAlleleCount(c.p), c.ae, testing::kLongSumRoundoff);
        EXPECT_NEAR(polymorphicInformationContent(c.p), c.pic, testing::kExactRoundoff);
    }
    EXPECT_EQ(effectiveAlleleCount({}), -1.0);
}

// A dominant locus shows two phenotypes, recessive with frequency q^2 (q = p_1): two
// unrelated diploids differ with chance 2 q^2 (1 - q^2), counted here over their genes.
TEST(Diversity, DominantPhenotypesOfTwoUnrelatedDiploids) {
    for (const double q : {0.0, 0.1, 0.5, 0.7, 1.0}) {
        const std::vector<double> p{q, 1.0 - q};
        double differ = 0.0;
        for (int genes = 0; genes < 16; ++genes) {  // bit k: gene k is allele 2
            double w = 1.0;
            for (int k = 0; k < 4; ++k) w *= (genes >> k & 1) ? p[1] : p[0];
            const bool firstDominant = (genes & 3) != 0, secondDominant = (genes & 12) != 0;
            if (firstDominant != secondDominant) differ += w;
        }
        EXPECT_NEAR(dominantPhenotypeDiversity(p), differ, testing::kExactRoundoff) << "q=" << q;
    }
    EXPECT_EQ(dominantPhenotypeDiversity(std::vector<double>{0.5, 0.5}), 0.375);
}

}  // namespace
}  // namespace velkonar
