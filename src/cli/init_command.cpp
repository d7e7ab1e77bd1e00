#include "cli/init_command.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <ostream>
#include <sstream>

#include "common/stop.h"
#include "genotypes/estimates.h"
#include "genotypes/genotype_file.h"
#include "genotypes/locus_names.h"
#include "genotypes/text_lines.h"
#include "cli/console.h"
#include "cli/output_file.h"
#include "genetics/relationship_names.h"
#include "input_file/input.h"
#include "input_file/input_values.h"
#include "input_file/input_writer.h"

namespace velkonar {
namespace {

using genotypes::InputFormat;
using genotypes::LocusEstimate;

constexpr std::size_t kResultsNameWidth = 16;
// Allele labels named in a locus's frequency comment before it is cut short.
constexpr std::size_t kLabelsShown = 30;

struct InitOptions {
    std::string genotypes;
    std::string output = "VELKONAR.DAT";
    bool force = false;
    std::string format;
    genotypes::ReaderOptions reader;
    std::string structureColumns;
    std::string regionsFile, targetsFile;
    long long minTyped = 10;
    std::string dyad = "DD";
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

std::string upper(std::string text) {
    for (char& c : text)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return text;
}

std::vector<std::string> splitList(const std::string& text, std::string_view separators) {
    std::vector<std::string> items;
    std::string item;
    for (char c : text) {
        if (separators.find(c) != std::string_view::npos) {
            items.push_back(std::string(genotypes::trim(item)));
            item.clear();
        } else {
            item += c;
        }
    }
    items.push_back(std::string(genotypes::trim(item)));
    return items;
}

double realOption(const std::string& text, const char* option) {
    const RealConversion r = toReal(text);
    if (r.status != ConversionStatus::Ok)
        throw UsageError{std::string(option) + ": \"" + text + "\" is not a number"};
    return r.value;
}

int intOption(long long value, long long lowest, const char* option) {
    if (value < lowest || value > 2147483647LL)
        throw UsageError{std::string(option) + ": " + std::to_string(value) +
                         " is out of range (at least " + std::to_string(lowest) + ")"};
    return static_cast<int>(value);
}

std::string relationshipHelp() {
    std::string text = "Relationships by name (or as numbers: K1:K2 for DD, one coefficient "
                       "for DH and HH):\n";
    for (DyadType dyad : {DyadType::DD, DyadType::DH, DyadType::HH}) {
        text += dyad == DyadType::DD ? "  DD (IBD1 IBD2):\n"
                : dyad == DyadType::DH ? "  DH (IBD1):\n"
                                       : "  HH (IBD2):\n";
        for (const NamedRelationship& r : namedRelationships(dyad)) {
            char numbers[32];
            if (dyad == DyadType::DD)
                std::snprintf(numbers, sizeof numbers, "%g %g", r.coefficients.ibdCoefficient1,
                              r.coefficients.ibdCoefficient2);
            else
                std::snprintf(numbers, sizeof numbers, "%g",
                              dyad == DyadType::DH ? r.coefficients.ibdCoefficient1
                                                   : r.coefficients.ibdCoefficient2);
            char line[64];
            std::snprintf(line, sizeof line, "    %-4s %-13s ", r.name, numbers);
            text += line;
            text += r.meaning;
            text += "\n";
        }
    }
    return text;
}

void addOptions(CLI::App& app, InitOptions& o) {
    app.add_option("GENOTYPES", o.genotypes,
                   "genotype file (GENEPOP, STRUCTURE, CSV/TSV genotype table, VCF/BCF) or "
                   "allele-frequency table, plain or gzipped; - for standard input")
        ->required()
        ->option_text("FILE");
    app.add_option("-o,--output", o.output, "input file to write (default VELKONAR.DAT)")
        ->option_text("FILE");
    app.add_flag("--force", o.force, "overwrite the output file if it exists");
    app.add_option("--format", o.format,
                   "genepop, structure, table, vcf or frequencies (default: told from the "
                   "content)")
        ->option_text("NAME");
    app.add_option("--population", o.reader.populations,
                   "count only this population (repeatable): GENEPOP by the id of its first "
                   "individual or its number, STRUCTURE and tables by their population column; "
                   "default: all, pooled")
        ->allow_extra_args(false)  // one name per --population, so GENOTYPES may follow
        ->option_text("NAME");
    app.add_option("--min-typed", o.minTyped,
                   "leave out loci typed in fewer individuals (default 10)")
        ->option_text("N");
    app.add_option("--missing", o.reader.missing,
                   "missing-genotype code (STRUCTURE default -9; tables also take empty, 0, NA, "
                   "-9 and ?)")
        ->option_text("CODE");
    app.add_option("--structure-columns", o.structureColumns,
                   "STRUCTURE: the columns before the genotypes, e.g. id,pop,flag (id and pop "
                   "are used, other names skipped; default id,pop)")
        ->option_text("LIST");
    app.add_option("--structure-rows", o.reader.structureRows,
                   "STRUCTURE: rows per individual, 1 or 2 (default: told from the data)")
        ->check(CLI::Range(1, 2))
        ->option_text("N");
    app.add_option("--samples", o.reader.samplesFile,
                   "VCF: file of the samples to use, one per line (^FILE: all but those)")
        ->option_text("FILE");
    app.add_option("-r,--regions", o.reader.regions,
                   "VCF: regions chr, chr:from-to, ... (needs an index)")
        ->option_text("LIST");
    app.add_option("-R,--regions-file", o.regionsFile, "VCF: regions from a file")
        ->option_text("FILE");
    app.add_option("-t,--targets", o.reader.targets,
                   "VCF: targets chr, chr:from-to, ... (streamed, no index needed)")
        ->option_text("LIST");
    app.add_option("-T,--targets-file", o.targetsFile, "VCF: targets from a file")
        ->option_text("FILE");
    app.add_flag("--all-filters", o.reader.allFilters,
                 "VCF: use records whatever their FILTER (default: PASS or . only)");
    app.add_flag("--rescale", o.reader.rescale,
                 "frequency tables: rescale each locus to sum 1 instead of rejecting it");
    app.add_option("--dyad", o.dyad, "dyad type: DD, DH or HH (default DD)")
        ->option_text("TYPE");
    app.add_option("--relationships", o.relationships,
                   "candidate relationships, names or numbers, comma-separated; the first two "
                   "are the test's alternative and null (default DD FS,U,HS; DH SB,U; HH BR,U)")
        ->option_text("LIST");
    app.add_option("--prior", o.prior,
                   "prior parameters in the input file's order, comma-separated: DD "
                   "IBD2,IBD1,none; DH IBD1,none; HH IBD2,none (default all 1)")
        ->option_text("LIST");
    app.add_option("--error-rate", o.errorRate,
                   "typing error rate of every locus, or a file of lines 'locus rate' "
                   "(default 0.01)")
        ->option_text("RATE|FILE");
    app.add_option("--significance", o.significance, "significance level (default 0.05)")
        ->option_text("P");
    app.add_option("--replicates", o.replicates,
                   "simulation replicates, 0 for none (default 10000)")
        ->option_text("N");
    app.add_option("--seed", o.seed, "random seed (default 12345)")->option_text("N");
    app.add_option("--bin-width", o.binWidth, "bin width tolerance (default 0.0001)")
        ->option_text("W");
    app.add_option("--max-table-points", o.maxTablePoints,
                   "max. likelihood-ratio table points (default 1000000)")
        ->option_text("N");
    app.add_option("--results", o.results,
                   "name of the results file, at most 16 characters (default: the genotype "
                   "file's name with .out)")
        ->option_text("NAME");
    app.add_option("--summary", o.summary,
                   "write the per-locus summary to this file as TSV instead of standard error")
        ->option_text("FILE");
}

// ---- the run's settings ----

DyadType dyadOption(const std::string& text) {
    const std::string d = upper(text);
    if (d == "DD" || d == "4") return DyadType::DD;
    if (d == "DH" || d == "3") return DyadType::DH;
    if (d == "HH" || d == "2") return DyadType::HH;
    throw UsageError{"--dyad: \"" + text + "\" is not DD, DH or HH"};
}

std::string defaultResultsName(const std::string& genotypesPath) {
    // "cats.gen", "yri.vcf.gz" and "cats.freq.tsv" give "cats.out", "yri.out", "cats.out";
    // standard input ("-") gives "velkonar.out".
    std::string stem = genotypesPath == "-" ? "" : std::filesystem::path(genotypesPath).filename().string();
    if (stem.find('.') > 0 && stem.find('.') != std::string::npos) stem.resize(stem.find('.'));
    std::string safe;
    for (char c : stem) {
        const auto byte = static_cast<unsigned char>(c);
        safe += (byte <= 0x20 || byte >= 0x7f || c == ',' || c == '"' || c == '\'' || c == '/')
                    ? '_'
                    : c;
    }
    if (safe.empty()) safe = "velkonar";
    return safe.substr(0, kResultsNameWidth - 4) + ".out";
}

std::string checkedResultsName(const std::string& name) {
    if (name.empty()) throw UsageError{"--results: the name is empty"};
    if (name.size() > kResultsNameWidth)
        throw UsageError{"--results: \"" + name + "\" has " + std::to_string(name.size()) +
                         " characters; the input file keeps at most 16"};
    for (char c : name) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte <= 0x20 || byte >= 0x7f || c == ',' || c == '"' || c == '\'')
            throw UsageError{"--results: \"" + name +
                             "\" may hold no blanks, commas, quotes or control characters"};
    }
    // The run writes the results file only after computing everything; a name it cannot
    // use is better refused now. A folder part is taken from the working folder, where the
    // run is expected to start.
    const std::size_t slash = name.rfind('/');
    if (slash == name.size() - 1)
        throw UsageError{"--results: \"" + name + "\" names a folder, not a file"};
    if (slash != std::string::npos) {
        const std::string folder = slash == 0 ? "/" : name.substr(0, slash);
        std::error_code ignored;
        if (!std::filesystem::is_directory(folder, ignored))
            throw UsageError{"--results: the folder " + folder + " of \"" + name +
                             "\" does not exist"};
    }
    return name;
}

void setPrior(RunParameters& run, const std::string& text) {
    const std::size_t count = run.dyadType == DyadType::DD ? 3 : 2;
    std::vector<double> values(count, 1.0);
    if (!text.empty()) {
        const std::vector<std::string> items = splitList(text, ",:");
        if (items.size() != count)
            throw UsageError{"--prior: " + std::to_string(count) + " values are needed for " +
                             (run.dyadType == DyadType::DD   ? "DD (IBD2,IBD1,none)"
                              : run.dyadType == DyadType::DH ? "DH (IBD1,none)"
                                                             : "HH (IBD2,none)")};
        for (std::size_t i = 0; i < count; ++i) {
            values[i] = realOption(items[i], "--prior");
            if (!(values[i] > 0.0))
                throw UsageError{"--prior: \"" + items[i] + "\" is not above 0"};
        }
    }
    switch (run.dyadType) {
        case DyadType::DD:
            run.priorIbd2 = values[0];
            run.priorIbd1 = values[1];
            run.priorNoIbd = values[2];
            run.priorSum = values[0] + values[1] + values[2];
            break;
        case DyadType::DH:
            run.priorIbd1 = values[0];
            run.priorNoIbd = values[1];
            run.priorSum = values[0] + values[1];
            break;
        case DyadType::HH:
            run.priorIbd2 = values[0];
            run.priorNoIbd = values[1];
            run.priorSum = values[0] + values[1];
            break;
    }
}

struct RunSettings {
    RunParameters run;
    std::vector<std::string> relationshipLabels;
};

RunSettings runSettings(const InitOptions& o) {
    RunSettings s;
    RunParameters& run = s.run;
    run.dyadType = dyadOption(o.dyad);
    std::string list = o.relationships;
    if (list.empty())
        list = run.dyadType == DyadType::DD ? "FS,U,HS" : run.dyadType == DyadType::DH ? "SB,U" : "BR,U";
    const ParsedRelationships parsed = parseRelationships(list, run.dyadType);
    if (!parsed.error.empty()) throw UsageError{"--relationships: " + parsed.error};
    run.relationships = parsed.relationships;
    s.relationshipLabels = parsed.labels;
    // The run would stop on them, asking whether to proceed.
    for (std::size_t i = 0; i < run.relationships.size(); ++i)
        for (std::size_t j = i + 1; j < run.relationships.size(); ++j)
            if (identicalRelationships(run.relationships[i], run.relationships[j], run.dyadType))
                throw UsageError{"--relationships: " + parsed.labels[i] + " and " +
                                 parsed.labels[j] + " are the same relationship, " +
                                 relationshipInWords(run.dyadType, run.relationships[i]) +
                                 "; give each once"};
    setPrior(run, o.prior);
    run.significanceLevel = realOption(o.significance, "--significance");
    if (!(run.significanceLevel > 0.0 && run.significanceLevel < 1.0))
        throw UsageError{"--significance: must lie between 0 and 1"};
    run.binWidthTolerance = realOption(o.binWidth, "--bin-width");
    if (!(run.binWidthTolerance > 0.0) || !std::isfinite(run.binWidthTolerance))
        throw UsageError{"--bin-width: must be above 0"};
    run.maxTablePoints = intOption(o.maxTablePoints, 1, "--max-table-points");
    run.simulationReplicates = intOption(o.replicates, 0, "--replicates");
    if (o.seed < -2147483648LL || o.seed > 2147483647LL)
        throw UsageError{"--seed: out of the 32-bit range"};
    run.randomSeed = static_cast<int>(o.seed);
    run.outputFileName =
        checkedResultsName(o.results.empty() ? defaultResultsName(o.genotypes) : o.results);
    return s;
}

// ---- error rates ----

struct ErrorRates {
    std::optional<double> everyLocus;
    std::map<std::string, double> byLocus;
    std::string file;
};

bool isRate(double value) { return value >= 0.0 && value <= 1.0; }

ErrorRates errorRates(const std::string& text) {
    ErrorRates rates;
    const RealConversion r = toReal(text);
    if (r.status == ConversionStatus::Ok) {
        if (!isRate(r.value)) throw UsageError{"--error-rate: must lie in [0, 1]"};
        rates.everyLocus = r.value;
        return rates;
    }
    std::ifstream in(text, std::ios::binary);
    if (!in) throw UsageError{"--error-rate: \"" + text + "\" is neither a rate nor a readable file"};
    rates.file = text;
    std::ostringstream content;
    content << in.rdbuf();
    genotypes::TextInput input = genotypes::TextInput::fromText(text, content.str());
    genotypes::LineReader lines(input);
    std::vector<std::string_view> fields;
    while (lines.next()) {
        std::string_view line = genotypes::trim(lines.line());
        if (line.empty() || line.front() == '#') continue;
        std::string cleaned(line);
        std::replace(cleaned.begin(), cleaned.end(), ',', ' ');
        genotypes::splitBlanks(cleaned, fields);
        if (fields.size() != 2) lines.fail("expected a locus name and its error rate");
        const RealConversion rate = toReal(fields[1]);
        if (rate.status != ConversionStatus::Ok || !isRate(rate.value)) {
            // A header line ("locus rate") is allowed at the top.
            if (rates.byLocus.empty() && lines.number() == 1) continue;
            lines.fail("locus " + std::string(fields[0]) + ": the error rate " +
                       genotypes::quoted(fields[1]) + " is not a number in [0, 1]");
        }
        if (!rates.byLocus.emplace(std::string(fields[0]), rate.value).second)
            lines.fail("locus " + std::string(fields[0]) + " is given twice");
    }
    return rates;
}

double rateOf(const ErrorRates& rates, const std::string& locus) {
    if (rates.everyLocus) return *rates.everyLocus;
    const auto found = rates.byLocus.find(locus);
    if (found == rates.byLocus.end())
        genotypes::inputError(rates.file, 0, "no error rate for locus " + locus);
    return found->second;
}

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

// ---- what is said about the data ----

std::string populationNote(const genotypes::GenotypeData& data) {
    const auto inFile = static_cast<std::int64_t>(data.populationsInFile.size());
    if (inFile == 0) return "";
    if (static_cast<std::int64_t>(data.populations.size()) == inFile)
        return inFile == 1 ? "one population" : "all " + std::to_string(inFile) + " populations pooled";
    std::string names;
    for (const std::string& p : data.populations) names += (names.empty() ? "" : ", ") + p;
    return "population" + std::string(data.populations.size() == 1 ? " " : "s ") + names + " of " +
           std::to_string(inFile);
}

std::string sampleNote(const ReadResult& r) {
    if (!r.file.genotypes) return "";
    const genotypes::GenotypeData& data = *r.file.genotypes;
    const bool samples = r.file.format == InputFormat::Vcf;
    std::string note = std::to_string(data.individualCount()) + (samples ? " samples" : " individuals");
    const std::string populations = populationNote(data);
    if (!populations.empty()) note += ", " + populations;
    return note;
}

std::string fixedOrNa(double value) {
    if (std::isnan(value)) return "NA";
    char text[32];
    std::snprintf(text, sizeof text, "%.4f", value);
    return text;
}

std::string countOrNa(const LocusEstimate& locus, std::int64_t value) {
    return locus.fromGenotypes ? std::to_string(value) : "NA";
}

void writeSummaryTsv(std::ostream& out, const std::vector<LocusEstimate>& loci,
                     const std::vector<std::string>& shortNames) {
    out << "locus\tname\ttyped\tmissing_share\talleles\tobserved_heterozygosity\t"
           "expected_heterozygosity\tstatus\n";
    const auto real = [](double v) { return std::isnan(v) ? std::string("NA") : shortestReal(v); };
    for (std::size_t i = 0; i < loci.size(); ++i) {
        const LocusEstimate& l = loci[i];
        out << l.name << '\t' << shortNames[i] << '\t' << countOrNa(l, l.typedIndividuals) << '\t'
            << real(genotypes::missingShare(l)) << '\t' << l.alleles.size() << '\t'
            << real(genotypes::observedHeterozygosity(l)) << '\t'
            << real(genotypes::expectedHeterozygosity(l)) << '\t'
            << (l.leftOut ? "left out: " + *l.leftOut : std::string("kept")) << '\n';
    }
}

void writeSummaryTable(std::ostream& err, const std::vector<LocusEstimate>& loci,
                       const std::vector<std::string>& shortNames) {
    std::size_t width = 5;
    for (const LocusEstimate& l : loci) width = std::max(width, l.name.size());
    char line[256];
    std::snprintf(line, sizeof line, "%-*s  %-10s  %8s  %7s  %7s  %6s  %6s\n",
                  static_cast<int>(std::min<std::size_t>(width, 40)), "locus", "name", "typed",
                  "missing", "alleles", "Ho", "He");
    err << line;
    for (std::size_t i = 0; i < loci.size(); ++i) {
        const LocusEstimate& l = loci[i];
        std::snprintf(line, sizeof line, "%-*s  %-10s  %8s  %7s  %7zu  %6s  %6s",
                      static_cast<int>(std::min<std::size_t>(width, 40)), l.name.c_str(),
                      shortNames[i].empty() ? "-" : shortNames[i].c_str(),
                      countOrNa(l, l.typedIndividuals).c_str(),
                      fixedOrNa(genotypes::missingShare(l)).c_str(), l.alleles.size(),
                      fixedOrNa(genotypes::observedHeterozygosity(l)).c_str(),
                      fixedOrNa(genotypes::expectedHeterozygosity(l)).c_str());
        err << line << (l.leftOut ? "  left out" : "") << '\n';
    }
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

// The files init reads and writes: an output may be neither an input nor the other output
// (status 2), and each output must be creatable (status 5), before anything is read.
int checkFiles(const InitOptions& o, const ErrorRates& rates, std::ostream& err) {
    std::vector<CommandFile> files = {{"the genotype file", o.genotypes, false}};
    if (!rates.file.empty()) files.push_back({"--error-rate", rates.file, false});
    if (o.reader.samplesFile) {
        const std::string& samples = *o.reader.samplesFile;
        files.push_back({"--samples", samples.rfind('^', 0) == 0 ? samples.substr(1) : samples, false});
    }
    if (!o.regionsFile.empty()) files.push_back({"--regions-file", o.regionsFile, false});
    if (!o.targetsFile.empty()) files.push_back({"--targets-file", o.targetsFile, false});
    files.push_back({"-o", o.output, true});
    if (!o.summary.empty()) files.push_back({"--summary", o.summary, true});
    const std::string clash = sameFileClash(files);
    if (!clash.empty()) throw UsageError{clash};
    for (const CommandFile& f : files) {
        if (!f.written) continue;
        const std::string obstacle = creationObstacle(f.path);
        if (obstacle.empty()) continue;
        err << "velkonar init: cannot write " << f.path << ": " << obstacle << "\n";
        return kExitOutputError;
    }
    return kExitSuccess;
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

    const std::string samples = sampleNote(read);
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
