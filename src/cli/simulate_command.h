// `velkonar simulate`: pairs of known relationship made by gene dropping from a run's
// frequencies, put through the pairs code, beside what the run predicts.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

namespace velkonar {

int runSimulate(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace velkonar
