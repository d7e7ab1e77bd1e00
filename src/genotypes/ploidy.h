// Which ploidies the typed calls of a genotype file show, so that init can choose the dyad
// type the data fit.
#pragma once

#include <cstddef>
#include <optional>

#include "genotypes/genotype_data.h"

namespace velkonar::genotypes {

// A call: its individual and locus (indices into GenotypeData).
struct CallPlace {
    std::size_t individual = 0;
    std::size_t locus = 0;
};

// The first haploid and the first diploid call in the order of the loci, then of the
// individuals; calls of more copies count as diploid. Calls without a typed copy say nothing
// (a missing entry is kept as a diploid call) and are skipped.
struct PloidySurvey {
    std::optional<CallPlace> haploid;
    std::optional<CallPlace> diploid;
};

// Stops at the first call that shows the second ploidy.
PloidySurvey surveyPloidy(const GenotypeData& data);

}  // namespace velkonar::genotypes
