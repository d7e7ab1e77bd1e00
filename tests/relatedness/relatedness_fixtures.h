// Small run parameters and loci shared by the relatedness tests.
#pragma once

#include <cmath>
#include <string>
#include <vector>

#include "common/records.h"
#include "support/compare.h"
#include "support/test_locus.h"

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

}  // namespace velkonar::testing
