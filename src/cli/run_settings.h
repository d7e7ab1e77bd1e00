// The run settings that the commands working from genotype data take on their command line
// (dyad type, relationships, prior, significance, bin width, table points, typing error
// rates), checked and turned into the run's parameters, with the defaults of `velkonar init`.
#pragma once

#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/records.h"

namespace velkonar {

// A setting that cannot be used: `what()` names the option and what is wrong (status 2).
struct OptionError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The settings as given.
struct RunSettingsText {
    std::string dyad = "DD";
    std::string relationships;  // empty: DD FS,U,HS; DH SB,U; HH BR,U
    std::string prior;          // empty: all 1
    std::string significance = "0.05";
    std::string binWidth = "0.0001";
    long long maxTablePoints = 1000000;
};

struct RunSettings {
    RunParameters run;  // no loci yet, no simulation replicates
    std::vector<std::string> relationshipLabels;  // as the options name them
};

// Throws OptionError. A relationship given twice (by name or numbers) is refused, as the
// run would stop on it.
RunSettings runSettingsOf(const RunSettingsText& text);

DyadType dyadOption(const std::string& text);

// The prior of --prior (comma-separated, as many values as the dyad type's prior has; empty:
// all 1) into `run`, whose dyad type is set. Throws OptionError.
void applyPrior(RunParameters& run, const std::string& text);

// --error-rate: one rate for every locus, or a file of "locus rate" lines (# comments and
// a header line allowed).
struct ErrorRates {
    std::optional<double> everyLocus;
    std::map<std::string, double> byLocus;
    std::string file;  // the file read, if any

    // Throws GenotypeInputError naming the file when the locus has no rate.
    double rateOf(const std::string& locus) const;
};

// Throws OptionError for a rate outside [0, 1] or an unreadable file, GenotypeInputError
// for a malformed file.
ErrorRates errorRatesOf(const std::string& text);

// "a,b , c" split at any of `separators`, each item trimmed.
std::vector<std::string> splitList(const std::string& text, const std::string& separators);

}  // namespace velkonar
