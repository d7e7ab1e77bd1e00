// Compiled for AVX2 (see numeric/simd.h for what this file may contain).
#include "numeric/simd.h"
#include "relatedness/integrand_lanes.h"

namespace velkonar::detail {

// With four lanes, a count of 1 or 2 is summed along the points; a count of 13 goes as 8, then 4,
// then 1 padded to 4.
void dirichletSumsFourLanes(const double* a, const double* b, const double* logM, double* sum,
                            int count, const double* k2, const double* d, int points) {
    lanes::dirichletSums<DoubleLanes4>(a, b, logM, sum, count, k2, d, points);
}

// Rows are stored in whole vectors: count 5 writes 8 values per row, so a smaller stride would
// overwrite the next row's start.
void betaValuesFourLanes(const double* a, const double* b, const double* m, int count,
                         const double* k, const double* d, int points, double* values,
                         std::size_t stride) {
    lanes::betaValues<DoubleLanes4>(a, b, m, count, k, d, points, values, stride);
}

}  // namespace velkonar::detail
