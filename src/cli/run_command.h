// The run command: read the input, compute every per-locus and multilocus measure, write the
// results file and the exports asked for, report on the console.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "cli/console.h"
#include "common/records.h"
#include "common/version.h"

namespace velkonar {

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
    // The most memory one analysis may need; none: the available memory of the machine.
    std::optional<double> maxMemoryBytes;
    // Panel design (panel/panel.h): computed when any of these is given.
    std::optional<std::string> panelPath;      // the TSV of the panels
    std::optional<std::string> panelPlotPath;  // the SVG plot of power against k
    std::optional<double> targetPower;         // default 0.95
    bool panelSimulate = false;
    std::optional<long long> panelMaxK;  // rows k = 1..K only (and k = L)
    struct PanelExtract {
        std::string strategy;
        long long size = 0;
        std::string path;
    };
    std::optional<PanelExtract> writePanel;  // an input file of one strategy's panel

    bool panelWanted() const {
        return panelPath || panelPlotPath || targetPower || panelSimulate || writePanel ||
               panelMaxK;
    }
    RelatednessIntegration integration = RelatednessIntegration::Specified;  // of r_Infor
    RatioTest ratioTest = RatioTest::Specified;  // --lr-test
    bool importanceSimulation = false;           // --simulation importance
};

// The whole run. Returns the process exit status; never throws.
int runVelkonar(const RunOptions& options, Console& console);

}  // namespace velkonar
