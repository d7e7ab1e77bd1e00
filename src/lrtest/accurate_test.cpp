#include "lrtest/accurate_test.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "lrtest/grid_distribution.h"
#include "lrtest/simulation.h"
#include "parallel/worker_pool.h"

namespace velkonar {
namespace {

// The false-negative rate below which the power is 1 to double precision, so that its
// relative accuracy does not decide the grid.
constexpr double kNegligibleFalseNegative = 1e-17;
// The smallest tail slope the grid is chosen for: flatter tails move less with the grid.
constexpr double kFlattestSlope = 0.05;

struct GridChoice {
    double width = 0.0;
    double tilt = 0.0;
};

double atomProduct(std::span<const LogRatioAtoms> loci) {
    double product = 1.0;
    for (const LogRatioAtoms& a : loci) product *= static_cast<double>(a.size());
    return product;
}

// The probability, relative to the smaller rate that matters, with which the grid's moves
// may exceed the Hoeffding bound.
constexpr double kBoundFailure = 1e-3;

struct BoundTerms {
    double slope = 0.0;  // of the log tail that decides the grid
    double logTerm = 0.0;  // ln(2 / eta)
};

BoundTerms boundTerms(const TailTilt& tail, double alpha) {
    BoundTerms b;
    b.slope = tail.tilt;
    double smallest = alpha;
    if (tail.tilt < 1.0 && tail.logFalseNegativeRate > std::log(kNegligibleFalseNegative)) {
        b.slope = std::max(b.slope, 1.0 - tail.tilt);
        smallest = std::min(smallest, std::exp(tail.logFalseNegativeRate));
    }
    b.slope = std::max(b.slope, kFlattestSlope);
    b.logTerm = std::log(2.0 / (kBoundFailure * smallest));
    return b;
}

double widthFromBound(const TailTilt& tail, double alpha, std::size_t loci) {
    const BoundTerms b = boundTerms(tail, alpha);
    const double count = static_cast<double>(loci);
    const double allowed = kThresholdTolerance / b.slope;
    // Every move below h: L h <= allowed. Or Hoeffding's: the moves are independent, below
    // h, and of mean below h^2 / 8 (1 + h), so L h^2 (1 + h) / 8 + h sqrt(2 L ln(2 / eta))
    // <= allowed; the wider grid meets one of them. (1 + h) <= 2 for the widths of interest.
    const double worst = allowed / count;
    const double a = count / 4.0, c = std::sqrt(2.0 * count * b.logTerm);
    const double hoeffding = (-c + std::sqrt(c * c + 4.0 * a * allowed)) / (2.0 * a);
    return std::max(worst, hoeffding);
}

}  // namespace

double logThresholdBound(std::span<const LogRatioAtoms> loci, double alpha, double width) {
    const BoundTerms b = boundTerms(tailTilt(loci, alpha), alpha);
    const double count = static_cast<double>(loci.size());
    return std::min(count * width, count * width * width * (1.0 + width) / 8.0 +
                                       width * std::sqrt(2.0 * count * b.logTerm));
}

namespace {

GridChoice chooseGrid(std::span<const LogRatioAtoms> loci, double alpha) {
    const TailTilt tail = tailTilt(loci, alpha);
    GridChoice g;
    g.tilt = tail.tilt;
    g.width = widthFromBound(tail, alpha, loci.size());
    // The extent of the grid: the sum's support, or less, the tilted sum's bulk to which the
    // convolutions cut their results.
    double span = 0.0, widest = 0.0;
    for (const LogRatioAtoms& a : loci) {
        if (a.size() == 0) continue;
        const double range = a.logRatio.back() - a.logRatio.front();
        span += range;
        widest = std::max(widest, range);
    }
    const double extent = std::min(span, 40.0 * tail.spread + 2.0 * widest);
    g.width = std::max(g.width, extent / kMostGridPoints);
    return g;
}

}  // namespace

double boundGridWidth(std::span<const LogRatioAtoms> loci, double alpha) {
    return widthFromBound(tailTilt(loci, alpha), alpha, loci.size());
}

AccurateTestValues accurateTestOfAtoms(std::span<const LogRatioAtoms> loci, double alpha,
                                       const ExecutionSettings& execution,
                                       const AccurateTestOptions& options) {
    if (loci.empty()) return {};
    if (options.exactAllowed && options.gridWidth <= 0.0 && atomProduct(loci) <= kExactAtoms) {
        LogRatioAtoms combined = loci[0];
        for (std::size_t l = 1; l < loci.size(); ++l)
            combined = combineLogRatioAtoms(combined, loci[l]);
        return testOfAtoms(combined, alpha);
    }
    GridChoice grid = chooseGrid(loci, alpha);
    if (options.gridWidth > 0.0) grid.width = options.gridWidth;
    AccurateTestValues out =
        testOfGrid(convolveOnGrid(loci, grid.width, grid.tilt, execution), alpha);
    out.logThresholdBound = logThresholdBound(loci, alpha, grid.width);
    return out;
}

AccurateTestValues accurateRatioTest(std::span<const LocusData> loci, const RunParameters& run,
                                     const ExecutionSettings& execution,
                                     const AccurateTestOptions& options) {
    std::vector<LogRatioAtoms> atoms(loci.size());
    parallelFor(execution.pool, static_cast<std::int64_t>(loci.size()), [&](std::int64_t l, unsigned) {
        atoms[static_cast<std::size_t>(l)] = locusLogRatioAtoms(loci[static_cast<std::size_t>(l)], run);
    });
    return accurateTestOfAtoms(atoms, run.significanceLevel, execution, options);
}

SimulatedTestValues accurateSimulatedRatioTest(std::span<const LocusData> loci,
                                               const RunParameters& run, RandomStreams& streams) {
    SimulatedTestValues out;
    if (run.simulationReplicates < 1 || loci.empty()) return out;
    const std::size_t r = static_cast<std::size_t>(run.simulationReplicates);
    const CumulativeFrequencies cumulative = makeCumulativeFrequencies(loci);
    std::vector<double> values(r);
    simulateReplicates(SimulatedUnder::Null, loci, cumulative, run, streams, values);
    std::sort(values.begin(), values.end());
    const double allowed = std::floor(run.significanceLevel * static_cast<double>(r));
    const std::size_t above = std::min(static_cast<std::size_t>(allowed), r - 1);
    out.threshold = values[r - 1 - above];
    simulateReplicates(SimulatedUnder::Alternative, loci, cumulative, run, streams, values);
    std::size_t count = 0;
    for (const double v : values) count += v > out.threshold;
    out.power = static_cast<double>(count) / static_cast<double>(r);
    return out;
}

ImportanceEstimate importanceFalsePositiveRate(std::span<const LocusData> loci,
                                               const RunParameters& run, double threshold,
                                               RandomStreams& streams) {
    ImportanceEstimate out;
    if (run.simulationReplicates < 1 || loci.empty() || !(threshold > 0.0)) return out;
    const std::size_t r = static_cast<std::size_t>(run.simulationReplicates);
    const CumulativeFrequencies cumulative = makeCumulativeFrequencies(loci);
    std::vector<double> values(r);
    simulateReplicates(SimulatedUnder::Alternative, loci, cumulative, run, streams, values);
    // Two passes: the mean, then the spread about it (no cancellation when the weights are
    // tiny).
    long double sum = 0.0L;
    for (const double v : values)
        if (v > threshold) sum += 1.0L / v;
    const long double mean = sum / static_cast<long double>(r);
    long double squares = 0.0L;
    for (const double v : values) {
        const long double d = (v > threshold ? 1.0L / v : 0.0L) - mean;
        squares += d * d;
    }
    out.falsePositiveRate = static_cast<double>(mean);
    const long double variance = r > 1 ? squares / static_cast<long double>(r - 1) : 0.0L;
    out.standardError = static_cast<double>(std::sqrt(variance / static_cast<long double>(r)));
    return out;
}

}  // namespace velkonar
