// Combination of likelihood-ratio tables over loci, and the analytical threshold and power
// of a marker set. Internal to the likelihood-ratio test; exposed for its tests and benchmark.
#pragma once

#include <span>
#include <vector>

#include "common/records.h"
#include "lrtest/ratio_table.h"

namespace velkonar {

// How a combined table is put into ratio order. Both give the same rows (as a multiset) and
// the same results up to the rounding of sums over rows of equal ratio.
enum class CombineMethod {
    // k-way merge of the products (each factor's rows times the other, ascending) straight
    // into ascending order; the combined table needs no order of its own. Rows of equal
    // ratio come in the order of a plain scan over the streams' heads (lowest slot first;
    // an emptied slot takes the last live slot's stream), and so do the results: for up to
    // eight streams the merge runs branch-free, cut by ratio into segments merged four at a
    // time. In analyticalRatioTest, capped combined tables are not stored: one merge pass
    // forms the threshold bins and the bins at the widths the next width search is expected
    // to reach; when it ends elsewhere the table is merged again and searched as before.
    Merge,
    // Products in build order (outer loop over the current table, inner over the added
    // one), then a full index sort. Kept as the reference for the benchmark.
    SortEachStep,
};

struct MergeHead {
    double key = 0.0;
    int stream = 0;
    int position = 0;
};

// Work space of combineRatioTables, reused from step to step.
struct CombinationBuffers {
    std::vector<RatioRow> currentFactors;
    std::vector<RatioRow> addedFactors;
    std::vector<double> scratch;
    std::vector<MergeHead> heads;
    std::vector<RatioRow> chunk;  // merged rows on their way to the table and the bins
    int doublings = 0;  // widths doubled in the last combination; where the next search starts
};

// Writes into `out` the table of the loci of `current` together with the locus of `added`
// (both ordered, see RatioTable): one row per pair of factors with the products of ratios
// and of probabilities. With d*c <= maxTablePoints (d, c their row counts) the factors are
// all rows; otherwise both tables are binned with the relative width binWidthTolerance,
// doubled until the bin counts give nb1*nb2 <= maxTablePoints, and the factors are those
// bins. `currentBins`, when given, are the bins of `current` at binWidthTolerance (saves
// one pass); `combinedBins`, when given, receives the bins of `out` at binWidthTolerance
// (formed while merging). Throws NumericFailure when the table has to shrink and cannot: maxTablePoints
// below 1, binWidthTolerance not above 0 (or not a number), or widths grown to infinity.
void combineRatioTables(const RatioTable& current, const RatioTable& added,
                        double binWidthTolerance, int maxTablePoints, CombineMethod method,
                        CombinationBuffers& buffers, RatioTable& out,
                        const std::vector<RatioRow>* currentBins = nullptr,
                        std::vector<RatioRow>* combinedBins = nullptr);

// Analytical threshold and power of the test over all `loci` together (at least one): the
// table of locus 1, combined with each further locus in turn (a locus with the table of
// locus 1 reuses it), with threshold and power read after every step; the power stops
// changing once it has reached kHeldPowerLevel unless a later step sets it to 0.
// With two threads or more (execution; one by default, never more than the process may run
// at once) the merged combination shares each step's merge and walks among them (at most six),
// and from three on one more reads the steps' thresholds; the values do not depend on it.
TestValues analyticalRatioTest(std::span<const LocusData> loci, const RunParameters& run,
                               CombineMethod method = CombineMethod::Merge,
                               const ExecutionSettings& execution = ExecutionSettings{});

}  // namespace velkonar
