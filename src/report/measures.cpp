/*
 * Keeps one compile-time table describing each measure: its labels, ranking rule, multilocus rule
 * and the runs and loci it applies to. A row's position is its identifier, so a lookup is plain
 * indexing, and a static assertion guards that order. measuresOf filters the table by the run's
 * parameters and the kind of output, while locusHasMeasure settles separately whether a single
 * locus has the value.
 */
#include "report/measures.h"

#include <algorithm>
#include <array>

#include "relationship/exclusion.h"
#include "relationship/relationship_informativeness.h"

namespace velkonar {
namespace {

// An estimator precision: ranked when the column spreads, summed over loci.
constexpr MeasureRow precisionRow(Measure id, const char* label, const char* exportName,
                                  const char* multilocusLabel, unsigned dyadTypes) {
    // Fields not named here, such as .compute and .markers, keep the defaults of MeasureRow, so
    // the precision rows differ only in identifier, texts and dyad types.
    return {.id = id,
            .label = label,
            .exportName = exportName,
            .rank = RankRule::WhenSpread,
            .multilocus = MultilocusRule::CombinedOverLoci,
            .combine = sumOfPositiveValues,
            .multilocusLabel = multilocusLabel,
            .dyadTypes = dyadTypes};
}

constexpr unsigned kPairsWithADiploid = kMixedPairs | kDiploidPairs;

// Rows must stand in the order of the Measure identifiers. That order is also the order in which
// measuresOf lists them, so it reaches whatever iterates over its result.
constexpr std::array<MeasureRow, kMeasureCount> kTable{{
    {.id = Measure::RelationshipInformativeness,
     .label = "R_Infor",
     .exportName = "R_Infor",
     .rank = RankRule::WhenSpread,
     .summary = SummaryCount::EveryLocus,
     .compute = computeRelationshipInformativeness,
     .analysis = "informativeness for relationship"},
    precisionRow(Measure::PrecisionLL, "RMSD(LL)", "RMSD_LL", "MultiLocus RMSD (LL estimator): ",
                 kEveryDyadType),
    precisionRow(Measure::PrecisionQG, "RMSD(QG)", "RMSD_QG", "MultiLocus RMSD (QG estimator): ",
                 kEveryDyadType),
    precisionRow(Measure::PrecisionR, "RMSD(R)", "RMSD_R", "MultiLocus RMSD (R estimator):  ",
                 kEveryDyadType),
    precisionRow(Measure::PrecisionLR, "RMSD(LR)", "RMSD_LR", "MultiLocus RMSD (LR estimator): ",
                 kPairsWithADiploid),
    precisionRow(Measure::PrecisionW, "RMSD(W)", "RMSD_W", "MultiLocus RMSD (W estimator):  ",
                 kDiploidPairs),
    {.id = Measure::Threshold,
     .label = "Threshould",
     .exportName = "Threshold",
     .multilocus = MultilocusRule::FromMultilocusEntry,
     .multilocusLabel = "MultiLocus Threshould (Analytical) for likelihood ratio test:  "},
    {.id = Measure::Power,
     .label = "Power",
     .exportName = "Power",
     .rank = RankRule::Always,
     .multilocus = MultilocusRule::FromMultilocusEntry,
     .multilocusLabel = "MultiLocus Power (Analytical) for likelihood ratio test:       "},
    {.id = Measure::SimulatedThreshold,
     .label = "SimuThrshld",
     .exportName = "SimuThreshold",
     .multilocus = MultilocusRule::FromMultilocusEntry,
     .multilocusLabel = "MultiLocus Threshould (simulation) for likelihood ratio test:  ",
     .needsSimulation = true},
    {.id = Measure::SimulatedPower,
     .label = "SimuPower",
     .exportName = "SimuPower",
     .rank = RankRule::Always,
     .multilocus = MultilocusRule::FromMultilocusEntry,
     .multilocusLabel = "MultiLocus Power (simulation) for likelihood ratio test:       ",
     .needsSimulation = true},
    {.id = Measure::RelatednessInformativeness,
     .label = "r_Infor",
     .exportName = "r_Infor",
     .rank = RankRule::Always},
    {.id = Measure::ExclusionProbability,
     .label = "ExclProb",
     .exportName = "ExclProb",
     .rank = RankRule::WhenLargestPositive,
     .multilocus = MultilocusRule::FromMultilocusEntry,
     .multilocusLabel = "MultiLocus parentage exclusion probability (No typing errors): ",
     .markers = MarkerTypes::CodominantOnly,
     .compute = [](const LocusData& locus, const RunParameters&) {
         return computeExclusionProbability(locus.frequencies);
     },
     .analysis = "parentage exclusion probability"},
}};

// Evaluated at compile time: a row that is moved, or inserted out of step with the enumeration,
// stops the build instead of making measureRow return another measure's row.
constexpr bool rowsInIdentifierOrder() {
    for (std::size_t i = 0; i < kTable.size(); ++i)
        if (kTable[i].id != static_cast<Measure>(i)) return false;
    return true;
}
static_assert(rowsInIdentifierOrder(), "measureRow() indexes the table by identifier");

}  // namespace

// The span views a constant with static storage, so it stays valid for the whole program and
// callers need not copy the rows.
std::span<const MeasureRow> measureTable() { return kTable; }

// There is no range check: m must be the identifier of a row.
const MeasureRow& measureRow(Measure m) { return kTable[static_cast<std::size_t>(m)]; }

bool runHasMeasure(const MeasureRow& row, const RunParameters& run) {
    // dyadTypes is a bit mask with one bit per DyadType value, so a dyad type of value 2 is tested
    // with 1u << 2, which is 4.
    const bool dyadType = (row.dyadTypes & (1u << static_cast<int>(run.dyadType))) != 0;
    return dyadType && (!row.needsSimulation || run.simulationReplicates >= 1);
}

bool locusHasMeasure(const MeasureRow& row, const LocusData& locus) {
    return row.markers == MarkerTypes::Any || locus.dominance == 1;
}

std::vector<Measure> measuresOf(const RunParameters& run, MeasureOutput output) {
    std::vector<Measure> measures;
    for (const MeasureRow& row : kTable)
        if (runHasMeasure(row, run) && (output == MeasureOutput::Exports || row.inResultsFile))
            measures.push_back(row.id);
    return measures;
}

// Negative entries are left out of the sum but do not spoil it: {-1, 0.2, 0.3} gives 0.5. With no
// locus, or with every value below zero, there is no result. A largest value of exactly zero still
// counts as a result, so {-1, 0} gives 0.
std::optional<double> sumOfPositiveValues(std::span<const double> perLocus) {
    if (perLocus.empty()) return std::nullopt;
    if (*std::max_element(perLocus.begin(), perLocus.end()) < 0.0) return std::nullopt;
    double sum = 0.0;
    for (const double v : perLocus)
        if (v > 0.0) sum += v;
    return sum;
}

}  // namespace velkonar
