/*
 * Reduces each locus's ratio table to log ratios and log probabilities, then stores K, K' and K''
 * of every locus, and their panel sums, at each grid point of s. A query passes a locus mask
 * through cellOf, nodeSums and interpolate, or through direct off the grid, and tailAt turns the
 * resulting cumulants into a tail probability. logThreshold searches for the s that has a given
 * tail, while tail searches for the s that has a given K'. The floor methods read single grid
 * points and need no search. The constructor fills all the tables, and the other methods only read
 * them.
 */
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

// Counts any bits set past the last locus too. Those could only sway fromPanel's choice of route,
// because the summing loops mask them off.
int popcount(const std::uint64_t* mask, int words) {
    int c = 0;
    for (int w = 0; w < words; ++w) c += std::popcount(mask[w]);
    return c;
}

bool inSet(const std::uint64_t* mask, int l) { return (mask[l / 64] >> (l % 64)) & 1u; }

// K, K', K'' of one locus at s, with the largest term factored out.
CumulantValues locusCumulants(std::span<const double> logRatio, std::span<const double> logProb2,
                              double s) {
    // With the largest exponent taken out, the largest weight is exactly 1, so exp cannot
    // overflow: s = 8 with a log ratio of 100 would otherwise need exp(800). At least one outcome
    // is needed, or s0 stays 0 and the mean is NaN.
    double top = -std::numeric_limits<double>::infinity();
    for (std::size_t o = 0; o < logRatio.size(); ++o)
        top = std::max(top, s * logRatio[o] + logProb2[o]);
    double s0 = 0.0, s1 = 0.0;
    for (std::size_t o = 0; o < logRatio.size(); ++o) {
        const double w = std::exp(s * logRatio[o] + logProb2[o] - top);
        s0 += w;
        s1 += w * logRatio[o];
    }
    // K' is the mean of the log ratio under the tilted weights and K'' its variance; the
    // factored-out term cancels in both quotients. Log ratios 1 and -1 with equal weights give
    // mean 0 and variance 1.
    const double mean = s1 / s0;
    // A second pass about the mean keeps K'' from going negative, as a difference of two large
    // moments could through rounding.
    double s2 = 0.0;
    for (std::size_t o = 0; o < logRatio.size(); ++o) {
        const double d = logRatio[o] - mean;
        s2 += std::exp(s * logRatio[o] + logProb2[o] - top) * d * d;
    }
    return {top + std::log(s0), mean, s2 / s0};
}

// erfc keeps its relative precision far out in the tail, where 1 - Phi(z) would round to 0 (z =
// 10, for instance).
double upperNormalTail(double z) { return 0.5 * std::erfc(z / std::numbers::sqrt2); }

}  // namespace

