// Likelihood-ratio test over a large SNP panel and a microsatellite panel: the merged
// combination against the full-sort reference of the tests, on several threads, and the
// simulation alone; the test of one locus, held as before or formed range by range.
// `lrtest_bench locus N [budget MiB] [DD|DH|HH] [threads]` runs the test of one locus of N
// alleles alone (0 MiB: the default budget; threads 1 by default, 0: all) and prints its time
// and the peak resident memory of the process.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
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
#include "lrtest/streamed_table.h"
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

// A codominant locus of n alleles, frequencies spread over a factor of ten.
LocusData benchLocus(int n) {
    std::mt19937 gen(5);
    std::uniform_real_distribution<double> u(0.1, 1.0);
    LocusData l;
    l.name = "bench     ";
    l.alleleCount = n;
    l.errorRate = 0.01;
    double sum = 0.0;
    for (int a = 0; a < n; ++a) l.frequencies.push_back(u(gen));
    for (double& p : l.frequencies) sum += p;
    for (double& p : l.frequencies) p /= sum;
    return l;
}

RunParameters locusRun(DyadType dyad) {
    RunParameters run = panelRun(0);
    run.dyadType = dyad;
    if (dyad != DyadType::DD) run.relationships = {{0.5, 0.5}, {0.0, 0.0}};
    return run;
}

// The test of one locus as it was computed before its tables were bounded: the whole table,
// its index sort and all its bins.
TestValues locusTestAsBefore(const LocusData& locus, const RunParameters& run) {
    RatioTable t = buildRatioTable(locus, run);
    orderRatioTable(t);
    return thresholdAndPower(binRatioTable(t, run.binWidthTolerance), run.significanceLevel, 0.0);
}

// Argument: alleles of a DD locus; budget in MiB as a second argument (0: the default).
void BM_LocusTest(benchmark::State& state, bool asBefore) {
    const LocusData locus = benchLocus(static_cast<int>(state.range(0)));
    const RunParameters run = locusRun(DyadType::DD);
    RatioTableMemory memory;
    if (state.range(1) > 0) memory.budgetBytes = static_cast<std::size_t>(state.range(1)) << 20;
    for (auto _ : state) {
        const TestValues r = asBefore ? locusTestAsBefore(locus, run)
                                      : locusRatioTest(locus, run, memory);
        benchmark::DoNotOptimize(r);
        state.counters["threshold"] = r.threshold;
        state.counters["power"] = r.power;
    }
    state.counters["rows"] = static_cast<double>(ratioTableSize(DyadType::DD, locus));
}
// Loci of up to 30 alleles, and a 100-allele one, which the default budget holds.
BENCHMARK_CAPTURE(BM_LocusTest, bounded, false)
    ->Args({10, 0})->Args({20, 0})->Args({30, 0})->Args({100, 0})->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_LocusTest, as_before, true)
    ->Args({10, 0})->Args({20, 0})->Args({30, 0})->Args({100, 0})->Unit(benchmark::kMillisecond);
// Loci the budget does not hold, formed range by range: 100 alleles in 64 MiB, 120 and 160
// alleles in the default 512 MiB.
BENCHMARK_CAPTURE(BM_LocusTest, streamed, false)
    ->Args({100, 64})->Args({120, 0})->Args({160, 0})->Unit(benchmark::kSecond)->Iterations(1);

double peakResidentMB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

int oneLocus(int argc, char** argv) {
    const int n = std::atoi(argv[2]);
    RatioTableMemory memory;
    if (argc > 3 && std::atoi(argv[3]) > 0)
        memory.budgetBytes = static_cast<std::size_t>(std::atoi(argv[3])) << 20;
    const std::string dyad = argc > 4 ? argv[4] : "DD";
    const DyadType d = dyad == "HH" ? DyadType::HH : dyad == "DH" ? DyadType::DH : DyadType::DD;
    const unsigned threads =
        threadsToUse(argc > 5 ? static_cast<unsigned>(std::atoi(argv[5])) : 1u);
    WorkerPool pool(threads);
    ExecutionSettings execution;
    execution.pool = &pool;
    const LocusData locus = benchLocus(n);
    const RunParameters run = locusRun(d);
    const auto start = std::chrono::steady_clock::now();
    const TestValues r = locusRatioTest(locus, run, memory, execution);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const long long rows = ratioTableSize(d, locus);
    const bool held = rows <= detail::rangeLayout(memory).heldRows;
    std::printf("%s %d alleles, %lld rows, budget %zu MiB (%s), %u thread%s: threshold %.17g, "
                "power %.17g in %.2f s, peak resident %.0f MB\n",
                dyad.c_str(), n, rows, memory.budgetBytes >> 20, held ? "held" : "ranges", threads,
                threads > 1 ? "s" : "", r.threshold, r.power, seconds, peakResidentMB());
    return 0;
}

}  // namespace
}  // namespace velkonar

int main(int argc, char** argv) {
    if (argc > 2 && std::string(argv[1]) == "locus") return velkonar::oneLocus(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
