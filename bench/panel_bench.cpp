// Panel design on all threads, each case a whole run (the per-locus measures and the
// multilocus test) followed by the design with the default stop rule: the 30 microbov
// microsatellites as a DD panel (full sibs against unrelated, the default target 0.95, every
// k), and 1 000, 5 000 and 50 000 SNPs of Beta(0.8, 0.8) frequencies (fixed seed, kept within
// 0.05..0.95; full sibs against unrelated, 10 000 replicates) with target 0.99. Counters:
// the seconds of the run and of the design, the peak resident size of the case (VmHWM of
// /proc/self/status, reset before the case where the kernel allows it; otherwise the process
// peak so far, so run one case per process: --benchmark_filter=BM_SnpPanel/5000), where
// greedy reaches the target and where the strategies stop.
// BM_SnpScreeningAgainstEveryCandidate compares greedy's screened selection on 1 000 SNPs
// with selection over every remaining locus, for the first 100 steps.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <random>
#include <string>

#include "input_file/input.h"
#include "measures/engine.h"
#include "measures/measure_functions.h"
#include "numeric/random.h"
#include "panel/panel.h"
#include "parallel/worker_pool.h"

#ifndef VELKONAR_SOURCE_DIR
#define VELKONAR_SOURCE_DIR "."
#endif

namespace velkonar {
namespace {

WorkerPool& allThreads() {
    static WorkerPool pool(runnableProcessors());
    return pool;
}

ExecutionSettings execution() {
    ExecutionSettings e;
    e.pool = &allThreads();
    return e;
}

// Peak resident size in MB since the last reset (VmHWM).
double peakResidentMb() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
    return 0.0;
}

// Resets VmHWM to the present size (Linux: 5 to clear_refs); false where it cannot.
bool resetPeakResident() {
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
    clear.flush();
    return static_cast<bool>(clear);
}

RunInput snpInput(int count) {
    RunInput input;
    RunParameters& run = input.parameters;
    run.outputFileName = "snp.out         ";
    run.dyadType = DyadType::DD;
    run.relationships = {{0.5, 0.25}, {0.0, 0.0}, {0.5, 0.0}};
    run.priorNoIbd = run.priorIbd1 = run.priorIbd2 = 1.0;
    run.priorSum = 3.0;
    run.simulationReplicates = 10000;
    run.randomSeed = 12345;
    run.maxAlleleCount = 2;
    std::mt19937 gen(20240601);
    std::gamma_distribution<double> shape(0.8, 1.0);
    for (int i = 0; i < count; ++i) {
        double p = 0.0;
        do {
            const double a = shape(gen), b = shape(gen);
            p = a / (a + b);
        } while (p < 0.05 || p > 0.95);
        LocusData l;
        char name[16];
        std::snprintf(name, sizeof name, "snp%-7d", i + 1);
        l.name = name;
        l.errorRate = 0.01;
        l.alleleCount = 2;
        l.frequencies = {p, 1.0 - p};
        input.loci.push_back(l);
    }
    run.locusCount = count;
    return input;
}

RunInput microbovInput() {
    RunInput input = readInputFileAt(VELKONAR_SOURCE_DIR "/bench/data/microbov-dd.dat").input;
    for (LocusData& l : input.loci) l.errorRate = 0.01;
    return input;
}

double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// A whole run and its panel design, with the counters of the case.
void runAndDesign(benchmark::State& state, const RunInput& input, double target) {
    for (auto _ : state) {
        const bool reset = resetPeakResident();
        const auto start = std::chrono::steady_clock::now();
        RandomStreams streams = makeRandomStreams(input.parameters.randomSeed);
        const RunResults finished =
            computeResults(input.parameters, input.loci, streams, execution());
        const double runSeconds = secondsSince(start);
        PanelRequest request;
        request.targetPower = target;
        const auto designStart = std::chrono::steady_clock::now();
        const Panel panel = designPanel(finished, request, execution());
        state.counters["designSeconds"] = secondsSince(designStart);
        state.counters["runSeconds"] = runSeconds;
        state.counters["peakMB"] = peakResidentMb();
        state.counters["peakSinceStart"] = reset ? 1 : 0;
        const PanelStrategy& greedy = *findStrategy(panel, kGreedyStrategy);
        state.counters["greedyK"] =
            static_cast<double>(smallestPanelReaching(greedy, target).value_or(0));
        std::size_t lastK = 0;
        for (const PanelStrategy& s : panel.strategies) lastK = std::max(lastK, s.lastK);
        state.counters["largestLastK"] = static_cast<double>(lastK);
        state.counters["allLociPower"] = panelPower(greedy.rows.back());
    }
    state.counters["threads"] = runnableProcessors();
}

void BM_MicrobovPanel(benchmark::State& state) {
    static const RunInput input = microbovInput();
    runAndDesign(state, input, 0.95);
}
BENCHMARK(BM_MicrobovPanel)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);

void BM_SnpPanel(benchmark::State& state) {
    const RunInput input = snpInput(static_cast<int>(state.range(0)));
    runAndDesign(state, input, 0.99);
}
BENCHMARK(BM_SnpPanel)->Arg(1000)->Arg(5000)->Arg(50000)->Unit(benchmark::kSecond)->UseRealTime()
    ->Iterations(1);

// Screened greedy against greedy over every remaining locus, rows 1..100: where the first
// choice differs and the power each has at k = 25, 50 and 100.
void BM_SnpScreeningAgainstEveryCandidate(benchmark::State& state) {
    static const RunInput input = snpInput(1000);
    RandomStreams streams = makeRandomStreams(input.parameters.randomSeed);
    RunParameters run = input.parameters;
    run.simulationReplicates = 0;
    const RunResults finished = computeResults(run, input.loci, streams, execution());
    PanelRequest request;
    request.maxK = 100;
    for (auto _ : state) {
        const Panel screened = designPanel(finished, request, execution());
        PanelSearch every;
        every.screenAbove = finished.loci.size();
        const Panel exact = designPanel(finished, request, execution(), every);
        const PanelStrategy& a = *findStrategy(screened, kGreedyStrategy);
        const PanelStrategy& b = *findStrategy(exact, kGreedyStrategy);
        std::size_t firstDifference = 0;
        for (std::size_t k = 1; k <= 100 && firstDifference == 0; ++k)
            if (panelLoci(a, k) != panelLoci(b, k)) firstDifference = k;
        state.counters["firstDifferentK"] = static_cast<double>(firstDifference);
        for (const std::size_t k : {25, 50, 100}) {
            state.counters["screenedPower" + std::to_string(k)] = panelPower(*panelRow(a, k));
            state.counters["everyPower" + std::to_string(k)] = panelPower(*panelRow(b, k));
        }
    }
}
BENCHMARK(BM_SnpScreeningAgainstEveryCandidate)->Unit(benchmark::kSecond)->UseRealTime()
    ->Iterations(1);

}  // namespace
}  // namespace velkonar

BENCHMARK_MAIN();
