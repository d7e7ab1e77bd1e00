/*
 * Turns one locus into rows of likelihood ratio and probabilities, lists them by ascending ratio,
 * merges neighbours into bins, and reads the test's threshold and power off the bins. The order of
 * calls matters: build, then order, then bin, because the walk trusts the order it is given and
 * does not check it. A table with `streamed` set bypasses the held rows and hands binning and
 * counting to that object. Both threshold functions run the same routine and differ only in where
 * a bin's ratio comes from.
 */
#include "lrtest/ratio_table.h"

#include <array>
#include <cmath>

#include "genetics/outcomes.h"
#include "lrtest/binning.h"
#include "lrtest/streamed_table.h"
#include "lrtest/threshold_walk.h"
#include "numeric/sort.h"
#include "genetics/dominant.h"

namespace velkonar {
namespace {

// The binning walk over rows in ascending order; `rowAt(k)` gives the k-th row in that order.
template <typename Sink, typename RowAt>
void walkRows(long long count, RowAt rowAt, double w, Sink sink) {
    detail::BinWalker<Sink> walker{w, sink};
    for (long long k = 0; k < count; ++k) walker.add(rowAt(k));
    // The last bin is still open when the rows run out; without this call it would never be
    // settled.
    walker.finish();
}

template <typename Sink>
void walkTable(const RatioTable& table, double w, Sink sink) {
    const RatioRow* rows = table.rows.data();
    const long long d = static_cast<long long>(table.rows.size());
    // A table built but not yet ordered also lands here and would be walked in build order. With
    // order {2, 0, 1} the other branch visits rows[2], rows[0], rows[1].
    if (table.order.empty()) {
        walkRows(d, [rows](long long k) -> const RatioRow& { return rows[k]; }, w, sink);
    } else {
        const int* order = table.order.data();
        walkRows(d, [rows, order](long long k) -> const RatioRow& { return rows[order[k]]; },
                 w, sink);
    }
}

}  // namespace

DominantClasses dominantLocusClasses(DyadType dyad, const LocusData& locus) {
    const std::array<double, 2> p{locus.frequencies.empty() ? 1.0 : locus.frequencies[0],
                                  locus.frequencies.size() > 1 ? locus.frequencies[1] : 0.0};
    return dominantClassTerms(dyad, locus.errorRate, p.data());
}

long long ratioTableSize(DyadType dyad, const LocusData& locus) {
    // Must test the same condition as buildRatioTable, which reserves this many rows.
    if (usesDominantClasses(dyad, locus.dominance)) return dyad == DyadType::DD ? 3 : 4;
    return codominantOutcomeCount(dyad, locus.alleleCount, DiploidPairing::Unordered);
}

void buildRatioTable(const LocusData& locus, const RunParameters& run, RatioTable& table) {
    const DyadType dyad = run.dyadType;
    // at() throws when the run has fewer than two relationships, before the table is touched.
    const Relationship& r1 = run.relationships.at(0);
    const Relationship& r2 = run.relationships.at(1);
    table.rows.clear();
    // Positions left from an earlier locus would otherwise be followed into the new rows.
    table.order.clear();
    table.rows.reserve(static_cast<std::size_t>(ratioTableSize(dyad, locus)));
    auto add = [&](const DyadGenotypeProbabilities& t, double m) {
        const double p1 = relationshipProbability(dyad, t, r1);
        const double p2 = relationshipProbability(dyad, t, r2);
        // The multiplicity cancels in the ratio, so it scales only the probabilities: p1 = 0.02,
        // p2 = 0.01, m = 2 gives {2, 0.04, 0.02}.
        table.rows.push_back({p1 / p2, m * p1, m * p2});
    };
    if (usesDominantClasses(dyad, locus.dominance)) {
        const DominantClasses classes = dominantLocusClasses(dyad, locus);
        for (int c = 0; c < classes.count; ++c) add(classes.terms[c], 1.0);
        return;
    }
    forEachCodominantOutcome(dyad, locus.alleleCount, locus.errorRate, locus.frequencies.data(),
                             DiploidPairing::Unordered,
                             [&](const Outcome& o) { add(o.terms, o.weight); });
}

RatioTable buildRatioTable(const LocusData& locus, const RunParameters& run) {
    RatioTable table;
    buildRatioTable(locus, run, table);
    return table;
}

void orderRatioTable(RatioTable& table, std::vector<double>& scratch) {
    const std::size_t d = table.rows.size();
    scratch.resize(d);
    for (std::size_t k = 0; k < d; ++k) scratch[k] = table.rows[k].ratio;
    table.order.resize(d);
    indexx(scratch, table.order);
}

void orderRatioTable(RatioTable& table) {
    std::vector<double> scratch;
    orderRatioTable(table, scratch);
}

long long ratioTableRows(const RatioTable& table) {
    return table.streamed ? table.streamed->rowCount() : static_cast<long long>(table.rows.size());
}

void binRatioTable(const RatioTable& table, double w, std::vector<RatioRow>& bins) {
    if (table.streamed) {
        table.streamed->bins(w, bins);
        return;
    }
    bins.clear();
    walkTable(table, w, detail::AppendBin{&bins});
}

long long ratioBinCount(const RatioTable& table, double w) {
    if (table.streamed) return table.streamed->binCount(w);
    // The sink is passed by value, so the count lives here and the sink carries its address.
    long long count = 0;
    walkTable(table, w, detail::CountBin{&count});
    return count;
}

std::vector<RatioRow> binRatioTable(const RatioTable& table, double w) {
    std::vector<RatioRow> bins;
    // A bin takes at least one row, so the row count bounds the bins; for a streamed table this
    // reserves nothing and `bins` grows as needed.
    bins.reserve(table.rows.size());
    binRatioTable(table, w, bins);
    return bins;
}

TestValues thresholdAndPower(std::span<const RatioRow> bins, double alpha, double heldPower) {
    detail::SpanBins held{bins};
    return detail::thresholdAndPowerOver(held, alpha, heldPower, detail::RatioField{});
}

TestValues thresholdAndPowerOfSums(std::span<const RatioRow> bins, double alpha,
                                   double heldPower) {
    detail::SpanBins held{bins};
    return detail::thresholdAndPowerOver(held, alpha, heldPower, detail::RatioOfSums{});
}

bool sameRatioTable(const LocusData& first, const LocusData& other) {
    if (other.dominance != first.dominance || other.alleleCount != first.alleleCount) return false;
    // Written as a negated comparison so that a NaN counts as a difference.
    if (!(std::fabs(other.errorRate - first.errorRate) < 1e-20)) return false;
    // Equal sizes must be established before the loop indexes both vectors by the same position.
    if (other.frequencies.size() != first.frequencies.size()) return false;
    for (std::size_t a = 0; a < first.frequencies.size(); ++a)
        if (!(std::fabs(other.frequencies[a] - first.frequencies[a]) <= 1e-20)) return false;
    return true;
}

}  // namespace velkonar
