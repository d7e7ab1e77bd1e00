// The computing functions of the measure table's rows whose measures come from the
// analyses together (several values at once, the run's threads or its random streams):
// thin adapters from the table's uniform signatures to the analyses.
#pragma once

#include <span>
#include <string>

#include "common/records.h"

namespace velkonar {

struct MeasureContext;

// The five estimator precisions, RelatednessEstimator order.
void fillEstimatorPrecision(const LocusData& locus, const MeasureContext& context,
                            std::span<double> slots);
void fillRelatednessInformativeness(const LocusData& locus, const MeasureContext& context,
                                    std::span<double> slots);
// Threshold and power of the test, analytical and simulated, of one locus and over loci.
void fillRatioTest(const LocusData& locus, const MeasureContext& context, std::span<double> slots);
void fillSimulatedRatioTest(const LocusData& locus, const MeasureContext& context,
                            std::span<double> slots);
void ratioTestOverLoci(std::span<const LocusData> loci, std::span<const LocusResults> perLocus,
                       const MeasureContext& context, std::span<double> slots);
void simulatedRatioTestOverLoci(std::span<const LocusData> loci,
                                std::span<const LocusResults> perLocus,
                                const MeasureContext& context, std::span<double> slots);
// The false-positive rate at the accurate threshold by importance sampling, and its standard
// error.
void fillImportanceFalsePositiveRate(const LocusData& locus, const MeasureContext& context,
                                     std::span<double> slots);
void importanceFalsePositiveRateOverLoci(std::span<const LocusData> loci,
                                         std::span<const LocusResults> perLocus,
                                         const MeasureContext& context, std::span<double> slots);
// Multilocus exclusion probability of the per-locus values, by the dominance rule.
void exclusionOverLoci(std::span<const LocusData> loci, std::span<const LocusResults> perLocus,
                       const MeasureContext& context, std::span<double> slots);

// The exact precision of each estimator's estimate weighted over the loci by their
// precisions (the per-locus RMSD_* values), into five slots.
void weightedPrecisionOverLoci(std::span<const LocusData> loci,
                               std::span<const LocusResults> perLocus,
                               const MeasureContext& context, std::span<double> slots);

// Peak memory of the analyses that hold tables, on as many threads as the machine has (the
// most a run uses): the largest over the loci for r_Infor, the test of these loci together.
double relatednessMemoryNeed(std::span<const LocusData> loci, const RunParameters& run);
double ratioTestMemoryNeed(std::span<const LocusData> loci, const RunParameters& run);

}  // namespace velkonar

namespace velkonar {

enum class Measure : int;
struct TestValues;
struct SimulatedValues;

// The test's values in their slots, and the analytical power read back: for the analyses
// that combine loci themselves (panel design).
void storeTestValues(LocusResults& results, const TestValues& exact);
void storeSimulatedTestValues(LocusResults& results, const SimulatedValues& simulated);
double analyticalPower(const LocusResults& results);

// Whether the simulated threshold and power cannot answer: at a significance level of at
// most 1/replicates the top bin of the simulated null ratios alone reaches the level, so the
// threshold is that ratio plus a constant and the power 0, whatever the loci. The results
// file keeps those numbers; the other outputs show the values as undetermined with
// simulationUndeterminedReason.
bool simulatedTestUndetermined(const RunParameters& run);
std::string simulationUndeterminedReason(const RunParameters& run);
// Whether the measure is one of the simulated ones (its row needs the simulation).
bool isSimulatedMeasure(Measure m);
TestValues testValuesOf(const LocusResults& results);
// The precision (1/MSD) of an estimator (a RelatednessEstimator value) at a locus.
double estimatorPrecisionOf(const LocusResults& results, int estimator);

// The multilocus values of the panel's measures that come from per-locus values (not from
// the test) over `loci`, whose results are `perLocus`, both in input order.
void combinePanelValues(const RunParameters& run, std::span<const LocusData> loci,
                        std::span<const LocusResults> perLocus, LocusResults& into);

}  // namespace velkonar
