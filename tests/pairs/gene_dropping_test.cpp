// Pairs of known relationship simulated by gene dropping (founders drawn from the
// frequencies, each child one random gene of each parent per locus, every observed gene
// mistyped with the locus's error rate and then redrawn uniformly), run through the scan:
// the test's size and power, the estimates' means and mean squared deviations, against the
// run's analytical values.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "estimators/estimator_moments.h"
#include "measures/engine.h"
#include "measures/measures.h"
#include "pairs/pair_fixtures.h"
#include "pairs/pair_scan.h"
#include "support/frequencies.h"
#include "support/threads.h"

namespace velkonar {
namespace {

using Genotype = std::vector<std::array<int, 2>>;  // per locus, the two true genes

class GeneDropper {
public:
    GeneDropper(const std::vector<LocusData>& loci, unsigned seed) : loci_(loci), gen_(seed) {}
    Genotype founder() {
        Genotype g(loci_.size());
        for (std::size_t l = 0; l < loci_.size(); ++l) g[l] = {allele(l), allele(l)};
        return g;
    }
    Genotype child(const Genotype& mother, const Genotype& father) {
        Genotype g(loci_.size());
        for (std::size_t l = 0; l < loci_.size(); ++l)
            g[l] = {mother[l][gen_() % 2], father[l][gen_() % 2]};
        return g;
    }
    // The typed genes: each mistyped with the error rate, a mistyped gene redrawn uniformly.
    GenotypeCall observe(const Genotype& g, std::size_t l) {
        auto typed = [&](int a) {
            if (u_(gen_) < loci_[l].errorRate)
                return static_cast<std::uint16_t>(1 + gen_() % static_cast<unsigned>(loci_[l].alleleCount));
            return static_cast<std::uint16_t>(a);
        };
        const std::uint16_t a = typed(g[l][0]);
        return {a, typed(g[l][1])};
    }

private:
    int allele(std::size_t l) {
        double x = u_(gen_);
        const auto& p = loci_[l].frequencies;
        for (std::size_t a = 0; a + 1 < p.size(); ++a) {
            if (x < p[a]) return static_cast<int>(a) + 1;
            x -= p[a];
        }
        return static_cast<int>(p.size());
    }
    const std::vector<LocusData>& loci_;
    std::mt19937_64 gen_;
    std::uniform_real_distribution<double> u_{0.0, 1.0};
};

enum Class { PO, FS, HS, U, kClasses };
const Relationship kTruth[kClasses] = {{1.0, 0.0}, {0.5, 0.25}, {0.5, 0.0}, {0.0, 0.0}};
const char* const kClassNames[kClasses] = {"PO", "FS", "HS", "U"};

struct Simulation {
    RunResults results;
    std::unique_ptr<PairGenotypes> genotypes;
    std::vector<Class> classOfPair;  // per designated pair p: individuals 2p and 2p + 1
};

const Simulation& simulation() {
    static const Simulation sim = [] {
        Simulation s;
        RunParameters& run = s.results.parameters;
        run.outputFileName = "pairs.out       ";
        run.dyadType = DyadType::DD;
        run.relationships = {{0.5, 0.25}, {0.0, 0.0}, {0.5, 0.0}, {1.0, 0.0}};  // FS U HS PO
        run.priorNoIbd = run.priorIbd1 = run.priorIbd2 = 1.0;
        run.priorSum = 3.0;
        run.significanceLevel = 0.05;
        run.binWidthTolerance = 1e-4;
        run.maxTablePoints = 1000000;
        std::mt19937 gen(2024);
        std::vector<LocusData> loci;
        for (int l = 0; l < 14; ++l) {
            LocusData locus = fixtures::testLocus(testing::randomFrequencies(4 + l % 5, gen, 0.03), 0.01);
            locus.name = "L" + std::to_string(l + 1) + std::string(8, ' ');
            loci.push_back(locus);
        }
        run.locusCount = static_cast<int>(loci.size());
        run.maxAlleleCount = 8;
        RandomStreams streams = makeRandomStreams(1);
        const testing::PoolOf pool(4);
        s.results = computeResults(run, loci, streams, pool);

        constexpr int kPairsPerClass = 300;
        GeneDropper drop(loci, 77);
        std::vector<Genotype> individuals;
        for (int k = 0; k < kPairsPerClass; ++k) {
            for (int c = 0; c < kClasses; ++c) {
                const Genotype a = drop.founder(), b = drop.founder(), m = drop.founder();
                switch (c) {
                    case PO:
                        individuals.push_back(a);
                        individuals.push_back(drop.child(a, b));
                        break;
                    case FS:
                        individuals.push_back(drop.child(a, b));
                        individuals.push_back(drop.child(a, b));
                        break;
                    case HS:
                        individuals.push_back(drop.child(a, b));
                        individuals.push_back(drop.child(a, m));
                        break;
                    default:
                        individuals.push_back(a);
                        individuals.push_back(b);
                        break;
                }
                s.classOfPair.push_back(static_cast<Class>(c));
            }
        }
        s.genotypes = std::make_unique<PairGenotypes>(DyadType::DD, loci, static_cast<std::int64_t>(individuals.size()));
        for (std::size_t i = 0; i < individuals.size(); ++i)
            for (std::size_t l = 0; l < loci.size(); ++l)
                s.genotypes->setCall(static_cast<std::int64_t>(i), static_cast<int>(l), drop.observe(individuals[i], l));
        return s;
    }();
    return sim;
}

// Collects what the checks need without keeping two million rows.
class Tally : public PairSink {
public:
    explicit Tally(std::int64_t individuals) : calledWith_(static_cast<std::size_t>(individuals), 0) {}
    std::vector<PairRow> designated;           // pairs (2p, 2p + 1)
    std::int64_t crossPairs = 0, crossCalled = 0;
    std::vector<std::int64_t> calledWith_;     // per individual, its cross pairs called FS
    void write(const PairBatch& batch) override {
        for (const PairRow& r : batch.rows) {
            if (r.first % 2 == 0 && r.second == r.first + 1) {
                designated.push_back(r);
                continue;
            }
            ++crossPairs;
            if (r.call == PairCall::First) {
                ++crossCalled;
                ++calledWith_[static_cast<std::size_t>(r.first)];
                ++calledWith_[static_cast<std::size_t>(r.second)];
            }
        }
    }
};

const Tally& tally() {
    static const Tally t = [] {
        const Simulation& s = simulation();
        const testing::PoolOf pool(4);
        const PairScan scan(pairsRunOf(s.results), *s.genotypes, ThresholdSettings{}, pool);
        Tally out(s.genotypes->individuals());
        scan.scan({0, pairCount(s.genotypes->individuals())}, out, PairFilter{}, pool);
        return out;
    }();
    return t;
}

double share(const std::vector<PairRow>& rows, const std::vector<Class>& classes, Class c,
             int* count = nullptr) {
    int n = 0, called = 0;
    for (std::size_t p = 0; p < rows.size(); ++p) {
        if (classes[p] != c) continue;
        ++n;
        called += rows[p].call == PairCall::First;
    }
    if (count) *count = n;
    return static_cast<double>(called) / n;
}

// Unrelated pairs are called full sibs at the significance level: the designated unrelated
// pairs, and every pair across pedigrees (their standard error from the individuals' call
// rates, since pairs sharing an individual are not independent).
TEST(GeneDropping, UnrelatedPairsAreCalledAtTheSignificanceLevel) {
    const Simulation& s = simulation();
    const Tally& t = tally();
    const double alpha = s.results.parameters.significanceLevel;
    int n = 0;
    const double designated = share(t.designated, s.classOfPair, U, &n);
    EXPECT_NEAR(designated, alpha, 4.0 * std::sqrt(alpha * (1 - alpha) / n));

    const double cross = static_cast<double>(t.crossCalled) / static_cast<double>(t.crossPairs);
    const double N = static_cast<double>(s.genotypes->individuals());
    double between = 0.0;
    for (std::int64_t c : t.calledWith_) {
        const double rate = static_cast<double>(c) / (N - 2.0) - cross;
        between += rate * rate;
    }
    between /= N;
    // Var of the mean over pairs of a U-statistic: 4 var(individual's rate) / N + pairs' own.
    const double se = std::sqrt(4.0 * between / N + cross * (1 - cross) / static_cast<double>(t.crossPairs));
    EXPECT_NEAR(cross, alpha, 4.0 * se + 1e-3) << "se " << se;
}

TEST(GeneDropping, FullSibsAreCalledAtTheAnalyticalPower) {
    const Simulation& s = simulation();
    const double power = valueOf(s.results.multilocus, Measure::Power);
    int n = 0;
    const double got = share(tally().designated, s.classOfPair, FS, &n);
    EXPECT_NEAR(got, power, 4.0 * std::sqrt(power * (1 - power) / n)) << "power " << power;
    // Closer relatives are called more often, more distant ones less.
    EXPECT_GT(share(tally().designated, s.classOfPair, PO), share(tally().designated, s.classOfPair, HS));
    EXPECT_GT(share(tally().designated, s.classOfPair, HS), 2 * s.results.parameters.significanceLevel);
}

// Every weighted estimate's mean over a class is its exact expectation given the class's
// coefficients, which is k1/2 + k2 up to the small bias typing errors give; its mean squared
// deviation from k1/2 + k2 is the exact one of the weighted estimate.
TEST(GeneDropping, WeightedEstimatesHaveTheirExactMeanAndDeviation) {
    const Simulation& s = simulation();
    const PairsRun run = pairsRunOf(s.results);
    std::vector<EstimatorMoments> moments;
    for (const LocusData& l : run.loci) moments.push_back(estimatorMoments(l, run.parameters));
    const char* names[5] = {"LL", "QG", "R", "LR", "W"};
    for (int c = 0; c < kClasses; ++c) {
        const IbdVector v{1.0, kTruth[c].ibdCoefficient1, kTruth[c].ibdCoefficient2};
        const double truth = v[1] / 2 + v[2];
        for (int h = 0; h < 5; ++h) {
            SCOPED_TRACE(::testing::Message() << kClassNames[c] << ' ' << names[h]);
            double W = 0.0, mean = 0.0, variance = 0.0;
            for (std::size_t l = 0; l < moments.size(); ++l) {
                const double w = run.precision[l][static_cast<std::size_t>(h)];
                const IbdVector& m = moments[l].mean[static_cast<std::size_t>(h)];
                const IbdVector& q = moments[l].square[static_cast<std::size_t>(h)];
                const double b = m[0] * v[0] + m[1] * v[1] + m[2] * v[2];
                W += w;
                mean += w * b;
                variance += w * w * (q[0] * v[0] + q[1] * v[1] + q[2] * v[2] - b * b);
            }
            mean /= W;
            variance /= W * W;
            const double msd = variance + (mean - truth) * (mean - truth);
            double sum = 0.0, dev2 = 0.0, dev4 = 0.0;
            int n = 0;
            for (std::size_t p = 0; p < tally().designated.size(); ++p) {
                if (s.classOfPair[p] != c) continue;
                const double x = tally().designated[p].estimates[static_cast<std::size_t>(h)];
                sum += x;
                const double d = (x - truth) * (x - truth);
                dev2 += d;
                dev4 += d * d;
                ++n;
            }
            const double simMean = sum / n;
            EXPECT_NEAR(simMean, mean, 4.0 * std::sqrt(variance / n));
            EXPECT_NEAR(mean, truth, 0.04);
            const double simMsd = dev2 / n;
            const double msdSe = std::sqrt((dev4 / n - simMsd * simMsd) / n);
            EXPECT_NEAR(simMsd, msd, 4.0 * msdSe);
        }
    }
}

// The most likely relationship is mostly the true one for close relatives.
TEST(GeneDropping, MostLikelyRelationshipFindsParentsAndUnrelated) {
    const Simulation& s = simulation();
    const int truthIndex[kClasses] = {3, 0, 2, 1};  // PO, FS, HS, U among FS U HS PO
    for (int c : {PO, U}) {
        int n = 0, found = 0;
        for (std::size_t p = 0; p < tally().designated.size(); ++p) {
            if (s.classOfPair[p] != c) continue;
            ++n;
            found += tally().designated[p].mostLikely == truthIndex[c];
        }
        EXPECT_GT(found, n / 2) << kClassNames[c];
    }
}

}  // namespace
}  // namespace velkonar
