// The pairs of a genotype file as one self-contained HTML page, in the style of the run's
// page: the summary numbers, the histogram of log LR against the analytical distributions
// of the whole panel under relationships 1 and 2, a scatter of a relatedness estimate
// against log LR coloured by call, and the called pairs as a sortable table.
#pragma once

#include <array>
#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

#include "common/records.h"
#include "pairs/pair_overview.h"
#include "pairs/pair_scan.h"

namespace velkonar {

struct PairsPageContext {
    std::string inputName;  // the genotype file
    std::string tsvName;
    std::string version;
    RunParameters run;
    std::vector<std::string> relationshipLabels;
    std::int64_t individuals = 0;
    int loci = 0;
    int part = 1, parts = 1;
    std::int64_t allPairs = 0;  // of every individual, whatever the part
    ScanSummary summary;
    std::array<std::int64_t, 3> pairsByMethod{};  // ThresholdMethod order
    double panelLogThreshold = 0.0;               // NaN when undetermined
    std::array<double, 5> panelPrecision{};       // kUndetermined where no locus has it
    PairFilter filter;                            // of the TSV's rows
};

// One bar of the histogram as the page draws it: the pairs whose log LR is in [low, high),
// of them those typed at every locus, and the numbers of those the whole panel's
// distributions give under relationships 1 and 2.
struct HistogramBar {
    double low = 0.0, high = 0.0;
    std::int64_t count = 0, fullCount = 0;
    double expected1 = 0.0, expected2 = 0.0;
};

// The fine bins merged into about `bars` bars over the bins holding pairs and the bulk of
// both distributions (all but 1e-4 at either end). Every pair counted is in a bar.
std::vector<HistogramBar> histogramBars(const PairOverview& overview,
                                        const PanelLogRatioDistribution& distribution, int bars = 80);

// The estimator the scatter shows: the one of largest panel precision (W among equals).
int scatterEstimator(const std::array<double, 5>& panelPrecision);

void writePairsPage(std::ostream& out, const PairsPageContext& context,
                    const std::vector<std::string>& ids, const PairOverview& overview,
                    const PanelLogRatioDistribution& distribution);

}  // namespace velkonar
