// What init says about the data: the line naming the individuals and populations counted,
// and the per-locus summary, as a table on standard error or as a TSV file.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

#include "genotypes/estimates.h"
#include "genotypes/genotype_file.h"

namespace velkonar::initcmd {

// The genotype file's path as the command line gives it ("standard input" for "-"), as the
// written file and the console name it: control characters, which would end a comment's
// line or garble a terminal, as \xNN.
std::string pathAsGiven(const std::string& path);

// "237 individuals, all 17 populations pooled", "90 samples"; empty for a frequency table.
std::string sampleNote(const genotypes::GenotypeFile& file);

void writeSummaryTsv(std::ostream& out, const std::vector<genotypes::LocusEstimate>& loci,
                     const std::vector<std::string>& shortNames);
void writeSummaryTable(std::ostream& err, const std::vector<genotypes::LocusEstimate>& loci,
                       const std::vector<std::string>& shortNames);

}  // namespace velkonar::initcmd
