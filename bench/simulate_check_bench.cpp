// velkonar simulate's work at scale: 10^5 pairs (PO, FS, HS and U, a quarter each) made by
// gene dropping on a 1000-SNP panel and put through the pairs code on all threads, with and
// without the locus table (10^4 pairs per locus); the run itself (computeResults) is made
// once, outside the timing. Run as build/bench/simulate_check_bench.
#include <benchmark/benchmark.h>

#include <random>

#include "measures/engine.h"
#include "parallel/worker_pool.h"
#include "simulate/check.h"

namespace velkonar {
namespace {

const RunResults& snpRun() {
    static const RunResults results = [] {
        RunParameters run;
        run.outputFileName = "snp.out         ";
        run.dyadType = DyadType::DD;
        run.relationships = {{0.5, 0.25}, {0.0, 0.0}, {0.5, 0.0}};
        run.priorNoIbd = run.priorIbd1 = run.priorIbd2 = 1.0;
        run.priorSum = 3.0;
        run.maxAlleleCount = 2;
        std::mt19937_64 gen(3);
        std::uniform_real_distribution<double> maf(0.05, 0.5);
        std::vector<LocusData> loci(1000);
        for (std::size_t l = 0; l < loci.size(); ++l) {
            const double p = maf(gen);
            // (built by appending: assigning a sum trips a false -Wrestrict of g++ 12)
            loci[l].name = "snp";
            loci[l].name += std::to_string(l);
            loci[l].name.resize(10, ' ');
            loci[l].errorRate = 0.01;
            loci[l].alleleCount = 2;
            loci[l].frequencies = {p, 1.0 - p};
        }
        run.locusCount = static_cast<int>(loci.size());
        WorkerPool pool(threadsToUse(0));
        ExecutionSettings execution;
        execution.pool = &pool;
        RandomStreams streams = makeRandomStreams(1);
        return computeResults(run, loci, streams, execution);
    }();
    return results;
}

void BM_SimulateAndCheck(benchmark::State& state) {
    const RunResults& results = snpRun();
    CheckRequest request;
    request.simulation.dyad = DyadType::DD;
    request.simulation.loci = results.loci;
    request.locusPairs = state.range(1);
    const std::int64_t quarter = state.range(0) / 4;
    for (const char* name : {"PO", "FS", "HS", "U"}) request.groups.push_back({*pedigreeOf(DyadType::DD, name), quarter});
    WorkerPool pool(threadsToUse(0));
    ExecutionSettings execution;
    execution.pool = &pool;
    for (auto _ : state) {
        const SimulationCheck check = checkPredictions(results, request, execution);
        benchmark::DoNotOptimize(check.rows.data());
    }
    state.counters["threads"] = pool.threads();
    state.counters["pairs_per_s"] = benchmark::Counter(static_cast<double>(4 * quarter), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_SimulateAndCheck)->Args({100000, 0})->Args({100000, 10000})->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);

}  // namespace
}  // namespace velkonar

BENCHMARK_MAIN();
