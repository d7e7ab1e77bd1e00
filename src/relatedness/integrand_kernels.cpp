/*
 * Picks the kernel pair at run time: both pointers come from the AVX2 file or both from the
 * two-lane wrappers here, so a caller never mixes widths.
 */
#include "relatedness/integrand_kernels.h"

#include "numeric/simd.h"
#include "relatedness/integrand_lanes.h"

namespace velkonar {
namespace {

void dirichletSumsTwoLanes(const double* a, const double* b, const double* logM, double* sum,
                           int count, const double* k2, const double* d, int points) {
    lanes::dirichletSums<DoubleLanes>(a, b, logM, sum, count, k2, d, points);
}

void betaValuesTwoLanes(const double* a, const double* b, const double* m, int count,
                        const double* k, const double* d, int points, double* values,
                        std::size_t stride) {
    lanes::betaValues<DoubleLanes>(a, b, m, count, k, d, points, values, stride);
}

}  // namespace

IntegrandKernels integrandKernels(bool fourLanes) {
    // hasAvx2() guards the four-lane pointers, because executing AVX2 instructions on a processor
    // without them would stop the program.
    if (fourLanes && hasAvx2()) return {&detail::dirichletSumsFourLanes, &detail::betaValuesFourLanes};
    return {&dirichletSumsTwoLanes, &betaValuesTwoLanes};
}

}  // namespace velkonar
