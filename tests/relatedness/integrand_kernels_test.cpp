#include "relatedness/integrand_kernels.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "relatedness/prior_integration.h"

namespace velkonar {
namespace {

// Outcome arrays of `count` entries padded with zeros to whole vectors, as the kernels
// expect them. Values span the integrand's cases: products q above and below the 1e-300
// cut (zero densities, tiny T0 with T1 = 0), q above and below m.
struct Fixture {
    std::vector<double> a, b, c, k, d;
    Fixture(int count, int points) {
        const auto padded = static_cast<std::size_t>((count + kKernelPad - 1) / kKernelPad * kKernelPad);
        a.assign(padded, 0.0);
        b.assign(padded, 0.0);
        c.assign(padded, 0.0);
        for (int i = 0; i < count; ++i) {
            const auto u = static_cast<std::size_t>(i);
            a[u] = i % 5 == 4 ? 1e-302 : 0.3 / (1.0 + i);
            b[u] = i % 3 == 2 ? 0.0 : 0.05 * (i + 1);
            c[u] = 0.01 + 0.7 / (2.0 + i);
        }
        for (int j = 0; j < points; ++j) {
            k.push_back((j + 0.5) / points);
            d.push_back(j % 7 == 3 ? 0.0 : j == 1 ? 1e-299 : 2.0 + 3.0 * j);
        }
    }
};

bool sameBits(double x, double y) { return x == y || (std::isnan(x) && std::isnan(y)); }

// Both lane widths give, bit for bit, the one-value integrands added in point order, for
// outcome counts around whole vectors (including the lanes-over-points form of the last
// one or two outcomes) and point counts that do and do not fill the lanes.
TEST(IntegrandKernels, BothWidthsEqualOneValueIntegrands) {
    for (bool fourLanes : {false, true}) {
        const IntegrandKernels kernels = integrandKernels(fourLanes);
        for (int count : {1, 2, 3, 4, 5, 8, 9, 17})
            for (int points : {1, 3, 4, 7, 12}) {
                const Fixture f(count, points);
                std::vector<double> sum(f.a.size(), 0.25);
                kernels.dirichletSums(f.a.data(), f.b.data(), f.c.data(), sum.data(), count, f.k.data(),
                                      f.d.data(), points);
                const std::size_t stride = f.a.size();
                std::vector<double> values(stride * static_cast<std::size_t>(points), -1.0);
                kernels.betaValues(f.a.data(), f.b.data(), f.c.data(), count, f.k.data(), f.d.data(),
                                   points, values.data(), stride);
                for (int i = 0; i < count; ++i) {
                    const auto u = static_cast<std::size_t>(i);
                    double plain = 0.25;
                    for (int j = 0; j < points; ++j) {
                        const auto v = static_cast<std::size_t>(j);
                        const double q = (f.a[u] + f.k[v] * f.b[u]) * f.d[v];
                        plain += dirichletOutcomeIntegrand(q, f.c[u]);
                        EXPECT_TRUE(sameBits(values[v * stride + u], betaOutcomeIntegrand(q, f.c[u])))
                            << "beta, four lanes " << fourLanes << ", outcome " << i << " of " << count
                            << ", point " << j;
                    }
                    EXPECT_TRUE(sameBits(sum[u], plain))
                        << "dirichlet, four lanes " << fourLanes << ", outcome " << i << " of " << count
                        << ", " << points << " points: " << sum[u] << " vs " << plain;
                }
            }
    }
}

}  // namespace
}  // namespace velkonar
