// The accurate likelihood-ratio test against the specified one, in one run on the same
// threads: the shared example panels (cats-dd, bov-dh), the 30 microbov microsatellites and
// 1000 SNPs, each for its own relationships and for parent-offspring against unrelated, with
// the times, their ratio and the differences of threshold and power as counters; and the
// accurate test of the 30 microsatellites at significance levels down to 1e-15.
// Argument: threads (0: all).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "input_file/input.h"
#include "lrtest/accurate_test.h"
#include "lrtest/combination.h"
#include "parallel/worker_pool.h"

namespace velkonar {
namespace {

RunInput inputAt(const std::string& relative) {
    return readInputFileAt(std::string(VELKONAR_SOURCE_DIR) + "/" + relative).input;
}

RunInput snpPanel() {
    RunInput input = inputAt("bench/data/microbov-dd.dat");
    std::mt19937 gen(2024);
    std::uniform_real_distribution<double> maf(0.05, 0.5);
    input.loci.assign(1000, LocusData{});
    for (LocusData& l : input.loci) {
        const double q = maf(gen);
        l.name = "snp       ";
        l.errorRate = 0.01;
        l.alleleCount = 2;
        l.frequencies = {q, 1.0 - q};
    }
    return input;
}

double seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// Arguments: threads; the relationships: 0 those of the file, 1 parent-offspring against
// unrelated (DD: k1 = 1; DH: k1 = 1; HH: k2 = 1).
void compare(benchmark::State& state, const RunInput& input) {
    RunParameters run = input.parameters;
    if (state.range(1) == 1)
        run.relationships = {run.dyadType == DyadType::HH ? Relationship{0.0, 1.0} : Relationship{1.0, 0.0},
                             {0.0, 0.0}};
    WorkerPool pool(threadsToUse(static_cast<unsigned>(state.range(0))));
    ExecutionSettings execution;
    execution.pool = &pool;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        const TestValues specified = analyticalRatioTest(input.loci, run, execution);
        const double specifiedTime = seconds(t0);
        const auto t1 = std::chrono::steady_clock::now();
        const AccurateTestValues accurate = accurateRatioTest(input.loci, run, execution);
        const double accurateTime = seconds(t1);
        state.counters["specified_s"] = specifiedTime;
        state.counters["accurate_s"] = accurateTime;
        state.counters["ratio"] = accurateTime / specifiedTime;
        state.counters["threshold_spec"] = specified.threshold;
        state.counters["threshold_acc"] = accurate.threshold;
        state.counters["threshold_rel_diff"] = specified.threshold / accurate.threshold - 1.0;
        state.counters["fnr_spec"] = 1.0 - specified.power;
        state.counters["fnr_acc"] = 1.0 - accurate.power;
        state.counters["grid_width"] = accurate.gridWidth;
        state.counters["log_bound"] = accurate.logThresholdBound;
    }
}

void BM_CatsDd(benchmark::State& state) { compare(state, inputAt("examples/cats-dd/VELKONAR.DAT")); }
void BM_BovDh(benchmark::State& state) { compare(state, inputAt("examples/bov-dh/VELKONAR.DAT")); }
void BM_MicrobovDd(benchmark::State& state) { compare(state, inputAt("bench/data/microbov-dd.dat")); }
void BM_Snp1000(benchmark::State& state) { compare(state, snpPanel()); }
BENCHMARK(BM_CatsDd)->ArgsProduct({{1, 0}, {0, 1}})->Iterations(1)->UseRealTime();
BENCHMARK(BM_BovDh)->ArgsProduct({{1, 0}, {0, 1}})->Iterations(1)->UseRealTime();
BENCHMARK(BM_MicrobovDd)->ArgsProduct({{1, 0}, {0, 1}})->Iterations(1)->UseRealTime();
BENCHMARK(BM_Snp1000)->ArgsProduct({{1, 0}, {0}})->Iterations(1)->UseRealTime();

// The 30 microsatellites at significance 10^-k. Arguments: k, threads (0: all).
void BM_MicrobovSmallLevels(benchmark::State& state) {
    const RunInput input = inputAt("bench/data/microbov-dd.dat");
    RunParameters run = input.parameters;
    run.significanceLevel = std::pow(10.0, -static_cast<double>(state.range(0)));
    WorkerPool pool(threadsToUse(static_cast<unsigned>(state.range(1))));
    ExecutionSettings execution;
    execution.pool = &pool;
    for (auto _ : state) {
        const AccurateTestValues v = accurateRatioTest(input.loci, run, execution);
        state.counters["threshold"] = v.threshold;
        state.counters["power"] = v.power;
        state.counters["grid_width"] = v.gridWidth;
    }
}
BENCHMARK(BM_MicrobovSmallLevels)->ArgsProduct({{6, 9, 12, 15}, {1, 0}})->Iterations(1)
    ->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace velkonar

BENCHMARK_MAIN();
