// Reading genotype tables (CSV or TSV with a header row) into genotypes. GenAlEx tables open
// with two lines before their header: the counts (loci, individuals, populations, then each
// population's size) and a title with the populations' names; a file that disagrees with its
// counts is read as it is, with a note.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "genotypes/genotype_data.h"
#include "genotypes/text_input.h"

namespace velkonar::genotypes {

// Reads the rest of `in`, which names the file in diagnostics. Throws GenotypeInputError.
GenotypeData readGenotypeTable(TextInput& in, const ReaderOptions& options);

// For format detection: why the first three non-empty lines of a file (empty where the file
// has fewer) are not the start of a genotype table the reader takes; none when they are.
std::optional<std::string> genotypeTableProblem(std::string_view first, std::string_view second,
                                                std::string_view third);

}  // namespace velkonar::genotypes
