// The analytical test of a marker set grown one locus at a time, for panel design: each
// step combines the table kept so far with one more locus, exactly as the multilocus test
// combines its loci in turn, so that the values after step k are those analyticalRatioTest
// gives for the first k loci in the same order. Keeping the table lets a search try many
// next loci at the cost of one combination each.
#pragma once

#include <memory>
#include <span>
#include <vector>

#include "common/records.h"
#include "lrtest/ratio_table.h"

namespace velkonar {

struct CombinationBuffers;
class WorkerPool;

// A locus's own table, ordered, with what the searches read off it.
struct LocusTable {
    RatioTable table;
    // Expected log likelihood ratio under relationship 1 minus that under relationship 2:
    // additive over loci, so it rates a locus for a set without combining anything.
    double separation = 0.0;
};

LocusTable makeLocusTable(const LocusData& locus, const RunParameters& run);

// The test of the loci so far: their table (ordered), its bins at binWidthTolerance and
// the threshold and power read off them (the power held once it reached kHeldPowerLevel).
struct GrowingTest {
    RatioTable table;
    std::vector<RatioRow> bins;
    TestValues values;
};

// Work space of the steps; one per thread. Single-threaded unless spread over a pool: the
// searches run their candidates side by side instead.
class GrowingTestBuffers {
public:
    GrowingTestBuffers();
    ~GrowingTestBuffers();
    GrowingTestBuffers(GrowingTestBuffers&&) noexcept;
    GrowingTestBuffers& operator=(GrowingTestBuffers&&) noexcept;
    CombinationBuffers& combination() { return *combination_; }
    std::vector<RatioRow>& bins() { return bins_; }
    // Lets the merges of extendGrowingTest use the pool's threads (many-stream merges, which
    // cut the product into segments; the values are the same for any threads); null: the
    // calling thread only, as by default.
    void spreadOver(WorkerPool* pool);

private:
    std::unique_ptr<CombinationBuffers> combination_;
    std::vector<RatioRow> bins_;  // of extendedTestValues
};

// The test of one locus.
void startGrowingTest(const LocusTable& locus, const RunParameters& run, GrowingTest& out);

// The test of `current`'s loci and `added` after them, into `out` (not `current`; its
// capacity is reused). Throws NumericFailure as combineRatioTables does.
void extendGrowingTest(const GrowingTest& current, const LocusTable& added,
                       const RunParameters& run, GrowingTestBuffers& buffers, GrowingTest& out);

// The threshold and power extendGrowingTest would give, exactly, without forming the
// combined table: only its bins are kept (in `buffers`), so a search trying many loci side
// by side holds one set of bins per thread rather than a table and its bins.
TestValues extendedTestValues(const GrowingTest& current, const LocusTable& added,
                              const RunParameters& run, GrowingTestBuffers& buffers);

// Bytes a growing test of this run holds at most (its table and bins); those a test grown
// step by step holds (two tests and the buffers of the steps); those extendedTestValues
// holds per thread (the bins and the factors): for sizing the searches' parallel work.
double growingTestBytes(const RunParameters& run);
double growingStrategyBytes(const RunParameters& run);
double extendedTestBytes(const RunParameters& run);

}  // namespace velkonar
