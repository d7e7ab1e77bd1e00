/*
 * Instantiates the shared loop for two lanes, outside the AVX2 file, and picks between that and
 * the four-lane kernel at run time.
 */
#include "relatedness/accurate_kernels.h"

#include "numeric/simd.h"
#include "relatedness/accurate_lanes.h"

namespace velkonar {
namespace {

void phiSumsTwoLanes(const double* p0, const double* p1, const double* p2, const double* d0,
                     const double* d1, const double* d2, const double* inv, double* sum,
                     int count, const double* k0, const double* k1, const double* k2,
                     const double* w, int nodes) {
    lanes::phiSums<DoubleLanes>(p0, p1, p2, d0, d1, d2, inv, sum, count, k0, k1, k2, w, nodes);
}

}  // namespace

PhiSumsKernel phiSumsKernel(bool fourLanes) {
    // Without the processor check, a CPU lacking AVX2 could stop on an illegal instruction inside
    // the four-lane kernel.
    if (fourLanes && hasAvx2()) return &detail::phiSumsFourLanes;
    return &phiSumsTwoLanes;
}

}  // namespace velkonar
