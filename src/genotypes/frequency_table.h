// Reading allele-frequency tables a user already has: long (locus, allele, frequency) or
// wide (alleles as rows, loci as columns). A long table with a count column and no frequency
// column gives counts: each frequency is then the count over its locus's total.
#pragma once

#include <string>
#include <vector>

#include "genotypes/genotype_data.h"
#include "genotypes/text_input.h"

namespace velkonar::genotypes {

// Reads the rest of `in`, which names the file in diagnostics. Throws GenotypeInputError.
// `notes`, when given, gets what the user should hear of (counts read as such).
std::vector<TableLocus> readFrequencyTable(TextInput& in, const ReaderOptions& options,
                                           std::vector<std::string>* notes = nullptr);

}  // namespace velkonar::genotypes
