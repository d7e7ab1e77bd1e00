/*
 * Folds the loci one at a time into a running ratio table: row products, a sort, a binning, then
 * threshold and power from the bins. Each step hands its table, bins and power to the next, so the
 * loci must be taken in sequence.
 */
#include "support/full_sort_reference.h"

#include <algorithm>
#include <utility>

namespace velkonar::testing {
namespace {

// Row j of f2 under row i of f1 lands at i * f2.size() + j: with 3 and 2 rows, the last pair goes
// to 2 * 2 + 1 = 5. The inputs must not view out.rows, which is resized before they are read.
void setProducts(std::span<const RatioRow> f1, std::span<const RatioRow> f2, RatioTable& out) {
    out.rows.resize(f1.size() * f2.size());
    std::size_t pos = 0;
    for (const RatioRow& a : f1)
        for (const RatioRow& b : f2)
            out.rows[pos++] = {a.ratio * b.ratio, a.prob1 * b.prob1, a.prob2 * b.prob2};
}

}  // namespace

void fullSortCombination(const RatioTable& current, const RatioTable& added,
                         double binWidthTolerance, int maxTablePoints,
                         detail::FactorBuffers& buffers, std::vector<double>& scratch,
                         RatioTable& out, const std::vector<RatioRow>& currentBins,
                         std::vector<RatioRow>& combinedBins) {
    // Multiplied as doubles, so that the row count cannot wrap; a product equal to the limit is
    // still formed in full.
    if (static_cast<double>(current.rows.size()) * static_cast<double>(added.rows.size()) <=
        maxTablePoints) {
        setProducts(current.rows, added.rows, out);
    } else {
        const detail::Factors f = detail::chooseFactors(current, added, binWidthTolerance,
                                                        maxTablePoints, buffers, currentBins, true);
        setProducts(f.first, f.second, out);
    }
    orderRatioTable(out, scratch);
    binRatioTable(out, binWidthTolerance, combinedBins);
}

TestValues fullSortRatioTest(std::span<const LocusData> loci, const RunParameters& run) {
    if (loci.empty()) return TestValues{};
    const double w = run.binWidthTolerance;
    std::vector<double> scratch;
    RatioTable first;
    buildRatioTable(loci[0], run, first);
    orderRatioTable(first, scratch);
    std::vector<RatioRow> bins, nextBins;
    binRatioTable(first, w, bins);
    RatioTable added, tables[2];
    detail::FactorBuffers buffers;
    const RatioTable* current = &first;
    TestValues result = thresholdAndPower(bins, run.significanceLevel, 0.0);
    for (std::size_t s = 1; s < loci.size(); ++s) {
        // A locus matching the first reuses its table, already ordered, so `first` must stay
        // unchanged throughout.
        const RatioTable* next = &first;
        if (!sameRatioTable(loci[0], loci[s])) {
            buildRatioTable(loci[s], run, added);
            orderRatioTable(added, scratch);
            next = &added;
        }
        // The targets alternate tables[0], tables[1], tables[0], so a step never overwrites the
        // table it reads.
        RatioTable& target = current == &tables[0] ? tables[1] : tables[0];
        fullSortCombination(*current, *next, w, run.maxTablePoints, buffers, scratch, target,
                            bins, nextBins);
        // Keeps `bins` describing the table that `current` points to next.
        std::swap(bins, nextBins);
        current = &target;
        result = thresholdAndPower(bins, run.significanceLevel, result.power);
    }
    return result;
}

}  // namespace velkonar::testing
