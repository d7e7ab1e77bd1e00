// The check of a run's predictions on pairs of known relationship: pairs made by gene
// dropping are put through the pairs code (the run's tables, the exact threshold, the
// weighted estimates), and what they show is set beside what the run predicts: the share
// called relationship 1 beside the test's power and size, the estimates' mean, SD and RMSE
// beside their exact moments given the relationship's coefficients, and each locus's
// single-locus precision beside its RMSD_* value. Everything observed comes with its Monte
// Carlo standard error, so that a prediction off by more than three of them stands out.
#pragma once

#include <array>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "common/records.h"
#include "pairs/pair_genotypes.h"
#include "pairs/pair_scan.h"
#include "simulate/gene_dropping.h"

namespace velkonar {

// One relationship's simulated pairs.
struct PairGroup {
    Pedigree pedigree;
    std::int64_t count = 0;
};

struct CheckRequest {
    // The simulation: loci, positions (empty: unlinked), founders and seed. With positions
    // the pairs are made twice, unlinked and linked, from the same streams.
    SimulationSettings simulation;
    std::vector<PairGroup> groups;
    // Pairs per locus for the single-locus precisions, their IBD coefficients drawn from the
    // run's prior (0: no locus table).
    std::int64_t locusPairs = 10000;
};

inline constexpr double kNoValue = std::numeric_limits<double>::quiet_NaN();

// One line of the check: an observed value with its standard error beside the predicted
// one (NaN: no prediction), z = (observed - predicted) / the standard error of the
// difference (for shares the binomial one at the predicted share).
struct CheckRow {
    std::string table;         // "calls", "estimates" or "loci"
    std::string linkage;       // "unlinked" or "linked"; the loci table: "unlinked"
    std::string relationship;  // the group's name; the loci table: "prior"
    std::string estimator = "-";    // LL QG R LR W; the calls table: "-"
    std::string locus = "-";        // the loci table's locus; else "-"
    std::string quantity;           // called_1, mean_log_lr, sd_log_lr, mean, sd, rmse, precision
    std::string predictedBy = "-";  // Power, significance, atoms, moments, RMSD, or "-"
    std::int64_t pairs = 0;
    double observed = kNoValue;
    double standardError = kNoValue;
    double predicted = kNoValue;
    double z = kNoValue;
    bool off() const { return z == z && (z > 3.0 || z < -3.0); }
};

// Bins of log LR shared by every group: [low, high) in `bins` equal bins, values beyond
// counted in the end bins. The range holds 99.8 % of all pairs and the threshold.
struct LogRatioBins {
    double low = 0.0, high = 1.0;
    int bins = 40;
    int binOf(double logRatio) const;
};

// What each simulated pair showed, for plots: per group (in request order) and linkage.
struct GroupValues {
    std::string relationship;
    std::string linkage;
    Relationship coefficients;
    std::vector<double> logLikelihoodRatio;
    std::array<std::vector<double>, 5> estimates;  // NaN where undetermined
    std::vector<std::int64_t> binCounts;  // log LR in the check's bins
    // For relationship 1 or 2: the share of pairs each bin holds under the run's model with
    // unlinked loci, from the exact per-locus distributions of log LR (lrtest's atoms)
    // summed on a grid of 1/32 of a bin; empty for other relationships.
    std::vector<double> predictedShares;
};

struct SimulationCheck {
    std::vector<CheckRow> rows;  // calls, then estimates, then loci
    std::vector<GroupValues> values;
    double logThreshold = kNoValue;  // the whole panel's
    std::array<bool, 5> estimatorUsed{};  // some locus weighs it
    LogRatioBins bins;
};

// The run's finished results (computeResults) give the tables, the thresholds, the weights
// and the predictions; nothing depends on the threads of `execution`.
SimulationCheck checkPredictions(const RunResults& results, const CheckRequest& request,
                                 const ExecutionSettings& execution = ExecutionSettings{});

// The pairs of one linkage as the pairs code reads them: individuals 2p and 2p + 1 form
// pair p, the groups one after another; pair p of the whole simulation is made with index
// p. `positions` as SimulationSettings::positions.
PairGenotypes simulatedGenotypes(const CheckRequest& request,
                                 const ExecutionSettings& execution = ExecutionSettings{});

// The run's relationship that a group's coefficients are (first match), or -1.
int relationshipIndex(const RunParameters& run, const Relationship& coefficients);

const char* estimatorLabel(int estimator);  // "LL", ...

}  // namespace velkonar
