// The AVX2 form of the batch logarithm (logarithms_avx2.cpp); call it only where hasAvx2().
#pragma once

namespace velkonar::detail {

// naturalLogFourLanes on AVX2.
void naturalLogFourLanesAvx2(const double* in, double* out, int n);

}  // namespace velkonar::detail
