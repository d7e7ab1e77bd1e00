// Reading VCF and BCF files (plain or bgzipped) through htslib, one record at a time, into
// genotypes: one locus per record, with its chromosome and position.
#pragma once

#include <string>

#include "genotypes/genotype_data.h"
#include "genotypes/text_input.h"

namespace velkonar::genotypes {

// Reads `in` from its start, which nothing may have read yet; with regions or targets, the
// file is opened again by its path (htslib's synced reader), which a stream cannot be.
// Throws GenotypeInputError.
GenotypeData readVcf(TextInput& in, const ReaderOptions& options);
// Reads the file at `path` ("-": standard input).
GenotypeData readVcf(const std::string& path, const ReaderOptions& options);

}  // namespace velkonar::genotypes
