#include "genotypes/estimates.h"

#include <cmath>
#include <limits>

namespace velkonar::genotypes {

std::vector<LocusEstimate> estimateFrequencies(const GenotypeData& data, std::int64_t minTyped) {
    std::vector<LocusEstimate> estimates;
    estimates.reserve(data.loci.size());
    for (const LocusGenotypes& locus : data.loci) {
        const AlleleTally tally = locus.tally();
        LocusEstimate e;
        e.name = locus.name();
        e.fromGenotypes = true;
        e.typedIndividuals = tally.typedIndividuals;
        e.missingIndividuals = tally.missingIndividuals;
        e.completeDiploids = tally.completeDiploids;
        e.heterozygotes = tally.heterozygotes;
        for (int allele : locus.orderedAlleles()) {
            const std::int64_t copies = tally.copies[static_cast<std::size_t>(allele)];
            if (copies == 0) continue;
            e.alleles.push_back(locus.label(allele));
            e.copies.push_back(copies);
            e.frequencies.push_back(static_cast<double>(copies) / static_cast<double>(tally.typedCopies));
        }
        if (e.typedIndividuals == 0)
            e.leftOut = "no typed individual";
        else if (e.alleles.size() < 2)
            e.leftOut = "only one allele (" + e.alleles.front() + ")";
        else if (e.typedIndividuals < minTyped)
            e.leftOut = "typed in " + std::to_string(e.typedIndividuals) +
                        " individuals, fewer than " + std::to_string(minTyped);
        estimates.push_back(std::move(e));
    }
    return estimates;
}

std::vector<LocusEstimate> tableEstimates(const std::vector<TableLocus>& table) {
    std::vector<LocusEstimate> estimates;
    estimates.reserve(table.size());
    for (const TableLocus& locus : table) {
        LocusEstimate e;
        e.name = locus.name;
        for (std::size_t a = 0; a < locus.alleles.size(); ++a) {
            if (!(locus.frequencies[a] > 0.0)) continue;
            e.alleles.push_back(locus.alleles[a]);
            e.frequencies.push_back(locus.frequencies[a]);
        }
        if (e.alleles.size() < 2)
            e.leftOut = e.alleles.empty() ? std::string("no allele")
                                          : "only one allele (" + e.alleles.front() + ")";
        estimates.push_back(std::move(e));
    }
    return estimates;
}

double missingShare(const LocusEstimate& locus) {
    const std::int64_t all = locus.typedIndividuals + locus.missingIndividuals;
    if (all == 0) return std::numeric_limits<double>::quiet_NaN();
    return static_cast<double>(locus.missingIndividuals) / static_cast<double>(all);
}

double observedHeterozygosity(const LocusEstimate& locus) {
    if (locus.completeDiploids == 0) return std::numeric_limits<double>::quiet_NaN();
    return static_cast<double>(locus.heterozygotes) / static_cast<double>(locus.completeDiploids);
}

double expectedHeterozygosity(const LocusEstimate& locus) {
    double sumOfSquares = 0.0;
    for (double p : locus.frequencies) sumOfSquares += p * p;
    return 1.0 - sumOfSquares;
}

}  // namespace velkonar::genotypes
