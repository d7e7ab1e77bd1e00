/*
 * Takes the pairs command from its arguments to an exit status. Options and file names are checked
 * first, then the genotypes are read and joined with given or estimated frequencies, the memory is
 * checked, the thresholds are computed and the pairs are scanned into the TSV, with the matrix and
 * the page written after it. PairsRequest, RunSettings and PairsData carry each stage's result to
 * the next. The memory check also decides whether the whole panel's threshold is computed beside
 * the scan's preparation or before it. Refusals leave the stages as exceptions, while a failed
 * write returns its status.
 */
#include "cli/pairs_command.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ostream>

#include "cli/memory_limit.h"
#include "cli/subcommand_failures.h"
#include "cli/output_file.h"
#include "cli/pairs_frequencies.h"
#include "cli/pairs_input.h"
#include "cli/pairs_options.h"
#include "cli/pairs_summary.h"
#include "common/number_text.h"
#include "common/stop.h"
#include "common/version.h"
#include "genotypes/estimates.h"
#include "genotypes/genotype_file.h"
#include "genotypes/locus_names.h"
#include "measures/engine.h"
#include "measures/measures.h"
#include "numeric/random.h"
#include "pairs/pair_overview.h"
#include "pairs/pair_scan.h"
#include "parallel/worker_pool.h"
#include "report/pairs_page.h"
#include "report/pairs_tsv.h"

