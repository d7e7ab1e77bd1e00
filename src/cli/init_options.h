// velkonar init's command line: the options as given, their definition for CLI11, and the
// check of the files named before anything is read.
#pragma once

#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

#include "genotypes/genotype_data.h"

namespace CLI {
class App;
}

namespace velkonar {
struct ErrorRates;
}

namespace velkonar::initcmd {

struct InitOptions {
    std::string genotypes;
    std::string output = "VELKONAR.DAT";
    bool force = false;
    std::string format;
    genotypes::ReaderOptions reader;
    std::string structureColumns;
    std::string regionsFile, targetsFile;
    long long minTyped = 10;
    bool uniqueIds = false;
    std::string maf, maxMissing;  // empty when not given
    long long thin = 0;           // 0 when not given
    std::string mergeRare;        // empty when not given
    std::string dyad;             // empty: told from the calls
    std::string relationships;
    std::string prior;
    std::string errorRate = "0.01";
    std::string significance = "0.05";
    std::string binWidth = "0.0001";
    long long maxTablePoints = 1000000;
    long long replicates = 10000;
    long long seed = 12345;
    std::string results;
    std::string summary;
};

// An error in the options: exit status 2.
struct UsageError {
    std::string message;
};

// The words of a list separated by any of `separators`, each trimmed.
std::vector<std::string> splitList(const std::string& text, std::string_view separators);

// The help's footer: every relationship name with its coefficients.
std::string relationshipHelp();

void addOptions(CLI::App& app, InitOptions& o);

// The files init reads and writes: an output may be neither an input nor the other output
// (UsageError), and each output must be creatable (kExitOutputError, said on `err`), before
// anything is read. Returns kExitSuccess when they are fine.
int checkFiles(const InitOptions& o, const ErrorRates& rates, std::ostream& err);

}  // namespace velkonar::initcmd
