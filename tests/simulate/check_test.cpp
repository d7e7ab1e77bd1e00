// The check of a run's predictions on simulated pairs: on a small panel the pairs show what
// the run predicts (power, size, unbiased estimates, each locus's precision) within their
// Monte Carlo errors; tight linkage shows up in the linked tables only; and nothing depends
// on the threads.
#include "simulate/check.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "measures/engine.h"
#include "measures/measures.h"
#include "support/compare.h"
#include "support/frequencies.h"
#include "support/test_locus.h"
#include "support/threads.h"

namespace velkonar {
namespace {

using testing::kMonteCarloErrors;

// Six loci of 3 to 6 alleles without typing errors, so that every estimator is unbiased;
// relationships FS, U, HS, PO (the test: full sibs against unrelated).
RunResults smallPanel(double errorRate = 0.0) {
    RunParameters run;
    run.outputFileName = "sim.out         ";
    run.dyadType = DyadType::DD;
    run.relationships = {{0.5, 0.25}, {0.0, 0.0}, {0.5, 0.0}, {1.0, 0.0}};
    run.priorNoIbd = run.priorIbd1 = run.priorIbd2 = 1.0;
    run.priorSum = 3.0;
    std::mt19937 gen(7);
    std::vector<LocusData> loci;
    for (int l = 0; l < 6; ++l) {
        LocusData locus = fixtures::testLocus(testing::randomFrequencies(3 + l % 4, gen, 0.05), errorRate);
        locus.name = "L" + std::to_string(l + 1) + std::string(8, ' ');
        loci.push_back(locus);
        run.maxAlleleCount = std::max(run.maxAlleleCount, locus.alleleCount);
    }
    run.locusCount = static_cast<int>(loci.size());
    RandomStreams streams = makeRandomStreams(1);
    return computeResults(run, loci, streams, ExecutionSettings{});
}

CheckRequest requestFor(const RunResults& results, std::uint64_t seed) {
    CheckRequest r;
    r.simulation.dyad = results.parameters.dyadType;
    r.simulation.loci = results.loci;
    r.simulation.seed = seed;
    for (const auto& [name, count] : {std::pair<const char*, int>{"FS", 3000}, {"U", 4000}, {"HS", 1000}, {"PO", 1000}})
        r.groups.push_back({*pedigreeOf(DyadType::DD, name), count});
    r.locusPairs = 20000;
    return r;
}

const CheckRow& rowOf(const SimulationCheck& c, const std::string& table, const std::string& linkage,
                      const std::string& relationship, const std::string& estimator, const std::string& quantity) {
    for (const CheckRow& r : c.rows)
        if (r.table == table && r.linkage == linkage && r.relationship == relationship && r.estimator == estimator &&
            r.quantity == quantity)
            return r;
    throw std::runtime_error("no row " + table + " " + relationship + " " + estimator + " " + quantity);
}

const SimulationCheck& unlinkedCheck() {
    static const SimulationCheck check = [] {
        const RunResults results = smallPanel();
        const testing::PoolOf pool(4);
        return checkPredictions(results, requestFor(results, 11), pool);
    }();
    return check;
}

// The shares called full sibs: FS at the run's Power, U at the significance level, each
// within its binomial error; the share recounted from the pairs' log LR is the row's.
TEST(SimulationCheck, CallSharesMeetPowerAndSignificance) {
    const RunResults results = smallPanel();
    const SimulationCheck& c = unlinkedCheck();
    const CheckRow& fs = rowOf(c, "calls", "unlinked", "FS", "-", "called_1");
    const CheckRow& u = rowOf(c, "calls", "unlinked", "U", "-", "called_1");
    const double power = valueOf(results.multilocus, Measure::Power);
    const double alpha = results.parameters.significanceLevel;
    EXPECT_EQ(fs.predicted, power);
    EXPECT_EQ(fs.predictedBy, "Power");
    EXPECT_EQ(u.predicted, alpha);
    EXPECT_EQ(u.predictedBy, "significance");
    EXPECT_NEAR(fs.observed, power, kMonteCarloErrors * std::sqrt(power * (1 - power) / 3000.0));
    EXPECT_NEAR(u.observed, alpha, kMonteCarloErrors * std::sqrt(alpha * (1 - alpha) / 4000.0));
    // z: the difference over the binomial error at the prediction, which flags past three.
    EXPECT_NEAR(u.z, (u.observed - alpha) / std::sqrt(alpha * (1 - alpha) / 4000.0), testing::kExactRoundoff);
    EXPECT_EQ(u.off(), std::abs(u.z) > 3.0);
    const CheckRow& hs = rowOf(c, "calls", "unlinked", "HS", "-", "called_1");
    EXPECT_TRUE(std::isnan(hs.predicted));
    EXPECT_TRUE(std::isnan(hs.z));
    for (const GroupValues& g : c.values) {
        std::int64_t above = 0;
        for (double v : g.logLikelihoodRatio) above += v > c.logThreshold;
        const CheckRow& row = rowOf(c, "calls", "unlinked", g.relationship, "-", "called_1");
        EXPECT_EQ(row.pairs, static_cast<std::int64_t>(g.logLikelihoodRatio.size()));
        EXPECT_EQ(row.observed, static_cast<double>(above) / static_cast<double>(row.pairs)) << g.relationship;
    }
    // log LR's mean and SD meet the sums of the loci's exact distributions for FS and U.
    for (const char* relationship : {"FS", "U"})
        for (const char* quantity : {"mean_log_lr", "sd_log_lr"}) {
            const CheckRow& r = rowOf(c, "calls", "unlinked", relationship, "-", quantity);
            EXPECT_EQ(r.predictedBy, "atoms");
            EXPECT_NEAR(r.observed, r.predicted, kMonteCarloErrors * r.standardError) << relationship << " " << quantity;
        }
    EXPECT_TRUE(std::isnan(rowOf(c, "calls", "unlinked", "PO", "-", "mean_log_lr").predicted));
    // Closer relatives are called more often.
    EXPECT_GT(rowOf(c, "calls", "unlinked", "PO", "-", "called_1").observed,
              rowOf(c, "calls", "unlinked", "HS", "-", "called_1").observed);
}

// The histograms' predicted shares, from the exact per-locus distributions of log LR, are
// what the pairs of relationships 1 and 2 show bin by bin (a chi-square within five of its
// standard deviations of its degrees of freedom); other relationships have none.
TEST(SimulationCheck, LogRatioBinsMeetTheirPredictedShares) {
    const SimulationCheck& c = unlinkedCheck();
    for (const GroupValues& g : c.values) {
        SCOPED_TRACE(g.relationship);
        std::int64_t counted = 0;
        for (std::int64_t k : g.binCounts) counted += k;
        EXPECT_EQ(counted, static_cast<std::int64_t>(g.logLikelihoodRatio.size()));
        if (g.relationship != "FS" && g.relationship != "U") {
            EXPECT_TRUE(g.predictedShares.empty());
            continue;
        }
        ASSERT_EQ(g.predictedShares.size(), g.binCounts.size());
        double total = 0.0, chi2 = 0.0;
        int df = -1;
        const double n = static_cast<double>(counted);
        for (std::size_t b = 0; b < g.binCounts.size(); ++b) {
            total += g.predictedShares[b];
            const double expected = n * g.predictedShares[b];
            if (expected < 5.0) continue;
            const double d = static_cast<double>(g.binCounts[b]) - expected;
            chi2 += d * d / expected;
            ++df;
        }
        EXPECT_NEAR(total, 1.0, testing::kCancellingRoundoff);
        ASSERT_GT(df, 5);
        EXPECT_LT(chi2, df + 5.0 * std::sqrt(2.0 * df)) << "df " << df;
    }
}

// Without typing errors every estimator is unbiased: its predicted mean is k1/2 + k2, and
// the pairs' mean is within its error of it; SD and RMSE meet their exact values too.
TEST(SimulationCheck, EstimatesAreUnbiasedWithoutTypingErrors) {
    const SimulationCheck& c = unlinkedCheck();
    const std::pair<const char*, double> truths[] = {{"FS", 0.5}, {"U", 0.0}, {"HS", 0.25}, {"PO", 0.5}};
    int checked = 0;
    for (const auto& [relationship, truth] : truths)
        for (int h = 0; h < 5; ++h) {
            if (!c.estimatorUsed[static_cast<std::size_t>(h)]) continue;
            SCOPED_TRACE(std::string(relationship) + " " + estimatorLabel(h));
            const CheckRow& mean = rowOf(c, "estimates", "unlinked", relationship, estimatorLabel(h), "mean");
            EXPECT_NEAR(mean.predicted, truth, testing::kAccumulatedRoundoff);
            EXPECT_NEAR(mean.observed, truth, kMonteCarloErrors * mean.standardError);
            EXPECT_NEAR(mean.z * mean.standardError, mean.observed - mean.predicted, testing::kExactRoundoff);
            for (const char* q : {"sd", "rmse"}) {
                const CheckRow& r = rowOf(c, "estimates", "unlinked", relationship, estimatorLabel(h), q);
                EXPECT_NEAR(r.observed, r.predicted, kMonteCarloErrors * r.standardError) << q;
                EXPECT_GT(r.standardError, 0.0);
            }
            ++checked;
        }
    EXPECT_GE(checked, 16);  // QG is undefined at the three-allele loci, the others everywhere
}

// Each locus's single-locus precision over pairs drawn from the prior is its RMSD value.
TEST(SimulationCheck, LocusPrecisionsMeetTheirRmsdValues) {
    const SimulationCheck& c = unlinkedCheck();
    int loci = 0;
    for (const CheckRow& r : c.rows) {
        if (r.table != "loci") continue;
        ++loci;
        EXPECT_EQ(r.pairs, 20000);
        EXPECT_NEAR(r.observed, r.predicted, kMonteCarloErrors * r.standardError) << r.locus << " " << r.estimator;
    }
    EXPECT_GE(loci, 6 * 4);
}

// All loci at one place of one chromosome: full sibs then share their IBD state at every
// locus, so the linked estimates spread far beyond the unlinked prediction while their mean
// stays; the unlinked table, from the same streams, keeps meeting it.
TEST(SimulationCheck, TightLinkageBreaksTheSpreadButNotTheMean) {
    const RunResults results = smallPanel();
    CheckRequest request = requestFor(results, 5);
    request.groups = {{*pedigreeOf(DyadType::DD, "FS"), 2000}};
    request.locusPairs = 0;
    request.simulation.positions.assign(results.loci.size(), LocusPosition{1, 0.0});
    const SimulationCheck c = checkPredictions(results, request);
    for (const char* linkage : {"unlinked", "linked"})
        EXPECT_NO_THROW(rowOf(c, "calls", linkage, "FS", "-", "called_1")) << linkage;
    const CheckRow& unlinkedSd = rowOf(c, "estimates", "unlinked", "FS", "LL", "sd");
    const CheckRow& linkedSd = rowOf(c, "estimates", "linked", "FS", "LL", "sd");
    EXPECT_FALSE(unlinkedSd.off());
    EXPECT_TRUE(linkedSd.off());
    EXPECT_GT(linkedSd.observed, linkedSd.predicted);
    const CheckRow& linkedMean = rowOf(c, "estimates", "linked", "FS", "LL", "mean");
    EXPECT_NEAR(linkedMean.observed, 0.5, kMonteCarloErrors * linkedMean.standardError);
    for (const CheckRow& r : c.rows) EXPECT_NE(r.table, "loci");
}

// The rows do not depend on the threads, to the last bit.
TEST(SimulationCheck, RowsDoNotDependOnTheThreads) {
    const RunResults results = smallPanel(0.01);
    CheckRequest request = requestFor(results, 3);
    request.groups = {{*pedigreeOf(DyadType::DD, "HS"), 700}, {*pedigreeOf(DyadType::DD, "U"), 300}};
    request.locusPairs = 1000;
    const SimulationCheck one = checkPredictions(results, request);
    const testing::PoolOf pool(4);
    const SimulationCheck four = checkPredictions(results, request, pool);
    ASSERT_EQ(one.rows.size(), four.rows.size());
    for (std::size_t k = 0; k < one.rows.size(); ++k) {
        EXPECT_EQ(one.rows[k].observed, four.rows[k].observed) << k;
        EXPECT_EQ(one.rows[k].standardError, four.rows[k].standardError) << k;
    }
    EXPECT_EQ(one.values[0].logLikelihoodRatio, four.values[0].logLikelihoodRatio);
}

}  // namespace
}  // namespace velkonar
