// The per-locus measures as a table of columns, and what the results file derives from
// it: column means and standard deviations, marker ranks, Spearman rank correlations
// between measures and the multilocus estimator precisions. These are the numbers of the
// results file; other output formats take them from here.
#pragma once

#include <array>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "common/records.h"

namespace velkonar {

// C columns by L loci. Columns in order: R_Infor, the E estimator columns RMSD(LL),
// RMSD(QG), RMSD(R), RMSD(LR), RMSD(W) (first E of them), Threshould, Power, then
// SimuThrshld and SimuPower when the simulation is on, r_Infor, ExclProb.
struct ColumnTable {
    std::vector<std::string> labels;          // C labels, without padding
    std::vector<std::vector<double>> values;  // [column][locus], locus 0 is the first locus
    int estimatorColumns = 0;                 // E: 5 for DD, 4 for DH, 3 for HH
    bool simulation = false;                  // simulationReplicates >= 1
};

// Number of estimators reported for a dyad type: 5 (DD), 4 (DH) or 3 (HH).
int estimatorColumnCount(DyadType dyadType);

// Builds the table from results entries 1..L (entry 0, the multilocus entry, is not
// read). An empty span gives a table of no loci.
ColumnTable buildColumnTable(const RunParameters& run, std::span<const LocusResults> results);

// Number of loci of the table.
std::size_t tableLocusCount(const ColumnTable& table);

// Per column mean and standard deviation (divisor n). R_Infor counts every locus; the
// other columns count only values >= 0. n = 1 gives that value and SD 0; n = 0 gives -1
// for both.
struct ColumnSummary {
    std::vector<double> mean;
    std::vector<double> sd;
};
ColumnSummary summarizeColumns(const ColumnTable& table);

// Ranks of the loci under each ranked measure: every column but Threshould and
// SimuThrshld, in table order. The largest value gets rank 1; a negative value, or a
// column that fails its determinability test (R_Infor and RMSD: spread below 1e-20;
// ExclProb: largest value not above 1e-20), gets rank 0. Ties get distinct consecutive
// ranks in the order the index sort leaves them. A value that is not a number gets rank 0.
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

// C x C matrix; entry [i][j] for i < j is the coefficient of columns i and j. The
// diagonal and the lower triangle are 0.
std::vector<std::vector<double>> rankCorrelations(const ColumnTable& table);

// Multilocus precision of each estimator k < E: the sum of the per-locus values above 0,
// in locus order; no value when the largest per-locus value is negative (or there are no
// loci). Entries from E on have no value.
std::array<std::optional<double>, 5> multilocusRmsd(const ColumnTable& table);

}  // namespace velkonar
