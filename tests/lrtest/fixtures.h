// Small run and locus records for the likelihood-ratio tests, and their row comparison.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/records.h"
#include "lrtest/ratio_table.h"
#include "support/compare.h"
#include "support/test_locus.h"

namespace velkonar::testing {

inline LocusData makeLocus(std::vector<double> frequencies, double errorRate = 1e-5,
                           int dominance = 1) {
    return fixtures::testLocus(std::move(frequencies), errorRate, dominance);
}

// Relationship 1 is the alternative, relationship 2 the null.
inline RunParameters makeRun(DyadType dyad, Relationship alternative, Relationship null,
                             double alpha = 0.05, int replicates = 0) {
    RunParameters r;
    r.dyadType = dyad;
    r.relationships = {alternative, null};
    r.significanceLevel = alpha;
    r.binWidthTolerance = 1e-4;
    r.maxTablePoints = 1000000;
    r.simulationReplicates = replicates;
    r.randomSeed = 1;
    return r;
}

// Identical individuals / full sibs / unrelated, for each dyad type's coefficients.
inline Relationship identical(DyadType dyad) {
    return dyad == DyadType::DH ? Relationship{1.0, 0.0} : Relationship{0.0, 1.0};
}
inline Relationship halfShared(DyadType dyad) {
    // DD: full sibs (1/2, 1/4); DH: parent-offspring style k = 1/2; HH: k = 1/2.
    if (dyad == DyadType::DD) return {0.5, 0.25};
    return dyad == DyadType::DH ? Relationship{0.5, 0.0} : Relationship{0.0, 0.5};
}
inline Relationship unrelated() { return {0.0, 0.0}; }

// The same rows, bit for bit, in the same order.
inline void expectIdenticalRows(const std::vector<RatioRow>& got, const std::vector<RatioRow>& want,
                                const std::string& what) {
    ASSERT_EQ(got.size(), want.size()) << what;
    for (std::size_t k = 0; k < got.size(); ++k) {
        ASSERT_EQ(got[k].ratio, want[k].ratio) << what << ", row " << k;
        ASSERT_EQ(got[k].prob1, want[k].prob1) << what << ", row " << k;
        ASSERT_EQ(got[k].prob2, want[k].prob2) << what << ", row " << k;
    }
}

}  // namespace velkonar::testing
