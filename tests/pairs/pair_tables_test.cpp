/*
 * Checks the per-locus lookup table of a pair analysis and the genotype states that index it. A
 * table built from one locus and the run settings is read at entry a * S + b for an ordered pair
 * of states, with a dyad flag, three log likelihoods at e * 3 + r and five estimates at e * 5 + h.
 * Expected values come from slower routes: direct summation, the estimators called one pair at a
 * time, or a full table compared with a partial one. The last tests pin down how calls map to
 * state numbers and that stored states can be read back.
 */
#include "pairs/pair_tables.h"

#include <gtest/gtest.h>

#include <cmath>

#include "estimators/relatedness_estimators.h"
#include "pairs/pair_fixtures.h"
#include "pairs/pair_genotypes.h"
#include "support/compare.h"

namespace velkonar {
namespace {

using fixtures::testLocus;
using testing::isRelativelyClose;

struct TableCase {
    DyadType dyad;
    LocusData locus;
};

// Gives three relationships for each dyad type. The count matters: the tests loop r from 0 to 2
// and step through logLikelihood in strides of 3, so a list of another length would shift every
// index.
std::vector<Relationship> relationshipsOf(DyadType dyad) {
    if (dyad == DyadType::DD) return {{0.5, 0.25}, {0.0, 0.0}, {1.0, 0.0}};
    if (dyad == DyadType::DH) return {{0.5, 0.0}, {0.0, 0.0}, {1.0, 0.0}};
    return {{0.0, 0.5}, {0.0, 0.0}, {0.0, 1.0}};
}

// Every entry of the table against the model summed the slow way, and the estimates against
// the estimators themselves.
TEST(LocusPairTable, EveryEntryMatchesDirectSummation) {
    const TableCase cases[] = {
        {DyadType::DD, testLocus({0.2, 0.3, 0.5}, 0.02)},
        {DyadType::DD, testLocus({0.35, 0.65}, 0.01)},
        {DyadType::DH, testLocus({0.1, 0.2, 0.3, 0.4}, 0.03)},
        {DyadType::HH, testLocus({0.1, 0.2, 0.7}, 0.01)},
    };
    for (const TableCase& c : cases) {
        const RunParameters run = testing::pairRun(c.dyad, relationshipsOf(c.dyad));
        const LocusPairTable t = buildLocusPairTable(c.locus, run);
        const EstimatorConstants ec =
            prepareEstimatorConstants(c.dyad, c.locus.dominance, c.locus.frequencies);
        const int S = t.states;
        int dyads = 0;
        for (int a = 0; a < S; ++a) {
            for (int b = 0; b < S; ++b) {
                const std::size_t e = static_cast<std::size_t>(a * S + b);
                // State 0 stands for a call with no usable genotype, so a pair with it on either
                // side is never a dyad.
                if (a == 0 || b == 0) {
                    EXPECT_EQ(t.dyad[e], 0);
                    continue;
                }
                const StateAlleles x = allelesOfState(c.dyad, c.locus, a);
                const StateAlleles y = allelesOfState(c.dyad, c.locus, b);
                // DH tables hold diploid and haploid states side by side, so a pair counts there
                // only when exactly one of the two is haploid.
                const bool dyad = c.dyad == DyadType::DD   ? !x.haploid && !y.haploid
                                  : c.dyad == DyadType::HH ? x.haploid && y.haploid
                                                           : x.haploid != y.haploid;
                ASSERT_EQ(t.dyad[e], dyad ? 1 : 0);
                if (!dyad) continue;
                ++dyads;
                // For DH the diploid member goes into d and the haploid one into o, whichever came
                // first, so (a, b) and (b, a) are held to the same expected values. For DD and HH
                // the order stays as it is.
                const StateAlleles& d = x.haploid && c.dyad == DyadType::DH ? y : x;
                const StateAlleles& o = x.haploid && c.dyad == DyadType::DH ? x : y;
                // Alleles are packed from the front: four for DD, the diploid's two and then the
                // haploid's one for DH, one from each for HH. Unused slots stay 0.
                std::array<int, 4> g{};
                if (c.dyad == DyadType::DD) g = {d.first, d.second, o.first, o.second};
                if (c.dyad == DyadType::DH) g = {d.first, d.second, o.first, 0};
                if (c.dyad == DyadType::HH) g = {d.first, o.first, 0, 0};
                for (int r = 0; r < 3; ++r) {
                    const double want = testing::slowProbability(c.dyad, g, c.locus, run.relationships[r]);
                    EXPECT_TRUE(isRelativelyClose(std::exp(t.logLikelihood[e * 3 + r]), want, 1e-11));
                }
                const EstimateSet est = relatednessEstimates(ec, ObservedAlleles{g[0], g[1], g[2], g[3]});
                // For DH the table holds twice what the estimator returns. Doubling is exact in
                // binary floating point, so EXPECT_EQ can still be used.
                const double scale = c.dyad == DyadType::DH ? 2.0 : 1.0;
                for (int h = 0; h < 5; ++h) {
                    // An estimator may have no value for a pair; the table marks that with NaN,
                    // which has to be tested with isnan because NaN never compares equal.
                    if (est[h])
                        EXPECT_EQ(t.estimate[e * 5 + h], scale * *est[h]);
                    else
                        EXPECT_TRUE(std::isnan(t.estimate[e * 5 + h]));
                }
            }
        }
        // Without this, a table and a state decoding that yielded no dyads would pass with nothing
        // compared.
        EXPECT_GT(dyads, 0);
    }
}

// A dominant locus shows phenotypes: the likelihood of an observed pair of phenotypes sums
// the genotypes each stands for, and only LL estimates.
TEST(LocusPairTable, DominantLociReadPhenotypes) {
    const LocusData locus = testLocus({0.6, 0.4}, 0.02, 2);
    for (DyadType dyad : {DyadType::DD, DyadType::DH}) {
        const RunParameters run = testing::pairRun(dyad, relationshipsOf(dyad));
        const LocusPairTable t = buildLocusPairTable(locus, run);
        const int S = t.states;
        // DD has state 0 and two phenotypes, giving 3; DH adds the two haploid alleles, giving 5.
        ASSERT_EQ(S, dyad == DyadType::DD ? 3 : 5);
        // Allele 2 is the dominant one: phenotype 1 is the genotype {1, 1} alone, while phenotype
        // 2 covers {1, 2} and {2, 2}.
        auto genotypesOf = [](int phenotype) {
            return phenotype == 1 ? std::vector<std::array<int, 2>>{{1, 1}}
                                  : std::vector<std::array<int, 2>>{{1, 2}, {2, 2}};
        };
        double total = 0.0;
        for (int a = 1; a < S; ++a) {
            for (int b = 1; b < S; ++b) {
                const std::size_t e = static_cast<std::size_t>(a * S + b);
                if (!t.dyad[e]) continue;
                for (int r = 0; r < 3; ++r) {
                    double want = 0.0;
                    if (dyad == DyadType::DD) {
                        for (auto x : genotypesOf(a))
                            for (auto y : genotypesOf(b))
                                want += testing::slowProbability(dyad, {x[0], x[1], y[0], y[1]}, locus,
                                                                 run.relationships[r]);
                    } else {
                        // In DH, states 1 and 2 are the diploid phenotypes and 3 and 4 the haploid
                        // alleles 1 and 2. With a = 4 and b = 1, d is 1 and h is 4 - 2 = 2.
                        const int d = a <= 2 ? a : b, h = (a <= 2 ? b : a) - 2;
                        for (auto x : genotypesOf(d))
                            want += testing::slowProbability(dyad, {x[0], x[1], h, 0}, locus,
                                                             run.relationships[r]);
                    }
                    EXPECT_TRUE(isRelativelyClose(std::exp(t.logLikelihood[e * 3 + r]), want, 1e-11));
                    // Summed for one relationship only, since the probabilities of all
                    // observations add up to 1 under each relationship separately.
                    if (r == 0) total += want;
                }
                EXPECT_FALSE(std::isnan(t.estimate[e * 5 + LL]));
                for (int h = QG; h <= W; ++h) EXPECT_TRUE(std::isnan(t.estimate[e * 5 + h]));
            }
        }
        // DH pairs stand in either order: each observation twice.
        EXPECT_NEAR(total, dyad == DyadType::DD ? 1.0 : 2.0, 1e-12);
    }
}

// A table over some states holds the entries of the full table at those states.
TEST(LocusPairTable, ListedStatesKeepTheirEntries) {
    const LocusData locus = testLocus({0.1, 0.2, 0.3, 0.4}, 0.02);
    for (DyadType dyad : {DyadType::DD, DyadType::DH}) {
        const RunParameters run = testing::pairRun(dyad, relationshipsOf(dyad));
        const LocusPairTable full = buildLocusPairTable(locus, run);
        // The last state matters for DH: haploid states follow the diploid ones, so without it the
        // list would contain no dyad.
        const std::vector<int> listed{0, 2, 5, full.states - 1};
        const LocusPairTable part = buildLocusPairTable(locus, run, listed);
        ASSERT_EQ(part.states, 4);
        for (int a = 0; a < 4; ++a)
            for (int b = 0; b < 4; ++b) {
                const std::size_t e = static_cast<std::size_t>(a * 4 + b);
                // Position a in the partial table means state listed[a] in the full one. For a =
                // 1, b = 2, entry 1 * 4 + 2 = 6 must equal full entry 2 * full.states + 5.
                const std::size_t f = static_cast<std::size_t>(listed[a] * full.states + listed[b]);
                EXPECT_EQ(part.dyad[e], full.dyad[f]);
                for (int r = 0; r < 3; ++r) EXPECT_EQ(part.logLikelihood[e * 3 + r], full.logLikelihood[f * 3 + r]);
                // Estimates may be NaN on both sides, which EXPECT_EQ would report as a mismatch,
                // hence sameValue here.
                for (int h = 0; h < 5; ++h)
                    EXPECT_TRUE(testing::sameValue(part.estimate[e * 5 + h], full.estimate[f * 5 + h]));
            }
    }
}

// Pins the state numbering. With three alleles the six unordered genotypes take 1 to 6, so (3, 1)
// is 3 and (2, 2) is 4. Haploid alleles follow in DH, making allele 2 state 6 + 2 = 8, but start
// at 1 in HH. At the dominant locus (0, 2) is still state 2, because one copy of allele 2 settles
// the phenotype, whereas (1, 0) leaves it open and becomes 0.
TEST(PairGenotypes, StatesOfCalls) {
    const LocusData three = testLocus({0.2, 0.3, 0.5});
    const LocusData dominant = testLocus({0.6, 0.4}, 0.01, 2);
    struct Case {
        DyadType dyad;
        const LocusData* locus;
        GenotypeCall call;
        int state;
    };
    const Case cases[] = {
        {DyadType::DD, &three, testing::diploid(1, 1), 1},
        {DyadType::DD, &three, testing::diploid(3, 1), 3},
        {DyadType::DD, &three, testing::diploid(2, 2), 4},
        {DyadType::DD, &three, testing::diploid(3, 3), 6},
        {DyadType::DD, &three, testing::diploid(2, 0), 0},
        {DyadType::DD, &three, testing::untyped(), 0},
        {DyadType::DH, &three, testing::haploid(2), 8},
        {DyadType::HH, &three, testing::haploid(3), 3},
        {DyadType::DD, &dominant, testing::diploid(1, 1), 1},
        {DyadType::DD, &dominant, testing::diploid(2, 1), 2},
        {DyadType::DD, &dominant, testing::diploid(0, 2), 2},
        {DyadType::DD, &dominant, testing::diploid(1, 0), 0},
        {DyadType::DH, &dominant, testing::haploid(2), 4},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(stateOfCall(c.dyad, *c.locus, c.call), c.state) << c.call.first << ' ' << c.call.second;
        // The way back from state to call exists only where a state names a single genotype, which
        // rules out state 0 and the dominant locus, whose phenotype 2 covers two.
        if (c.state > 0 && c.locus->dominance == 1) {
            const StateAlleles a = allelesOfState(c.dyad, *c.locus, c.state);
            EXPECT_EQ(stateOfCall(c.dyad, *c.locus,
                                  a.haploid ? testing::haploid(a.first) : testing::diploid(a.first, a.second)),
                      c.state);
        }
    }
    // A call is rejected when its ploidy does not fit the dyad type, or when an allele number
    // exceeds the locus's count, here 4 of 3.
    EXPECT_THROW(stateOfCall(DyadType::DD, three, testing::haploid(1)), std::invalid_argument);
    EXPECT_THROW(stateOfCall(DyadType::HH, three, testing::diploid(1, 2)), std::invalid_argument);
    EXPECT_THROW(stateOfCall(DyadType::DD, three, testing::diploid(1, 4)), std::invalid_argument);
}

// Packed and wide storage give back every state.
TEST(PairGenotypes, StatesComeBack) {
    std::mt19937 gen(7);
    for (int alleles : {2, 5}) {
        std::vector<LocusData> loci;
        // Seventy loci need more than one 64-bit word in the typed mask, so the word boundary is
        // crossed: locus 69 is bit 5 of word 1.
        for (int l = 0; l < 70; ++l)
            loci.push_back(testLocus(std::vector<double>(static_cast<std::size_t>(alleles), 1.0 / alleles)));
        PairGenotypes g(DyadType::DD, loci, 9);
        EXPECT_EQ(g.packed(), alleles == 2);
        std::vector<int> want(9 * 70);
        for (int i = 0; i < 9; ++i)
            for (int l = 0; l < 70; ++l) {
                // The draw runs from 0 to count() - 1, so untyped states are stored as well.
                const int s = static_cast<int>(gen() % static_cast<unsigned>(g.states(l).count()));
                want[static_cast<std::size_t>(i * 70 + l)] = s;
                g.setState(i, l, s);
            }
        // Reading starts only after every state is written, so a write that disturbed a
        // neighbouring locus or individual would show up here.
        for (int i = 0; i < 9; ++i)
            for (int l = 0; l < 70; ++l) {
                EXPECT_EQ(g.state(i, l), want[static_cast<std::size_t>(i * 70 + l)]);
                const bool typed = (g.diploidTyped(i)[l / 64] >> (l % 64)) & 1u;
                EXPECT_EQ(typed, want[static_cast<std::size_t>(i * 70 + l)] != 0);
            }
    }
}

}  // namespace
}  // namespace velkonar
