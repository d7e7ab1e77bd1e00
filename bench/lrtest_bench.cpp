// Likelihood-ratio test over a large SNP panel and a microsatellite panel: the merged
// combination against the full-sort reference of the tests, on several threads, and the
// simulation alone.
#include <benchmark/benchmark.h>

#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/records.h"
#include "lrtest/combination.h"
#include "lrtest/likelihood_ratio.h"
#include "lrtest/simulation.h"
#include "numeric/random.h"
#include "parallel/worker_pool.h"
#include "support/full_sort_reference.h"

namespace velkonar {
namespace {

RunParameters panelRun(int replicates) {
    RunParameters run;
    run.dyadType = DyadType::DD;
    run.relationships = {{0.5, 0.25}, {0.0, 0.0}};  // full sibs against unrelated
    run.significanceLevel = 0.05;
    run.binWidthTolerance = 1e-4;
    run.maxTablePoints = 1000000;
    run.simulationReplicates = replicates;
    run.randomSeed = 1;
    return run;
}

// Codominant biallelic loci with minor allele frequencies spread over 0.05..0.5.
std::vector<LocusData> snpPanel(int count) {
    std::mt19937 gen(2024);
    std::uniform_real_distribution<double> maf(0.05, 0.5);
    std::vector<LocusData> loci(static_cast<std::size_t>(count));
    for (LocusData& l : loci) {
        const double q = maf(gen);
        l.name = "snp       ";
        l.alleleCount = 2;
        l.frequencies = {q, 1.0 - q};
    }
    return loci;
}

// The 30 microsatellites (5-22 alleles) of bench/data/microbov.freq.tsv: a header, then
// one row per allele (locus, allele, count, frequency), the loci one after another.
std::vector<LocusData> microsatellitePanel() {
    const std::string path = std::string(VELKONAR_SOURCE_DIR) + "/bench/data/microbov.freq.tsv";
    std::ifstream in(path);
    if (!in) throw std::runtime_error("cannot read " + path);
    std::vector<LocusData> loci;
    std::string line;
    std::getline(in, line);
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string locus, allele, count;
        double frequency = 0.0;
        if (!std::getline(fields, locus, '\t') || !std::getline(fields, allele, '\t') ||
            !std::getline(fields, count, '\t') || !(fields >> frequency))
            throw std::runtime_error("bad row in " + path + ": " + line);
        if (loci.empty() || loci.back().name.rfind(locus, 0) != 0) {
            loci.emplace_back();
            loci.back().name = (locus + std::string(10, ' ')).substr(0, 10);
        }
        loci.back().frequencies.push_back(frequency);
        loci.back().alleleCount = static_cast<int>(loci.back().frequencies.size());
    }
    return loci;
}

unsigned threadsOf(const benchmark::State& state, int arg) {
    return threadsToUse(static_cast<unsigned>(state.range(arg)));  // 0: all
}

// The whole test, its analytical part merged (on the pool) or by full sorts (on the calling
// thread, then the simulation).
void BM_PanelTest(benchmark::State& state, bool fullSort) {
    const std::vector<LocusData> loci = snpPanel(static_cast<int>(state.range(0)));
    const RunParameters run = panelRun(10000);
    WorkerPool pool(threadsOf(state, 1));
    ExecutionSettings execution;
    execution.pool = &pool;
    for (auto _ : state) {
        RandomStreams streams = makeRandomStreams(run.randomSeed);
        LikelihoodRatioResults r;
        if (fullSort) {
            const TestValues exact = testing::fullSortRatioTest(loci, run);
            const SimulatedValues simulated = simulatedRatioTest(loci, run, streams);
            r = {exact.threshold, exact.power, simulated.threshold, simulated.power};
        } else {
            r = likelihoodRatioTest(loci, run, streams, execution);
        }
        benchmark::DoNotOptimize(r);
        state.counters["threshold"] = r.threshold;
        state.counters["power"] = r.power;
        state.counters["simPower"] = r.simulatedPower;
    }
}
// Arguments: loci, threads.
BENCHMARK_CAPTURE(BM_PanelTest, merge, false)
    ->Args({1000, 1})->Args({1000, 2})->Args({1000, 4})->Args({1000, 6})->Args({1000, 15})
    ->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK_CAPTURE(BM_PanelTest, full_sort, true)
    ->Args({1000, 1})->Unit(benchmark::kSecond)->Iterations(1);

// The analytical part alone (no simulation), merged and by full sorts, on one thread.
void BM_AnalyticalTest(benchmark::State& state, bool fullSort) {
    const std::vector<LocusData> loci = snpPanel(static_cast<int>(state.range(0)));
    const RunParameters run = panelRun(0);
    for (auto _ : state) {
        const TestValues r =
            fullSort ? testing::fullSortRatioTest(loci, run) : analyticalRatioTest(loci, run);
        benchmark::DoNotOptimize(r);
        state.counters["threshold"] = r.threshold;
        state.counters["power"] = r.power;
    }
}
BENCHMARK_CAPTURE(BM_AnalyticalTest, merge, false)
    ->Arg(300)->Arg(1000)->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK_CAPTURE(BM_AnalyticalTest, full_sort, true)
    ->Arg(1000)->Unit(benchmark::kSecond)->Iterations(1);

// The analytical test of `loci` on a pool of the benchmark's thread argument (0: all).
void analyticalOnThreads(benchmark::State& state, const std::vector<LocusData>& loci) {
    const RunParameters run = panelRun(0);
    WorkerPool pool(threadsOf(state, 0));
    ExecutionSettings execution;
    execution.pool = &pool;
    for (auto _ : state) {
        const TestValues r = analyticalRatioTest(loci, run, execution);
        benchmark::DoNotOptimize(r);
        state.counters["threshold"] = r.threshold;
        state.counters["power"] = r.power;
    }
}

// The merged combination on several threads (the values are those of one thread).
void BM_AnalyticalThreads(benchmark::State& state) { analyticalOnThreads(state, snpPanel(1000)); }
BENCHMARK(BM_AnalyticalThreads)->Arg(2)->Arg(3)->Arg(4)->Arg(6)->Arg(15)->Unit(benchmark::kSecond)->Iterations(1);

// The 30 microsatellites: every step merges hundreds of streams. Argument: threads (0: all).
void BM_MicrosatelliteAnalytical(benchmark::State& state) {
    analyticalOnThreads(state, microsatellitePanel());
}
BENCHMARK(BM_MicrosatelliteAnalytical)
    ->Arg(1)->Arg(2)->Arg(4)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_MicrosatelliteFullSort(benchmark::State& state) {
    const std::vector<LocusData> loci = microsatellitePanel();
    const RunParameters run = panelRun(0);
    for (auto _ : state) {
        const TestValues r = testing::fullSortRatioTest(loci, run);
        benchmark::DoNotOptimize(r);
        state.counters["threshold"] = r.threshold;
        state.counters["power"] = r.power;
    }
}
BENCHMARK(BM_MicrosatelliteFullSort)->Unit(benchmark::kMillisecond);

void BM_Simulation(benchmark::State& state) {
    const std::vector<LocusData> loci = snpPanel(30);
    const RunParameters run = panelRun(static_cast<int>(state.range(0)));
    const CumulativeFrequencies cumulative = makeCumulativeFrequencies(loci);
    RandomStreams streams = makeRandomStreams(run.randomSeed);
    for (auto _ : state) {
        const SimulatedTest null =
            simulateRatioTest(SimulatedUnder::Null, loci, cumulative, run, 0.0, streams);
        const SimulatedTest alt = simulateRatioTest(SimulatedUnder::Alternative, loci, cumulative,
                                                    run, null.value, streams);
        benchmark::DoNotOptimize(alt);
    }
}
BENCHMARK(BM_Simulation)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace velkonar

BENCHMARK_MAIN();
