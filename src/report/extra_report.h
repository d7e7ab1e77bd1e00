// The extra report (--extra): the results file's sections over every measure of the run,
// the measures on request included, so that they can be read, ranked and correlated beside
// the others without changing the results file itself. Lines end with "\n".
#pragma once

#include <iosfwd>
#include <span>

#include "common/records.h"

namespace velkonar {

// The multilocus values are read only when there are two loci or more. Throws
// std::invalid_argument when the per-locus results and the loci differ in number. With
// everyMeasure (--extra-measures given), the multilocus section ends with the measures of
// all loci only, the precisions of the weighted estimates (WRMSD_*).
void writeExtraReport(std::ostream& out, const RunResults& results, bool everyMeasure = false);

}  // namespace velkonar
