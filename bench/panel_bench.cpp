// Panel design on all threads: the 30 microbov microsatellites as a DD panel (full sibs
// against unrelated, typing error rate 0.01, the default binning) with every strategy, and a
// panel of 1000 SNPs of random frequencies, whose forward selection screens its candidates.
// BM_SnpScreeningAgainstExactGreedy runs the unscreened selection for its first steps and
// reports where the screened one first chooses otherwise and the power it loses.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <sstream>

#include "lrtest/growing_combination.h"
#include "numeric/random.h"
#include "parallel/worker_pool.h"
#include "measures/measures.h"
#include "measures/engine.h"
#include "input_file/input.h"
#include "panel/panel.h"

#ifndef VELKONAR_SOURCE_DIR
// With no source directory from the build, "." makes the data path relative to the working
// directory. The value must be a string literal, since microbovRun joins it to the path by literal
// concatenation.
#define VELKONAR_SOURCE_DIR "."
#endif

namespace velkonar {
namespace {

// The pool is built on the first call and lives until the program ends, so the pointer that
// execution() hands out stays valid. The run functions use it before any timing loop starts, which
// keeps its construction out of the measured time.
WorkerPool& allThreads() {
    static WorkerPool pool(runnableProcessors());
    return pool;
}

ExecutionSettings execution() {
    ExecutionSettings e;
    e.pool = &allThreads();
    return e;
}

// The streams are seeded from the run's own parameters, so the same parameters and loci start from
// the same random state.
RunResults finishedRun(RunParameters run, std::vector<LocusData> loci) {
    RandomStreams streams = makeRandomStreams(run.randomSeed);
    return computeResults(run, loci, streams, execution());
}

// The static initialiser reads the file and computes the results once per process; later calls
// return a reference to the same object.
const RunResults& microbovRun() {
    static const RunResults finished = [] {
        RunInput input = readInputFileAt(VELKONAR_SOURCE_DIR "/bench/data/microbov-dd.dat").input;
        for (LocusData& l : input.loci) l.errorRate = 0.01;
        return finishedRun(input.parameters, input.loci);
    }();
    return finished;
}

const RunResults& snpRun() {
    static const RunResults finished = [] {
        RunParameters run;
        run.outputFileName = "snp.out         ";
        run.dyadType = DyadType::DD;
        // A sharing probability of 0.5 for one allele by descent and 0.25 for two is that of full
        // sibs; the zeros are unrelated pairs.
        run.relationships = {{0.5, 0.25}, {0.0, 0.0}};
        run.priorNoIbd = run.priorIbd1 = run.priorIbd2 = 1.0;
        // This holds the sum of the three prior parameters (1 + 1 + 1) and must change with them.
        run.priorSum = 3.0;
        run.simulationReplicates = 0;
        run.randomSeed = 12345;
        run.maxAlleleCount = 2;
        // The fixed seed gives the same 1000 frequencies on each run with the same standard
        // library, so timings and choices can be compared.
        std::mt19937 gen(20240601);
        std::uniform_real_distribution<double> maf(0.05, 0.5);
        std::vector<LocusData> loci;
        for (int i = 0; i < 1000; ++i) {
            LocusData l;
            char name[16];
            // The number is left-justified in seven places, so each name has ten characters: locus
            // 1 becomes "snp1" and six spaces.
            std::snprintf(name, sizeof name, "snp%-7d", i + 1);
            l.name = name;
            l.errorRate = 0.01;
            l.alleleCount = 2;
            const double p = maf(gen);
            l.frequencies = {p, 1.0 - p};
            loci.push_back(l);
        }
        run.locusCount = static_cast<int>(loci.size());
        return finishedRun(run, loci);
    }();
    return finished;
}

// Both strategies must be present in the panel, as the lookups are dereferenced unchecked. A K95
// counter of 0 means that no panel size reached a power of 0.95.
void reportTarget(benchmark::State& state, const Panel& panel) {
    const PanelStrategy& greedy = *findStrategy(panel, kGreedyStrategy);
    state.counters["greedyK95"] =
        static_cast<double>(smallestPanelReaching(greedy, 0.95).value_or(0));
    state.counters["rankPowerK95"] =
        static_cast<double>(smallestPanelReaching(*findStrategy(panel, "rank:Power"), 0.95).value_or(0));
    // The last row stands for the panel of all loci, so the strategy must have at least one row.
    state.counters["allLociPower"] = panelPower(greedy.rows.back());
    state.counters["threads"] = runnableProcessors();
}

void BM_MicrobovPanel(benchmark::State& state) {
    const RunResults& finished = microbovRun();
    for (auto _ : state) {
        const Panel panel = designPanel(finished, PanelRequest{}, execution());
        benchmark::DoNotOptimize(panel.strategies.data());
        reportTarget(state, panel);
    }
}
// Real time is reported because the work is spread over the pool, and the CPU time of the calling
// thread would miss most of it.
BENCHMARK(BM_MicrobovPanel)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);

void BM_SnpPanel(benchmark::State& state) {
    const RunResults& finished = snpRun();
    for (auto _ : state) {
        const Panel panel = designPanel(finished, PanelRequest{}, execution());
        benchmark::DoNotOptimize(panel.strategies.data());
        reportTarget(state, panel);
        const PanelStrategy& greedy = *findStrategy(panel, kGreedyStrategy);
        // Row k - 1 holds the panel of k loci, so k = 50 reads rows[49]; the run needs at least
        // 200 loci.
        for (const std::size_t k : {50, 100, 200})
            state.counters["greedyPower" + std::to_string(k)] = panelPower(greedy.rows[k - 1]);
    }
}
BENCHMARK(BM_SnpPanel)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);

