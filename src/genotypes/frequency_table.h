// Reading allele-frequency tables a user already has: long (locus, allele, frequency) or
// wide (alleles as rows, loci as columns).
#pragma once

#include <istream>
#include <string_view>
#include <vector>

#include "genotypes/genotype_data.h"

namespace velkonar::genotypes {

// Reads the whole stream; `fileName` names it in diagnostics. Throws GenotypeInputError.
std::vector<TableLocus> readFrequencyTable(std::istream& in, std::string_view fileName,
                                           const ReaderOptions& options);

}  // namespace velkonar::genotypes
