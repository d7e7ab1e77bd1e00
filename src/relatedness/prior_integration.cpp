/*
 * Computes one prior integral per call from a context prepared beforehand. DH and HH take a single
 * Romberg integral over k; DD runs Romberg over k1 and completes a Simpson integral over k2 at
 * each of its points. The batched integrals must match these bit for bit, so the order of
 * operations here is binding.
 */
#include "relatedness/prior_integration.h"

#include "numeric/integrate.h"
#include "numeric/logarithms.h"

namespace velkonar {

PriorIntegration preparePriorIntegration(const RunParameters& parameters) {
    PriorIntegration c;
    c.dyadType = parameters.dyadType;
    c.alpha0 = parameters.priorNoIbd;
    c.alpha1 = parameters.priorIbd1;
    c.alpha2 = parameters.priorIbd2;
    c.alphaSum = parameters.priorSum;
    // DD also gets alpha2 here, but its density and marginal probability never read alphaC.
    c.alphaC = c.dyadType == DyadType::DH ? c.alpha1 : c.alpha2;
    if (c.dyadType == DyadType::DD) {
        // Log-gammas are subtracted before exp because gamma itself overflows a double above about
        // 171. Parameters 1, 1, 1 with sum 3 give C = 2.
        c.normalisingConstant = std::exp(logGamma(c.alphaSum) - logGamma(c.alpha2) -
                                         logGamma(c.alpha1) - logGamma(c.alpha0));
    } else {
        c.normalisingConstant =
            std::exp(logGamma(c.alphaSum) - logGamma(c.alphaC) - logGamma(c.alpha0));
    }
    return c;
}

double priorIntegral(const PriorIntegration& c) {
    if (c.dyadType != DyadType::DD) {
        return rombergIntegrate([&](double k) { return priorOnlyIntegrand(betaPriorDensity(c, k)); },
                                0.0, 1.0);
    }
    auto alongK2 = [&](double k1) {
        const double upper = 1.0 - k1;
        return simpsonIntegrate(
            [&](double k2) { return priorOnlyIntegrand(dirichletPriorDensity(c, k1, k2)); }, 0.0,
            upper);
    };
    return rombergIntegrate(alongK2, 0.0, 1.0);
}

double priorIntegral(const PriorIntegration& c, const DyadGenotypeProbabilities& t) {
    // For DH with T0 = 0.2, T1 = 0.3, both parameters 1 and sum 2, m = 0.2 + 0.3 / 2 = 0.35.
    const double m = marginalProbability(c, t);
    const double t0 = t.probNoIbd, t1 = t.deltaOneIbd, t2 = t.deltaTwoIbd;
    if (c.dyadType != DyadType::DD) {
        return rombergIntegrate(
            [&](double k) { return betaOutcomeIntegrand((t0 + k * t1) * betaPriorDensity(c, k), m); },
            0.0, 1.0);
    }
    auto alongK2 = [&](double k1) {
        const double upper = 1.0 - k1;
        return simpsonIntegrate(
            [&](double k2) {
                const double q = (t0 + k1 * t1 + k2 * t2) * dirichletPriorDensity(c, k1, k2);
                // Subtracting logarithms rounds differently from ln(q / m), so the two forms are
                // not interchangeable.
                return dirichletOutcomeIntegrand(q, naturalLog(m));
            },
            0.0, upper);
    };
    return rombergIntegrate(alongK2, 0.0, 1.0);
}

}  // namespace velkonar
