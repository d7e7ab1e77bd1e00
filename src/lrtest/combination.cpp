#include "lrtest/combination.h"

#include <algorithm>
#include <cmath>

#include "lrtest/product_pass.h"
#include "lrtest/streamed_table.h"
#include "parallel/worker_pool.h"

namespace velkonar {

using detail::Factors;

static_assert(detail::kForecastWidths == detail::kMostStoredWidths,
              "the walks form bins at every forecast width");
using detail::ProductSinks;

void combineRatioTables(const RatioTable& current, const RatioTable& added,
                        double binWidthTolerance, int maxTablePoints, CombinationBuffers& buffers,
                        RatioTable& out, const std::vector<RatioRow>* currentBins,
                        std::vector<RatioRow>* combinedBins) {
    const Factors f = detail::chooseFactors(
        current, added, binWidthTolerance, maxTablePoints, buffers.factors,
        currentBins ? std::span<const RatioRow>(*currentBins) : std::span<const RatioRow>(),
        currentBins != nullptr);
    out.order.clear();
    out.rows.resize(f.first.size() * f.second.size());
    ProductSinks sinks;
    sinks.table = out.rows.data();
    sinks.thresholdWanted = combinedBins != nullptr;
    if (combinedBins) {
        combinedBins->resize(out.rows.size());
        sinks.thresholdBins.onePlusW = 1.0 + binWidthTolerance;
        sinks.thresholdBins.out = combinedBins->data();
    }
    detail::runProduct(f.first, f.second, buffers, sinks);
    if (combinedBins) {
        combinedBins->resize(static_cast<std::size_t>(sinks.thresholdBins.n));
        detail::fillBinRatios(combinedBins->data(), sinks.thresholdBins.n);
    }
}

void combinedRatioBins(const RatioTable& current, const RatioTable& added,
                       double binWidthTolerance, int maxTablePoints, CombinationBuffers& buffers,
                       const std::vector<RatioRow>& currentBins,
                       std::vector<RatioRow>& combinedBins) {
    const Factors f = detail::chooseFactors(current, added, binWidthTolerance, maxTablePoints,
                                            buffers.factors, currentBins, true);
    combinedBins.resize(f.first.size() * f.second.size());
    ProductSinks sinks;
    sinks.table = nullptr;
    sinks.thresholdWanted = true;
    sinks.thresholdBins.onePlusW = 1.0 + binWidthTolerance;
    sinks.thresholdBins.out = combinedBins.data();
    detail::runProduct(f.first, f.second, buffers, sinks);
    combinedBins.resize(static_cast<std::size_t>(sinks.thresholdBins.n));
    detail::fillBinRatios(combinedBins.data(), sinks.thresholdBins.n);
}

namespace {

// Threshold and power of the steps, one after another (each holds the power of the one
// before). With a pool, a step's bins are read beside the next step's merge; they must stay
// as they are until the next read() or result() returns (their ratios may be filled in
// meanwhile: a read of bins without ratios does not use them).
class StepReader {
public:
    StepReader(double alpha, TestValues first, WorkerPool* pool)
        : alpha_(alpha), result_(first), background_(pool) {}

    void read(std::span<const RatioRow> bins, bool haveRatios) {
        background_.join();
        bins_ = bins;
        haveRatios_ = haveRatios;
        background_.start(*this);
    }
    TestValues result() {
        background_.join();
        return result_;
    }
    void operator()() {
        result_ = haveRatios_ ? thresholdAndPower(bins_, alpha_, result_.power)
                              : thresholdAndPowerOfSums(bins_, alpha_, result_.power);
    }

private:
    double alpha_;
    TestValues result_;
    std::span<const RatioRow> bins_;
    bool haveRatios_ = false;
    Background background_;  // last: joined before the rest goes
};

// Everything the steps write into, sized once for the largest table of the call.
struct StepBuffers {
    std::vector<RatioRow> thresholdBins[2];
    std::vector<RatioRow> candidateBins[2][detail::kForecastWidths];
    RatioTable tables[2];
    RatioTable added;
    RatioTable streamedAdded;
    std::vector<double> scratch;
    CombinationBuffers combination;

