/*
 * Interpolates by Neville's scheme, keeping just two columns of corrections that each pass
 * overwrites; the straight-line helper is its two-point case.
 */
#include "numeric/polint.h"

#include <cmath>

#include "common/stop.h"

namespace velkonar {

Interpolated polint(std::span<const double> xa, std::span<const double> ya, double x) {
    constexpr int kMaxPoints = 10;
    const int n = static_cast<int>(xa.size());
    double c[kMaxPoints + 1];
    double d[kMaxPoints + 1];
    int ns = 1;
    double dif = std::fabs(x - xa[0]);
    for (int i = 1; i <= n; ++i) {
        const double dift = std::fabs(x - xa[i - 1]);
        if (dift < dif) {
            ns = i;
            dif = dift;
        }
        c[i] = ya[i - 1];
        d[i] = ya[i - 1];
    }
    Interpolated r;
    r.value = ya[ns - 1];
    --ns;
    for (int m = 1; m < n; ++m) {
        // Ascending i leaves c[i + 1] from the previous pass intact until it has been read.
        for (int i = 1; i <= n - m; ++i) {
            const double ho = xa[i - 1] - x;
            const double hp = xa[i + m - 1] - x;
            const double w = c[i + 1] - d[i];
            double den = ho - hp;
            if (std::fabs(den) < 1e-100) throw NumericFailure("failure in polint");
            den = w / den;
            d[i] = hp * den;
            c[i] = ho * den;
        }
        // In the lower half of the column the path takes c and keeps ns, otherwise it takes d and
        // lowers ns. Through (0, 0) and (2, 4) at x = 0.5, ns is 0, so c[1] = 1 is added to the
        // starting 0.
        if (2 * ns < n - m) {
            r.errorEstimate = c[ns + 1];
        } else {
            r.errorEstimate = d[ns];
            --ns;
        }
        r.value += r.errorEstimate;
    }
    return r;
}

double linearThrough(double x1, double y1, double x2, double y2, double x) {
    const double xa[2] = {x1, x2};
    const double ya[2] = {y1, y2};
    return polint(xa, ya, x).value;
}

}  // namespace velkonar
