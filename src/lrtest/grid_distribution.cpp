#include "lrtest/grid_distribution.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <stdexcept>
#include <utility>

#include "lrtest/fourier.h"
#include "parallel/worker_pool.h"

namespace velkonar {
namespace {

constexpr double kNegligible = 1e-40;
// A locus with at most this many grid points is convolved directly: its cost is that many
// passes over the running distribution, below the transform's beyond it.
constexpr std::size_t kFewPoints = 48;
// Cells of the direct convolution per task.
constexpr std::size_t kChunk = std::size_t{1} << 14;

// Scales the values to sum 1 (folding the sum into logScale) and drops the negligible
// values at both ends.
void normalize(GridDistribution& g) {
    double total = 0.0;
    for (const double v : g.values) total += v;
    if (!(total > 0.0)) {
        g.values.clear();
        return;
    }
    const double limit = kNegligible * total;
    std::size_t lo = 0, hi = g.values.size();
    double dropped = 0.0;
    while (lo < hi && dropped + g.values[lo] < limit) dropped += g.values[lo++];
    dropped = 0.0;
    while (hi > lo && dropped + g.values[hi - 1] < limit) dropped += g.values[--hi];
    std::vector<double> kept(g.values.begin() + static_cast<std::ptrdiff_t>(lo),
                             g.values.begin() + static_cast<std::ptrdiff_t>(hi));
    const double scale = 1.0 / total;
    for (double& v : kept) v *= scale;
    g.values = std::move(kept);
    g.first += static_cast<long long>(lo);
    g.logScale += std::log(total);
}

double combinedInfinite(double a, double b) { return a + b - a * b; }

// a * b where b has few non-zero values: each output cell sums its products in the order of
// b's values, whichever thread forms it.
GridDistribution directConvolution(const GridDistribution& a, const GridDistribution& b,
                                   WorkerPool* pool) {
    std::vector<std::pair<std::size_t, double>> points;
    for (std::size_t j = 0; j < b.values.size(); ++j)
        if (b.values[j] != 0.0) points.emplace_back(j, b.values[j]);
    GridDistribution out;
    out.width = a.width;
    out.tilt = a.tilt;
    out.first = a.first + b.first;
    out.logScale = a.logScale + b.logScale;
    out.prob1Infinite = combinedInfinite(a.prob1Infinite, b.prob1Infinite);
    const std::size_t n = a.values.size();
    out.values.assign(n + b.values.size() - 1, 0.0);
    const std::size_t chunks = (out.values.size() + kChunk - 1) / kChunk;
    parallelFor(pool, static_cast<std::int64_t>(chunks), [&](std::int64_t c, unsigned) {
        const std::size_t begin = static_cast<std::size_t>(c) * kChunk;
        const std::size_t end = std::min(begin + kChunk, out.values.size());
        double* target = out.values.data();
        const double* source = a.values.data();
        for (const auto& [offset, weight] : points) {
            const std::size_t from = begin > offset ? begin - offset : 0;
            const std::size_t to = std::min(end > offset ? end - offset : 0, n);
            for (std::size_t i = from; i < to; ++i) target[offset + i] += weight * source[i];
        }
    });
    return out;
}

// a * b through one transform: z = a + i b, Z_k = A_k + i B_k, so that
// A_k B_k = (Z_k^2 - conj(Z_(n-k))^2) / 4i; its inverse is the real convolution.
GridDistribution fourierConvolution(const GridDistribution& a, const GridDistribution& b,
                                    WorkerPool* pool) {
    GridDistribution out;
    out.width = a.width;
    out.tilt = a.tilt;
    out.first = a.first + b.first;
    out.logScale = a.logScale + b.logScale;
    out.prob1Infinite = combinedInfinite(a.prob1Infinite, b.prob1Infinite);
    const std::size_t length = a.values.size() + b.values.size() - 1;
    const FourierTransform transform(fourierLength(length));
    const std::size_t n = transform.size();
    std::vector<std::complex<double>> z(n, {0.0, 0.0});
    for (std::size_t j = 0; j < a.values.size(); ++j) z[j].real(a.values[j]);
    for (std::size_t j = 0; j < b.values.size(); ++j) z[j].imag(b.values[j]);
    transform.forward(z, pool);
    std::vector<std::complex<double>> product(n);
    for (std::size_t k = 0; k < n; ++k) {
        const std::complex<double> p = z[k];
        const std::complex<double> q = std::conj(z[(n - k) % n]);
        const double re = p.real() * p.real() - p.imag() * p.imag() -
                          (q.real() * q.real() - q.imag() * q.imag());
        const double im = 2.0 * (p.real() * p.imag() - q.real() * q.imag());
        product[k] = {0.25 * im, -0.25 * re};  // (re + i im) / 4i
    }
    transform.inverse(product, pool);
    out.values.resize(length);
    // The transform's rounding leaves values of about 1e-16 of the largest, of either sign,
    // where the true ones are smaller.
    for (std::size_t j = 0; j < length; ++j) out.values[j] = std::max(product[j].real(), 0.0);
    return out;
}

// The tilts beside the grid's at which the windows' Chernoff bounds are taken.
constexpr int kWindowTilts = 10;
double windowTilt(int m) { return std::ldexp(1.0, m - 4); }  // 1/16 .. 32
// ln 1e20: the tilted probability outside a window.
constexpr double kWindowTail = 46.0517;

// Per locus, K(t) of its atoms and K(t +- windowTilt(m)).
struct LocusCumulants {
    double atTilt = 0.0;
    double up[kWindowTilts] = {};
    double down[kWindowTilts] = {};
};

// Keeps the grid points of the window that holds all but 1e-20 of each tail of the tilted
// distribution of loci [from, to): by Chernoff's bound Q(S >= u) <= exp(K(t + l) - K(t) -
// l u) for every l > 0, and likewise below; widened by the grid's own moves.
void keepWindow(GridDistribution& g, std::span<const LocusCumulants> cumulants) {
    double at = 0.0, up[kWindowTilts] = {}, down[kWindowTilts] = {};
    for (const LocusCumulants& c : cumulants) {
        at += c.atTilt;
        for (int m = 0; m < kWindowTilts; ++m) {
            up[m] += c.up[m];
            down[m] += c.down[m];
        }
    }
    double hi = INFINITY, lo = -INFINITY;
    for (int m = 0; m < kWindowTilts; ++m) {
        const double l = windowTilt(m);
        hi = std::min(hi, (up[m] - at + kWindowTail) / l);
        lo = std::max(lo, -(down[m] - at + kWindowTail) / l);
    }
    const double margin = static_cast<double>(cumulants.size() + 2) * g.width;
    const long long first = static_cast<long long>(std::floor((lo - margin) / g.width));
    const long long last = static_cast<long long>(std::ceil((hi + margin) / g.width));
    const long long end = g.first + static_cast<long long>(g.values.size());
    const long long keepFirst = std::max(first, g.first), keepEnd = std::min(last + 1, end);
    if (keepFirst >= keepEnd) return;  // the bound is not sharper than the support
    std::vector<double> kept(g.values.begin() + (keepFirst - g.first),
                             g.values.begin() + (keepEnd - g.first));
    g.values = std::move(kept);
    g.first = keepFirst;
}

std::size_t nonzeroCount(const GridDistribution& g) {
    std::size_t count = 0;
    for (const double v : g.values) count += v != 0.0;
    return count;
}

}  // namespace

GridDistribution locusOnGrid(const LogRatioAtoms& atoms, double width, double tilt) {
    GridDistribution g;
    g.width = width;
    g.tilt = tilt;
    g.prob1Infinite = atoms.prob1Infinite;
    if (atoms.size() == 0) return g;
    const auto cell = [&](double x) { return static_cast<long long>(std::floor(x / width)); };
    g.first = cell(atoms.logRatio.front());
    g.values.assign(static_cast<std::size_t>(cell(atoms.logRatio.back()) - g.first + 2), 0.0);
    double shift = -INFINITY;
    for (std::size_t k = 0; k < atoms.size(); ++k)
        shift = std::max(shift, std::log(atoms.prob2[k]) + tilt * atoms.logRatio[k]);
    const double denominator = std::expm1(width);
    for (std::size_t k = 0; k < atoms.size(); ++k) {
        const double x = atoms.logRatio[k];
        const long long a = cell(x);
        const double ga = static_cast<double>(a) * width;
        const double d = std::clamp(x - ga, 0.0, width);
        const double upper = atoms.prob2[k] * std::min(std::expm1(d) / denominator, 1.0);
        const double lower = atoms.prob2[k] - upper;
        const std::size_t j = static_cast<std::size_t>(a - g.first);
        if (lower > 0.0) g.values[j] += std::exp(std::log(lower) + tilt * ga - shift);
        if (upper > 0.0) g.values[j + 1] += std::exp(std::log(upper) + tilt * (ga + width) - shift);
    }
    g.logScale = shift;
    normalize(g);
    return g;
}

GridDistribution convolveOnGrid(std::span<const LogRatioAtoms> loci, double width, double tilt,
                                const ExecutionSettings& execution) {
    if (!(width > 0.0)) throw std::invalid_argument("grid width must be above 0");
    WorkerPool* pool = execution.pool;
    struct Part {
        GridDistribution grid;
        std::size_t from = 0, to = 0;  // its loci
    };
    std::vector<Part> parts(loci.size());
    std::vector<LocusCumulants> cumulants(loci.size());
    parallelFor(pool, static_cast<std::int64_t>(loci.size()), [&](std::int64_t i, unsigned) {
        const std::size_t l = static_cast<std::size_t>(i);
        parts[l].grid = locusOnGrid(loci[l], width, tilt);
        parts[l].from = l;
        parts[l].to = l + 1;
        LocusCumulants& c = cumulants[l];
        c.atTilt = locusCumulants(loci[l], tilt).value;
        for (int m = 0; m < kWindowTilts; ++m) {
            c.up[m] = locusCumulants(loci[l], tilt + windowTilt(m)).value;
            c.down[m] = locusCumulants(loci[l], tilt - windowTilt(m)).value;
        }
    });
    for (const Part& p : parts)
        if (p.grid.values.empty()) return p.grid;  // a locus without atoms: nothing is rejected
    // Neighbours convolved in pairs, level by level: every convolution is of two parts of
    // similar size, directly when one has few points, else by one transform of their
    // length; each pair on its own thread, so that no value depends on the threads.
    while (parts.size() > 1) {
        std::vector<Part> next((parts.size() + 1) / 2);
        parallelFor(pool, static_cast<std::int64_t>(next.size()), [&](std::int64_t i, unsigned) {
            const std::size_t k = static_cast<std::size_t>(i);
            if (2 * k + 1 == parts.size()) {
                next[k] = std::move(parts[2 * k]);
                return;
            }
            const Part& a = parts[2 * k];
            const Part& b = parts[2 * k + 1];
            Part& c = next[k];
            c.from = a.from;
            c.to = b.to;
            const bool few = std::min(nonzeroCount(a.grid), nonzeroCount(b.grid)) <= kFewPoints;
            if (few)
                c.grid = nonzeroCount(a.grid) <= nonzeroCount(b.grid)
                             ? directConvolution(b.grid, a.grid, nullptr)
                             : directConvolution(a.grid, b.grid, nullptr);
            else
                // A level of few pairs shares each transform out instead.
                c.grid = fourierConvolution(a.grid, b.grid, next.size() < slotCount(pool) ? pool : nullptr);
            keepWindow(c.grid, std::span<const LocusCumulants>(cumulants).subspan(c.from, c.to - c.from));
            normalize(c.grid);
        });
        parts = std::move(next);
    }
    return std::move(parts[0].grid);
}

AccurateTestValues testOfGrid(const GridDistribution& grid, double alpha) {
    AccurateTestValues out;
    const std::size_t n = grid.values.size();
    if (n == 0) return out;
    const double h = grid.width;
    const auto point = [&](std::size_t j) { return static_cast<double>(grid.first + static_cast<long long>(j)) * h; };
    // Probabilities from logarithms: the scale and the tilt may each be far from 0 where
    // the value is small.
    const auto probability = [&](std::size_t j, double slope) {
        const double v = grid.values[j];
        return v > 0.0 ? std::exp(grid.logScale + slope * point(j) + std::log(v)) : 0.0;
    };
    const double down = -grid.tilt, up = 1.0 - grid.tilt;
    long double above2 = 0.0L;
    std::size_t c = n - 1;
    for (;; --c) {
        const double p = probability(c, down);
        if (above2 + p > alpha || c == 0) break;
        above2 += p;
    }
    const double at2 = probability(c, down);
    const double share = at2 > 0.0 ? std::clamp((alpha - static_cast<double>(above2)) / at2, 0.0, 1.0) : 0.0;
    const double y = point(c) + 0.5 * h - share * h;
    long double below1 = 0.0L, above1 = grid.prob1Infinite;
    for (std::size_t j = 0; j < c; ++j) below1 += probability(j, up);
    for (std::size_t j = n - 1; j > c; --j) above1 += probability(j, up);
    const double at1 = probability(c, up);
    below1 += (1.0 - share) * at1;
    above1 += share * at1;
    out.threshold = std::exp(y);
    out.falsePositiveRate = static_cast<double>(above2) + share * at2;
    out.power = below1 < 0.5L ? static_cast<double>(1.0L - below1) : static_cast<double>(above1);
    out.power = std::min(out.power, 1.0);
    out.randomizedPower = out.power;
    out.gridWidth = h;
    return out;
}

}  // namespace velkonar
