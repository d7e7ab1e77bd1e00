// Expectations over the Beta and Dirichlet priors by plain numerical integration
// (tanh-sinh, which copes with the endpoint singularities of parameters below 1), as an
// independent check of the closed-form prior moments.
#pragma once

#include <cmath>
#include <numbers>

#include "support/compare.h"

namespace velkonar::testing {

// Calls node(x, 1 - x, weight) for the nodes of a tanh-sinh rule on [0, 1]; the
// complement is formed directly so that it stays accurate next to 1.
template <typename Node>
void forEachTanhSinhNode(Node&& node, double step = 1.0 / 32.0, double range = 4.0) {
    const double halfPi = std::numbers::pi / 2.0;
    for (double t = -range; t <= range + kAccumulatedRoundoff; t += step) {
        const double s = halfPi * std::sinh(t);
        const double x = 1.0 / (1.0 + std::exp(-2.0 * s));
        const double xc = 1.0 / (1.0 + std::exp(2.0 * s));
        const double ch = std::cosh(s);
        const double w = step * halfPi * std::cosh(t) / (2.0 * ch * ch);
        if (x > 0.0 && xc > 0.0) node(x, xc, w);
    }
}

inline double logBeta(double a, double b) {
    return std::lgamma(a) + std::lgamma(b) - std::lgamma(a + b);
}

// E[f(k)] for k ~ Beta(a, b).
template <typename F>
double betaExpectation(double a, double b, F&& f) {
    const double lb = logBeta(a, b);
    double sum = 0.0;
    forEachTanhSinhNode([&](double x, double xc, double w) {
        sum += w * f(x) * std::exp((a - 1.0) * std::log(x) + (b - 1.0) * std::log(xc) - lb);
    });
    return sum;
}

// E[f(k1, k2)] for (k0, k1, k2) ~ Dirichlet(a0, a1, a2), by stick breaking:
// k1 ~ Beta(a1, a0 + a2), then k2 = (1 - k1) * v with v ~ Beta(a2, a0).
template <typename F>
double dirichletExpectation(double a0, double a1, double a2, F&& f) {
    return betaExpectation(a1, a0 + a2, [&](double k1) {
        return betaExpectation(a2, a0, [&](double v) { return f(k1, (1.0 - k1) * v); });
    });
}

}  // namespace velkonar::testing
