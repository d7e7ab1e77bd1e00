// The results file: the per-locus table with means and notes, the marker ranking, the
// Spearman correlations between measures and, with more than one locus, the multilocus
// summary. Lines end with "\n".
#pragma once

#include <iosfwd>
#include <span>
#include <string>

#include "common/records.h"
#include "measures/column_table.h"

namespace velkonar {

// Writes the whole results file: the multilocus values are read only when there are two
// loci or more. Locus names are written in 10 characters (padded or cut). Throws
// std::invalid_argument when the per-locus results and the loci differ in number, and
// NumericFailure when a sort's stack overflows.
void writeResultsFile(std::ostream& out, const RunResults& results);

// The sections of the results file, for the reports written in its style (extra_report.h):
// the title between rules; the per-locus table with column means and SDs; the marker
// ranking; the Spearman correlations of the table's columns; the multilocus values, one
// line per measure that has one, under the label `lineLabel` gives (no line for "").
void writeReportTitle(std::ostream& out, const std::string& title);
void writeValueTable(std::ostream& out, const ColumnTable& table, std::span<const LocusData> loci);
void writeRanking(std::ostream& out, const ColumnTable& table, std::span<const LocusData> loci);
void writeCorrelations(std::ostream& out, const ColumnTable& table);
void writeMultilocusValues(std::ostream& out, const ColumnTable& table, const LocusResults& all,
                           std::string (*lineLabel)(const MeasureRow& row));

}  // namespace velkonar
