// What init says about the data: the line naming the individuals and populations counted,
// and the per-locus summary, as a table on standard error or as a TSV file.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

#include "genotypes/estimates.h"
#include "genotypes/genotype_file.h"

namespace velkonar::initcmd {

// "237 individuals, all 17 populations pooled", "90 samples"; empty for a frequency table.
std::string sampleNote(const genotypes::GenotypeFile& file);

void writeSummaryTsv(std::ostream& out, const std::vector<genotypes::LocusEstimate>& loci,
                     const std::vector<std::string>& shortNames);
void writeSummaryTable(std::ostream& err, const std::vector<genotypes::LocusEstimate>& loci,
                       const std::vector<std::string>& shortNames);

}  // namespace velkonar::initcmd
