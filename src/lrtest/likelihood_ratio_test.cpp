/*
 * Computes a ratio test's threshold and power twice, analytically and by simulation, and returns
 * both pairs. The simulation's null pass gives the threshold that its alternative pass takes for
 * the power. Both passes draw from the caller's streams, so the order of calls matters.
 */
#include "lrtest/likelihood_ratio_test.h"

#include <exception>
#include <thread>

#include "lrtest/simulation.h"
#include "parallel/worker_pool.h"

namespace velkonar {
namespace {

SimulatedValues simulate(std::span<const LocusData> loci, const RunParameters& run,
                         RandomStreams& streams) {
    SimulatedValues out;
    const CumulativeFrequencies cumulative = makeCumulativeFrequencies(loci);
    const SimulatedTest null = simulateRatioTest(2, loci, cumulative, run, 0.0, streams);
    out.threshold = null.value;
    // With no null ratio above the threshold the second pass is skipped, so the power is 0 and the
    // streams advance by one pass only.
    out.power = null.topRatio > null.value
                    ? simulateRatioTest(1, loci, cumulative, run, null.value, streams).value
                    : 0.0;
    return out;
}

}  // namespace

SimulatedValues simulatedRatioTest(std::span<const LocusData> loci, const RunParameters& run,
                                   RandomStreams& streams) {
    // Returns before anything is drawn, leaving the streams where they were.
    if (run.simulationReplicates < 1 || loci.empty()) return {};
    return simulate(loci, run, streams);
}

LikelihoodRatioResults likelihoodRatioTest(std::span<const LocusData> loci,
                                           const RunParameters& run, RandomStreams& streams,
                                           CombineMethod method,
                                           const ExecutionSettings& execution) {
    LikelihoodRatioResults out;
    const bool simulated = run.simulationReplicates >= 1 && !loci.empty();
    const unsigned threads = slotCount(execution.pool);
    TestValues exact;
    SimulatedValues simulation;
    if (simulated && threads >= 2 && loci.size() > 1) {
        // The simulation needs nothing of the exact part and is the only user of the
        // streams here, so both run at once: the same values in the same stream order.
        std::exception_ptr failure;
        std::thread worker([&] {
            try {
                simulation = simulate(loci, run, streams);
            } catch (...) {
                // An exception leaving the thread's function would end the program, so it is
                // carried over to the caller.
                failure = std::current_exception();
            }
        });
        try {
            exact = analyticalRatioTest(loci, run, method, execution);
        } catch (...) {
            // The worker writes to this frame's locals, and destroying a joinable thread calls
            // std::terminate.
            worker.join();
            throw;
        }
        worker.join();
        // Reached only if the exact part succeeded; when both fail, the exact part's exception
        // wins.
        if (failure) std::rethrow_exception(failure);
    } else {
        exact = analyticalRatioTest(loci, run, method, execution);
        if (simulated) simulation = simulate(loci, run, streams);
    }
    out.threshold = exact.threshold;
    out.power = exact.power;
    if (!simulated) return out;
    out.simulatedThreshold = simulation.threshold;
    out.simulatedPower = simulation.power;
    return out;
}

}  // namespace velkonar
