// Small run parameters and loci shared by the relatedness tests.
#pragma once

#include <cmath>
#include <string>
#include <vector>

#include "support/test_locus.h"
#include "common/records.h"

namespace velkonar::testing {

// Prior (alpha0, alpha1, alpha2) for the dyad type; the sum takes the parameters in use.
inline RunParameters priorFor(DyadType dyad, double alpha0, double alpha1, double alpha2) {
    RunParameters p;
    p.dyadType = dyad;
    p.priorNoIbd = alpha0;
    p.priorIbd1 = dyad == DyadType::HH ? 0.0 : alpha1;
    p.priorIbd2 = dyad == DyadType::DH ? 0.0 : alpha2;
    p.priorSum = alpha0 + p.priorIbd1 + p.priorIbd2;
    return p;
}

inline LocusData locusOf(std::vector<double> frequencies, double errorRate, int dominance = 1) {
    return fixtures::testLocus(std::move(frequencies), errorRate, dominance);
}

// Relative difference with an absolute floor; NaN equals NaN, infinities compare exactly.
inline bool closeTo(double a, double b, double relative, double floor = 0.0) {
    if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && std::isnan(b);
    if (std::isinf(a) || std::isinf(b)) return a == b;
    return std::fabs(a - b) <= std::max(relative * std::max(std::fabs(a), std::fabs(b)), floor);
}

inline bool sameValue(double a, double b) {
    return (std::isnan(a) && std::isnan(b)) || a == b;
}

}  // namespace velkonar::testing