// Forward selection over every remaining locus, for `steps` steps: the choices and powers.
std::vector<std::pair<std::size_t, double>> exactGreedy(const RunResults& finished,
                                                        std::size_t steps) {
    const RunParameters& run = finished.parameters;
    const std::size_t count = finished.loci.size();
    WorkerPool* pool = &allThreads();
    // Tables are made once and reused at every step: 200 steps over 1000 loci try 1000 + 999 + ...
    // + 801 = 180100 candidates.
    std::vector<LocusTable> tables(count);
    parallelFor(pool, static_cast<std::int64_t>(count), [&](std::int64_t i, unsigned) {
        tables[static_cast<std::size_t>(i)] = makeLocusTable(finished.loci[static_cast<std::size_t>(i)], run);
    });
    // Each slot has its own buffers and scratch test, so candidates can be tried in parallel
    // without locks.
    std::vector<GrowingTestBuffers> buffers(slotCount(pool));
    std::vector<GrowingTest> scratch(slotCount(pool));
    GrowingTestBuffers own;
    // All threads read current during a scan; it changes only between scans.
    GrowingTest current, next;
    std::vector<char> chosen(count, 0);
    std::vector<double> power(count);
    std::vector<std::pair<std::size_t, double>> picks;
    for (std::size_t k = 0; k < steps; ++k) {
        parallelFor(pool, static_cast<std::int64_t>(count), [&](std::int64_t c, unsigned slot) {
            const auto i = static_cast<std::size_t>(c);
            // A chosen locus keeps its old entry in power, which is why the selection below has to
            // skip it too.
            if (chosen[i]) return;
            if (k == 0) startGrowingTest(tables[i], run, scratch[slot]);
            else extendGrowingTest(current, tables[i], run, buffers[slot], scratch[slot]);
            power[i] = scratch[slot].values.power;
        });
        // The value count means that no candidate has been found yet. One must remain at each
        // step, so steps may not exceed the number of loci.
        std::size_t best = count;
        for (std::size_t i = 0; i < count; ++i) {
            if (chosen[i]) continue;
            const double single = valueOf(finished.perLocus[i], Measure::Power);
            // Equal powers are settled by the higher single-locus power, and a remaining tie keeps
            // the lower index. The serial scan makes the choice independent of thread timing.
            if (best == count || power[i] > power[best] ||
                (power[i] == power[best] && single > valueOf(finished.perLocus[best], Measure::Power)))
                best = i;
        }
        // The winner's test is computed again because its slot's scratch may since have been
        // overwritten by another candidate. Extending into next and swapping keeps the input
        // intact while it is read.
        if (k == 0) {
            startGrowingTest(tables[best], run, current);
        } else {
            extendGrowingTest(current, tables[best], run, own, next);
            std::swap(current, next);
        }
        chosen[best] = 1;
        picks.emplace_back(best, current.values.power);
    }
    return picks;
}

void BM_SnpScreeningAgainstExactGreedy(benchmark::State& state) {
    const RunResults& finished = snpRun();
    const auto steps = static_cast<std::size_t>(state.range(0));
    for (auto _ : state) {
        const Panel panel = designPanel(finished, PanelRequest{}, execution());
        const PanelStrategy& screened = *findStrategy(panel, kGreedyStrategy);
        // The exact selection runs inside the timed loop, so the reported time covers both
        // selections.
        const std::vector<std::pair<std::size_t, double>> exact = exactGreedy(finished, steps);
        // Steps count from 1, so 0 reports that the two selections agree throughout.
        std::size_t firstDifference = 0;
        for (std::size_t k = 1; k <= steps && firstDifference == 0; ++k)
            if (screened.rows[k - 1].locus != exact[k - 1].first) firstDifference = k;
        state.counters["firstDifferentStep"] = static_cast<double>(firstDifference);
        for (const std::size_t k : {50, 100, 200}) {
            if (k > steps) continue;
            // The loss can be negative: greedy choice is not optimal, so a different early pick
            // may lead to a stronger panel.
            state.counters["exactPower" + std::to_string(k)] = exact[k - 1].second;
            state.counters["powerLost" + std::to_string(k)] =
                exact[k - 1].second - panelPower(screened.rows[k - 1]);
        }
    }
}
BENCHMARK(BM_SnpScreeningAgainstExactGreedy)->Arg(200)->Unit(benchmark::kSecond)->UseRealTime()
    ->Iterations(1);

}  // namespace
}  // namespace velkonar

BENCHMARK_MAIN();
