/*
 * Tests the estimators mostly by exact enumeration instead of simulation. Constants are prepared
 * once per dyad type, marker type and frequency vector, then each observation goes through
 * relatednessEstimates, which returns one optional value per estimator. weightedMeans adds those
 * values up with the probability of each genotype, so the mean can be set against the relatedness
 * that went in. The remaining tests pin single values, the loci where an estimator has no value,
 * the agreement of genotype, phenotype and category routes, and symmetry. The tests share the
 * kLoci table, and one of them relies on its first entry.
 */
#include "estimators/relatedness_estimators.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "genetics/outcomes.h"
#include "genetics/dominant.h"
#include "support/compare.h"

namespace velkonar {
namespace {

// Indexed by the same LL to W constants that index an estimate set, so the order here has to
// follow theirs or failure messages name the wrong estimator.
constexpr const char* kNames[5] = {"LL", "QG", "R", "LR", "W"};

std::string describe(const std::vector<double>& p) {
    std::ostringstream s;
    s << "p = (";
    for (std::size_t a = 0; a < p.size(); ++a) s << (a ? ", " : "") << p[a];
    s << ")";
    return s.str();
}

// Frequency vectors: two, three, four and six alleles, equal and unequal.
const std::vector<std::vector<double>> kLoci = {
    {0.5, 0.5},
    {0.3, 0.7},
    {0.2, 0.3, 0.5},
    {1.0 / 3, 1.0 / 3, 1.0 / 3},
    {0.25, 0.25, 0.25, 0.25},
    {0.1, 0.2, 0.3, 0.4},
    {1.0 / 6, 1.0 / 6, 1.0 / 6, 1.0 / 6, 1.0 / 6, 1.0 / 6},
    {0.05, 0.1, 0.15, 0.2, 0.22, 0.28},
};

TEST(FrequencyPowerSums, SumsOfIntegerPowers) {
    const std::vector<double> p{0.2, 0.3, 0.5};
    const FrequencyPowerSums s = frequencyPowerSums(p);
    EXPECT_NEAR(s.s2, 0.04 + 0.09 + 0.25, testing::kExactRoundoff);
    EXPECT_NEAR(s.s3, 0.008 + 0.027 + 0.125, testing::kExactRoundoff);
    EXPECT_NEAR(s.s4, 0.0016 + 0.0081 + 0.0625, testing::kExactRoundoff);
    // A single frequency that does not sum to 1 shows that nothing is normalised: the fourth power
    // sum is simply 0.7^4 = 0.2401.
    const FrequencyPowerSums one = frequencyPowerSums(std::vector<double>{0.7});
    EXPECT_DOUBLE_EQ(one.s4, 0.7 * 0.7 * 0.7 * 0.7);
}

// Probability-weighted mean of every defined estimator over all genotypes of a codominant
// locus, with no typing error, for one relationship.
std::array<double, 5> weightedMeans(DyadType dyad, const std::vector<double>& p,
                                    const Relationship& rel, int dominance = 1,
                                    double* totalProbability = nullptr) {
    const EstimatorConstants ec = prepareEstimatorConstants(dyad, dominance, p);
    std::array<double, 5> mean{};
    double total = 0.0;
    forEachCodominantOutcome(
        dyad, static_cast<int>(p.size()), 0.0, p.data(), DiploidPairing::Ordered,
        [&](const Outcome& o) {
            // The outcome's weight is a factor of its probability, so it has to enter both the
            // total and the means.
            const double prob = o.weight * relationshipProbability(dyad, o.terms, rel);
            total += prob;
            const EstimateSet x =
                relatednessEstimates(ec, ObservedAlleles{o.allele1, o.allele2, o.allele3,
                                                         o.allele4});
            // An estimator without a value adds nothing and its mean stays 0, which looks like a
            // real result. Callers therefore have to leave out undefined estimators themselves.
            for (int h = 0; h < 5; ++h)
                if (x[h]) mean[h] += prob * *x[h];
        });
    if (totalProbability) *totalProbability = total;
    return mean;
}

// The three dyad types are compared on different scales. DD means equal k1/2 + k2, DH means equal
// k/2 and are doubled, and HH means equal k directly.
TEST(RelatednessEstimates, UnbiasedWithoutTypingErrors) {
    const std::vector<Relationship> ddRelationships = {
        {0.0, 0.0}, {0.5, 0.25}, {1.0, 0.0}, {0.0, 1.0}, {0.3, 0.2}, {0.5, 0.0}};
    const std::vector<double> singleCoefficients = {0.0, 0.3, 0.5, 1.0};
    for (const auto& p : kLoci) {
        for (const Relationship& rel : ddRelationships) {
            const std::array<double, 5> mean = weightedMeans(DyadType::DD, p, rel);
            // One shared gene counts half and two count fully: {0.5, 0.25} gives 0.25 + 0.25 =
            // 0.5, and {0.3, 0.2} gives 0.15 + 0.2 = 0.35.
            const double truth = rel.ibdCoefficient1 / 2.0 + rel.ibdCoefficient2;
            // Needed because some loci lack some estimators. At (0.5, 0.5) QG and LR have no
            // value, so their means would be 0 and fail against any nonzero truth.
            const auto defined =
                estimatorsDefined(prepareEstimatorConstants(DyadType::DD, 1, p));
            for (int h = 0; h < 5; ++h) {
                if (!defined[h]) continue;
                EXPECT_NEAR(mean[h], truth, testing::kMagnifiedRoundoff)
                    << "DD " << kNames[h] << ' ' << describe(p) << " k1 = "
                    << rel.ibdCoefficient1 << " k2 = " << rel.ibdCoefficient2;
            }
        }
        for (double k : singleCoefficients) {
            // DH takes its single coefficient in the first slot, while HH below takes it in the
            // second. W is left out because it has no value for DH, and HH drops LR as well.
            const std::array<double, 5> dh = weightedMeans(DyadType::DH, p, {k, 0.0});
            for (int h : {LL, QG, R, LR})
                EXPECT_NEAR(2.0 * dh[h], k, testing::kMagnifiedRoundoff)
                    << "DH " << kNames[h] << ' ' << describe(p) << " k = " << k;
            const std::array<double, 5> hh = weightedMeans(DyadType::HH, p, {0.0, k});
            for (int h : {LL, QG, R})
                EXPECT_NEAR(hh[h], k, testing::kMagnifiedRoundoff)
                    << "HH " << kNames[h] << ' ' << describe(p) << " k = " << k;
        }
    }
}

TEST(RelatednessEstimates, DominantMeansOverPhenotypeClasses) {
    // Mean of LL over the observable classes, with class probabilities from their terms.
    auto classMean = [](DyadType dyad, const std::vector<double>& p, const Relationship& rel) {
        const EstimatorConstants ec = prepareEstimatorConstants(dyad, 2, p);
        const DominantClasses classes = dominantClassTerms(dyad, 0.0, p.data());
        double mean = 0.0;
        for (int c = 0; c < classes.count; ++c) {
            // Observation c and classes.terms[c] must describe the same class, since the estimate
            // of one is weighted by the probability of the other.
            const EstimateSet x = relatednessEstimates(ec, dominantClassObservation(dyad, c));
            EXPECT_TRUE(x[LL].has_value());
            // Counting from QG to W covers everything but LL only while LL stays the first
            // constant and W the last.
            for (int h = QG; h <= W; ++h) EXPECT_FALSE(x[h].has_value()) << kNames[h];
            mean += relationshipProbability(dyad, classes.terms[c], rel) * *x[LL];
        }
        return mean;
    };
    const std::vector<std::vector<double>> twoAlleles = {{0.5, 0.5}, {0.3, 0.7}, {0.8, 0.2}};
    for (const auto& p : twoAlleles) {
        for (double k : {0.0, 0.25, 0.5, 1.0})
            EXPECT_NEAR(2.0 * classMean(DyadType::DH, p, {k, 0.0}), k, testing::kAccumulatedRoundoff)
                << "DH " << describe(p) << " k = " << k;
        // For DD the mean is compared with the true relatedness only at the two ends, no IBD genes
        // and both genes IBD.
        EXPECT_NEAR(classMean(DyadType::DD, p, {0.0, 0.0}), 0.0, testing::kAccumulatedRoundoff) << describe(p);
        EXPECT_NEAR(classMean(DyadType::DD, p, {0.0, 1.0}), 1.0, testing::kAccumulatedRoundoff) << describe(p);
    }
    // With one IBD gene the mean is 1/3, not the 1/2 of k1/2 + k2, so it is pinned as a number of
    // its own. Here two diploids show the same phenotype with probability 3/4, against 5/8 when
    // unrelated, and (3/4 - 5/8) / (1 - 5/8) = 1/3.
    EXPECT_NEAR(classMean(DyadType::DD, {0.5, 0.5}, {1.0, 0.0}), 1.0 / 3.0, testing::kAccumulatedRoundoff);
}

TEST(RelatednessEstimates, DominantGenotypesReadThroughPhenotypes) {
    // Genotypes {1,2} and {2,2} look alike; the class observations agree with them.
    const std::vector<double> p{0.3, 0.7};
    for (DyadType dyad : {DyadType::DD, DyadType::DH}) {
        const EstimatorConstants ec = prepareEstimatorConstants(dyad, 2, p);
        forEachCodominantOutcome(dyad, 2, 0.0, p.data(), DiploidPairing::Ordered,
                                 [&](const Outcome& o) {
                                     const ObservedAlleles g{o.allele1, o.allele2, o.allele3,
                                                             o.allele4};
                                     DominantObservation d;
                                     // Looking at the second allele alone is enough only while
                                     // outcomes list a diploid's smaller allele first; {2,1} would
                                     // be read as recessive here.
                                     d.diploid1 = o.allele2 == 2 ? Phenotype::Dominant
                                                                 : Phenotype::Recessive;
                                     d.diploid2 = o.allele4 == 2 ? Phenotype::Dominant
                                                                 : Phenotype::Recessive;
                                     // Both the second phenotype and the haploid allele are filled
                                     // in for either dyad type, so the exact equality below relies
                                     // on the estimator using just the one that belongs to the
                                     // dyad.
                                     d.haploidAllele = o.allele3;
                                     EXPECT_EQ(*relatednessEstimates(ec, g)[LL],
                                               *relatednessEstimates(ec, d)[LL]);
                                 });
    }
    // An HH locus ignores the marker type.
    const EstimatorConstants dominantHh = prepareEstimatorConstants(DyadType::HH, 2, p);
    EXPECT_FALSE(dominantHh.dominant);
}

TEST(RelatednessEstimates, IdenticalDiploidGenotypesGiveOne) {
    for (const auto& p : kLoci) {
        const EstimatorConstants ec = prepareEstimatorConstants(DyadType::DD, 1, p);
        const int n = static_cast<int>(p.size());
        // Starting j at i visits each unordered genotype once; the inner list then gives the
        // second individual the same genotype in both allele orders. LL and W are dereferenced
        // unasked, so both must be defined for DD at each locus of the table.
        for (int i = 1; i <= n; ++i)
            for (int j = i; j <= n; ++j)
                for (const ObservedAlleles& g :
                     {ObservedAlleles{i, j, i, j}, ObservedAlleles{i, j, j, i}}) {
                    const EstimateSet x = relatednessEstimates(ec, g);
                    EXPECT_NEAR(*x[LL], 1.0, testing::kAccumulatedRoundoff) << describe(p) << ' ' << i << j;
                    EXPECT_NEAR(*x[W], 1.0, testing::kCancellingRoundoff) << describe(p) << ' ' << i << j;
                }
    }
}

// The expected values balance for unrelated diploids. Identical genotypes have probability 3/8, a
// homozygote with a heterozygote 1/2 and two different homozygotes 1/8, so the mean is 3/8 * 1 +
// 1/2 * 0 - 1/8 * 3 = 0.
TEST(RelatednessEstimates, TwoEqualAllelesPointValues) {
    const std::vector<double> p{0.5, 0.5};
    const EstimatorConstants dd = prepareEstimatorConstants(DyadType::DD, 1, p);
    struct Case {
        ObservedAlleles g;
        double expected;
    };
    for (const Case& c : {Case{{1, 1, 1, 1}, 1.0}, Case{{1, 2, 1, 2}, 1.0},
                          Case{{1, 1, 1, 2}, 0.0}, Case{{1, 2, 2, 2}, 0.0},
                          Case{{1, 1, 2, 2}, -3.0}}) {
        const EstimateSet x = relatednessEstimates(dd, c.g);
        const std::string at = std::to_string(c.g.allele1) + std::to_string(c.g.allele2) +
                               "|" + std::to_string(c.g.allele3) + std::to_string(c.g.allele4);
        EXPECT_NEAR(*x[LL], c.expected, testing::kAccumulatedRoundoff) << at;
        EXPECT_NEAR(*x[W], c.expected, testing::kCancellingRoundoff) << at;
        // Whether a value exists depends on the locus and not on the genotype, so these three
        // expectations are the same for all the cases.
        EXPECT_FALSE(x[QG].has_value()) << at;
        EXPECT_FALSE(x[LR].has_value()) << at;
        EXPECT_TRUE(x[R].has_value()) << at;
    }
    const EstimatorConstants hh = prepareEstimatorConstants(DyadType::HH, 1, p);
    for (int i = 1; i <= 2; ++i)
        for (int j = 1; j <= 2; ++j) {
            const EstimateSet x = relatednessEstimates(hh, ObservedAlleles{i, j});
            // Two unrelated haploids match with probability 1/2 here, so values of 1 and -1
            // average to 0.
            for (int h : {LL, QG, R}) EXPECT_NEAR(*x[h], i == j ? 1.0 : -1.0, testing::kAccumulatedRoundoff);
            EXPECT_FALSE(x[LR].has_value());
            EXPECT_FALSE(x[W].has_value());
        }
}

TEST(RelatednessEstimates, UndefinedCasesOfTwoAlleleLoci) {
    struct Case {
        std::vector<double> p;
        bool qgDefined, lrDefined;
    };
    // QG is missing at both kinds of two-allele locus, LR only where the two frequencies are
    // equal. The 1e-6 offset guards against an equality test loose enough to swallow a real
    // difference.
    for (const Case& c : {Case{{0.5, 0.5}, false, false}, Case{{0.3, 0.7}, false, true},
                          Case{{0.5 - 1e-6, 0.5 + 1e-6}, false, true},
                          Case{{0.2, 0.3, 0.5}, true, true}}) {
        const EstimatorConstants ec = prepareEstimatorConstants(DyadType::DD, 1, c.p);
        const auto defined = estimatorsDefined(ec);
        EXPECT_EQ(defined[QG], c.qgDefined) << describe(c.p);
        EXPECT_EQ(defined[LR], c.lrDefined) << describe(c.p);
        // A heterozygote against a homozygote is an arbitrary pick: the presence of each value
        // must follow estimatorsDefined.
        const EstimateSet x = relatednessEstimates(ec, ObservedAlleles{1, 2, 1, 1});
        for (int h = 0; h < 5; ++h) EXPECT_EQ(x[h].has_value(), defined[h]) << kNames[h];
        // Barely different frequencies still count as different: a huge but finite value.
        if (c.lrDefined) {
            EXPECT_TRUE(std::isfinite(*x[LR])) << describe(c.p);
        }
    }
    // DH with an equal pair takes fixed LR values instead of dividing by zero.
    const EstimatorConstants dh = prepareEstimatorConstants(DyadType::DH, 1, kLoci[0]);
    // A homozygote gives 1 when the haploid carries its allele and -1 when it does not, and a
    // heterozygote gives 0. The comparison is exact because no rounding is expected in fixed
    // values.
    EXPECT_EQ(*relatednessEstimates(dh, ObservedAlleles{1, 1, 1})[LR], 1.0);
    EXPECT_EQ(*relatednessEstimates(dh, ObservedAlleles{1, 2, 2})[LR], 0.0);
    EXPECT_EQ(*relatednessEstimates(dh, ObservedAlleles{2, 2, 1})[LR], -1.0);
    EXPECT_FALSE(relatednessEstimates(dh, ObservedAlleles{1, 2, 2})[W].has_value());
}

TEST(WangEstimate, OneValuePerSharingCategory) {
    // Every genotype pair of a category gets the category's value, and the overload that
    // takes the power sums agrees with the prepared constants.
    for (const auto& p : kLoci) {
        const int n = static_cast<int>(p.size());
        const EstimatorConstants ec = prepareEstimatorConstants(DyadType::DD, 1, p);
        // The cast ties the numeric order of the categories to the order of ddWang, so changing
        // one means changing the other.
        for (int c = 0; c < 4; ++c)
            EXPECT_EQ(wangEstimate(static_cast<WangCategory>(c), n, ec.sums), ec.ddWang[c]);
        forEachCodominantOutcome(
            DyadType::DD, n, 0.0, p.data(), DiploidPairing::Ordered, [&](const Outcome& o) {
                const int i = o.allele1, j = o.allele2, k = o.allele3, l = o.allele4;
                // Counts equal pairs across the two individuals: {1,1}|{1,1} gives 4, {1,2}|{1,2}
                // and {1,1}|{1,2} both give 2, {1,2}|{1,3} gives 1.
                const int matches = (i == k) + (i == l) + (j == k) + (j == l);
                WangCategory cat = WangCategory::NoneShared;
                // Identity has to be tested before the count, because identical heterozygotes also
                // reach 2 and would otherwise land in HomozygoteShares.
                if ((i == k && j == l) || (i == l && j == k))
                    cat = WangCategory::Identical;
                else if (matches == 2)
                    cat = WangCategory::HomozygoteShares;
                else if (matches == 1)
                    cat = WangCategory::OneShared;
                const EstimateSet x = relatednessEstimates(ec, ObservedAlleles{i, j, k, l});
                EXPECT_EQ(*x[W], wangEstimate(cat, n, ec.sums));
            });
    }
}

TEST(RelatednessEstimates, SymmetricInAlleleAndIndividualOrder) {
    // Four different frequencies make a mixed-up allele visible, and all five DD estimators have a
    // value here, which the unchecked dereferences below need.
    const std::vector<double> p{0.1, 0.2, 0.3, 0.4};
    const EstimatorConstants dd = prepareEstimatorConstants(DyadType::DD, 1, p);
    const EstimatorConstants dh = prepareEstimatorConstants(DyadType::DH, 1, p);
    for (int i = 1; i <= 4; ++i)
        for (int j = 1; j <= 4; ++j)
            for (int k = 1; k <= 4; ++k) {
                const EstimateSet a = relatednessEstimates(dh, ObservedAlleles{i, j, k});
                const EstimateSet b = relatednessEstimates(dh, ObservedAlleles{j, i, k});
                // Stops before W, which has no value for DH.
                for (int h = 0; h < 4; ++h) EXPECT_NEAR(*a[h], *b[h], testing::kAccumulatedRoundoff);
                for (int l = 1; l <= 4; ++l) {
                    const EstimateSet x = relatednessEstimates(dd, ObservedAlleles{i, j, k, l});
                    // Swaps within the first individual, within the second, and between the two.
                    // The other equivalent orders are combinations of these, and the loops visit
                    // all 256 ordered genotypes.
                    for (const ObservedAlleles& g :
                         {ObservedAlleles{j, i, k, l}, ObservedAlleles{i, j, l, k},
                          ObservedAlleles{k, l, i, j}})
                        for (int h = 0; h < 5; ++h)
                            EXPECT_NEAR(*relatednessEstimates(dd, g)[h], *x[h], testing::kAccumulatedRoundoff)
                                << kNames[h] << ' ' << i << j << '|' << k << l;
                }
            }
}

}  // namespace
}  // namespace velkonar
