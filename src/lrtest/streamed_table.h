// The test of one locus and the locus tables of a combination in bounded memory: a table
// that fits RatioTableMemory is held and put in order by the index sort, as the test always
// did; a larger one is formed again range by range (LocusRowRanges) each time it is walked.
// Internal to the likelihood-ratio test; exposed for its tests and benchmark.
#pragma once

#include <utility>
#include <vector>

#include "common/records.h"
#include "lrtest/ratio_table.h"
#include "lrtest/row_ranges.h"

namespace velkonar {

// Threshold and power of the test at one locus: thresholdAndPower of its bins at
// run.binWidthTolerance, with the held table (buildRatioTable, orderRatioTable) when it fits
// `memory`, else with the ranges of LocusRowRanges. The bins are kept as a window of the top
// ones, the walk reading lower bins forms them again from their range; so at most `memory`
// is held (rangeLayout) and, for a held table, the values are those of the full bins bit for
// bit.
// A table formed range by range is enumerated and sorted on the threads of execution.pool;
// no value depends on them.
TestValues locusRatioTest(const LocusData& locus, const RunParameters& run,
                          const RatioTableMemory& memory = RatioTableMemory{},
                          const ExecutionSettings& execution = ExecutionSettings{});

// thresholdAndPower(binRatioTable(table, w), alpha, 0) of an ordered held table, bit for bit,
// with only a window of the bins held (as locusRatioTest).
TestValues orderedTableTest(const RatioTable& table, double w, double alpha,
                            const RatioTableMemory& memory = RatioTableMemory{});

// A locus table of a combination that is not held: its rows in ascending ranges, formed
// again whenever they are walked, with its bin counts kept once counted. Only for tables a
// combination always bins (more than maxTablePoints rows), so that no step needs every row.
class StreamedTable {
public:
    StreamedTable(const LocusData& locus, const RunParameters& run,
                  const detail::RangeLayout& layout, WorkerPool* pool = nullptr);

    long long rowCount() const { return ranges_.rowCount(); }

    // locusRatioTest of the locus at width w and level alpha; counts the bins at w * 2^k for
    // k = 0 .. 31 on the way.
    TestValues test(double w, double alpha);
    // As ratioBinCount and binRatioTable of the held table in the order of the ranges.
    long long binCount(double w);
    void bins(double w, std::vector<RatioRow>& out);

private:
    void count(std::vector<double> widths);

    LocusRowRanges ranges_;
    detail::RangeLayout layout_;
    WorkerPool* pool_;
    std::vector<std::pair<double, long long>> counts_;  // (width, bins)
};

// True when a combination forms the locus's table range by range: more rows than
// maxTablePoints (so every step bins it) and more than `memory` holds.
bool streamedInCombination(const LocusData& locus, const RunParameters& run,
                           const RatioTableMemory& memory);

// The RatioTable standing for the streamed table of the locus (walked on the threads of
// `pool`).
RatioTable streamedRatioTable(const LocusData& locus, const RunParameters& run,
                              const RatioTableMemory& memory, WorkerPool* pool = nullptr);

}  // namespace velkonar