RatioCumulants::RatioCumulants(std::span<const LocusData> panel, const RunParameters& run,
                               const ExecutionSettings& execution) {
    // The leading 0 gives L + 1 offsets for L loci; loci() relies on it.
    outcomeStart_.push_back(0);
    for (const LocusData& locus : panel) {
        const RatioTable table = buildRatioTable(locus, run);
        for (const RatioRow& row : table.rows) {
            // Neither logarithm would be finite for these rows. Dropping rows of positive
            // probability leaves K(0) at the log of the probability kept, so 0.9 kept gives about
            // -0.105, not 0. The negated tests drop NaN as well.
            if (!(row.prob2 > 0.0) || !(row.ratio > 0.0)) continue;
            logRatio_.push_back(std::log(row.ratio));
            logProb2_.push_back(std::log(row.prob2));
        }
        outcomeStart_.push_back(static_cast<std::int64_t>(logRatio_.size()));
    }
    const int L = loci();
    const auto Ls = static_cast<std::size_t>(L);
    grid_.assign(static_cast<std::size_t>(kPoints) * Ls * 3, 0.0);
    // Each task writes only its own locus's slots at every grid point, so the tasks need no lock.
    parallelFor(execution.pool, L, [&](std::int64_t l, unsigned) {
        const auto b = static_cast<std::size_t>(outcomeStart_[static_cast<std::size_t>(l)]);
        const auto e = static_cast<std::size_t>(outcomeStart_[static_cast<std::size_t>(l) + 1]);
        const std::span<const double> lr(logRatio_.data() + b, e - b);
        const std::span<const double> lp(logProb2_.data() + b, e - b);
        for (int k = 0; k < kPoints; ++k) {
            const CumulantValues c = locusCumulants(lr, lp, kLowest + k * kStep);
            double* g = grid_.data() + (static_cast<std::size_t>(k) * Ls + static_cast<std::size_t>(l)) * 3;
            g[0] = c.k0;
            g[1] = c.k1;
            g[2] = c.k2;
        }
    });
    // Summed on one thread in locus order, so the rounding does not depend on how the pool shared
    // out the work.
    panelGrid_.assign(static_cast<std::size_t>(kPoints) * 3, 0.0);
    for (int k = 0; k < kPoints; ++k)
        for (int l = 0; l < L; ++l)
            for (int c = 0; c < 3; ++c)
                panelGrid_[static_cast<std::size_t>(k) * 3 + static_cast<std::size_t>(c)] +=
                    grid_[(static_cast<std::size_t>(k) * Ls + static_cast<std::size_t>(l)) * 3 + static_cast<std::size_t>(c)];
}

// An empty set returns all zeros, which tailAt reads as a tail of 0.5 because K'' is not positive.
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

bool RatioCumulants::fromPanel(const std::uint64_t* mask) const {
    // With 100 loci, a set of 51 is formed by taking 49 from the panel's sum; a set of exactly 50
    // is summed as it is. So at most half the loci are visited.
    return 2 * popcount(mask, (loci() + 63) / 64) > loci();
}

void RatioCumulants::nodeSums(const std::uint64_t* mask, bool complement, int k,
                              double (&node)[2][3]) const {
    const int L = loci();
    const auto Ls = static_cast<std::size_t>(L);
    const int words = (L + 63) / 64;
    // The set's K, K', K'' at points k and k + 1: a set larger than half the panel is the
    // panel less the others.
    for (int side = 0; side < 2; ++side)
        for (int c = 0; c < 3; ++c)
            node[side][c] = complement ? panelGrid_[static_cast<std::size_t>(k + side) * 3 + static_cast<std::size_t>(c)] : 0.0;
    const double sign = complement ? -1.0 : 1.0;
    for (int w = 0; w < words; ++w) {
        std::uint64_t bits = complement ? ~mask[w] : mask[w];
        // Inverting the mask also sets the unused high bits of the last word, which would index
        // past the grid's loci. With L = 70 the second word keeps its low 6 bits. When L is a
        // multiple of 64 the word is full, and this mask would wrongly clear it.
        if (w == words - 1 && L % 64) bits &= (std::uint64_t{1} << (L % 64)) - 1;
        while (bits) {
            const int l = 64 * w + std::countr_zero(bits);
            bits &= bits - 1;
            for (int side = 0; side < 2; ++side) {
                const double* g = grid_.data() + (static_cast<std::size_t>(k + side) * Ls + static_cast<std::size_t>(l)) * 3;
                for (int c = 0; c < 3; ++c) node[side][c] += sign * g[c];
            }
        }
    }
}

int RatioCumulants::cellOf(double s) {
    const double u = (s - kLowest) / kStep;
    // Written as negated comparisons so that a NaN s also counts as outside the grid.
    if (!(u >= 0.0) || !(u <= kPoints - 1)) return -1;
    // s = 8 gives u = 160, the last point; the cap puts it in cell 159 so that point k + 1 exists.
    return std::min(static_cast<int>(u), kPoints - 2);
}

