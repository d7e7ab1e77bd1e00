// From genotypes (or a frequency table) to the allele frequencies of each locus, and which
// loci are left out and why.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "genotypes/genotype_data.h"

namespace velkonar::genotypes {

struct LocusEstimate {
    std::string name;                  // as in the file
    std::vector<std::string> alleles;  // alleles seen, in the locus's order
    std::vector<double> frequencies;   // copies / typed copies (or as the table gives them)
    std::vector<std::int64_t> copies;  // empty when read from a frequency table
    bool fromGenotypes = false;
    std::int64_t typedIndividuals = 0;
    std::int64_t missingIndividuals = 0;
    std::int64_t completeDiploids = 0;
    std::int64_t heterozygotes = 0;
    // Why the locus is not written, when it is not.
    std::optional<std::string> leftOut;
};

// Frequencies are counts over typed gene copies; alleles never seen are dropped. A locus
// left with fewer than two alleles, or typed in fewer than `minTyped` individuals, is
// marked left out.
std::vector<LocusEstimate> estimateFrequencies(const GenotypeData& data, std::int64_t minTyped);

// The loci of a frequency table; those with fewer than two alleles are marked left out.
std::vector<LocusEstimate> tableEstimates(const std::vector<TableLocus>& table);

// Share of individuals not typed; NaN when there are none.
double missingShare(const LocusEstimate& locus);
// Heterozygotes among diploids typed at both copies; NaN when there are none.
double observedHeterozygosity(const LocusEstimate& locus);
// 1 - sum of squared frequencies.
double expectedHeterozygosity(const LocusEstimate& locus);

}  // namespace velkonar::genotypes
