#include "lrtest/fourier.h"

#include <cmath>
#include <numbers>
#include <cstdint>
#include <utility>

#include "parallel/worker_pool.h"

namespace velkonar {

std::size_t fourierLength(std::size_t n) {
    std::size_t length = 2;
    while (length < n) length *= 2;
    return length;
}

FourierTransform::FourierTransform(std::size_t n) : n_(n), twiddles_(n / 2), reversed_(n) {
    // Each twiddle from its own angle, not by repeated multiplication, so that its error
    // does not grow with k.
    for (std::size_t k = 0; k < n / 2; ++k) {
        const double angle = -2.0 * std::numbers::pi * static_cast<double>(k) / static_cast<double>(n);
        twiddles_[k] = {std::cos(angle), std::sin(angle)};
    }
    int bits = 0;
    while ((std::size_t{1} << bits) < n) ++bits;
    for (std::size_t i = 0; i < n; ++i) {
        std::size_t r = 0;
        for (int b = 0; b < bits; ++b)
            if (i & (std::size_t{1} << b)) r |= std::size_t{1} << (bits - 1 - b);
        reversed_[i] = r;
    }
}

namespace {

// Transforms shorter than this run on the calling thread: sharing them out costs more.
constexpr std::size_t kSharedLength = std::size_t{1} << 16;
// Butterflies per task of a shared stage.
constexpr std::size_t kTaskButterflies = std::size_t{1} << 13;

}  // namespace

void FourierTransform::transform(std::vector<std::complex<double>>& data, bool inverse,
                                 WorkerPool* pool) const {
    if (n_ < kSharedLength) pool = nullptr;
    std::complex<double>* d = data.data();
    const std::size_t* reversed = reversed_.data();
    const std::int64_t blocks = static_cast<std::int64_t>((n_ + kTaskButterflies - 1) / kTaskButterflies);
    parallelFor(pool, blocks, [&](std::int64_t b, unsigned) {
        const std::size_t begin = static_cast<std::size_t>(b) * kTaskButterflies;
        const std::size_t end = std::min(begin + kTaskButterflies, n_);
        for (std::size_t i = begin; i < end; ++i)
            if (i < reversed[i]) std::swap(d[i], d[reversed[i]]);
    });
    const double sign = inverse ? -1.0 : 1.0;
    int level = 0;
    for (std::size_t half = 1; half < n_; half *= 2, ++level) {
        const std::size_t stride = n_ / (2 * half);
        // Butterfly q of the stage: group q / half, position q % half in it.
        const std::size_t butterflies = n_ / 2;
        const std::int64_t tasks =
            static_cast<std::int64_t>((butterflies + kTaskButterflies - 1) / kTaskButterflies);
        parallelFor(pool, tasks, [&](std::int64_t t, unsigned) {
            const std::size_t begin = static_cast<std::size_t>(t) * kTaskButterflies;
            const std::size_t end = std::min(begin + kTaskButterflies, butterflies);
            for (std::size_t q = begin; q < end; ++q) {
                const std::size_t k = q & (half - 1);
                const std::size_t i = ((q >> level) << (level + 1)) + k;
                // Written out: the library's complex product checks for infinities and is
                // several times slower.
                const double wr = twiddles_[k * stride].real();
                const double wi = sign * twiddles_[k * stride].imag();
                const std::complex<double> a = d[i];
                const std::complex<double> x = d[i + half];
                const double br = x.real() * wr - x.imag() * wi;
                const double bi = x.real() * wi + x.imag() * wr;
                d[i] = {a.real() + br, a.imag() + bi};
                d[i + half] = {a.real() - br, a.imag() - bi};
            }
        });
    }
    if (inverse) {
        const double scale = 1.0 / static_cast<double>(n_);
        for (std::complex<double>& x : data) x *= scale;
    }
}

void FourierTransform::forward(std::vector<std::complex<double>>& data, WorkerPool* pool) const {
    transform(data, false, pool);
}

void FourierTransform::inverse(std::vector<std::complex<double>>& data, WorkerPool* pool) const {
    transform(data, true, pool);
}

}  // namespace velkonar
