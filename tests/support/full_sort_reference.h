// The multilocus likelihood-ratio test with every combined table formed in build order (outer
// loop over the current table, inner over the added one) and put in ratio order by a full
// index sort at every step, the factors chosen by the same width search: the plain
// counterpart of analyticalRatioTest, for the tests and the benchmark. Its values equal
// those of analyticalRatioTest up to the rounding of sums over rows of equal ratio.
#pragma once

#include <span>
#include <vector>

#include "common/records.h"
#include "lrtest/ratio_table.h"
#include "lrtest/width_search.h"

namespace velkonar::testing {

// One step: the table of `current` with `added` into `out` (rows in build order, out.order
// their index sort); `currentBins` are the bins of `current` at binWidthTolerance, and
// `combinedBins` receives those of `out`. Throws as combineRatioTables.
void fullSortCombination(const RatioTable& current, const RatioTable& added,
                         double binWidthTolerance, int maxTablePoints,
                         detail::FactorBuffers& buffers, std::vector<double>& scratch,
                         RatioTable& out, const std::vector<RatioRow>& currentBins,
                         std::vector<RatioRow>& combinedBins);

// Threshold and power as analyticalRatioTest states them, step by step with full sorts.
TestValues fullSortRatioTest(std::span<const LocusData> loci, const RunParameters& run);

}  // namespace velkonar::testing
