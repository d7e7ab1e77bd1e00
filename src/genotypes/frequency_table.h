// Reading allele-frequency tables a user already has: long (locus, allele, frequency) or
// wide (alleles as rows, loci as columns).
#pragma once

#include <vector>

#include "genotypes/genotype_data.h"
#include "genotypes/text_input.h"

namespace velkonar::genotypes {

// Reads the rest of `in`, which names the file in diagnostics. Throws GenotypeInputError.
std::vector<TableLocus> readFrequencyTable(TextInput& in, const ReaderOptions& options);

}  // namespace velkonar::genotypes
