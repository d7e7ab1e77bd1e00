/*
 * Adapts the analyses to the uniform signatures through which the measure table's rows are called,
 * writing results into a span of slots in a fixed order. The one-locus and multilocus forms of a
 * test share one helper over a span of loci, a single locus being a span of length one. Threads
 * come from the context's execution settings, random draws from its streams. Functions that
 * combine loci read per-locus results, which must be complete and in the same order as the loci.
 * The remaining functions move named values in and out of LocusResults, combine a panel's values
 * and tell when the simulated test cannot answer.
 */
#include "measures/measure_functions.h"

#include <cstdio>
#include <algorithm>
#include <array>
#include <cstdint>
#include <thread>
#include <vector>

#include "estimators/estimator_moments.h"
#include "estimators/estimator_precision.h"
#include "genetics/outcomes.h"
#include "lrtest/accurate_test.h"
#include "lrtest/likelihood_ratio.h"
#include "lrtest/memory_estimates.h"
#include "measures/measures.h"
#include "parallel/worker_pool.h"
#include "relatedness/relatedness_informativeness.h"
#include "relationship/exclusion.h"

namespace velkonar {

void fillEstimatorPrecision(const LocusData& locus, const MeasureContext& context,
                            std::span<double> slots) {
    const std::array<double, 5> precision = estimatorPrecision(locus, context.run);
    // The copy checks no bounds: the engine cuts `slots` to the row's slotCount, which therefore
    // has to cover all five values.
    std::copy(precision.begin(), precision.end(), slots.begin());
}

void fillRelatednessInformativeness(const LocusData& locus, const MeasureContext& context,
                                    std::span<double> slots) {
    // The run's own execution settings go through, unlike in fillRatioTest, because the engine
    // measures loci with large outcome tables one at a time and leaves them every thread.
    slots[0] = informativenessForRelatedness(locus, context.run, context.execution);
}

namespace {

bool accurate(const RunParameters& run) { return run.ratioTest == RatioTest::Accurate; }

// Threshold, power and (accurate test only) randomized power of the loci together.
void storeRatioTest(std::span<const LocusData> loci, const MeasureContext& context,
                    std::span<double> slots) {
    if (accurate(context.run)) {
        const AccurateTestValues v = accurateRatioTest(loci, context.run, context.execution);
        slots[0] = v.threshold;
        slots[1] = v.power;
        slots[2] = v.randomizedPower;
        return;
    }
    // This branch writes two slots only, so the third keeps whatever it held before the call.
    const TestValues exact = analyticalRatioTest(loci, context.run, context.execution);
    slots[0] = exact.threshold;
    slots[1] = exact.power;
}

void storeSimulatedRatioTest(std::span<const LocusData> loci, const MeasureContext& context,
                             std::span<double> slots) {
    // Both branches dereference context.streams, which the engine sets only for rows marked as
    // drawing random numbers; in its other contexts the pointer is null.
    if (accurate(context.run)) {
        const SimulatedTestValues v =
            accurateSimulatedRatioTest(loci, context.run, *context.streams);
        slots[0] = v.threshold;
        slots[1] = v.power;
        return;
    }
    const SimulatedValues simulated = simulatedRatioTest(loci, context.run, *context.streams);
    slots[0] = simulated.threshold;
    slots[1] = simulated.power;
}

void storeImportanceEstimate(std::span<const LocusData> loci, const MeasureContext& context,
                             std::span<double> slots) {
    // The threshold is computed afresh rather than read from the ratio test's slots, because the
    // drawing measures run beside the others and those slots may not be filled yet. It is the
    // accurate test's threshold whatever run.ratioTest says.
    const AccurateTestValues test = accurateRatioTest(loci, context.run, context.execution);
    const ImportanceEstimate e =
        importanceFalsePositiveRate(loci, context.run, test.threshold, *context.streams);
    slots[0] = e.falsePositiveRate;
    slots[1] = e.standardError;
}

}  // namespace

void fillRatioTest(const LocusData& locus, const MeasureContext& context, std::span<double> slots) {
    // One locus on the calling thread: loci are measured side by side.
    const MeasureContext alone{context.run, {}, context.streams};
    storeRatioTest(std::span<const LocusData>(&locus, 1), alone, slots);
}

void fillSimulatedRatioTest(const LocusData& locus, const MeasureContext& context,
                            std::span<double> slots) {
    storeSimulatedRatioTest(std::span<const LocusData>(&locus, 1), context, slots);
}

// The per-locus results stay unnamed because the test works from the loci themselves; the engine
// passes an empty span for such rows.
void ratioTestOverLoci(std::span<const LocusData> loci, std::span<const LocusResults>,
                       const MeasureContext& context, std::span<double> slots) {
    storeRatioTest(loci, context, slots);
}

void simulatedRatioTestOverLoci(std::span<const LocusData> loci, std::span<const LocusResults>,
                                const MeasureContext& context, std::span<double> slots) {
    storeSimulatedRatioTest(loci, context, slots);
}

void fillImportanceFalsePositiveRate(const LocusData& locus, const MeasureContext& context,
                                     std::span<double> slots) {
    // Default execution settings replace the run's, as in fillRatioTest, but the streams are kept
    // since the estimate draws from them.
    const MeasureContext alone{context.run, {}, context.streams};
    storeImportanceEstimate(std::span<const LocusData>(&locus, 1), alone, slots);
}

void importanceFalsePositiveRateOverLoci(std::span<const LocusData> loci,
                                         std::span<const LocusResults>,
                                         const MeasureContext& context, std::span<double> slots) {
    storeImportanceEstimate(loci, context, slots);
}

// Values and dominance are gathered as parallel vectors, so perLocus[i] has to belong to loci[i]
// and already hold its exclusion probability.
void exclusionOverLoci(std::span<const LocusData> loci, std::span<const LocusResults> perLocus,
                       const MeasureContext&, std::span<double> slots) {
    std::vector<double> values;
    std::vector<int> dominance;
    for (std::size_t i = 0; i < loci.size(); ++i) {
        values.push_back(valueOf(perLocus[i], Measure::ExclusionProbability));
        dominance.push_back(loci[i].dominance);
    }
    slots[0] = combineExclusionProbabilities(values, dominance);
}

void weightedPrecisionOverLoci(std::span<const LocusData> loci,
                               std::span<const LocusResults> perLocus,
                               const MeasureContext& context, std::span<double> slots) {
    // Each locus's moments on its own thread (as costly as its precisions), combined in
    // locus order.
    std::vector<EstimatorMoments> moments(loci.size());
    // The vector has its full size beforehand and each task writes only its own element, so no
    // lock is needed and the thread order cannot change the result.
    parallelFor(context.execution.pool, static_cast<std::int64_t>(loci.size()),
                [&](std::int64_t l, unsigned) {
                    moments[static_cast<std::size_t>(l)] =
                        estimatorMoments(loci[static_cast<std::size_t>(l)], context.run);
                });
    std::vector<std::array<double, 5>> precisions(loci.size());
    for (std::size_t l = 0; l < loci.size(); ++l)
        for (int h = 0; h < 5; ++h)
            precisions[l][static_cast<std::size_t>(h)] = estimatorPrecisionOf(perLocus[l], h);
    const std::array<double, 5> weighted =
        precisionWeightedEstimatePrecisions(context.run, moments, precisions);
    std::copy(weighted.begin(), weighted.end(), slots.begin());
}

// hardware_concurrency may return 0 when the count is unknown; the maximum keeps the estimates at
// one thread or more.
unsigned machineThreads() { return std::max(1u, std::thread::hardware_concurrency()); }

// Takes the largest need, not the sum: loci needing 3e8, 5e8 and 1e8 bytes give 5e8. No loci give
// 0.
double relatednessMemoryNeed(std::span<const LocusData> loci, const RunParameters& run) {
    double bytes = 0.0;
    for (const LocusData& locus : loci)
        bytes = std::max(bytes, relatednessPeakBytes(locus, run, machineThreads()));
    return bytes;
}

double ratioTestMemoryNeed(std::span<const LocusData> loci, const RunParameters& run) {
    return ratioTestPeakBytes(loci, run, machineThreads());
}

}  // namespace velkonar

