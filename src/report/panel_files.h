// The files of a panel design: its rows as TSV, a plot of power against panel size, an
// input file of one strategy's panel, and the console summary.
#pragma once

#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include "common/records.h"
#include "panel/panel.h"

namespace velkonar {

// Tab-separated rows: strategy, k, locus, then the panel's measures (Threshold, Power,
// [SimuThreshold, SimuPower,] ExclProb, the estimator precisions RMSD_*), one row per
// strategy and k computed, then one row per strategy named target:<strategy> with k the
// smallest panel reaching the target power (NA: none among the rows from k = 1 without a
// gap) and Power that of all loci, then one row stop:<strategy> for each strategy whose
// rows end before L - 1, with k its last row before L and the reason in the locus column.
// The locus column holds the locus added at k, or, for a panel that is not the previous
// row's plus one locus, its loci in selection order separated by commas (ALL for the whole
// panel). Full precision, NA for undetermined values. When the simulated test cannot answer
// (simulatedTestUndetermined), its columns are NA and a last column simulation_note says
// why.
void writePanelTsv(std::ostream& out, const Panel& panel, const RunResults& finished);

// Power against k for every strategy (greedy drawn last), the target power as a line.
void writePanelPlot(std::ostream& out, const Panel& panel, const RunResults& finished);

// An input file of the run's settings with the k loci of a strategy's panel, in selection
// order (the whole panel, k = L, in input order, as it was read), ready to run.
void writePanelInput(std::ostream& out, const Panel& panel, const RunResults& finished,
                     const std::string& strategy, std::size_t k);

// Why a strategy's rows end before L - 1, in words.
std::string panelStopReason(const PanelStrategy& strategy, const Panel& panel);

// The console summary: per strategy the smallest panel reaching the target power and the
// power with all loci.
std::vector<std::string> panelSummaryLines(const Panel& panel, const RunResults& finished);

// When no strategy reaches the target power: what all loci give and how many loci of their
// average quality would reach it, extrapolated and said so. None when a strategy reaches it.
std::optional<std::string> panelTargetHint(const Panel& panel, const RunResults& finished);

}  // namespace velkonar
