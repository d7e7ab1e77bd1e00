// The distribution of the log likelihood ratio of a set of loci under relationship 2 (the
// test's null), approximated from its cumulant generating function by the saddlepoint
// (Lugannani-Rice) tail formula, for typed-locus sets too rare to be worth the exact
// combination of their ratio tables.
//
// Per locus, K_l(s) = log E_2[exp(s * log LR_l)] = log sum_o P_2(o) LR(o)^s; over a set of
// loci the cumulants add. Each locus's K, K', K'' are tabulated on a grid of s once, so that
// a point costs a sum over the set's loci (or over the others, from the panel's sum) and the
// threshold a search on cubic Hermite interpolants; outside the grid the sums are formed
// directly.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "common/records.h"

namespace velkonar {

struct CumulantValues {
    double k0 = 0.0;  // K(s)
    double k1 = 0.0;  // K'(s)
    double k2 = 0.0;  // K''(s)
};

class RatioCumulants {
public:
    static constexpr double kLowest = -2.0;
    static constexpr double kStep = 1.0 / 16.0;
    static constexpr int kPoints = 161;  // s from -2 to 8

    // Uses the first two relationships of `run`; the loci side by side on the pool.
    RatioCumulants(std::span<const LocusData> panel, const RunParameters& run,
                   const ExecutionSettings& execution = ExecutionSettings{});

    int loci() const { return static_cast<int>(outcomeStart_.size()) - 1; }

    // K, K', K'' of the set (a mask of loci) at s, summed over its loci directly.
    CumulantValues direct(const std::uint64_t* mask, double s) const;

    // The same interpolated: inside the grid the two grid points around s summed over the
    // set (or, for a set of more than half the panel, the panel's sum less the others), then
    // cubic Hermite interpolants; outside it, direct(). Allocates nothing.
    CumulantValues at(const std::uint64_t* mask, double s) const;

    // The log threshold x whose approximate tail P_2(log LR >= x) is alpha.
    double logThreshold(const std::uint64_t* mask, double alpha) const;

    // The approximate tail P_2(log LR >= x) of the set.
    double tail(const std::uint64_t* mask, double x) const;

    // A floor under logThreshold(mask, alpha) from grid point k alone, for deciding a pair
    // far below its threshold without solving for it: the set's K' at s_k when the set's
    // tail there is still above alpha, so that the threshold's s lies beyond s_k, where K'
    // (rising with s) is larger; NaN when the tail is not above alpha or k is -1. Allocates
    // nothing.
    double thresholdFloor(const std::uint64_t* mask, double alpha, int k) const;
    // The grid point for thresholdFloor that suits sets near the whole panel: the last one
    // at most 0.9 of the panel's own s at alpha; -1 when there is none (alpha >= 0.5, or the
    // panel's s off the grid).
    int floorPoint(double alpha) const;
    // thresholdFloor from the set's K, K', K'' at grid point k however they were summed
    // (for a caller that forms them from sums over individuals' untyped loci), less a
    // margin for that summation's rounding; `leastTail` is floorTail(alpha), the tail above
    // which the floor holds, formed once. K, K', K'' of locus l and of the whole panel at
    // grid point k:
    double floorOf(const CumulantValues& set, double leastTail, int k) const;
    static double floorTail(double alpha);
    CumulantValues atPoint(int locus, int k) const;
    CumulantValues panelAtPoint(int k) const;

private:
    double tailAt(const CumulantValues& c, double s) const;
    // The grid cell [k, k + 1] of s, -1 outside the grid.
    static int cellOf(double s);
    // Whether the set is summed as the panel less the others (more than half the loci).
    bool fromPanel(const std::uint64_t* mask) const;
    // The set's K, K', K'' at grid points k and k + 1.
    void nodeSums(const std::uint64_t* mask, bool complement, int k, double (&node)[2][3]) const;
    static CumulantValues interpolate(const double (&node)[2][3], int k, double s);
    // The search's function of s, target - sqrt(-2 log tail), positive below the threshold's s.
    double searchValue(const CumulantValues& c, double s, double alpha) const;

    // Outcomes of locus l: [outcomeStart_[l], outcomeStart_[l + 1]) of logRatio_, logProb2_.
    std::vector<std::int64_t> outcomeStart_;
    std::vector<double> logRatio_;
    std::vector<double> logProb2_;
    // At grid point k, locus l's K, K', K'': grid_[(k * L + l) * 3 + 0..2], so that the loci
    // of one point lie together.
    std::vector<double> grid_;
    std::vector<double> panelGrid_;  // the sum over every locus, [k * 3 + 0..2]
};

}  // namespace velkonar
