// Integrals over the prior distribution of the IBD coefficients: Beta(alphaC, alpha0) on
// k in [0, 1] for DH and HH dyads, Dirichlet(alpha1, alpha2, alpha0) on (k1, k2) with
// k1 + k2 <= 1 for DD dyads.
#pragma once

#include <cmath>

#include "common/records.h"
#include "genetics/dyad_probabilities.h"
#include "numeric/logarithms.h"

namespace velkonar {

// What one locus's prior integrals need; read-only once prepared.
struct PriorIntegration {
    DyadType dyadType = DyadType::DD;
    double alpha0 = 1.0;  // no-IBD share
    double alpha1 = 1.0;  // k1 (DD, DH)
    double alpha2 = 1.0;  // k2 (DD, HH)
    double alphaSum = 2.0;
    double alphaC = 1.0;  // the single coefficient's parameter: alpha1 for DH, alpha2 for HH
    double normalisingConstant = 1.0;  // C: 1/B(alphaC, alpha0) or the Dirichlet constant
};

// The context for the run's dyad type and prior; C from the log-gamma function.
PriorIntegration preparePriorIntegration(const RunParameters& parameters);

// A parameter equal to 1 (within 1e-300) contributes no power factor to the density.
inline bool hasPowerFactor(double alpha) { return std::fabs(alpha - 1.0) > 1e-300; }

// Beta prior density at k (DH, HH): 0 where 1 - k < 1e-300, else
// C * k^(alphaC - 1) * (1 - k)^(alpha0 - 1). Infinite at k = 0 when alphaC < 1.
inline double betaPriorDensity(const PriorIntegration& c, double k) {
    const double w = 1.0 - k;
    if (w < 1e-300) return 0.0;
    double d = c.normalisingConstant;
    if (hasPowerFactor(c.alphaC)) d *= std::pow(k, c.alphaC - 1.0);
    if (hasPowerFactor(c.alpha0)) d *= std::pow(w, c.alpha0 - 1.0);
    return d;
}

// Dirichlet prior density at (k1, k2) (DD): 0 where w = (1 - k1) - k2 < 1e-300, else
// C * k2^(alpha2 - 1) * k1^(alpha1 - 1) * w^(alpha0 - 1), multiplied in that order.
inline double dirichletPriorDensity(const PriorIntegration& c, double k1, double k2) {
    const double w = (1.0 - k1) - k2;
    if (w < 1e-300) return 0.0;
    double d = c.normalisingConstant;
    if (hasPowerFactor(c.alpha2)) d *= std::pow(k2, c.alpha2 - 1.0);
    if (hasPowerFactor(c.alpha1)) d *= std::pow(k1, c.alpha1 - 1.0);
    if (hasPowerFactor(c.alpha0)) d *= std::pow(w, c.alpha0 - 1.0);
    return d;
}

// The line of fixed k1 on which an inner integral over k2 runs, with what the density
// needs of k1 computed once. dirichletPriorDensity(c, line, k2) equals
// dirichletPriorDensity(c, line.k1, k2) bit for bit.
struct DirichletLine {
    double k1 = 0.0;
    double oneMinusK1 = 1.0;  // also the upper limit of k2, so w is exactly 0 there
    double k1Factor = 1.0;    // k1^(alpha1 - 1), used only when alpha1 differs from 1
};

inline DirichletLine dirichletLine(const PriorIntegration& c, double k1) {
    DirichletLine line{k1, 1.0 - k1, 1.0};
    if (hasPowerFactor(c.alpha1)) line.k1Factor = std::pow(k1, c.alpha1 - 1.0);
    return line;
}

inline double dirichletPriorDensity(const PriorIntegration& c, const DirichletLine& line,
                                    double k2) {
    const double w = line.oneMinusK1 - k2;
    if (w < 1e-300) return 0.0;
    double d = c.normalisingConstant;
    if (hasPowerFactor(c.alpha2)) d *= std::pow(k2, c.alpha2 - 1.0);
    if (hasPowerFactor(c.alpha1)) d *= line.k1Factor;
    if (hasPowerFactor(c.alpha0)) d *= std::pow(w, c.alpha0 - 1.0);
    return d;
}

// Marginal probability m of an outcome under the prior:
// DH, HH: T0 + alphaC * T1 / A;  DD: (alpha0 T0 + alpha1 (T0 + T1) + alpha2 (T0 + T2)) / A.
inline double marginalProbability(const PriorIntegration& c,
                                  const DyadGenotypeProbabilities& t) {
    if (c.dyadType == DyadType::DD)
        return (c.alpha0 * t.probNoIbd + c.alpha1 * (t.probNoIbd + t.deltaOneIbd) +
                c.alpha2 * (t.probNoIbd + t.deltaTwoIbd)) /
               c.alphaSum;
    return t.probNoIbd + c.alphaC * t.deltaOneIbd / c.alphaSum;
}

// Integrand of the prior-only integral: d ln d, 0 where d is not positive.
inline double priorOnlyIntegrand(double d) { return d > 0.0 ? d * naturalLog(d) : 0.0; }

// Outcome-mode integrand from the joint density q = L d: q ln(q / m) for DH and HH,
// q (ln q - ln m) for DD with logM = naturalLog(m); 0 where q <= 1e-300.
inline double betaOutcomeIntegrand(double q, double m) {
    return q > 1e-300 ? q * naturalLog(q / m) : 0.0;
}
inline double dirichletOutcomeIntegrand(double q, double logM) {
    return q > 1e-300 ? q * (naturalLog(q) - logM) : 0.0;
}

// The same integrands on every lane of D (double, DoubleLanes or DoubleLanes4), bit for bit
// the one-value forms lane by lane (m a probability, so q / m is normal where q > 1e-300);
// m and logM are lanes of D or one value for all lanes. Always inlined, so AVX2 code may use
// them (see numeric/simd.h).
template <typename D, typename M>
[[gnu::always_inline]] inline D betaOutcomeIntegrandLanes(D q, M m) {
    const D v = q * naturalLogLanes<D>(q / m);
    return q > 1e-300 ? v : D{};
}
template <typename D, typename M>
[[gnu::always_inline]] inline D dirichletOutcomeIntegrandLanes(D q, M logM) {
    const D v = q * (naturalLogLanes<D>(q) - logM);
    return q > 1e-300 ? v : D{};
}

// Prior-only integral J0 = integral of pi ln pi over the coefficients (Romberg over k or
// k1; for DD a Simpson integral over k2 in [0, 1 - k1] inside). Uniform Beta: 0.
// Not finite when a coefficient parameter is below 1.
double priorIntegral(const PriorIntegration& context);

// Outcome-mode integral J(T) = integral of q ln(q / m), q = L pi the joint density of the
// outcome with terms T and the coefficients (L = T0 + k T1 for DH and HH,
// T0 + k1 T1 + k2 T2 for DD), m its marginal probability. With T1 = T2 = 0 it is T0 J0.
// Not finite when a coefficient parameter is below 1.
double priorIntegral(const PriorIntegration& context, const DyadGenotypeProbabilities& terms);

}  // namespace velkonar
