#include "cli/pairs_command.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ostream>

#include "cli/memory_limit.h"
#include "cli/output_file.h"
#include "cli/pairs_input.h"
#include "cli/pairs_options.h"
#include "common/number_text.h"
#include "common/stop.h"
#include "genotypes/estimates.h"
#include "genotypes/genotype_file.h"
#include "genotypes/locus_names.h"
#include "measures/engine.h"
#include "numeric/random.h"
#include "pairs/pair_scan.h"
#include "parallel/worker_pool.h"
#include "report/pairs_tsv.h"

namespace velkonar {
namespace {

using genotypes::InputFormat;

// A stop with its status, the message already written.
struct PairsStopped {
    int status;
};

// What the options ask of the rows and the shards.
struct Request {
    PairFilter filter;
    int part = 1, parts = 1;
    std::optional<int> matrixEstimator;
    std::string matrixPath;
};

Request requestOf(const PairsOptions& o) {
    Request r;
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
        if (n.value < 1 || k.value < 1 || k.value > n.value)
            throw OptionError("--part: " + o.part + " is out of range: 1 <= K <= N");
        r.part = k.value;
        r.parts = n.value;
    }
    if (!o.matrix.empty()) {
        const std::vector<std::string>& names = pairEstimatorNames();
        std::string name = o.matrix[0];
        if (name.rfind("r_", 0) == 0) name = name.substr(2);
        const auto found = std::find(names.begin(), names.end(), name);
        if (found == names.end())
            throw OptionError("--matrix: \"" + o.matrix[0] + "\" is not an estimator (LL, QG, R, LR, W)");
        if (r.parts > 1)
            throw OptionError("--matrix: needs every pair, so it cannot be given with --part");
        r.matrixEstimator = static_cast<int>(found - names.begin());
        r.matrixPath = o.matrix[1];
    }
    return r;
}

// No output may replace an input or the other output (status 2); each must be creatable
// (status 5): both found before anything is read.
void checkFiles(const PairsOptions& o, const ErrorRates& rates, const Request& request,
                std::ostream& err) {
    std::vector<CommandFile> files = {{"the genotype file", o.genotypes, false}};
    if (!rates.file.empty()) files.push_back({"--error-rate", rates.file, false});
    if (o.reader.samplesFile) {
        const std::string& samples = *o.reader.samplesFile;
        files.push_back({"--samples", samples.rfind('^', 0) == 0 ? samples.substr(1) : samples, false});
    }
    if (!o.regionsFile.empty()) files.push_back({"--regions-file", o.regionsFile, false});
    if (!o.targetsFile.empty()) files.push_back({"--targets-file", o.targetsFile, false});
    files.push_back({"-o", o.output, true});
    if (request.matrixEstimator) files.push_back({"--matrix", request.matrixPath, true});
    const std::string clash = sameFileClash(files);
    if (!clash.empty()) throw OptionError(clash);
    for (const CommandFile& f : files) {
        if (!f.written) continue;
        const std::string obstacle = creationObstacle(f.path);
        if (obstacle.empty()) continue;
        err << "velkonar pairs: cannot write " << f.path << ": " << obstacle << "\n";
        throw PairsStopped{kExitOutputError};
    }
}

// The run's loci and the individuals' calls at them.
struct PairsData {
    std::string source;
    std::vector<std::string> ids;
    RunParameters run;
    std::vector<LocusData> loci;
    std::vector<std::string> locusNames;  // in the file
    std::unique_ptr<PairGenotypes> genotypes;
};

PairsData readData(const PairsOptions& o, RunParameters run, const ErrorRates& rates,
                   std::ostream& err) {
    std::optional<InputFormat> format;
    if (!o.format.empty()) {
        format = genotypes::formatNamed(o.format);
        if (!format) throw OptionError("--format: \"" + o.format + "\" is not a format name");
        if (*format == InputFormat::FrequencyTable)
            throw OptionError("--format: pairs need individuals' genotypes, not frequencies");
    }
    genotypes::GenotypeFile file = genotypes::readGenotypeFile(o.genotypes, format, readerOptionsOf(o));
    if (!file.genotypes)
        genotypes::inputError(file.source, 0,
                              "a frequency table holds no individuals; pairs need their genotypes");
    const genotypes::GenotypeData& data = *file.genotypes;
    PairsData d;
    d.source = file.source;
    d.ids = checkedIndividualIds(data, file.source, o.numberIds);
    err << file.source << ": " << file.formatLabel() << ", " << data.loci.size() << " loci, "
        << data.individualCount() << " individuals\n";

    const std::vector<genotypes::LocusEstimate> estimates = genotypes::estimateFrequencies(data, o.minTyped);
    std::vector<std::size_t> kept;
    for (std::size_t l = 0; l < estimates.size(); ++l) {
        if (estimates[l].leftOut) {
            err << "velkonar pairs: locus " << estimates[l].name << " left out: " << *estimates[l].leftOut << "\n";
            continue;
        }
        kept.push_back(l);
        d.locusNames.push_back(estimates[l].name);
    }
    if (kept.empty()) genotypes::inputError(file.source, 0, "no locus remains for the pairs");
    // The run's own names, as init writes them, so that its messages read the same.
    const std::vector<std::string> shortNames = genotypes::shortLocusNames(d.locusNames);
    for (std::size_t k = 0; k < kept.size(); ++k) {
        const genotypes::LocusEstimate& e = estimates[kept[k]];
        LocusData locus;
        locus.name = shortNames[k];
        locus.name.resize(genotypes::kLocusNameWidth, ' ');
        locus.dominance = 1;
        locus.errorRate = rates.rateOf(e.name);
        locus.frequencies = e.frequencies;
        locus.alleleCount = static_cast<int>(e.frequencies.size());
        run.maxAlleleCount = std::max(run.maxAlleleCount, locus.alleleCount);
        d.loci.push_back(std::move(locus));
    }
    run.locusCount = static_cast<int>(d.loci.size());
    d.run = run;
    d.genotypes = std::make_unique<PairGenotypes>(run.dyadType, d.loci,
                                                  static_cast<std::int64_t>(d.ids.size()));
    for (std::size_t k = 0; k < kept.size(); ++k)
        setLocusCalls(*d.genotypes, static_cast<int>(k), data.loci[kept[k]], estimates[kept[k]].alleles,
                      d.ids, file.source, "the estimated frequencies");
    return d;
}

// The computation's memory against the limit, before it starts: the run's largest
// analysis, or the scan with the genotypes, the formatted batches and the matrix.
void checkMemory(const PairsOptions& o, const PairsData& d, const Request& request,
                 unsigned threads, std::ostream& err) {
    std::optional<double> limit;
    if (!o.maxMemory.empty()) {
        limit = byteSize(o.maxMemory);
        if (!limit) throw OptionError("--max-memory: \"" + o.maxMemory + "\" is not a size such as 512M or 8G");
    } else {
        limit = availableMemoryBytes();
    }
    if (!limit) return;
    PairsRun sizing;
    sizing.parameters = d.run;
    sizing.loci = d.loci;
    constexpr double kRowTextBytes = 400.0;  // a formatted row, generously
    const double buffers = 2.0 * threads + 2.0;
    const double n = static_cast<double>(d.ids.size());
    const double scan = d.genotypes->bytes() + pairScanBytes(sizing, *d.genotypes, threads) +
                        buffers * static_cast<double>(PairScan::kBatchPairs) * kRowTextBytes +
                        (request.matrixEstimator ? 8.0 * n * (n - 1.0) / 2.0 : 0.0);
    const MemoryNeed need = largestMemoryNeed(d.run, d.loci);
    const bool runLarger = need.bytes > scan;
    const double bytes = runLarger ? need.bytes : scan;
    if (!(bytes > *limit)) return;
    err << "velkonar pairs: not enough memory: "
        << (runLarger ? "the " + need.task : std::string("the pairs of ") + std::to_string(d.ids.size()) +
                                                 " individuals" +
                                                 (request.matrixEstimator ? " with the matrix" : ""))
        << " needs about " << formatBytes(bytes) << ", more than the " << formatBytes(*limit)
        << (o.maxMemory.empty() ? " available (--max-memory sets the limit)" : " allowed by --max-memory")
        << "; use fewer individuals or loci, fewer threads, or a machine with more memory\n";
    throw PairsStopped{kExitOutputError};
}

RunResults computeRun(const PairsData& d, const ExecutionSettings& execution, std::ostream& err) {
    try {
        RandomStreams streams = makeRandomStreams(d.run.randomSeed);
        return computeResults(d.run, d.loci, streams, execution);
    } catch (const OutOfMemory& failure) {
        err << "velkonar pairs: out of memory: the " << failure.what() << " needs about "
            << formatBytes(failure.estimatedBytes) << " for its tables\n";
        throw PairsStopped{kExitOutputError};
    } catch (const NumericFailure& failure) {
        err << "velkonar pairs: " << failure.what() << "\n";
        throw PairsStopped{kExitNumericFailure};
    }
}

std::string shown(double value, const char* format = "%.6g") {
    if (!(value > 0.0) && !(value <= 0.0)) return "NA";
    char text[48];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

void writeSummary(std::ostream& out, const PairsData& d, const std::vector<std::string>& labels,
                  const Request& request, const ScanSummary& summary, std::int64_t written,
                  const PairScan& scan, const std::string& outputPath) {
    const double alpha = d.run.significanceLevel;
    out << "Individuals: " << d.ids.size() << "\n";
    out << "Loci: " << d.loci.size() << "\n";
    out << "Pairs: " << summary.pairs;
    if (request.parts > 1)
        out << " (part " << request.part << " of " << request.parts << " of the "
            << pairCount(static_cast<std::int64_t>(d.ids.size())) << ")";
    out << "\n";
    out << "Test: " << labels[0] << " against " << labels[1] << " at significance "
        << shown(alpha) << "; " << summary.exactPanelPairs
        << " pairs typed at every locus, at the panel's exact threshold (log "
        << shown(scan.run().panelThreshold > 0.0 ? std::log(scan.run().panelThreshold) : std::nan(""))
        << ")\n";
    out << "Pairs called " << labels[0] << ": " << summary.calledFirst << "\n";
    const double expected = alpha * static_cast<double>(summary.pairs);
    out << "False calls expected among as many unrelated pairs (significance x pairs): "
        << shown(expected, "%.6g") << "\n";
    if (expected > static_cast<double>(summary.calledFirst))
        out << "Warning: more false calls are expected than pairs were called " << labels[0]
            << ", so most calls may be false; choose a far smaller --significance: at most "
            << shown(1.0 / std::max(1.0, static_cast<double>(summary.pairs)), "%.2g")
            << " (1 / pairs) for fewer than one false call expected\n";
    const std::array<double, 5> exact = scan.panelEstimatePrecision();
    out << "Precision of the weighted estimates over the panel, 1/E[(r_est - r)^2] (the sum of "
           "the loci's RMSD in brackets):";
    const PairsRun& run = scan.run();
    for (std::size_t h = 0; h < 5; ++h) {
        double sum = 0.0;
        for (const std::array<double, 5>& p : run.precision)
            if (p[h] > 0.0) sum += p[h];
        out << " r_" << pairEstimatorNames()[h] << " "
            << (exact[h] == kUndetermined ? std::string("NA") : shown(exact[h])) << " ("
            << (sum > 0.0 ? shown(sum) : std::string("NA")) << ")";
    }
    out << "\n";
    out << "Wrote " << outputPath << ": " << written << " rows";
    if (request.matrixEstimator)
        out << "; " << request.matrixPath << ": the r_" << pairEstimatorNames()[static_cast<std::size_t>(*request.matrixEstimator)]
            << " matrix";
    out << "\n";
}

int pairsStages(const PairsOptions& o, std::ostream& out, std::ostream& err) {
    const RunSettings settings = runSettingsOf(o.settings);
    const ErrorRates rates = errorRatesOf(o.errorRate);
    const Request request = requestOf(o);
    checkFiles(o, rates, request, err);
    const unsigned threads = threadsToUse(o.threads);

    PairsData d = readData(o, settings.run, rates, err);
    const std::vector<std::int64_t> untyped = untypedIndividuals(*d.genotypes);
    for (std::int64_t i : untyped)
        err << "velkonar pairs: individual " << d.ids[static_cast<std::size_t>(i)]
            << " is typed at none of the loci; its pairs have loci 0 and NA\n";
    checkMemory(o, d, request, threads, err);

    WorkerPool pool(threads);
    ExecutionSettings execution;
    execution.pool = &pool;
    const RunResults results = computeRun(d, execution, err);
    const PairScan scan(pairsRunOf(results), *d.genotypes, ThresholdSettings{}, execution);

    const auto n = static_cast<std::int64_t>(d.ids.size());
    const PairRange range = triangleShard(n, request.part, request.parts);
    std::vector<double> matrix;
    if (request.matrixEstimator) matrix.assign(static_cast<std::size_t>(pairCount(n)), 0.0);
    ScanSummary summary;
    std::int64_t written = 0;
    std::string failure;
    try {
        failure = writeFileAtomically(o.output, [&](std::ostream& file) {
            file << pairsTsvHeader(settings.relationshipLabels);
            PairsTsvSink sink(file, d.ids, settings.relationshipLabels, request.filter,
                              PairScan::batchBuffers(execution), request.matrixEstimator, matrix);
            summary = scan.scan(range, sink, PairFilter{}, execution);
            written = sink.written();
        });
    } catch (const PairsWriteFailure& e) {
        failure = e.what();
    }
    if (!failure.empty()) {
        err << "velkonar pairs: cannot write " << o.output << ": " << failure << "\n";
        return kExitOutputError;
    }
    if (request.matrixEstimator) {
        const std::string matrixFailure = writeFileAtomically(
            request.matrixPath, [&](std::ostream& file) { writePairMatrix(file, d.ids, matrix); });
        if (!matrixFailure.empty()) {
            err << "velkonar pairs: wrote " << o.output << ", but cannot write "
                << request.matrixPath << ": " << matrixFailure << "\n";
            return kExitOutputError;
        }
    }
    if (!o.quiet)
        writeSummary(out, d, settings.relationshipLabels, request, summary, written, scan, o.output);
    return kExitSuccess;
}

}  // namespace

int runPairs(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    PairsOptions options;
    CLI::App app{"Every pair of individuals of a genotype file: the likelihood of each candidate "
                 "relationship, the test's call at its exact threshold, and the relatedness "
                 "estimates, as tab-separated values.",
                 "velkonar pairs"};
    addPairsOptions(app, options);
    app.footer(pairsHelpFooter());
    std::vector<std::string> reversed(args.rbegin(), args.rend());
    try {
        app.parse(reversed);
    } catch (const CLI::CallForHelp&) {
        out << app.help();
        return kExitSuccess;
    } catch (const CLI::ParseError& e) {
        err << "velkonar pairs: " << e.what() << " (see velkonar pairs --help)\n";
        return kExitUsage;
    }
    try {
        return pairsStages(options, out, err);
    } catch (const PairsStopped& stop) {
        return stop.status;
    } catch (const OptionError& e) {
        err << "velkonar pairs: " << e.what() << "\n";
        return kExitUsage;
    } catch (const genotypes::ReaderOptionError& e) {
        err << "velkonar pairs: " << e.what() << "\n";
        return kExitUsage;
    } catch (const genotypes::GenotypeInputError& e) {
        err << "velkonar pairs: " << e.what() << "\n";
        return kExitDataError;
    } catch (const std::bad_alloc&) {
        err << "velkonar pairs: out of memory\n";
        return kExitOutputError;
    }
}

}  // namespace velkonar
