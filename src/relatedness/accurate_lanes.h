// The inner loop of the accurate r_Infor integration (accurate_integration.h) on lanes of
// outcomes: D is double, DoubleLanes or DoubleLanes4, and every lane width gives the same
// bits, lane by lane (no fused multiply-add; see numeric/simd.h). Always inlined, so the
// AVX2 file may use it.
#pragma once

#include "numeric/logarithms.h"
#include "numeric/simd.h"

namespace velkonar::lanes {

// True when some lane of the comparison result m is set.
template <typename M>
[[gnu::always_inline]] inline bool anyLane(M m) {
    if constexpr (sizeof(M) <= sizeof(long long)) {
        return static_cast<bool>(m);
    } else {
        for (int k = 0; k < static_cast<int>(sizeof(M) / sizeof(long long)); ++k)
            if (m[k]) return true;
        return false;
    }
}

// phi(y) = y ln y - y + 1 >= 0, given y and delta = y - 1 formed on their own (delta without
// the cancellation of y - 1 where the likelihood is close to its prior average). Near y = 1
// by the series of the inverse hyperbolic tangent in z = delta / (2 + delta), y = (1 + z) /
// (1 - z):  phi = (2 z^2 + 2 (1 + z) z^3 (1/3 + z^2/5 + ... + z^14/17)) / (1 - z), nothing
// cancelling (2 z^2 dominates); |delta| < 0.1 keeps |z| < 0.053, where the omitted terms are
// below 1e-20 relative. At y <= 1e-300 (a likelihood of 0) phi is its limit 1.
template <typename D>
[[gnu::always_inline]] inline D phiLanes(D y, D delta) {
    const D positive = y > 1e-300 ? y : D{} + 1.0;
    D value = y * naturalLogLanes<D>(positive) - delta;
    const auto near = (delta < 0.1) & (delta > -0.1);
    // Most lanes are far from 1; the series (two divisions) only where one is near. A lane
    // takes the same value either way.
    if (anyLane(near)) {
        const D z = delta / (2.0 + delta);
        const D z2 = z * z;
        D s = z2 * (1.0 / 17.0) + 1.0 / 15.0;
        s = s * z2 + 1.0 / 13.0;
        s = s * z2 + 1.0 / 11.0;
        s = s * z2 + 1.0 / 9.0;
        s = s * z2 + 1.0 / 7.0;
        s = s * z2 + 1.0 / 5.0;
        s = s * z2 + 1.0 / 3.0;
        const D series = (2.0 * z2 + 2.0 * (1.0 + z) * (z * z2) * s) / (1.0 - z);
        value = near ? series : value;
    }
    return y > 1e-300 ? value : D{} + 1.0;
}

// For every outcome i < count (a multiple of the lane width) and node j = 0..nodes in
// ascending order:
//   sum[i] += w[j] phi(y, delta),  y = (p0 k0 + p1 k1 + p2 k2) inv,
//                                  delta = (d0 k0 + d1 k1 + d2 k2) inv
// with p, d, inv of outcome i and k, w of node j.
template <typename D>
[[gnu::always_inline]] inline void phiSums(const double* p0, const double* p1, const double* p2,
                                           const double* d0, const double* d1, const double* d2,
                                           const double* inv, double* sum, int count,
                                           const double* k0, const double* k1, const double* k2,
                                           const double* w, int nodes) {
    constexpr int width = sizeof(D) / sizeof(double);
    for (int i = 0; i < count; i += width) {
        const D a0 = loadLanes<D>(p0 + i), a1 = loadLanes<D>(p1 + i), a2 = loadLanes<D>(p2 + i);
        const D b0 = loadLanes<D>(d0 + i), b1 = loadLanes<D>(d1 + i), b2 = loadLanes<D>(d2 + i);
        const D r = loadLanes<D>(inv + i);
        D acc = loadLanes<D>(sum + i);
        for (int j = 0; j < nodes; ++j) {
            const double x0 = k0[j], x1 = k1[j], x2 = k2[j];
            const D y = (a0 * x0 + a1 * x1 + a2 * x2) * r;
            const D delta = (b0 * x0 + b1 * x1 + b2 * x2) * r;
            acc = acc + w[j] * phiLanes<D>(y, delta);
        }
        storeLanes<D>(sum + i, acc);
    }
}

}  // namespace velkonar::lanes