namespace velkonar {
namespace {

using genotypes::InputFormat;


// Turns the option texts into values and throws OptionError at the first that does not parse. An
// option left empty keeps the default of PairsRequest.
PairsRequest requestOf(const PairsOptions& o) {
    PairsRequest r;
    r.filter.calledOnly = o.calledOnly;
    if (!o.minLogLr.empty()) {
        const RealConversion x = toReal(o.minLogLr);
        if (x.status != ConversionStatus::Ok)
            throw OptionError("--min-log-lr: \"" + o.minLogLr + "\" is not a number");
        r.filter.minLogLikelihoodRatio = x.value;
    }
    if (!o.part.empty()) {
        const std::size_t slash = o.part.find('/');
        const IntegerConversion k = toInteger(std::string_view(o.part).substr(0, slash));
        const IntegerConversion n = slash == std::string::npos
                                        ? IntegerConversion{}
                                        : toInteger(std::string_view(o.part).substr(slash + 1));
        if (k.status != ConversionStatus::Ok || n.status != ConversionStatus::Ok)
            throw OptionError("--part: \"" + o.part + "\" is not K/N, e.g. 2/8");
        // "2/8" passes; "0/8" and "9/8" are whole numbers but name no part.
        if (n.value < 1 || k.value < 1 || k.value > n.value)
            throw OptionError("--part: " + o.part + " is out of range: 1 <= K <= N");
        r.part = k.value;
        r.parts = n.value;
    }
    // When not empty, o.matrix must hold two values: the estimator, then the path.
    if (!o.matrix.empty()) {
        const std::vector<std::string>& names = pairEstimatorNames();
        std::string name = o.matrix[0];
        // "r_QG" and "QG" name the same estimator; the message below still quotes the text as it
        // was given.
        if (name.rfind("r_", 0) == 0) name = name.substr(2);
        const auto found = std::find(names.begin(), names.end(), name);
        if (found == names.end())
            throw OptionError("--matrix: \"" + o.matrix[0] + "\" is not an estimator (LL, QG, R, LR, W)");
        // Needs --part to have been parsed above. "1/1" is accepted, since that one part holds
        // every pair.
        if (r.parts > 1)
            throw OptionError("--matrix: needs every pair, so it cannot be given with --part");
        // The estimator is kept as its position in pairEstimatorNames, so a change in that list's
        // order changes what the number means.
        r.matrixEstimator = static_cast<int>(found - names.begin());
        r.matrixPath = o.matrix[1];
    }
    return r;
}

// No output may replace an input or the other output (status 2); each must be creatable
// (status 5): both found before anything is read.
void checkFiles(const PairsOptions& o, const ErrorRates& rates, const PairsRequest& request,
                std::ostream& err) {
    std::vector<CommandFile> files = {{"the genotype file", o.genotypes, false}};
    if (!rates.file.empty()) files.push_back({"--error-rate", rates.file, false});
    if (o.reader.samplesFile) {
        const std::string& samples = *o.reader.samplesFile;
        // A leading ^ belongs to the option and not to the path. Left in, "^ids.txt" would not be
        // recognised as the same file as an output "ids.txt".
        files.push_back({"--samples", samples.rfind('^', 0) == 0 ? samples.substr(1) : samples, false});
    }
    if (!o.regionsFile.empty()) files.push_back({"--regions-file", o.regionsFile, false});
    if (!o.targetsFile.empty()) files.push_back({"--targets-file", o.targetsFile, false});
    files.push_back({"-o", o.output, true});
    if (!o.frequencies.empty()) files.push_back({"--frequencies", o.frequencies, false});
    if (request.matrixEstimator) files.push_back({"--matrix", request.matrixPath, true});
    if (!o.html.empty()) files.push_back({"--html", o.html, true});
    // The whole list is compared before any folder is looked at, so a command with both troubles
    // reports the clash.
    const std::string clash = sameFileClash(files);
    if (!clash.empty()) throw OptionError(clash);
    for (const CommandFile& f : files) {
        if (!f.written) continue;
        const std::string obstacle = creationObstacle(f.path);
        if (obstacle.empty()) continue;
        err << "velkonar pairs: cannot write " << f.path << ": " << obstacle << "\n";
        throw SubcommandStopped{kExitOutputError};
    }
}


// The run's loci: those of the file that the estimates keep, with their frequencies.
struct RunLocus {
    // Loci left out make this differ from the position in the run: if locus 1 of 0 to 3 is left
    // out, run locus 1 has inFile 2.
    std::size_t inFile = 0;  // the locus of the genotype file
    // Taken from the same source as data.frequencies, and needed again when setLocusCalls enters
    // the file's calls for this locus.
    std::vector<std::string> alleles;
    LocusData data;
};

// Every locus of the file must have given frequencies; a given locus the run cannot take
// (fewer than two alleles above 0) is left out.
std::vector<RunLocus> givenLoci(const PairsOptions& o, const GivenFrequencies& given,
                                const genotypes::GenotypeData& data, const std::string& source,
                                const ErrorRates& rates, std::ostream& err) {
    std::vector<std::string> names;
    for (const genotypes::LocusGenotypes& l : data.loci) names.push_back(l.name());
    const std::vector<std::string> shortNames = genotypes::shortLocusNames(names);
    std::vector<RunLocus> loci;
    // Collected over the whole loop instead of stopping at the first, so that one message names
    // every locus without frequencies.
    std::string missing;
    std::size_t missingCount = 0;
    for (std::size_t l = 0; l < names.size(); ++l) {
        // The look-up gets both the full name and the short one, the latter made from all loci of
        // the file.
        const GivenLocus* g = givenLocusFor(given, names[l], shortNames[l]);
        if (!g) {
            missing += (missing.empty() ? "" : ", ") + names[l];
            ++missingCount;
            continue;
        }
        if (g->leftOut) {
            err << "velkonar pairs: locus " << names[l] << " left out: " << *g->leftOut << " in "
                << given.source << "\n";
            continue;
        }
        RunLocus locus;
        locus.inFile = l;
        locus.alleles = g->alleles;
        locus.data.frequencies = g->frequencies;
        locus.data.dominance = g->dominance;
        // A rate that comes with the frequencies holds only while --error-rate is not given;
        // otherwise the option's rates decide, looked up by the full name.
        locus.data.errorRate = g->errorRate && !o.given("--error-rate") ? *g->errorRate : rates.rateOf(names[l]);
        loci.push_back(std::move(locus));
    }
    if (missingCount > 0)
        genotypes::inputError(given.source, 0,
                              "no frequencies for " + std::to_string(missingCount) +
                                  (missingCount == 1 ? " locus" : " loci") + " of " + source +
                                  ": " + missing);
    return loci;
}

// Builds what the scan works on: chooses the loci, names them, sizes the genotype store and fills
// it. The run parameters come by value because the locus count and the largest allele count are
// completed here; the finished copy goes into d.run.
PairsData readData(const PairsOptions& o, RunParameters run, const ErrorRates& rates,
                   const GivenFrequencies* given, std::ostream& err) {
    std::optional<InputFormat> format;
    if (!o.format.empty()) {
        format = genotypes::formatNamed(o.format);
        if (!format) throw OptionError("--format: \"" + o.format + "\" is not a format name");
        if (*format == InputFormat::FrequencyTable)
            throw OptionError("--format: pairs need individuals' genotypes, not frequencies");
    }
    genotypes::GenotypeFile file = genotypes::readGenotypeFile(o.genotypes, format, readerOptionsOf(o));
    // The check above covers a format named with --format; this one covers a file that is found to
    // be a frequency table only when read.
    if (!file.genotypes)
        genotypes::inputError(file.source, 0,
                              "a frequency table holds no individuals; pairs need their genotypes");
    const genotypes::GenotypeData& data = *file.genotypes;
    PairsData d;
    d.source = file.source;
    d.ids = checkedIndividualIds(data, file.source, o.numberIds);
    err << file.source << ": " << file.formatLabel() << ", " << data.loci.size() << " loci, "
        << data.individualCount() << " individuals\n";

    std::vector<RunLocus> loci;
    if (given) {
        loci = givenLoci(o, *given, data, file.source, rates, err);
    } else {
        std::vector<genotypes::LocusEstimate> estimates = genotypes::estimateFrequencies(data, o.minTyped);
        // The index is stored as inFile, so the estimates must stand in the order of the file's
        // loci, those left out included.
        for (std::size_t l = 0; l < estimates.size(); ++l) {
            genotypes::LocusEstimate& e = estimates[l];
            if (e.leftOut) {
                err << "velkonar pairs: locus " << e.name << " left out: " << *e.leftOut << "\n";
                continue;
            }
            RunLocus locus;
            locus.inFile = l;
            // Alleles and frequencies are moved out of the estimate, but its name is not, because
            // rateOf still reads it below.
            locus.alleles = std::move(e.alleles);
            locus.data.frequencies = std::move(e.frequencies);
            locus.data.errorRate = rates.rateOf(e.name);
            loci.push_back(std::move(locus));
        }
    }
    if (loci.empty()) genotypes::inputError(file.source, 0, "no locus remains for the pairs");
    for (const RunLocus& l : loci) d.locusNames.push_back(data.loci[l.inFile].name());
    // The run's own names, as init writes them, so that its messages read the same.
    const std::vector<std::string> shortNames = genotypes::shortLocusNames(d.locusNames);
    // These names are made from the remaining loci only, so they may differ from the short names
    // that givenLoci used for its look-up.
    for (std::size_t k = 0; k < loci.size(); ++k) {
        LocusData locus = loci[k].data;
        locus.name = shortNames[k];
        // Brings every name to the fixed width: a shorter one is filled with blanks, a longer one
        // would be cut.
        locus.name.resize(genotypes::kLocusNameWidth, ' ');
        locus.alleleCount = static_cast<int>(locus.frequencies.size());
        run.maxAlleleCount = std::max(run.maxAlleleCount, locus.alleleCount);
        d.loci.push_back(std::move(locus));
    }
    run.locusCount = static_cast<int>(d.loci.size());
    d.run = run;
    // Comes after the loop because it is built from the completed d.loci. The calls are entered
    // afterwards, locus by locus.
    d.genotypes = std::make_unique<PairGenotypes>(run.dyadType, d.loci,
                                                  static_cast<std::int64_t>(d.ids.size()));
    const std::string frequencies = given ? given->source : std::string("the estimated frequencies");
    // Two indices meet here: k is the locus in the run, inFile the one in the genotype file.
    for (std::size_t k = 0; k < loci.size(); ++k)
        setLocusCalls(*d.genotypes, static_cast<int>(k), data.loci[loci[k].inFile], loci[k].alleles,
                      d.ids, file.source, frequencies);
    return d;
}

// The computation's memory against the limit, before it starts: the run's largest
// analysis, or the scan with the genotypes, the formatted batches and the matrix. Returns
// whether both fit at once, so that the run's threshold may be computed beside the scan.
bool checkMemory(const PairsOptions& o, const PairsData& d, const PairsRequest& request,
                 unsigned threads, std::ostream& err) {
    std::optional<double> limit;
    if (!o.maxMemory.empty()) {
        limit = byteSize(o.maxMemory);
        if (!limit) throw OptionError("--max-memory: \"" + o.maxMemory + "\" is not a size such as 512M or 8G");
    } else {
        limit = availableMemoryBytes();
    }
    // With neither --max-memory nor a readable system figure there is nothing to compare, so the
    // run goes ahead as if both parts fit.
    if (!limit) return true;
    // pairScanBytes asks for a PairsRun, and the real one exists only after the computation; the
    // parameters and loci are filled in for the estimate.
    PairsRun sizing;
    sizing.parameters = d.run;
    sizing.loci = d.loci;
    constexpr double kRowTextBytes = 400.0;  // a formatted row, generously
    // With 8 threads this counts 18 batches of formatted rows.
    const double buffers = 2.0 * threads + 2.0;
    const double n = static_cast<double>(d.ids.size());
    // The matrix takes one double a pair: 1000 individuals make 499500 pairs, hence 3996000 bytes.
    const double scan = d.genotypes->bytes() + pairScanBytes(sizing, *d.genotypes, threads) +
                        buffers * static_cast<double>(PairScan::kBatchPairs) * kRowTextBytes +
                        (request.matrixEstimator ? 8.0 * n * (n - 1.0) / 2.0 : 0.0) +
                        (o.html.empty() ? 0.0 : pairOverviewBytes());
    const MemoryNeed need = largestMemoryNeed(d.run, d.loci);
    const bool runLarger = need.bytes > scan;
    const double bytes = runLarger ? need.bytes : scan;
    // Under a limit of 8 GB, needs of 5 and 2 GB return true, since both fit together; 5 and 4 GB
    // return false, since each fits only alone; 9 and 1 GB go on to the message and end the
    // command.
    if (!(bytes > *limit)) return need.bytes + scan <= *limit;
    err << "velkonar pairs: not enough memory: "
        << (runLarger ? "the " + need.task : std::string("the pairs of ") + std::to_string(d.ids.size()) +
                                                 " individuals" +
                                                 (request.matrixEstimator ? " with the matrix" : ""))
        << " needs about " << formatBytes(bytes) << ", more than the " << formatBytes(*limit)
        << (o.maxMemory.empty() ? " available (--max-memory sets the limit)" : " allowed by --max-memory")
        << "; use fewer individuals or loci, fewer threads, or a machine with more memory\n";
    throw SubcommandStopped{kExitOutputError};
}

// An input file's run, with the settings the command line gives over it. The dyad type,
// relationships and prior belong together with the file's loci and cannot be mixed in.
RunSettings inputFileSettings(const PairsOptions& o, const RunSettings& options,
                              const GivenFrequencies& given) {
    for (const char* option : {"--dyad", "--relationships", "--prior"})
        if (o.given(option))
            throw OptionError(std::string(option) + ": the run settings come from the input file " +
                              given.source + "; give a frequency table to choose them");
    // Starts from the file's own run. The three settings below replace its values only when they
    // were given, so a command-line default does not override the file.
    RunSettings s;
    s.run = *given.run;
    s.relationshipLabels = given.relationshipLabels;
    if (o.given("--significance")) s.run.significanceLevel = options.run.significanceLevel;
    if (o.given("--bin-width")) s.run.binWidthTolerance = options.run.binWidthTolerance;
    if (o.given("--max-table-points")) s.run.maxTablePoints = options.run.maxTablePoints;
    s.run.simulationReplicates = 0;
    // The counts start afresh for the genotype file's loci. readData sets locusCount but only ever
    // raises maxAlleleCount, so a larger value from the input file would otherwise remain.
    s.run.locusCount = 0;
    s.run.maxAlleleCount = 0;
    return s;
}

// Seconds of each stage for --timing, on the wall clock.
struct StageTimes {
    using Clock = std::chrono::steady_clock;
    Clock::time_point start = Clock::now();
    // Members are initialised in the order they are declared, so start must stay above mark. The
    // first lap therefore runs from the construction of the object.
    Clock::time_point mark = start;
    double reading = 0.0, run = 0.0, tables = 0.0, scan = 0.0, writing = 0.0;
    // The seconds since the last lap.
    double lap() {
        const Clock::time_point now = Clock::now();
        const double s = std::chrono::duration<double>(now - mark).count();
        mark = now;
        return s;
    }
    // Measured from start and not summed from the stages, so it also covers time that no lap was
    // credited with.
    double total() const { return std::chrono::duration<double>(Clock::now() - start).count(); }
};

// A sink that times the ordered writes of another: they run one at a time, beside the
// computation of later batches.
class TimedSink : public PairSink {
public:
    explicit TimedSink(PairSink& sink) : sink_(sink) {}
    // Passed on untimed: seconds counts the ordered writes alone.
    void prepare(const PairBatch& batch) override { sink_.prepare(batch); }
    void write(const PairBatch& batch) override {
        const auto from = StageTimes::Clock::now();
        sink_.write(batch);
        seconds += std::chrono::duration<double>(StageTimes::Clock::now() - from).count();
    }
    // A plain double is enough because the writes do not overlap; it is read after the scan has
    // returned.
    double seconds = 0.0;

private:
    // Not owned: the wrapped sink must live as long as this object.
    PairSink& sink_;
};

void writeTimes(std::ostream& err, const StageTimes& t) {
    char line[320];
    std::snprintf(line, sizeof line,
                  "velkonar pairs: timing: reading %.3f s, run %.3f s, tables and thresholds %.3f s, "
                  "pair scan %.3f s, writing %.3f s, total %.3f s\n",
                  t.reading, t.run, t.tables, t.scan, t.writing, t.total());
    err << line;
}

// Runs the stages in order and returns the exit status. Input or options that are refused leave as
// exceptions, which runPairs hands to runSubcommandStages.
int pairsStages(const PairsOptions& o, std::ostream& out, std::ostream& err) {
    StageTimes times;
    RunSettings settings = runSettingsOf(o.settings);
    const ErrorRates rates = errorRatesOf(o.errorRate);
    const PairsRequest request = requestOf(o);
    checkFiles(o, rates, request, err);
    const unsigned threads = threadsToUse(o.threads);

    std::optional<GivenFrequencies> given;
    if (!o.frequencies.empty()) {
        given = readGivenFrequencies(o.frequencies, o.reader.rescale);
        // Frequencies that come with a run bring its settings along; a plain table leaves those
        // parsed from the command line in force.
        if (given->run) settings = inputFileSettings(o, settings, *given);
    } else if (o.reader.rescale) {
        throw OptionError("--rescale: only with --frequencies");
    }
    PairsData d = readData(o, settings.run, rates, given ? &*given : nullptr, err);
    const std::vector<std::int64_t> untyped = untypedIndividuals(*d.genotypes);
    // A few named, the rest counted, so that a file of many untyped samples stays readable.
    constexpr std::size_t kUntypedNamed = 10;
    for (std::size_t k = 0; k < untyped.size() && k < kUntypedNamed; ++k)
        err << "velkonar pairs: individual " << d.ids[static_cast<std::size_t>(untyped[k])]
            << " is typed at none of the loci; its pairs have loci 0 and NA\n";
    // With 25 untyped individuals, ten lines name one each and this one counts the other 15.
    if (untyped.size() > kUntypedNamed)
        err << "velkonar pairs: and " << untyped.size() - kUntypedNamed
            << " more individuals typed at none of the loci\n";
    // Has to wait until the data are read, since the sizes depend on them, and comes before
    // anything large is computed. It may end the command.
    const bool roomForBoth = checkMemory(o, d, request, threads, err);
    times.reading = times.lap();

    // Declared ahead of the background task and the scan, which reach it through execution, so
    // that it is destroyed after them.
    WorkerPool pool(threads);
    ExecutionSettings execution;
    execution.pool = &pool;
    // The run's failures (out of memory, a numerical fault) end the command where it catches
    // them, with the run's statuses.
    d.run.ratioTest = o.lrTest == "accurate" ? RatioTest::Accurate : RatioTest::Specified;
    RandomStreams streams = makeRandomStreams(d.run.randomSeed);
    // Only what the pairs read: the precisions (the weights) and the thresholds. The
    // per-locus values first; the whole panel's threshold, much the longest, is computed
    // beside the pairs' tables and the screen of the pairs, which need it only for the
    // pairs near it.
    const Measure used[] = {Measure::PrecisionLL, Measure::Threshold};
    const RunResults perLocus = computeResults(d.run, d.loci, used, streams, execution, false);
    // With a single locus neither way of computing the whole panel is taken, and the scan goes on
    // with what perLocus gave.
    const bool beside = d.loci.size() > 1 && roomForBoth;
    RunResults whole;
    // Separate streams from the same seed: the panel's computation shares no generator state with
    // the per-locus one and starts alike whether it runs first or beside the scan's preparation.
    RandomStreams wholeStreams = makeRandomStreams(d.run.randomSeed);
    auto computeWhole = [&] { whole = computeResults(d.run, d.loci, used, wholeStreams, execution); };
    // Where memory does not allow both at once, the panel's threshold comes first, alone.
    if (d.loci.size() > 1 && !beside) computeWhole();
    Background panel(beside ? execution.pool : nullptr);
    // From here to the join, whole and wholeStreams belong to the background task, and d.run and
    // d.loci, which it reads by reference, must not change.
    if (beside) panel.start(computeWhole);
    times.run = times.lap();
    // Built from the per-locus results alone, so that the tables can be prepared while the panel's
    // threshold is still being computed; setPanelThreshold supplies it later.
    PairScan scan(pairsRunOf(perLocus), *d.genotypes, ThresholdSettings{}, execution);
    times.tables = times.lap();

    const auto n = static_cast<std::int64_t>(d.ids.size());
    const PairRange range = triangleShard(n, request.part, request.parts);
    // With the matrix or the page every pair's row is formed, so there is nothing to screen.
    const bool everyPair = request.matrixEstimator || !o.html.empty();
    // The user's filter is not lost when this one is empty: request.filter goes to the sinks
    // below.
    const PairFilter scanFilter = everyPair ? PairFilter{} : request.filter;
    // Pairs that the filter cannot keep are screened meanwhile (two-bit codes only).
    std::optional<PairScan::Screened> screened;
    // A bound of minus infinity keeps every pair, so by itself it is no filter and gives the
    // screen nothing to do.
    const bool filtered = scanFilter.calledOnly || scanFilter.minLogLikelihoodRatio > -HUGE_VAL;
    if (beside && filtered && d.genotypes->packed()) {
        // Stands in for the panel's threshold, which is not known yet. NaN means that there is no
        // usable floor, and then no screen is made; otherwise holds checks the screen once the
        // threshold is there.
        const double floor = scan.provisionalPanelFloor(execution);
        if (!std::isnan(floor)) screened = scan.screen(range, scanFilter, floor, execution);
    }
    times.scan = times.lap();
    // The results in whole may be read only after this, and the threshold must be set before the
    // scan that makes the calls.
    panel.join();  // rethrows the run's failure
    if (d.loci.size() > 1) scan.setPanelThreshold(pairsRunOf(whole).panelThreshold);
    // Only the wait left after the screen counts as run time. The work done side by side is thus
    // counted once, and the stages keep to the wall clock.
    times.run += times.lap();
    // A floor above the panel's threshold leaves the screen unused: the plain scan then.
    if (screened && !scan.holds(*screened)) screened.reset();
    std::vector<double> matrix;
    // One entry for each pair of the whole file, filled by the sink during the scan and written to
    // its own file afterwards.
    if (request.matrixEstimator) matrix.assign(static_cast<std::size_t>(pairCount(n)), 0.0);
    ScanSummary summary;
    // Made inside the callback, where the stream exists, but kept outside it because its counts
    // are read later. By then the stream is gone, so nothing more may be written through it.
    std::optional<PairsTsvSink> sink;
    // The page's data, gathered in the same scan.
    std::vector<LogRatioAtoms> atoms;
    std::optional<PairOverviewSink> overview;
    if (!o.html.empty()) {
        atoms = panelLogRatioAtoms(scan.run(), execution);
        // The same atoms, with the bins gathered here, later give the panel's distribution, so the
        // pairs and the distribution are set out over the same bins.
        overview.emplace(scan, pairLogRatioBins(scan, atoms, PairOverviewSettings{}.bins), range, request.filter);
    }
    std::string failure;
    try {
        failure = writeFileAtomically(o.output, [&](std::ostream& file) {
            file << pairsTsvHeader(settings.relationshipLabels);
            // With the matrix the sink filters, not the scan, so that it sees every pair's
            // estimate; else the scan, which spares the rows it need not form.
            sink.emplace(file, d.ids, settings.relationshipLabels, request.filter,
                         PairScan::batchBuffers(execution), request.matrixEstimator, matrix);
            TimedSink timed(*sink);
            if (!overview) {
                // A screen that held leaves only its candidates to scan; without one the whole
                // range is scanned under the same filter.
                summary = screened ? scan.scanCandidates(*screened, timed, scanFilter, execution)
                                   : scan.scan(range, timed, scanFilter, execution);
            } else {
                // The page needs every pair, so one unfiltered scan feeds both sinks. The timer
                // goes around the two together, and its seconds are copied to the one that the
                // lines below read.
                TeeSink both(*sink, *overview);
                TimedSink timedBoth(both);
                summary = scan.scan(range, timedBoth, PairFilter{}, execution);
                timed.seconds = timedBoth.seconds;
            }
            // The lap spans the scan and the writes within it: a lap of 10 s with 3 s of writes
            // adds 7 s to the scan and gives 3 s to writing.
            times.scan += times.lap() - timed.seconds;
            times.writing = timed.seconds;
        });
        times.writing += times.lap();  // the file's flush and rename
    } catch (const PairsWriteFailure& e) {
        // By now writeFileAtomically has removed the temporary file and passed the exception on,
        // so the target is unchanged and only the reason remains to be reported.
        failure = e.what();
    }
    if (!failure.empty()) {
        err << "velkonar pairs: cannot write " << o.output << ": " << failure << "\n";
        return kExitOutputError;
    }
    if (request.matrixEstimator) {
        // A file of its own, put in place separately: when it fails, the finished TSV stays, and
        // the message says so.
        const std::string matrixFailure = writeFileAtomically(
            request.matrixPath, [&](std::ostream& file) { writePairMatrix(file, d.ids, matrix); });
        if (!matrixFailure.empty()) {
            err << "velkonar pairs: wrote " << o.output << ", but cannot write "
                << request.matrixPath << ": " << matrixFailure << "\n";
            return kExitOutputError;
        }
        times.writing += times.lap();
    }
    if (overview) {
        PairsPageContext page;
        page.inputName = d.source;
        page.tsvName = o.output;
        page.version = kProgramVersion;
        page.run = d.run;
        page.relationshipLabels = settings.relationshipLabels;
        page.individuals = n;
        page.loci = static_cast<int>(d.loci.size());
        page.part = request.part;
        page.parts = request.parts;
        page.allPairs = pairCount(n);
        page.summary = summary;
        page.pairsByMethod = sink->pairsByMethod();
        // A threshold that is not above 0 has no logarithm to show, so the page gets NaN.
        page.panelLogThreshold =
            scan.run().panelThreshold > 0.0 ? std::log(scan.run().panelThreshold) : std::nan("");
        page.panelPrecision = scan.panelEstimatePrecision();
        page.filter = request.filter;
        const PairOverview gathered = overview->overview();
        const PanelLogRatioDistribution distribution =
            panelLogRatioDistribution(atoms, gathered.bins, execution);
        const std::string pageFailure = writeFileAtomically(o.html, [&](std::ostream& file) {
            writePairsPage(file, page, d.ids, gathered, distribution);
        });
        if (!pageFailure.empty()) {
            err << "velkonar pairs: wrote " << o.output << ", but cannot write " << o.html << ": "
                << pageFailure << "\n";
            return kExitOutputError;
        }
    }
    // The sink is set here, because a TSV that could not be written has already returned above.
    if (!o.quiet)
        writePairsSummary(out, d, settings.relationshipLabels, request, summary, *sink, scan, o.output);
    // Goes to the error stream and is printed under --quiet too.
    if (o.timing) writeTimes(err, times);
    return kExitSuccess;
}

}  // namespace

// Turns the outcome of parsing into an exit status and leaves whatever the stages throw to
// runSubcommandStages.
int runPairs(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    PairsOptions options;
    CLI::App app{"Every pair of individuals of a genotype file: the likelihood of each candidate "
                 "relationship, the test's call at its exact threshold, and the relatedness "
                 "estimates, as tab-separated values.",
                 "velkonar pairs"};
    addPairsOptions(app, options);
    app.footer(pairsHelpFooter());
    // CLI11 takes a vector of arguments from its end, so the last argument has to come first.
    std::vector<std::string> reversed(args.rbegin(), args.rend());
    try {
        app.parse(reversed);
        noteGivenSettings(app, options);
    } catch (const CLI::CallForHelp&) {
        // CallForHelp is a kind of ParseError and must be caught ahead of it, or asking for help
        // would end with the usage status.
        out << app.help();
        return kExitSuccess;
    } catch (const CLI::ParseError& e) {
        err << "velkonar pairs: " << e.what() << " (see velkonar pairs --help)\n";
        return kExitUsage;
    }
    return runSubcommandStages("pairs", err, [&] { return pairsStages(options, out, err); });
}

}  // namespace velkonar
