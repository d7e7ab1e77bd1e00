// The files of a panel design: its rows as TSV, a plot of power against panel size, an
// input file of one strategy's panel, and the console summary.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

#include "common/records.h"
#include "panel/panel.h"

namespace velkonar {

// Tab-separated rows: strategy, k, locus, then the panel's measures (Threshold, Power,
// [SimuThreshold, SimuPower,] ExclProb, the estimator precisions RMSD_*), one row per
// strategy and k, then one row per strategy named target:<strategy> with k the smallest
// panel reaching the target power (NA: none) and Power that of all loci. Full precision,
// NA for undetermined values.
void writePanelTsv(std::ostream& out, const Panel& panel, const RunResults& finished);

// Power against k for every strategy (greedy drawn last), the target power as a line.
void writePanelPlot(std::ostream& out, const Panel& panel, const RunResults& finished);

// An input file of the run's settings with the k loci of a strategy's panel, in selection
// order (the whole panel, k = L, in input order, as it was read), ready to run.
void writePanelInput(std::ostream& out, const Panel& panel, const RunResults& finished,
                     const std::string& strategy, std::size_t k);

// The console summary: per strategy the smallest panel reaching the target power and the
// power with all loci.
std::vector<std::string> panelSummaryLines(const Panel& panel, const RunResults& finished);

}  // namespace velkonar
