/*
 * Computes ln Gamma from a fixed six-term series and takes logarithms of whole arrays, handing
 * each batch to the AVX2 kernel or to a scalar loop.
 */
#include "numeric/logarithms.h"

#include <cmath>

#include "numeric/logarithms_avx2.h"
#include "numeric/simd.h"

namespace velkonar {

double logGamma(double x) {
    static constexpr double kCoefficients[6] = {76.18009172947146,     -86.50532032941678,
                                                24.01409824083091,     -1.231739572450155,
                                                0.001208650973866179, -0.000005395239384953};
    double series = 1.000000000190015;
    for (int i = 0; i < 6; ++i) series += kCoefficients[i] / (x + static_cast<double>(i + 1));
    return (x + 0.5) * std::log(x + 5.5) - (x + 5.5) + std::log(2.5066282746310007 * series / x);
}

void naturalLogFourLanes(const double* in, double* out, int n) {
    if (hasAvx2()) {
        // This branch loads and stores four values at a time, so n = 6 would reach elements 6 and
        // 7; hence the multiple of 4.
        detail::naturalLogFourLanesAvx2(in, out, n);
        return;
    }
    for (int i = 0; i < n; ++i) out[i] = naturalLog(in[i]);
}

}  // namespace velkonar
