// Monte Carlo counterpart of the analytical test: dyads of a given relationship are simulated
// and typed with errors at every locus of the call, and the threshold and power are read off
// the empirical distribution of their likelihood ratios.
#pragma once

#include <cstddef>
#include <span>
#include <vector>

#include "common/records.h"
#include "numeric/random.h"

namespace velkonar {

// Per locus of a call, the cumulative frequencies used to draw alleles: c[a] = p1 + ... + pa
// for a < n, c[n] = 1.1, so that every draw yields an allele whatever the frequencies sum
// to (the last allele takes the remainder).
struct CumulativeFrequencies {
    std::vector<double> values;         // the columns one after the other
    std::vector<std::size_t> offsets;   // start of each locus's column in `values`
    const double* column(std::size_t locus) const { return values.data() + offsets[locus]; }
};

CumulativeFrequencies makeCumulativeFrequencies(std::span<const LocusData> loci);

// The genes typed on one simulated dyad at one locus. DD: {allele1, allele2} first diploid,
// {allele3, allele4} second, each ascending. DH: {allele1, allele2} the diploid (ascending),
// allele3 the haploid, allele4 = 0. HH: allele1, allele2 the haploids (allele3 = allele2,
// allele4 = 0).
struct ObservedGenes {
    int allele1 = 0, allele2 = 0, allele3 = 0, allele4 = 0;
};

// How a mistyped gene's allele is drawn from u, uniform: Rounded, NINT((n - 1) u) + 1 formed
// in single precision (the classic draw; alleles 1 and n come half as often as the others);
// Uniform, floor(n u) + 1 (every allele 1/n, as the typing-error model has it).
enum class MistypedDraw { Rounded, Uniform };

// Draws one dyad of relationship `simulated` at the locus (first member, IBD state, second
// member, then a typing-error test on every gene: with probability e the gene is replaced by
// an allele drawn as `draw` says). Advances the streams.
ObservedGenes drawObservedGenes(DyadType dyad, const Relationship& simulated,
                                const LocusData& locus, const double* cumulative,
                                RandomStreams& streams, MistypedDraw draw = MistypedDraw::Rounded);

// Which relationship of the test the dyads are simulated under: the alternative
// (run.relationships[0], relationship 1) or the null (run.relationships[1], relationship 2).
enum class SimulatedUnder { Alternative, Null };

// Codominant loci with at most this many alleles keep the ratio of every observed gene tuple
// once it has been computed: a replicate then costs a lookup per locus instead of the
// probabilities.
inline constexpr int kCachedRatioAlleles = 7;

// Fills `values` (one entry per replicate) with the likelihood ratios of run.relationships
// [0] against [1] of dyads simulated under `under` and typed at every locus in turn. Under
// the alternative a ratio that would exceed 1e306 is set to 1e306 and the replicate's
// remaining loci are skipped. Mistyped alleles are drawn Uniform with the accurate test,
// else Rounded.
void simulateReplicates(SimulatedUnder under, std::span<const LocusData> loci,
                        const CumulativeFrequencies& cumulative, const RunParameters& run,
                        RandomStreams& streams, std::span<double> values);

struct SimulatedBin {
    double ratio = 0.0;      // mean of the member values
    double frequency = 0.0;  // members / number of values
};

// Bins of the values walked in `order` (ascending): a bin opened by v takes every following
// value <= v(1 + w). Scaled: the values are divided by their count before they are summed
// (and the means multiplied back), so that sums of values up to 1e306 stay finite.
void binSimulatedRatios(std::span<const double> values, std::span<const int> order, double w,
                        bool scaled, std::vector<SimulatedBin>& bins);

struct SimulatedThreshold {
    double threshold = kUndetermined;
    double topRatio = kUndetermined;  // ratio of the highest bin
};

// Threshold of the test from the bins (ascending, at least one) of relationship-2 values at
// level alpha: where the frequency tail sum crosses alpha, the line through the two bins
// (their mean when the crossing bin's frequency is below 0.05 alpha); when the top bin alone
// reaches alpha (or the tail never does), the top ratio + 0.001.
SimulatedThreshold simulatedThresholdOfBins(std::span<const SimulatedBin> bins, double alpha);

// Power from the bins (ascending, at least one) of relationship-1 values: the frequency tail
// sum above `threshold`, read off the line through the two bins around it; 1 when no bin
// lies below it, 0 when every bin does.
double simulatedPowerOfBins(std::span<const SimulatedBin> bins, double threshold);

struct SimulatedTest {
    double value = kUndetermined;     // under the null: the threshold; the alternative: the power
    double topRatio = kUndetermined;  // ratio of the highest bin
};

// run.simulationReplicates (at least 1) replicates under `under`, binned with
// run.binWidthTolerance; the alternative reads the power at `threshold` (scaled binning when
// the largest value exceeds 1e200), the null the threshold (`threshold` unused).
SimulatedTest simulateRatioTest(SimulatedUnder under, std::span<const LocusData> loci,
                                const CumulativeFrequencies& cumulative,
                                const RunParameters& run, double threshold,
                                RandomStreams& streams);

}  // namespace velkonar
