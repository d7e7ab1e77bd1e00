// The discrete Fourier transform of complex sequences whose length is a power of two
// (iterative radix-2, twiddles from a table computed once per length), for convolving
// long sequences of probabilities.
#pragma once

#include <complex>
#include <cstddef>
#include <vector>

namespace velkonar {

class WorkerPool;

class FourierTransform {
public:
    // Length n: a power of two, at least 2.
    explicit FourierTransform(std::size_t n);

    std::size_t size() const { return n_; }

    // In place: X_k = sum_j x_j exp(-2 pi i j k / n) (forward), or the inverse with the
    // factor 1/n. data.size() must be size(). With a pool the butterflies of each stage are
    // shared out; every one is formed as without it.
    void forward(std::vector<std::complex<double>>& data, WorkerPool* pool = nullptr) const;
    void inverse(std::vector<std::complex<double>>& data, WorkerPool* pool = nullptr) const;

private:
    void transform(std::vector<std::complex<double>>& data, bool inverse, WorkerPool* pool) const;
    std::size_t n_;
    std::vector<std::complex<double>> twiddles_;  // exp(-2 pi i k / n), k < n / 2
    std::vector<std::size_t> reversed_;           // bit reversal of each index
};

// The smallest power of two >= n (and >= 2).
std::size_t fourierLength(std::size_t n);

}  // namespace velkonar
