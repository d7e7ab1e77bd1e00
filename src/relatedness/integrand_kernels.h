// The inner loops of the batched prior integrals (batched_integration.h): the outcome-mode
// integrand of many outcomes over a block of points, on compiler vectors of two or four
// doubles. Per lane they perform the operations of the one-value integrands in the same
// order, so every lane width gives the bits of dirichletOutcomeIntegrand and
// betaOutcomeIntegrand.
//
// The outcome arrays hold `count` entries rounded up to a multiple of kKernelPad; entries
// past `count` are read and computed but never meaningful (and sums are written there).
#pragma once

#include <cstddef>

namespace velkonar {

inline constexpr int kKernelPad = 4;

// sum[i] += dirichletOutcomeIntegrand((a[i] + k2[j] b[i]) d[j], logM[i]) for j = 0..points
// in ascending order, every i < count.
using DirichletSumsKernel = void (*)(const double* a, const double* b, const double* logM,
                                     double* sum, int count, const double* k2, const double* d,
                                     int points);

// values[j * stride + i] = betaOutcomeIntegrand((a[i] + k[j] b[i]) d[j], m[i]) for
// j < points, every i < count.
using BetaValuesKernel = void (*)(const double* a, const double* b, const double* m, int count,
                                  const double* k, const double* d, int points, double* values,
                                  std::size_t stride);

struct IntegrandKernels {
    DirichletSumsKernel dirichletSums = nullptr;
    BetaValuesKernel betaValues = nullptr;
};

// The four-lane (AVX2) kernels when `fourLanes` is set and the processor has AVX2, else the
// two-lane (SSE2) ones.
IntegrandKernels integrandKernels(bool fourLanes);

}  // namespace velkonar
