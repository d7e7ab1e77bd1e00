// The one way into a genotype file: it is opened once (a path, or "-" for standard input;
// plain, gzip or BGZF), its format told from its content unless given, the reading options
// checked against that format, and the file read: into the individuals' genotypes, or, for
// an allele-frequency table, into its loci.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "genotypes/format_detection.h"
#include "genotypes/genotype_data.h"

namespace velkonar::genotypes {

struct GenotypeFile {
    InputFormat format{};    // as read: told from the content, or as given
    std::string source;      // as diagnostics name the file: its path, or "standard input"
    std::optional<GenotypeData> genotypes;  // every format but frequency tables
    std::vector<TableLocus> frequencyTable;  // frequency tables
    // What the user should hear of though the file was read, one line each, naming the file:
    // the notes of the genotypes (GenotypeData::notes), or of the frequency table.
    std::vector<std::string> notes;

    // "GENEPOP", "STRUCTURE", "genotype table", "VCF", "BCF", "PLINK" or "frequency table".
    const char* formatLabel() const;
};

// Reads the file at `path` ("-": standard input) as `format`, or as the format its content
// shows when `format` is empty (see detectFormat()). A PLINK fileset is named by its .bed or
// its prefix (a path of no file with a PATH.bed beside it: PLINK). Throws ReaderOptionError when an option
// does not fit the format (checkOptionsFit()), GenotypeInputError when the file cannot be
// read or is malformed.
GenotypeFile readGenotypeFile(const std::string& path, std::optional<InputFormat> format,
                              const ReaderOptions& options);

// Throws ReaderOptionError when `options` hold one that the format does not take, naming
// the command-line option: "--samples: only for VCF/BCF input, and SOURCE is read as
// GENEPOP", "--population: VCF input has no populations; choose samples with --samples",
// "--missing: only for STRUCTURE and genotype-table input", "--unique-ids: only for GENEPOP,
// STRUCTURE, genotype-table and PLINK input".
void checkOptionsFit(std::string_view source, InputFormat format, const ReaderOptions& options);

}  // namespace velkonar::genotypes
