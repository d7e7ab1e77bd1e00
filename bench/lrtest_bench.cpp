// Likelihood-ratio test over a large SNP panel: combined tables kept in order by merging
// against a full index sort per step, and the simulation alone.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "common/records.h"
#include "parallel/worker_pool.h"
#include "lrtest/combination.h"
#include "lrtest/likelihood_ratio_test.h"
#include "lrtest/simulation.h"
#include "numeric/random.h"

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

void BM_PanelTest(benchmark::State& state, CombineMethod method) {
    const std::vector<LocusData> loci = snpPanel(static_cast<int>(state.range(0)));
    const RunParameters run = panelRun(10000);
    WorkerPool pool(static_cast<unsigned>(state.range(1)));
    ExecutionSettings execution;
    execution.pool = &pool;
    for (auto _ : state) {
        RandomStreams streams = makeRandomStreams(run.randomSeed);
        const LikelihoodRatioResults r =
            likelihoodRatioTest(loci, run, streams, method, execution);
        benchmark::DoNotOptimize(r);
        state.counters["threshold"] = r.threshold;
        state.counters["power"] = r.power;
        state.counters["simPower"] = r.simulatedPower;
    }
}
// Arguments: loci, threads.
BENCHMARK_CAPTURE(BM_PanelTest, merge, CombineMethod::Merge)
    ->Args({1000, 1})->Args({1000, 2})->Args({1000, 4})->Args({1000, 6})->Args({1000, 15})
    ->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK_CAPTURE(BM_PanelTest, sort_each_step, CombineMethod::SortEachStep)
    ->Args({1000, 1})->Args({1000, 6})->Unit(benchmark::kSecond)->Iterations(1);

// The analytical part alone (no simulation), on the same panel.
void BM_AnalyticalTest(benchmark::State& state, CombineMethod method) {
    const std::vector<LocusData> loci = snpPanel(static_cast<int>(state.range(0)));
    const RunParameters run = panelRun(0);
    for (auto _ : state) {
        const TestValues r = analyticalRatioTest(loci, run, method);
        benchmark::DoNotOptimize(r);
        state.counters["threshold"] = r.threshold;
        state.counters["power"] = r.power;
    }
}
BENCHMARK_CAPTURE(BM_AnalyticalTest, merge, CombineMethod::Merge)
    ->Arg(300)->Arg(1000)->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK_CAPTURE(BM_AnalyticalTest, sort_each_step, CombineMethod::SortEachStep)
    ->Arg(1000)->Unit(benchmark::kSecond)->Iterations(1);

// The merged combination on several threads (the values are those of one thread).
void BM_AnalyticalThreads(benchmark::State& state) {
    const std::vector<LocusData> loci = snpPanel(1000);
    const RunParameters run = panelRun(0);
    WorkerPool pool(static_cast<unsigned>(state.range(0)));
    ExecutionSettings execution;
    execution.pool = &pool;
    for (auto _ : state) {
        const TestValues r = analyticalRatioTest(loci, run, CombineMethod::Merge, execution);
        benchmark::DoNotOptimize(r);
        state.counters["threshold"] = r.threshold;
        state.counters["power"] = r.power;
    }
}
BENCHMARK(BM_AnalyticalThreads)->Arg(2)->Arg(3)->Arg(4)->Arg(6)->Arg(15)->Unit(benchmark::kSecond)->Iterations(1);

void BM_Simulation(benchmark::State& state) {
    const std::vector<LocusData> loci = snpPanel(30);
    const RunParameters run = panelRun(static_cast<int>(state.range(0)));
    const CumulativeFrequencies cumulative = makeCumulativeFrequencies(loci);
    RandomStreams streams = makeRandomStreams(run.randomSeed);
    for (auto _ : state) {
        const SimulatedTest null = simulateRatioTest(2, loci, cumulative, run, 0.0, streams);
        const SimulatedTest alt = simulateRatioTest(1, loci, cumulative, run, null.value, streams);
        benchmark::DoNotOptimize(alt);
    }
}
BENCHMARK(BM_Simulation)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace velkonar

BENCHMARK_MAIN();
