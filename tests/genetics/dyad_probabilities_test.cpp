/*
 * Checks the closed-form genotype probabilities of a dyad against the direct-summation reference,
 * over many frequency vectors, error rates and ordered genotypes. A tuple generator feeds both
 * sides, and pattern classifiers record which identity patterns came up, so that a formula cannot
 * go untested unnoticed. Further tests cover totals over all genotypes, hand-worked numbers and
 * symmetry. Results are handled as P_0 with the differences P_1 - P_0 and P_2 - P_0, so expected
 * differences can be negative or zero.
 */
#include "genetics/dyad_probabilities.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "genetics/direct_summation.h"
#include "support/compare.h"

namespace velkonar {
namespace {

// The ends matter: at 0 mismatching IBD genes become impossible, and at 1 the observed allele no
// longer depends on the true one.
constexpr std::array<double, 5> kErrorRates{0.0, 1e-5, 0.01, 0.3, 1.0};

// Frequency vectors for n = 2..6: random ones, a skewed one and ones holding a zero.
std::vector<std::vector<double>> frequencyTable() {
    std::mt19937 gen(20240611);
    // The lower bound keeps random alleles from becoming vanishingly rare; rare and absent ones
    // are added on purpose below.
    std::uniform_real_distribution<double> u(0.05, 1.0);
    std::vector<std::vector<double>> table;
    for (int n = 2; n <= 6; ++n) {
        std::vector<double> p(n);
        double sum = 0.0;
        for (double& x : p) sum += (x = u(gen));
        // Sums of genotype probabilities reach 1 only if the frequencies do, so the draws are
        // normalised.
        for (double& x : p) x /= sum;
        table.push_back(p);
    }
    table.push_back({0.98, 0.01, 0.01});
    // A zero first and, in the next vector, a zero in the middle would expose a closed form that
    // divides by an allele frequency.
    table.push_back({0.0, 0.6, 0.4});
    table.push_back({0.25, 0.0, 0.35, 0.3, 0.1});
    return table;
}

std::string describe(DyadType dyad, const std::array<int, 4>& g, double e,
                     const std::vector<double>& p) {
    std::ostringstream s;
    // Seventeen digits are enough to restore a double exactly, so a failing case can be reproduced
    // from its message.
    s.precision(17);
    s << "dyad " << static_cast<int>(dyad) << " genotype (" << g[0] << ',' << g[1] << ','
      << g[2] << ',' << g[3] << ") e=" << e << " p=(";
    for (double x : p) s << x << ' ';
    s << ')';
    return s.str();
}

// Identity pattern of a DD genotype, numbered as the closed forms are: 1 all equal,
// 2 three and one, 3 same heterozygote, 4 two different homozygotes, 5 homozygote and
// heterozygote not sharing, 6 heterozygotes sharing one allele, 7 four different.
int ddPattern(const std::array<int, 4>& g) {
    // Counts equal pairs among the four genes: 6 when all are equal, 3 for three and one, 2 for
    // two pairs, 1 for a single pair and 0 for none. No genotype gives 4 or 5.
    int h = 0;
    for (int x = 0; x < 4; ++x)
        for (int y = x + 1; y < 4; ++y) h += g[x] == g[y];
    const bool hom1 = g[0] == g[1], hom2 = g[2] == g[3];
    switch (h) {
        case 6: return 1;
        case 3: return 2;
        // Two pairs mean either two homozygotes or the same heterozygote twice, and the first
        // diploid alone tells which.
        case 2: return hom1 ? 4 : 3;
        // The single pair lies within a diploid, making it a homozygote, or across the two, making
        // it a shared allele.
        case 1: return (hom1 || hom2) ? 5 : 6;
        default: return 7;
    }
}

// Patterns 1 and 2 are a homozygote with and without the haploid's allele, 3 and 4 the same for a
// heterozygote.
int dhPattern(const std::array<int, 4>& g) {
    if (g[0] == g[1]) return g[2] == g[0] ? 1 : 2;
    return (g[2] == g[0] || g[2] == g[1]) ? 3 : 4;
}

DyadGenotypeProbabilities closedForm(DyadType dyad, const std::array<int, 4>& g, int n,
                                     double e, const std::vector<double>& p) {
    return dyadGenotypeProbabilities(dyad, g[0], g[1], g[2], g[3], n, e, p.data());
}

// Calls f(genotype) for every ordered tuple of alleles of the dyad's genes (unused
// positions 1), so every identity pattern appears in every allele and individual order.
template <typename F>
void forEveryOrderedTuple(DyadType dyad, int n, F&& f) {
    const int genes = reference::geneCount(dyad);
    // Works as an odometer with the first gene turning fastest. For HH and n = 2 the order is
    // (1,1), (2,1), (1,2), (2,2); DD with n = 6 takes 6^4 = 1296 calls.
    std::array<int, 4> g{1, 1, 1, 1};
    for (;;) {
        f(g);
        int x = 0;
        while (x < genes && g[x] == n) g[x++] = 1;
        // A carry past the last gene means that all tuples have been visited.
        if (x == genes) return;
        ++g[x];
    }
}

TEST(DyadGenotypeProbabilities, ClosedFormsMatchDirectSummation) {
    for (DyadType dyad : {DyadType::DD, DyadType::DH, DyadType::HH}) {
        // Collected over all frequency vectors of a dyad type, because small loci cannot show each
        // pattern: four different alleles need n of at least 4.
        std::set<int> patternsSeen;
        for (const auto& p : frequencyTable()) {
            const int n = static_cast<int>(p.size());
            for (double e : kErrorRates) {
                forEveryOrderedTuple(dyad, n, [&](const std::array<int, 4>& g) {
                    const auto ref = reference::stateProbabilities(dyad, g, n, e, p);
                    const auto want = ref.terms();
                    const auto got = closedForm(dyad, g, n, e, p);
                    // Scaled by the largest state probability and not by the term itself, since a
                    // difference can cancel to almost nothing while keeping the rounding error of
                    // its operands. The floor covers genotypes with probability 0 in all states,
                    // such as an absent allele without typing errors.
                    const double tol = testing::kLongSumRoundoff * ref.scale() + testing::kZeroFloor;
                    EXPECT_NEAR(got.probNoIbd, want.probNoIbd, tol) << describe(dyad, g, e, p);
                    EXPECT_NEAR(got.deltaOneIbd, want.deltaOneIbd, tol) << describe(dyad, g, e, p);
                    if (dyad == DyadType::DD) {
                        EXPECT_NEAR(got.deltaTwoIbd, want.deltaTwoIbd, tol)
                            << describe(dyad, g, e, p);
                    } else {
                        // Exact, because outside DD the third term must be a true zero and not a
                        // rounded difference.
                        EXPECT_EQ(got.deltaTwoIbd, 0.0) << describe(dyad, g, e, p);
                    }
                    if (dyad == DyadType::DD) patternsSeen.insert(ddPattern(g));
                    if (dyad == DyadType::DH) patternsSeen.insert(dhPattern(g));
                });
            }
        }
        // HH has no pattern classifier, so 0 turns the coverage check off for it.
        const std::size_t patterns = dyad == DyadType::DD ? 7 : dyad == DyadType::DH ? 4 : 0;
        if (patterns > 0) {
            EXPECT_EQ(patternsSeen.size(), patterns);
        }
    }
}

// With frequencies summing to 1 the genotype probabilities of every state sum to 1.
TEST(DyadGenotypeProbabilities, TermsOverAllGenotypesSumToOneZeroZero) {
    for (const auto& p : frequencyTable()) {
        const int n = static_cast<int>(p.size());
        for (double e : kErrorRates) {
            DyadGenotypeProbabilities dd, dh, hh;
            // Diploid genotypes are unordered and start the second allele at the first, whereas HH
            // below needs both orders because its alleles belong to different individuals. For n =
            // 2 this gives 9 DD, 6 DH and 4 HH genotypes.
            for (int i = 1; i <= n; ++i)
                for (int j = i; j <= n; ++j)
                    for (int k = 1; k <= n; ++k) {
                        dh += closedForm(DyadType::DH, {i, j, k, 0}, n, e, p);
                        for (int l = k; l <= n; ++l)
                            dd += closedForm(DyadType::DD, {i, j, k, l}, n, e, p);
                    }
            for (int i = 1; i <= n; ++i)
                for (int j = 1; j <= n; ++j) hh += closedForm(DyadType::HH, {i, j, 0, 0}, n, e, p);
            for (const auto* t : {&dd, &dh, &hh}) {
                EXPECT_NEAR(t->probNoIbd, 1.0, testing::kLongSumRoundoff) << "n=" << n << " e=" << e;
                EXPECT_NEAR(t->deltaOneIbd, 0.0, testing::kLongSumRoundoff) << "n=" << n << " e=" << e;
                EXPECT_NEAR(t->deltaTwoIbd, 0.0, testing::kLongSumRoundoff) << "n=" << n << " e=" << e;
            }
        }
    }
}

TEST(DyadGenotypeProbabilities, WorkedValues) {
    const std::vector<double> half{0.5, 0.5};
    // Four genes of allele 1 have probability 1/16 when independent, 1/8 with one IBD pair and 1/4
    // with two, hence differences of 1/16 and 3/16.
    const auto dd = closedForm(DyadType::DD, {1, 1, 1, 1}, 2, 0.0, half);
    EXPECT_DOUBLE_EQ(dd.probNoIbd, 1.0 / 16);
    EXPECT_DOUBLE_EQ(dd.deltaOneIbd, 1.0 / 16);
    EXPECT_DOUBLE_EQ(dd.deltaTwoIbd, 3.0 / 16);
    // Adds 1/16 + 0.5 * 1/16 + 0.25 * 3/16 = 9/64.
    EXPECT_DOUBLE_EQ(relationshipProbability(DyadType::DD, dd, {0.5, 0.25}), 9.0 / 64);

    const std::vector<double> p{0.3, 0.7};
    // Allele 1 is observed with probability 0.9 * 0.3 + 0.05 = 0.32 and allele 2 with 0.68, so P_0
    // = 0.32 * 0.68 = 0.2176. One shared gene gives 0.95 * 0.05 = 0.0475, and the difference is
    // -0.1701.
    const auto hh = closedForm(DyadType::HH, {1, 2, 0, 0}, 2, 0.1, p);
    EXPECT_NEAR(hh.probNoIbd, 0.2176, testing::kExactRoundoff);
    EXPECT_NEAR(hh.deltaOneIbd, -0.1701, testing::kExactRoundoff);
    // For HH the IBD probability sits in the second coefficient, although it multiplies
    // deltaOneIbd: 0.2176 - 0.1701 = 0.0475.
    EXPECT_NEAR(relationshipProbability(DyadType::HH, hh, {0.0, 1.0}), 0.0475, testing::kExactRoundoff);

    // Without errors two haploids that are always IBD never show different alleles.
    const auto clean = closedForm(DyadType::HH, {1, 2, 0, 0}, 2, 0.0, p);
    EXPECT_DOUBLE_EQ(clean.probNoIbd, 0.21);
    // Requires 0.21 and its difference to cancel exactly, so an impossible genotype gets
    // probability 0 and not a tiny residue.
    EXPECT_EQ(relationshipProbability(DyadType::HH, clean, {0.0, 1.0}), 0.0);
}

// Compares with a tolerance because reordered alleles may be multiplied and added in another order
// and round differently.
bool nearlyEqual(const DyadGenotypeProbabilities& a, const DyadGenotypeProbabilities& b) {
    auto close = [](double x, double y) {
        return testing::relativelyClose(x, y, 0.0, testing::kExactRoundoff);
    };
    return close(a.probNoIbd, b.probNoIbd) && close(a.deltaOneIbd, b.deltaOneIbd) &&
           close(a.deltaTwoIbd, b.deltaTwoIbd);
}

// Swapping a diploid's alleles or the two diploids changes nothing; positions a dyad type
// does not use are ignored exactly.
TEST(DyadGenotypeProbabilities, SymmetricAndIgnoresUnusedPositions) {
    for (const auto& p : frequencyTable()) {
        const int n = static_cast<int>(p.size());
        for (double e : kErrorRates) {
            forEveryOrderedTuple(DyadType::DD, n, [&](const std::array<int, 4>& g) {
                const auto base = closedForm(DyadType::DD, g, n, e, p);
                // Swaps the alleles of the first diploid, those of the second, the two diploids,
                // and finally all of these together.
                for (const std::array<int, 4>& other :
                     {std::array<int, 4>{g[1], g[0], g[2], g[3]}, {g[0], g[1], g[3], g[2]},
                      {g[2], g[3], g[0], g[1]}, {g[3], g[2], g[1], g[0]}})
                    EXPECT_TRUE(nearlyEqual(base, closedForm(DyadType::DD, other, n, e, p)))
                        << describe(DyadType::DD, g, e, p);
            });
            forEveryOrderedTuple(DyadType::DH, n, [&](const std::array<int, 4>& g) {
                const auto base = closedForm(DyadType::DH, g, n, e, p);
                EXPECT_TRUE(nearlyEqual(base, closedForm(DyadType::DH, {g[1], g[0], g[2], 0}, n, e, p)))
                    << describe(DyadType::DH, g, e, p);
                // The tuple generator leaves 1 in the unused position; replacing it with n must
                // not change a single bit, hence the exact comparisons.
                const auto other = closedForm(DyadType::DH, {g[0], g[1], g[2], n}, n, e, p);
                EXPECT_EQ(base.probNoIbd, other.probNoIbd);
                EXPECT_EQ(base.deltaOneIbd, other.deltaOneIbd);
            });
            forEveryOrderedTuple(DyadType::HH, n, [&](const std::array<int, 4>& g) {
                const auto base = closedForm(DyadType::HH, g, n, e, p);
                EXPECT_TRUE(nearlyEqual(base, closedForm(DyadType::HH, {g[1], g[0], 0, 0}, n, e, p)))
                    << describe(DyadType::HH, g, e, p);
                // HH leaves two positions unused, and both are changed at once.
                const auto other = closedForm(DyadType::HH, {g[0], g[1], n, n}, n, e, p);
                EXPECT_EQ(base.probNoIbd, other.probNoIbd);
                EXPECT_EQ(base.deltaOneIbd, other.deltaOneIbd);
            });
        }
    }
}

}  // namespace
}  // namespace velkonar
