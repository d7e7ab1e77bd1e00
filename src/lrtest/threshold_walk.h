// The walk of thresholdAndPower, over bins read through an accessor, so that bins need not all
// be held (see locusRatioTest). Internal to the likelihood-ratio test.
#pragma once

#include <span>

#include "lrtest/ratio_table.h"
#include "numeric/polint.h"

namespace velkonar::detail {

// Bins: long long size() and const RatioRow& at(long long i), read from the top down (and
// the bin above the one a walk stops at); each value is used before the next at(). RatioOf:
// the ratio of a bin. The values of thresholdAndPower (see there) for those bins.
template <typename Bins, typename RatioOf>
TestValues thresholdAndPowerOver(Bins& bins, double alpha, double heldPower, RatioOf ratioOf) {
    TestValues out;
    const long long nb = bins.size();
    if (nb == 0) return out;
    // Positions count from 0 here: bin i of the walk is at(i), the top bin is nb - 1.
    long long i = nb - 1;
    double c = 0.0;
    for (; i >= 0; --i) {
        c += bins.at(i).prob2;
        if (c >= alpha) break;
    }
    if (i < 0 || i == nb - 1) {
        out.threshold = ratioOf(bins.at(nb - 1));
        out.power = 0.0;
        return out;
    }
    const double ratioAbove = ratioOf(bins.at(i + 1));
    const double atI = ratioOf(bins.at(i));
    out.threshold = linearThrough(c, atI, c - bins.at(i).prob2, ratioAbove, alpha);
    if (heldPower >= kHeldPowerLevel) {
        out.power = heldPower;
        return out;
    }
    double q = 0.0;
    long long k = nb - 1;
    for (; k >= 0; --k) {
        q += bins.at(k).prob1;
        if (ratioOf(bins.at(k)) < out.threshold) break;
    }
    if (k < 0) {
        out.power = 1.0;
    } else if (k == nb - 1) {
        // Only reachable if rounding puts the threshold above the top ratio: nothing of the
        // alternative lies above it.
        out.power = 0.0;
    } else {
        const double above = ratioOf(bins.at(k + 1));
        const double atK = ratioOf(bins.at(k));
        out.power = linearThrough(atK, q, above, q - bins.at(k).prob1, out.threshold);
        if (out.power > 1.0) out.power = 1.0;
    }
    return out;
}

// Bins held in one span.
struct SpanBins {
    std::span<const RatioRow> rows;
    long long size() const { return static_cast<long long>(rows.size()); }
    const RatioRow& at(long long i) const { return rows[static_cast<std::size_t>(i)]; }
};

// Function objects, so that the walks inline them.
struct RatioField {
    double operator()(const RatioRow& r) const { return r.ratio; }
};
struct RatioOfSums {
    double operator()(const RatioRow& r) const { return r.prob1 / r.prob2; }
};

}  // namespace velkonar::detail
