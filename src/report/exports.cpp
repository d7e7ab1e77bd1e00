#include "report/exports.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <nlohmann/json.hpp>
#include <ostream>

#include "measures/column_table.h"
#include "measures/measures.h"
#include "common/text.h"
#include "genetics/relationship_names.h"
#include "measures/measure_functions.h"
#include "panel/panel.h"
#include "report/panel_files.h"

namespace velkonar {
namespace {

// Names as JSON takes them: any byte string, invalid UTF-8 replaced.
std::string trimmed(const std::string& s) { return validUtf8(trimTrailingBlanks(s)); }

bool determined(double v) { return std::isfinite(v) && v != kUndetermined; }

std::string rankText(int rank) { return rank > 0 ? std::to_string(rank) : "NA"; }

nlohmann::json jsonValue(double v) { return determined(v) ? nlohmann::json(v) : nlohmann::json(); }

nlohmann::json jsonRank(int rank) { return rank > 0 ? nlohmann::json(rank) : nlohmann::json(); }

// Runs with the accurate integration of r_Infor say so in a last column of their own, so
// that the tables of classic runs keep their columns.
bool accurateIntegration(const RunParameters& p) {
    return p.relatednessIntegration == RelatednessIntegration::Accurate;
}

// When the simulated test cannot answer, its columns are undetermined in the exports and a
// last column says why (the results file keeps the simulation's numbers).
bool simulationNoted(const RunParameters& p) { return simulatedTestUndetermined(p); }
// Likewise the accurate likelihood-ratio test.
bool accurateRatioTest(const RunParameters& p) { return p.ratioTest == RatioTest::Accurate; }

// The values of `names`, then the ranks of `ranked` (the per-locus measures).
void writeHeader(std::ostream& out, const std::vector<std::string>& names,
                 const std::vector<std::string>& ranked, const RunParameters& p) {
    out << "locus\talleles\tdominance";
    for (const std::string& n : names) out << '\t' << n;
    for (const std::string& n : ranked) out << "\trank_" << n;
    if (accurateIntegration(p)) out << "\tr_Infor_integration";
    if (simulationNoted(p)) out << "\tsimulation_note";
    if (accurateRatioTest(p)) out << "\tlr_test";
    out << '\n';
}

void endRow(std::ostream& out, const RunParameters& p) {
    if (accurateIntegration(p)) out << "\taccurate";
    if (simulationNoted(p)) out << '\t' << simulationUndeterminedReason(p);
    if (accurateRatioTest(p)) out << "\taccurate";
    out << '\n';
}

MeasureOutput exportOutput(bool extraMeasures, bool everyMeasure = false) {
    if (everyMeasure) return MeasureOutput::ExportsWithEveryMeasure;
    return extraMeasures ? MeasureOutput::ExportsWithExtraMeasures : MeasureOutput::Exports;
}

// The exports' columns: the run's measures for the exports (the simulated ones
// undetermined where the simulation cannot answer), those of all loci only included.
ColumnTable exportTable(const RunResults& run, const ExportOptions& options) {
    ColumnTable table = buildColumnTable(run.parameters, run.perLocus,
                                         exportOutput(options.extraMeasures, options.everyMeasure));
    if (simulationNoted(run.parameters))
        for (std::size_t c = 0; c < table.measures.size(); ++c)
            if (isSimulatedMeasure(table.measures[c]))
                std::fill(table.values[c].begin(), table.values[c].end(), kUndetermined);
    return table;
}

std::vector<std::string> exportNames(const ColumnTable& table) {
    std::vector<std::string> names;
    for (const Measure m : table.measures) names.emplace_back(measureRow(m).exportName);
    return names;
}

// The multilocus value of each column, the undetermined mark where there is none.
std::vector<double> multilocusColumns(const RunResults& run, const ColumnTable& table) {
    std::vector<double> values;
    for (const std::optional<double>& v : multilocusValues(table, run.multilocus))
        values.push_back(v.value_or(kUndetermined));
    if (simulationNoted(run.parameters))
        for (std::size_t c = 0; c < table.measures.size(); ++c)
            if (isSimulatedMeasure(table.measures[c])) values[c] = kUndetermined;
    return values;
}

}  // namespace

std::string fullPrecisionText(double v) {
    if (!determined(v)) return "NA";
    char buffer[32];
    const auto r = std::to_chars(buffer, buffer + sizeof buffer, v, std::chars_format::general, 17);
    return std::string(buffer, r.ptr);
}

std::vector<std::string> measureNames(const RunParameters& run, bool extraMeasures) {
    return exportNames(buildColumnTable(run, {}, exportOutput(extraMeasures)));
}

void writeTsv(std::ostream& out, const RunResults& run, const ExportOptions& options) {
    const ColumnTable table = perLocusColumns(exportTable(run, options));
    const MarkerRanks ranks = rankMarkers(table);
    const std::vector<std::string> names = exportNames(table);
    writeHeader(out, names, names, run.parameters);
    for (std::size_t i = 0; i < run.loci.size(); ++i) {
        const LocusData& locus = run.loci[i];
        out << trimTrailingBlanks(locus.name) << '\t' << locus.alleleCount << '\t' << locus.dominance;
        for (const auto& column : table.values) out << '\t' << fullPrecisionText(column[i]);
        std::size_t measure = 0;
        for (std::size_t c = 0; c < table.labels.size(); ++c) {
            const bool ranked =
                measure < ranks.columns.size() && ranks.columns[measure] == static_cast<int>(c);
            out << '\t' << (ranked ? rankText(ranks.ranks[measure++][i]) : "NA");
        }
        endRow(out, run.parameters);
    }
}

void writeMultilocusTsv(std::ostream& out, const RunResults& run, const ExportOptions& options) {
    const ColumnTable table = exportTable(run, options);
    const std::vector<std::string> names = exportNames(table);
    const std::vector<std::string> ranked = exportNames(perLocusColumns(table));
    writeHeader(out, names, ranked, run.parameters);
    out << "ALL\tNA\tNA";
    const bool multilocus = run.loci.size() > 1;
    for (double v : multilocusColumns(run, table))
        out << '\t' << (multilocus ? fullPrecisionText(v) : "NA");
    for (std::size_t c = 0; c < ranked.size(); ++c) out << "\tNA";
    endRow(out, run.parameters);
}

namespace {

nlohmann::json parametersJson(const RunParameters& p) {
    nlohmann::json params;
    params["outputFileName"] = trimmed(p.outputFileName);
    params["dyadType"] = dyadName(p.dyadType);
    params["relationships"] = nlohmann::json::array();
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
    if (accurateIntegration(p)) params["integration"] = "accurate";
    if (accurateRatioTest(p)) params["lrTest"] = "accurate";
    if (p.importanceSimulation) params["simulation"] = "importance";
    return params;
}

// Locus i (0-based) with its data, values and ranks by measure name.
nlohmann::json locusJson(const LocusData& locus, std::size_t i, const ColumnTable& table,
                         const MarkerRanks& ranks, const std::vector<std::string>& names) {
    nlohmann::json l;
    l["name"] = trimmed(locus.name);
    if (!locus.fullName.empty()) l["fullName"] = validUtf8(locus.fullName);
    l["dominance"] = locus.dominance;
    l["errorRate"] = locus.errorRate;
    l["alleleCount"] = locus.alleleCount;
    l["frequencies"] = locus.frequencies;
    nlohmann::json& values = l["values"];
    for (std::size_t c = 0; c < names.size(); ++c) values[names[c]] = jsonValue(table.values[c][i]);
    nlohmann::json& r = l["ranks"];
    for (std::size_t k = 0; k < ranks.columns.size(); ++k)
        r[names[static_cast<std::size_t>(ranks.columns[k])]] = jsonRank(ranks.ranks[k][i]);
    return l;
}

// The full symmetric matrix, unit diagonal, so that it reads straight into a matrix; null
// where the coefficient says nothing (the results file prints 0 for too few loci).
nlohmann::json spearmanMatrixJson(const ColumnTable& table) {
    const auto rho = rankCorrelations(table);
    const std::size_t columns = table.values.size();
    nlohmann::json matrix = nlohmann::json::array();
    for (std::size_t i = 0; i < columns; ++i) {
        nlohmann::json row = nlohmann::json::array();
        for (std::size_t j = 0; j < columns; ++j) {
            const double v = i == j ? 1.0 : (i < j ? rho[i][j] : rho[j][i]);
            const bool says = i == j || spearmanGap(table.values[i], table.values[j]) == SpearmanGap::None;
            row.push_back(says && std::isfinite(v) ? nlohmann::json(v) : nlohmann::json());
        }
        matrix.push_back(row);
    }
    return matrix;
}

// Every measure that has a multilocus value, null where it is undetermined.
nlohmann::json multilocusJson(const RunResults& run, const ColumnTable& table,
                              const std::vector<std::string>& names) {
    nlohmann::json m;
    const std::vector<double> values = multilocusColumns(run, table);
    for (std::size_t c = 0; c < names.size(); ++c)
        if (measureRow(table.measures[c]).multilocus != MultilocusRule::None)
            m[names[c]] = jsonValue(values[c]);
    return m;
}

// The measures shown as undetermined although the results file has numbers for them, each
// with the reason.
nlohmann::json undeterminedJson(const RunParameters& run, const std::vector<Measure>& measures) {
    nlohmann::json reasons = nlohmann::json::object();
    for (const Measure m : measures)
        if (isSimulatedMeasure(m)) reasons[measureRow(m).exportName] = simulationUndeterminedReason(run);
    return reasons;
}

// Each strategy with its rows (k, the locus added, the values by export name) and its
// target summary: the smallest k reaching the target power (null: none) and the power of
// all loci.
// A row's locus is the one added, null with `loci` (selection order) for a panel that is
// not the previous row's plus one locus. A strategy whose rows end before L - 1 has `stop`:
// its last k before L and why.
nlohmann::json panelJson(const Panel& panel, const RunResults& run) {
    const bool noSimulation = panel.simulated && simulatedTestUndetermined(run.parameters);
    nlohmann::json p;
    p["targetPower"] = panel.targetPower;
    p["simulated"] = panel.simulated;
    if (noSimulation) p["undetermined"] = undeterminedJson(run.parameters, panel.measures);
    p["strategies"] = nlohmann::json::array();
    for (const PanelStrategy& s : panel.strategies) {
        nlohmann::json strategy;
        strategy["name"] = s.name;
        nlohmann::json& rows = strategy["rows"] = nlohmann::json::array();
        for (const PanelRow& r : s.rows) {
            nlohmann::json row;
            row["k"] = r.k;
            if (r.locus != kNoLocus) {
                row["locus"] = trimmed(run.loci[r.locus].name);
            } else {
                row["locus"] = nullptr;
                nlohmann::json& loci = row["loci"] = nlohmann::json::array();
                for (const std::size_t i : panelLoci(s, r.k)) loci.push_back(trimmed(run.loci[i].name));
            }
            for (const Measure m : panel.measures)
                row[measureRow(m).exportName] =
                    noSimulation && isSimulatedMeasure(m) ? nlohmann::json() : jsonValue(valueOf(r.values, m));
            rows.push_back(row);
        }
        const std::optional<std::size_t> k = smallestPanelReaching(s, panel.targetPower);
        strategy["target"] = {
            {"k", k ? nlohmann::json(*k) : nlohmann::json()},
            {"allLociPower", jsonValue(s.rows.empty() ? kUndetermined : panelPower(s.rows.back()))}};
        if (stoppedEarly(s, panel.lociCount))
            strategy["stop"] = {{"lastK", s.lastK}, {"reason", panelStopReason(s, panel)}};
        p["strategies"].push_back(strategy);
    }
    return p;
}

}  // namespace

void writeJson(std::ostream& out, const RunResults& run, const ExportOptions& options) {
    using nlohmann::json;
    const ColumnTable all = exportTable(run, options);
    const ColumnTable table = perLocusColumns(all);
    const MarkerRanks ranks = rankMarkers(table);
    const ColumnSummary summary = summarizeColumns(table);
    const std::vector<std::string> names = exportNames(table);

    json doc;
    doc["program"] = "velkonar";
    doc["parameters"] = parametersJson(run.parameters);
    doc["measures"] = names;
    doc["loci"] = json::array();
    for (std::size_t i = 0; i < run.loci.size(); ++i)
        doc["loci"].push_back(locusJson(run.loci[i], i, table, ranks, names));
    json& means = doc["columnSummary"]["mean"];
    json& sds = doc["columnSummary"]["sd"];
    for (std::size_t c = 0; c < names.size(); ++c) {
        means[names[c]] = jsonValue(summary.mean[c]);
        sds[names[c]] = jsonValue(summary.sd[c]);
    }
    doc["spearman"] = {{"labels", names}, {"matrix", spearmanMatrixJson(table)}};
    if (run.loci.size() > 1) {
        doc["multilocus"] = multilocusJson(run, all, exportNames(all));
    } else {
        doc["multilocus"] = nullptr;
    }
    if (simulationNoted(run.parameters))
        doc["undetermined"] = undeterminedJson(run.parameters, table.measures);
    if (options.panel) doc["panel"] = panelJson(*options.panel, run);
    out << doc.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) << '\n';
}

}  // namespace velkonar
