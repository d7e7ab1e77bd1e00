// Trapezoid, Romberg and Simpson integration of a callable double -> double (the classic
// trapzd / qromb / qsimp schemes with fixed tolerances).
//
// The integrators are built from small steps (the trapezoid grid, one stage's update, the
// per-stage acceptance of Romberg and Simpson) that are public so that a caller may
// integrate many integrands on the same grid in lock-step and still obtain, for each one,
// exactly the operations of the one-at-a-time routines. Every call keeps its own tables,
// so the routines nest. Nothing is allocated.
#pragma once

#include <array>
#include <cmath>
#include <span>

#include "numeric/polint.h"

namespace velkonar {

inline constexpr int kMaxIntegrationStages = 20;

// The new abscissae of trapezoid stage >= 2 on [a, b]: `count` = 2^(stage - 2) midpoints,
// the first at a + spacing/2, each next one `spacing` further (by repeated addition).
struct TrapezoidMidpoints {
    double first = 0.0;
    double spacing = 0.0;
    long count = 0;
};

inline TrapezoidMidpoints trapezoidMidpoints(double a, double b, int stage) {
    const long count = 1L << (stage - 2);
    const double spacing = (b - a) / static_cast<double>(count);
    return {a + 0.5 * spacing, spacing, count};
}

// Calls visit(x) at every midpoint in ascending order.
template <typename Visit>
void forEachMidpoint(const TrapezoidMidpoints& m, Visit&& visit) {
    double x = m.first;
    for (long i = 0; i < m.count; ++i, x += m.spacing) visit(x);
}

// Stage 1 of the trapezoid rule from the end-point values f(a), f(b).
inline double trapezoidFromEnds(double a, double b, double fa, double fb) {
    return 0.5 * (b - a) * (fa + fb);
}

// Stage >= 2: the previous value refined with the sum of f over the stage's midpoints.
inline double trapezoidRefined(double a, double b, double previous, double midpointSum,
                               long count) {
    return 0.5 * (previous + (b - a) * midpointSum / static_cast<double>(count));
}

// Updates the running trapezoid value s to stage `stage`; call with stage = 1, 2, 3, ... in
// sequence on the same s. Stage k >= 2 evaluates f at the 2^(k-2) new midpoints only.
template <typename F>
void trapezoidStage(F&& f, double a, double b, double& s, int stage) {
    if (stage == 1) {
        const double fa = f(a);  // a before b: the evaluation order is part of the contract
        const double fb = f(b);
        s = trapezoidFromEnds(a, b, fa, fb);
        return;
    }
    const TrapezoidMidpoints m = trapezoidMidpoints(a, b, stage);
    double sum = 0.0;
    forEachMidpoint(m, [&](double x) { sum += f(x); });
    s = trapezoidRefined(a, b, s, sum, m.count);
}

// State of one Romberg integration between stages.
struct RombergProgress {
    double trapezoid = 0.0;  // running trapezoid value, advanced by the caller
    int stage = 0;           // stages accepted so far
    double result = 0.0;     // the value once settled
    std::array<double, kMaxIntegrationStages> steps{};   // relative step sizes 1, 1/4, ...
    std::array<double, kMaxIntegrationStages> values{};  // trapezoid value of each stage
};

// Takes the trapezoid value of the next stage. Returns true when the integration is
// settled, with the value in p.result: from stage 5 on, when the extrapolation to step 0
// through the last five stages changes by at most 1e-6 of its value; after stage 20 in
// any case (the last extrapolation). A non-finite trapezoid value settles at once with
// that value: no later stage or extrapolation could make it finite again.
inline bool rombergAccept(RombergProgress& p) {
    const int j = p.stage++;
    p.steps[j] = j == 0 ? 1.0 : 0.25 * p.steps[j - 1];
    p.values[j] = p.trapezoid;
    if (!std::isfinite(p.trapezoid)) {
        p.result = p.trapezoid;
        return true;
    }
    if (j >= 4) {
        const Interpolated e = polint(std::span<const double>(&p.steps[j - 4], 5),
                                      std::span<const double>(&p.values[j - 4], 5), 0.0);
        p.result = e.value;
        if (std::fabs(e.errorEstimate) <= 1e-6 * std::fabs(e.value)) return true;
    }
    return p.stage == kMaxIntegrationStages;
}

// State of one Simpson integration between stages.
struct SimpsonProgress {
    double trapezoid = 0.0;  // running trapezoid value, advanced by the caller
    int stage = 0;
    double previousSimpson = -1e30;
    double previousTrapezoid = -1e30;
    double result = 0.0;
};

// Takes the trapezoid value of the next stage and forms the Simpson value
// (4 st - previous st) / 3. Returns true when settled, with the value in p.result: after
// stage 5, when the Simpson value changed by less than 1% of the previous one or both are
// 0; after stage 20 in any case. A non-finite trapezoid value settles at once with that
// value.
inline bool simpsonAccept(SimpsonProgress& p) {
    const int j = ++p.stage;
    const double st = p.trapezoid;
    if (!std::isfinite(st)) {
        p.result = st;
        return true;
    }
    const double s = (4.0 * st - p.previousTrapezoid) / 3.0;
    p.result = s;
    if (j > 5 && (std::fabs(s - p.previousSimpson) < 0.01 * std::fabs(p.previousSimpson) ||
                  (s == 0.0 && p.previousSimpson == 0.0)))
        return true;
    p.previousSimpson = s;
    p.previousTrapezoid = st;
    return j == kMaxIntegrationStages;
}

// Integral of f over [a, b] by Romberg's method: trapezoid stages extrapolated to step 0
// through five points, tolerance 1e-6 relative, at most 20 stages (then the last
// extrapolation, silently). Non-finite integrand values give a non-finite result.
template <typename F>
double rombergIntegrate(F&& f, double a, double b) {
    RombergProgress p;
    for (int stage = 1;; ++stage) {
        trapezoidStage(f, a, b, p.trapezoid, stage);
        if (rombergAccept(p)) return p.result;
    }
}

// Integral of f over [a, b] by Simpson's rule from the trapezoid stages, relative
// tolerance 1% between stages, at least 6 and at most 20 stages. a == b gives 0.
// Non-finite integrand values give a non-finite result.
template <typename F>
double simpsonIntegrate(F&& f, double a, double b) {
    SimpsonProgress p;
    for (int stage = 1;; ++stage) {
        trapezoidStage(f, a, b, p.trapezoid, stage);
        if (simpsonAccept(p)) return p.result;
    }
}

}  // namespace velkonar
