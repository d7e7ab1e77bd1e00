// Random allele frequency vectors for the tests that check a formula against a direct
// computation on many loci.
#pragma once

#include <random>
#include <vector>

namespace velkonar::testing {

// n frequencies drawn uniform on [lowest, 1) and scaled to sum to 1. A lowest above 0 keeps
// every allele away from frequency 0.
inline std::vector<double> randomFrequencies(int n, std::mt19937& gen, double lowest = 0.0) {
    std::uniform_real_distribution<double> u(lowest, 1.0);
    std::vector<double> p(static_cast<std::size_t>(n));
    double sum = 0.0;
    for (double& x : p) sum += (x = u(gen));
    for (double& x : p) x /= sum;
    return p;
}

}  // namespace velkonar::testing