CumulantValues RatioCumulants::interpolate(const double (&node)[2][3], int k, double s) {
    // t runs from 0 to 1 across the cell. Slopes are per unit of s, hence the factor h on the h10
    // and h11 terms.
    const double t = (s - kLowest) / kStep - k, h = kStep;
    const double t2 = t * t, t3 = t2 * t;
    const double h00 = 2 * t3 - 3 * t2 + 1, h10 = t3 - 2 * t2 + t;
    const double h01 = -2 * t3 + 3 * t2, h11 = t3 - t2;
    CumulantValues v;
    v.k0 = h00 * node[0][0] + h10 * h * node[0][1] + h01 * node[1][0] + h11 * h * node[1][1];
    v.k1 = h00 * node[0][1] + h10 * h * node[0][2] + h01 * node[1][1] + h11 * h * node[1][2];
    // The derivative in s of the k1 interpolant, hence the division by h. It equals the tabulated
    // K'' at both ends of the cell, so K'' has no jump between cells.
    v.k2 = (6 * t2 - 6 * t) / h * node[0][1] + (3 * t2 - 4 * t + 1) * node[0][2] +
           (-6 * t2 + 6 * t) / h * node[1][1] + (3 * t2 - 2 * t) * node[1][2];
    return v;
}

CumulantValues RatioCumulants::at(const std::uint64_t* mask, double s) const {
    const int k = cellOf(s);
    if (k < 0) return direct(mask, s);
    double node[2][3];
    nodeSums(mask, fromPanel(mask), k, node);
    return interpolate(node, k, s);
}

// Lugannani-Rice: P(X >= K'(s)) ~ 1 - Phi(w) + phi(w) (1/u - 1/w), w = sign(s) sqrt(2 (s K' -
// K)), u = s sqrt(K''). At s = 0 both terms diverge; there the limit is about 1/2.
double RatioCumulants::tailAt(const CumulantValues& c, double s) const {
    if (std::fabs(s) < 1e-8 || !(c.k2 > 0.0)) return 0.5;
    // For K = 0.5, K' = 1, K'' = 1 at s = 1, the standard normal case, r, w and u are all 1, the
    // correction vanishes and the tail is about 0.159. Rounding may leave r just below 0, so it is
    // floored before the root.
    const double r = 2.0 * (s * c.k1 - c.k0);
    const double w = (s > 0 ? 1.0 : -1.0) * std::sqrt(std::max(r, 0.0));
    const double u = s * std::sqrt(c.k2);
    if (std::fabs(w) < 1e-6) return 0.5;
    const double density = std::exp(-0.5 * w * w) / std::sqrt(2.0 * std::numbers::pi);
    const double p = upperNormalTail(w) + density * (1.0 / u - 1.0 / w);
    // The formula is an approximation and can stray outside the range of a probability.
    return std::clamp(p, 0.0, 1.0);
}

