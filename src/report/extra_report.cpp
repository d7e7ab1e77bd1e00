/*
 * Writes the plain-text report over the wider set of measures. One column table is built for the
 * run, with the multilocus-only measures when asked for, and is then narrowed to its per-locus
 * columns. The narrowed table feeds the values, notes, ranking and correlations, while the full
 * one goes to the multilocus section that closes the report when there are two loci or more. The
 * shared section writers do the layout; the code here adds labels and notes.
 */
#include "report/extra_report.h"

#include <algorithm>
#include <ostream>
#include <stdexcept>
#include <string>

#include "measures/column_table.h"
#include "measures/measures.h"
#include "report/results_file.h"

namespace velkonar {
namespace {

// As wide as the multilocus labels of the results file, so the values line up.
constexpr std::size_t kMultilocusLabelWidth = 63;

// A row without a label of its own gets one made from its export name. Taking the larger length
// means a long name is not cut: "MultiLocus He: " has 15 characters and gains 48 blanks.
std::string lineLabel(const MeasureRow& row) {
    if (row.multilocusLabel) return row.multilocusLabel;
    std::string label = std::string("MultiLocus ") + row.exportName + ": ";
    label.resize(std::max(label.size(), kMultilocusLabelWidth), ' ');
    return label;
}

void writeNotes(std::ostream& out, const ColumnTable& table) {
    out << "NOTE 1: -1 denotes UNDEFINED or UNCALCULATED\n"
        << "NOTE 2: Mean and SD calculated using loci with determinable values\n"
        << "NOTE 3: R_Infor ... ExclProb are the results file's columns; see its notes\n";
    // The heading goes before the first measure that has a description; later ones are indented by
    // the same eight columns. Without such a measure there is no NOTE 4.
    const char* lead = "NOTE 4: ";
    for (const Measure m : table.measures) {
        const MeasureRow& row = measureRow(m);
        if (!row.description) continue;
        std::string name = row.exportName;
        name.resize(std::max<std::size_t>(name.size(), 7), ' ');
        out << lead << name << row.description << '\n';
        lead = "        ";
    }
    out << "NOTE 5: Rank 1 is the best marker: the largest value, for NE_* the smallest\n";
}

// The measures of all loci only, each with what it is.
void writeMultilocusOnlyNotes(std::ostream& out, const ColumnTable& table) {
    const char* lead = "NOTE: ";
    for (const Measure m : table.measures) {
        const MeasureRow& row = measureRow(m);
        if (!row.multilocusOnly) continue;
        out << lead << row.exportName << ": " << row.meaning << '\n';
        lead = "      ";
    }
}

}  // namespace

void writeExtraReport(std::ostream& out, const RunResults& results, bool everyMeasure) {
    const std::span<const LocusData> loci = results.loci;
    // Checked before the first write, so a mismatch throws with the stream still untouched.
    if (results.perLocus.size() != loci.size())
        throw std::invalid_argument("extra report: expected one result entry per locus");
    const ColumnTable all = buildColumnTable(results.parameters, results.perLocus,
                                             everyMeasure ? MeasureOutput::ExportsWithEveryMeasure
                                                          : MeasureOutput::ExportsWithExtraMeasures);
    const ColumnTable table = perLocusColumns(all);
    writeReportTitle(out, "Output from Velkonar: every measure");
    writeValueTable(out, table, loci);
    out << '\n';
    writeNotes(out, table);
    out << '\n';
    writeRanking(out, table, loci);
    writeCorrelations(out, table);
    if (loci.size() < 2) return;
    writeMultilocusValues(out, all, results.multilocus, lineLabel);
    out << "\nNOTE: MultiLocus RMSD is calculated using loci for which single locus RMSD is "
           "calculable; He, Ae, PIC are means and NE_* products over the loci that have them\n";
    writeMultilocusOnlyNotes(out, all);
}

}  // namespace velkonar
