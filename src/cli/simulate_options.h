// The options of `velkonar simulate`, as given on the command line.
#pragma once

#include <string>

#include "cli/pairs_options.h"

namespace CLI {
class App;
}

namespace velkonar {

struct SimulateOptions {
    std::string source;  // an input file, a frequency table or a genotype file
    std::string pairs;   // NAME=COUNT,...
    std::string tsv, html, genotypes, truth;
    std::string genotypesFormat;  // vcf or genepop; empty: vcf for biallelic panels
    std::string founders;         // a genotype file whose individuals are the founders
    std::string map;              // locus chromosome position_cM
    std::string cmPerMb;          // with a VCF/PLINK source: positions from base pairs
    long long seed = 1;
    long long locusPairs = 10000;
    bool quiet = false;
    // The reading options and run settings shared with `velkonar pairs` (its --format is
    // this command's genotype output's, so the reading part's stays empty).
    PairsOptions shared;
};

void addSimulateOptions(CLI::App& app, SimulateOptions& options);

// The text after the options in --help: the ids, the TSV's columns, exit statuses.
std::string simulateHelpFooter();

}  // namespace velkonar