namespace velkonar {

void storeTestValues(LocusResults& results, const TestValues& exact) {
    valueOf(results, Measure::Threshold) = exact.threshold;
    valueOf(results, Measure::Power) = exact.power;
}

void storeSimulatedTestValues(LocusResults& results, const SimulatedValues& simulated) {
    valueOf(results, Measure::SimulatedThreshold) = simulated.threshold;
    valueOf(results, Measure::SimulatedPower) = simulated.power;
}

double analyticalPower(const LocusResults& results) { return valueOf(results, Measure::Power); }

double estimatorPrecisionOf(const LocusResults& results, int estimator) {
    return valueOf(results, precisionOf(estimator));
}

// Reads back what storeTestValues wrote; the braces rely on threshold coming before power in
// TestValues.
TestValues testValuesOf(const LocusResults& results) {
    return {valueOf(results, Measure::Threshold), valueOf(results, Measure::Power)};
}

void combinePanelValues(const RunParameters& run, std::span<const LocusData> loci,
                        std::span<const LocusResults> perLocus, LocusResults& into) {
    // There are no streams here, so a row called with this context must not draw random numbers.
    const MeasureContext context{run, {}, nullptr};
    std::vector<double> values;
    for (const Measure m : panelMeasures(run, false)) {
        const MeasureRow& row = measureRow(m);
        // A row's own multilocus function goes before its plain combination of values. A measure
        // with neither leaves its slot in `into` unchanged.
        if (row.overLoci && row.overLociUsesPerLocus) {
            row.overLoci(loci, perLocus, context,
                         std::span<double>(into.values).subspan(static_cast<std::size_t>(m), 1));
        } else if (row.combine) {
            values.clear();
            for (const LocusResults& r : perLocus) values.push_back(valueOf(r, m));
            // A combination that yields no value is stored as kUndetermined.
            valueOf(into, m) = row.combine(values).value_or(kUndetermined);
        }
    }
}

}  // namespace velkonar

namespace velkonar {

// At a level of 0.001, 100 replicates give 0.01 and the test is undetermined, while 10000 give
// 0.0001 and it is not. Equality counts as undetermined. The check for at least one replicate
// comes first, as zero would make the quotient infinite and the answer true.
bool simulatedTestUndetermined(const RunParameters& run) {
    // The tail sum of the top bin is at least 1/replicates (lrtest/simulation.cpp).
    return run.simulationReplicates >= 1 &&
           1.0 / static_cast<double>(run.simulationReplicates) >= run.significanceLevel;
}

// Does not test the condition itself, so the text holds only where simulatedTestUndetermined is
// true. snprintf bounds the write to the buffer, and the returned string owns its copy.
std::string simulationUndeterminedReason(const RunParameters& run) {
    char text[200];
    std::snprintf(text, sizeof text,
                  "significance level %g is at most 1/replicates (%d replicates): too few "
                  "replicates to simulate the threshold and power",
                  run.significanceLevel, run.simulationReplicates);
    return text;
}

bool isSimulatedMeasure(Measure m) { return measureRow(m).needsSimulation; }

}  // namespace velkonar