double RatioCumulants::logThreshold(const std::uint64_t* mask, double alpha) const {
    // The tail falls as s grows: bracket the s whose tail is alpha, then close in on it by
    // regula falsi (Illinois: a side kept twice has its value halved).
    // The search stays in one grid cell for most of its steps: its sums are kept.
    int cell = -1;
    double node[2][3];
    const bool complement = fromPanel(mask);
    auto cumulants = [&](double s) {
        const int k = cellOf(s);
        if (k < 0) return direct(mask, s);
        // Only a change of cell costs a pass over the loci; further steps within the cell just
        // interpolate.
        if (k != cell) {
            nodeSums(mask, complement, k, node);
            cell = k;
        }
        return interpolate(node, k, s);
    };
    // On the scale sqrt(-2 log tail), about linear in s (the tail is about exp(-w^2 / 2)),
    // falling from above the target to below it as s grows.
    auto scale = [](double p) { return std::sqrt(-2.0 * (p > 0.0 ? std::log(p) : -745.0)); };
    // An alpha of 0.05 gives about 2.45. A smaller tail has a larger scale, so g is positive while
    // the tail is still above alpha, that is, while s is too small.
    const double target = scale(alpha);
    auto g = [&](double s) { return target - scale(tailAt(cumulants(s), s)); };
    double lo = 0.0, hi = 0.0;
    // The tail is about 1/2 at s = 0, so a smaller alpha lies at positive s. The bracket starts at
    // 1e-4 to stay clear of the flat 0.5 that tailAt returns around 0.
    if (alpha < 0.5) {
        lo = 1e-4;
        hi = 1.0;
        while (g(hi) > 0.0) {
            lo = hi;
            hi *= 2.0;
            // No crossing was found, so K' at this large s is returned; it approaches the set's
            // largest attainable log ratio.
            if (hi > 1e4) return cumulants(hi).k1;
        }
    } else {
        lo = -1.0;
        hi = -1e-4;
        while (g(lo) < 0.0) {
            hi = lo;
            lo *= 2.0;
            if (lo < -1e4) return cumulants(lo).k1;
        }
    }
    double glo = g(lo), ghi = g(hi);
    int kept = 0;
    double s = 0.5 * (lo + hi);
    for (int it = 0; it < 100; ++it) {
        s = glo == ghi ? 0.5 * (lo + hi) : (lo * ghi - hi * glo) / (ghi - glo);
        // Falls back to bisection when rounding puts the point on or outside the bracket, or when
        // it is NaN.
        if (!(s > lo && s < hi)) s = 0.5 * (lo + hi);
        const double gs = g(s);
        if (gs == 0.0 || hi - lo <= 1e-12 * std::max(1.0, std::fabs(s))) break;
        if (gs > 0.0) {
            lo = s;
            glo = gs;
            // kept is -1 after lo moved and 1 after hi moved. Halving the value at the end that
            // stays put draws the next point towards it; otherwise one end could stay fixed and
            // convergence would be slow.
            if (kept == -1) ghi *= 0.5;
            kept = -1;
        } else {
            hi = s;
            ghi = gs;
            if (kept == 1) glo *= 0.5;
            kept = 1;
        }
        if (std::fabs(gs) < 1e-12) break;
    }
    // At the saddlepoint K'(s) = x, so K' at the s found is the threshold itself.
    return cumulants(s).k1;
}

// Must stay the same function as g in logThreshold, so that its sign tells on which side of the
// threshold's s a point lies.
double RatioCumulants::searchValue(const CumulantValues& c, double s, double alpha) const {
    auto scale = [](double p) { return std::sqrt(-2.0 * (p > 0.0 ? std::log(p) : -745.0)); };
    return scale(alpha) - scale(tailAt(c, s));
}

double RatioCumulants::thresholdFloor(const std::uint64_t* mask, double alpha, int k) const {
    if (k < 0 || k >= kPoints) return std::numeric_limits<double>::quiet_NaN();
    const int L = loci();
    const auto Ls = static_cast<std::size_t>(L);
    const int words = (L + 63) / 64;
    // The same choice of route as in nodeSums, but for one grid point, so half the additions.
    const bool complement = fromPanel(mask);
    const double sign = complement ? -1.0 : 1.0;
    CumulantValues c;
    if (complement) {
        const double* p = panelGrid_.data() + static_cast<std::size_t>(k) * 3;
        c = {p[0], p[1], p[2]};
    }
    for (int w = 0; w < words; ++w) {
        std::uint64_t bits = complement ? ~mask[w] : mask[w];
        if (w == words - 1 && L % 64) bits &= (std::uint64_t{1} << (L % 64)) - 1;
        while (bits) {
            const int l = 64 * w + std::countr_zero(bits);
            bits &= bits - 1;
            const double* g = grid_.data() + (static_cast<std::size_t>(k) * Ls + static_cast<std::size_t>(l)) * 3;
            c.k0 += sign * g[0];
            c.k1 += sign * g[1];
            c.k2 += sign * g[2];
        }
    }
    return floorOf(c, floorTail(alpha), k);
}

