// Special functions of the prior densities and their integrands.
#pragma once

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

namespace velkonar {

// ln Gamma(x) for x > 0 by Lanczos' six-coefficient series (absolute error about 1e-10 or
// better; exact enough that ln Gamma(1) and ln Gamma(2) come out 0 within 1e-12). Only
// logarithms are formed, so large arguments do not overflow. Arguments <= 0 are outside
// the domain; the value returned for them is meaningless.
double logGamma(double x);

// Two doubles processed together by naturalLog (a compiler vector: one SSE2 register).
inline constexpr int kDoubleLanes = 2;
using DoubleLanes = double __attribute__((vector_size(16)));

// Four doubles: one AVX register. Only code compiled for AVX2 (a target attribute chosen at
// run time) may form these; the default build runs on any x86-64.
using DoubleLanes4 = double __attribute__((vector_size(32)));

namespace detail {

using BitLanes = unsigned long long __attribute__((vector_size(16)));
using BitLanes4 = unsigned long long __attribute__((vector_size(32)));

// Everything that takes vectors is always inlined into its caller, so 32-byte vectors never
// cross a call (a translation unit that forms them inside AVX2 functions silences the
// compiler's ABI note about passing them, -Wpsabi, which cannot apply).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"
// The classic fdlibm reduction x = 2^k (1 + f), 1 + f in [sqrt(2)/2, sqrt(2)), and its
// polynomial in s = f / (2 + f); error below 1 ulp. Written once for one double and for
// vectors of them, so all give the same bits lane by lane (no fused multiply-add: each
// operation is rounded on its own). Positive finite normal x only.
template <typename D, typename U>
[[gnu::always_inline]] inline D logOfPositiveNormal(D x) {
    constexpr double ln2Hi = 6.93147180369123816490e-01;
    constexpr double ln2Lo = 1.90821492927058770002e-10;
    constexpr double lg1 = 6.666666666666735130e-01, lg2 = 3.999999999940941908e-01;
    constexpr double lg3 = 2.857142874366239149e-01, lg4 = 2.222219843214978396e-01;
    constexpr double lg5 = 1.818357216161805012e-01, lg6 = 1.531383769920937332e-01;
    constexpr double lg7 = 1.479819860511658591e-01;
    // Adding this to the high word moves the mantissa boundary to sqrt(2)/2.
    constexpr std::uint64_t shift = std::uint64_t{0x3ff00000 - 0x3fe6a09e} << 32;
    U u = std::bit_cast<U>(x) + shift;
    const U biasedExponent = u >> 52;
    // k = exponent - 1023 as a double without an integer conversion: 2^52 + e exactly.
    const D k = std::bit_cast<D>(U(biasedExponent + 0x4330000000000000ULL)) - (0x1p52 + 1023.0);
    u = (u & 0x000fffffffffffffULL) + (std::uint64_t{0x3fe6a09e} << 32);
    const D f = std::bit_cast<D>(u) - 1.0;
    const D hfsq = 0.5 * f * f;
    const D s = f / (2.0 + f);
    const D z = s * s;
    const D w = z * z;
    const D t1 = w * (lg2 + w * (lg4 + w * lg6));
    const D t2 = z * (lg1 + w * (lg3 + w * (lg5 + w * lg7)));
    const D r = t2 + t1;
    return s * (hfsq + r) + k * ln2Lo - hfsq + f + k * ln2Hi;
}

// Lanes of D: each positive normal or +infinity; other lanes give meaningless values
// (callers mask them).
template <typename D, typename U>
[[gnu::always_inline]] inline D naturalLogLanes(D x) {
    const D r = logOfPositiveNormal<D, U>(x);
    return x == std::numeric_limits<double>::infinity() ? x : r;
}

#pragma GCC diagnostic pop

}  // namespace detail

// Natural logarithm (error below 1 ulp). The integrands of the prior integrals use it on
// one value at a time and on two at a time with identical results lane by lane.
// One value: any argument (0, negative, subnormal and NaN as std::log).
inline double naturalLog(double x) {
    if (x == std::numeric_limits<double>::infinity()) return x;
    if (!(x >= std::numeric_limits<double>::min())) return std::log(x);
    return detail::logOfPositiveNormal<double, std::uint64_t>(x);
}

// Two values: each lane positive normal or +infinity; other lanes give meaningless values
// (callers mask them).
inline DoubleLanes naturalLog(DoubleLanes x) {
    return detail::naturalLogLanes<DoubleLanes, detail::BitLanes>(x);
}

// True when this processor runs the four-lane (AVX2) forms of the logarithm.
bool hasFourLaneLog();

// Marks a function compiled for AVX2, chosen at run time through hasFourLaneLog(). Other
// processors get the generic form, which hasFourLaneLog() never selects.
// clang rejects the inlined generic lane code inside an AVX2 function, so its builds (the
// fuzzer) compile the four-lane functions generically: same values, just not wider.
#if (defined(__x86_64__) || defined(__i386__)) && !defined(__clang__)
#define VELKONAR_AVX2_TARGET __attribute__((target("avx2")))
#else
#define VELKONAR_AVX2_TARGET
#endif

// out[i] = naturalLog(in[i]) for i < n through the four-lane form (n a multiple of 4, every
// value positive normal or +infinity), bit for bit the one-value result; falls back to the
// one-value form without AVX2.
void naturalLogFourLanes(const double* in, double* out, int n);

}  // namespace velkonar
