// The run: read the input, compute every per-locus and multilocus measure, write the
// results file, report on the console.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "common/records.h"
#include "numeric/random.h"
#include "run/console.h"

namespace velkonar {

inline constexpr const char* kProgramVersion = "velkonar 0.1.0";

// What the command line may change. The defaults give the classic dialogue.
struct RunOptions {
    std::string inputPath = "VELKONAR.DAT";
    bool inputNamed = false;  // the command line named the input: messages name it too
    std::optional<std::string> outputPath;  // overrides the results-file name of the input
    std::optional<int> seed;                // overrides randomSeed of the input
    bool quiet = false;                     // no per-locus console lines
    bool progress = false;                  // progress line on standard error
    std::optional<std::string> tsvPath;
    std::optional<std::string> tsvMultilocusPath;
    std::optional<std::string> jsonPath;
    std::optional<std::string> htmlPath;  // the run as one self-contained page
    bool extraMeasures = false;  // the exports add the measures on request
    std::optional<std::string> extraPath;  // the extra report; implies extraMeasures
    unsigned threads = 0;  // 0: every processor the process may run on
    // Panel design (run/panel.h): computed when any of these is given.
    std::optional<std::string> panelPath;      // the TSV of the panels
    std::optional<std::string> panelPlotPath;  // the SVG plot of power against k
    std::optional<double> targetPower;         // default 0.95
    bool panelSimulate = false;
    struct PanelExtract {
        std::string strategy;
        long long size = 0;
        std::string path;
    };
    std::optional<PanelExtract> writePanel;  // an input file of one strategy's panel

    bool panelWanted() const {
        return panelPath || panelPlotPath || targetPower || panelSimulate || writePanel;
    }
    RelatednessIntegration integration = RelatednessIntegration::Specified;  // of r_Infor
};

struct Panel;

// Everything a finished run computed: entry 0 of `results` holds the multilocus values,
// entries 1..L the loci in input order.
struct RunResults {
    RunParameters parameters;
    std::vector<LocusData> loci;
    std::vector<LocusResults> results;
    bool extraMeasures = false;  // the exports show the measures on request too
    const Panel* panel = nullptr;  // when panel design was asked for
};

// Called before each analysis of a locus: locus number (1-based, 0 for the multilocus
// test), the analysis's name, and its share done when it reports one (else negative).
struct AnalysisObserver {
    void (*analysisStarted)(void* context, int locus, const char* analysis) = nullptr;
    void (*analysisProgress)(void* context, double shareDone) = nullptr;
    // Called before a console line is written, so a progress display can get out of its way.
    void (*consoleLineComing)(void* context) = nullptr;
    void* context = nullptr;
};

// Computes every measure of every locus and the multilocus values, in the fixed order of
// the run; writes the per-locus console line to `console` unless quiet.
std::vector<LocusResults> computeResults(const RunParameters& run, std::span<const LocusData> loci,
                                         RandomStreams& streams, const ExecutionSettings& execution,
                                         Console* console, const AnalysisObserver* observer);

// The whole run. Returns the process exit status; never throws.
int runVelkonar(const RunOptions& options, Console& console);

}  // namespace velkonar
