// The accurate likelihood-ratio test (--lr-test accurate): threshold and power from the
// distribution of the multilocus log ratio without the classic binning, and the simulation
// to match.
//
// The distribution is exact (every atom) while the product of the loci's atom counts is at
// most kExactAtoms; otherwise it is formed on a grid of width h in ln LR (grid_distribution.h).
// There every atom moves by less than h, so the summed log ratio of L loci moves by less
// than L h and the threshold's logarithm is within L h of the truth; as the moves of the loci
// are independent and nearly of mean 0, also (but for a probability far below the rates)
// within about h sqrt(2 L ln(2 / eta)), which is smaller for many loci. h is chosen from
// these bounds: bound = kThresholdTolerance / s, where s is the slope of the log tail at the
// threshold (the saddlepoint tilt t for the false-positive rate, 1 - t for the false-negative
// rate when that is not negligible), so that either rate at the threshold moves by less than
// 1 %.
#pragma once

#include <span>

#include "common/records.h"
#include "lrtest/exact_distribution.h"
#include "numeric/random.h"

namespace velkonar {

inline constexpr double kExactAtoms = 1 << 20;
inline constexpr double kThresholdTolerance = 0.009;
// The most grid points of a distribution; a finer grid the bound asks for is coarsened to
// this, and the bound widened accordingly.
inline constexpr double kMostGridPoints = 1 << 22;

struct AccurateTestOptions {
    double gridWidth = 0.0;     // above 0: this grid instead of the chosen one
    bool exactAllowed = true;  // false: the grid even where the atoms would do
};

// The grid width the bound asks for the loci at level alpha (before the cap of grid points),
// and the bound on the threshold's log that a grid of `width` gives: L h, or, except with
// probability eta = 1e-3 of the smaller of the two rates, L h^2 (1 + h) / 8 +
// h sqrt(2 L ln(2 / eta)) (Hoeffding's inequality for the independent moves of the loci's
// atoms, each below h and of mean below h^2 (1 + h) / 8).
double boundGridWidth(std::span<const LogRatioAtoms> loci, double alpha);
double logThresholdBound(std::span<const LogRatioAtoms> loci, double alpha, double width);

// The test of the loci together (at least one), at run.significanceLevel, under the first
// two relationships of `run`. `execution` only spreads the work; no value depends on it.
AccurateTestValues accurateRatioTest(std::span<const LocusData> loci, const RunParameters& run,
                                     const ExecutionSettings& execution = ExecutionSettings{},
                                     const AccurateTestOptions& options = AccurateTestOptions{});
AccurateTestValues accurateTestOfAtoms(std::span<const LogRatioAtoms> loci, double alpha,
                                       const ExecutionSettings& execution = ExecutionSettings{},
                                       const AccurateTestOptions& options = AccurateTestOptions{});

struct SimulatedTestValues {
    double threshold = kUndetermined;
    double power = kUndetermined;
};

// The simulation of the accurate test: run.simulationReplicates dyads under relationship 2,
// whose threshold is the sample's 1 - alpha quantile (the smallest value v with at most
// floor(alpha R) values above it), then as many under relationship 1, whose power is the
// share above v. Mistyped alleles are drawn uniformly. Undetermined without replicates or
// loci. Continues `streams`.
SimulatedTestValues accurateSimulatedRatioTest(std::span<const LocusData> loci,
                                               const RunParameters& run, RandomStreams& streams);

// The false-positive rate at `threshold` by importance sampling: R = run.simulationReplicates
// dyads drawn under relationship 1, each counting 1 / LR when its LR exceeds the threshold
// (E1[1{LR > c} / LR] = P2(LR > c)); the mean and its standard error sd / sqrt(R).
// Undetermined without replicates or loci. Continues `streams`.
struct ImportanceEstimate {
    double falsePositiveRate = kUndetermined;
    double standardError = kUndetermined;
};
ImportanceEstimate importanceFalsePositiveRate(std::span<const LocusData> loci,
                                               const RunParameters& run, double threshold,
                                               RandomStreams& streams);

}  // namespace velkonar
