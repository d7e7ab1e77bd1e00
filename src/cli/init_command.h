// velkonar init: from a genotype file (GENEPOP, STRUCTURE, a genotype table, VCF/BCF, PLINK) or an
// allele-frequency table to a complete, commented input file of a run.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

namespace velkonar {

// Runs `velkonar init` with the arguments after "init". Help goes to `out`; the summary,
// the loci left out and every error go to `err`. Returns the exit status: 0 written, 1 bad
// genotype data (nothing written), 2 bad options or an existing file without --force,
// 4 the file would not read back as written, 5 the file could not be written.
int runInit(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace velkonar
