// The AVX2 form of the pair scan's sum over loci for two-bit codes (pair_kernels_avx2.cpp);
// call it only where hasAvx2().
#pragma once

#include <cstdint>

namespace velkonar::detail {

// The sums of sumLocusPairs (pair_scan.cpp) for a width that is a multiple of 4 up to 16:
// `groups` locus pairs, each adding the entry of its four-bit code from `rows` (16 entries
// of `width` doubles per locus pair), the even and the odd locus pairs in two chains, added
// at the end. Lane by lane the same additions in the same order, so the same bits.
void sumLocusPairsAvx2(const std::uint64_t* codes, int groups, const double* rows, int width,
                       double* sums);

}  // namespace velkonar::detail
