// The walk of thresholdAndPower from the top bin down, over bins read one at a time, so that
// bins need not all be held (see locusRatioTest). Internal to the likelihood-ratio test.
#pragma once

#include "lrtest/ratio_table.h"
#include "numeric/polint.h"

namespace velkonar::detail {

// Bins: long long size() and RatioRow bin(long long i), asked for in descending i from
// size() - 1 by each of the two walks. RatioOf: the ratio of a bin. The values of
// thresholdAndPower (see there) for those bins.
template <typename Bins, typename RatioOf>
TestValues thresholdAndPowerDescending(Bins& bins, double alpha, double heldPower,
                                       RatioOf ratioOf) {
    TestValues out;
    const long long nb = bins.size();
    if (nb == 0) return out;
    const RatioRow top = bins.bin(nb - 1);
    // Each walk keeps the bin it stopped at and the one above it.
    RatioRow at{}, above{};
    long long i = nb - 1;
    double c = 0.0;
    for (; i >= 0; --i) {
        at = i == nb - 1 ? top : bins.bin(i);
        c += at.prob2;
        if (c >= alpha) break;
        above = at;
    }
    if (i < 0 || i == nb - 1) {
        out.threshold = ratioOf(top);
        out.power = 0.0;
        return out;
    }
    out.threshold = linearThrough(c, ratioOf(at), c - at.prob2, ratioOf(above), alpha);
    if (heldPower >= kHeldPowerLevel) {
        out.power = heldPower;
        return out;
    }
    double q = 0.0;
    long long k = nb - 1;
    for (; k >= 0; --k) {
        at = k == nb - 1 ? top : bins.bin(k);
        q += at.prob1;
        if (ratioOf(at) < out.threshold) break;
        above = at;
    }
    if (k < 0) {
        out.power = 1.0;
    } else if (k == nb - 1) {
        // Only reachable if rounding puts the threshold above the top ratio: nothing of the
        // alternative lies above it.
        out.power = 0.0;
    } else {
        out.power = linearThrough(ratioOf(at), q, ratioOf(above), q - at.prob1, out.threshold);
        if (out.power > 1.0) out.power = 1.0;
    }
    return out;
}

// Bins held in one span.
struct SpanBins {
    std::span<const RatioRow> rows;
    long long size() const { return static_cast<long long>(rows.size()); }
    RatioRow bin(long long i) const { return rows[static_cast<std::size_t>(i)]; }
};

inline double ratioField(const RatioRow& r) { return r.ratio; }
inline double ratioOfSums(const RatioRow& r) { return r.prob1 / r.prob2; }

}  // namespace velkonar::detail
