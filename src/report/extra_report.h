// The extra report (--extra): the results file's sections over every measure of the run,
// the measures on request included, so that they can be read, ranked and correlated beside
// the others without changing the results file itself. Lines end with "\n".
#pragma once

#include <iosfwd>
#include <span>

#include "common/records.h"

namespace velkonar {

// `results` as for writeResultsFile: entry 0 the multilocus values (read only when L > 1),
// entries 1..L the loci. Throws std::invalid_argument when the sizes disagree.
void writeExtraReport(std::ostream& out, const RunParameters& run,
                      std::span<const LocusData> loci, std::span<const LocusResults> results);

}  // namespace velkonar
