/*
 * Checks informativenessForRelatedness from several independent sides: closed-form values, a
 * midpoint-sum mutual information, limiting cases, and the plain one-outcome-at-a-time path. The
 * usual route builds a RunParameters with priorFor and a LocusData with locusOf, then passes both
 * with a thread pool to the function under test. Some tests also take outcomes from
 * relatednessOutcomes and integrate them directly, so a difference can be traced to single
 * outcomes. Comparisons with mathematics allow a tolerance, while comparisons between computation
 * paths demand the same value.
 */
#include "relatedness/relatedness_informativeness.h"

#include <gtest/gtest.h>

#include <cmath>
#include <thread>
#include <vector>

#include "relatedness/batched_integration.h"
#include "relatedness/prior_integration.h"
#include "relatedness/relatedness_fixtures.h"
#include "support/threads.h"

namespace velkonar {
namespace {

using testing::locusOf;
using testing::priorFor;

using Threads = testing::PoolOf;

TEST(RelatednessInformativeness, WorkedValues) {
    // For a haploid pair with two equal alleles and no error, the alleles match with probability
    // (1 + k) / 2 and differ with (1 - k) / 2. Under the uniform prior the marginals are 3/4 and
    // 1/4, and integrating L ln(L / P) over k for both outcomes and adding gives 2 ln 2 - 1/2 -
    // 3/4 ln 3, the expression here, about 0.062335.
    const double hhExact = 1.25 * std::log(2.0) - 0.5 - 0.75 * std::log(1.5);
    const double hh = informativenessForRelatedness(locusOf({0.5, 0.5}, 0.0),
                                                    priorFor(DyadType::HH, 1, 0, 1), Threads(1));
    EXPECT_NEAR(hh, hhExact, testing::kRombergValue);
    EXPECT_NEAR(hh, 0.062335, testing::kRombergValue);
    // Two coefficients need a nested integral whose inner rule stops early, so this value gets the
    // Simpson tolerance instead of the Romberg one.
    const double dd = informativenessForRelatedness(locusOf({0.5, 0.5}, 0.0),
                                                    priorFor(DyadType::DD, 1, 1, 1), Threads(1));
    EXPECT_NEAR(dd, 0.0504, testing::kNestedSimpsonValue);
}

// r_Infor is the mutual information  sum_o w_o int L_o pi ln(L_o / P_o): recomputed here
// by a fine midpoint sum over k for one-coefficient dyads, with P_o summed the same way.
TEST(RelatednessInformativeness, MatchesMutualInformationByDirectSum) {
    struct Case {
        DyadType dyad;
        std::vector<double> p;
        double e;
        int dominance;
        // ac is the parameter of the dyad's single coefficient: it becomes alpha1 for DH and
        // alpha2 for HH.
        double a0, ac;
    };
    const Case cases[] = {
        {DyadType::HH, {0.2, 0.3, 0.5}, 0.01, 1, 1, 1},
        {DyadType::HH, {0.1, 0.6, 0.3}, 0.0, 1, 2, 3},
        {DyadType::DH, {0.3, 0.7}, 0.02, 1, 1.5, 2},
        {DyadType::DH, {0.4, 0.6}, 0.05, 2, 2, 1.2},
    };
    for (const Case& c : cases) {
        const RunParameters params =
            priorFor(c.dyad, c.a0, c.dyad == DyadType::DH ? c.ac : 0, c.dyad == DyadType::HH ? c.ac : 0);
        const LocusData locus = locusOf(c.p, c.e, c.dominance);
        const PriorIntegration ctx = preparePriorIntegration(params);
        // Midpoints run from 0.000025 to 0.999975, so neither end of the k range is ever
        // evaluated.
        const int n = 20000;
        double direct = 0.0;
        for (const WeightedOutcome& o : relatednessOutcomes(locus, c.dyad)) {
            const double t0 = o.terms.probNoIbd, t1 = o.terms.deltaOneIbd;
            // The marginal P_o needs its own complete pass first, because every term of the second
            // sum divides by it.
            double marginal = 0.0;
            for (int i = 0; i < n; ++i) {
                const double k = (i + 0.5) / n;
                marginal += (t0 + k * t1) * betaPriorDensity(ctx, k) / n;
            }
            for (int i = 0; i < n; ++i) {
                const double k = (i + 0.5) / n;
                const double l = t0 + k * t1;
                // L ln L tends to 0 as L does, but 0 times log(0) would be NaN and spoil the whole
                // sum, so such points are skipped.
                if (l > 0) direct += o.weight * l * betaPriorDensity(ctx, k) * std::log(l / marginal) / n;
            }
        }
        const double r = informativenessForRelatedness(locus, params, Threads(2));
        // The tolerance has an absolute part for the midpoint sum and a part that scales with the
        // value for the Romberg integral.
        EXPECT_NEAR(r, direct, testing::kMidpointInformation + testing::kRombergReach * direct)
            << "dyad " << static_cast<int>(c.dyad) << " alleles " << c.p.size() << " e " << c.e;
        EXPECT_GT(r, 0.0);
    }
}

// With typing error rate 1 the outcomes say nothing about the coefficients.
TEST(RelatednessInformativeness, ErrorRateOneGivesZero) {
    const RunParameters priors[] = {priorFor(DyadType::HH, 2, 0, 3), priorFor(DyadType::DH, 1, 2, 0),
                                    priorFor(DyadType::DD, 2, 3, 1.5)};
    for (const RunParameters& p : priors)
        for (int dominance : {1, 2}) {
            // When L_o is constant in k it equals its marginal P_o, so every ln(L_o / P_o) is 0.
            // The computed result is still compared with a tolerance, since rounding can leave a
            // small remainder.
            const double r = informativenessForRelatedness(locusOf({0.3, 0.7}, 1.0, dominance), p,
                                                           Threads(1));
            EXPECT_NEAR(r, 0.0, testing::kCancellingRoundoff) << "dyad " << static_cast<int>(p.dyadType);
        }
}

TEST(RelatednessInformativeness, HaploidPairIgnoresDominance) {
    const RunParameters p = priorFor(DyadType::HH, 1.5, 0, 2);
    const double codominant =
        informativenessForRelatedness(locusOf({0.3, 0.7}, 0.01, 1), p, Threads(1));
    const double dominant =
        informativenessForRelatedness(locusOf({0.3, 0.7}, 0.01, 0), p, Threads(1));
    // Exact equality means that dominance may not alter even the order of operations for haploids,
    // not just the mathematical result.
    EXPECT_EQ(codominant, dominant);
}

// The batched, threaded path repeats the one-outcome-at-a-time computation operation by
// operation, so the values agree exactly (not merely closely), for any thread count.
TEST(RelatednessInformativeness, BatchedPathEqualsPlainPath) {
    struct Case {
        DyadType dyad;
        std::vector<double> p;
        double e;
        int dominance;
        double a0, a1, a2;
    };
    // Every coefficient parameter in use is at least 1, which keeps the integrals finite; only the
    // no-IBD parameter drops below 1. A new case has to respect this or the finiteness check below
    // fails.
    const std::vector<Case> cases = {
        {DyadType::HH, {0.5, 0.5}, 0.0, 1, 1, 0, 1},
        {DyadType::HH, {0.1, 0.2, 0.3, 0.15, 0.25}, 0.01, 1, 0.5, 0, 2},
        {DyadType::HH, {0.3, 0.3, 0.4}, 0.001, 1, 2, 0, 3},
        {DyadType::DH, {0.2, 0.3, 0.5}, 0.01, 1, 0.6, 1, 0},
        {DyadType::DH, {0.1, 0.2, 0.3, 0.4}, 0.0, 1, 2, 3, 0},
        {DyadType::DH, {0.35, 0.65}, 0.02, 0, 0.5, 2, 0},
        {DyadType::DD, {0.5, 0.5}, 0.0, 1, 1, 1, 1},
        // A no-IBD parameter below 1 makes DD integrals run many stages: kept to 2 alleles.
        {DyadType::DD, {0.3, 0.7}, 0.01, 1, 0.8, 2, 2},
        {DyadType::DD, {0.3, 0.7}, 0.01, 1, 0.6, 1, 1},
        {DyadType::DD, {0.1, 0.2, 0.3, 0.4}, 0.001, 1, 0.9, 1, 1},
        {DyadType::DD, {0.1, 0.2, 0.3, 0.4}, 0.02, 1, 1, 1, 1},
        {DyadType::DD, {0.4, 0.6}, 0.01, 2, 2, 3, 1.5},
        {DyadType::DD, {0.25, 0.25, 0.5}, 0.0, 1, 2, 3, 1.5},
    };
    for (const Case& c : cases) {
        const RunParameters params = priorFor(c.dyad, c.a0, c.a1, c.a2);
        const LocusData locus = locusOf(c.p, c.e, c.dominance);
        const double plain = informativenessForRelatednessPlain(locus, params);
        const double one = informativenessForRelatedness(locus, params, Threads(1));
        const double four = informativenessForRelatedness(locus, params, Threads(4));
        // sameValue also accepts matching non-finite results, as the non-finite test further down
        // relies on, so finiteness is checked separately.
        EXPECT_TRUE(std::isfinite(plain));
        EXPECT_TRUE(testing::sameValue(one, plain) && testing::sameValue(four, plain))
            << "dyad " << static_cast<int>(c.dyad) << " alleles " << c.p.size() << " dominance "
            << c.dominance << " prior " << c.a0 << "," << c.a1 << "," << c.a2 << ": plain "
            << plain << " batched(1) " << one << " batched(4) " << four;
    }
}

// Per outcome as well, in batches that do not divide the outcome count, with the per-outcome
// terms taken from the real enumeration.
TEST(OutcomeIntegrals, EachEqualsItsOwnPriorIntegral) {
    const RunParameters params = priorFor(DyadType::DD, 2, 3, 1.5);
    const PriorIntegration ctx = preparePriorIntegration(params);
    std::vector<DyadGenotypeProbabilities> terms;
    for (const WeightedOutcome& o : relatednessOutcomes(locusOf({0.1, 0.2, 0.3, 0.4}, 0.01), DyadType::DD))
        terms.push_back(o.terms);
    terms.resize(40);  // more than one batch, the last one partial
    std::vector<double> batched(terms.size());
    outcomeIntegrals(ctx, terms, batched, Threads(3));
    // Comparing index by index catches results stored in the wrong slot or errors that would
    // offset each other in a weighted total.
    for (std::size_t i = 0; i < terms.size(); ++i)
        EXPECT_TRUE(testing::sameValue(batched[i], priorIntegral(ctx, terms[i]))) << "outcome " << i;
}

// A coefficient parameter below 1 gives a non-finite value on both paths, and promptly
// (the integrals stop at the first non-finite trapezoid value).
TEST(RelatednessInformativeness, CoefficientParameterBelowOneIsNotFiniteOnBothPaths) {
    // The small parameter is tried in each coefficient position: alpha2 for HH, alpha1 for DH, and
    // both in turn for DD.
    const RunParameters priors[] = {priorFor(DyadType::HH, 1, 0, 0.5), priorFor(DyadType::DH, 2, 0.8, 0),
                                    priorFor(DyadType::DD, 1, 0.7, 2), priorFor(DyadType::DD, 2, 2, 0.9)};
    for (const RunParameters& p : priors) {
        const LocusData locus = locusOf({0.2, 0.3, 0.5}, 0.01);
        const double plain = informativenessForRelatednessPlain(locus, p);
        const double batched = informativenessForRelatedness(locus, p, Threads(4));
        EXPECT_FALSE(std::isfinite(plain)) << "dyad " << static_cast<int>(p.dyadType);
        EXPECT_TRUE(testing::sameValue(batched, plain)) << plain << " vs " << batched;
    }
}

// Filled by the progress callback through its context pointer, so it must outlive the call that
// reports. The fields have no lock because callbacks are expected on the calling thread alone.
struct ProgressLog {
    std::thread::id caller;
    bool otherThread = false;
    std::vector<double> shares;
};

TEST(RelatednessInformativeness, ProgressComesFromCallingThreadAndReachesOne) {
    for (const RelatednessIntegration integration :
         {RelatednessIntegration::Specified, RelatednessIntegration::Accurate}) {
        ProgressLog log;
        log.caller = std::this_thread::get_id();
        // The pool is a named object so that it lives through the call below; a temporary would be
        // destroyed as soon as the settings had been initialised from it.
        const Threads pool(4);
        ExecutionSettings s = pool;
        s.progressContext = &log;
        // The lambda captures nothing and reaches the log only through the context argument.
        s.progress = [](void* context, double share) {
            auto* l = static_cast<ProgressLog*>(context);
            if (std::this_thread::get_id() != l->caller) l->otherThread = true;
            l->shares.push_back(share);
        };
        RunParameters p = priorFor(DyadType::DH, 1, 1, 0);
        p.relatednessIntegration = integration;
        // Blocks smaller than the locus, so that progress crosses them.
        informativenessForRelatedness(locusOf({0.1, 0.2, 0.3, 0.15, 0.25}, 0.01), p, s, {16});
        EXPECT_FALSE(log.otherThread);
        ASSERT_FALSE(log.shares.empty());
        // Equal neighbouring shares are allowed, but a share may not fall below the one before it.
        for (std::size_t i = 1; i < log.shares.size(); ++i) EXPECT_LE(log.shares[i - 1], log.shares[i]);
        EXPECT_GT(log.shares.front(), 0.0);
        // The last share must be exactly 1.0, so a total built up from rounded fractions that ends
        // just short of it would fail.
        EXPECT_EQ(log.shares.back(), 1.0);
    }
}

}  // namespace
}  // namespace velkonar
