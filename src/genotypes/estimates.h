// From genotypes (or a frequency table) to the allele frequencies of each locus, and which
// loci are left out and why.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "genotypes/genotype_data.h"

namespace velkonar::genotypes {

// The run's input reader drops every allele of a lower frequency, so one written would not
// read back as written.
inline constexpr double kSmallestWrittenFrequency = 1e-20;

// An allele of a frequency table left out, with the frequency the table gave it.
struct DroppedAllele {
    std::string label;
    double frequency = 0.0;
};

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
    // Where the locus lies, when the file says so (VCF): as LocusGenotypes::setPlace().
    std::string chromosome;
    std::int64_t position = 0;
    // Frequency tables: the alleles below kSmallestWrittenFrequency, which are not among
    // `alleles`.
    std::vector<DroppedAllele> negligibleAlleles;
    // Why the locus is not written, when it is not; `byFilter` when a filter asked for
    // (locus_filters.h) left it out rather than its data.
    std::optional<std::string> leftOut;
    bool byFilter = false;
};

// Frequencies are counts over typed gene copies; alleles never seen are dropped. A locus
// left with fewer than two alleles, or typed in fewer than `minTyped` individuals, is
// marked left out.
std::vector<LocusEstimate> estimateFrequencies(const GenotypeData& data, std::int64_t minTyped);

// The loci of a frequency table; alleles of frequency 0 are dropped, and so are those below
// kSmallestWrittenFrequency, listed in `negligibleAlleles`. Those with fewer than two alleles
// left are marked left out.
std::vector<LocusEstimate> tableEstimates(const std::vector<TableLocus>& table);

// Share of individuals not typed; NaN when there are none.
double missingShare(const LocusEstimate& locus);
// Heterozygotes among diploids typed at both copies; NaN when there are none.
double observedHeterozygosity(const LocusEstimate& locus);
// 1 - sum of squared frequencies.
double expectedHeterozygosity(const LocusEstimate& locus);
// F_IS = 1 - Ho/He, the heterozygote deficit against Hardy-Weinberg proportions of the
// frequencies counted; NaN when Ho is (no complete diploid) or when He is 0.
double inbreedingCoefficient(const LocusEstimate& locus);
// The share of gene copies that are not of the commonest allele (for two alleles, the minor
// allele's frequency), from the copies when counted; NaN without alleles.
double minorAlleleFrequency(const LocusEstimate& locus);

// F_IS over several loci: 1 - (sum of Ho) / (sum of He) over the loci not left out whose Ho
// is known, with their count; NaN (and 0) when there are none or their He sum is 0.
struct OverallInbreeding {
    double coefficient = 0.0;
    double meanObserved = 0.0;
    double meanExpected = 0.0;
    std::size_t loci = 0;
};
OverallInbreeding overallInbreeding(const std::vector<LocusEstimate>& loci);

// The alleles of a locus as written when the rare ones are pooled.
struct WrittenAlleles {
    std::vector<std::string> labels;  // the pooled allele last, labelled "merged"
    std::vector<double> frequencies;
    std::vector<std::string> merged;  // the alleles pooled, in the locus's order
};

// The alleles below frequency `below` pooled into one, written last, its frequency their sum
// (their copies over all copies, when counted from genotypes, so that it is exact). A single
// allele below `below` has nothing to be pooled with and stays as it is.
WrittenAlleles mergeRareAlleles(const LocusEstimate& locus, double below);

}  // namespace velkonar::genotypes
