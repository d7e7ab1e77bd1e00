/*
 * Turns the per-locus results of a run into columns and derives summaries, ranks, rank
 * correlations and multilocus values from them. buildColumnTable fills the table; the other
 * functions read it and return new objects, so they share no state. Measures, labels and values
 * run in parallel: position c means the same column in all three. For agreement between measures,
 * rankMarkers ranks the columns through rankColumn, then rankAgreement turns those ranks into
 * scores and correlates them. A negative value marks a locus as undetermined and keeps it out of
 * ranks and correlations.
 */
#include "measures/column_table.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "numeric/sort.h"

namespace velkonar {

// A value that is not a number (r_Infor under a prior with a parameter below 1) cannot be
// ordered; it is ranked like the undetermined mark.
std::vector<int> rankColumn(std::vector<double> values, RankRule rule) {
    // Must come before the minimum, maximum and sort below, since comparisons with a NaN give no
    // consistent order.
    for (double& v : values)
        if (std::isnan(v)) v = kUndetermined;
    const std::size_t n = values.size();
    std::vector<int> ranks(n, 0);
    if (n == 0 || rule == RankRule::NotRanked) return ranks;
    // Undetermined marks take part in the spread: {-1, 0.5, 0.5} spreads by 1.5 and is ranked,
    // although its determinable loci are tied.
    const auto [lo, hi] = std::minmax_element(values.begin(), values.end());
    const bool smallestFirst = rule == RankRule::SmallestFirstWhenSpread;
    if ((rule == RankRule::WhenSpread || smallestFirst) && *hi - *lo < kNegligibleValue)
        return ranks;
    if (rule == RankRule::WhenLargestPositive && !(*hi > kNegligibleValue)) return ranks;
    std::vector<int> order(n);
    indexx(values, order);
    // Negative values sort first, so the determinable loci take exactly the ranks 1..D.
    const auto undetermined = static_cast<std::size_t>(
        std::count_if(values.begin(), values.end(), [](double v) { return v < 0.0; }));
    for (std::size_t j = 0; j < n; ++j) {
        const int locus = order[j];
        if (values[locus] < 0.0) continue;
        // For {0.5, -1, 0.2} the sorted order is loci 1, 2, 0 with one undetermined. Largest
        // first, n - j gives locus 0 rank 1 and locus 2 rank 2; smallest first, locus 2 gets 1 - 1
        // + 1 = 1 and locus 0 gets 2. The unsigned subtraction cannot wrap, because skipped
        // negatives fill the positions before j.
        ranks[locus] = static_cast<int>(smallestFirst ? j - undetermined + 1 : n - j);
    }
    return ranks;
}

// The first column speaks for all, as buildColumnTable gives every column one value per locus.
std::size_t tableLocusCount(const ColumnTable& table) {
    return table.values.empty() ? 0 : table.values.front().size();
}

ColumnTable buildColumnTable(const RunParameters& run, std::span<const LocusResults> perLocus,
                             MeasureOutput output) {
    ColumnTable table;
    table.measures = measuresOf(run, output);
    for (const Measure m : table.measures) {
        const MeasureRow& row = measureRow(m);
        table.labels.emplace_back(row.inResultsFile ? row.label : row.exportName);
        std::vector<double> values;
        for (const LocusResults& r : perLocus) values.push_back(valueOf(r, m));
        table.values.push_back(std::move(values));
    }
    return table;
}

// Dropping a column shifts the later ones, so column positions taken from the result do not index
// the original table.
ColumnTable perLocusColumns(const ColumnTable& table) {
    ColumnTable kept;
    for (std::size_t c = 0; c < table.measures.size(); ++c) {
        if (measureRow(table.measures[c]).multilocusOnly) continue;
        kept.measures.push_back(table.measures[c]);
        kept.labels.push_back(table.labels[c]);
        kept.values.push_back(table.values[c]);
    }
    return kept;
}

ColumnSummary summarizeColumns(const ColumnTable& table) {
    ColumnSummary summary;
    for (std::size_t c = 0; c < table.values.size(); ++c) {
        const bool everyLocus = measureRow(table.measures[c]).summary == SummaryCount::EveryLocus;
        int n = 0;
        double sum = 0.0;
        double sumSquares = 0.0;
        double single = 0.0;
        for (const double v : table.values[c]) {
            // The negated test also drops NaN; under EveryLocus negatives and NaN are counted, and
            // one NaN makes both mean and deviation NaN.
            if (!everyLocus && !(v >= 0.0)) continue;
            ++n;
            sum += v;
            sumSquares += v * v;
            single = v;
        }
        double mean = kUndetermined;
        double sd = kUndetermined;
        if (n >= 2) {
            // Counting {1, -1, 3} without the negative gives n = 2, mean 4 / 2 = 2 and deviation
            // sqrt(10 / 2 - 4) = 1.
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
    for (std::size_t c = 0; c < table.measures.size(); ++c) {
        const RankRule rule = measureRow(table.measures[c]).rank;
        if (rule == RankRule::NotRanked) continue;
        result.labels.push_back(table.labels[c]);
        // Positions refer to the table passed in, so later lookups need that same table.
        result.columns.push_back(static_cast<int>(c));
        result.ranks.push_back(rankColumn(table.values[c], rule));
    }
    return result;
}

double spearmanCoefficient(std::span<const double> x, std::span<const double> y) {
    std::vector<double> rx;
    std::vector<double> ry;
    for (std::size_t i = 0; i < x.size() && i < y.size(); ++i) {
        if (x[i] >= 0.0 && y[i] >= 0.0) {
            rx.push_back(x[i]);
            ry.push_back(y[i]);
        }
    }
    if (rx.size() < 2) return 0.0;
    // Each sort2 carries the other column along, keeping the pairs of a locus together.
    // averageRanks needs its column sorted and replaces the values by ranks, so the second sort
    // moves finished ranks of x, not values.
    sort2(rx, ry);
    const double sf = averageRanks(rx);
    sort2(ry, rx);
    const double sg = averageRanks(ry);
    double d = 0.0;
    for (std::size_t i = 0; i < rx.size(); ++i) d += (rx[i] - ry[i]) * (rx[i] - ry[i]);
    const double en = static_cast<double>(rx.size());
    const double en3n = en * en * en - en;
    const double fac = (1.0 - sf / en3n) * (1.0 - sg / en3n);
    // Untied ranks {1, 2, 3} against {1, 3, 2} give d = 2 and en3n = 24, so 1 - 6 / 24 * 2 = 0.5.
    // A fully tied column makes its tie sum equal en3n and fac zero.
    return (1.0 - (6.0 / en3n) * (d + (sf + sg) / 12.0)) / std::sqrt(fac);
}

SpearmanGap spearmanGap(std::span<const double> x, std::span<const double> y) {
    std::size_t count = 0;
    double xLow = 0.0, xHigh = 0.0, yLow = 0.0, yHigh = 0.0;
    for (std::size_t i = 0; i < x.size() && i < y.size(); ++i) {
        // Must select the same positions as spearmanCoefficient, or the reported gap would not
        // describe its result.
        if (!(x[i] >= 0.0 && y[i] >= 0.0)) continue;
        if (count++ == 0) {
            xLow = xHigh = x[i];
            yLow = yHigh = y[i];
        }
        xLow = std::min(xLow, x[i]), xHigh = std::max(xHigh, x[i]);
        yLow = std::min(yLow, y[i]), yHigh = std::max(yHigh, y[i]);
    }
    if (count < 2) return SpearmanGap::FewerThanTwoLoci;
    constexpr double kTie = 1e-300;  // averageRanks' test
    if (!(xHigh - xLow > kTie) || !(yHigh - yLow > kTie)) return SpearmanGap::OneColumnTied;
    return SpearmanGap::None;
}

std::vector<std::vector<double>> rankCorrelations(const ColumnTable& table) {
    const std::size_t columns = table.values.size();
    std::vector<std::vector<double>> matrix(columns, std::vector<double>(columns, 0.0));
    // Written as i + 1 < columns because columns - 1 would wrap for a table without columns.
    for (std::size_t i = 0; i + 1 < columns; ++i)
        for (std::size_t j = i + 1; j < columns; ++j)
            matrix[i][j] = spearmanCoefficient(table.values[i], table.values[j]);
    return matrix;
}

std::vector<double> rankScores(std::span<const double> values, std::span<const int> ranks) {
    const std::size_t n = std::min(values.size(), ranks.size());
    std::vector<double> scores(n, -1.0);
    // The loci in rank order: rankColumn gives equal values consecutive ranks.
    std::vector<std::size_t> byRank(n + 1, n);
    // Slot 0 stays unused and n means no locus. Ranks must not exceed n, since they index byRank
    // directly.
    for (std::size_t i = 0; i < n; ++i)
        if (ranks[i] > 0) byRank[static_cast<std::size_t>(ranks[i])] = i;
    for (std::size_t first = 1; first <= n && byRank[first] < n;) {
        std::size_t end = first + 1;
        while (end <= n && byRank[end] < n && values[byRank[end]] == values[byRank[first]]) ++end;
        // Values 0.9, 0.5, 0.5, 0.1 ranked 1 to 4 have a tied run with first = 2 and end = 4, so
        // both loci score 0.5 * (2 + 4 - 1) = 2.5.
        const double shared = 0.5 * static_cast<double>(first + end - 1);
        for (std::size_t r = first; r < end; ++r) scores[byRank[r]] = shared;
        first = end;
    }
    return scores;
}

// Unranked loci score -1, which the Spearman functions skip, so each pair is compared over the
// loci both measures rank. `ranks` must come from this same table, because its columns index
// table.values. Where a gap is set, rho keeps its default 0 and must not be read as a coefficient.
std::vector<std::vector<RankAgreement>> rankAgreement(const ColumnTable& table,
                                                      const MarkerRanks& ranks) {
    std::vector<std::vector<double>> scores;
    for (std::size_t k = 0; k < ranks.columns.size(); ++k)
        scores.push_back(
            rankScores(table.values[static_cast<std::size_t>(ranks.columns[k])], ranks.ranks[k]));
    const std::size_t measures = scores.size();
    std::vector<std::vector<RankAgreement>> matrix(measures, std::vector<RankAgreement>(measures));
    for (std::size_t i = 0; i < measures; ++i) {
        // A measure that ranks fewer than two loci, or ties them all, agrees with nothing,
        // not even with itself.
        matrix[i][i].gap = spearmanGap(scores[i], scores[i]);
        if (matrix[i][i].gap == SpearmanGap::None) matrix[i][i].rho = 1.0;
        for (std::size_t j = i + 1; j < measures; ++j) {
            RankAgreement& a = matrix[i][j];
            a.gap = spearmanGap(scores[i], scores[j]);
            if (a.gap == SpearmanGap::None) a.rho = spearmanCoefficient(scores[i], scores[j]);
            matrix[j][i] = a;
        }
    }
    return matrix;
}

std::vector<std::optional<double>> multilocusValues(const ColumnTable& table,
                                                    const LocusResults& all) {
    std::vector<std::optional<double>> values;
    for (std::size_t c = 0; c < table.measures.size(); ++c) {
        const MeasureRow& row = measureRow(table.measures[c]);
        std::optional<double> value;
        if (row.multilocus == MultilocusRule::FromMultilocusEntry) value = valueOf(all, row.id);
        if (row.multilocus == MultilocusRule::CombinedOverLoci) value = row.combine(table.values[c]);
        // Pushed even when empty, so that entry c still belongs to column c.
        values.push_back(value);
    }
    return values;
}

}  // namespace velkonar
