// The integrand kernels written once for any lane width V (DoubleLanes, DoubleLanes4), for
// integrand_kernels.cpp and integrand_kernels_avx2.cpp only. Everything here is always
// inlined into the kernel of one width (see numeric/simd.h for why AVX2 files need that).
#pragma once

#include <cstddef>

#include "numeric/simd.h"
#include "relatedness/prior_integration.h"

namespace velkonar::lanes {

// sum[i] += dirichletOutcomeIntegrand(...) over the points (see integrand_kernels.h) for
// Vectors vectors of outcomes from a. The vectors go through the points together, so their
// long dependency chains (logarithm, division) overlap.
template <typename V, int Vectors>
[[gnu::always_inline]] inline void dirichletSumsOf(const double* a, const double* b,
                                                   const double* logM, double* sum,
                                                   const double* k2, const double* d,
                                                   int points) {
    constexpr int width = sizeof(V) / sizeof(double);
    V va[Vectors], vb[Vectors], vc[Vectors], s[Vectors];
    for (int v = 0; v < Vectors; ++v) {
        va[v] = loadLanes<V>(a + v * width);
        vb[v] = loadLanes<V>(b + v * width);
        vc[v] = loadLanes<V>(logM + v * width);
        s[v] = loadLanes<V>(sum + v * width);
    }
    for (int j = 0; j < points; ++j)
        for (int v = 0; v < Vectors; ++v)
            s[v] = s[v] + dirichletOutcomeIntegrandLanes<V>((va[v] + k2[j] * vb[v]) * d[j], vc[v]);
    for (int v = 0; v < Vectors; ++v) storeLanes(sum + v * width, s[v]);
}

// sum += dirichletOutcomeIntegrand((a + k2[j] b) d[j], logM) for j ascending, the values of
// consecutive points formed together in the lanes of V and added one by one.
template <typename V>
[[gnu::always_inline]] inline void dirichletSumAlongPoints(double a, double b, double logM,
                                                           double& sum, const double* k2,
                                                           const double* d, int points) {
    constexpr int width = sizeof(V) / sizeof(double);
    double s = sum;
    int j = 0;
    for (; j + width <= points; j += width) {
        const V q = (a + loadLanes<V>(k2 + j) * b) * loadLanes<V>(d + j);
        const V values = dirichletOutcomeIntegrandLanes<V>(q, logM);
        for (int l = 0; l < width; ++l) s += values[l];
    }
    for (; j < points; ++j) s += dirichletOutcomeIntegrandLanes<double>((a + k2[j] * b) * d[j], logM);
    sum = s;
}

template <typename V>
[[gnu::always_inline]] inline void dirichletSums(const double* a, const double* b,
                                                 const double* logM, double* sum, int count,
                                                 const double* k2, const double* d, int points) {
    constexpr int width = sizeof(V) / sizeof(double);
    if (count <= width / 2) {
        // Few outcomes (the last ones of a long integral): lanes over points instead.
        for (int i = 0; i < count; ++i)
            dirichletSumAlongPoints<V>(a[i], b[i], logM[i], sum[i], k2, d, points);
        return;
    }
    int i = 0;
    for (; i + 2 * width <= count; i += 2 * width)
        dirichletSumsOf<V, 2>(a + i, b + i, logM + i, sum + i, k2, d, points);
    for (; i < count; i += width) dirichletSumsOf<V, 1>(a + i, b + i, logM + i, sum + i, k2, d, points);
}

template <typename V>
[[gnu::always_inline]] inline void betaValues(const double* a, const double* b, const double* m,
                                              int count, const double* k, const double* d,
                                              int points, double* values, std::size_t stride) {
    constexpr int width = sizeof(V) / sizeof(double);
    for (int i = 0; i < count; i += width) {
        const V va = loadLanes<V>(a + i), vb = loadLanes<V>(b + i), vm = loadLanes<V>(m + i);
        for (int j = 0; j < points; ++j) {
            double* row = values + static_cast<std::size_t>(j) * stride + static_cast<std::size_t>(i);
            storeLanes(row, betaOutcomeIntegrandLanes<V>((va + k[j] * vb) * d[j], vm));
        }
    }
}

}  // namespace velkonar::lanes

namespace velkonar::detail {

// The four-lane kernels (integrand_kernels_avx2.cpp); only where hasAvx2().
void dirichletSumsFourLanes(const double* a, const double* b, const double* logM, double* sum,
                            int count, const double* k2, const double* d, int points);
void betaValuesFourLanes(const double* a, const double* b, const double* m, int count,
                         const double* k, const double* d, int points, double* values,
                         std::size_t stride);

}  // namespace velkonar::detail
