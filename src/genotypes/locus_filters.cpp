/*
 * Marks loci as left out by allele frequency, missing share and spacing, and counts close pairs
 * among those still kept. The first two filters judge each locus on its own in one pass; thinning
 * compares loci with each other, so it runs afterwards on the sorted lists that keptByChromosome()
 * builds from the marks just set. closeKeptLoci() reads the same marks, so its answer depends on
 * whether the filters have already run.
 */
#include "genotypes/locus_filters.h"

#include <algorithm>
#include <charconv>
#include <map>

namespace velkonar::genotypes {
namespace {

std::string shortReal(double value) {
    char text[32];
    const auto [end, ec] = std::to_chars(text, text + sizeof text, value, std::chars_format::general, 6);
    return std::string(text, ec == std::errc() ? end : text);
}

void leaveOut(LocusEstimate& locus, std::string why) {
    locus.leftOut = std::move(why);
    locus.byFilter = true;
}

// Per chromosome, the indices of the kept loci that have a position, in order of position,
// file order among equals.
std::map<std::string, std::vector<std::size_t>> keptByChromosome(const std::vector<LocusEstimate>& loci) {
    std::map<std::string, std::vector<std::size_t>> chromosomes;
    for (std::size_t i = 0; i < loci.size(); ++i)
        if (!loci[i].leftOut && loci[i].position > 0) chromosomes[loci[i].chromosome].push_back(i);
    for (auto& [name, indices] : chromosomes)
        std::stable_sort(indices.begin(), indices.end(),
                         [&](std::size_t a, std::size_t b) { return loci[a].position < loci[b].position; });
    return chromosomes;
}

}  // namespace

FilterCounts applyLocusFilters(std::vector<LocusEstimate>& loci, const LocusFilters& filters) {
    FilterCounts counts;
    for (LocusEstimate& l : loci) {
        if (l.leftOut) continue;
        if (filters.minorAlleleFrequency) {
            const double maf = minorAlleleFrequency(l);
            if (maf < *filters.minorAlleleFrequency) {
                leaveOut(l, "minor allele frequency " + shortReal(maf) + " below --maf " +
                                shortReal(*filters.minorAlleleFrequency));
                ++counts.byMinorAlleleFrequency;
                continue;
            }
        }
        if (filters.maxMissingShare) {
            const double missing = missingShare(l);
            if (missing > *filters.maxMissingShare) {
                leaveOut(l, "missing share " + shortReal(missing) + " above --max-missing " +
                                shortReal(*filters.maxMissingShare));
                ++counts.byMissingShare;
            }
        }
    }
    if (!filters.thinBasePairs) return counts;
    for (const auto& [chromosome, indices] : keptByChromosome(loci)) {
        // A chromosome enters the map only together with an index, so front() has an element to
        // return.
        std::size_t last = indices.front();
        for (std::size_t k = 1; k < indices.size(); ++k) {
            LocusEstimate& l = loci[indices[k]];
            // The distance is taken from the last kept locus, not from the neighbour: with 100 bp
            // and positions 100, 150 and 210, 150 goes (50 away) and 210 stays (110 from 100).
            if (l.position - loci[last].position >= *filters.thinBasePairs) {
                last = indices[k];
                continue;
            }
            leaveOut(l, "within " + std::to_string(*filters.thinBasePairs) + " bp of " + loci[last].name +
                            " (--thin)");
            ++counts.byThinning;
        }
    }
    return counts;
}

CloseLoci closeKeptLoci(const std::vector<LocusEstimate>& loci, std::int64_t distance) {
    CloseLoci close;
    // One past the last index stands for "no pair": a real index is smaller, so the first pair
    // found replaces it.
    close.first = close.second = loci.size();
    for (const auto& [chromosome, indices] : keptByChromosome(loci))
        for (std::size_t k = 1; k < indices.size(); ++k) {
            const std::size_t a = indices[k - 1], b = indices[k];
            if (loci[b].position - loci[a].position >= distance) continue;
            ++close.pairs;
            // The map runs by chromosome name, not in file order, so the pair with the smallest
            // index has to be searched for across chromosomes.
            if (std::min(a, b) < close.first) {
                close.first = std::min(a, b);
                close.second = std::max(a, b);
            }
        }
    return close;
}

}  // namespace velkonar::genotypes
