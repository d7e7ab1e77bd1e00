/*
 * Defines the command line and checks the named files before any data are read. addOptions ties
 * each option to a field of InitOptions, and parsing fills those fields while leaving the defaults
 * of options not given. Most values are only stored here: their ranges and meaning are checked
 * later, when the settings are built or the genotype file is read. checkFiles needs the parsed
 * options and the error rates already interpreted, since only those tell whether --error-rate
 * named a file.
 */
#include "cli/init_options.h"

#include <CLI/CLI.hpp>
#include <cstdio>
#include <ostream>

#include "cli/init_settings.h"
#include "cli/output_file.h"
#include "common/stop.h"
#include "genetics/relationship_names.h"
#include "genotypes/text_lines.h"

namespace velkonar::initcmd {

// Each character of separators splits by itself, and neighbouring separators are not merged: "id,
// pop,,flag" split at commas gives "id", "pop", an empty word and "flag".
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
    // The last word has no separator after it and is added here. Empty text therefore gives one
    // empty word and not an empty list, so a caller for whom empty means "not given" must test
    // that first, as readInput does.
    items.push_back(std::string(genotypes::trim(item)));
    return items;
}

// Built from namedRelationships, the names and coefficients shown follow that table without being
// repeated here.
std::string relationshipHelp() {
    std::string text = "Relationships by name (or as numbers: K1:K2 for DD, one coefficient "
                       "for DH and HH):\n";
    for (DyadType dyad : {DyadType::DD, DyadType::DH, DyadType::HH}) {
        text += dyad == DyadType::DD ? "  DD (IBD1 IBD2):\n"
                : dyad == DyadType::DH ? "  DH (IBD1):\n"
                                       : "  HH (IBD2):\n";
        for (const NamedRelationship& r : namedRelationships(dyad)) {
            // Each %g takes at most 13 characters, so two with a space between them need 27 and
            // the closing zero, which fits. Trailing zeros are dropped: 0.5 and 0.25 print as "0.5
            // 0.25".
            char numbers[32];
            if (dyad == DyadType::DD)
                std::snprintf(numbers, sizeof numbers, "%g %g", r.coefficients.ibdCoefficient1,
                              r.coefficients.ibdCoefficient2);
            else
                std::snprintf(numbers, sizeof numbers, "%g",
                              dyad == DyadType::DH ? r.coefficients.ibdCoefficient1
                                                   : r.coefficients.ibdCoefficient2);
            // The widths 4 and 13 keep the meanings in one column; a longer name or number would
            // push its line to the right. The meaning is appended outside this buffer, so its
            // length is not limited by it.
            char line[64];
            std::snprintf(line, sizeof line, "    %-4s %-13s ", r.name, numbers);
            text += line;
            text += r.meaning;
            text += "\n";
        }
    }
    return text;
}

