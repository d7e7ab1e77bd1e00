// The distribution of the summed log likelihood ratio of many loci on a grid in ln LR:
// each locus's atoms are split between the two grid points around them so that both
// probabilities, under relationship 1 and under relationship 2, are kept exactly (so that
// on the grid too P1 = e^x P2 at every point), and the loci are convolved: directly where a
// locus has few grid points, by the Fourier transform otherwise. The grid holds the
// distribution tilted by e^(t x) and scaled to sum 1, so that its values near the threshold
// are near 1 whatever the significance level: the sums are of positive terms only, and the
// transform's rounding, relative to the largest value, is small there.
#pragma once

#include <span>
#include <vector>

#include "common/records.h"
#include "lrtest/exact_distribution.h"

namespace velkonar {

// The tilted distribution on the grid points g_j = (first + j) * width: the probability of
// g_j under relationship 2 is exp(logScale - tilt g_j) values[j], under relationship 1
// exp(logScale + (1 - tilt) g_j) values[j].
struct GridDistribution {
    double width = 0.0;
    double tilt = 0.0;
    long long first = 0;
    std::vector<double> values;
    double logScale = 0.0;
    double prob1Infinite = 0.0;  // relationship 1's probability of an infinite ratio
};

// One locus on the grid. Each atom x between grid points a and b = a + width goes to both,
// P2 w_b = P2 (e^(x - a) - 1) / (e^width - 1) and the rest to a: both the probability and
// the expectation of e^x under relationship 2 are kept, so each atom moves by less than
// `width` under either relationship.
GridDistribution locusOnGrid(const LogRatioAtoms& atoms, double width, double tilt);

// The distribution of the sum of the loci's log ratios on the grid (width > 0; the tilt as
// for locusOnGrid). Values below 1e-40 of the total at either end are dropped (under the
// tilt, such a value changes the tail probabilities read near the tilted mean by less than
// 1e-38 relative). `execution` spreads the work; no value depends on it.
GridDistribution convolveOnGrid(std::span<const LogRatioAtoms> loci, double width, double tilt,
                                const ExecutionSettings& execution = ExecutionSettings{});

// The test read off a grid distribution, each grid point's probability taken as spread
// evenly over its cell [g - width/2, g + width/2]: the threshold is the point where the
// tail under relationship 2 equals alpha, the power the probability above it under
// relationship 1 (the randomized power is the same: the cells have no atoms). Empty grid:
// undetermined values.
AccurateTestValues testOfGrid(const GridDistribution& grid, double alpha);

}  // namespace velkonar
