// Upper estimates of the bytes the likelihood-ratio test allocates at its peak, from the run
// parameters alone, so that a run can tell before it starts whether its tests fit a limit.
// Each counts the heap blocks the analysis holds at once (not the threads' stacks, not the
// program); the tests hold them against a count of every allocation.
#pragma once

#include <span>

#include "common/records.h"
#include "lrtest/row_ranges.h"

namespace velkonar {

// analyticalRatioTest(loci, run, execution, memory) on a pool of `threads` (1: no pool).
// One locus (locusRatioTest): its table while the index sort runs (36 bytes a row) or, when
// it does not fit `memory`, one range with the sample of the keys; and the windows of bins.
// Several loci: the step buffers (tables, threshold and candidate bins of up to
// maxTablePoints rows), the factor and merge buffers of the product passes (a chunk per
// thread), the first locus's table and the largest later one, each held or streamed, as
// for one locus.
double analyticalRatioTestPeakBytes(std::span<const LocusData> loci, const RunParameters& run,
                                    unsigned threads,
                                    const RatioTableMemory& memory = RatioTableMemory{});

// simulatedRatioTest(loci, run, streams): per replicate its ratio, its place in the index
// sort and room for its bin (28 bytes), the ratio caches of loci with few alleles and the
// cumulative frequencies. The null and the alternative run one after the other. Does not
// grow with the number of alleles beyond the frequencies.
double simulatedRatioTestPeakBytes(std::span<const LocusData> loci, const RunParameters& run);

// likelihoodRatioTest(loci, run, streams, execution): both of the above, added when the
// simulation runs beside the exact part (more than one locus), the larger otherwise.
double ratioTestPeakBytes(std::span<const LocusData> loci, const RunParameters& run,
                          unsigned threads, const RatioTableMemory& memory = RatioTableMemory{});

}  // namespace velkonar