    // A combined table can be written into the table whose rows are not the factors.
    RatioTable& tableNotHolding(const RatioRow* factors) {
        return tables[0].rows.data() == factors ? tables[1] : tables[0];
    }
};

void sizeBuffers(std::span<const LocusData> loci, const RunParameters& run,
                 const RatioTableMemory& memory, StepBuffers& b) {
    // Row counts of the first locus's table, the largest added one and the largest combined;
    // of the tables held, and of those as factors (a table of more than maxTablePoints rows
    // is a factor only by its bins, at most maxTablePoints).
    const double most = static_cast<double>(std::max(run.maxTablePoints, 1));
    const auto held = [&](const LocusData& l, double rows) {
        return streamedInCombination(l, run, memory) ? 0.0 : rows;
    };
    const double first = static_cast<double>(ratioTableSize(run.dyadType, loci[0]));
    const double heldFirst = held(loci[0], first);
    double added = 0.0, heldAdded = 0.0, combined = 0.0, bound = first;
    for (std::size_t l = 1; l < loci.size(); ++l) {
        const double c = static_cast<double>(ratioTableSize(run.dyadType, loci[l]));
        added = std::max(added, c);
        heldAdded = std::max(heldAdded, held(loci[l], c));
        bound = std::min(most, bound * c);
        combined = std::max(combined, bound);
    }
    const auto size = [](double x) { return static_cast<std::size_t>(x); };
    const std::size_t capacity = size(combined);
    const double firstFactor = std::min(first, most), addedFactor = std::min(added, most);
    b.scratch.reserve(size(std::max(heldFirst, heldAdded)));
    for (auto& bins : b.thresholdBins) bins.resize(capacity);
    // The widths beyond two are sized when first used (few-stream passes never use them).
    for (auto& set : b.candidateBins)
        for (int t = 0; t < 2; ++t) set[t].resize(capacity);
    for (RatioTable& t : b.tables) t.rows.reserve(capacity);
    b.added.rows.reserve(size(heldAdded));
    b.added.order.reserve(size(heldAdded));
    b.combination.factors.currentFactors.reserve(std::max(capacity, size(firstFactor)));
    b.combination.factors.addedFactors.reserve(size(std::max(addedFactor, firstFactor)));
    b.combination.heads.reserve(size(std::max(addedFactor, firstFactor)));
}

// The table of the step: stored, or known by its factors and the bins its product pass
// formed (capped tables are not stored when the next step is expected to bin them).
struct CurrentTable {
    const RatioTable* stored = nullptr;
    Factors made;                // its factors, when not stored
    detail::KnownCounts known;   // its bin counts, when not stored
    int set = 0;                 // candidateBins[set][t] holds its bins at known.storedK[t]
    int center = 0;              // the doublings of the search that gave its factors
    int previousCenter = -1;     // the same one step before (-1: none)
    std::span<const RatioRow> bins;  // its threshold bins, in thresholdBins[1 - binsBuffer]
    bool binsHeld = true;            // false: `bins` left empty (a first table of many rows)
    int binsBuffer = 1;
    bool binsHaveRatios = true;
};

const RatioTable& tableOfLocus(const LocusData& locus, const LocusData& locus1,
                               const RatioTable& first, const RunParameters& run,
                               const RatioTableMemory& memory, WorkerPool* pool, StepBuffers& b) {
    if (sameRatioTable(locus1, locus)) return first;
    if (streamedInCombination(locus, run, memory)) {
        b.streamedAdded = streamedRatioTable(locus, run, memory, pool);
        return b.streamedAdded;
    }
    buildRatioTable(locus, run, b.added);
    orderRatioTable(b.added, b.scratch);
    return b.added;
}

// Forms the current table again from its factors (the same merge gives the same rows).
void storeAgain(CurrentTable& c, StepBuffers& b) {
    RatioTable& again = b.tableNotHolding(c.made.first.data());
    again.order.clear();
    again.rows.resize(c.made.first.size() * c.made.second.size());
    ProductSinks rowsOnly;
    rowsOnly.table = again.rows.data();
    rowsOnly.thresholdWanted = false;
    detail::runProduct(c.made.first, c.made.second, b.combination, rowsOnly);
    c.stored = &again;
    if (!c.binsHaveRatios) {
        detail::fillBinRatios(b.thresholdBins[1 - c.binsBuffer].data(),
                              static_cast<long long>(c.bins.size()));
        c.binsHaveRatios = true;
    }
}

// The factors of combining the current table with `next`: from the bins formed in the last
// pass when the width search can be answered by them, else searched on the stored table.
Factors factorsOfStep(CurrentTable& c, const RatioTable& next, const RunParameters& run,
                      StepBuffers& b) {
    const double w = run.binWidthTolerance;
    if (!c.stored) {
        const double rows = static_cast<double>(c.made.first.size()) *
                            static_cast<double>(c.made.second.size());
        int k = 0;
        const int slot =
            detail::searchKnownWidths(c.known, c.center, rows, next, w, run.maxTablePoints, k);
        if (slot >= 0) {
            b.combination.factors.doublings = k;
            RatioRow* const chosen = b.candidateBins[c.set][slot].data();
            const long long count = c.known.storedCount[slot];
            detail::fillBinRatios(chosen, count);
            binRatioTable(next, std::ldexp(w, k), b.combination.factors.addedFactors);
            return {std::span<const RatioRow>(chosen, static_cast<std::size_t>(count)),
                    b.combination.factors.addedFactors};
        }
        storeAgain(c, b);
    }
    return detail::chooseFactors(*c.stored, next, w, run.maxTablePoints, b.combination.factors,
                                 c.bins, c.binsHeld);
}

struct PassTables {
    RatioTable* target = nullptr;  // the table written, if any
    RatioRow* spare = nullptr;     // room for the rows of a threaded pass without a table
};

// The walks of the bins at the widths the next width search is expected to look at.
void planCandidates(CurrentTable& c, const Factors& f, int doublings, const RunParameters& run,
                    StepBuffers& b, ProductSinks& sinks, PassTables& out) {
    const double w = run.binWidthTolerance;
    c.center = doublings;
    const std::size_t streams = std::min(f.first.size(), f.second.size());
    const bool manyStreams = streams > static_cast<std::size_t>(detail::kLaneStreams);
    const detail::WidthForecast forecast =
        detail::forecastWidths(c.center, c.previousCenter, manyStreams);
    sinks.candidates = true;
    sinks.storedWidths = forecast.storedWidths;
    sinks.counting = forecast.countedK >= 0;
    for (int t = 0; t < forecast.storedWidths; ++t) {
        std::vector<RatioRow>& bins = b.candidateBins[1 - c.set][t];
        bins.resize(b.thresholdBins[0].size());
        sinks.stored[t].onePlusW = 1.0 + std::ldexp(w, forecast.storedK[t]);
        sinks.stored[t].out = bins.data();
    }
    if (sinks.counting) sinks.counted.onePlusW = 1.0 + std::ldexp(w, forecast.countedK);
    std::copy(forecast.storedK, forecast.storedK + detail::kForecastWidths, c.known.storedK);
    c.known.countedK = forecast.countedK;
    if (b.combination.slots > 1 && manyStreams) {
        RatioTable& free = b.tableNotHolding(f.first.data());
        free.rows.resize(f.first.size() * f.second.size());
        out.spare = free.rows.data();
    }
}

// Sets up the walks of the step's pass over f: the threshold bins, and either the whole
// table (when the next step, by a table of `nextRows` rows, will multiply every row; -1: no
// next step) or the bins at the widths its search is expected to look at.
PassTables planPass(CurrentTable& c, const Factors& f, double nextRows, const RunParameters& run,
                    StepBuffers& b, ProductSinks& sinks) {
    const double w = run.binWidthTolerance;
    const int doublings = std::max(b.combination.factors.doublings, 0);
    PassTables out;
    if (nextRows >= 0.0) {
        const double rows = static_cast<double>(f.first.size()) * static_cast<double>(f.second.size());
        if (rows * nextRows <= run.maxTablePoints || run.maxTablePoints < 1 || !(w > 0.0)) {
            out.target = &b.tableNotHolding(f.first.data());
            out.target->order.clear();
            out.target->rows.resize(f.first.size() * f.second.size());
            sinks.table = out.target->rows.data();
        } else {
            planCandidates(c, f, doublings, run, b, sinks, out);
        }
        c.previousCenter = doublings;
    }
    sinks.thresholdBins.onePlusW = 1.0 + w;
    sinks.thresholdBins.out = b.thresholdBins[c.binsBuffer].data();
    return out;
}

// The pass's table becomes the current one.
void keepPass(CurrentTable& c, const ProductSinks& sinks, const Factors& f, RatioTable* target,
              StepBuffers& b) {
    const long long nb = sinks.thresholdBins.n;
    RatioRow* const bins = b.thresholdBins[c.binsBuffer].data();
    // The bin ratios are needed where the bins may become factors of the next step;
    // otherwise the threshold walk forms those it reaches.
    c.binsHaveRatios = target != nullptr;
    if (c.binsHaveRatios) detail::fillBinRatios(bins, nb);
    c.bins = std::span<const RatioRow>(bins, static_cast<std::size_t>(nb));
    c.binsBuffer = 1 - c.binsBuffer;
    c.stored = target;
    c.made = f;
    if (!sinks.candidates) return;
    c.set = 1 - c.set;
    for (int t = 0; t < detail::kForecastWidths; ++t)
        c.known.storedCount[t] = t < sinks.storedWidths ? sinks.stored[t].n : 0;
    c.known.countedCount = sinks.counting ? sinks.counted.n : 0;
}

}  // namespace

TestValues analyticalRatioTest(std::span<const LocusData> loci, const RunParameters& run,
                               const ExecutionSettings& execution, const RatioTableMemory& memory) {
    if (loci.empty()) return TestValues{};
    if (loci.size() == 1) return locusRatioTest(loci[0], run, memory, execution);
    const double w = run.binWidthTolerance;
    StepBuffers b;
    sizeBuffers(loci, run, memory, b);
    RatioTable first;
    std::vector<RatioRow> firstBins;
    TestValues firstResult;
    // A first table of more than maxTablePoints rows is a factor only by its bins at some
    // width, formed when the width is known: its bins at w are not kept.
    const bool firstBinsHeld =
        ratioTableSize(run.dyadType, loci[0]) <= std::max(run.maxTablePoints, 0);
    if (streamedInCombination(loci[0], run, memory)) {
        first = streamedRatioTable(loci[0], run, memory, execution.pool);
        firstResult = first.streamed->test(w, run.significanceLevel);
    } else {
        buildRatioTable(loci[0], run, first);
        orderRatioTable(first, b.scratch);
        if (firstBinsHeld) {
            firstBins.reserve(static_cast<std::size_t>(ratioBinCount(first, w)));
            binRatioTable(first, w, firstBins);
            firstResult = thresholdAndPower(firstBins, run.significanceLevel, 0.0);
        } else {
            firstResult = orderedTableTest(first, w, run.significanceLevel, memory);
        }
    }

    // From three threads on, one reads the steps' thresholds while the others merge.
    const unsigned slots = slotCount(execution.pool);
    StepReader reader(run.significanceLevel, firstResult, slots >= 3 ? execution.pool : nullptr);
    b.combination.pool = execution.pool;
    b.combination.slots = slots >= 3 ? slots - 1 : slots;
    // A many-stream merge takes the reader's thread too once the reading is done: reading is
    // short beside such a merge, and its parts need no thread to wait for another.
    b.combination.manyStreamSlots = slots;
    CurrentTable c;
    c.stored = &first;
    c.bins = firstBins;
    c.binsHeld = firstBinsHeld;
    // Combine with each further locus in turn; threshold and power (holding the power once
    // it reaches kHeldPowerLevel) are read off every step's bins.
    for (std::size_t s = 1; s < loci.size(); ++s) {
        const RatioTable& next =
            tableOfLocus(loci[s], loci[0], first, run, memory, execution.pool, b);
        const Factors f = factorsOfStep(c, next, run, b);
        // One pass merges the products and forms the bins this step and the next need.
        const double nextRows =
            s + 1 < loci.size() ? static_cast<double>(ratioTableSize(run.dyadType, loci[s + 1]))
                                : -1.0;
        ProductSinks sinks;
        const PassTables pass = planPass(c, f, nextRows, run, b, sinks);
        detail::runProduct(f.first, f.second, b.combination, sinks, pass.spare);
        keepPass(c, sinks, f, pass.target, b);
        reader.read(c.bins, c.binsHaveRatios);
    }
    return reader.result();
}

}  // namespace velkonar
