/*
 * Lays out a run's per-locus and multilocus results as fixed-width text. writeResultsFile builds
 * one ColumnTable and hands it to every section, so the value table, the ranking and the
 * correlations show the same measures in the same order. The sections share no other state and can
 * be called singly, and each one works out its own summary, ranks or coefficients from the table.
 * Columns line up because headers, labels and values are all fitted to kField characters.
 */
#include "report/results_file.h"

#include <algorithm>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "measures/measures.h"
#include "report/number_format.h"

namespace velkonar {
namespace {

constexpr int kField = 12;         // every column of the tables
constexpr int kSummaryField = 18;  // values of the multilocus summary
// A minimum, not a limit: 12 characters for "Locus" and 21 labels of 12 already make 264, and the
// header then keeps its full length.
constexpr int kHeaderText = 263;   // width the table headers are built in
constexpr int kNameWidth = 10;

const std::string kRule(133, '-');

constexpr const char* kNotes[] = {
    "NOTE 1: RMSD=-1 denotes UNDEFINED or UNCALCULATED",
    "NOTE 2: Mean and SD calculated using loci with determinable values",
    "NOTE 3: R_Infor denotes Informativeness for Relationship (IR)",
    "        RMSD(LL) denotes RMSD from Lynch&Li relatedness estimator",
    "        RMSD(QG) denotes RMSD from Queller&Goodnight relatedness estimator",
    "        RMSD(R)  denotes RMSD from Ritland relatedness estimator",
    "        RMSD(LR) denotes RMSD from Lynch&Ritland relatedness estimator",
    "        RMSD(W)  denotes RMSD from Wang relatedness estimator",
    "        Threshould & Power (PWR) are from the analytical approach",
    "        SimuThrshld & SimuPower (PWR) are from the simulation approach",
    "        r_Infor denotes Informativeness for relatedness (Ir)",
    "        ExclProb denotes parentage exclusion probability",
};

// Cuts first, then pads, so the result is 10 characters whatever the input. With the two
// characters written before it, a name fills one field of 12 and the values start under their
// labels. Characters are counted as bytes.
std::string fitName(const std::string& name) {
    std::string fitted = name.substr(0, kNameWidth);
    fitted.resize(kNameWidth, ' ');
    return fitted;
}

std::string trimTrailingBlanks(std::string text) {
    // For a text of blanks only, or an empty one, find_last_not_of returns npos; adding 1 wraps to
    // 0 and the whole text is erased.
    text.erase(text.find_last_not_of(' ') + 1);
    return text;
}

// "Locus" in 12 characters, then the labels, in a text of fixed width.
std::string tableHeader(const std::vector<std::string>& labels) {
    std::string header = "Locus";
    header.resize(kField, ' ');
    for (const std::string& label : labels) header += alignRight(label, kField);
    // Taking the maximum keeps resize from cutting labels off a wide table.
    header.resize(std::max<std::size_t>(header.size(), kHeaderText), ' ');
    return header;
}

std::string valueFields(const std::vector<double>& values) {
    std::string fields;
    for (const double v : values) fields += formatScientific(v, kField, 4);
    return fields;
}

// The notes are added here and not in writeValueTable, so other reports can use the table without
// them.
void writeLocusTable(std::ostream& out, const ColumnTable& table,
                     std::span<const LocusData> loci) {
    writeReportTitle(out, "Output from Velkonar");
    writeValueTable(out, table, loci);
    out << '\n';
    for (const char* note : kNotes) out << note << '\n';
    out << '\n';
}

}  // namespace

void writeReportTitle(std::ostream& out, const std::string& title) {
    out << kRule << '\n' << std::string(34, ' ') << title << '\n' << kRule << '\n';
}

void writeValueTable(std::ostream& out, const ColumnTable& table,
                     std::span<const LocusData> loci) {
    out << trimTrailingBlanks(tableHeader(table.labels)) << '\n';
    // The table is stored by column, and this row gathers one locus across the columns. Every
    // column must hold a value for each of the loci.
    std::vector<double> row(table.values.size());
    for (std::size_t i = 0; i < loci.size(); ++i) {
        for (std::size_t c = 0; c < row.size(); ++c) row[c] = table.values[c][i];
        out << " {" << fitName(loci[i].name) << valueFields(row) << "},\n";
    }
    const ColumnSummary summary = summarizeColumns(table);
    out << '\n';
    // The label is 12 characters wide, as is the one for SD, so that the summaries fall under
    // their columns.
    out << "      Mean  " << valueFields(summary.mean) << '\n';
    out << "        SD  " << valueFields(summary.sd) << '\n';
}

void writeRanking(std::ostream& out, const ColumnTable& table, std::span<const LocusData> loci) {
    const MarkerRanks ranks = rankMarkers(table);
    out << "\n\n" << kRule << "\n  Rank order of markers in terms of information content\n"
        << kRule << '\n';
    out << trimTrailingBlanks(tableHeader(ranks.labels)) << '\n';
    for (std::size_t i = 0; i < loci.size(); ++i) {
        out << "  " << fitName(loci[i].name);
        // The ranks are stored by measure and then by locus, so one line reads entry i of every
        // measure.
        for (const std::vector<int>& measure : ranks.ranks) out << formatInteger(measure[i], kField);
        out << '\n';
    }
    out << "\nNOTE: 0 indicates that rank order undetermined for a locus\n\n";
}

void writeCorrelations(std::ostream& out, const ColumnTable& table) {
    const std::vector<std::vector<double>> matrix = rankCorrelations(table);
    out << '\n' << kRule << "\nSpearman rank-order correlation coefficient\n\n" << kRule << "\n\n";
    // The header keeps its trailing blanks; "Locus" gives way to blanks over the row labels.
    std::string header(kField, ' ');
    // Starts at the second label: only pairs above the diagonal are printed, and the first measure
    // never appears as the second of a pair.
    for (std::size_t c = 1; c < table.labels.size(); ++c) header += alignRight(table.labels[c], kField);
    header.resize(std::max<std::size_t>(header.size(), kHeaderText), ' ');
    out << header << '\n';
    const std::size_t columns = table.labels.size();
    // Comparing r + 1 avoids columns - 1, which would wrap for a table without columns. The last
    // measure needs no line, since earlier lines hold all its pairs.
    for (std::size_t r = 0; r + 1 < columns; ++r) {
        // The blanks stand for the columns up to the diagonal. On line r = 2 the label takes 12
        // characters and the blanks 24, so the value for j = 3 starts at 36, under its label.
        out << alignRight(table.labels[r], kField) << std::string(kField * r, ' ');
        for (std::size_t j = r + 1; j < columns; ++j) out << formatFixed(matrix[r][j], kField, 4);
        out << '\n';
    }
}

void writeMultilocusValues(std::ostream& out, const ColumnTable& table, const LocusResults& all,
                           std::string (*lineLabel)(const MeasureRow& row)) {
    out << "\n\n" << kRule << "\n  Multilocus measurements of information content\n" << kRule
        << "\n\n";
    const std::vector<std::optional<double>> values = multilocusValues(table, all);
    // One pass over the measures per rule, which groups the lines by rule while keeping table
    // order within each group.
    for (const MultilocusRule rule :
         {MultilocusRule::FromMultilocusEntry, MultilocusRule::CombinedOverLoci}) {
        for (std::size_t c = 0; c < table.measures.size(); ++c) {
            const MeasureRow& row = measureRow(table.measures[c]);
            // values runs parallel to table.measures, and an empty entry means the measure has no
            // multilocus value.
            if (row.multilocus != rule || !values[c]) continue;
            const std::string label = lineLabel(row);
            if (!label.empty())
                out << '\n' << label << formatScientific(*values[c], kSummaryField, 6) << '\n';
        }
    }
}

namespace {

std::string resultsFileLineLabel(const MeasureRow& row) {
    // A null label becomes an empty one, which writeMultilocusValues takes as no line; building a
    // std::string from null would be undefined.
    return row.multilocusLabel ? row.multilocusLabel : "";
}

// The values the run computed over all loci together come first, then those formed here
// from the per-locus values; each in table order. A measure without a value has no line.
void writeMultilocus(std::ostream& out, const ColumnTable& table, const LocusResults& all) {
    writeMultilocusValues(out, table, all, resultsFileLineLabel);
    out << "\nNOTE: MultiLocus RMSD is calculated using loci for which"
        << " single locus RMSD is calculable\n";
}

}  // namespace

void writeResultsFile(std::ostream& out, const RunResults& results) {
    const std::span<const LocusData> loci = results.loci;
    // Checked before anything is written, so a mismatch leaves the stream untouched. The sections
    // below index the columns by locus and depend on the two counts being equal.
    if (results.perLocus.size() != loci.size())
        throw std::invalid_argument("results file: expected one result entry per locus");
    const ColumnTable table = buildColumnTable(results.parameters, results.perLocus);
    writeLocusTable(out, table, loci);
    writeRanking(out, table, loci);
    writeCorrelations(out, table);
    if (loci.size() > 1) writeMultilocus(out, table, results.multilocus);
}

}  // namespace velkonar
