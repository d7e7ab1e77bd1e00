// The results file: the per-locus table with means and notes, the marker ranking, the
// Spearman correlations between measures and, with more than one locus, the multilocus
// summary. Lines end with "\n".
#pragma once

#include <iosfwd>
#include <span>
#include <string>

#include "common/records.h"
#include "report/column_table.h"

namespace velkonar {

// Writes the whole results file. `results` holds L + 1 entries for the L `loci`: entry 0
// the multilocus values (threshold, power, simulated ones, exclusion probability; read
// only when L > 1), entries 1..L the loci in order. Locus names are written in 10
// characters (padded or cut). Throws std::invalid_argument when the sizes disagree, and
// NumericFailure when a sort's stack overflows.
void writeResultsFile(std::ostream& out, const RunParameters& run,
                      std::span<const LocusData> loci, std::span<const LocusResults> results);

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
