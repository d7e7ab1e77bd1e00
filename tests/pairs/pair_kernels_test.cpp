#include "pairs/pair_kernels_avx2.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "numeric/simd.h"

namespace velkonar {
namespace {

// The AVX2 sum over locus pairs adds what the plain order says, bit for bit: the even and
// the odd locus pairs in two chains, then the two.
TEST(PairKernels, Avx2SumsInThePlainOrder) {
    if (!hasAvx2()) GTEST_SKIP() << "no AVX2 on this processor";
    std::mt19937_64 gen(3);
    std::uniform_real_distribution<double> u(-5.0, 5.0);
    for (int width : {4, 8, 12, 16}) {
        for (int groups : {1, 2, 7, 500}) {
            std::vector<double> rows(static_cast<std::size_t>(groups) * 16 * static_cast<std::size_t>(width));
            for (double& x : rows) x = u(gen);
            std::vector<std::uint64_t> codes(static_cast<std::size_t>((groups + 15) / 16));
            for (auto& c : codes) c = gen();
            std::vector<double> got(static_cast<std::size_t>(width));
            detail::sumLocusPairsAvx2(codes.data(), groups, rows.data(), width, got.data());
            for (int k = 0; k < width; ++k) {
                double even = 0.0, odd = 0.0;
                for (int q = 0; q < groups; ++q) {
                    const auto code = static_cast<int>((codes[static_cast<std::size_t>(q / 16)] >> (4 * (q % 16))) & 15u);
                    const double x = rows[static_cast<std::size_t>((q * 16 + code) * width + k)];
                    (q % 2 == 0 ? even : odd) += x;
                }
                EXPECT_EQ(got[static_cast<std::size_t>(k)], even + odd) << width << ' ' << groups << ' ' << k;
            }
        }
    }
}

}  // namespace
}  // namespace velkonar
