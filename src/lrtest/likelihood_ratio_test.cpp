#include "lrtest/likelihood_ratio_test.h"

#include "lrtest/simulation.h"

namespace velkonar {

LikelihoodRatioResults likelihoodRatioTest(std::span<const LocusData> loci,
                                           const RunParameters& run, RandomStreams& streams,
                                           CombineMethod method,
                                           const ExecutionSettings& execution) {
    LikelihoodRatioResults out;
    const TestValues exact = analyticalRatioTest(loci, run, method, execution);
    out.threshold = exact.threshold;
    out.power = exact.power;
    if (run.simulationReplicates < 1 || loci.empty()) return out;
    const CumulativeFrequencies cumulative = makeCumulativeFrequencies(loci);
    const SimulatedTest null = simulateRatioTest(2, loci, cumulative, run, 0.0, streams);
    out.simulatedThreshold = null.value;
    out.simulatedPower =
        null.topRatio > null.value
            ? simulateRatioTest(1, loci, cumulative, run, null.value, streams).value
            : 0.0;
    return out;
}

}  // namespace velkonar
