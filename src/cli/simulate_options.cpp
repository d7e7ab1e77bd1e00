/*
 * Builds the command line of the simulate subcommand by tying each option to a field of
 * SimulateOptions or of the PairsOptions inside it, and supplies the text printed after the
 * options in the help. Parsing happens later, when the caller runs the CLI::App, and the values
 * land directly in the bound fields. Ranges and fixed word lists are checked during that parse,
 * while lists, rates and file contents stay unexamined here. The footer describes ids, columns and
 * statuses that other code produces, so both have to change together.
 */
#include "cli/simulate_options.h"

#include <CLI/CLI.hpp>

namespace velkonar {

// CLI11 keeps references to the bound fields, so o has to outlive the parse of app. A field whose
// option is absent keeps its initial value, such as seed 1 or locusPairs 10000, so the defaults
// quoted in the help texts must follow the structs.
void addSimulateOptions(CLI::App& app, SimulateOptions& o) {
    PairsOptions& s = o.shared;
    // A name without dashes makes this a positional argument. option_text sets what the help shows
    // after the name and has no effect on parsing.
    app.add_option("SOURCE", o.source,
                   "an input file (its frequencies, error rates and run settings), a frequency "
                   "table, or a genotype file (frequencies estimated as init does)")
        ->required()
        ->option_text("FILE");
    app.add_option("--pairs", o.pairs,
                   "the pairs to simulate, NAME=COUNT,... with the relationship names of the "
                   "dyad type (e.g. PO=500,FS=500,HS=500,U=2000)")
        ->required()
        ->option_text("LIST");
    // The output paths stay empty unless given, and writeSimulationOutputs takes an empty path as
    // a file not wanted.
    app.add_option("--tsv", o.tsv, "write the check tables as tab-separated values")
        ->option_text("FILE");
    app.add_option("--html", o.html,
                   "write the check as one self-contained HTML page (box plots, histograms, "
                   "tables)")
        ->option_text("FILE");
    app.add_option("--genotypes", o.genotypes,
                   "write the simulated individuals (VCF for a biallelic panel, else GENEPOP)")
        ->option_text("FILE");
    // An unset format stays empty, which writeSimulatedGenotypes reads as a choice by panel. The
    // check runs on given values, so the empty default passes.
    app.add_option("--format", o.genotypesFormat, "--genotypes format: vcf or genepop")
        ->check(CLI::IsMember({"vcf", "genepop"}))
        ->option_text("NAME");
    app.add_option("--truth", o.truth,
                   "write the simulated pairs as tab-separated values: id1 id2 relationship k1 k2")
        ->option_text("FILE");
    app.add_option("--founders", o.founders,
                   "draw the founders from the individuals of this genotype file (alleles "
                   "matched by spelling) instead of from the frequencies")
        ->option_text("GENOTYPES");
    app.add_option("--map", o.map,
                   "genetic map, lines 'locus chromosome position_cM': loci linked as it says")
        ->option_text("FILE");
    app.add_option("--cM-per-Mb", o.cmPerMb,
                   "with a VCF source: loci linked at their positions, R cM per Mb")
        ->option_text("R");
    app.add_option("--seed", o.seed,
                   "random seed (default 1); the same seed gives the same files on any number "
                   "of threads")
        ->option_text("N");
    // The LL suffixes make the range a long long one, matching locusPairs; 0 is inside it because
    // it turns the per-locus part off.
    app.add_option("--locus-pairs", o.locusPairs,
                   "pairs per locus, their coefficients drawn from the prior, for each locus's "
                   "precision (default 10000; 0: none)")
        ->check(CLI::Range(0LL, 1000000000LL))
        ->option_text("N");
    app.add_option("--threads", s.threads,
                   "threads (default and most: the processors it may run on); the output does "
                   "not depend on it")
        ->check(CLI::Range(1u, 4096u))
        ->option_text("N");
    app.add_flag("-q,--quiet", o.quiet, "no summary on standard output");
    app.add_option("--dyad", s.settings.dyad, "dyad type: DD, DH or HH (default DD)")
        ->option_text("TYPE");
    app.add_option("--relationships", s.settings.relationships,
                   "candidate relationships, names or numbers, comma-separated; the first two "
                   "are the test's alternative and null (default DD FS,U,HS; DH SB,U; HH BR,U)")
        ->option_text("LIST");
    app.add_option("--prior", s.settings.prior,
                   "prior parameters, comma-separated: DD IBD2,IBD1,none; DH IBD1,none; HH "
                   "IBD2,none (default all 1)")
        ->option_text("LIST");
    app.add_option("--error-rate", s.errorRate,
                   "typing error rate of every locus, or a file of lines 'locus rate' "
                   "(default 0.01; an input file's own rates unless given)")
        ->option_text("RATE|FILE");
    app.add_option("--significance", s.settings.significance,
                   "significance level of the test (default 0.05)")
        ->option_text("P");
    app.add_option("--bin-width", s.settings.binWidth,
                   "bin width tolerance of the exact thresholds (default 0.0001)")
        ->option_text("W");
    app.add_option("--max-table-points", s.settings.maxTablePoints,
                   "max. likelihood-ratio table points (default 1000000)")
        ->option_text("N");
    // A vector option in CLI11 takes all the following words by default. Limited to one value per
    // use, --population A data.vcf leaves data.vcf for SOURCE, and further populations need the
    // option again.
    app.add_option("--population", s.reader.populations,
                   "genotype source: only the individuals of this population (repeatable)")
        ->allow_extra_args(false)
        ->option_text("NAME");
    app.add_flag("--rescale", s.reader.rescale,
                 "frequency table: rescale each locus to sum 1 instead of rejecting it");
    app.add_option("--min-typed", s.minTyped,
                   "genotype source: leave out loci typed in fewer individuals (default 10)")
        ->option_text("N");
    app.add_option("--missing", s.reader.missing, "missing-genotype code, as for pairs")
        ->option_text("CODE");
    app.add_option("--structure-columns", s.structureColumns,
                   "STRUCTURE: the columns before the genotypes (default id,pop)")
        ->option_text("LIST");
    app.add_option("--structure-rows", s.reader.structureRows, "STRUCTURE: rows per individual, 1 or 2")
        ->check(CLI::Range(1, 2))
        ->option_text("N");
    app.add_option("--samples", s.reader.samplesFile, "VCF: file of the samples to use (^FILE: all but those)")
        ->option_text("FILE");
    // Case separates these short names: -r and -t take the list itself, -R and -T a file holding
    // it. The file names go into fields of s, outside its reader part.
    app.add_option("-r,--regions", s.reader.regions, "VCF: regions (needs an index)")->option_text("LIST");
    app.add_option("-R,--regions-file", s.regionsFile, "VCF: regions from a file")->option_text("FILE");
    app.add_option("-t,--targets", s.reader.targets, "VCF: targets (streamed)")->option_text("LIST");
    app.add_option("-T,--targets-file", s.targetsFile, "VCF: targets from a file")->option_text("FILE");
    app.add_flag("--all-filters", s.reader.allFilters, "VCF: use records whatever their FILTER");
}

// The id pattern repeats what simulatedId builds, so the first FS pair is FS_1_a and FS_1_b. For
// the z column, observed 0.54 against predicted 0.50 with a standard error of 0.01 gives 4, which
// counts as off.
std::string simulateHelpFooter() {
    return "Ids: pair k of relationship NAME is NAME_k_a and NAME_k_b; individuals of different "
           "pairs are unrelated (velkonar pairs on --genotypes sees those cross pairs too).\n"
           "TSV columns: table (calls, estimates, loci), linkage (unlinked, linked), "
           "relationship, estimator, locus, quantity (called_1, mean_log_lr, sd_log_lr, mean, sd, "
           "rmse, precision), pairs, observed, se (its standard error), predicted, predicted_by "
           "(Power, significance, atoms, moments, RMSD), z (observed minus predicted over the standard error; "
           "for shares the binomial one at the predicted share), off (|z| > 3).\n"
           "The summary goes to standard output; messages to standard error.\n"
           "Exit status: 0 written; 1 bad input data; 2 bad options, or an output that is an "
           "input or another output; 4 a numerical routine failed; 5 a file could not be "
           "written (found before computing where it can be; no partial file is left).\n";
}

}  // namespace velkonar
