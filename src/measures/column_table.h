// The per-locus measures of a run as a table of columns, and what the outputs derive from
// it: column means and standard deviations, marker ranks, Spearman rank correlations
// between measures and the multilocus values. Which columns there are and how each is
// ranked, summarised and combined over loci comes from the measure table (measures.h).
#pragma once

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "common/records.h"
#include "measures/measures.h"

namespace velkonar {

// C columns by L loci: the run's measures for one output, in table order. For the results
// file: R_Infor, the run's estimator columns RMSD(LL) ... RMSD(W) (5 for DD, 4 for DH,
// 3 for HH), Threshould, Power, then SimuThrshld and SimuPower when the simulation is on,
// r_Infor, ExclProb. The exports add the measures they alone show and, when asked, the
// measures on request (He ... NE_SI).
struct ColumnTable {
    std::vector<Measure> measures;            // C measures
    std::vector<std::string> labels;          // results-file labels, without padding
    std::vector<std::vector<double>> values;  // [column][locus], locus 0 is the first locus
};

// Builds the table from the results of the loci in input order. An empty span gives a table
// of no loci.
ColumnTable buildColumnTable(const RunParameters& run, std::span<const LocusResults> perLocus,
                             MeasureOutput output = MeasureOutput::ResultsFile);

// The columns of the measures that have per-locus values: those of multilocus-only measures
// (MeasureRow::multilocusOnly) left out, for the per-locus tables, ranks and correlations.
ColumnTable perLocusColumns(const ColumnTable& table);

// Number of loci of the table.
std::size_t tableLocusCount(const ColumnTable& table);

// Per column mean and standard deviation (divisor n), counting the loci the measure's
// SummaryCount says (R_Infor every locus, the others only values >= 0). n = 1 gives that value and SD 0; n = 0 gives -1
// for both.
struct ColumnSummary {
    std::vector<double> mean;
    std::vector<double> sd;
};
ColumnSummary summarizeColumns(const ColumnTable& table);

// Ranks of one column's loci under a rule: the largest value gets rank 1 (the smallest
// under SmallestFirstWhenSpread); a negative value, or every value of a column that fails
// the rule's test (WhenSpread, SmallestFirstWhenSpread: spread below 1e-20;
// WhenLargestPositive: largest value not above 1e-20; NotRanked always), gets rank 0.
// Ties get distinct consecutive ranks in the order the index sort leaves them. A value
// that is not a number gets rank 0.
std::vector<int> rankColumn(std::vector<double> values, RankRule rule);

// Ranks of the loci under each ranked measure (every column whose rule is not NotRanked:
// all but Threshould and SimuThrshld today), in table order.
struct MarkerRanks {
    std::vector<std::string> labels;      // K labels
    std::vector<int> columns;             // table column of each measure
    std::vector<std::vector<int>> ranks;  // [measure][locus]
};
MarkerRanks rankMarkers(const ColumnTable& table);

// Spearman rank-order coefficient over the positions where both x and y are >= 0, with
// the tie correction (ties ranked by their average rank). 0 when fewer than two positions
// qualify; not finite when all qualifying values of x or of y are tied.
double spearmanCoefficient(std::span<const double> x, std::span<const double> y);

// Whether spearmanCoefficient(x, y) says anything, and if not, why: the coefficient of
// fewer than two loci is a 0 that means nothing, that of a column whose qualifying values
// are all tied (within 1e-300, as the ranking judges ties) is not a number.
enum class SpearmanGap {
    None,
    FewerThanTwoLoci,  // fewer than two positions where both x and y are >= 0
    OneColumnTied,     // every such value of x, or of y, is the same
};
SpearmanGap spearmanGap(std::span<const double> x, std::span<const double> y);

// C x C matrix; entry [i][j] for i < j is the coefficient of columns i and j. The
// diagonal and the lower triangle are 0.
std::vector<std::vector<double>> rankCorrelations(const ColumnTable& table);

// A locus's rank under one ranked measure as a number to correlate: its rank (1 the best
// marker), tied values sharing the mean of their ranks, -1 where it has no rank (0).
// Spearman's coefficient of two such columns counts agreement on which markers are best as
// positive whether the measures are better large or small.
std::vector<double> rankScores(std::span<const double> values, std::span<const int> ranks);

// The coefficient of two ranked measures by their rank scores, or why there is none.
struct RankAgreement {
    double rho = 0.0;
    SpearmanGap gap = SpearmanGap::None;
};

// K x K, full and symmetric: the ranked measures of `ranks` (rankMarkers of `table`)
// correlated by their rank scores over the loci that both rank; the diagonal is 1 where the
// measure ranks at least two loci apart.
std::vector<std::vector<RankAgreement>> rankAgreement(const ColumnTable& table,
                                                      const MarkerRanks& ranks);

// The multilocus value of each column, by its measure's MultilocusRule: entry `all`'s
// value (FromMultilocusEntry), the row's combination of the column (CombinedOverLoci; the
// estimator precisions sum their values above 0 and have no value when every locus is
// undetermined), or no value (None).
std::vector<std::optional<double>> multilocusValues(const ColumnTable& table,
                                                    const LocusResults& all);

}  // namespace velkonar
