#include "cli/init_command.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <filesystem>
#include <optional>
#include <ostream>
#include <sstream>

#include "cli/init_options.h"
#include "cli/init_settings.h"
#include "cli/init_summary.h"
#include "cli/output_file.h"
#include "common/stop.h"
#include "genotypes/estimates.h"
#include "genotypes/genotype_file.h"
#include "genotypes/locus_names.h"
#include "genotypes/text_lines.h"
#include "input_file/input.h"
#include "input_file/input_writer.h"

namespace velkonar {
namespace {

using namespace initcmd;
using genotypes::InputFormat;
using genotypes::LocusEstimate;

// Allele labels named in a locus's frequency comment before it is cut short.
constexpr std::size_t kLabelsShown = 30;

// ---- reading ----

struct ReadResult {
    genotypes::GenotypeFile file;
    std::vector<LocusEstimate> loci;
};

ReadResult readInput(InitOptions& o) {
    std::optional<InputFormat> format;
    if (!o.format.empty()) {
        format = genotypes::formatNamed(o.format);
        if (!format) throw UsageError{"--format: \"" + o.format + "\" is not a format name"};
    }
    if (!o.structureColumns.empty()) o.reader.structureColumns = splitList(o.structureColumns, ",");
    if (!o.regionsFile.empty()) {
        if (o.reader.regions) throw UsageError{"--regions and --regions-file: give one of them"};
        o.reader.regions = o.regionsFile;
        o.reader.regionsIsFile = true;
    }
    if (!o.targetsFile.empty()) {
        if (o.reader.targets) throw UsageError{"--targets and --targets-file: give one of them"};
        o.reader.targets = o.targetsFile;
        o.reader.targetsIsFile = true;
    }
    ReadResult result;
    result.file = genotypes::readGenotypeFile(o.genotypes, format, o.reader);
    result.loci = result.file.genotypes ? genotypes::estimateFrequencies(*result.file.genotypes, o.minTyped)
                                        : genotypes::tableEstimates(result.file.frequencyTable);
    return result;
}

std::string alleleList(const LocusEstimate& locus) {
    std::string text = "alleles";
    for (std::size_t a = 0; a < locus.alleles.size() && a < kLabelsShown; ++a)
        text += " " + locus.alleles[a];
    if (locus.alleles.size() > kLabelsShown) text += " ...";
    return text;
}

std::string locusNote(const LocusEstimate& locus, const std::string& shortName,
                      const ReadResult& r) {
    std::string note = locus.name == shortName ? "" : "full name " + locus.name + ", ";
    if (locus.fromGenotypes) {
        std::int64_t copies = 0;
        for (std::int64_t c : locus.copies) copies += c;
        const std::int64_t all = locus.typedIndividuals + locus.missingIndividuals;
        note += std::to_string(locus.typedIndividuals) + " of " + std::to_string(all) +
                (r.file.format == InputFormat::Vcf ? " samples typed, " : " individuals typed, ") +
                std::to_string(copies) + " gene copies, ";
    }
    return note + std::to_string(locus.alleles.size()) + " alleles";
}

std::string readBackFault(const std::string& text, const RunParameters& run,
                          const std::vector<LocusData>& loci) {
    std::istringstream file(text);
    const InputReading reading = readInputFile(file, "written file");
    if (reading.fault) {
        std::string shown;
        for (const InputLine& line : reading.fault->items) shown += line.text + "\n";
        return "it was rejected: " + shown;
    }
    const RunInput& back = reading.input;
    if (back.loci.size() != loci.size()) return "the number of loci differs";
    for (std::size_t i = 0; i < loci.size(); ++i)
        if (back.loci[i].frequencies != loci[i].frequencies || back.loci[i].name != loci[i].name)
            return "locus " + std::to_string(i + 1) + " differs";
    if (back.parameters.relationships.size() != run.relationships.size())
        return "the relationships differ";
    return "";
}

std::string padded(std::string text, std::size_t width) {
    text.resize(width, ' ');
    return text;
}

int initStages(InitOptions& o, std::ostream& err) {
    RunSettings settings = runSettings(o);
    const ErrorRates rates = errorRates(o.errorRate);
    if (const int status = checkFiles(o, rates, err); status != kExitSuccess) return status;
    namespace fs = std::filesystem;
    std::error_code ignored;
    if (!o.force && fs::exists(o.output, ignored))
        throw UsageError{o.output + " exists; give --force to overwrite it"};

    ReadResult read = readInput(o);
    std::vector<std::string> fullNames;
    std::vector<std::size_t> keptIndex;
    for (std::size_t i = 0; i < read.loci.size(); ++i) {
        if (read.loci[i].leftOut) continue;
        keptIndex.push_back(i);
        fullNames.push_back(read.loci[i].name);
    }
    const std::vector<std::string> keptNames = genotypes::shortLocusNames(fullNames);
    std::vector<std::string> shortNames(read.loci.size());
    for (std::size_t k = 0; k < keptIndex.size(); ++k) shortNames[keptIndex[k]] = keptNames[k];

    const std::string samples = sampleNote(read.file);
    const std::string& source = read.file.source;
    err << source << ": " << read.file.formatLabel() << ", " << read.loci.size() << " loci"
        << (samples.empty() ? "" : ", " + samples) << "\n";
    if (o.summary.empty()) writeSummaryTable(err, read.loci, shortNames);
    std::vector<std::string> leftOut;
    for (const LocusEstimate& l : read.loci) {
        if (!l.leftOut) continue;
        err << "velkonar init: locus " << l.name << " left out: " << *l.leftOut << "\n";
        leftOut.push_back(l.name + " (" + *l.leftOut + ")");
    }
    if (keptIndex.empty()) {
        err << "velkonar init: no locus remains; nothing written\n";
        return kExitDataError;
    }

    RunParameters& run = settings.run;
    std::vector<LocusData> loci;
    InputFileNotes notes;
    for (std::size_t r = 0; r < run.relationships.size(); ++r) notes.relationships.push_back(settings.relationshipLabels[r]);
    for (std::size_t k = 0; k < keptIndex.size(); ++k) {
        const LocusEstimate& e = read.loci[keptIndex[k]];
        LocusData locus;
        locus.name = padded(keptNames[k], genotypes::kLocusNameWidth);
        locus.dominance = 1;
        locus.errorRate = rateOf(rates, e.name);
        locus.frequencies = e.frequencies;
        locus.alleleCount = static_cast<int>(e.frequencies.size());
        run.maxAlleleCount = std::max(run.maxAlleleCount, locus.alleleCount);
        notes.locusNames.push_back(locusNote(e, keptNames[k], read));
        notes.frequencies.push_back(alleleList(e));
        loci.push_back(std::move(locus));
    }
    run.locusCount = static_cast<int>(loci.size());
    notes.loci = "from " + source + (samples.empty() ? "" : ": " + samples);
    notes.trailer.push_back("");
    notes.trailer.push_back("Written by velkonar init from " + source + " (" +
                            read.file.formatLabel() + ").");
    if (!samples.empty()) notes.trailer.push_back("Genotypes counted: " + samples + ".");
    notes.trailer.push_back(read.file.genotypes ? "Allele frequencies are counts over typed gene copies."
                                           : "Allele frequencies as the table gives them" +
                                                 std::string(o.reader.rescale ? ", rescaled." : "."));
    for (const std::string& l : leftOut) notes.trailer.push_back("Left out: " + l + ".");

    std::ostringstream text;
    writeRunInput(text, run, loci, notes);
    const std::string fault = readBackFault(text.str(), run, loci);
    if (!fault.empty()) {
        err << "velkonar init: the input file would not read back as written (" << fault
            << "); nothing written\n";
        return kExitNumericFailure;
    }
    const std::string failure = writeFileAtomically(
        o.output, [&](std::ostream& out) { out << text.str(); },
        o.force ? ExistingFile::Replace : ExistingFile::Keep);
    if (failure == kFileExists) throw UsageError{o.output + " exists; give --force to overwrite it"};
    if (!failure.empty()) {
        err << "velkonar init: cannot write " << o.output << ": " << failure << "\n";
        return kExitOutputError;
    }
    // Last, so that an init that fails leaves no summary of it behind.
    if (!o.summary.empty()) {
        const std::string summaryFailure = writeFileAtomically(
            o.summary, [&](std::ostream& out) { writeSummaryTsv(out, read.loci, shortNames); });
        if (!summaryFailure.empty()) {
            err << "velkonar init: wrote " << o.output << ", but cannot write " << o.summary
                << ": " << summaryFailure << "\n";
            return kExitOutputError;
        }
    }
    err << "velkonar init: wrote " << o.output << ": " << loci.size() << " loci"
        << (leftOut.empty() ? "" : " (" + std::to_string(leftOut.size()) + " left out)")
        << "; results will go to " << genotypes::trim(run.outputFileName) << "\n";
    return kExitSuccess;
}

}  // namespace

int runInit(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    InitOptions options;
    CLI::App app{"Writes a run's input file from genotype data: allele frequencies counted over "
                 "typed gene copies, every line commented.",
                 "velkonar init"};
    addOptions(app, options);
    app.footer(relationshipHelp() +
               "Exit status: 0 written; 1 bad genotype data (nothing written); 2 bad options, "
               "or the output exists without --force; 5 a file could not be written.\n");
    std::vector<std::string> reversed(args.rbegin(), args.rend());
    try {
        app.parse(reversed);
    } catch (const CLI::CallForHelp&) {
        out << app.help();
        return kExitSuccess;
    } catch (const CLI::ParseError& e) {
        err << "velkonar init: " << e.what() << " (see velkonar init --help)\n";
        return kExitUsage;
    }
    try {
        return initStages(options, err);
    } catch (const UsageError& e) {
        err << "velkonar init: " << e.message << "\n";
        return kExitUsage;
    } catch (const genotypes::ReaderOptionError& e) {
        err << "velkonar init: " << e.what() << "\n";
        return kExitUsage;
    } catch (const genotypes::GenotypeInputError& e) {
        err << "velkonar init: " << e.what() << "\n";
        return kExitDataError;
    } catch (const std::bad_alloc&) {
        err << "velkonar init: out of memory\n";
        return kExitOutputError;
    }
}

}  // namespace velkonar
