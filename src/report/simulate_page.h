// The check of a simulation (simulate/check.h) as one self-contained HTML page in the style
// of the run's page: box plots of each estimator by relationship with the true relatedness
// marked, histograms of log LR per relationship with the test's threshold, and the check
// tables with what is off by more than three standard errors marked.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

#include "common/records.h"
#include "simulate/check.h"

namespace velkonar {

struct SimulationPageContext {
    std::string source;
    std::vector<std::string> relationshipLabels;
    std::uint64_t seed = 1;
    std::string version;
};

void writeSimulationPage(std::ostream& out, const RunResults& results, const SimulationCheck& check,
                         const SimulationPageContext& context);

}  // namespace velkonar
