/*
 * Simulates pairs of known relationship and sets what the pairs code makes of them beside the
 * run's own predictions. After parsing, simulateStages settles settings and error rates, checks
 * the files and reads the source into a SimulationSource with the loci and final run parameters.
 * From it a CheckRequest is filled, the engine computes predictions for the same loci, and
 * checkPredictions compares the two before the outputs are written. The source has to be read
 * before the pair groups and founders, because an input file brings its own dyad type, on which
 * both depend.
 */
#include "cli/simulate_command.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cmath>
#include <map>
#include <ostream>

#include "cli/memory_limit.h"
#include "cli/subcommand_failures.h"
#include "cli/output_file.h"
#include "cli/pairs_frequencies.h"
#include "cli/pairs_input.h"
#include "cli/simulate_options.h"
#include "cli/simulate_output.h"
#include "common/number_text.h"
#include "common/stop.h"
#include "genetics/relationship_names.h"
#include "genotypes/estimates.h"
#include "genotypes/format_detection.h"
#include "genotypes/genotype_file.h"
#include "genotypes/locus_names.h"
#include "measures/engine.h"
#include "numeric/random.h"
#include "parallel/worker_pool.h"
#include "simulate/check.h"

namespace velkonar {
namespace {

using genotypes::InputFormat;

// --pairs: every name one the dyad type knows (as namedRelationships spells it), once, with
// a count that is a positive integer.
std::vector<PairGroup> pairGroupsOf(const std::string& text, DyadType dyad) {
    std::vector<PairGroup> groups;
    for (const std::string& item : splitList(text, ",")) {
        const std::size_t equals = item.find('=');
        // Without '=' this is the whole item, so an unknown name is reported before a missing
        // count.
        const std::string name = item.substr(0, equals);
        const std::optional<Pedigree> pedigree = pedigreeOf(dyad, name);
        if (!pedigree) {
            std::string known;
            for (const NamedRelationship& r : namedRelationships(dyad))
                known += (known.empty() ? "" : ", ") + std::string(r.name);
            throw OptionError("--pairs: \"" + name + "\" is no relationship of " + dyadName(dyad) +
                              " dyads (known: " + known + ")");
        }
        // npos is tested first because npos + 1 wraps to 0, which would hand the whole item to
        // toInteger.
        const IntegerConversion count = equals == std::string::npos
                                            ? IntegerConversion{}
                                            : toInteger(std::string_view(item).substr(equals + 1));
        if (count.status != ConversionStatus::Ok || count.value < 1)
            throw OptionError("--pairs: \"" + item + "\": the count after " + name +
                              "= must be a positive integer");
        // Compares the name of the pedigree found, not the text typed.
        for (const PairGroup& g : groups)
            if (g.pedigree.name == pedigree->name)
                throw OptionError("--pairs: " + pedigree->name + " is given twice");
        groups.push_back({*pedigree, count.value});
    }
    if (groups.empty()) throw OptionError("--pairs: no pairs given, e.g. FS=500,U=500");
    return groups;
}

// Outputs are neither an input nor each other (status 2) and can be created (status 5).
void checkFiles(const SimulateOptions& o, const ErrorRates& rates, std::ostream& err) {
    // Called before the source is read, so an unusable output path stops the command at once and
    // not after the simulation. Inputs and outputs both enter the clash test; only those flagged
    // as written are tested for creation.
    std::vector<CommandFile> files = {{"the source", o.source, false}};
    if (!rates.file.empty()) files.push_back({"--error-rate", rates.file, false});
    if (!o.founders.empty()) files.push_back({"--founders", o.founders, false});
    if (!o.map.empty()) files.push_back({"--map", o.map, false});
    if (o.shared.reader.samplesFile) {
        // A leading ^ belongs to the option and not to the path: "^ids.txt" is compared as
        // "ids.txt".
        const std::string& samples = *o.shared.reader.samplesFile;
        files.push_back({"--samples", samples.rfind('^', 0) == 0 ? samples.substr(1) : samples, false});
    }
    if (!o.shared.regionsFile.empty()) files.push_back({"--regions-file", o.shared.regionsFile, false});
    if (!o.shared.targetsFile.empty()) files.push_back({"--targets-file", o.shared.targetsFile, false});
    for (const auto& [role, path] : {std::pair<const char*, const std::string&>{"--tsv", o.tsv},
                                     {"--html", o.html},
                                     {"--genotypes", o.genotypes},
                                     {"--truth", o.truth}})
        if (!path.empty()) files.push_back({role, path, true});
    const std::string clash = sameFileClash(files);
    if (!clash.empty()) throw OptionError(clash);
    for (const CommandFile& f : files) {
        if (!f.written) continue;
        const std::string obstacle = creationObstacle(f.path);
        if (obstacle.empty()) continue;
        err << "velkonar simulate: cannot write " << f.path << ": " << obstacle << "\n";
        // The message is already on err, so the exception needs to carry only the exit status.
        throw SubcommandStopped{kExitOutputError};
    }
}

// An input file's run, with the settings the command line gives over it, as pairs takes it.
RunSettings inputFileSettings(const SimulateOptions& o, const RunSettings& options,
                              const GivenFrequencies& given) {
    // These are refused, not silently ignored, since the file's values would be used whatever the
    // options said.
    for (const char* option : {"--dyad", "--relationships", "--prior"})
        if (o.shared.given(option))
            throw OptionError(std::string(option) + ": the run settings come from the input file " +
                              given.source + "; give a frequency table to choose them");
    RunSettings s;
    s.run = *given.run;
    s.relationshipLabels = given.relationshipLabels;
    // Only options really given replace the file's values. The options argument holds defaults as
    // well, so copying it unconditionally would turn a file's significance of 0.01 into the
    // default 0.05.
    if (o.shared.given("--significance")) s.run.significanceLevel = options.run.significanceLevel;
    if (o.shared.given("--bin-width")) s.run.binWidthTolerance = options.run.binWidthTolerance;
    if (o.shared.given("--max-table-points")) s.run.maxTablePoints = options.run.maxTablePoints;
    return s;
}

// Both branches fill one list of SourceLocus, and the run's counts are then derived from that
// list. The settings come by value because an input file replaces them and the counts are written
// into them.
SimulationSource readSource(const SimulateOptions& o, RunSettings settings, const ErrorRates& rates,
                            std::ostream& err) {
    SimulationSource s;
    std::optional<InputFormat> format;
    try {
        format = genotypes::detectFormat(o.source);
    } catch (const genotypes::GenotypeInputError&) {
        format.reset();  // an input file fits no genotype format
    }
    std::vector<SourceLocus> loci;
    // An undetected format is read the same way as a frequency table; given.run tells afterwards
    // whether the source was an input file with settings of its own.
    if (!format || *format == InputFormat::FrequencyTable) {
        const GivenFrequencies given = readGivenFrequencies(o.source, o.shared.reader.rescale);
        s.source = given.source;
        if (given.run) {
            settings = inputFileSettings(o, settings, given);
            s.inputFile = true;
        }
        for (const GivenLocus& g : given.loci) {
            if (g.leftOut) {
                err << "velkonar simulate: locus " << g.name << " left out: " << *g.leftOut << "\n";
                continue;
            }
            SourceLocus l;
            l.name = g.name;
            l.alleles = g.alleles;
            l.data.frequencies = g.frequencies;
            l.data.dominance = g.dominance;
            // The source's own rate holds unless --error-rate was given. Otherwise rateOf supplies
            // it, and throws for a locus that the error-rate file lacks.
            l.data.errorRate = g.errorRate && !o.shared.given("--error-rate") ? *g.errorRate : rates.rateOf(g.name);
            loci.push_back(std::move(l));
        }
    } else {
        if (o.shared.reader.rescale) throw OptionError("--rescale: only for a frequency table");
        const genotypes::GenotypeFile file =
            genotypes::readGenotypeFile(o.source, format, readerOptionsOf(o.shared));
        s.source = file.source;
        const genotypes::GenotypeData& data = *file.genotypes;
        // Whichever reader places its loci (VCF) gives them a chromosome.
        s.positionsKnown = !data.loci.empty() && !data.loci.front().chromosome().empty();
        std::vector<genotypes::LocusEstimate> estimates = genotypes::estimateFrequencies(data, o.shared.minTyped);
        // estimates and data.loci share the index k, which is why a left-out locus is skipped here
        // and not erased from estimates.
        for (std::size_t k = 0; k < estimates.size(); ++k) {
            genotypes::LocusEstimate& e = estimates[k];
            if (e.leftOut) {
                err << "velkonar simulate: locus " << e.name << " left out: " << *e.leftOut << "\n";
                continue;
            }
            SourceLocus l;
            l.name = e.name;
            l.alleles = std::move(e.alleles);
            l.data.frequencies = std::move(e.frequencies);
            l.data.errorRate = rates.rateOf(e.name);
            l.chromosome = data.loci[k].chromosome();
            l.position = data.loci[k].position();
            loci.push_back(std::move(l));
        }
    }
    if (loci.empty()) genotypes::inputError(s.source, 0, "no locus remains to simulate");
    // Names are collected after loci have been left out, so index k means the same locus in loci,
    // names and shortNames.
    std::vector<std::string> names;
    for (const SourceLocus& l : loci) names.push_back(l.name);
    const std::vector<std::string> shortNames = genotypes::shortLocusNames(names);
    RunParameters& run = settings.run;
    // Rebuilt from the kept loci: allele counts of 2, 5 and 3 give 5. Without the reset, a larger
    // value brought by an input file's run could survive.
    run.maxAlleleCount = 0;
    for (std::size_t k = 0; k < loci.size(); ++k) {
        LocusData& d = loci[k].data;
        d.name = shortNames[k];
        // The comparison has to come before the padding, or a short name would differ from the
        // full one by its blanks alone and fullName would be set for it.
        if (d.name != names[k]) d.fullName = names[k];
        d.name.resize(genotypes::kLocusNameWidth, ' ');
        d.alleleCount = static_cast<int>(d.frequencies.size());
        run.maxAlleleCount = std::max(run.maxAlleleCount, d.alleleCount);
    }
    run.locusCount = static_cast<int>(loci.size());
    // Overrides a replicate count that an input file's run may bring; runs built from options
    // already have 0.
    run.simulationReplicates = 0;
    // run refers into settings, so this move must stay after the last write through run.
    s.settings = std::move(settings);
    s.loci = std::move(loci);
    return s;
}

// The founders' calls at the run's loci, their alleles matched by spelling; a run locus the
// file lacks is untyped (its genes drawn from the frequencies).
FounderSource foundersOf(const SimulateOptions& o, const SimulationSource& s) {
    // Default reader options are used: the sample and region choices of the command line are not
    // passed on to the founders file.
    const genotypes::GenotypeFile file = genotypes::readGenotypeFile(o.founders, std::nullopt, {});
    if (!file.genotypes)
        genotypes::inputError(file.source, 0, "a frequency table holds no individuals to be founders");
    const genotypes::GenotypeData& data = *file.genotypes;
    const auto n = static_cast<std::int64_t>(data.individualCount());
    if (n < 2)
        genotypes::inputError(file.source, 0,
                              "founders need at least two individuals, the file has " + std::to_string(n));
    const std::vector<std::string> ids = checkedIndividualIds(data, file.source, true);
    // Kept in the order of s.loci, so that k is the same locus in calls, in loci and in each
    // founder's row.
    std::vector<LocusData> loci;
    for (const SourceLocus& l : s.loci) loci.push_back(l.data);
    PairGenotypes calls(s.settings.run.dyadType, loci, n);
    int common = 0;
    // Matching uses the full names, as those in LocusData are shortened and padded. The break
    // stops at the first match, so common counts run loci, and a run locus without a match gets no
    // calls.
    for (std::size_t k = 0; k < s.loci.size(); ++k) {
        for (const genotypes::LocusGenotypes& locus : data.loci) {
            if (locus.name() != s.loci[k].name) continue;
            setLocusCalls(calls, static_cast<int>(k), locus, s.loci[k].alleles, ids, file.source, s.source);
            ++common;
            break;
        }
    }
    if (common == 0)
        genotypes::inputError(file.source, 0, "no locus in common with " + s.source + ", so no founder genes");
    FounderSource f;
    // Cells start as a default GenotypeCall, and those with state 0 (untyped) stay that way,
    // because the loop below skips them.
    f.founders.assign(static_cast<std::size_t>(n), std::vector<GenotypeCall>(loci.size()));
    for (std::int64_t i = 0; i < n; ++i)
        for (std::size_t k = 0; k < loci.size(); ++k) {
            const int state = calls.state(i, static_cast<int>(k));
            if (state == 0) continue;
            // Turns the state number back into allele numbers of this locus. A haploid call
            // carries kHaploidCall in second place, which keeps it distinct from a diploid call
            // with the same allele twice.
            const StateAlleles a = allelesOfState(s.settings.run.dyadType, loci[k], state);
            f.founders[static_cast<std::size_t>(i)][k] =
                a.haploid ? GenotypeCall{static_cast<std::uint16_t>(a.first), kHaploidCall}
                          : GenotypeCall{static_cast<std::uint16_t>(a.first), static_cast<std::uint16_t>(a.second)};
        }
    return f;
}

int simulateStages(const SimulateOptions& o, std::ostream& out, std::ostream& err) {
    // Built from the command line alone, defaults included; for an input file, readSource keeps
    // only the settings explicitly given.
    const RunSettings options = runSettingsOf(o.shared.settings);
    const ErrorRates rates = errorRatesOf(o.shared.errorRate);
    if (!o.map.empty() && !o.cmPerMb.empty())
        throw OptionError("--map and --cM-per-Mb: give one of them");
    std::optional<double> cmPerMb;
    if (!o.cmPerMb.empty()) {
        const RealConversion r = toReal(o.cmPerMb);
        // The negated comparison refuses NaN along with zero and negative values.
        if (r.status != ConversionStatus::Ok || !(r.value > 0.0) || !std::isfinite(r.value))
            throw OptionError("--cM-per-Mb: \"" + o.cmPerMb + "\" is not a number above 0");
        cmPerMb = r.value;
    }
    // The source is read twice (its format told, then read), which standard input cannot be.
    if (o.source == "-") throw OptionError("SOURCE: a file is needed, not standard input");
    // Needs rates already made, since only then is it known whether --error-rate named a file.
    checkFiles(o, rates, err);
    const unsigned threads = threadsToUse(o.shared.threads);

    SimulationSource source = readSource(o, options, rates, err);
    // A reference into source, which therefore must not be moved from or replaced below.
    const RunParameters& run = source.settings.run;
    CheckRequest request;
    // Takes the dyad type from the source's run, not from options: with an input file of DH dyads,
    // the names valid for DH apply although options says DD by default.
    request.groups = pairGroupsOf(o.pairs, run.dyadType);
    request.locusPairs = o.locusPairs;
    request.simulation.dyad = run.dyadType;
    request.simulation.seed = static_cast<std::uint64_t>(o.seed);
    // computeResults is given this same list, so predictions and simulated pairs share frequencies
    // and error rates.
    for (const SourceLocus& l : source.loci) request.simulation.loci.push_back(l.data);
    // Without a map or a cM-per-Mb rate, positions stays empty, and the message below then
    // announces no linked simulation.
    if (!o.map.empty()) request.simulation.positions = mapPositions(o.map, source);
    if (cmPerMb) request.simulation.positions = physicalPositions(source, *cmPerMb);
    if (!o.founders.empty()) request.simulation.founderSource = foundersOf(o, source);

    // Judges the finished request, so it has to follow the positions and founders. A non-empty
    // text is the reason for refusal.
    const std::string unfit = simulationSettingsError(request.simulation);
    if (!unfit.empty()) genotypes::inputError(source.source, 0, unfit);
    // FS=500,U=500 gives a total of 1000.
    std::int64_t total = 0;
    for (const PairGroup& g : request.groups) total += g.count;
    err << source.source << ": " << source.loci.size() << " loci; simulating " << total << " pairs"
        << (request.simulation.positions.empty() ? "" : ", unlinked and linked") << "\n";

    // execution holds a pointer to the pool, so the pool must live until the outputs are written,
    // the last step that is handed execution.
    WorkerPool pool(threads);
    ExecutionSettings execution;
    execution.pool = &pool;
    // These streams use the run's randomSeed, while the gene dropping takes o.seed through the
    // request; changing one seed leaves the other alone.
    RandomStreams streams = makeRandomStreams(run.randomSeed);
    const RunResults results = computeResults(run, request.simulation.loci, streams, execution);
    const SimulationCheck check = checkPredictions(results, request, execution);

    // A failed write returns its status before the summary is printed. The quiet option drops the
    // summary but not the files.
    const int written = writeSimulationOutputs(o, source, request, results, check, execution, err);
    if (written != kExitSuccess) return written;
    if (!o.quiet) writeSimulationSummary(out, source, request, results, check);
    return kExitSuccess;
}

}  // namespace

int runSimulate(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    SimulateOptions options;
    CLI::App app{"Pairs of known relationship simulated by gene dropping from a run's "
                 "frequencies, put through the pairs code: the test's calls and the estimates "
                 "set beside what the run predicts.",
                 "velkonar simulate"};
    addSimulateOptions(app, options);
    app.footer(simulateHelpFooter());
    // CLI11 takes arguments from the back of the vector it parses, so they are handed over last
    // first: {"a.vcf", "--quiet"} becomes {"--quiet", "a.vcf"}.
    std::vector<std::string> reversed(args.rbegin(), args.rend());
    try {
        app.parse(reversed);
        // Has to follow the parse, which settles what options were given; shared.given later
        // relies on this to tell a typed value from a default.
        noteGivenSettings(app, options.shared);
    } catch (const CLI::CallForHelp&) {
        // This handler must stand before the one for ParseError, from which CallForHelp derives;
        // otherwise a request for help would end as a usage error.
        out << app.help();
        return kExitSuccess;
    } catch (const CLI::ParseError& e) {
        err << "velkonar simulate: " << e.what() << " (see velkonar simulate --help)\n";
        return kExitUsage;
    }
    return runSubcommandStages("simulate", err, [&] { return simulateStages(options, out, err); });
}

}  // namespace velkonar
