// The distribution of the log likelihood ratio x = ln(P1 / P2) of a dyad, kept exactly: the
// outcomes of a locus (or of a few loci together) as atoms with their probabilities under
// relationship 1 (the alternative) and relationship 2 (the null), and the threshold and
// power of the test read off them without any binning. Also the cumulant generating
// function of x under relationship 2, from which the accurate test chooses its grid.
#pragma once

#include <span>
#include <vector>

#include "common/records.h"

namespace velkonar {

// Atoms in ascending order of logRatio; atoms whose log ratios differ by at most
// kSameLogRatio are one atom. Outcomes impossible under relationship 2 (LR infinite) are no
// atom: their probability under relationship 1 is prob1Infinite. Outcomes impossible under
// relationship 1 (LR 0) are dropped: the test never rejects on them.
struct LogRatioAtoms {
    std::vector<double> logRatio;
    std::vector<double> prob2;
    std::vector<double> prob1;
    double prob1Infinite = 0.0;
    std::size_t size() const { return logRatio.size(); }
};

inline constexpr double kSameLogRatio = 1e-12;

// The atoms of one locus (every outcome of the shared enumeration, or the observable
// classes of a dominant locus), under the first two relationships of `run`.
LogRatioAtoms locusLogRatioAtoms(const LocusData& locus, const RunParameters& run);

// The atoms of the sum of two independent log ratios: every pair, then merged.
LogRatioAtoms combineLogRatioAtoms(const LogRatioAtoms& a, const LogRatioAtoms& b);

// The test at significance level alpha (0 < alpha < 1) of the likelihood ratio, from
// atoms. The threshold c is the smallest atom with P2(LR > c) <= alpha (the 1 - alpha
// quantile of LR under relationship 2); `power` is P1(LR > c), the power of the test that
// rejects when LR exceeds c; `randomizedPower` adds gamma P1(LR = c) with gamma = (alpha -
// P2(LR > c)) / P2(LR = c), the power of the test of size exactly alpha; `falsePositiveRate`
// is P2(LR > c).
struct AccurateTestValues {
    double threshold = kUndetermined;
    double power = kUndetermined;
    double randomizedPower = kUndetermined;
    double falsePositiveRate = kUndetermined;
    // How it was computed: exactly (gridWidth 0), or on a grid of this width in ln LR, with
    // |ln threshold - ln true threshold| <= logThresholdBound.
    double gridWidth = 0.0;
    double logThresholdBound = 0.0;
};

AccurateTestValues testOfAtoms(const LogRatioAtoms& atoms, double alpha);

// The cumulant generating function K(t) = ln E2[e^(t x)] of one locus's log ratio under
// relationship 2 and its first two derivatives (the mean and variance of x under the
// distribution tilted by t).
struct Cumulants {
    double value = 0.0;
    double mean = 0.0;
    double variance = 0.0;
};
Cumulants locusCumulants(const LogRatioAtoms& atoms, double tilt);

// The tilt t at which the saddlepoint approximation of the tail of the summed log ratio under
// relationship 2, K(t) - t K'(t) - ln max(1, t sqrt(2 pi K''(t))), equals ln alpha, with
// the approximate threshold K'(t) and the spread sqrt(K''(t)) of the tilted sum; also the
// false-negative rate the same approximation gives at that threshold. t = 0 when alpha is
// reached without tilting.
struct TailTilt {
    double tilt = 0.0;
    double logThreshold = 0.0;
    double spread = 0.0;
    double logFalseNegativeRate = 0.0;
};
TailTilt tailTilt(std::span<const LogRatioAtoms> loci, double alpha);

}  // namespace velkonar
