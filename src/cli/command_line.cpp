/*
 * Turns the argument list into a CommandLine, or into an exit status with its message already
 * written. Parser ties each option either straight to a field of the result or to a scratch member
 * of its own. parseCommandLine runs the parse, then copies scratch values into RunOptions only
 * where an option was given, splits the --write-panel pair and checks the rules that span two
 * options. Errors found here come back through exitNow, so a caller must look at exitNow before it
 * uses the options.
 */
#include "cli/command_line.h"

#include <CLI/CLI.hpp>
#include <cctype>
#include <cmath>
#include <optional>
#include <ostream>

#include "cli/memory_limit.h"
#include "common/number_text.h"
#include "common/stop.h"

namespace velkonar {
namespace {

// Used twice, for the version flag and for the text printed when that flag is met, so both stay
// the same.
constexpr const char* kVersion = kProgramVersion;

// Shown as the footer of --help. The numbers are typed by hand, so a change to a kExit constant
// has to be repeated here.
constexpr const char* kExitStatuses =
    "From genotype data to an input file: velkonar init GENOTYPES [OPTIONS] (see velkonar "
    "init --help).\n\n"
    "Exit status:\n"
    "  0  the run completed and the results file was written\n"
    "  1  error in the input data (message on the console, details on standard error)\n"
    "  2  error in the command-line options, or an output that is an input or another output\n"
    "  3  a question was answered no, or could not be asked (--batch without --yes)\n"
    "  4  a numerical routine failed\n"
    "  5  a results or export file cannot be written, or the memory needed is above "
    "--max-memory or ran out (both found before computing where they can be)\n"
    "  130, 143  interrupted by SIGINT or SIGTERM (no results file is left behind)\n";

// Holds the CLI11 app together with the variables it writes into. The options keep references to
// these members, so a Parser has to stay where it was built until parsing is over and the values
// are copied out.
struct Parser {
    CLI::App app{"Velkonar rates genetic marker loci for relationship and relatedness "
                 "inference.",
                 "velkonar"};
    // Flags and the input path are written in here directly; an option that is not given leaves
    // the field's own default untouched.
    CommandLine result;
    // Zero can only mean that --threads was not given, because the range check refuses a typed 0.
    // It is passed on as it is.
    unsigned threads = 0;
    int seed = 0;
    // The three names with initial values are later compared with one word each, so the values
    // here decide what a run without those options does. An empty path means that the file was not
    // asked for.
    std::string output, tsv, tsvMultilocus, json, html, extra, panel, panelPlot,
        integration = "specified", ratioTest = "specified", simulation = "plain";
    double targetPower = 0.95;
    long long panelMaxK = 0;
    // After a successful parse this is either empty or holds two entries: the STRATEGY:K text,
    // then the file name.
    std::vector<std::string> writePanel;
    std::string maxMemory;

