// Reading GENEPOP files into genotypes.
#pragma once

#include "genotypes/genotype_data.h"
#include "genotypes/text_input.h"

namespace velkonar::genotypes {

// Reads the rest of `in`, which names the file in diagnostics. Throws GenotypeInputError.
GenotypeData readGenepop(TextInput& in, const ReaderOptions& options);

// Whether a line opens a population: "Pop" in any case, alone or followed by one word
// ("POP 1", "Pop north") as some programs write it. Blanks around it do not matter.
bool isGenepopPopLine(std::string_view line);

}  // namespace velkonar::genotypes
