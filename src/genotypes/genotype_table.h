// Reading genotype tables (CSV or TSV with a header row) into allele tallies.
#pragma once

#include <istream>
#include <string_view>

#include "genotypes/genotype_data.h"

namespace velkonar::genotypes {

// Reads the whole stream; `fileName` names it in diagnostics. Throws GenotypeInputError.
GenotypeData readGenotypeTable(std::istream& in, std::string_view fileName, const ReaderOptions& options);

}  // namespace velkonar::genotypes
