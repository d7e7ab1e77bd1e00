// Compiled for AVX2 (see numeric/simd.h for what this file may contain).
#include "numeric/simd.h"
#include "relatedness/accurate_kernels.h"
#include "relatedness/accurate_lanes.h"

namespace velkonar::detail {

void phiSumsFourLanes(const double* p0, const double* p1, const double* p2, const double* d0,
                      const double* d1, const double* d2, const double* inv, double* sum,
                      int count, const double* k0, const double* k1, const double* k2,
                      const double* w, int nodes) {
    lanes::phiSums<DoubleLanes4>(p0, p1, p2, d0, d1, d2, inv, sum, count, k0, k1, k2, w, nodes);
}

}  // namespace velkonar::detail
