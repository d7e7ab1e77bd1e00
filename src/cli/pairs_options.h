// The options of `velkonar pairs`, as given on the command line.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "cli/run_settings.h"
#include "genotypes/genotype_data.h"

namespace CLI {
class App;
}

namespace velkonar {

struct PairsOptions {
    std::string genotypes;
    std::string output = "pairs.tsv";
    // The genotype file, as `velkonar init` reads it.
    std::string format;
    genotypes::ReaderOptions reader;
    std::string structureColumns;
    std::string regionsFile, targetsFile;
    long long minTyped = 10;
    // The run.
    RunSettingsText settings;
    std::string errorRate = "0.01";
    unsigned threads = 0;  // 0: every processor the process may run on
    std::string maxMemory;
    std::string lrTest = "specified";  // or accurate: the thresholds of the test to full accuracy
    // Which rows, which part of the pairs.
    bool calledOnly = false;
    std::string minLogLr;
    std::string part;  // K/N
    std::vector<std::string> matrix;  // EST FILE
    std::string html;  // the page of the pairs
    bool quiet = false;
    bool timing = false;  // the time of each stage on standard error
    bool numberIds = false;
    std::string frequencies;  // a frequency table or an input file, instead of estimates
    // The run settings given on the command line (--significance, ...), which override an
    // input file's.
    std::vector<std::string> givenSettings;
    bool given(const std::string& option) const;  // each id followed by _N, N the individual's number in the file
};

void addPairsOptions(CLI::App& app, PairsOptions& options);

// After parsing: which run settings the command line gave.
void noteGivenSettings(const CLI::App& app, PairsOptions& options);

// The text after the options in --help: the columns, the threshold methods, exit statuses.
std::string pairsHelpFooter();

// The reader's options completed from the text ones (--structure-columns, -R, -T); throws
// OptionError when two options exclude each other.
genotypes::ReaderOptions readerOptionsOf(const PairsOptions& options);

}  // namespace velkonar
