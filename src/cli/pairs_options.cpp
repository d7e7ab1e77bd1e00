/*
 * Defines the command line of the pairs command and turns what was typed into settings.
 * addPairsOptions ties each option to a field of one PairsOptions, which CLI11 fills while
 * parsing. After the parse, noteGivenSettings records which run settings were really typed, and
 * PairsOptions::given answers from that record. readerOptionsOf then merges the fields that need
 * more work into the options for reading the genotype file. Calling noteGivenSettings before the
 * parse would record nothing, because the counts are still zero.
 */
#include "cli/pairs_options.h"

#include <CLI/CLI.hpp>
#include <algorithm>

namespace velkonar {

// CLI11 keeps references to the fields of `o`, so `o` must stay alive and in place until parsing
// is done. The defaults quoted in the help are plain text: nothing here ties them to the initial
// values in PairsOptions, so a change to one needs a change to the other.
void addPairsOptions(CLI::App& app, PairsOptions& o) {
    // A name without dashes makes this positional, and required() turns its absence into a parse
    // error. option_text sets what the help shows in place of the value's type.
    app.add_option("GENOTYPES", o.genotypes,
                   "genotype file (GENEPOP, STRUCTURE, CSV/TSV genotype table, VCF/BCF), plain "
                   "or gzipped, - for standard input; or a PLINK fileset by its .bed or prefix")
        ->required()
        ->option_text("FILE");
    app.add_option("-o,--output", o.output,
                   "the pairs as tab-separated values (default pairs.tsv; replaced if it exists)")
        ->option_text("FILE");
    app.add_flag("--called-only", o.calledOnly,
                 "write only the pairs called the first relationship");
    app.add_option("--min-log-lr", o.minLogLr, "write only the pairs whose log_lr is above X")
        ->option_text("X");
    // No check is attached, so the parser does not enforce 1 <= K <= N; that rule rests with the
    // code that reads o.part.
    app.add_option("--part", o.part,
                   "compute only the K-th of N balanced shards of the pairs (1 <= K <= N); "
                   "the shards' rows in K order are those of the whole run")
        ->option_text("K/N");
    // Takes two values in this order, as in "--matrix LL relatedness.tsv"; giving just one is a
    // parse error.
    app.add_option("--matrix", o.matrix,
                   "also write one estimator (LL, QG, R, LR or W) of every pair as a square "
                   "matrix with the ids as row and column names")
        ->expected(2)
        ->option_text("EST FILE");
    app.add_option("--html", o.html,
                   "also write a self-contained HTML page of the pairs: the summary, the histogram "
                   "of log_lr against the whole panel's analytical distributions, the most precise "
                   "estimate against log_lr, and the called pairs as a sortable table")
        ->option_text("FILE");
    // The range is an outer bound applied while parsing: 0 is refused and 4096 passes. It does not
    // look at the number of processors.
    app.add_option("--threads", o.threads,
                   "threads (default and most: the processors it may run on); the output does "
                   "not depend on it")
        ->check(CLI::Range(1u, 4096u))
        ->option_text("N");
    app.add_option("--max-memory", o.maxMemory,
                   "the most memory the computation may need, e.g. 512M, 8G, 2GiB (default: "
                   "the available memory of the machine)")
        ->option_text("SIZE");
    app.add_flag("--number-ids", o.numberIds,
                 "name each individual by its id, \"_\" and its number in the file (N215_1), "
                 "for files whose ids repeat");
    app.add_flag("-q,--quiet", o.quiet, "no summary on standard output");
    app.add_flag("--timing", o.timing,
                 "one line on standard error: the seconds of reading, the run, the pairs' "
                 "tables and thresholds, the pair scan and writing");
    app.add_option("--format", o.format,
                   "genepop, structure, table, vcf or plink (default: told from the content)")
        ->option_text("NAME");
    // Options bound into o.reader reach the reader as parsed. Those that must first be split or
    // merged, such as --structure-columns and --regions-file, have fields of their own that
    // readerOptionsOf works through.
    app.add_option("--population", o.reader.populations,
                   "only the individuals of this population (repeatable): GENEPOP by the id of "
                   "its first individual or its number, STRUCTURE and tables by their "
                   "population column, PLINK by FID; they are also the ones counted for the "
                   "frequencies")
        ->allow_extra_args(false)  // one name per --population, so GENOTYPES may follow
        ->option_text("NAME");
    app.add_option("--frequencies", o.frequencies,
                   "use these allele frequencies instead of estimating them: a frequency table "
                   "(as init reads it) or an input file, whose run settings and error rates "
                   "then apply (--significance, --bin-width, --max-table-points and "
                   "--error-rate override them); alleles are matched by their spelling")
        ->option_text("FILE");
    // Stored among the reader options although it concerns the frequency table. readerOptionsOf
    // clears it in its copy, so the genotype file is read without it while `o` still holds the
    // user's choice.
    app.add_flag("--rescale", o.reader.rescale,
                 "--frequencies table: rescale each locus to sum 1 instead of rejecting it");
    app.add_option("--min-typed", o.minTyped,
                   "leave out loci typed in fewer individuals (default 10)")
        ->option_text("N");
    app.add_option("--missing", o.reader.missing,
                   "missing-genotype code (STRUCTURE default -9; tables also take empty, 0, NA, "
                   "-9 and ?)")
        ->option_text("CODE");
    app.add_option("--structure-columns", o.structureColumns,
                   "STRUCTURE: the columns before the genotypes, e.g. id,pop,flag (default "
                   "id,pop)")
        ->option_text("LIST");
    // A value such as 3 fails in the parser. Without the option the field keeps its initial value.
    app.add_option("--structure-rows", o.reader.structureRows,
                   "STRUCTURE: rows per individual, 1 or 2 (default: told from the data)")
        ->check(CLI::Range(1, 2))
        ->option_text("N");
    app.add_option("--samples", o.reader.samplesFile,
                   "VCF: file of the samples to use, one per line (^FILE: all but those)")
        ->option_text("FILE");
    app.add_option("-r,--regions", o.reader.regions, "VCF: regions chr, chr:from-to, ... (needs an index)")
        ->option_text("LIST");
    // Kept apart from --regions so that readerOptionsOf can see when both were given and refuse
    // them. The two targets options are split the same way.
    app.add_option("-R,--regions-file", o.regionsFile, "VCF: regions from a file")->option_text("FILE");
    app.add_option("-t,--targets", o.reader.targets, "VCF: targets chr, chr:from-to, ... (streamed)")
        ->option_text("LIST");
    app.add_option("-T,--targets-file", o.targetsFile, "VCF: targets from a file")->option_text("FILE");
    app.add_flag("--all-filters", o.reader.allFilters,
                 "VCF: use records whatever their FILTER (default: PASS or . only)");
    // The options from here to --max-table-points are listed by the same spelling in
    // noteGivenSettings. CLI11 throws when asked to count an option it does not know, so renaming
    // one here means renaming it there.
    app.add_option("--dyad", o.settings.dyad, "dyad type: DD, DH or HH (default DD)")
        ->option_text("TYPE");
    app.add_option("--relationships", o.settings.relationships,
                   "candidate relationships, names or numbers, comma-separated; the first two "
                   "are the test's alternative and null (default DD FS,U,HS; DH SB,U; HH BR,U)")
        ->option_text("LIST");
    app.add_option("--prior", o.settings.prior,
                   "prior parameters, comma-separated: DD IBD2,IBD1,none; DH IBD1,none; HH "
                   "IBD2,none (default all 1); they weigh the estimators' precision")
        ->option_text("LIST");
    // One field takes both forms; telling a rate from a file name is not done here.
    app.add_option("--error-rate", o.errorRate,
                   "typing error rate of every locus, or a file of lines 'locus rate' "
                   "(default 0.01)")
        ->option_text("RATE|FILE");
    app.add_option("--significance", o.settings.significance,
                   "significance level of the test (default 0.05)")
        ->option_text("P");
    app.add_option("--bin-width", o.settings.binWidth,
                   "bin width tolerance of the exact thresholds (default 0.0001)")
        ->option_text("W");
    app.add_option("--max-table-points", o.settings.maxTablePoints,
                   "max. likelihood-ratio table points (default 1000000)")
        ->option_text("N");
    // The match is exact, so "Accurate" is refused. noteGivenSettings does not list this option,
    // so given() cannot tell whether it was typed.
    app.add_option("--lr-test", o.lrTest,
                   "likelihood-ratio test of the thresholds: specified (default; the binned "
                   "table) or accurate (without the binning's error, at any significance level)")
        ->check(CLI::IsMember({"specified", "accurate"}))
        ->option_text("NAME");
}

// Adjacent literals are joined with nothing between them, so each piece carries its own closing
// blank or line break. The column names and exit statuses are written out by hand and must be kept
// in step with the output and with what runPairs returns.
std::string pairsHelpFooter() {
    return "Columns: id1 id2 (id1 first in the file), loci (typed in both), log_lr (natural log "
           "of the likelihood ratio of relationship 1 against 2), log_threshold (of the test at "
           "the significance level for the pair's typed loci), call (relationship 1 when log_lr "
           "is above log_threshold, else 2), threshold_method (exact: the whole panel's or a "
           "frequent typed set's exact threshold; saddlepoint: the saddlepoint approximation "
           "of a rare set's log-LR distribution), ml (the most likely relationship), "
           "loglik_<NAME> (log likelihood of each relationship), r_LL r_QG r_R r_LR r_W "
           "(relatedness estimates, the mean over typed loci weighted by each locus's "
           "precision). NA: undetermined (a pair typed at no common locus has loci 0 and NA "
           "elsewhere).\n"
           "The summary goes to standard output; messages to standard error.\n"
           "Exit status: 0 written; 1 bad genotype data; 2 bad options; 4 a numerical routine "
           "failed; 5 a file could not be written (no partial file is left), or the memory "
           "needed is above the available (or --max-memory), found before computing.\n";
}

// A value alone cannot show whether it was typed: "--significance 0.05" equals the default, yet it
// has to override the level an input file brings through --frequencies. Names are appended, so a
// second call on the same `o` would list them twice.
void noteGivenSettings(const CLI::App& app, PairsOptions& o) {
    for (const char* name : {"--dyad", "--relationships", "--prior", "--error-rate",
                             "--significance", "--bin-width", "--max-table-points"})
        if (app.count(name) > 0) o.givenSettings.emplace_back(name);
}

// Compares the full spelling with its dashes: "--dyad" can be found, "dyad" cannot. An option that
// noteGivenSettings does not list gives false even when it was typed.
bool PairsOptions::given(const std::string& option) const {
    return std::find(givenSettings.begin(), givenSettings.end(), option) != givenSettings.end();
}

// Works on a copy and leaves `o` as parsed. Throws OptionError when a list and a file are both
// given for regions, or both for targets.
genotypes::ReaderOptions readerOptionsOf(const PairsOptions& o) {
    genotypes::ReaderOptions reader = o.reader;
    reader.rescale = false;  // for --frequencies only
    // An empty text leaves the reader's own column default in place; "id,pop,flag" becomes three
    // names.
    if (!o.structureColumns.empty()) reader.structureColumns = splitList(o.structureColumns, ",");
    if (!o.regionsFile.empty()) {
        if (reader.regions) throw OptionError("--regions and --regions-file: give one of them");
        // The same field carries a list or a file name, and the flag set next tells the reader
        // which. "-R panel.bed" gives regions "panel.bed" with regionsIsFile true.
        reader.regions = o.regionsFile;
        reader.regionsIsFile = true;
    }
    // Checked separately from the regions, so regions and targets may be used together.
    if (!o.targetsFile.empty()) {
        if (reader.targets) throw OptionError("--targets and --targets-file: give one of them");
        reader.targets = o.targetsFile;
        reader.targetsIsFile = true;
    }
    return reader;
}

}  // namespace velkonar
