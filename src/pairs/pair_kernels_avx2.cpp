// Compiled for AVX2 (see numeric/simd.h for what this file may contain).
#include "pairs/pair_kernels_avx2.h"

#include "numeric/simd.h"

namespace velkonar::detail {

namespace {

// Each row entry is kWidth = 4 * kVectors doubles; as a template constant, the count gives the
// register arrays and the loops over v a fixed length.
template <int kVectors>
void sumLocusPairsOf(const std::uint64_t* codes, int groups, const double* rows, double* sums) {
    constexpr int kWidth = 4 * kVectors;
    DoubleLanes4 even[kVectors] = {}, odd[kVectors] = {};
    int q = 0;
    for (; q + 1 < groups; q += 2) {
        // A word holds sixteen four-bit codes. q is even here, so q & 15 is at most 14 and the
        // code of q + 1 lies in the same word: q = 18 reads word 1, bits 8..11, and q + 1 bits
        // 12..15.
        const std::uint64_t word = codes[q >> 4] >> (4 * (q & 15));
        const double* e = rows + (q * 16 + static_cast<int>(word & 15u)) * kWidth;
        const double* f = rows + ((q + 1) * 16 + static_cast<int>((word >> 4) & 15u)) * kWidth;
        for (int v = 0; v < kVectors; ++v) even[v] += loadLanes<DoubleLanes4>(e + 4 * v);
        for (int v = 0; v < kVectors; ++v) odd[v] += loadLanes<DoubleLanes4>(f + 4 * v);
    }
    // An odd count leaves one last group; its index is even, so it joins the even chain.
    if (q < groups) {
        const auto code = static_cast<int>((codes[q >> 4] >> (4 * (q & 15))) & 15u);
        const double* e = rows + (q * 16 + code) * kWidth;
        for (int v = 0; v < kVectors; ++v) even[v] += loadLanes<DoubleLanes4>(e + 4 * v);
    }
    for (int v = 0; v < kVectors; ++v) storeLanes(sums + 4 * v, even[v] + odd[v]);
}

}  // namespace

void sumLocusPairsAvx2(const std::uint64_t* codes, int groups, const double* rows, int width,
                       double* sums) {
    switch (width) {
        case 4:
            sumLocusPairsOf<1>(codes, groups, rows, sums);
            return;
        case 8:
            sumLocusPairsOf<2>(codes, groups, rows, sums);
            return;
        case 12:
            sumLocusPairsOf<3>(codes, groups, rows, sums);
            return;
        // Reads 16 doubles per entry, so a width must be one the header allows.
        default:
            sumLocusPairsOf<4>(codes, groups, rows, sums);
            return;
    }
}

}  // namespace velkonar::detail
