// Individuals whose id the file gives more than once (a sample typed twice, a file pasted
// from several), counted once.
#pragma once

#include <cstddef>
#include <string>

#include "genotypes/genotype_data.h"

namespace velkonar::genotypes {

struct RepeatedIndividuals {
    std::size_t removed = 0;  // individuals left out
    std::string firstId;      // the first id met again, in file order; empty when none
};

// Keeps only the first individual of each id, in file order, at every locus and in the
// ids and populations; the populations read stay as they are. Data without ids are left as
// they are.
RepeatedIndividuals keepFirstOfEachId(GenotypeData& data);

}  // namespace velkonar::genotypes
