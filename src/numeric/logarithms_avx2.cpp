// Compiled for AVX2 (see numeric/simd.h for what this file may contain).
#include "numeric/logarithms_avx2.h"

#include "numeric/logarithms.h"
#include "numeric/simd.h"

namespace velkonar::detail {

void naturalLogFourLanesAvx2(const double* in, double* out, int n) {
    for (int i = 0; i < n; i += 4)
        storeLanes(out + i, naturalLogLanes<DoubleLanes4>(loadLanes<DoubleLanes4>(in + i)));
}

}  // namespace velkonar::detail
