// Compiler vectors of doubles, and the run-time choice of the widest this processor runs.
//
// Two-lane vectors are SSE2, which every x86-64 has, so any code may form them. Four-lane
// vectors are AVX2: only files named *_avx2.cpp form them. The build compiles those files
// (and only those) for AVX2, and their functions are called only where hasAvx2() holds, so
// the program runs on any x86-64 and no 32-byte vector crosses a call in generic code.
//
// A file compiled for AVX2 must not emit anything out of line that generic code may also
// use: the linker keeps one copy of an inline function, and might keep the AVX2 one. Such
// files therefore use only always-inline templates (loadLanes, the lane kernels) and
// functions of their own with internal linkage, plus one entry point each.
#pragma once

#include <cstdint>
#include <cstring>

namespace velkonar {

using DoubleLanes = double __attribute__((vector_size(16)));
using BitLanes = unsigned long long __attribute__((vector_size(16)));
using DoubleLanes4 = double __attribute__((vector_size(32)));
using BitLanes4 = unsigned long long __attribute__((vector_size(32)));

// The unsigned integer lanes of the same width as D (double: one 64-bit word), for
// operating on the bits of doubles lane by lane.
template <typename D>
struct LaneBitsOf;
template <>
struct LaneBitsOf<double> {
    using type = std::uint64_t;
};
template <>
struct LaneBitsOf<DoubleLanes> {
    using type = BitLanes;
};
template <>
struct LaneBitsOf<DoubleLanes4> {
    using type = BitLanes4;
};
template <typename D>
using LaneBits = typename LaneBitsOf<D>::type;

// The bits of `from` as a To of the same size (std::bit_cast, but always inlined, so that
// AVX2 files use it safely).
template <typename To, typename From>
[[gnu::always_inline]] inline To bitCast(From from) {
    return __builtin_bit_cast(To, from);
}

// The lanes of V from sizeof(V) / 8 consecutive doubles at p, and back; no alignment needed.
template <typename V>
[[gnu::always_inline]] inline V loadLanes(const double* p) {
    V v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
template <typename V>
[[gnu::always_inline]] inline void storeLanes(double* p, V v) {
    std::memcpy(p, &v, sizeof v);
}

// True when this processor runs AVX2 code (and the program has it: x86 builds only).
bool hasAvx2();

}  // namespace velkonar
