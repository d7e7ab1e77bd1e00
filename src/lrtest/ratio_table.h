// The distribution of the likelihood ratio P(outcome | relationship 1) / P(outcome |
// relationship 2) of a dyad at one locus or a set of loci, its binning, and the threshold
// and power of the test of relationship 2 (null) against relationship 1 read off it.
#pragma once

#include <memory>
#include <span>
#include <vector>

#include "common/records.h"
#include "genetics/dominant.h"

namespace velkonar {

// One dyad outcome, or one bin of outcomes.
struct RatioRow {
    double ratio = 0.0;  // prob1 / prob2 of the outcome; for a bin, sum prob1 / sum prob2
    double prob1 = 0.0;  // probability under relationship 1, times the outcome's multiplicity
    double prob2 = 0.0;  // the same under relationship 2
};

class StreamedTable;

// Rows in the order they were built, plus `order`: the row positions (0-based) listing the
// rows by ascending ratio. An empty `order` means the rows themselves are already ascending
// (tables of bins and merged products), so no index has to be stored or followed.
// `streamed`, when set, stands for a locus table too large to hold (rows and order then
// empty): binRatioTable and ratioBinCount form its rows again whenever they walk them
// (lrtest/streamed_table.h).
struct RatioTable {
    std::vector<RatioRow> rows;
    std::vector<int> order;
    std::shared_ptr<StreamedTable> streamed;
};

// Rows of the table, held or not.
long long ratioTableRows(const RatioTable& table);

// Number of dyad outcomes of the locus: HH n(n+1)/2; DH n*n(n+1)/2, dominant 4;
// DD n(n+1)(n^2+n+2)/8, dominant 3.
long long ratioTableSize(DyadType dyad, const LocusData& locus);

// Observable classes of a dominant DD or DH locus (its first two frequencies). A dominant
// locus left with a single allele has no dominant allele in the population: the missing
// frequency counts as 0 (the dominant phenotype then arises from typing errors only).
DominantClasses dominantLocusClasses(DyadType dyad, const LocusData& locus);

// Table of one locus, rows in build order (the shared outcome enumeration with each unordered
// DD pair once and multiplicity m; the observable classes at a dominant DD or DH locus),
// `order` left empty: call orderRatioTable before reading it in ratio order. Uses the first
// two relationships of `run`. Reuses the capacity of `table`.
void buildRatioTable(const LocusData& locus, const RunParameters& run, RatioTable& table);
RatioTable buildRatioTable(const LocusData& locus, const RunParameters& run);

// Fills table.order with the index sort of the ratios. `scratch` holds the ratios meanwhile
// (its capacity reused).
void orderRatioTable(RatioTable& table, std::vector<double>& scratch);
void orderRatioTable(RatioTable& table);

// Bins of an ordered table for relative width w, in ascending ratio: a bin opened by ratio r
// takes every following row with ratio <= r(1 + w), and every row while its prob2 sum is below
// 1e-300; the last bin is dropped unless its prob2 sum exceeds 1e-300. Writes into `bins`
// (its capacity reused).
void binRatioTable(const RatioTable& table, double w, std::vector<RatioRow>& bins);
std::vector<RatioRow> binRatioTable(const RatioTable& table, double w);

// Number of bins binRatioTable would give, without forming them.
long long ratioBinCount(const RatioTable& table, double w);

struct TestValues {
    double threshold = kUndetermined;
    double power = kUndetermined;
};

// The power at which a growing marker set stops updating its power (the single-precision
// value of 0.999999).
inline constexpr double kHeldPowerLevel = 0.9999989867210388;

// Threshold and power of the bins (ascending) at significance level alpha. The threshold is
// read off the prob2 tail sum by the line through the two bins where it crosses alpha; when
// the top bin alone reaches alpha (or the tail never does) it is the top ratio and the power
// is 0. Otherwise the power is read off the prob1 tail sum at the threshold (1 when no bin
// lies below it, at most 1) unless heldPower has reached kHeldPowerLevel, which is then
// kept. No bins: both undetermined.
TestValues thresholdAndPower(std::span<const RatioRow> bins, double alpha, double heldPower);

// The same for bins whose ratio field is not filled in: each bin's ratio is taken as
// prob1 / prob2 where it is read (as the bins of binRatioTable have it), so only the bins
// the walk reaches from the top cost a division.
TestValues thresholdAndPowerOfSums(std::span<const RatioRow> bins, double alpha,
                                   double heldPower);

// True when the locus has exactly the table of `first` (same dominance value and allele count,
// error rates within 1e-20, frequencies within 1e-20), so the table can be reused.
bool sameRatioTable(const LocusData& first, const LocusData& other);

}  // namespace velkonar