    // The binding is done in the body, when every member already exists. A check returns an empty
    // string to accept a value and the error text to refuse it.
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
        app.add_option("--html", html,
                       "also write the run as one self-contained HTML page (tables, charts, "
                       "correlations; opens offline)")
            ->option_text("FILE");
        app.add_flag("--extra-measures", result.options.extraMeasures,
                     "add He, Ae, PIC and the non-exclusion probabilities NE_1P, NE_2P, NE_PP, "
                     "NE_I (PID), NE_SI (PIDsib) to --tsv, --tsv-multilocus and --json, and the "
                     "multilocus precisions of the weighted estimates WRMSD_LL ... WRMSD_W to "
                     "--tsv-multilocus, --json, --extra and --html");
        app.add_option("--extra", extra,
                       "also write a report in the style of the results file over every "
                       "measure, He ... NE_SI included (as --extra-measures adds them)")
            ->option_text("FILE");
        app.add_option("--panel", panel,
                       "panel design: for each strategy (rank:<measure>, greedy) and panel "
                       "size k, the multilocus test of the k chosen loci, as tab-separated "
                       "values (also in --json)")
            ->option_text("FILE");
        // CLI::Range would include both ends, so the open interval needs a check of its own.
        app.add_option("--target-power", targetPower,
                       "power the panel summary looks for: the smallest k reaching it, per "
                       "strategy (default 0.95; implies the panel design)")
            ->check([](const std::string& text) {
                try {
                    // stod stops at the first character it cannot use and reports how many it
                    // took. For "0.8x" used is 3 but the size is 4, so the text is refused; "0.8"
                    // gives 3 and 3 and passes. A NaN fails both comparisons.
                    std::size_t used = 0;
                    const double p = std::stod(text, &used);
                    if (used == text.size() && p > 0.0 && p < 1.0) return std::string();
                } catch (const std::exception&) {
                }
                // Reached both by a number outside the interval and by text on which stod threw,
                // so both cases give the same message.
                return "must be a number between 0 and 1 (both excluded), got " + text;
            })
            ->option_text("P");
        app.add_flag("--panel-simulate", result.options.panelSimulate,
                     "also the simulated threshold and power of every panel, from random "
                     "streams of their own (implies the panel design)");
        app.add_option("--panel-max-k", panelMaxK,
                       "compute the panels of k = 1..K loci only, and that of all loci "
                       "(default: each strategy until its power reaches the target, then 10 % "
                       "further, at least 10 loci; every k with at most 100 loci; implies the "
                       "panel design)")
            ->check(CLI::Range(1LL, 1000000000LL))
            ->option_text("K");
        // Without the limit on extra arguments, a vector option could go on taking words after its
        // two values, and a following INPUT would be lost to it. The form of the first value is
        // checked after the parse, in parseCommandLine.
        app.add_option("--write-panel", writePanel,
                       "write an input file of the K loci a strategy chooses, e.g. "
                       "greedy:5 panel.dat (implies the panel design)")
            ->expected(2)
            ->allow_extra_args(false)  // the input may follow the pair
            ->option_text("STRATEGY:K FILE");
        app.add_option("--panel-plot", panelPlot,
                       "plot power against panel size for each strategy as SVG (implies the "
                       "panel design)")
            ->option_text("FILE.svg");
        // The set of names is enforced here. The later translation tests only for "accurate" and
        // takes anything else as specified, so a third name added here needs a branch there as
        // well.
        app.add_option("--integration", integration,
                       "integration of r_Infor over the prior: specified (default; the "
                       "classic numbers) or accurate (the same quantity to 1e-9 relative, "
                       "for any prior parameters above 0)")
            ->check(CLI::IsMember({"specified", "accurate"}))
            ->option_text("NAME");
        app.add_option("--lr-test", ratioTest,
                       "likelihood-ratio test: specified (default; the classic binned numbers) "
                       "or accurate (the distribution of the ratio without binning, exact or on "
                       "a grid chosen from an error bound, at any significance level)")
            ->check(CLI::IsMember({"specified", "accurate"}))
            ->option_text("NAME");
        app.add_option("--simulation", simulation,
                       "plain (default) or importance: with --lr-test accurate, also the "
                       "false-positive rate at the threshold by importance sampling, with its "
                       "standard error")
            ->check(CLI::IsMember({"plain", "importance"}))
            ->option_text("NAME");
        // The text is kept and converted again after the parse; the check only makes sure that the
        // conversion gives a value.
        app.add_option("--max-memory", maxMemory,
                       "the most memory one analysis may need, e.g. 512M, 8G, 1.5GB, 2GiB or "
                       "bytes; a run needing more stops before computing (status 5; default: "
                       "the available memory of the machine)")
            ->check([](const std::string& text) {
                return byteSize(text) ? std::string()
                                      : "expected a size such as 512M, 8G or 1.5GB, got " + text;
            })
            ->option_text("SIZE");
        app.add_flag("-q,--quiet", result.options.quiet, "no per-locus console lines");
        app.add_flag("--progress", result.options.progress,
                     "show progress on standard error even when it is not a terminal");
    }
};

}  // namespace

