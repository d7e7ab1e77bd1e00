// Special functions of the prior densities and their integrands.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>

#include "numeric/simd.h"

namespace velkonar {

// ln Gamma(x) for x > 0 by Lanczos' six-coefficient series (absolute error about 1e-10 or
// better; exact enough that ln Gamma(1) and ln Gamma(2) come out 0 within 1e-12). Only
// logarithms are formed, so large arguments do not overflow. Arguments <= 0 are outside
// the domain; the value returned for them is meaningless.
double logGamma(double x);

namespace detail {

// The classic fdlibm reduction x = 2^k (1 + f), 1 + f in [sqrt(2)/2, sqrt(2)), and its
// polynomial in s = f / (2 + f); error below 1 ulp. Written once for one double and for
// lanes of them (D: double, DoubleLanes or DoubleLanes4), so all give the same bits lane by
// lane (no fused multiply-add: each operation is rounded on its own). Positive finite
// normal x only. Always inlined, so AVX2 code may use it (see numeric/simd.h).
template <typename D>
[[gnu::always_inline]] inline D logOfPositiveNormal(D x) {
    using U = LaneBits<D>;
    constexpr double ln2Hi = 6.93147180369123816490e-01;
    constexpr double ln2Lo = 1.90821492927058770002e-10;
    constexpr double lg1 = 6.666666666666735130e-01, lg2 = 3.999999999940941908e-01;
    constexpr double lg3 = 2.857142874366239149e-01, lg4 = 2.222219843214978396e-01;
    constexpr double lg5 = 1.818357216161805012e-01, lg6 = 1.531383769920937332e-01;
    constexpr double lg7 = 1.479819860511658591e-01;
    // Adding this to the high word moves the mantissa boundary to sqrt(2)/2.
    constexpr std::uint64_t shift = std::uint64_t{0x3ff00000 - 0x3fe6a09e} << 32;
    U u = bitCast<U>(x) + shift;
    const U biasedExponent = u >> 52;
    // k = exponent - 1023 as a double without an integer conversion: 2^52 + e exactly.
    const D k = bitCast<D>(U(biasedExponent + 0x4330000000000000ULL)) - (0x1p52 + 1023.0);
    u = (u & 0x000fffffffffffffULL) + (std::uint64_t{0x3fe6a09e} << 32);
    const D f = bitCast<D>(u) - 1.0;
    const D hfsq = 0.5 * f * f;
    const D s = f / (2.0 + f);
    const D z = s * s;
    const D w = z * z;
    const D t1 = w * (lg2 + w * (lg4 + w * lg6));
    const D t2 = z * (lg1 + w * (lg3 + w * (lg5 + w * lg7)));
    const D r = t2 + t1;
    return s * (hfsq + r) + k * ln2Lo - hfsq + f + k * ln2Hi;
}

}  // namespace detail

// Natural logarithm of every lane of D (double, DoubleLanes or DoubleLanes4), each lane
// positive normal or +infinity (error below 1 ulp); other lanes give meaningless values
// (callers mask them). Bit for bit naturalLog(double) lane by lane.
template <typename D>
[[gnu::always_inline]] inline D naturalLogLanes(D x) {
    constexpr double infinity = std::numeric_limits<double>::infinity();
    const D r = detail::logOfPositiveNormal<D>(x);
    return x == infinity ? x : r;
}

// Natural logarithm (error below 1 ulp). The integrands of the prior integrals use it on
// one value at a time and on lanes of values with identical results lane by lane.
// Any argument: 0, negative, subnormal and NaN as std::log.
inline double naturalLog(double x) {
    if (x == std::numeric_limits<double>::infinity()) return x;
    if (!(x >= std::numeric_limits<double>::min())) return std::log(x);
    return detail::logOfPositiveNormal<double>(x);
}

// Two lanes: each positive normal or +infinity; other lanes give meaningless values.
inline DoubleLanes naturalLog(DoubleLanes x) { return naturalLogLanes<DoubleLanes>(x); }

// out[i] = naturalLog(in[i]) for i < n (n a multiple of 4, every value positive normal or
// +infinity), four lanes at a time where the processor has AVX2, else one value at a time;
// the same bits either way.
void naturalLogFourLanes(const double* in, double* out, int n);

}  // namespace velkonar
