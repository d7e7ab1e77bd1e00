/*
 * Turns the argument list into a CommandLine, using CLI11 for syntax, range checks and help text.
 * A Parser holds the option definitions and the variables they fill; parseCommandLine runs it,
 * then copies what was given into the run options. When the run should not start, exitNow carries
 * the exit status: help and version text go to out with success, errors go to err with the usage
 * status.
 */
#include "run/command_line.h"

#include <CLI/CLI.hpp>
#include <ostream>

#include "common/stop.h"

namespace velkonar {
namespace {

constexpr const char* kVersion = "velkonar 0.1.0";

// Shown below the option list in the help; the numbers are plain text, so a change to the exit
// status constants has to be repeated here.
constexpr const char* kExitStatuses =
    "From genotype data to an input file: velkonar init GENOTYPES [OPTIONS] (see velkonar "
    "init --help).\n\n"
    "Exit status:\n"
    "  0  the run completed and the results file was written\n"
    "  1  error in the input data (message on the console, details on standard error)\n"
    "  2  error in the command-line options\n"
    "  3  a question was answered no, or could not be asked (--batch without --yes)\n"
    "  4  a numerical routine failed\n"
    "  5  a results or export file could not be written, or memory ran out\n"
    "  130, 143  interrupted by SIGINT or SIGTERM (no results file is left behind)\n";

// The options keep references to the members below, so a Parser must stay in place from
// construction until its values have been read.
struct Parser {
    CLI::App app{"Velkonar rates genetic marker loci for relationship and relatedness "
                 "inference.",
                 "velkonar"};
    CommandLine result;
    unsigned threads = 0;
    int seed = 0;
    std::string output, tsv, tsvMultilocus, json, integration = "specified";

    Parser() {
        app.set_version_flag("--version", kVersion);
        app.footer(kExitStatuses);
        app.add_option("INPUT", result.options.inputPath,
                       "input file (default VELKONAR.DAT in the working directory)")
            ->option_text("FILE");
        app.add_option("-o,--output", output,
                       "results file, instead of the name given in the input")
            ->option_text("FILE");
        app.add_flag("--batch", result.batch,
                     "unattended run: no key prompt; a yes/no question stops the run "
                     "(status 3) unless --yes is given");
        app.add_flag("--yes", result.assumeYes, "with --batch: answer every question yes");
        // The range check refuses an explicit 0, so a value of 0 after parsing means that the
        // option was not given.
        app.add_option("--threads", threads,
                       "threads of the run (default and most: the processors it may "
                       "run on); the results do not depend on it")
            ->check(CLI::Range(1u, 4096u))
            ->option_text("N");
        app.add_option("--seed", seed, "random seed, instead of the one in the input")
            ->option_text("N");
        app.add_option("--tsv", tsv,
                       "also write every per-locus number and rank as tab-separated "
                       "values, at full precision")
            ->option_text("FILE");
        app.add_option("--tsv-multilocus", tsvMultilocus,
                       "also write the multilocus values as one tab-separated row "
                       "(locus ALL) under the header of --tsv")
            ->option_text("FILE");
        app.add_option("--json", json, "also write the whole run as one JSON document")
            ->option_text("FILE");
        app.add_option("--integration", integration,
                       "integration of r_Infor over the prior: specified (default; the "
                       "classic numbers) or accurate (the same quantity to 1e-9 relative, "
                       "for any prior parameters above 0)")
            ->check(CLI::IsMember({"specified", "accurate"}))
            ->option_text("NAME");
        app.add_flag("-q,--quiet", result.options.quiet, "no per-locus console lines");
        app.add_flag("--progress", result.options.progress,
                     "show progress on standard error even when it is not a terminal");
    }
};

}  // namespace

std::string usageText() {
    Parser p;
    return p.app.help();
}

CommandLine parseCommandLine(const std::vector<std::string>& args, std::ostream& out,
                             std::ostream& err) {
    Parser p;
    // CLI11 takes a vector of arguments last first and without the program name: "--seed 7 a.dat"
    // is passed as a.dat, 7, --seed.
    std::vector<std::string> reversed(args.rbegin(), args.rend());
    // The help and version exceptions derive from ParseError, so their handlers must come first,
    // or both requests would end as usage errors.
    try {
        p.app.parse(reversed);
    } catch (const CLI::CallForHelp&) {
        out << p.app.help();
        p.result.exitNow = kExitSuccess;
        return p.result;
    } catch (const CLI::CallForVersion&) {
        out << kVersion << "\n";
        p.result.exitNow = kExitSuccess;
        return p.result;
    } catch (const CLI::ParseError& e) {
        err << "velkonar: " << e.what() << " (see velkonar --help)\n";
        p.result.exitNow = kExitUsage;
        return p.result;
    }
    // Checked after parsing, so the order of the two flags does not matter.
    if (p.result.assumeYes && !p.result.batch) {
        err << "velkonar: --yes: only allowed together with --batch\n";
        p.result.exitNow = kExitUsage;
        return p.result;
    }
    RunOptions& o = p.result.options;
    // Counts occurrences, so INPUT counts as named even if it spells out the default name.
    o.inputNamed = p.app.count("INPUT") > 0;
    if (!p.output.empty()) o.outputPath = p.output;
    // Tests for presence, not value, since 0 is also a seed: "--seed 0" replaces the input's seed,
    // while no option leaves it alone.
    if (p.app.count("--seed") > 0) o.seed = p.seed;
    if (!p.tsv.empty()) o.tsvPath = p.tsv;
    if (!p.tsvMultilocus.empty()) o.tsvMultilocusPath = p.tsvMultilocus;
    if (!p.json.empty()) o.jsonPath = p.json;
    o.threads = p.threads;
    // IsMember has let through just two names, so whatever is not "accurate" is "specified", the
    // default; a third name would need its own case here.
    o.integration = p.integration == "accurate" ? RelatednessIntegration::Accurate
                                                : RelatednessIntegration::Specified;
    return p.result;
}

}  // namespace velkonar
