#include "relationship/exclusion.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "support/compare.h"
#include "support/frequencies.h"

namespace velkonar {
namespace {

// Chance that a random unrelated man is excluded as the father of a child whose mother is
// known, by enumeration: mother's genotype, the allele she passes, the true father's
// allele; the man is excluded when he carries none of the alleles that could have come
// from the father.
double bruteForceExclusion(const std::vector<double>& p) {
    const int n = static_cast<int>(p.size());
    double total = 0.0;
    for (int m1 = 0; m1 < n; ++m1)
        for (int m2 = 0; m2 < n; ++m2)  // ordered mother genes
            for (int passed = 0; passed < 2; ++passed)
                for (int paternal = 0; paternal < n; ++paternal) {
                    const int maternal = passed == 0 ? m1 : m2;
                    const double w = p[m1] * p[m2] * 0.5 * p[paternal];
                    // Alleles x the father may have passed: the child is {y, x} for a y
                    // the mother carries.
                    double possible = 0.0;
                    for (int x = 0; x < n; ++x) {
                        const bool fits =
                            x == paternal || (x == maternal && (paternal == m1 || paternal == m2));
                        if (fits) possible += p[x];
                    }
                    total += w * (1.0 - possible) * (1.0 - possible);
                }
    return total;
}

TEST(ExclusionProbability, WorkedValues) {
    struct Case {
        std::vector<double> p;
        double expected;
    };
    const std::vector<Case> cases{
        {{0.5, 0.5}, 0.1875},
        {{1.0 / 3, 1.0 / 3, 1.0 / 3}, 10.0 / 27},
        {{0.3, 0.7}, 0.1659},
        {{1.0}, 0.0},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(computeExclusionProbability(c.p), c.expected, testing::kExactRoundoff)
            << "n=" << c.p.size();
}

TEST(ExclusionProbability, MatchesTrioEnumeration) {
    std::mt19937 gen(17);
    for (int n = 1; n <= 8; ++n)
        for (int trial = 0; trial < 5; ++trial) {
            const std::vector<double> p = testing::randomFrequencies(n, gen);
            const double pe = computeExclusionProbability(p);
            EXPECT_NEAR(pe, bruteForceExclusion(p), testing::kShortSumRoundoff)
                << "n=" << n << " trial " << trial;
            EXPECT_GE(pe, 0.0);
            EXPECT_LT(pe, 1.0);
        }
}

TEST(ExclusionProbability, Multilocus) {
    const double a = computeExclusionProbability(std::vector<double>{0.5, 0.5});
    const double b = computeExclusionProbability(std::vector<double>{1.0 / 3, 1.0 / 3, 1.0 / 3});
    const double m = combineExclusionProbabilities(std::vector<double>{a, b},
                                                   std::vector<int>{1, 1});
    EXPECT_NEAR(m, 211.0 / 432, testing::kExactRoundoff);
    // The run's value is 1 - (1 * (1 - a)) * (1 - b) in this order, bit for bit.
    EXPECT_EQ(m, 1.0 - (1.0 * (1.0 - a)) * (1.0 - b));
    // A dominant locus among codominant ones changes nothing; no codominant locus at all
    // leaves the value undetermined.
    EXPECT_EQ(combineExclusionProbabilities(std::vector<double>{a, -1.0, b},
                                            std::vector<int>{1, 2, 1}),
              m);
    EXPECT_EQ(combineExclusionProbabilities(std::vector<double>{-1.0, -1.0},
                                            std::vector<int>{2, 2}),
              -1.0);
    EXPECT_EQ(combineExclusionProbabilities({}, {}), -1.0);
}

}  // namespace
}  // namespace velkonar
