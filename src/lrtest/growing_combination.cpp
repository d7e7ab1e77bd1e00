#include "lrtest/growing_combination.h"

#include <algorithm>
#include <cmath>

#include "lrtest/combination.h"
#include "lrtest/product_pass.h"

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

void startGrowingTest(const LocusTable& locus, const RunParameters& run, GrowingTest& out) {
    out.table = locus.table;
    binRatioTable(out.table, run.binWidthTolerance, out.bins);
    out.values = thresholdAndPower(out.bins, run.significanceLevel, 0.0);
}

void extendGrowingTest(const GrowingTest& current, const LocusTable& added,
                       const RunParameters& run, GrowingTestBuffers& buffers, GrowingTest& out) {
    combineRatioTables(current.table, added.table, run.binWidthTolerance, run.maxTablePoints,
                       buffers.combination(), out.table, &current.bins, &out.bins);
    out.values = thresholdAndPower(out.bins, run.significanceLevel, current.values.power);
}

TestValues extendedTestValues(const GrowingTest& current, const LocusTable& added,
                              const RunParameters& run, GrowingTestBuffers& buffers) {
    combinedRatioBins(current.table, added.table, run.binWidthTolerance, run.maxTablePoints,
                      buffers.combination(), current.bins, buffers.bins());
    return thresholdAndPower(buffers.bins(), run.significanceLevel, current.values.power);
}

// A combined table has at most maxTablePoints rows (its factors are binned to fit) and as
// many bins. The buffers of a step hold the factors (up to a table's rows when the width
// search bins the current table) and the merge's work space: measured on SNP and
// microsatellite panels at the default table size, a step's buffers take about 0.75 and
// extendedTestValues's bins and buffers about 1.5 tables.
double growingTestBytes(const RunParameters& run) {
    return 2.0 * std::max(run.maxTablePoints, 1) * static_cast<double>(sizeof(RatioRow));
}

double growingStrategyBytes(const RunParameters& run) { return 2.75 * growingTestBytes(run); }

double extendedTestBytes(const RunParameters& run) { return 1.5 * growingTestBytes(run); }

}  // namespace velkonar
