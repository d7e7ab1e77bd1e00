// A whole run's computations on a real microsatellite panel (the 30 loci of the microbov
// data, 5-22 alleles, full sibs against unrelated, uniform prior, 10 000 replicates), on
// pools of 1, 2, 4 and all threads: the speed-up of running loci side by side and of the
// multilocus combination on many threads. The counters hold values of the run, so that a
// change of result shows beside a change of speed.
#include <benchmark/benchmark.h>

#include <sstream>
#include <string>

#include "numeric/random.h"
#include "parallel/worker_pool.h"
#include "measures/measures.h"
#include "measures/engine.h"
#include "input_file/input.h"

#ifndef VELKONAR_SOURCE_DIR
#define VELKONAR_SOURCE_DIR "."
#endif

namespace velkonar {
namespace {

const RunInput& microbovPanel() {
    static const RunInput input = [] {
        return readInputFileAt(VELKONAR_SOURCE_DIR "/bench/data/microbov-dd.dat").input;
    }();
    return input;
}

void BM_MicrosatellitePanelRun(benchmark::State& state) {
    const RunInput& input = microbovPanel();
    const unsigned threads =
        state.range(0) == 0 ? runnableProcessors() : static_cast<unsigned>(state.range(0));
    WorkerPool pool(threads);
    ExecutionSettings execution;
    execution.pool = &pool;
    for (auto _ : state) {
        RandomStreams streams = makeRandomStreams(input.parameters.randomSeed);
        const RunResults r = computeResults(input.parameters, input.loci, streams, execution);
        benchmark::DoNotOptimize(r.perLocus.data());
        state.counters["power"] = valueOf(r.multilocus, Measure::Power);
        state.counters["simuPower"] = valueOf(r.multilocus, Measure::SimulatedPower);
    }
    state.counters["threads"] = threads;
}
BENCHMARK(BM_MicrosatellitePanelRun)->Arg(1)->Arg(2)->Arg(4)->Arg(0)->Unit(benchmark::kMillisecond)
    ->UseRealTime()->MinTime(2.0);

}  // namespace
}  // namespace velkonar

BENCHMARK_MAIN();
