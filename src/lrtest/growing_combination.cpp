#include "lrtest/growing_combination.h"

#include <algorithm>
#include <cmath>

#include "lrtest/combination.h"
#include "lrtest/product_pass.h"
#include "parallel/worker_pool.h"

namespace velkonar {

LocusTable makeLocusTable(const LocusData& locus, const RunParameters& run) {
    LocusTable t;
    buildRatioTable(locus, run, t.table);
    orderRatioTable(t.table);
    for (const RatioRow& row : t.table.rows)
        if (row.prob1 > 0.0 && row.prob2 > 0.0)
            t.separation += (row.prob1 - row.prob2) * std::log(row.prob1 / row.prob2);
    return t;
}

GrowingTestBuffers::GrowingTestBuffers() : combination_(std::make_unique<CombinationBuffers>()) {}
GrowingTestBuffers::~GrowingTestBuffers() = default;
GrowingTestBuffers::GrowingTestBuffers(GrowingTestBuffers&&) noexcept = default;
GrowingTestBuffers& GrowingTestBuffers::operator=(GrowingTestBuffers&&) noexcept = default;

void GrowingTestBuffers::spreadOver(WorkerPool* pool) {
    combination_->pool = pool;
    combination_->slots = slotCount(pool);
    combination_->manyStreamSlots = 0;
}

void startGrowingTest(const LocusTable& locus, const RunParameters& run, GrowingTest& out) {
    out.table = locus.table;
    binRatioTable(out.table, run.binWidthTolerance, out.bins);
    out.values = thresholdAndPower(out.bins, run.significanceLevel, 0.0);
}

namespace {

// A combined table and its bins have at most maxTablePoints rows: room for that many at
// once, so that a buffer is never moved as it grows (blocks left behind by moves stay with
// the allocator of the thread that made them, and many threads leave many).
void reserveTableRows(std::vector<RatioRow>& rows, const RunParameters& run) {
    const auto most = static_cast<std::size_t>(std::max(run.maxTablePoints, 1));
    if (rows.capacity() < most) rows.reserve(most);
}

}  // namespace

void extendGrowingTest(const GrowingTest& current, const LocusTable& added,
                       const RunParameters& run, GrowingTestBuffers& buffers, GrowingTest& out) {
    reserveTableRows(out.table.rows, run);
    reserveTableRows(out.bins, run);
    combineRatioTables(current.table, added.table, run.binWidthTolerance, run.maxTablePoints,
                       buffers.combination(), out.table, &current.bins, &out.bins);
    out.values = thresholdAndPower(out.bins, run.significanceLevel, current.values.power);
}

TestValues extendedTestValues(const GrowingTest& current, const LocusTable& added,
                              const RunParameters& run, GrowingTestBuffers& buffers) {
    reserveTableRows(buffers.bins(), run);
    combinedRatioBins(current.table, added.table, run.binWidthTolerance, run.maxTablePoints,
                      buffers.combination(), current.bins, buffers.bins());
    return thresholdAndPower(buffers.bins(), run.significanceLevel, current.values.power);
}

// A combined table has at most maxTablePoints rows (its factors are binned to fit) and as
// many bins. Measured on SNP and microsatellite panels at the default table size: a test
// grown step by step (two tests and the buffers) holds about 2 tests' worth,
// extendedTestValues (the bins, the factors and the merge's chunk) about 0.65.
double growingTestBytes(const RunParameters& run) {
    return 2.0 * std::max(run.maxTablePoints, 1) * static_cast<double>(sizeof(RatioRow));
}

double growingStrategyBytes(const RunParameters& run) { return 2.0 * growingTestBytes(run); }

double extendedTestBytes(const RunParameters& run) { return 0.65 * growingTestBytes(run); }

}  // namespace velkonar
