// What every genotype reader's fuzz target holds its output to: each locus has a call for
// every individual read, the calls give back what they hold, and the counts computed from
// them agree with one another and with the individuals read.
#pragma once

#include <cstdint>
#include <vector>

#include "genotypes/genotype_data.h"

namespace velkonar::fuzz {

// The checks of every locus, and of the populations against the file's; a reader whose file
// may hold no individual (a table of only a header) is held to these alone.
inline void trapUnlessLociConsistent(const genotypes::GenotypeData& data) {
    if (data.loci.empty()) __builtin_trap();
    if (data.populations.size() > data.populationsInFile.size()) __builtin_trap();
    if (!data.populationOf.empty() && data.populationOf.size() != data.individualCount()) __builtin_trap();
    for (std::uint32_t p : data.populationOf)
        if (p >= data.populations.size()) __builtin_trap();
    const auto individuals = static_cast<std::int64_t>(data.individualCount());
    std::vector<int> genes;
    for (const genotypes::LocusGenotypes& locus : data.loci) {
        if (locus.individualCount() != data.individualCount()) __builtin_trap();
        const genotypes::AlleleTally tally = locus.tally();
        if (tally.copies.size() != locus.alleleCount()) __builtin_trap();
        std::int64_t sum = 0;
        for (std::size_t a = 0; a < locus.alleleCount(); ++a) {
            // Only alleles of individuals read are named.
            if (tally.copies[a] < 1) __builtin_trap();
            sum += tally.copies[a];
        }
        if (sum != tally.typedCopies) __builtin_trap();
        if (tally.typedIndividuals + tally.missingIndividuals != individuals) __builtin_trap();
        if (tally.typedCopies < tally.typedIndividuals || tally.typedCopies > 2 * tally.typedIndividuals)
            __builtin_trap();
        if (tally.heterozygotes > tally.completeDiploids || tally.completeDiploids > tally.typedIndividuals)
            __builtin_trap();
        std::vector<bool> seen(locus.alleleCount(), false);
        const std::vector<int> order = locus.orderedAlleles();
        if (order.size() != locus.alleleCount()) __builtin_trap();
        for (int a : order) {
            if (a < 0 || static_cast<std::size_t>(a) >= seen.size() || seen[static_cast<std::size_t>(a)])
                __builtin_trap();
            seen[static_cast<std::size_t>(a)] = true;
        }
        // Each call: one or two copies, each an allele of the locus or missing, typed ones
        // first in ascending order.
        for (std::size_t i = 0; i < locus.individualCount(); ++i) {
            locus.copies(i, genes);
            const genotypes::Call call = locus.call(i);
            if (genes.empty() || genes.size() > 2 || call.ploidy != static_cast<int>(genes.size())) __builtin_trap();
            if (call.first != genes[0] || (genes.size() == 2 && call.second != genes[1])) __builtin_trap();
            for (int g : genes)
                if (g < genotypes::kMissingGene || g >= static_cast<int>(locus.alleleCount())) __builtin_trap();
            if (genes.size() == 2 && genes[0] == genotypes::kMissingGene && genes[1] != genotypes::kMissingGene)
                __builtin_trap();
            if (genes.size() == 2 && genes[1] != genotypes::kMissingGene && genes[0] > genes[1]) __builtin_trap();
        }
    }
}

inline void trapUnlessConsistent(const genotypes::GenotypeData& data) {
    if (data.individualCount() < 1) __builtin_trap();
    trapUnlessLociConsistent(data);
}

}  // namespace velkonar::fuzz
