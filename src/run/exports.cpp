/*
 * Turns a finished run into tab-separated text and JSON. The writers build the same column table
 * from the run and take their names from it, so index c means the same measure in the names, in
 * table.measures and in table.values. The per-locus TSV and the JSON add marker ranks, and the
 * JSON also holds the run's parameters, column summaries and rank correlations. What could not be
 * determined comes out as NA in the TSVs and as null in the JSON. Multilocus values are given only
 * when the run has more than one locus.
 */
#include "run/exports.h"

#include <charconv>
#include <cmath>
#include <nlohmann/json.hpp>
#include <ostream>

#include "report/column_table.h"

namespace velkonar {
namespace {

// Only trailing blanks go; leading and inner ones stay. An empty or all-blank string gives npos
// and so an empty result.
std::string trimmed(const std::string& s) {
    const std::size_t end = s.find_last_not_of(' ');
    return end == std::string::npos ? std::string() : s.substr(0, end + 1);
}

// The first test catches NaN and the infinities, the second the mark kUndetermined, which
// multilocusColumns also fills in where a column has no value.
bool determined(double v) { return std::isfinite(v) && v != kUndetermined; }

// 17 significant digits are enough for any double to read back unchanged, at the price of output
// such as 0.10000000000000001 for 0.1. The longest result, with sign, point and a three-digit
// exponent, takes 24 characters, so the buffer suffices. to_chars ignores the locale, so the
// decimal mark is always a point.
std::string fullPrecision(double v) {
    if (!determined(v)) return "NA";
    char buffer[32];
    const auto r = std::to_chars(buffer, buffer + sizeof buffer, v, std::chars_format::general, 17);
    return std::string(buffer, r.ptr);
}

std::string rankText(int rank) { return rank > 0 ? std::to_string(rank) : "NA"; }

// A default-constructed json is null, which keeps the undetermined mark from passing for a number.
nlohmann::json jsonValue(double v) { return determined(v) ? nlohmann::json(v) : nlohmann::json(); }

nlohmann::json jsonRank(int rank) { return rank > 0 ? nlohmann::json(rank) : nlohmann::json(); }

// There is no default label, so a compiler can warn when an enumerator is added; until it gets a
// case here, it would come out as HH.
const char* dyadName(DyadType d) {
    switch (d) {
        case DyadType::DD:
            return "DD";
        case DyadType::DH:
            return "DH";
        case DyadType::HH:
            break;
    }
    return "HH";
}

// Both TSVs share this header: 3 + 2n columns for n names, values first and then ranks. Every row
// written below it must fill them all, with NA where there is nothing to show.
void writeHeader(std::ostream& out, const std::vector<std::string>& names) {
    out << "locus\talleles\tdominance";
    for (const std::string& n : names) out << '\t' << n;
    for (const std::string& n : names) out << "\trank_" << n;
    out << '\n';
}

// The exports' columns: the run's measures for the exports, from results entries 1..L.
ColumnTable exportTable(const RunResults& run) {
    return buildColumnTable(run.parameters, run.results, MeasureOutput::Exports);
}

std::vector<std::string> exportNames(const ColumnTable& table) {
    std::vector<std::string> names;
    for (const Measure m : table.measures) names.emplace_back(measureRow(m).exportName);
    return names;
}

// The multilocus value of each column, the undetermined mark where there is none.
std::vector<double> multilocusColumns(const RunResults& run, const ColumnTable& table) {
    std::vector<double> values;
    // Needs run.results to be non-empty, as entry 0 is read unconditionally.
    for (const std::optional<double>& v : multilocusValues(table, run.results[0]))
        values.push_back(v.value_or(kUndetermined));
    return values;
}

}  // namespace

// Passes no results: the choice of columns is taken from the parameters alone, so the names can be
// had before anything is computed.
std::vector<std::string> measureNames(const RunParameters& run) {
    return exportNames(buildColumnTable(run, {}, MeasureOutput::Exports));
}

void writeTsv(std::ostream& out, const RunResults& run) {
    const ColumnTable table = exportTable(run);
    const MarkerRanks ranks = rankMarkers(table);
    const std::vector<std::string> names = exportNames(table);
    writeHeader(out, names);
    for (std::size_t i = 0; i < run.loci.size(); ++i) {
        const LocusData& locus = run.loci[i];
        out << trimmed(locus.name) << '\t' << locus.alleleCount << '\t' << locus.dominance;
        for (const auto& column : table.values) out << '\t' << fullPrecision(column[i]);
        // Index into ranks.columns, which lists only the ranked columns; it restarts for each
        // locus.
        std::size_t measure = 0;
        for (std::size_t c = 0; c < table.labels.size(); ++c) {
            // Walks the two lists in step, which relies on ranks.columns being in ascending order.
            // With ranks.columns {0, 2}, column 0 takes rank list 0, column 1 prints NA without
            // advancing, and column 2 takes rank list 1.
            const bool ranked =
                measure < ranks.columns.size() && ranks.columns[measure] == static_cast<int>(c);
            out << '\t' << (ranked ? rankText(ranks.ranks[measure++][i]) : "NA");
        }
        out << '\n';
    }
}

void writeMultilocusTsv(std::ostream& out, const RunResults& run) {
    const ColumnTable table = exportTable(run);
    const std::vector<std::string> names = exportNames(table);
    writeHeader(out, names);
    out << "ALL\tNA\tNA";
    const bool multilocus = run.loci.size() > 1;
    for (double v : multilocusColumns(run, table))
        out << '\t' << (multilocus ? fullPrecision(v) : "NA");
    // Ranks compare loci with each other, so the multilocus row has none; the NAs keep it as long
    // as the header.
    for (std::size_t c = 0; c < names.size(); ++c) out << "\tNA";
    out << '\n';
}

void writeJson(std::ostream& out, const RunResults& run) {
    using nlohmann::json;
    const RunParameters& p = run.parameters;
    const ColumnTable table = exportTable(run);
    const MarkerRanks ranks = rankMarkers(table);
    const ColumnSummary summary = summarizeColumns(table);
    const std::vector<std::string> names = exportNames(table);

    json doc;
    doc["program"] = "velkonar";
    json& params = doc["parameters"];
    params["outputFileName"] = trimmed(p.outputFileName);
    params["dyadType"] = dyadName(p.dyadType);
    // Set explicitly so that an empty list is written as [] and not as null.
    params["relationships"] = json::array();
    for (const Relationship& r : p.relationships)
        params["relationships"].push_back(
            {{"ibdCoefficient1", r.ibdCoefficient1}, {"ibdCoefficient2", r.ibdCoefficient2}});
    params["priorNoIbd"] = p.priorNoIbd;
    params["priorIbd1"] = p.priorIbd1;
    params["priorIbd2"] = p.priorIbd2;
    params["priorSum"] = p.priorSum;
    params["significanceLevel"] = p.significanceLevel;
    params["binWidthTolerance"] = p.binWidthTolerance;
    params["maxTablePoints"] = p.maxTablePoints;
    params["simulationReplicates"] = p.simulationReplicates;
    params["randomSeed"] = p.randomSeed;
    params["locusCount"] = p.locusCount;
    params["maxAlleleCount"] = p.maxAlleleCount;

    // Objects of nlohmann::json are written with their keys sorted, so this array is what tells a
    // reader the order of the columns.
    doc["measures"] = names;
    doc["loci"] = json::array();
    for (std::size_t i = 0; i < run.loci.size(); ++i) {
        const LocusData& locus = run.loci[i];
        json l;
        l["name"] = trimmed(locus.name);
        l["dominance"] = locus.dominance;
        l["errorRate"] = locus.errorRate;
        l["alleleCount"] = locus.alleleCount;
        l["frequencies"] = locus.frequencies;
        json& values = l["values"];
        for (std::size_t c = 0; c < names.size(); ++c) values[names[c]] = jsonValue(table.values[c][i]);
        json& r = l["ranks"];
        // Goes over the ranked columns only: an unranked measure has no key here, whereas the TSV
        // prints NA for it.
        for (std::size_t k = 0; k < ranks.columns.size(); ++k)
            r[names[static_cast<std::size_t>(ranks.columns[k])]] = jsonRank(ranks.ranks[k][i]);
        doc["loci"].push_back(l);
    }
    json& means = doc["columnSummary"]["mean"];
    // Adding "sd" leaves the reference to "mean" valid, because the object is a map whose entries
    // do not move.
    json& sds = doc["columnSummary"]["sd"];
    for (std::size_t c = 0; c < names.size(); ++c) {
        means[names[c]] = jsonValue(summary.mean[c]);
        sds[names[c]] = jsonValue(summary.sd[c]);
    }
    // The full symmetric matrix, unit diagonal, so that it reads straight into a matrix.
    const auto rho = rankCorrelations(table);
    json matrix = json::array();
    for (std::size_t i = 0; i < names.size(); ++i) {
        json row = json::array();
        for (std::size_t j = 0; j < names.size(); ++j) {
            // Only the part of rho above the diagonal is read; the entry for (2, 0) is taken from
            // rho[0][2].
            const double v = i == j ? 1.0 : (i < j ? rho[i][j] : rho[j][i]);
            row.push_back(std::isfinite(v) ? json(v) : json());
        }
        matrix.push_back(row);
    }
    doc["spearman"] = {{"labels", names}, {"matrix", matrix}};
    if (run.loci.size() > 1) {
        json& m = doc["multilocus"];
        const std::vector<double> values = multilocusColumns(run, table);
        // A measure without a multilocus rule is left out altogether, so null here means that a
        // value was due but undetermined.
        for (std::size_t c = 0; c < names.size(); ++c)
            if (measureRow(table.measures[c]).multilocus != MultilocusRule::None)
                m[names[c]] = jsonValue(values[c]);
    } else {
        doc["multilocus"] = nullptr;
    }
    out << doc.dump(2) << '\n';
}

}  // namespace velkonar
