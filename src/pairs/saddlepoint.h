// The distribution of the log likelihood ratio of a set of loci under relationship 2 (the
// test's null), approximated from its cumulant generating function by the saddlepoint
// (Lugannani-Rice) tail formula, for typed-locus sets too rare to be worth the exact
// combination of their ratio tables.
//
// Per locus, K_l(s) = log E_2[exp(s * log LR_l)] = log sum_o P_2(o) LR(o)^s; over a set of
// loci the cumulants add. Each locus's K, K', K'' are tabulated on a grid of s once, so that
// a set costs a sum over its loci (or over the others, from the panel's sum) and a search on
// cubic Hermite interpolants; outside the grid the sums are formed directly.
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
    // Doubles of the scratch a set needs (setGrid).
    static constexpr int kScratch = 3 * kPoints;

    // Uses the first two relationships of `run`; the loci side by side on the pool.
    RatioCumulants(std::span<const LocusData> panel, const RunParameters& run,
                   const ExecutionSettings& execution = ExecutionSettings{});

    int loci() const { return static_cast<int>(outcomeStart_.size()) - 1; }

    // K, K', K'' of the set at s, summed over its loci directly.
    CumulantValues direct(const std::uint64_t* mask, double s) const;

    // The grid of the set into `grid` (kScratch doubles): K at the points, then K', then K''.
    void setGrid(const std::uint64_t* mask, std::span<double> grid) const;

    // The log threshold x whose approximate tail P_2(log LR >= x) is alpha, for the set
    // whose grid `grid` holds (setGrid). `grid` is read only.
    double logThreshold(const std::uint64_t* mask, std::span<const double> grid, double alpha) const;

    // The approximate tail P_2(log LR >= x) of the set.
    double tail(const std::uint64_t* mask, std::span<const double> grid, double x) const;

    // K, K', K'' of the set at s: interpolated on its grid inside the grid, else direct.
    CumulantValues at(const std::uint64_t* mask, std::span<const double> grid, double s) const;

private:
    double tailAt(const CumulantValues& c, double s) const;

    // Outcomes of locus l: [outcomeStart_[l], outcomeStart_[l + 1]) of logRatio_, prob2_.
    std::vector<std::int64_t> outcomeStart_;
    std::vector<double> logRatio_;
    std::vector<double> logProb2_;
    // Locus l's K, K', K'' at the grid points: [l * kScratch, (l + 1) * kScratch).
    std::vector<double> grid_;
    std::vector<double> panelGrid_;  // the sum over every locus
};

}  // namespace velkonar
