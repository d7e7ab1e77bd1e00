// The accurate integration of r_Infor over the prior of the IBD coefficients.
//
// r_Infor is the mutual information  sum_o w_o E[L_o ln(L_o / P_o)]  between the observed
// outcome o and the coefficients, the expectation over the prior. Since
// sum_o w_o E[L_o - P_o] = 0 it equals  sum_o w_o P_o E[phi(L_o / P_o)]  with
// phi(y) = y ln y - y + 1 >= 0: every term is non-negative, nothing cancels, and no
// integral of the prior alone (with its boundary) is needed. P_o, the prior average of the
// likelihood, is closed-form: with P0 = T0, P1 = T0 + T1, P2 = T0 + T2 the likelihood is
// L = P0 k0 + P1 k1 + P2 k2 (k0 = 1 - k1 - k2) and P_o = (a0 P0 + a1 P1 + a2 P2) / A.
//
// The expectation is a tanh-sinh quadrature with the prior folded into the node weights
// (computed in logarithms, 1 - x taken from the complementary abscissa), so parameters
// below 1, where the density is unbounded, are as easy as any. DD maps the simplex to the
// unit square, k1 = u, k2 = (1 - u) v, k0 = (1 - u)(1 - v), where the Dirichlet prior is
// Beta(u; a1, a0 + a2) x Beta(v; a2, a0): a tensor grid with no boundary cut. All
// outcomes of a locus share the nodes, so the quadrature refines the whole locus's sum
// level by level (halving the step, reusing the nodes) until it settles.
#pragma once

#include <cstddef>
#include <span>
#include <vector>

#include "common/records.h"
#include "genetics/dyad_probabilities.h"

namespace velkonar {

// How the work is cut up; only the speed depends on it, never a value.
struct AccurateTuning {
    int outcomesPerTask = 256;  // a multiple of kAccuratePad (accurate_kernels.h)
    int nodesPerChunk = 512;    // nodes swept per pass over a task's outcomes (cache reuse)
    bool fourLanes = true;      // AVX2 where the processor has it
};

// The prior as the quadrature sees it: one Beta coordinate (DH, HH) or two (DD).
struct AccuratePrior {
    int dimensions = 1;
    double alpha0 = 1.0, alpha1 = 1.0, alpha2 = 0.0, alphaSum = 2.0;  // DH/HH: alpha1 = alphaC
    double betaA[2] = {1.0, 1.0}, betaB[2] = {1.0, 1.0};  // Beta(a, b) of x (DH, HH) or u, v
};

AccuratePrior accuratePrior(const RunParameters& parameters);

// Tanh-sinh nodes of one level on [0, 1] for the weight Beta(x; a, b): level 0 at t = j,
// level l > 0 the new points t = (2m + 1) / 2^l, in ascending t, |t| < 12, nodes of
// weight below e^-55 left out. x = 1 / (1 + e^(-pi sinh t)), xc = 1 - x formed on its own;
// logWeight = ln(dx/dt * density(x)) (times the step h gives the quadrature weight).
struct BetaNodes {
    std::vector<double> x, xc, logWeight;
};
BetaNodes betaNodesOfLevel(double a, double b, int level);

// The nodes a level adds on the coefficient space, with k0 + k1 + k2 = 1 and the weights
// without the step factor h^dimensions.
struct CoefficientNodes {
    std::vector<double> k0, k1, k2, w;
};

// The grid of all levels so far for one prior; nextLevel() adds one level and returns the
// nodes it adds (for DD every pair with at least one coordinate new, in a fixed order).
class AccurateGrid {
public:
    explicit AccurateGrid(const AccuratePrior& prior) : prior_(prior) {}
    CoefficientNodes nextLevel();
    int levels() const { return static_cast<int>(lines_[0].size()); }
    // The step h^dimensions of the last level added.
    double stepFactor() const;

private:
    AccuratePrior prior_;
    std::vector<BetaNodes> lines_[2];
};

// Closed-form quantities of one outcome: P_o and the coefficients of L and of L - P_o,
// both divided by P_o in the kernel.
struct AccurateOutcome {
    double p0, p1, p2;     // L = p0 k0 + p1 k1 + p2 k2
    double d0, d1, d2;     // L - P_o = d0 k0 + d1 k1 + d2 k2, formed from T1, T2 directly
    double average;        // P_o
};
AccurateOutcome accurateOutcome(const AccuratePrior& prior, const DyadGenotypeProbabilities& t);

// running + sum over i in index order of weights[i] P_i sum_j w_j phi(L_i(node j) / P_i),
// j over `nodes` in order: one level's contribution of a block of outcomes. Threads of
// settings.pool share the outcomes; the value does not depend on them or on the tuning.
double addLevelSums(double running, const AccuratePrior& prior,
                    std::span<const DyadGenotypeProbabilities> terms,
                    std::span<const double> weights, const CoefficientNodes& nodes,
                    const ExecutionSettings& settings, const AccurateTuning& tuning = {});

}  // namespace velkonar
