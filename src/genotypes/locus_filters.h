// The filters SNP users reach for, applied to the loci estimated from a file: by minor allele
// frequency, by missing share, and thinning by position; and the check for kept loci that lie
// close together, which the multilocus values (assuming unlinked loci) do not expect.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "genotypes/estimates.h"

namespace velkonar::genotypes {

struct LocusFilters {
    std::optional<double> minorAlleleFrequency;  // leave out loci below it (minorAlleleFrequency())
    std::optional<double> maxMissingShare;       // leave out loci above it (missingShare())
    std::optional<std::int64_t> thinBasePairs;   // at least this far apart on a chromosome
};

// How many loci each filter left out.
struct FilterCounts {
    std::int64_t byMinorAlleleFrequency = 0;
    std::int64_t byMissingShare = 0;
    std::int64_t byThinning = 0;
};

// Marks loci left out (`byFilter`), each by the first filter that takes it, in the order of
// the fields; loci already left out are not looked at, so that a window of the thinning
// keeps a locus that is written. Thinning walks each chromosome in order of position (file
// order among loci at one position) and keeps a locus when it lies at least `thinBasePairs`
// past the last one kept there; loci without a position are kept.
FilterCounts applyLocusFilters(std::vector<LocusEstimate>& loci, const LocusFilters& filters);

// Pairs of kept loci, neighbours on their chromosome in order of position, that lie less
// than `distance` base pairs apart: their count and the first such pair in file order of its
// first locus (indices into the loci).
struct CloseLoci {
    std::int64_t pairs = 0;
    std::size_t first = 0, second = 0;
};
CloseLoci closeKeptLoci(const std::vector<LocusEstimate>& loci, std::int64_t distance);

}  // namespace velkonar::genotypes
