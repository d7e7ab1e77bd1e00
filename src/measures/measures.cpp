/*
 * Holds the constant table that describes each measure, and answers from it which measures a run,
 * a locus, an output or a panel has. Small constexpr builders make the rows that share a pattern,
 * and two static_asserts check the finished table, so a misplaced row stops the build. Rows carry
 * function pointers: compute or fill for one locus, overLoci for all loci together, and combine
 * for folding per-locus values, the combine functions being defined at the end. The two list
 * builders pass rows through runHasMeasure() and add a filter of their own. Nothing here is
 * mutable; a measure's identifier, its row index and its value slot are one number, and the rest
 * relies on that.
 */
#include "measures/measures.h"

#include <algorithm>
#include <array>

#include "measures/measure_functions.h"
#include "relationship/diversity.h"
#include "relationship/exclusion.h"
#include "relationship/non_exclusion.h"
#include "relationship/relationship_informativeness.h"

namespace velkonar {
namespace {

// An estimator precision: ranked when the column spreads, summed over loci.
// The LL row computes all five, one slot each.
constexpr MeasureRow precisionRow(Measure id, const char* label, const char* exportName,
                                  const char* multilocusLabel, unsigned dyadTypes,
                                  const char* meaning) {
    // The LL row owns the computation for the whole group: its fill gets five consecutive slots,
    // PrecisionLL to PrecisionW, so those identifiers must stay adjacent and in this order. The
    // owner must also be present in every run that has one of the others, which holds because LL
    // is given kEveryDyadType.
    const bool first = id == Measure::PrecisionLL;
    // The panel column follows from the distance to PrecisionLL: LL gets 6 + 0 = 6 and W gets 6 +
    // 4 = 10, directly after the exclusion probability in column 5. Designated initializers have
    // to follow the member order of MeasureRow, so moving a member there means moving it in these
    // builders and in the table too.
    return {.id = id,
            .label = label,
            .exportName = exportName,
            .rank = RankRule::WhenSpread,
            .multilocus = MultilocusRule::CombinedOverLoci,
            .combine = sumOfPositiveValues,
            .multilocusLabel = multilocusLabel,
            .dyadTypes = dyadTypes,
            .fill = first ? fillEstimatorPrecision : nullptr,
            .slotCount = first ? 5 : 1,
            .analysis = first ? "estimator precision" : nullptr,
            .panelColumn = 6 + static_cast<int>(id) - static_cast<int>(Measure::PrecisionLL),
            .combination = "Sum",
            .meaning = meaning};
}

// A union of bits, so a run matches if its dyad type is either of the two; only haploid pairs are
// left out.
constexpr unsigned kPairsWithADiploid = kMixedPairs | kDiploidPairs;

// The exact precision of an estimator's estimate weighted over the loci, for the estimators
// of the run's dyad type as their precision rows have them. A value of all loci only, shown
// with --extra-measures itself; the LL row computes all five, once the per-locus precisions
// (the weights) are known. Shown on the page after the test and exclusion, in estimator order.
constexpr MeasureRow weightedPrecisionRow(Measure id, const char* exportName, unsigned dyadTypes,
                                          const char* pageLabel, const char* meaning) {
    // Same ownership as in precisionRow(), but through overLoci instead of fill: the LL row writes
    // all five slots of the multilocus entry, and the other four rows name no function at all. The
    // five identifiers must therefore stay adjacent.
    const bool first = id == Measure::WeightedPrecisionLL;
    // Neither compute nor fill is set, so the table offers no way to get a per-locus value for
    // these rows. The rank stays NotRanked, for which betterValue() answers Neither. The page
    // order runs from 6 for LL to 10 for W, after the exclusion probability at 5.
    return {.id = id,
            .label = exportName,
            .exportName = exportName,
            .inResultsFile = false,
            .onExplicitRequest = true,
            .multilocusOnly = true,
            .multilocus = MultilocusRule::FromMultilocusEntry,
            .dyadTypes = dyadTypes,
            .slotCount = first ? 5 : 1,
            .analysis = first ? "precision of the weighted estimates" : nullptr,
            .overLoci = first ? weightedPrecisionOverLoci : nullptr,
            .overLociUsesPerLocus = first,
            .pageLabel = pageLabel,
            .pageOrder = 6 + static_cast<int>(id) - static_cast<int>(Measure::WeightedPrecisionLL),
            .meaning = meaning};
}

// The page's words for it, also the extra report's note.
#define WEIGHTED_PRECISION(estimator)                                                          \
    "precision of the " estimator " relatedness estimate weighted over the loci by their "     \
    "RMSD values, as velkonar pairs forms it: 1/E[(estimate - r)^2] over the prior and the "   \
    "genotypes, exact; the bias that typing errors give every locus does not average out, so " \
    "it is below the sum of the loci's RMSD values"

// The page's words for an estimator's precision, which the results file labels RMSD.
#define PRECISION(estimator)                                                                 \
    "precision of the " estimator " relatedness estimator: 1/MSD, the reciprocal of the mean " \
    "squared deviation of its estimate from the true relatedness, averaged over the prior "   \
    "and the genotypes (a precision, though labelled RMSD)"

using LocusMeasure = double (*)(const LocusData& locus, const RunParameters& run);

// A measure shown on request, from the frequencies alone: the label is the export name,
// the multilocus value is combined here (the results file has no line for it).
constexpr MeasureRow onRequestRow(Measure id, const char* name, RankRule rank,
                                  std::optional<double> (*combine)(std::span<const double>),
                                  const char* combination, MarkerTypes markers, LocusMeasure compute,
                                  const char* analysis, const char* description,
                                  const char* meaning) {
    // What is left at its default matters too: every dyad type is allowed and no simulation or
    // test flag is set, so runHasMeasure() is true for these rows in every run. Whether they
    // appear is decided by shows() through onRequest. With multilocusLabel null, the results file
    // gets no multilocus line.
    return {.id = id,
            .label = name,
            .exportName = name,
            .inResultsFile = false,
            .onRequest = true,
            .rank = rank,
            .multilocus = MultilocusRule::CombinedOverLoci,
            .combine = combine,
            .markers = markers,
            .compute = compute,
            .analysis = analysis,
            .description = description,
            // Named by the caller: comparing function pointers is no constant expression
            // under the sanitizers.
            .combination = combination,
            .meaning = meaning};
}

// Larger is better, the mean over loci.
constexpr MeasureRow diversityRow(Measure id, const char* name, MarkerTypes markers,
                                  LocusMeasure compute, const char* analysis,
                                  const char* description, const char* meaning) {
    // The function and the word "Mean" are passed side by side and nothing checks that they agree,
    // so change them together. The word is what the page prints for a row without a pageLabel.
    return onRequestRow(id, name, RankRule::WhenSpread, meanOfDeterminedValues, "Mean", markers,
                        compute, analysis, description, meaning);
}

// Smaller is better, the product over loci.
constexpr MeasureRow nonExclusionRow(Measure id, const char* name, MarkerTypes markers,
                                     LocusMeasure compute, const char* analysis,
                                     const char* description, const char* meaning) {
    // SmallestFirstWhenSpread does two jobs: it gives rank 1 to the smallest value and makes
    // betterValue() answer Smaller. As in diversityRow(), the combine function and its word have
    // to be kept in step by hand.
    return onRequestRow(id, name, RankRule::SmallestFirstWhenSpread, productOfDeterminedValues,
                        "Product", markers, compute, analysis, description, meaning);
}

// Only the value 1 counts as codominant, the same test as in locusHasMeasure(); any other value
// takes the dominant branch in the table's lambdas.
bool codominant(const LocusData& locus) { return locus.dominance == 1; }

// Rows must stand in the order of the Measure enumerators. Where one fill or overLoci serves
// several measures, the row that names it comes first and slotCount covers the rows after it:
// Threshold has 3 slots, for itself, Power and RandomizedPower. Inserting an enumerator inside
// such a group would shift the slots the function writes. The page order is independent of the
// table order: Power is 1 and Threshold 2, though Threshold's row comes first.
constexpr std::array<MeasureRow, kMeasureCount> kTable{{
    {.id = Measure::RelationshipInformativeness,
     .label = "R_Infor",
     .exportName = "R_Infor",
     .rank = RankRule::WhenSpread,
     .summary = SummaryCount::EveryLocus,
     .compute = computeRelationshipInformativeness,
     .analysis = "informativeness for relationship",
     .meaning = "informativeness for relationship: the mutual information (nats) between the "
                "candidate relationships, taken as equally likely, and the dyad's genotypes"},
    precisionRow(Measure::PrecisionLL, "RMSD(LL)", "RMSD_LL", "MultiLocus RMSD (LL estimator): ",
                 kEveryDyadType,
                 PRECISION("Lynch & Li")),
    precisionRow(Measure::PrecisionQG, "RMSD(QG)", "RMSD_QG", "MultiLocus RMSD (QG estimator): ",
                 kEveryDyadType,
                 PRECISION("Queller & Goodnight")),
    precisionRow(Measure::PrecisionR, "RMSD(R)", "RMSD_R", "MultiLocus RMSD (R estimator):  ",
                 kEveryDyadType,
                 PRECISION("Ritland")),
    precisionRow(Measure::PrecisionLR, "RMSD(LR)", "RMSD_LR", "MultiLocus RMSD (LR estimator): ",
                 kPairsWithADiploid,
                 PRECISION("Lynch & Ritland")),
    precisionRow(Measure::PrecisionW, "RMSD(W)", "RMSD_W", "MultiLocus RMSD (W estimator):  ",
                 kDiploidPairs,
                 PRECISION("Wang")),
    {.id = Measure::Threshold,
     .label = "Threshould",
     .exportName = "Threshold",
     .multilocus = MultilocusRule::FromMultilocusEntry,
     .multilocusLabel = "MultiLocus Threshould (Analytical) for likelihood ratio test:  ",
     .fill = fillRatioTest,
     .slotCount = 3,  // and Power, RandomizedPower
     .analysis = "likelihood-ratio test",
     .overLoci = ratioTestOverLoci,
     .peakBytes = ratioTestMemoryNeed,
     .panelColumn = 1,
     .pageLabel = "Threshold likelihood ratio (analytical)",
     .pageOrder = 2,
     .meaning = "likelihood ratio above which relationship 1 is called: the test calls "
                "relationship 1 (against relationship 2) when P(genotypes | 1) / "
                "P(genotypes | 2) exceeds it, at the significance level; exact"},
    {.id = Measure::Power,
     .label = "Power",
     .exportName = "Power",
     .rank = RankRule::Always,
     .multilocus = MultilocusRule::FromMultilocusEntry,
     .multilocusLabel = "MultiLocus Power (Analytical) for likelihood ratio test:       ",
     .panelColumn = 2,
     .pageLabel = "Power (analytical)",
     .pageOrder = 1,
     .meaning = "power of the likelihood-ratio test: the probability that it calls "
                "relationship 1 when the dyad is of relationship 1; exact"},
    {.id = Measure::RandomizedPower,
     .label = "RandPower",
     .exportName = "RandomizedPower",
     .inResultsFile = false,
     .multilocus = MultilocusRule::FromMultilocusEntry,
     .needsAccurateTest = true,
     .pageLabel = "Power of the randomized test (analytical)",
     .meaning = "power of the randomized likelihood-ratio test, whose size is exactly the "
                "significance level; with the accurate test"},
    {.id = Measure::SimulatedThreshold,
     .label = "SimuThrshld",
     .exportName = "SimuThreshold",
     .multilocus = MultilocusRule::FromMultilocusEntry,
     .multilocusLabel = "MultiLocus Threshould (simulation) for likelihood ratio test:  ",
     .needsSimulation = true,
     .fill = fillSimulatedRatioTest,
     .slotCount = 2,  // and SimuPower
     .analysis = "likelihood-ratio test",
     .overLoci = simulatedRatioTestOverLoci,
     .drawsRandomNumbers = true,
     .peakBytes = ratioTestMemoryNeed,
     .panelColumn = 3,
     .pageLabel = "Threshold likelihood ratio (simulated)",
     .pageOrder = 4,
     .meaning = "likelihood ratio above which relationship 1 is called (relationship 1 is "
                "called when the likelihood ratio exceeds it), by simulation"},
    {.id = Measure::SimulatedPower,
     .label = "SimuPower",
     .exportName = "SimuPower",
     .rank = RankRule::Always,
     .multilocus = MultilocusRule::FromMultilocusEntry,
     .multilocusLabel = "MultiLocus Power (simulation) for likelihood ratio test:       ",
     .needsSimulation = true,
     .panelColumn = 4,
     .pageLabel = "Power (simulated)",
     .pageOrder = 3,
     .meaning = "power of the likelihood-ratio test, by simulation"},
    {.id = Measure::ImportanceFalsePositiveRate,
     .label = "ImpFPR",
     .exportName = "ImportanceFPR",
     .inResultsFile = false,
     .multilocus = MultilocusRule::FromMultilocusEntry,
     .needsSimulation = true,
     .needsAccurateTest = true,
     .needsImportanceSimulation = true,
     .fill = fillImportanceFalsePositiveRate,
     .slotCount = 2,  // and its standard error
     .analysis = "importance sampling of the false-positive rate",
     .overLoci = importanceFalsePositiveRateOverLoci,
     .drawsRandomNumbers = true,
     .peakBytes = ratioTestMemoryNeed,
     .pageLabel = "False-positive rate at the threshold (importance sampling)",
     .meaning = "the false-positive rate at the threshold, by importance sampling; should "
                "equal the significance level"},
    {.id = Measure::ImportanceStandardError,
     .label = "ImpFPR_SE",
     .exportName = "ImportanceFPR_SE",
     .inResultsFile = false,
     .multilocus = MultilocusRule::FromMultilocusEntry,
     .needsSimulation = true,
     .needsAccurateTest = true,
     .needsImportanceSimulation = true,
     .pageLabel = "Its standard error",
     .meaning = "the standard error of the importance-sampling false-positive rate"},
    {.id = Measure::RelatednessInformativeness,
     .label = "r_Infor",
     .exportName = "r_Infor",
     .rank = RankRule::Always,
     .fill = fillRelatednessInformativeness,
     .analysis = "informativeness for relatedness",
     .peakBytes = relatednessMemoryNeed,
     .meaning = "informativeness for relatedness: the mutual information (nats) between the "
                "dyad's genotypes and its IBD coefficients under their prior"},
    {.id = Measure::ExclusionProbability,
     .label = "ExclProb",
     .exportName = "ExclProb",
     .rank = RankRule::WhenLargestPositive,
     .multilocus = MultilocusRule::FromMultilocusEntry,
     .multilocusLabel = "MultiLocus parentage exclusion probability (No typing errors): ",
     .markers = MarkerTypes::CodominantOnly,
     .compute = [](const LocusData& locus, const RunParameters&) {
         // The lambda adapts a function of the frequencies alone to the signature of compute. It
         // captures nothing, which is what lets it convert to a plain function pointer inside a
         // constexpr table.
         return computeExclusionProbability(locus.frequencies);
     },
     .analysis = "parentage exclusion probability",
     .overLoci = exclusionOverLoci,
     .overLociUsesPerLocus = true,
     .panelColumn = 5,
     .pageLabel = "Exclusion probability",
     .pageOrder = 5,
     .meaning = "parentage exclusion probability: the chance of excluding a falsely alleged "
                "parent, the other parent known (codominant loci, no typing errors)"},
    // A dominant locus has the measures of its two phenotype classes: He, NE_I, NE_SI.
    diversityRow(Measure::ExpectedHeterozygosity, "He", MarkerTypes::Any,
                 [](const LocusData& locus, const RunParameters&) {
                     // Both kinds of locus give a value, hence MarkerTypes::Any on this row. The
                     // branch is needed because the two functions treat the same frequencies
                     // differently, so a new measure for Any markers has to make this choice
                     // itself.
                     return codominant(locus) ? expectedHeterozygosity(locus.frequencies)
                                              : dominantPhenotypeDiversity(locus.frequencies);
                 },
                 "expected heterozygosity",
                 "expected heterozygosity 1 - sum p^2 (dominant loci: of the two phenotypes); "
                 "larger is better; multilocus: the mean",
                 "expected heterozygosity 1 \u2212 \u03a3p\u00b2 (dominant loci: of the two "
                 "phenotypes)"),
    diversityRow(Measure::EffectiveAlleleCount, "Ae", MarkerTypes::CodominantOnly,
                 [](const LocusData& locus, const RunParameters&) {
                     // There is no dominance test here: the row's CodominantOnly rule is what
                     // keeps dominant loci out. They stay at the undetermined mark and are then
                     // passed over by the mean.
                     return effectiveAlleleCount(locus.frequencies);
                 },
                 "effective number of alleles",
                 "effective number of alleles 1 / sum p^2; larger is better; multilocus: the mean",
                 "effective number of alleles 1 / \u03a3p\u00b2"),
    diversityRow(Measure::PolymorphicInformationContent, "PIC", MarkerTypes::CodominantOnly,
                 [](const LocusData& locus, const RunParameters&) {
                     return polymorphicInformationContent(locus.frequencies);
                 },
                 "polymorphic information content",
                 "polymorphic information content (Botstein et al. 1980); larger is better; "
                 "multilocus: the mean",
                 "polymorphic information content (Botstein et al. 1980)"),
    nonExclusionRow(Measure::NonExclusionFirstParent, "NE_1P", MarkerTypes::CodominantOnly,
                    [](const LocusData& locus, const RunParameters&) {
                        return nonExclusionFirstParent(locus.frequencies);
                    },
                    "non-exclusion probability (first parent)",
                    "non-exclusion probability, first parent, no parent known (Jamieson & Taylor "
                    "1997); smaller is better; multilocus: the product",
                    "non-exclusion probability of a first parent, no parent known (Jamieson & "
                    "Taylor 1997)"),
    nonExclusionRow(Measure::NonExclusionSecondParent, "NE_2P", MarkerTypes::CodominantOnly,
                    [](const LocusData& locus, const RunParameters&) {
                        // The multilocus value is the product of the per-locus ones, for example
                        // 0.8 and 0.5 give 0.4, whereas ExclProb gets its own from
                        // exclusionOverLoci.
                        return nonExclusionSecondParent(locus.frequencies);
                    },
                    "non-exclusion probability (second parent)",
                    "non-exclusion probability, second parent, the other known (1 - ExclProb); "
                    "smaller is better; multilocus: the product",
                    "non-exclusion probability of a second parent, the other known "
                    "(1 \u2212 ExclProb)"),
    nonExclusionRow(Measure::NonExclusionParentPair, "NE_PP", MarkerTypes::CodominantOnly,
                    [](const LocusData& locus, const RunParameters&) {
                        return nonExclusionParentPair(locus.frequencies);
                    },
                    "non-exclusion probability (parent pair)",
                    "non-exclusion probability, a parent pair; smaller is better; multilocus: the "
                    "product",
                    "non-exclusion probability of a parent pair"),
    nonExclusionRow(Measure::NonExclusionIdentity, "NE_I", MarkerTypes::Any,
                    [](const LocusData& locus, const RunParameters&) {
                        // The same choice by dominance as for He; a dominant locus thus
                        // contributes a factor to the product instead of being skipped.
                        return codominant(locus) ? identityOfUnrelated(locus.frequencies)
                                                 : dominantIdentityOfUnrelated(locus.frequencies);
                    },
                    "probability of identity",
                    "probability of identity (PID) of two unrelated individuals (dominant loci: "
                    "of the phenotypes); smaller is better; multilocus: the product",
                    "probability of identity (PID): the chance that two unrelated individuals have "
                    "one genotype (dominant loci: one phenotype)"),
    nonExclusionRow(Measure::NonExclusionSibIdentity, "NE_SI", MarkerTypes::Any,
                    [](const LocusData& locus, const RunParameters&) {
                        return codominant(locus) ? identityOfFullSibs(locus.frequencies)
                                                 : dominantIdentityOfFullSibs(locus.frequencies);
                    },
                    "probability of identity of full sibs",
                    "probability of identity of two full sibs (PIDsib; dominant loci: of the "
                    "phenotypes); smaller is better; multilocus: the product",
                    "probability of identity of two full sibs (PIDsib; dominant loci: of the "
                    "phenotypes)"),
    weightedPrecisionRow(Measure::WeightedPrecisionLL, "WRMSD_LL", kEveryDyadType,
                         "Precision of the weighted LL estimate",
                         WEIGHTED_PRECISION("Lynch & Li")),
    weightedPrecisionRow(Measure::WeightedPrecisionQG, "WRMSD_QG", kEveryDyadType,
                         "Precision of the weighted QG estimate",
                         WEIGHTED_PRECISION("Queller & Goodnight")),
    weightedPrecisionRow(Measure::WeightedPrecisionR, "WRMSD_R", kEveryDyadType,
                         "Precision of the weighted R estimate", WEIGHTED_PRECISION("Ritland")),
    weightedPrecisionRow(Measure::WeightedPrecisionLR, "WRMSD_LR", kPairsWithADiploid,
                         "Precision of the weighted LR estimate",
                         WEIGHTED_PRECISION("Lynch & Ritland")),
    weightedPrecisionRow(Measure::WeightedPrecisionW, "WRMSD_W", kDiploidPairs,
                         "Precision of the weighted W estimate", WEIGHTED_PRECISION("Wang")),
}};

#undef PRECISION
#undef WEIGHTED_PRECISION

// Also catches a missing row. The array has kMeasureCount elements whatever the initializer lists,
// and an element without a row is default-initialized with identifier 0, which cannot match its
// index at the end of the table.
constexpr bool rowsInIdentifierOrder() {
    for (std::size_t i = 0; i < kTable.size(); ++i)
        if (kTable[i].id != static_cast<Measure>(i)) return false;
    return true;
}
// Without this check a row in the wrong place would compile, and measureRow() would quietly return
// the labels and functions of another measure.
static_assert(rowsInIdentifierOrder(), "measureRow() indexes the table by identifier");

// Both request flags are tested because shows() looks only at inResultsFile for the results file.
// That member defaults to true, so a request row that forgets to clear it would be printed there.
constexpr bool onRequestRowsStayOutOfTheResultsFile() {
    for (const MeasureRow& row : kTable)
        if ((row.onRequest || row.onExplicitRequest) && row.inResultsFile) return false;
    return true;
}
static_assert(onRequestRowsStayOutOfTheResultsFile(),
              "the results file of a plain run must not change with a measure on request");

}  // namespace

// The span refers to the constant array itself, which lives as long as the program, so callers may
// keep it or references to its rows.
std::span<const MeasureRow> measureTable() { return kTable; }

// A plain index without a range check: m must be a real measure, since Measure::Count would point
// one past the last row.
const MeasureRow& measureRow(Measure m) { return kTable[static_cast<std::size_t>(m)]; }

// Looks at the run's settings only, not at the marker type of any locus; that is
// locusHasMeasure()'s part. A measure can pass here and still be undetermined at some loci.
bool runHasMeasure(const MeasureRow& row, const RunParameters& run) {
    // Builds the run's bit in the same way as DyadTypeSet does. A run of haploid pairs tested
    // against kPairsWithADiploid gives 0, so RMSD(LR) drops out of that run.
    const bool dyadType = (row.dyadTypes & (1u << static_cast<int>(run.dyadType))) != 0;
    // Each requirement has the form "not needed, or met", so a row with no flags passes on its
    // dyad type alone. ImpFPR sets all three and needs at least one replicate, the accurate test
    // and importance simulation together.
    return dyadType && (!row.needsSimulation || run.simulationReplicates >= 1) &&
           (!row.needsAccurateTest || run.ratioTest == RatioTest::Accurate) &&
           (!row.needsImportanceSimulation || run.importanceSimulation);
}

// True means only that the marker type does not rule the measure out. The computing function may
// still leave the value undetermined, so callers have to handle negative values.
bool locusHasMeasure(const MeasureRow& row, const LocusData& locus) {
    return row.markers == MarkerTypes::Any || locus.dominance == 1;
}

namespace {

// Decides on the row's flags alone; measuresOf() adds the run's conditions. A multilocusOnly row
// is not filtered here, so code that writes per-locus output must check that member itself.
bool shows(MeasureOutput output, const MeasureRow& row) {
    switch (output) {
        case MeasureOutput::ResultsFile:
            // This is a separate test from the exports' one: RandPower and the two ImpFPR rows are
            // kept out of the results file yet belong to the plain exports.
            return row.inResultsFile;
        case MeasureOutput::Exports:
            // From here on each case admits more than the one before: first neither request flag,
            // then onRequest rows too, and finally every row.
            return !row.onRequest && !row.onExplicitRequest;
        case MeasureOutput::ExportsWithExtraMeasures:
            return !row.onExplicitRequest;
        case MeasureOutput::ExportsWithEveryMeasure:
            // Leaves the switch for the shared return of true. There is no default label, so an
            // enumerator added to MeasureOutput without a case would also end there and show every
            // row.
            break;
    }
    return true;
}

}  // namespace

std::vector<Measure> measuresOf(const RunParameters& run, MeasureOutput output) {
    std::vector<Measure> measures;
    // Walking the table from front to back is what gives the list its order; no sort is needed
    // because the rows stand in Measure order.
    for (const MeasureRow& row : kTable)
        if (runHasMeasure(row, run) && shows(output, row)) measures.push_back(row.id);
    return measures;
}

std::vector<Measure> panelMeasures(const RunParameters& run, bool simulated) {
    std::vector<Measure> measures;
    // The argument can only narrow the choice. With false, the simulated threshold and power are
    // dropped even if the run has replicates; with true, they still need runHasMeasure() to accept
    // them.
    for (const MeasureRow& row : kTable)
        if (row.panelColumn > 0 && runHasMeasure(row, run) && (simulated || !row.needsSimulation))
            measures.push_back(row.id);
    // Table order is not column order: the precisions, columns 6 to 10, come before Threshold,
    // column 1. A run of haploid pairs without simulation ends up with columns 1, 2, 5, 6, 7 and
    // 8, so panelColumn is a sort key with possible gaps and not an index into the returned list.
    std::stable_sort(measures.begin(), measures.end(), [](Measure a, Measure b) {
        return measureRow(a).panelColumn < measureRow(b).panelColumn;
    });
    return measures;
}

std::optional<double> sumOfPositiveValues(std::span<const double> perLocus) {
    // Must come before the next line: for an empty range std::max_element returns the end
    // iterator, which may not be dereferenced.
    if (perLocus.empty()) return std::nullopt;
    // If even the largest value is negative, every locus is undetermined. A zero is enough for a
    // result: -1 and 0 give 0, while -1 and -1 give no value.
    if (*std::max_element(perLocus.begin(), perLocus.end()) < 0.0) return std::nullopt;
    double sum = 0.0;
    // Skipping the negative marks keeps them from lowering the total: 0.5, -1 and 2 give 2.5, not
    // 1.5.
    for (const double v : perLocus)
        if (v > 0.0) sum += v;
    return sum;
}

std::optional<double> meanOfDeterminedValues(std::span<const double> perLocus) {
    int n = 0;
    double sum = 0.0;
    // Zero is a determined value and counts in the divisor, unlike a negative mark: 0.6, -1 and 0
    // give 0.6 / 2 = 0.3. Testing for > 0 instead would give 0.6.
    for (const double v : perLocus)
        if (v >= 0.0) {
            ++n;
            sum += v;
        }
    // Guards the division: with no determined locus, 0.0 / 0 would yield NaN instead of an absent
    // value.
    if (n == 0) return std::nullopt;
    return sum / n;
}

std::optional<double> productOfDeterminedValues(std::span<const double> perLocus) {
    // The flag is needed because the product starts at 1. Without it, a set with no determined
    // locus would return 1, which for a non-exclusion probability reads as a real result.
    bool any = false;
    double product = 1.0;
    // Negative marks are skipped, as they would flip the sign: 0.5, -1 and 0.2 give 0.1. A zero is
    // kept and makes the whole product 0.
    for (const double v : perLocus)
        if (v >= 0.0) {
            any = true;
            product *= v;
        }
    if (!any) return std::nullopt;
    return product;
}

}  // namespace velkonar
