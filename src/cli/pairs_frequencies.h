// The frequencies a pairs run is given instead of estimating them (--frequencies): a
// frequency table as `velkonar init` reads it, or a run's input file, whose run settings
// and typing error rates then come along.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "common/records.h"

namespace velkonar {

struct GivenLocus {
    std::string name;                  // as the file names it (an input file: trimmed)
    std::vector<std::string> alleles;  // spellings, in frequency order
    std::vector<double> frequencies;   // each above 0
    int dominance = 1;
    std::optional<double> errorRate;  // an input file's
    std::optional<std::string> leftOut;  // why the run cannot take it
};

struct GivenFrequencies {
    std::string source;
    std::vector<GivenLocus> loci;
    std::optional<RunParameters> run;  // an input file's settings
    std::vector<std::string> relationshipLabels;  // of run: names where known, else numbers
};

// A frequency table is told from its content (as init tells it); anything else is read as
// an input file. An input file spells its alleles in the comment that init writes after each
// locus's frequencies ("allele frequencies: alleles 093 095 ..."), where it lists them all;
// otherwise allele k is spelled k. Throws GenotypeInputError for a malformed file.
GivenFrequencies readGivenFrequencies(const std::string& path, bool rescale);

// The given locus of a genotype file's locus: the same name, or for an input file the name
// init would have written for it (`shortName`); null when there is none.
const GivenLocus* givenLocusFor(const GivenFrequencies& given, const std::string& name,
                                const std::string& shortName);

}  // namespace velkonar
