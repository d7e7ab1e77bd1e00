// The table of per-locus measures: one row per measure with what the run, the results file
// and the exports need to know about it — labels, rank rule, how its column is summarised,
// its multilocus value, which runs and loci have it and, for a measure of one value from
// the locus alone, the function that computes it. Ranking, column summaries, correlations,
// the results file and the exports loop over these rows; a new measure is its function in
// its subsystem, one identifier and one row here.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <vector>

#include "common/records.h"
#include "numeric/random.h"

namespace velkonar {

// Identifier of a measure: its row of the table and its slot in LocusResults::values.
// The order is the order of the measures in every output.
enum class Measure : int {
    RelationshipInformativeness,
    PrecisionLL,  // precision 1/MSD of each relatedness estimator, RelatednessEstimator order
    PrecisionQG,
    PrecisionR,
    PrecisionLR,
    PrecisionW,
    Threshold,
    Power,
    RandomizedPower,  // accurate test only: the power of the test of size exactly alpha
    SimulatedThreshold,
    SimulatedPower,
    // --simulation importance only: the false-positive rate at the accurate threshold.
    ImportanceFalsePositiveRate,
    ImportanceStandardError,
    RelatednessInformativeness,
    ExclusionProbability,
    // Shown on request only (MeasureRow::onRequest): diversity, then non-exclusion.
    ExpectedHeterozygosity,
    EffectiveAlleleCount,
    PolymorphicInformationContent,
    NonExclusionFirstParent,
    NonExclusionSecondParent,
    NonExclusionParentPair,
    NonExclusionIdentity,
    NonExclusionSibIdentity,
    // Shown with --extra-measures itself only (MeasureRow::onExplicitRequest), over all loci
    // only (MeasureRow::multilocusOnly): the exact precision of each estimator's estimate
    // weighted over the loci by their precisions, RelatednessEstimator order.
    WeightedPrecisionLL,
    WeightedPrecisionQG,
    WeightedPrecisionR,
    WeightedPrecisionLR,
    WeightedPrecisionW,
    Count  // not a measure: new measures go above it
};
inline constexpr std::size_t kMeasureCount = static_cast<std::size_t>(Measure::Count);
static_assert(kMeasureCount <= kMeasureSlots, "LocusResults needs more value slots");

inline double& valueOf(LocusResults& results, Measure m) {
    return results.values[static_cast<std::size_t>(m)];
}
inline double valueOf(const LocusResults& results, Measure m) {
    return results.values[static_cast<std::size_t>(m)];
}

// The precision measure of an estimator (a RelatednessEstimator value).
constexpr Measure precisionOf(int estimator) {
    return static_cast<Measure>(static_cast<int>(Measure::PrecisionLL) + estimator);
}

// The weighted multilocus precision measure of an estimator.
constexpr Measure weightedPrecisionOf(int estimator) {
    return static_cast<Measure>(static_cast<int>(Measure::WeightedPrecisionLL) + estimator);
}

// Scale below which a column's spread or largest value counts as none when deciding
// whether it can rank the loci: the analyses themselves treat anything smaller as nothing
// (x ln x terms are formed only above it, alleles rarer than it are removed from the input).
inline constexpr double kNegligibleValue = 1e-20;

// How the loci are ranked under a measure. A ranked measure gives rank 1 to the best
// value, the largest unless the rule says smallest, and rank 0 to negative values; its
// column test may rank no locus at all.
enum class RankRule {
    NotRanked,
    Always,
    WhenSpread,           // no rank when largest - smallest < kNegligibleValue
    WhenLargestPositive,  // no rank when the largest value is not above kNegligibleValue
    SmallestFirstWhenSpread,  // rank 1 to the smallest value >= 0; spread test of WhenSpread
};

// Which loci count in a column's mean and standard deviation.
enum class SummaryCount {
    EveryLocus,      // the measure has no undetermined mark of its own
    DeterminedOnly,  // values >= 0 only
};

// Where a measure's multilocus value comes from.
enum class MultilocusRule {
    None,
    FromMultilocusEntry,  // computed by the run over all loci together (LocusResults entry 0)
    CombinedOverLoci,     // formed from the per-locus values by the row's combine function
};

enum class MarkerTypes { Any, CodominantOnly };

// A dyad-type set; bit (1 << value of DyadType).
enum DyadTypeSet : unsigned {
    kHaploidPairs = 1u << static_cast<int>(DyadType::HH),
    kMixedPairs = 1u << static_cast<int>(DyadType::DH),
    kDiploidPairs = 1u << static_cast<int>(DyadType::DD),
    kEveryDyadType = kHaploidPairs | kMixedPairs | kDiploidPairs,
};

// What a measure's functions are given beside the loci.
struct MeasureContext {
    const RunParameters& run;
    ExecutionSettings execution;
    RandomStreams* streams = nullptr;  // for the rows that draw random numbers
};

struct MeasureRow {
    Measure id = Measure::RelationshipInformativeness;
    const char* label = "";       // results-file column label, as printed
    const char* exportName = "";  // column name of the TSV and JSON exports
    bool inResultsFile = true;    // false: the exports only
    // Shown only when asked for (--extra-measures, --extra), so that the exports of a plain
    // run keep their columns; never in the results file.
    bool onRequest = false;
    // Shown only when --extra-measures itself is given, not with the measures --extra
    // implies, so that the report and exports of --extra keep the columns they have had;
    // never in the results file.
    bool onExplicitRequest = false;
    // A value of all loci together only: the per-locus outputs (the per-locus TSV, the
    // JSON's loci, column summaries and correlations, the per-locus tables of the extra
    // report and the page) leave the measure out; the multilocus ones show it.
    bool multilocusOnly = false;
    RankRule rank = RankRule::NotRanked;
    SummaryCount summary = SummaryCount::DeterminedOnly;
    MultilocusRule multilocus = MultilocusRule::None;
    // CombinedOverLoci: the multilocus value from the per-locus values of loci 1..L in
    // order (undetermined ones included); no value when it cannot be formed.
    std::optional<double> (*combine)(std::span<const double> perLocus) = nullptr;
    // The results file's multilocus line, trailing blanks included; null: no line.
    const char* multilocusLabel = nullptr;
    unsigned dyadTypes = kEveryDyadType;
    // Loci of other marker types keep the undetermined mark. Finer cases are the computing
    // function's: a dominant DD or DH locus has only the LL precision.
    MarkerTypes markers = MarkerTypes::Any;
    bool needsSimulation = false;            // only when simulationReplicates >= 1
    bool needsAccurateTest = false;          // only with the accurate likelihood-ratio test
    bool needsImportanceSimulation = false;  // only with --simulation importance
    // How the run computes the measure, announcing `analysis` before it (and naming it when
    // memory runs out). A measure of one value from the locus and the run alone has
    // `compute`; one computed together with others, or using the run's threads or random
    // streams, has `fill`, which fills `slotCount` slots from its own on (the measures after
    // it that it fills have neither). Null both: the measure is computed over all loci only
    // or combined from the per-locus values.
    double (*compute)(const LocusData& locus, const RunParameters& run) = nullptr;
    void (*fill)(const LocusData& locus, const MeasureContext& context,
                 std::span<double> slots) = nullptr;
    int slotCount = 1;
    const char* analysis = nullptr;
    // The multilocus value(s) over all loci (FromMultilocusEntry), into the same slots of
    // the multilocus entry; with `overLociUsesPerLocus` computed once the per-locus values
    // are known (`perLocus` is empty otherwise).
    void (*overLoci)(std::span<const LocusData> loci, std::span<const LocusResults> perLocus,
                     const MeasureContext& context, std::span<double> slots) = nullptr;
    bool overLociUsesPerLocus = false;
    // Draws from the run's random streams: computed one locus after another in locus order,
    // then over all loci, so that every draw keeps its place whatever the threads.
    bool drawsRandomNumbers = false;
    // Peak memory of the computation for these loci (one locus, or all of them for the
    // multilocus value), in bytes; null for measures that need next to nothing.
    double (*peakBytes)(std::span<const LocusData> loci, const RunParameters& run) = nullptr;
    // Column of the panel's rows (1, 2, ...; 0: not shown there): a value of the panel's
    // loci together, from the test of the panel, or formed by `overLoci` from the per-locus
    // values when overLociUsesPerLocus, else by `combine`.
    int panelColumn = 0;
    // A measure on request: its note in the extra report (what it is, its source, which
    // value is better, how the multilocus value is formed).
    const char* description = nullptr;
    // The page's line of the multilocus value: `pageLabel`, shown in `pageOrder` before the
    // others (1, 2, ...); without a label, the combination ("Sum", "Mean", "Product")
    // and the export name, e.g. "Mean of He".
    const char* pageLabel = nullptr;
    int pageOrder = 0;
    const char* combination = nullptr;
    // What the measure is, for readers of the page (its legend and column tooltips); which
    // value is better follows from the rank rule (betterValue).
    const char* meaning = nullptr;
};

// Which value of a measure is better, as its rank rule has it: the unranked thresholds
// have no better value.
enum class Better { Larger, Smaller, Neither };
constexpr Better betterValue(const MeasureRow& row) {
    if (row.rank == RankRule::NotRanked) return Better::Neither;
    return row.rank == RankRule::SmallestFirstWhenSpread ? Better::Smaller : Better::Larger;
}

// The rows in Measure order.
std::span<const MeasureRow> measureTable();

const MeasureRow& measureRow(Measure m);

// Whether runs of this dyad type and simulation setting have the measure.
bool runHasMeasure(const MeasureRow& row, const RunParameters& run);

// Whether a locus of this marker type can have a value of the measure.
bool locusHasMeasure(const MeasureRow& row, const LocusData& locus);

// Which output a list of measures is for.
enum class MeasureOutput {
    ResultsFile,
    Exports,                   // the measures not on request
    ExportsWithExtraMeasures,  // the measures on request too; what --extra implies
    ExportsWithEveryMeasure,   // every measure of the run: --extra-measures itself
};

// The measures of a run that the output shows, in table order.
std::vector<Measure> measuresOf(const RunParameters& run, MeasureOutput output);

// The measures of a panel's rows, in their column order; the simulated ones only when the
// panel is simulated.
std::vector<Measure> panelMeasures(const RunParameters& run, bool simulated);

// Sum of the per-locus values above 0, in locus order; no value when there are no loci or
// every value is negative (every locus undetermined).
std::optional<double> sumOfPositiveValues(std::span<const double> perLocus);

// Mean and product of the values >= 0 (the loci that have the measure), in locus order; no
// value when no locus has one.
std::optional<double> meanOfDeterminedValues(std::span<const double> perLocus);
std::optional<double> productOfDeterminedValues(std::span<const double> perLocus);

}  // namespace velkonar
