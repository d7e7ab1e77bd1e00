// The run's settings as init writes them, from its options: dyad, relationships, prior,
// test settings and the results name; and the typing error rates.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "cli/init_options.h"
#include "common/records.h"

namespace velkonar::initcmd {

struct RunSettings {
    RunParameters run;
    std::vector<std::string> relationshipLabels;
};

// Throws UsageError on a value the run would refuse or stop on.
RunSettings runSettings(const InitOptions& o);

struct ErrorRates {
    std::optional<double> everyLocus;
    std::map<std::string, double> byLocus;
    std::string file;
};

// One rate for every locus, or a file of "locus rate" lines (throws UsageError when the text
// is neither, GenotypeInputError on a malformed file).
ErrorRates errorRates(const std::string& text);

// The rate of `locus` (its full name); a file without it is a GenotypeInputError.
double rateOf(const ErrorRates& rates, const std::string& locus);

}  // namespace velkonar::initcmd
