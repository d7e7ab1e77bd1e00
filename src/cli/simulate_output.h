// What `velkonar simulate` reads (the source's loci and run) and writes: the positions of
// linked loci, the check's files (TSV, page, simulated genotypes, truth) and its console
// summary.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

#include "cli/run_settings.h"
#include "cli/simulate_options.h"
#include "common/records.h"
#include "simulate/check.h"

namespace velkonar {

struct SourceLocus {
    std::string name;                  // as the source names it
    std::vector<std::string> alleles;  // spellings in frequency order
    LocusData data;
    std::string chromosome;  // a VCF source's
    std::int64_t position = 0;
};

struct SimulationSource {
    std::string source;
    bool inputFile = false;
    bool positionsKnown = false;  // a VCF source
    RunSettings settings;
    std::vector<SourceLocus> loci;
};

// --map: lines "locus chromosome position_cM" (# comments and a header line allowed);
// GenotypeInputError naming the first locus of the run the map lacks.
std::vector<LocusPosition> mapPositions(const std::string& path, const SimulationSource& source);

// --cM-per-Mb: the source's base-pair positions at `cmPerMb` cM per Mb; OptionError when the
// source gives no positions.
std::vector<LocusPosition> physicalPositions(const SimulationSource& source, double cmPerMb);

// The ids of pair k (from 1) of a group: NAME_k_a and NAME_k_b.
std::string simulatedId(const std::string& relationship, std::int64_t pair, bool second);

// The simulated individuals (the linked ones when positions are given): VCF when every locus
// is biallelic or --format vcf, else GENEPOP, alleles spelled as the source spells them (in
// GENEPOP, where they are not all numbers below 1000, by their numbers 1..n). VCF needs
// alleles VCF spells (bases or <names>), else --format vcf.
void writeSimulatedGenotypes(std::ostream& out, const SimulateOptions& options,
                             const SimulationSource& source, const CheckRequest& request,
                             const ExecutionSettings& execution);

// Writes every output asked for, each through a temporary file; a status other than 0 when
// one cannot be written (said on `err`).
int writeSimulationOutputs(const SimulateOptions& options, const SimulationSource& source,
                           const CheckRequest& request, const RunResults& results,
                           const SimulationCheck& check, const ExecutionSettings& execution,
                           std::ostream& err);

void writeSimulationSummary(std::ostream& out, const SimulationSource& source,
                            const CheckRequest& request, const RunResults& results,
                            const SimulationCheck& check);

}  // namespace velkonar