// CLI11 keeps references to the fields and writes to them while parsing, so o must outlive the
// parse. The defaults named in the help texts are typed by hand; they come from InitOptions,
// runSettings and others, and have to be changed together with them.
void addOptions(CLI::App& app, InitOptions& o) {
    app.add_option("GENOTYPES", o.genotypes,
                   "genotype file (GENEPOP, STRUCTURE, CSV/TSV genotype table, VCF/BCF) or "
                   "allele-frequency table, plain or gzipped, - for standard input; or a PLINK "
                   "fileset by its .bed or prefix")
        ->required()
        ->option_text("FILE");
    app.add_option("-o,--output", o.output, "input file to write (default VELKONAR.DAT)")
        ->option_text("FILE");
    app.add_flag("--force", o.force, "overwrite the output file if it exists");
    app.add_option("--format", o.format,
                   "genepop, structure, table, vcf, plink or frequencies (default: told from "
                   "the content)")
        ->option_text("NAME");
    app.add_option("--population", o.reader.populations,
                   "count only this population (repeatable): GENEPOP by its number (2) or by the "
                   "id of its first individual (id:NAME; a name that is no number works too), "
                   "STRUCTURE and tables by their population column, PLINK by FID; default: "
                   "all, pooled")
        ->allow_extra_args(false)  // one name per --population, so GENOTYPES may follow
        ->option_text("NAME");
    // Not range-checked here; the value goes as it is to the frequency estimate from genotypes.
    app.add_option("--min-typed", o.minTyped,
                   "leave out loci typed in fewer individuals (default 10)")
        ->option_text("N");
    app.add_flag("--unique-ids", o.uniqueIds,
                 "count each individual id once, at its first occurrence");
    // Kept as text, for two reasons: empty means not given, so 0 remains a value of its own, and
    // messages can repeat the number as typed. locusChoices converts it and checks its range.
    app.add_option("--maf", o.maf, "leave out loci whose minor allele frequency is below F")
        ->option_text("F");
    app.add_option("--max-missing", o.maxMissing,
                   "leave out loci whose share of untyped individuals is above F")
        ->option_text("F");
    // Here 0 itself means not given, so --thin 0 filters nothing; a negative value is refused by
    // locusChoices.
    app.add_option("--thin", o.thin,
                   "keep loci at least BP base pairs apart on each chromosome (VCF/BCF, "
                   "PLINK), the first by position")
        ->option_text("BP");
    app.add_option("--merge-rare", o.mergeRare,
                   "pool the alleles of a locus below frequency F into one")
        ->option_text("F");
    app.add_option("--missing", o.reader.missing,
                   "missing-genotype code (STRUCTURE default -9; tables also take empty, 0, NA, "
                   "-9 and ?)")
        ->option_text("CODE");
    // Stored as one string and split at the commas by readInput.
    app.add_option("--structure-columns", o.structureColumns,
                   "STRUCTURE: the columns before the genotypes, e.g. id,pop,flag (id and pop "
                   "are used, other names skipped; default id,pop)")
        ->option_text("LIST");
    // The one option whose range CLI11 checks during parsing; the other ranges are left to later
    // checks, which throw UsageError.
    app.add_option("--structure-rows", o.reader.structureRows,
                   "STRUCTURE: rows per individual, 1 or 2 (default: told from the data)")
        ->check(CLI::Range(1, 2))
        ->option_text("N");
    app.add_option("--samples", o.reader.samplesFile,
                   "VCF: file of the samples to use, one per line (^FILE: all but those)")
        ->option_text("FILE");
    // Writes to the reader directly, while --regions-file goes to a field of its own. That lets
    // readInput see when both were given; the same holds for --targets and --targets-file.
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
    app.add_option("--dyad", o.dyad,
                   "dyad type: DD, DH or HH (default: HH when every typed call is haploid, "
                   "DD when every one is diploid)")
        ->option_text("TYPE");
    // Stays empty when not given, because the default list depends on the dyad, which may be known
    // only from the calls. runSettings picks it, and the lists in this help text must match the
    // ones there.
    app.add_option("--relationships", o.relationships,
                   "candidate relationships, names or numbers, comma-separated; the first two "
                   "are the test's alternative and null (default DD FS,U,HS; DH SB,U; HH BR,U, "
                   "or CL,U when HH is told from haploid calls)")
        ->option_text("LIST");
    app.add_option("--prior", o.prior,
                   "prior parameters in the input file's order, comma-separated: DD "
                   "IBD2,IBD1,none; DH IBD1,none; HH IBD2,none (default all 1)")
        ->option_text("LIST");
    // Takes a number or a file name in one string; errorRates tells which it is.
    app.add_option("--error-rate", o.errorRate,
                   "typing error rate of every locus, or a file of lines 'locus rate' "
                   "(default 0.01)")
        ->option_text("RATE|FILE");
    app.add_option("--significance", o.significance, "significance level (default 0.05)")
        ->option_text("P");
    // Held in a long long like the other counts, so a value beyond 32 bits survives parsing and
    // runSettings can refuse it with a message of its own.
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

// The files init reads and writes: an output may be neither an input nor the other output
// (status 2), and each output must be creatable (status 5), before anything is read.
int checkFiles(const InitOptions& o, const ErrorRates& rates, std::ostream& err) {
    // The last field marks the files init writes; the loop at the end tests only those for
    // creation.
    std::vector<CommandFile> files = {{"the genotype file", o.genotypes, false}};
    if (!rates.file.empty()) files.push_back({"--error-rate", rates.file, false});
    if (o.reader.samplesFile) {
        const std::string& samples = *o.reader.samplesFile;
        // A leading ^ means "all but these samples" and is no part of the file name: "^skip.txt"
        // is compared as "skip.txt". Left in place, it would hide an output that names the same
        // file.
        files.push_back({"--samples", samples.rfind('^', 0) == 0 ? samples.substr(1) : samples, false});
    }
    if (!o.regionsFile.empty()) files.push_back({"--regions-file", o.regionsFile, false});
    if (!o.targetsFile.empty()) files.push_back({"--targets-file", o.targetsFile, false});
    files.push_back({"-o", o.output, true});
    if (!o.summary.empty()) files.push_back({"--summary", o.summary, true});
    // Inputs and outputs have to be in the list by now. The clash is tested before creation, so an
    // output that is also an input ends as a usage error whatever its folder allows.
    const std::string clash = sameFileClash(files);
    if (!clash.empty()) throw UsageError{clash};
    for (const CommandFile& f : files) {
        if (!f.written) continue;
        const std::string obstacle = creationObstacle(f.path);
        if (obstacle.empty()) continue;
        // Returned and not thrown, because a UsageError would end with status 2. The first output
        // that cannot be created ends the check.
        err << "velkonar init: cannot write " << f.path << ": " << obstacle << "\n";
        return kExitOutputError;
    }
    return kExitSuccess;
}

}  // namespace velkonar::initcmd
