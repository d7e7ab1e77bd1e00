// The inner loop of the accurate r_Infor integration on compiler vectors of two or four
// doubles (see accurate_lanes.h); both widths give the same bits.
#pragma once

namespace velkonar {

// Outcome arrays hold `count` entries, count a multiple of kAccuratePad.
inline constexpr int kAccuratePad = 4;

using PhiSumsKernel = void (*)(const double* p0, const double* p1, const double* p2,
                               const double* d0, const double* d1, const double* d2,
                               const double* inv, double* sum, int count, const double* k0,
                               const double* k1, const double* k2, const double* w, int nodes);

// The four-lane (AVX2) kernel when `fourLanes` is set and the processor has AVX2, else the
// two-lane (SSE2) one.
PhiSumsKernel phiSumsKernel(bool fourLanes);

namespace detail {
void phiSumsFourLanes(const double* p0, const double* p1, const double* p2, const double* d0,
                      const double* d1, const double* d2, const double* inv, double* sum,
                      int count, const double* k0, const double* k1, const double* k2,
                      const double* w, int nodes);
}  // namespace detail

}  // namespace velkonar