// Handles help, version and parse errors first, then the rules CLI11 is not told about. Each
// failure returns at once, so at most one error is reported per call.
CommandLine parseCommandLine(const std::vector<std::string>& args, std::ostream& out,
                             std::ostream& err) {
    Parser p;
    // CLI11's parse of a vector takes arguments from the back and consumes them, hence a reversed
    // copy: {"--seed", "7", "a.dat"} is handed over as {"a.dat", "7", "--seed"}.
    std::vector<std::string> reversed(args.rbegin(), args.rend());
    try {
        // Help and version requests arrive as exceptions too. Both types derive from ParseError,
        // so their handlers must stand before the general one or --help would end as a usage
        // error.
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
    // Without --batch a person answers the questions, so --yes alone is refused instead of being
    // ignored.
    if (p.result.assumeYes && !p.result.batch) {
        err << "velkonar: --yes: only allowed together with --batch\n";
        p.result.exitNow = kExitUsage;
        return p.result;
    }
    RunOptions& o = p.result.options;
    // inputPath cannot tell a default from the same name typed by the user, so the count is
    // recorded separately.
    o.inputNamed = p.app.count("INPUT") > 0;
    if (!p.output.empty()) o.outputPath = p.output;
    // Every int is a possible seed, 0 included, so only the count shows whether one was given.
    if (p.app.count("--seed") > 0) o.seed = p.seed;
    if (!p.tsv.empty()) o.tsvPath = p.tsv;
    if (!p.tsvMultilocus.empty()) o.tsvMultilocusPath = p.tsvMultilocus;
    if (!p.json.empty()) o.jsonPath = p.json;
    if (!p.html.empty()) o.htmlPath = p.html;
    if (!p.extra.empty()) o.extraPath = p.extra;
    o.threads = p.threads;
    if (!p.maxMemory.empty()) o.maxMemoryBytes = byteSize(p.maxMemory);
    if (!p.panel.empty()) o.panelPath = p.panel;
    if (!p.panelPlot.empty()) o.panelPlotPath = p.panelPlot;
    // Copied only when typed, even if the value equals the default of 0.95, so that naming the
    // option can be told apart from leaving it out. The same holds for --panel-max-k.
    if (p.app.count("--target-power") > 0) o.targetPower = p.targetPower;
    if (p.app.count("--panel-max-k") > 0) o.panelMaxK = p.panelMaxK;
    if (!p.writePanel.empty()) {
        const std::string& choice = p.writePanel[0];
        // The last colon separates the size, because a strategy name may contain one itself:
        // "rank:PIC:5" splits into "rank:PIC" and "5". Splitting at the first colon would leave
        // "PIC:5" as the size.
        const std::size_t colon = choice.rfind(':');
        RunOptions::PanelExtract extract;
        // Both sides of the colon must be non-empty, so "greedy", ":5" and "greedy:" are all
        // refused.
        bool valid = colon != std::string::npos && colon > 0 && colon + 1 < choice.size();
        if (valid) {
            const std::string digits = choice.substr(colon + 1);
            // At most 12 digits keeps the number at or below 999999999999, which fits a long long,
            // so stoll cannot throw. Allowing digits only also shuts out signs, blanks and
            // trailing text.
            valid = digits.size() <= 12 &&
                    digits.find_first_not_of("0123456789") == std::string::npos;
            if (valid) extract.size = std::stoll(digits);
        }
        if (!valid) {
            err << "velkonar: --write-panel: expected STRATEGY:K (e.g. greedy:5), got \"" << choice
                << "\"\n";
            p.result.exitNow = kExitUsage;
            return p.result;
        }
        extract.strategy = choice.substr(0, colon);
        extract.path = p.writePanel[1];
        o.writePanel = extract;
    }
    o.integration = p.integration == "accurate" ? RelatednessIntegration::Accurate
                                                : RelatednessIntegration::Specified;
    o.ratioTest = p.ratioTest == "accurate" ? RatioTest::Accurate : RatioTest::Specified;
    o.importanceSimulation = p.simulation == "importance";
    // Tested after ratioTest has been translated, since it depends on that value; the order of the
    // two options on the command line makes no difference.
    if (o.importanceSimulation && o.ratioTest != RatioTest::Accurate) {
        err << "velkonar: --simulation importance: needs --lr-test accurate (it samples the "
               "false-positive rate at the accurate threshold)\n";
        p.result.exitNow = kExitUsage;
        return p.result;
    }
    return p.result;
}

}  // namespace velkonar
