// Reading VCF and BCF files (plain or bgzipped) through htslib, one record at a time.
#pragma once

#include <string>

#include "genotypes/genotype_data.h"

namespace velkonar::genotypes {

// Reads the file at `path`. Throws GenotypeInputError.
GenotypeData readVcf(const std::string& path, const ReaderOptions& options);

}  // namespace velkonar::genotypes