double RatioCumulants::floorTail(double alpha) {
    // The search's function target - sqrt(-2 log tail) above kClearance, clear of the
    // search's own tolerance so that its s cannot fall short of s_k: the tail above
    // exp(-(target - kClearance)^2 / 2).
    constexpr double kClearance = 1e-6;
    const double target = std::sqrt(-2.0 * (alpha > 0.0 ? std::log(alpha) : -745.0)) - kClearance;
    // For alpha at or very near 1 no positive target is left; an infinite least tail makes floorOf
    // return NaN for any set.
    if (!(target > 0.0)) return std::numeric_limits<double>::infinity();
    return std::exp(-0.5 * target * target);
}

double RatioCumulants::floorOf(const CumulantValues& c, double leastTail, int k) const {
    if (k < 0 || k >= kPoints) return std::numeric_limits<double>::quiet_NaN();
    const double s = kLowest + k * kStep;
    // Grid point 32 is s = 0 and is refused with those below it. The negated test also turns a NaN
    // tail into a NaN floor.
    if (!(s > 0.0) || !(tailAt(c, s) > leastTail)) return std::numeric_limits<double>::quiet_NaN();
    // Sums in another order round otherwise, by far less than this.
    return c.k1 - 1e-9 * (1.0 + std::fabs(c.k1));
}

// Neither index is checked: locus must be in 0..loci() - 1 and k in 0..kPoints - 1.
CumulantValues RatioCumulants::atPoint(int locus, int k) const {
    const double* g = grid_.data() + (static_cast<std::size_t>(k) * static_cast<std::size_t>(loci()) +
                                      static_cast<std::size_t>(locus)) * 3;
    return {g[0], g[1], g[2]};
}

CumulantValues RatioCumulants::panelAtPoint(int k) const {
    const double* p = panelGrid_.data() + static_cast<std::size_t>(k) * 3;
    return {p[0], p[1], p[2]};
}

int RatioCumulants::floorPoint(double alpha) const {
    if (!(alpha < 0.5) || !(alpha > 0.0)) return -1;
    // 32 + 1 = 33, which is s = 0.0625.
    const int first = static_cast<int>(std::ceil(-kLowest / kStep)) + 1;  // the first s > 0
    int last = -1;  // the last point whose panel tail is above alpha
    for (int k = first; k < kPoints; ++k) {
        const double* p = panelGrid_.data() + static_cast<std::size_t>(k) * 3;
        const double s = kLowest + k * kStep;
        if (!(searchValue({p[0], p[1], p[2]}, s, alpha) > 0.0)) break;
        last = k;
    }
    // If the last grid point is still above alpha, the panel's crossing lies beyond the grid and
    // there is nothing to scale back from.
    if (last < first || last == kPoints - 1) return -1;
    // With last = 64, s is 2 and 0.9 of it is 1.8, which rounds down to point 60 (s = 1.75). With
    // last = 33 the result falls to point 32, below first, so -1 is returned.
    const double s = 0.9 * (kLowest + last * kStep);
    const int k = static_cast<int>(std::floor((s - kLowest) / kStep));
    return k >= first ? k : -1;
}

double RatioCumulants::tail(const std::uint64_t* mask, double x) const {
    // K' rises with s: find the s with K'(s) = x.
    double lo = -1.0, hi = 1.0;
    while (at(mask, lo).k1 > x && lo > -1e4) lo *= 2.0;
    while (at(mask, hi).k1 < x && hi < 1e4) hi *= 2.0;
    // An x outside the range K' reaches is never bracketed; the bisection then closes on that end,
    // and the tail is taken there.
    for (int it = 0; it < 200 && hi - lo > 1e-13 * std::max(1.0, std::fabs(hi)); ++it) {
        const double mid = 0.5 * (lo + hi);
        if (at(mask, mid).k1 < x)
            lo = mid;
        else
            hi = mid;
    }
    const double s = 0.5 * (lo + hi);
    return tailAt(at(mask, s), s);
}

}  // namespace velkonar
