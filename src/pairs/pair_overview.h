// What a page of the pairs shows, gathered while the pairs are scanned without keeping them
// all: the counts of log LR in fixed bins, a bounded sample of pairs for a scatter, the
// called pairs of largest log LR up to a cap; and the analytical distribution of the whole
// panel's log LR under relationships 1 and 2 in the same bins, to set the counts against.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>
#include <span>
#include <vector>

#include "common/records.h"
#include "lrtest/exact_distribution.h"
#include "pairs/pair_scan.h"

namespace velkonar {

// Bins [low + b width, low + (b + 1) width), b = 0..count-1; values outside go to the end
// bins.
struct LogRatioBins {
    double low = 0.0;
    double width = 1.0;
    int count = 1;
    int binOf(double x) const {
        const double at = std::floor((x - low) / width);
        if (!(at > 0.0)) return 0;  // NaN too, though no caller passes one
        return at >= count - 1 ? count - 1 : static_cast<int>(at);
    }
    double lowEdge(int b) const { return low + b * width; }
};

// The atoms of every locus of the run under its first two relationships.
std::vector<LogRatioAtoms> panelLogRatioAtoms(const PairsRun& run,
                                              const ExecutionSettings& execution = ExecutionSettings{});

// `count` bins over every log LR a pair of the scan can have, whichever loci it is typed
// at: from the sum over loci of min(0, the locus's smallest log LR) to that of max(0, its
// largest), over the pairs of states of its table and over its atoms (which hold the
// outcomes of states no individual shows), so that no pair and no analytical value of the
// whole panel falls outside.
LogRatioBins pairLogRatioBins(const PairScan& scan, std::span<const LogRatioAtoms> atoms, int count);

// The distribution of the whole panel's log LR in the bins. From every atom of the sum
// while the product of the loci's atom counts is at most kExactAtoms (accurate_test.h);
// otherwise on a grid of the bins' width, once tilted to relationship 2 and once to
// relationship 1, so that each is accurate in its own bulk (one grid at relationship 2
// gives relationship 1 as e^x times it, but its rounding, relative to relationship 2's
// mode, swamps relationship 1's bulk on a panel of many loci).
struct PanelLogRatioDistribution {
    std::vector<double> prob2, prob1;  // by bin
    // Probability under relationship 1 of outcomes impossible under relationship 2 (LR
    // infinite), in no bin.
    double prob1Infinite = 0.0;
    // Probability under relationship 2 of outcomes impossible under relationship 1 (LR 0),
    // which the atoms leave out: 1 - prod over loci of (1 - the locus's), 0 below 1e-12.
    double prob2Zero = 0.0;
    double gridWidth = 0.0;  // 0: from the atoms themselves
    // E[log LR] under each relationship, summed over the loci from their atoms (infinite
    // where some outcome's log ratio is).
    double mean2 = std::numeric_limits<double>::quiet_NaN();
    double mean1 = std::numeric_limits<double>::quiet_NaN();
};
PanelLogRatioDistribution panelLogRatioDistribution(std::span<const LogRatioAtoms> atoms,
                                                    const LogRatioBins& bins,
                                                    const ExecutionSettings& execution = ExecutionSettings{});

struct PairOverviewSettings {
    int bins = 1 << 15;                  // fine bins, merged for display
    std::int64_t calledPoints = 2000;    // called pairs of the sample, the first in pair order
    std::int64_t otherPoints = 2000;     // about as many of the others: every k-th pair
    std::size_t tableRows = 2000;        // called pairs of the table, those of largest log LR
};

struct PairOverview {
    LogRatioBins bins;
    int loci = 0;
    // Pairs typed at one locus or more by the bin of their log LR, and of them those typed
    // at every locus (the pairs the analytical distribution is for).
    std::vector<std::int64_t> counts, fullCounts;
    std::int64_t pairs = 0, typedPairs = 0, fullPairs = 0, calledPairs = 0;
    // The sample: the first calledPoints called pairs and the uncalled pairs whose linear
    // pair index is a multiple of sampleStep (typed at one locus or more), in pair order.
    std::int64_t sampleStep = 1;
    std::int64_t sampledCalled = 0, sampledOthers = 0;
    std::vector<PairRow> sample;
    // The called pairs that pass the table's filter: how many, and the tableRows of largest
    // log LR (ties: the first in pair order), largest first.
    std::int64_t tablePairs = 0;
    std::vector<PairRow> table;
};

// Bytes the overview and the distribution hold at most: the bins, the rows, the exact sum
// of atoms (the grids have no more points than the bins; each locus's atoms are no more
// than its likelihood-ratio table, which the run held before), for the check before
// computing.
double pairOverviewBytes(const PairOverviewSettings& settings = PairOverviewSettings{});

// Gathers a PairOverview from every row of a scan of `range` (give the scan no filter:
// the counts are of every pair). The table keeps the called pairs that also pass
// `tableFilter`, as the TSV does. Everything is done in write(), in pair order, so nothing
// depends on the threads; the memory is fixed when it is made.
class PairOverviewSink : public PairSink {
public:
    PairOverviewSink(const PairScan& scan, const LogRatioBins& bins, PairRange range,
                     const PairFilter& tableFilter,
                     const PairOverviewSettings& settings = PairOverviewSettings{});
    void write(const PairBatch& batch) override;
    // The overview so far, its table in order.
    PairOverview overview() const;

private:
    PairOverview o_;
    std::int64_t individuals_ = 0;
    PairFilter filter_;
    PairOverviewSettings settings_;
    std::vector<PairRow> heap_;  // the table's rows, the weakest on top
};

}  // namespace velkonar
