/*
 * Gathers the per-locus results into a table of equally long columns and derives summaries, ranks,
 * correlations and multilocus sums from it. buildColumnTable fixes the column order, and the other
 * functions find measures by position rather than by label, so a column added or moved there must
 * be matched in them. Negative values mark undetermined entries, which each derivation leaves out
 * in its own way. The derivations only read the table and can run in any order once it is built.
 */
#include "report/column_table.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "numeric/sort.h"

namespace velkonar {
namespace {

constexpr const char* kEstimatorLabels[5] = {"RMSD(LL)", "RMSD(QG)", "RMSD(R)", "RMSD(LR)",
                                             "RMSD(W)"};

// Gathers one field of entries 1..L.
template <typename Field>
std::vector<double> column(std::span<const LocusResults> results, Field field) {
    std::vector<double> values;
    // Starts at 1 because entry 0 is the multilocus entry; an empty span gives an empty column.
    for (std::size_t i = 1; i < results.size(); ++i) values.push_back(field(results[i]));
    return values;
}

// How a measure decides that its column cannot rank the loci at all.
enum class Determinability { None, Spread, Positive };

// Rank of every locus: largest value 1, negative values 0.
// A value that is not a number (r_Infor under a prior with a parameter below 1) cannot be
// ordered; it is ranked like the undetermined mark.
std::vector<int> rankColumn(std::vector<double> values, Determinability test) {
    // Must come before the minimum, maximum and sort below, since NaN breaks the ordering they
    // rely on.
    for (double& v : values)
        if (std::isnan(v)) v = -1.0;
    const std::size_t n = values.size();
    std::vector<int> ranks(n, 0);
    if (n == 0) return ranks;
    const auto [lo, hi] = std::minmax_element(values.begin(), values.end());
    // Undetermined marks take part in the spread, so a column that is -1 throughout gets rank 0
    // everywhere, as does a table with a single locus.
    if (test == Determinability::Spread && *hi - *lo < 1e-20) return ranks;
    if (test == Determinability::Positive && !(*hi > 1e-20)) return ranks;
    std::vector<int> order(n);
    indexx(values, order);
    // The order is ascending, so position j gets rank n - j. Values 0.2, 0.5, -1 sort as loci 2,
    // 0, 1 and receive ranks 2, 1, 0.
    for (std::size_t j = 0; j < n; ++j) {
        const int locus = order[j];
        // Negative values sort first, so the determinable loci take exactly the ranks 1..D.
        if (values[locus] >= 0.0) ranks[locus] = static_cast<int>(n - j);
    }
    return ranks;
}

}  // namespace

int estimatorColumnCount(DyadType dyadType) {
    switch (dyadType) {
        case DyadType::DD: return 5;
        case DyadType::DH: return 4;
        case DyadType::HH: return 3;
    }
    // Reached only by a value outside the three enumerators.
    return 3;
}

std::size_t tableLocusCount(const ColumnTable& table) {
    // The first column speaks for the whole table because buildColumnTable fills each column from
    // the same results.
    return table.values.empty() ? 0 : table.values.front().size();
}

ColumnTable buildColumnTable(const RunParameters& run, std::span<const LocusResults> results) {
    ColumnTable table;
    table.estimatorColumns = estimatorColumnCount(run.dyadType);
    table.simulation = run.simulationReplicates >= 1;
    auto add = [&](const char* label, std::vector<double> values) {
        table.labels.emplace_back(label);
        table.values.push_back(std::move(values));
    };
    add("R_Infor", column(results, [](const LocusResults& r) { return r.relationshipInformativeness; }));
    // The estimator index k selects both the label and the rmsd entry, so the two must keep the
    // same order.
    for (int k = 0; k < table.estimatorColumns; ++k)
        add(kEstimatorLabels[k], column(results, [k](const LocusResults& r) { return r.rmsd[k]; }));
    add("Threshould", column(results, [](const LocusResults& r) { return r.threshold; }));
    add("Power", column(results, [](const LocusResults& r) { return r.power; }));
    if (table.simulation) {
        add("SimuThrshld", column(results, [](const LocusResults& r) { return r.simulatedThreshold; }));
        add("SimuPower", column(results, [](const LocusResults& r) { return r.simulatedPower; }));
    }
    add("r_Infor", column(results, [](const LocusResults& r) { return r.relatednessInformativeness; }));
    add("ExclProb", column(results, [](const LocusResults& r) { return r.exclusionProbability; }));
    return table;
}

ColumnSummary summarizeColumns(const ColumnTable& table) {
    ColumnSummary summary;
    for (std::size_t c = 0; c < table.values.size(); ++c) {
        // R_Infor has no undetermined mark of its own: every locus counts.
        const bool everyLocus = c == 0;
        int n = 0;
        double sum = 0.0;
        double sumSquares = 0.0;
        double single = 0.0;
        for (const double v : table.values[c]) {
            // Written as a negated comparison so that NaN is skipped along with negative marks.
            if (!everyLocus && !(v >= 0.0)) continue;
            ++n;
            sum += v;
            sumSquares += v * v;
            single = v;
        }
        double mean = -1.0;
        double sd = -1.0;
        if (n >= 2) {
            mean = sum / n;
            // Rounding can make the variance slightly negative for near-constant columns.
            sd = std::sqrt(std::fabs(sumSquares / n - mean * mean));
        } else if (n == 1) {
            mean = single;
            sd = 0.0;
        }
        summary.mean.push_back(mean);
        summary.sd.push_back(sd);
    }
    return summary;
}

MarkerRanks rankMarkers(const ColumnTable& table) {
    MarkerRanks result;
    const int columns = static_cast<int>(table.values.size());
    const int e = table.estimatorColumns;  // columns 1..E are the estimators
    const int threshold = e + 1;
    // Power sits at e + 2, between the two thresholds: for DD they are columns 6 and 8. Without
    // the simulation, -1 matches no column.
    const int simulatedThreshold = table.simulation ? e + 3 : -1;
    for (int c = 0; c < columns; ++c) {
        if (c == threshold || c == simulatedThreshold) continue;
        Determinability test = Determinability::None;
        if (c <= e) test = Determinability::Spread;
        // Relies on ExclProb being the last column added.
        if (c == columns - 1) test = Determinability::Positive;
        result.labels.push_back(table.labels[c]);
        result.columns.push_back(c);
        result.ranks.push_back(rankColumn(table.values[c], test));
    }
    return result;
}

double spearmanCoefficient(std::span<const double> x, std::span<const double> y) {
    std::vector<double> rx;
    std::vector<double> ry;
    for (std::size_t i = 0; i < x.size() && i < y.size(); ++i) {
        // Positions are dropped in pairs to keep x and y aligned, so coefficients of different
        // column pairs may rest on different loci.
        if (x[i] >= 0.0 && y[i] >= 0.0) {
            rx.push_back(x[i]);
            ry.push_back(y[i]);
        }
    }
    if (rx.size() < 2) return 0.0;
    // Each sort orders its first vector and carries the second along, which keeps the pairs
    // together. averageRanks needs sorted input and replaces the values by their ranks, so rx
    // already holds ranks when the second sort moves it.
    sort2(rx, ry);
    const double sf = averageRanks(rx);
    sort2(ry, rx);
    const double sg = averageRanks(ry);
    double d = 0.0;
    for (std::size_t i = 0; i < rx.size(); ++i) d += (rx[i] - ry[i]) * (rx[i] - ry[i]);
    const double en = static_cast<double>(rx.size());
    const double en3n = en * en * en - en;
    const double fac = (1.0 - sf / en3n) * (1.0 - sg / en3n);
    // Without ties sf and sg are 0 and this reduces to 1 - 6d / (n^3 - n): ranks 1, 2, 3 against
    // 1, 3, 2 give d = 2 and 1 - 12 / 24 = 0.5. When one side is fully tied, fac is 0 and the
    // division is not finite.
    return (1.0 - (6.0 / en3n) * (d + (sf + sg) / 12.0)) / std::sqrt(fac);
}

std::vector<std::vector<double>> rankCorrelations(const ColumnTable& table) {
    const std::size_t columns = table.values.size();
    std::vector<std::vector<double>> matrix(columns, std::vector<double>(columns, 0.0));
    // The bound is written i + 1 < columns because columns - 1 would wrap around for an empty
    // table.
    for (std::size_t i = 0; i + 1 < columns; ++i)
        for (std::size_t j = i + 1; j < columns; ++j)
            matrix[i][j] = spearmanCoefficient(table.values[i], table.values[j]);
    return matrix;
}

std::array<std::optional<double>, 5> multilocusRmsd(const ColumnTable& table) {
    std::array<std::optional<double>, 5> sums;
    for (int k = 0; k < table.estimatorColumns; ++k) {
        // Column 0 is R_Infor, so estimator k is found at 1 + k.
        const std::vector<double>& values = table.values[1 + k];
        // max_element on an empty column returns the end iterator, which must not be dereferenced
        // below.
        if (values.empty()) continue;
        // Separates a column with no determined value, which stays empty, from one whose sum is 0.
        // Values 0.2, -1, 0.3 pass and sum to 0.5.
        if (*std::max_element(values.begin(), values.end()) < 0.0) continue;
        double sum = 0.0;
        for (const double v : values)
            if (v > 0.0) sum += v;
        sums[k] = sum;
    }
    return sums;
}

}  // namespace velkonar
