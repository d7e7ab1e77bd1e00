#include "pairs/saddlepoint.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <numbers>

#include "lrtest/ratio_table.h"
#include "parallel/worker_pool.h"

namespace velkonar {

namespace {

int popcount(const std::uint64_t* mask, int words) {
    int c = 0;
    for (int w = 0; w < words; ++w) c += std::popcount(mask[w]);
    return c;
}

bool inSet(const std::uint64_t* mask, int l) { return (mask[l / 64] >> (l % 64)) & 1u; }

// K, K', K'' of one locus at s, with the largest term factored out.
CumulantValues locusCumulants(std::span<const double> logRatio, std::span<const double> logProb2,
                              double s) {
    double top = -std::numeric_limits<double>::infinity();
    for (std::size_t o = 0; o < logRatio.size(); ++o)
        top = std::max(top, s * logRatio[o] + logProb2[o]);
    double s0 = 0.0, s1 = 0.0;
    for (std::size_t o = 0; o < logRatio.size(); ++o) {
        const double w = std::exp(s * logRatio[o] + logProb2[o] - top);
        s0 += w;
        s1 += w * logRatio[o];
    }
    const double mean = s1 / s0;
    double s2 = 0.0;
    for (std::size_t o = 0; o < logRatio.size(); ++o) {
        const double d = logRatio[o] - mean;
        s2 += std::exp(s * logRatio[o] + logProb2[o] - top) * d * d;
    }
    return {top + std::log(s0), mean, s2 / s0};
}

double upperNormalTail(double z) { return 0.5 * std::erfc(z / std::numbers::sqrt2); }

}  // namespace

RatioCumulants::RatioCumulants(std::span<const LocusData> panel, const RunParameters& run,
                               const ExecutionSettings& execution) {
    outcomeStart_.push_back(0);
    for (const LocusData& locus : panel) {
        const RatioTable table = buildRatioTable(locus, run);
        for (const RatioRow& row : table.rows) {
            if (!(row.prob2 > 0.0) || !(row.ratio > 0.0)) continue;
            logRatio_.push_back(std::log(row.ratio));
            logProb2_.push_back(std::log(row.prob2));
        }
        outcomeStart_.push_back(static_cast<std::int64_t>(logRatio_.size()));
    }
    const int L = loci();
    grid_.assign(static_cast<std::size_t>(L) * kScratch, 0.0);
    parallelFor(execution.pool, L, [&](std::int64_t l, unsigned) {
        const auto b = static_cast<std::size_t>(outcomeStart_[static_cast<std::size_t>(l)]);
        const auto e = static_cast<std::size_t>(outcomeStart_[static_cast<std::size_t>(l) + 1]);
        const std::span<const double> lr(logRatio_.data() + b, e - b);
        const std::span<const double> lp(logProb2_.data() + b, e - b);
        double* g = grid_.data() + static_cast<std::size_t>(l) * kScratch;
        for (int k = 0; k < kPoints; ++k) {
            const CumulantValues c = locusCumulants(lr, lp, kLowest + k * kStep);
            g[k] = c.k0;
            g[kPoints + k] = c.k1;
            g[2 * kPoints + k] = c.k2;
        }
    });
    panelGrid_.assign(kScratch, 0.0);
    for (int l = 0; l < L; ++l)
        for (int k = 0; k < kScratch; ++k)
            panelGrid_[static_cast<std::size_t>(k)] += grid_[static_cast<std::size_t>(l) * kScratch + static_cast<std::size_t>(k)];
}

CumulantValues RatioCumulants::direct(const std::uint64_t* mask, double s) const {
    CumulantValues sum;
    for (int l = 0; l < loci(); ++l) {
        if (!inSet(mask, l)) continue;
        const auto b = static_cast<std::size_t>(outcomeStart_[static_cast<std::size_t>(l)]);
        const auto e = static_cast<std::size_t>(outcomeStart_[static_cast<std::size_t>(l) + 1]);
        const CumulantValues c = locusCumulants({logRatio_.data() + b, e - b},
                                                {logProb2_.data() + b, e - b}, s);
        sum.k0 += c.k0;
        sum.k1 += c.k1;
        sum.k2 += c.k2;
    }
    return sum;
}

void RatioCumulants::setGrid(const std::uint64_t* mask, std::span<double> grid) const {
    const int L = loci();
    const int words = (L + 63) / 64;
    const int size = popcount(mask, words);
    // A set larger than half the panel is the panel less the others.
    const bool complement = 2 * size > L;
    if (complement)
        std::copy(panelGrid_.begin(), panelGrid_.end(), grid.begin());
    else
        std::fill(grid.begin(), grid.begin() + kScratch, 0.0);
    const double sign = complement ? -1.0 : 1.0;
    for (int l = 0; l < L; ++l) {
        if (inSet(mask, l) == complement) continue;
        const double* g = grid_.data() + static_cast<std::size_t>(l) * kScratch;
        for (int k = 0; k < kScratch; ++k) grid[static_cast<std::size_t>(k)] += sign * g[k];
    }
}

CumulantValues RatioCumulants::at(const std::uint64_t* mask, std::span<const double> grid,
                                  double s) const {
    const double u = (s - kLowest) / kStep;
    if (!(u >= 0.0) || !(u <= kPoints - 1)) return direct(mask, s);
    const int k = std::min(static_cast<int>(u), kPoints - 2);
    const double t = u - k, h = kStep;
    const double t2 = t * t, t3 = t2 * t;
    const double h00 = 2 * t3 - 3 * t2 + 1, h10 = t3 - 2 * t2 + t;
    const double h01 = -2 * t3 + 3 * t2, h11 = t3 - t2;
    const double* K = grid.data();
    const double* K1 = K + kPoints;
    const double* K2 = K1 + kPoints;
    CumulantValues c;
    c.k0 = h00 * K[k] + h10 * h * K1[k] + h01 * K[k + 1] + h11 * h * K1[k + 1];
    c.k1 = h00 * K1[k] + h10 * h * K2[k] + h01 * K1[k + 1] + h11 * h * K2[k + 1];
    c.k2 = (6 * t2 - 6 * t) / h * K1[k] + (3 * t2 - 4 * t + 1) * K2[k] +
           (-6 * t2 + 6 * t) / h * K1[k + 1] + (3 * t2 - 2 * t) * K2[k + 1];
    return c;
}

// Lugannani-Rice: P(X >= K'(s)) ~ 1 - Phi(w) + phi(w) (1/u - 1/w), w = sign(s) sqrt(2 (s K' -
// K)), u = s sqrt(K''). At s = 0 both terms diverge; there the limit is about 1/2.
double RatioCumulants::tailAt(const CumulantValues& c, double s) const {
    if (std::fabs(s) < 1e-8 || !(c.k2 > 0.0)) return 0.5;
    const double r = 2.0 * (s * c.k1 - c.k0);
    const double w = (s > 0 ? 1.0 : -1.0) * std::sqrt(std::max(r, 0.0));
    const double u = s * std::sqrt(c.k2);
    if (std::fabs(w) < 1e-6) return 0.5;
    const double density = std::exp(-0.5 * w * w) / std::sqrt(2.0 * std::numbers::pi);
    const double p = upperNormalTail(w) + density * (1.0 / u - 1.0 / w);
    return std::clamp(p, 0.0, 1.0);
}

double RatioCumulants::logThreshold(const std::uint64_t* mask, std::span<const double> grid,
                                    double alpha) const {
    // The tail falls as s grows: bracket the s whose tail is alpha, then halve the bracket.
    double lo = 0.0, hi = 0.0;
    if (alpha < 0.5) {
        hi = 1.0;
        while (tailAt(at(mask, grid, hi), hi) > alpha) {
            lo = hi;
            hi *= 2.0;
            if (hi > 1e4) return at(mask, grid, hi).k1;
        }
    } else {
        lo = -1.0;
        while (tailAt(at(mask, grid, lo), lo) < alpha) {
            hi = lo;
            lo *= 2.0;
            if (lo < -1e4) return at(mask, grid, lo).k1;
        }
    }
    for (int it = 0; it < 200 && hi - lo > 1e-13 * std::max(1.0, std::fabs(hi)); ++it) {
        const double mid = 0.5 * (lo + hi);
        if (tailAt(at(mask, grid, mid), mid) > alpha)
            lo = mid;
        else
            hi = mid;
    }
    const double s = 0.5 * (lo + hi);
    return at(mask, grid, s).k1;
}

double RatioCumulants::tail(const std::uint64_t* mask, std::span<const double> grid,
                            double x) const {
    // K' rises with s: find the s with K'(s) = x.
    double lo = -1.0, hi = 1.0;
    while (at(mask, grid, lo).k1 > x && lo > -1e4) lo *= 2.0;
    while (at(mask, grid, hi).k1 < x && hi < 1e4) hi *= 2.0;
    for (int it = 0; it < 200 && hi - lo > 1e-13 * std::max(1.0, std::fabs(hi)); ++it) {
        const double mid = 0.5 * (lo + hi);
        if (at(mask, grid, mid).k1 < x)
            lo = mid;
        else
            hi = mid;
    }
    const double s = 0.5 * (lo + hi);
    return tailAt(at(mask, grid, s), s);
}

}  // namespace velkonar
