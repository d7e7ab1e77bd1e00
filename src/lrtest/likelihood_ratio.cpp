#include "lrtest/likelihood_ratio.h"

#include "lrtest/simulation.h"
#include "parallel/worker_pool.h"

namespace velkonar {
namespace {

SimulatedValues simulate(std::span<const LocusData> loci, const RunParameters& run,
                         RandomStreams& streams) {
    SimulatedValues out;
    const CumulativeFrequencies cumulative = makeCumulativeFrequencies(loci);
    const SimulatedTest null =
        simulateRatioTest(SimulatedUnder::Null, loci, cumulative, run, 0.0, streams);
    out.threshold = null.value;
    out.power = null.topRatio > null.value
                    ? simulateRatioTest(SimulatedUnder::Alternative, loci, cumulative, run,
                                        null.value, streams)
                          .value
                    : 0.0;
    return out;
}

}  // namespace

SimulatedValues simulatedRatioTest(std::span<const LocusData> loci, const RunParameters& run,
                                   RandomStreams& streams) {
    if (run.simulationReplicates < 1 || loci.empty()) return {};
    return simulate(loci, run, streams);
}

LikelihoodRatioResults likelihoodRatioTest(std::span<const LocusData> loci,
                                           const RunParameters& run, RandomStreams& streams,
                                           const ExecutionSettings& execution) {
    LikelihoodRatioResults out;
    const bool simulated = run.simulationReplicates >= 1 && !loci.empty();
    SimulatedValues simulation;
    auto simulateNow = [&] { simulation = simulate(loci, run, streams); };
    // The simulation needs nothing of the exact part and is the only user of the streams
    // here, so for a marker set it runs beside it (at once without threads to spare): the
    // same values in the same stream order.
    const bool beside = simulated && loci.size() > 1;
    Background background(beside ? execution.pool : nullptr);
    if (beside) background.start(simulateNow);
    const TestValues exact = analyticalRatioTest(loci, run, execution);
    if (simulated && !beside) simulateNow();
    background.join();
    out.threshold = exact.threshold;
    out.power = exact.power;
    if (!simulated) return out;
    out.simulatedThreshold = simulation.threshold;
    out.simulatedPower = simulation.power;
    return out;
}

}  // namespace velkonar
