// Reading GENEPOP files into allele tallies.
#pragma once

#include <istream>
#include <string_view>

#include "genotypes/genotype_data.h"

namespace velkonar::genotypes {

// Reads the whole stream; `fileName` names it in diagnostics. Throws GenotypeInputError.
GenotypeData readGenepop(std::istream& in, std::string_view fileName, const ReaderOptions& options);

}  // namespace velkonar::genotypes
