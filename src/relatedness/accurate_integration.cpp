/*
 * Integrates over a Beta or two-parameter Dirichlet prior by double-exponential quadrature whose
 * step halves at each level. accuratePrior picks one or two axes, and nextLevel places new nodes
 * on each and turns them into coefficient triples k0, k1, k2 with weights. addLevelSums then runs
 * a kernel over each outcome and node and adds the result to a running total. Levels are nested: a
 * level yields only points that coarser ones lack, so totals carry over, and the step is left out
 * of the weights because it changes; stepFactor supplies it.
 */
#include "relatedness/accurate_integration.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "parallel/worker_pool.h"
#include "relatedness/accurate_kernels.h"

namespace velkonar {
namespace {

// Nodes with |t| >= this are never used: there x or 1 - x is below e^-(pi sinh 12), so a
// weight above e^-55 would need a parameter below 2e-4.
constexpr double kLargestAbscissa = 12.0;
constexpr double kSmallestLogWeight = -55.0;

// Needs a and b above 0, where gamma is positive, so the signs can be ignored. lgamma_r writes the
// sign to the local variable, whereas lgamma may set the global signgam.
double logBeta(double a, double b) {
    int sign = 0;
    return ::lgamma_r(a, &sign) + ::lgamma_r(b, &sign) - ::lgamma_r(a + b, &sign);
}

}  // namespace

// For DD the Dirichlet is split into two independent Betas: k1 itself, then the share of k2 in
// what k1 leaves. Priors of 1, 1 and 1 give Beta(1, 2) and Beta(1, 1).
AccuratePrior accuratePrior(const RunParameters& p) {
    AccuratePrior prior;
    prior.alpha0 = p.priorNoIbd;
    prior.alphaSum = p.priorSum;
    if (p.dyadType == DyadType::DD) {
        prior.dimensions = 2;
        prior.alpha1 = p.priorIbd1;
        prior.alpha2 = p.priorIbd2;
        prior.betaA[0] = p.priorIbd1;
        prior.betaB[0] = p.priorNoIbd + p.priorIbd2;
        prior.betaA[1] = p.priorIbd2;
        prior.betaB[1] = p.priorNoIbd;
        return prior;
    }
    // The single alternative takes slot 1 whichever prior it comes from, so one-dimensional code
    // reads only alpha1 and deltaOneIbd.
    prior.alpha1 = p.dyadType == DyadType::DH ? p.priorIbd1 : p.priorIbd2;
    prior.alpha2 = 0.0;
    prior.betaA[0] = prior.alpha1;
    prior.betaB[0] = p.priorNoIbd;
    return prior;
}

// Maps t to x = 1 / (1 + e^(-pi sinh t)), which crowds nodes towards both ends of (0, 1). Level 0
// visits whole t from -11 to 11; level 1 adds the odd halves, -11.5 to 11.5.
BetaNodes betaNodesOfLevel(double a, double b, int level) {
    BetaNodes nodes;
    const double logNorm = logBeta(a, b);
    const double step = std::ldexp(1.0, -level);
    const long reach = static_cast<long>(kLargestAbscissa / step);
    for (long m = -reach; m <= reach; ++m) {
        if (level > 0 && m % 2 == 0) continue;  // points of coarser levels
        const double t = static_cast<double>(m) * step;
        if (std::fabs(t) >= kLargestAbscissa) continue;
        const double s = std::numbers::pi * std::sinh(t);
        // e = e^-|s| <= 1: the abscissa nearer its end is e / (1 + e), the other 1 / (1 + e).
        const double e = std::exp(-std::fabs(s));
        const double lp = std::log1p(e);
        const double nearEnd = e / (1.0 + e), farEnd = 1.0 / (1.0 + e);
        // Taken from s rather than as the log of nearEnd: beyond |t| of about 6.2, e underflows to
        // 0, yet its logarithm stays finite and the weight usable.
        const double logNear = -std::fabs(s) - lp, logFar = -lp;
        const bool low = t < 0.0;  // x is the near one
        // Both x and 1 - x are kept, since subtracting an x that rounds to 1 would lose the small
        // complement.
        const double x = low ? nearEnd : farEnd, xc = low ? farEnd : nearEnd;
        const double logX = low ? logNear : logFar, logXc = low ? logFar : logNear;
        // dx/dt = x (1 - x) pi cosh t; the density x^(a-1) (1 - x)^(b-1) / B(a, b).
        const double logWeight =
            a * logX + b * logXc + std::log(std::numbers::pi * std::cosh(t)) - logNorm;
        // Written as a negated comparison so that a NaN weight is dropped too.
        if (!(logWeight > kSmallestLogWeight)) continue;
        nodes.x.push_back(x);
        nodes.xc.push_back(xc);
        nodes.logWeight.push_back(logWeight);
    }
    return nodes;
}

// Valid only after nextLevel has run at least once. After three levels h is 1/4, so the factor is
// 1/4 on one axis and 1/16 on two.
double AccurateGrid::stepFactor() const {
    const double h = std::ldexp(1.0, -(levels() - 1));
    return prior_.dimensions == 2 ? h * h : h;
}

CoefficientNodes AccurateGrid::nextLevel() {
    const int level = levels();
    CoefficientNodes out;
    for (int d = 0; d < prior_.dimensions; ++d)
        lines_[d].push_back(betaNodesOfLevel(prior_.betaA[d], prior_.betaB[d], level));
    if (prior_.dimensions == 1) {
        const BetaNodes& line = lines_[0].back();
        out.k0 = line.xc;
        out.k1 = line.x;
        out.k2.assign(line.x.size(), 0.0);
        for (double lw : line.logWeight) out.w.push_back(std::exp(lw));
        return out;
    }
    // Independent axes multiply their densities, so the logs add; the product is cut off again
    // because two acceptable weights can together be negligible.
    auto pair = [&](const BetaNodes& us, std::size_t i, const BetaNodes& vs, std::size_t j) {
        const double lw = us.logWeight[i] + vs.logWeight[j];
        if (!(lw > kSmallestLogWeight)) return;
        const double u = us.x[i], uc = us.xc[i];
        out.k1.push_back(u);
        out.k2.push_back(uc * vs.x[j]);
        out.k0.push_back(uc * vs.xc[j]);
        out.w.push_back(std::exp(lw));
    };
    // New u with every v of the levels so far, then old u with the new v.
    const BetaNodes& newU = lines_[0].back();
    for (std::size_t i = 0; i < newU.x.size(); ++i)
        for (const BetaNodes& vs : lines_[1])
            for (std::size_t j = 0; j < vs.x.size(); ++j) pair(newU, i, vs, j);
    // With n old and m new points per axis, the first loops make m(n + m) pairs and these n·m, so
    // no pair repeats. At level 0 there are no old points.
    const BetaNodes& newV = lines_[1].back();
    for (int l = 0; l < level; ++l) {
        const BetaNodes& us = lines_[0][static_cast<std::size_t>(l)];
        for (std::size_t i = 0; i < us.x.size(); ++i)
            for (std::size_t j = 0; j < newV.x.size(); ++j) pair(us, i, newV, j);
    }
    return out;
}

AccurateOutcome accurateOutcome(const AccuratePrior& prior, const DyadGenotypeProbabilities& t) {
    const double a0 = prior.alpha0, a1 = prior.alpha1, a2 = prior.alpha2, sum = prior.alphaSum;
    const double t1 = t.deltaOneIbd, t2 = prior.dimensions == 2 ? t.deltaTwoIbd : 0.0;
    AccurateOutcome o;
    // Probabilities: a rounded sum that should be 0 must not come out negative.
    o.p0 = t.probNoIbd;
    o.p1 = std::max(t.probNoIbd + t1, 0.0);
    o.p2 = prior.dimensions == 2 ? std::max(t.probNoIbd + t2, 0.0) : 0.0;
    o.average = (a0 * o.p0 + a1 * o.p1 + a2 * o.p2) / sum;
    o.d0 = -(a1 * t1 + a2 * t2) / sum;
    o.d1 = (a0 * t1 + a2 * (t1 - t2)) / sum;
    o.d2 = prior.dimensions == 2 ? (a0 * t2 + a1 * (t2 - t1)) / sum : 0.0;
    return o;
}

double addLevelSums(double running, const AccuratePrior& prior,
                    std::span<const DyadGenotypeProbabilities> terms,
                    std::span<const double> weights, const CoefficientNodes& nodes,
                    const ExecutionSettings& settings, const AccurateTuning& tuning) {
    const std::size_t count = terms.size();
    if (count == 0 || nodes.w.empty()) return running;
    const std::size_t padded = (count + kAccuratePad - 1) / kAccuratePad * kAccuratePad;
    // Padding outcomes are all zero: y = 0, phi = 1, never read.
    std::vector<double> columns(8 * padded, 0.0);
    // Eight columns share one allocation, each padded long, so the kernel can work on whole groups
    // up to the end.
    double* p0 = columns.data();
    double* p1 = p0 + padded;
    double* p2 = p1 + padded;
    double* d0 = p2 + padded;
    double* d1 = d0 + padded;
    double* d2 = d1 + padded;
    double* inv = d2 + padded;
    double* sums = inv + padded;
    std::vector<double> averages(count);
    for (std::size_t i = 0; i < count; ++i) {
        const AccurateOutcome o = accurateOutcome(prior, terms[i]);
        p0[i] = o.p0;
        p1[i] = o.p1;
        p2[i] = o.p2;
        d0[i] = o.d0;
        d1[i] = o.d1;
        d2[i] = o.d2;
        inv[i] = 1.0 / o.average;
        averages[i] = o.average;
    }
    const PhiSumsKernel kernel = phiSumsKernel(tuning.fourLanes);
    // Rounded down to a multiple of the pad, but at least one pad, so every task, the shorter last
    // one included, starts and ends on a group boundary.
    const std::size_t perTask = static_cast<std::size_t>(
        std::max(kAccuratePad, tuning.outcomesPerTask / kAccuratePad * kAccuratePad));
    const int nodeCount = static_cast<int>(nodes.w.size());
    const int chunk = std::max(1, tuning.nodesPerChunk);
    const std::int64_t tasks = static_cast<std::int64_t>((padded + perTask - 1) / perTask);
    // Tasks write disjoint ranges of sums and only read the rest, so they need no lock.
    parallelFor(settings.pool, tasks, [&](std::int64_t task, unsigned) {
        const std::size_t first = static_cast<std::size_t>(task) * perTask;
        const int n = static_cast<int>(std::min(perTask, padded - first));
        // Each chunk passes the same sums range, which starts at zero and gathers the
        // contributions of all nodes.
        for (int j = 0; j < nodeCount; j += chunk) {
            kernel(p0 + first, p1 + first, p2 + first, d0 + first, d1 + first, d2 + first,
                   inv + first, sums + first, n, nodes.k0.data() + j, nodes.k1.data() + j,
                   nodes.k2.data() + j, nodes.w.data() + j, std::min(chunk, nodeCount - j));
        }
    });
    // Outcome order, whatever thread computed which sum.
    for (std::size_t i = 0; i < count; ++i) running = running + weights[i] * averages[i] * sums[i];
    return running;
}

}  // namespace velkonar
