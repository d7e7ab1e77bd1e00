// velkonar pairs: every pair of individuals of a genotype file under a run's model: the
// likelihood of each candidate relationship, the test's call at its exact (or saddlepoint)
// threshold, and the weighted relatedness estimates, as tab-separated values.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

namespace velkonar {

// Runs `velkonar pairs` with the arguments after "pairs". Help and the summary go to `out`;
// every message to `err`. Returns the exit status: 0 written, 1 bad genotype data, 2 bad
// options, 4 a numerical failure, 5 a file could not be written or memory would not do
// (nothing is written then).
int runPairs(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace velkonar
