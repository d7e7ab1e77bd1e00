// Combination of likelihood-ratio tables over loci, and the analytical threshold and power
// of a marker set. Internal to the likelihood-ratio test; exposed for its tests and benchmark.
#pragma once

#include <span>
#include <vector>

#include "common/records.h"
#include "lrtest/ratio_table.h"
#include "lrtest/row_ranges.h"

namespace velkonar {

// Work space of combineRatioTables, reused from call to call (lrtest/product_pass.h).
struct CombinationBuffers;

// Writes into `out` the table of the loci of `current` together with the locus of `added`
// (both ordered, see RatioTable): one row per pair of factors with the products of ratios
// and of probabilities, ascending (out.order empty; rows of equal ratio in a fixed order).
// With d*c <= maxTablePoints (d, c their row counts) the factors are all rows; otherwise
// both tables are binned with the relative width binWidthTolerance, doubled until the bin
// counts give nb1*nb2 <= maxTablePoints, and the factors are those bins. `currentBins`, when
// given, are the bins of `current` at binWidthTolerance; `combinedBins`, when given,
// receives the bins of `out` at binWidthTolerance. Throws NumericFailure when the table has
// to shrink and cannot: maxTablePoints below 1, binWidthTolerance not above 0 (or not a
// number), or widths grown to infinity.
void combineRatioTables(const RatioTable& current, const RatioTable& added,
                        double binWidthTolerance, int maxTablePoints, CombinationBuffers& buffers,
                        RatioTable& out, const std::vector<RatioRow>* currentBins = nullptr,
                        std::vector<RatioRow>* combinedBins = nullptr);

// The bins at binWidthTolerance of the table combineRatioTables would write, into
// `combinedBins`, without writing the table: the same factors, merge and sums.
void combinedRatioBins(const RatioTable& current, const RatioTable& added,
                       double binWidthTolerance, int maxTablePoints, CombinationBuffers& buffers,
                       const std::vector<RatioRow>& currentBins,
                       std::vector<RatioRow>& combinedBins);

// Analytical threshold and power of the test over all `loci` together: the table of locus 1,
// combined (as combineRatioTables) with each further locus in turn (a locus with the table
// of locus 1 reuses it), with threshold and power read off the bins after every step; the
// power stops changing once it has reached kHeldPowerLevel unless a later step sets it to
// 0. One locus: locusRatioTest. No loci: both undetermined. `execution` only spreads the
// work over threads; no value depends on it. A locus table larger than `memory` holds and
// than maxTablePoints is formed range by range whenever it is walked (streamed_table.h).
TestValues analyticalRatioTest(std::span<const LocusData> loci, const RunParameters& run,
                               const ExecutionSettings& execution = ExecutionSettings{},
                               const RatioTableMemory& memory = RatioTableMemory{});

}  // namespace velkonar
