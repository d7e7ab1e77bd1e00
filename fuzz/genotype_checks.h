// What every genotype reader's fuzz target holds its output to: the counts of each locus
// agree with one another and with the individuals counted.
#pragma once

#include <cstdint>
#include <vector>

#include "genotypes/genotype_data.h"

namespace velkonar::fuzz {

// The checks of every locus, and of the populations against the file's; a reader whose file
// may hold no individual (a table of only a header) is held to these alone.
inline void trapUnlessLociConsistent(const genotypes::GenotypeData& data) {
    if (data.loci.empty()) __builtin_trap();
    if (static_cast<std::int64_t>(data.populations.size()) > data.populationsInFile) __builtin_trap();
    for (const genotypes::LocusTally& locus : data.loci) {
        std::int64_t sum = 0;
        for (std::size_t a = 0; a < locus.alleleCount(); ++a) {
            // Only alleles of counted individuals are named.
            if (locus.copies(static_cast<int>(a)) < 1) __builtin_trap();
            sum += locus.copies(static_cast<int>(a));
        }
        if (sum != locus.typedCopies()) __builtin_trap();
        if (locus.typedIndividuals() + locus.missingIndividuals() != data.individuals) __builtin_trap();
        if (locus.typedCopies() < locus.typedIndividuals() || locus.typedCopies() > 2 * locus.typedIndividuals())
            __builtin_trap();
        if (locus.heterozygotes() > locus.completeDiploids() || locus.completeDiploids() > locus.typedIndividuals())
            __builtin_trap();
        std::vector<bool> seen(locus.alleleCount(), false);
        const std::vector<int> order = locus.orderedAlleles();
        if (order.size() != locus.alleleCount()) __builtin_trap();
        for (int a : order) {
            if (a < 0 || static_cast<std::size_t>(a) >= seen.size() || seen[static_cast<std::size_t>(a)])
                __builtin_trap();
            seen[static_cast<std::size_t>(a)] = true;
        }
    }
}

inline void trapUnlessConsistent(const genotypes::GenotypeData& data) {
    if (data.individuals < 1) __builtin_trap();
    trapUnlessLociConsistent(data);
}

}  // namespace velkonar::fuzz
