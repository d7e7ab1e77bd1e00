// Polynomial interpolation by Neville's scheme (Numerical Recipes' polint).
#pragma once

#include <span>

namespace velkonar {

struct Interpolated {
    double value = 0.0;
    double errorEstimate = 0.0;  // the last correction applied; 0 when n == 1
};

// Value at x of the polynomial of degree n - 1 through the n points (xa[i], ya[i]),
// 1 <= n <= 10, with the error estimate from the path through the table that starts at
// the point nearest to x (ties keep the lowest index). Throws NumericFailure("failure in
// polint") when two abscissae differ by less than 1e-100.
Interpolated polint(std::span<const double> xa, std::span<const double> ya, double x);

// Value at x of the straight line through (x1, y1) and (x2, y2): polint with two points.
double linearThrough(double x1, double y1, double x2, double y2, double x);

}  // namespace velkonar
