/*
 * Turns genotype tallies, or the loci of a frequency table, into one LocusEstimate per locus, and
 * derives heterozygosity, inbreeding and pooled alleles from those estimates. Both builders keep a
 * locus that fails a test and give the reason in `leftOut`, so their output lines up index by
 * index with their input. Estimates from a table carry no copies and no counts of individuals:
 * observed heterozygosity is then NaN, while the minor allele frequency and the pooling fall back
 * on the frequencies.
 */
#include "genotypes/estimates.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>

namespace velkonar::genotypes {

std::vector<LocusEstimate> estimateFrequencies(const GenotypeData& data, std::int64_t minTyped) {
    std::vector<LocusEstimate> estimates;
    estimates.reserve(data.loci.size());
    for (const LocusGenotypes& locus : data.loci) {
        const AlleleTally tally = locus.tally();
        LocusEstimate e;
        e.name = locus.name();
        e.chromosome = locus.chromosome();
        e.position = locus.position();
        e.fromGenotypes = true;
        e.typedIndividuals = tally.typedIndividuals;
        e.missingIndividuals = tally.missingIndividuals;
        e.completeDiploids = tally.completeDiploids;
        e.heterozygotes = tally.heterozygotes;
        // `alleles`, `copies` and `frequencies` are filled together, so one index means the same
        // allele in all three.
        for (int allele : locus.orderedAlleles()) {
            const std::int64_t copies = tally.copies[static_cast<std::size_t>(allele)];
            // Skipping unseen alleles also keeps the division below from running when no copy was
            // typed.
            if (copies == 0) continue;
            e.alleles.push_back(locus.label(allele));
            e.copies.push_back(copies);
            e.frequencies.push_back(static_cast<double>(copies) / static_cast<double>(tally.typedCopies));
        }
        // The first reason that holds wins. The untyped case must be tested first, because it
        // leaves `alleles` empty and front() needs an element.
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
            // Written as a negation so that a NaN is dropped too. Zeros go here, before the next
            // test, so that they are not listed as negligible.
            if (!(locus.frequencies[a] > 0.0)) continue;
            // A frequency of 1e-25 is moved to the negligible list, while exactly 1e-20 stays. The
            // remaining frequencies are not rescaled.
            if (locus.frequencies[a] < kSmallestWrittenFrequency) {
                e.negligibleAlleles.push_back({locus.alleles[a], locus.frequencies[a]});
                continue;
            }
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
    // With 45 typed and 5 missing individuals the share is 5 / 50 = 0.1.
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
    // Frequencies 0.5 and 0.5 give 1 - 0.25 - 0.25 = 0.5; a single allele of frequency 1 gives 0.
    for (double p : locus.frequencies) sumOfSquares += p * p;
    return 1.0 - sumOfSquares;
}

double inbreedingCoefficient(const LocusEstimate& locus) {
    const double expected = expectedHeterozygosity(locus);
    // A locus with one allele has nothing to expect, and dividing by its 0 must be avoided. A NaN
    // observed value needs no test, as it carries through: Ho 0.4 against He 0.5 gives 0.2.
    if (!(expected > 0.0)) return std::numeric_limits<double>::quiet_NaN();
    return 1.0 - observedHeterozygosity(locus) / expected;
}

double minorAlleleFrequency(const LocusEstimate& locus) {
    if (locus.frequencies.empty()) return std::numeric_limits<double>::quiet_NaN();
    // The other alleles' share summed rather than 1 - the largest, which is inexact: a SNP of
    // frequencies 0.9 and 0.1 has a minor allele frequency of 0.1, not 0.09999999999999998.
    const auto largest = static_cast<std::size_t>(
        std::max_element(locus.frequencies.begin(), locus.frequencies.end()) - locus.frequencies.begin());
    if (!locus.copies.empty()) {
        // Copies of 60, 30 and 10 give 40 / 100 = 0.4, the share of both lesser alleles and not
        // that of the rarest.
        const std::int64_t all = std::accumulate(locus.copies.begin(), locus.copies.end(), std::int64_t{0});
        return static_cast<double>(all - locus.copies[largest]) / static_cast<double>(all);
    }
    double others = 0.0;
    for (std::size_t a = 0; a < locus.frequencies.size(); ++a)
        if (a != largest) others += locus.frequencies[a];
    return others;
}

OverallInbreeding overallInbreeding(const std::vector<LocusEstimate>& loci) {
    double observed = 0.0, expected = 0.0;
    OverallInbreeding overall;
    for (const LocusEstimate& l : loci) {
        const double ho = observedHeterozygosity(l);
        // Both sums must cover the same loci, so a locus without a known Ho adds nothing to the He
        // sum either.
        if (l.leftOut || std::isnan(ho)) continue;
        observed += ho;
        expected += expectedHeterozygosity(l);
        ++overall.loci;
    }
    if (overall.loci == 0 || !(expected > 0.0)) {
        overall.coefficient = overall.meanObserved = overall.meanExpected =
            std::numeric_limits<double>::quiet_NaN();
        return overall;
    }
    const auto count = static_cast<double>(overall.loci);
    // A ratio of sums, not a mean of each locus's coefficient: Ho 0.2 and 0.5 against He 0.4 and
    // 0.5 give 1 - 0.7 / 0.9 = 0.22, where the mean would be 0.25.
    overall.coefficient = 1.0 - observed / expected;
    overall.meanObserved = observed / count;
    overall.meanExpected = expected / count;
    return overall;
}

WrittenAlleles mergeRareAlleles(const LocusEstimate& locus, double below) {
    WrittenAlleles written;
    std::vector<std::size_t> rare;
    // The test is strict, so an allele exactly at `below` is kept. Indices are gathered in
    // ascending order, which the second pass relies on.
    for (std::size_t a = 0; a < locus.alleles.size(); ++a)
        if (locus.frequencies[a] < below) rare.push_back(a);
    if (rare.size() < 2) {
        written.labels = locus.alleles;
        written.frequencies = locus.frequencies;
        return written;
    }
    double pooled = 0.0;
    std::int64_t pooledCopies = 0;
    std::size_t next = 0;
    for (std::size_t a = 0; a < locus.alleles.size(); ++a) {
        // One cursor into `rare` is enough to recognise its alleles, since both run upwards.
        if (next < rare.size() && rare[next] == a) {
            ++next;
            written.merged.push_back(locus.alleles[a]);
            pooled += locus.frequencies[a];
            if (!locus.copies.empty()) pooledCopies += locus.copies[a];
            continue;
        }
        written.labels.push_back(locus.alleles[a]);
        written.frequencies.push_back(locus.frequencies[a]);
    }
    if (!locus.copies.empty()) {
        const std::int64_t all = std::accumulate(locus.copies.begin(), locus.copies.end(), std::int64_t{0});
        // Replaces the rounded sum: copies 90, 4, 3 and 3 with `below` 0.05 give 0.9 and a merged
        // 10 / 100 = 0.1. The pooled frequency may itself still be under `below`.
        pooled = static_cast<double>(pooledCopies) / static_cast<double>(all);
    }
    written.labels.push_back("merged");
    written.frequencies.push_back(pooled);
    return written;
}

}  // namespace velkonar::genotypes
