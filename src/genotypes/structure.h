// Reading STRUCTURE files into genotypes.
#pragma once

#include "genotypes/genotype_data.h"
#include "genotypes/text_input.h"

namespace velkonar::genotypes {

// Reads the rest of `in`, which names the file in diagnostics. Throws GenotypeInputError.
GenotypeData readStructure(TextInput& in, const ReaderOptions& options);

}  // namespace velkonar::genotypes
