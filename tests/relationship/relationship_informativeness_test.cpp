/*
 * Checks how much, in nats, one observed pair of genotypes tells about which candidate
 * relationship holds, when the candidates are equally likely beforehand. Small builders supply a
 * locus, a run and random candidates. Two slower calculations serve as yardsticks: one sums the
 * tested outcome term over an unweighted enumeration, while the other builds a table of observable
 * outcomes from the direct-summation model and takes the logarithms itself. The remaining tests
 * use closed forms, limits and degenerate loci, and feed the outcome term values around its
 * small-number bound. Each randomized test seeds its own generator, so its draws depend on the
 * order of calls within that test.
 */
#include "support/ordered_observations.h"
#include "support/test_locus.h"
#include "relationship/relationship_informativeness.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "genetics/direct_summation.h"
#include "genetics/outcomes.h"
#include "support/compare.h"
#include "support/frequencies.h"

namespace velkonar {
namespace {

// Dominance 1 is the codominant case, where both alleles of a diploid are seen; the tests pass 2
// for a locus whose allele 2 is dominant.
LocusData makeLocus(std::vector<double> p, double e, int dominance = 1) {
    return fixtures::testLocus(std::move(p), e, dominance);
}

RunParameters makeRun(DyadType dyad, std::vector<Relationship> rels) {
    RunParameters run;
    run.dyadType = dyad;
    run.relationships = std::move(rels);
    return run;
}

// Text attached to failing expectations. The inputs are mostly random, so 17 significant digits
// are printed: enough to read back exactly the same doubles and repeat the case on its own.
std::string describe(const LocusData& locus, const RunParameters& run) {
    std::ostringstream s;
    s.precision(17);
    s << "dyad " << static_cast<int>(run.dyadType) << " dominance " << locus.dominance
      << " e=" << locus.errorRate << " p=(";
    for (double x : locus.frequencies) s << x << ' ';
    s << ") relationships:";
    for (const auto& r : run.relationships) s << " (" << r.ibdCoefficient1 << ',' << r.ibdCoefficient2 << ')';
    return s.str();
}

// The qualified call is needed, since the unqualified name would find this two-argument wrapper
// instead of the shared helper.
std::vector<double> randomFrequencies(int n, std::mt19937& gen) {
    return testing::randomFrequencies(n, gen, 0.05);
}

// Candidate relationships whose IBD state probabilities form a distribution.
std::vector<Relationship> randomRelationships(DyadType dyad, int count, std::mt19937& gen) {
    // Both numbers are drawn for every dyad type, even where only one is used, so the generator
    // advances equally whichever type is asked for.
    std::uniform_real_distribution<double> u(0.0, 1.0);
    std::vector<Relationship> rels(count);
    for (auto& r : rels) {
        const double a = u(gen), b = u(gen);
        switch (dyad) {
            case DyadType::DD:
                // The two coefficients and the remaining probability of sharing nothing must sum
                // to 1, so a pair above the diagonal is reflected back below it. For example, 0.7
                // and 0.6 sum to 1.3 and become 0.3 and 0.4, leaving 0.3 for no sharing.
                r = a + b <= 1.0 ? Relationship{a, b} : Relationship{1.0 - a, 1.0 - b};
                break;
            case DyadType::DH:
                r = {a, 0.0};
                break;
            case DyadType::HH:
                // A haploid pair carries its single sharing probability in the second coefficient,
                // whereas DH uses the first. Readers of a Relationship must pick the field by dyad
                // type, as referenceInformation does.
                r = {0.0, a};
                break;
        }
    }
    return rels;
}

// Mutual information between a uniformly drawn relationship and what is observed,
// computed from the direct-summation model: every ordered gene observation is mapped to
// what can be seen (diploid genotypes unordered, or only the dominant phenotype), and
// I = sum over observables and r of (1/R) P_r ln(P_r / Pbar).
double referenceInformation(const LocusData& locus, const RunParameters& run) {
    const DyadType dyad = run.dyadType;
    // Two haploids show their alleles directly, so dominance has no effect on what is seen for HH.
    const bool dominant = locus.dominance != 1 && dyad != DyadType::HH;
    const int n = locus.alleleCount;
    const int genes = reference::geneCount(dyad);
    const std::size_t R = run.relationships.size();
    // Works on a copy, so the enumeration's own counter stays intact. Genes are taken two at a
    // time, one diploid per step; a gene left without a partner is kept as it is. HH leaves at
    // once because its two genes belong to different individuals and must not be swapped or
    // merged.
    auto seen = [&](std::array<int, 4> o) {
        for (int d = 0; d + 1 < genes && d < 4; d += 2) {
            if (dyad == DyadType::HH) break;
            if (dominant) {
                // One copy of allele 2 is enough to show the dominant phenotype. Genes 1,2 and 2,1
                // and 2,2 all become 2,2, while 1,1 stays, so each phenotype has a single key.
                const int shows = (o[d] == 2 || o[d + 1] == 2) ? 2 : 1;
                o[d] = o[d + 1] = shows;
            } else if (o[d] > o[d + 1]) {
                std::swap(o[d], o[d + 1]);
            }
        }
        return o;
    };
    // For each observable outcome, holds its probability under each candidate. Ordered
    // observations with the same key must be added up before any logarithm is taken, since the
    // information depends on the merged probabilities.
    std::map<std::array<int, 4>, std::vector<double>> prob;
    // Positions beyond the dyad's gene count stay at 1 throughout, so they never split a key.
    std::array<int, 4> o{1, 1, 1, 1};
    for (;;) {
        double s[3];
        for (int state = 0; state < 3; ++state)
            s[state] = (state == 2 && dyad != DyadType::DD)
                           ? s[0]
                           : reference::orderedObservationProbability(
                                 dyad, state, o, n, locus.errorRate, locus.frequencies);
        auto& v = prob[seen(o)];
        // Gives a newly created entry its R zeros; an entry already filled keeps its sums.
        v.resize(R, 0.0);
        for (std::size_t r = 0; r < R; ++r) {
            const Relationship& rel = run.relationships[r];
            // Outside DD, k2 is 0, so the placeholder copied from s[0] into s[2] has no weight.
            const double k1 = dyad == DyadType::HH ? rel.ibdCoefficient2 : rel.ibdCoefficient1;
            const double k2 = dyad == DyadType::DD ? rel.ibdCoefficient2 : 0.0;
            v[r] += (1.0 - k1 - k2) * s[0] + k1 * s[1] + k2 * s[2];
        }
        // Counts through the observations like an odometer: positions at n return to 1 and the
        // next one goes up. With n = 2, 2,1,1,1 is followed by 1,2,1,1. Once every gene has
        // wrapped, all combinations have been visited; with a single allele that happens after the
        // first.
        int x = 0;
        while (x < genes && o[x] == n) o[x++] = 1;
        if (x == genes) break;
        ++o[x];
    }
    double info = 0.0;
    for (const auto& [key, v] : prob) {
        double mean = 0.0;
        // The candidates are equally likely, so Pbar is their plain average. A zero probability is
        // skipped below as the limit of x ln x, and any positive one makes the mean positive, so
        // the division is defined.
        for (double pr : v) mean += pr / R;
        for (double pr : v)
            if (pr > 0.0) info += pr / R * std::log(pr / mean);
    }
    return info;
}

// IR with every ordered pair of diploid genotypes (and, for HH, every ordered pair of
// alleles) visited once with weight 1.
double orderedEnumerationInformation(const LocusData& locus, const RunParameters& run) {
    const DyadType dyad = run.dyadType;
    const int n = locus.alleleCount;
    const double* p = locus.frequencies.data();
    double ir = 0.0;
    auto add = [&](int a1, int a2, int a3, int a4) {
        const auto t = dyadGenotypeProbabilities(dyad, a1, a2, a3, a4, n, locus.errorRate, p);
        ir += outcomeInformationTerm(dyad, t, run.relationships);
    };
    fixtures::forEachOrderedObservation(dyad, n, add);
    return ir;
}

TEST(RelationshipInformativeness, WorkedValues) {
    const std::vector<double> half{0.5, 0.5};
    struct Case {
        const char* what;
        DyadType dyad;
        int dominance;
        std::vector<Relationship> rels;
        double expected;
        double tolerance;
    };
    // The HH value by hand: under k = 1 each matching pair has 1/2; under k = 0 all four pairs
    // have 1/4. The means are 3/8 for a matching and 1/8 for a differing pair, so I = (ln(4/3) +
    // ln(2/3)/2 + ln(2)/2) / 2, about 0.2158. The decimal entries are compared only to the digits
    // they quote.
    const std::vector<Case> cases{
        {"HH k=1 vs 0", DyadType::HH, 1, {{0, 1}, {0, 0}},
         1.5 * std::log(2.0) - 0.75 * std::log(3.0), testing::kShortSumRoundoff},
        {"DD (1,0) vs (0,0)", DyadType::DD, 1, {{1, 0}, {0, 0}}, 0.05394, testing::quotedDecimals(5)},
        {"DD (0,1) vs (0,0)", DyadType::DD, 1, {{0, 1}, {0, 0}}, 0.29808, testing::quotedDecimals(5)},
        {"DD dominant (1,0) vs (0,0)", DyadType::DD, 2, {{1, 0}, {0, 0}}, 0.012424,
         testing::quotedDecimals(6)},
        {"DH dominant k=1 vs 0", DyadType::DH, 2, {{1, 0}, {0, 0}}, 0.064712, testing::quotedDecimals(6)},
        {"DH codominant k=1 vs 0", DyadType::DH, 1, {{1, 0}, {0, 0}}, 0.107881, testing::quotedDecimals(6)},
    };
    for (const Case& c : cases) {
        const LocusData locus = makeLocus(half, 0.0, c.dominance);
        const RunParameters run = makeRun(c.dyad, c.rels);
        EXPECT_NEAR(computeRelationshipInformativeness(locus, run), c.expected, c.tolerance)
            << c.what;
    }
}

// The weighted enumeration against visiting every ordered observation, and both against
// the mutual information of the direct-summation model.
TEST(RelationshipInformativeness, MatchesOrderedEnumerationAndDirectModel) {
    std::mt19937 gen(31);
    for (DyadType dyad : {DyadType::DD, DyadType::DH, DyadType::HH}) {
        for (int n = 2; n <= 6; ++n) {
            for (double e : {1e-5, 0.05, 0.5}) {
                const LocusData locus = makeLocus(randomFrequencies(n, gen), e);
                const RunParameters run = makeRun(dyad, randomRelationships(dyad, 2 + n % 3, gen));
                // The tolerance factor 1 + ir acts as an absolute margin when the information is
                // near zero and grows with it otherwise.
                const double ir = computeRelationshipInformativeness(locus, run);
                EXPECT_NEAR(ir, orderedEnumerationInformation(locus, run),
                            testing::kAccumulatedRoundoff * (1 + ir))
                    << describe(locus, run);
                // The direct model visits every ordered gene combination, up to n^4, so this limit
                // holds it to 256 per locus.
                if (n <= 4) {
                    EXPECT_NEAR(ir, referenceInformation(locus, run), testing::kMagnifiedRoundoff * (1 + ir))
                        << describe(locus, run);
                }
            }
        }
    }
}

// HH is left out because dominance does not apply to it, and the loci have two alleles, one
// dominant over the other.
TEST(RelationshipInformativeness, DominantLociMatchDirectModel) {
    std::mt19937 gen(77);
    for (DyadType dyad : {DyadType::DD, DyadType::DH}) {
        for (double e : {1e-5, 0.05, 0.5}) {
            for (int trial = 0; trial < 4; ++trial) {
                const LocusData locus = makeLocus(randomFrequencies(2, gen), e, 2);
                const RunParameters run = makeRun(dyad, randomRelationships(dyad, 2 + trial, gen));
                const double ir = computeRelationshipInformativeness(locus, run);
                EXPECT_NEAR(ir, referenceInformation(locus, run), testing::kAccumulatedRoundoff)
                    << describe(locus, run);
                // Seeing only phenotypes cannot tell more than seeing genotypes.
                const double codominant =
                    computeRelationshipInformativeness(makeLocus(locus.frequencies, e, 1), run);
                EXPECT_LE(ir, codominant + testing::kExactRoundoff) << describe(locus, run);
            }
        }
    }
}

TEST(RelationshipInformativeness, BoundedByZeroAndLogOfCandidateCount) {
    std::mt19937 gen(4);
    for (DyadType dyad : {DyadType::DD, DyadType::DH, DyadType::HH}) {
        for (int trial = 0; trial < 30; ++trial) {
            const int n = 2 + trial % 5;
            // Every third trial is dominant and then gets two alleles regardless of n.
            const int dominance = trial % 3 == 0 ? 2 : 1;
            const LocusData locus =
                makeLocus(randomFrequencies(dominance == 2 ? 2 : n, gen), trial % 2 ? 1e-5 : 0.02,
                          dominance);
            const int R = 2 + trial % 4;
            const RunParameters run = makeRun(dyad, randomRelationships(dyad, R, gen));
            const double ir = computeRelationshipInformativeness(locus, run);
            // Mutual information cannot be negative nor exceed the entropy of the uniform choice
            // among R candidates, ln R; the slack covers rounding only.
            EXPECT_GE(ir, -testing::kExactRoundoff) << describe(locus, run);
            EXPECT_LE(ir, std::log(static_cast<double>(R)) + testing::kExactRoundoff) << describe(locus, run);
        }
    }
    // Relationships that are told apart by every outcome reach ln R: HH, e tiny, k = 1
    // against k = 0 at a locus with many rare alleles approaches ln 2 from below.
    const LocusData many = makeLocus(std::vector<double>(40, 1.0 / 40), 0.0);
    // With k = 1 the alleles always match; unrelated haploids match with probability 40 (1/40)^2 =
    // 1/40, which keeps the value below ln 2. It is about 0.634, between the limits 0.624 and
    // 0.693.
    const double ir = computeRelationshipInformativeness(many, makeRun(DyadType::HH, {{0, 1}, {0, 0}}));
    EXPECT_GT(ir, 0.9 * std::log(2.0));
    EXPECT_LT(ir, std::log(2.0));
}

// With identical candidates every outcome's probability equals its mean, so each logarithm is of
// 1.
TEST(RelationshipInformativeness, EqualCandidatesGiveZero) {
    std::mt19937 gen(12);
    for (DyadType dyad : {DyadType::DD, DyadType::DH, DyadType::HH}) {
        for (int dominance : {1, 2}) {
            const Relationship r = randomRelationships(dyad, 1, gen)[0];
            const LocusData locus = makeLocus(randomFrequencies(dominance == 1 ? 4 : 2, gen), 0.01,
                                              dominance);
            const RunParameters run = makeRun(dyad, {r, r, r});
            EXPECT_NEAR(computeRelationshipInformativeness(locus, run), 0.0, testing::kExactRoundoff)
                << describe(locus, run);
        }
    }
}

// Edge loci: one allele left (one possible outcome), and every gene mistyped (the outcome
// does not depend on the relationship). Neither can tell candidates apart.
TEST(RelationshipInformativeness, UninformativeLociGiveZero) {
    std::mt19937 gen(5);
    for (DyadType dyad : {DyadType::DD, DyadType::DH, DyadType::HH}) {
        const RunParameters run = makeRun(dyad, randomRelationships(dyad, 3, gen));
        for (const LocusData& locus :
             {makeLocus({1.0}, 0.01), makeLocus({1.0}, 0.01, 2), makeLocus({0.2, 0.3, 0.5}, 1.0),
              makeLocus({0.4, 0.6}, 1.0, 2)}) {
            const double ir = computeRelationshipInformativeness(locus, run);
            EXPECT_NEAR(ir, 0.0, testing::kExactRoundoff) << describe(locus, run);
            // Checks that the reference also vanishes here, in its handling of one allele and of
            // full mistyping.
            EXPECT_NEAR(ir, referenceInformation(locus, run), testing::kExactRoundoff) << describe(locus, run);
        }
    }
}

TEST(RelationshipInformativeness, HaploidPairIgnoresDominance) {
    std::mt19937 gen(8);
    for (int n : {2, 3, 5}) {
        const std::vector<double> p = randomFrequencies(n, gen);
        const RunParameters run = makeRun(DyadType::HH, randomRelationships(DyadType::HH, 3, gen));
        // Exact equality: the dominance flag may not alter even the rounding for a haploid pair.
        EXPECT_EQ(computeRelationshipInformativeness(makeLocus(p, 0.01, 2), run),
                  computeRelationshipInformativeness(makeLocus(p, 0.01, 1), run));
    }
}

// The small-value guards: x ln x only above 1e-20, and a mean at or below it stands for
// its own x ln x.
TEST(OutcomeInformationTerm, GuardsAndDoubling) {
    const std::vector<Relationship> hh{{0, 1}, {0, 0}};
    struct Case {
        const char* what;
        DyadGenotypeProbabilities terms;  // HH: P_1 = T0 + T1, P_2 = T0
        double expected;
    };
    const double tiny = 4e-21;
    const double p1 = 0.3, p2 = 0.1, m = (p1 + p2) / 2;
    // The term is the mean of P ln P minus m ln m. At the bound, P_1 = 2e-20 and P_2 = 0 give m =
    // 1e-20, which is not above the bound and so is subtracted as itself. In the next case P_2 =
    // 5e-21 drops out of the first part but still counts in m = (1.05e-19 + 5e-21) / 2 = 5.5e-20.
    const std::vector<Case> cases{
        {"impossible under both", {0.0, 0.0, 0.0}, 0.0},
        {"mean positive but tiny", {tiny, 0.0, 0.0}, (0.0 - tiny)},
        {"mean exactly at the bound", {0.0, 2e-20, 0.0}, (2e-20 * std::log(2e-20)) / 2 - 1e-20},
        {"one candidate below the bound", {5e-21, 1e-19, 0.0},
         (1.05e-19 * std::log(1.05e-19)) / 2 - 5.5e-20 * std::log(5.5e-20)},
        {"ordinary", {p2, p1 - p2, 0.0}, (p1 * std::log(p1) + p2 * std::log(p2)) / 2 - m * std::log(m)},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(outcomeInformationTerm(DyadType::HH, c.terms, hh), c.expected,
                    testing::kLongSumRoundoff * std::abs(c.expected) + testing::kZeroFloor)
            << c.what;

    // Doubling every term doubles the contribution (the ln 2 parts cancel).
    const std::vector<Relationship> dd{{0.5, 0.25}, {0.0, 0.0}, {0.25, 0.0}};
    // All magnitudes lie far above 1e-20; the doubling rule would fail where the guards replace x
    // ln x.
    const DyadGenotypeProbabilities t{0.02, 0.01, -0.005};
    EXPECT_NEAR(outcomeInformationTerm(DyadType::DD, scaled(t, 2.0), dd),
                2.0 * outcomeInformationTerm(DyadType::DD, t, dd),
                1e-2 * testing::kExactRoundoff);  // terms of order 1e-2
}

}  // namespace
}  // namespace velkonar
