#include "cli/pairs_summary.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ostream>

#include "report/pairs_tsv.h"

namespace velkonar {
namespace {

std::string shown(double value, const char* format = "%.6g") {
    if (!(value > 0.0) && !(value <= 0.0)) return "NA";
    char text[48];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

}  // namespace

void writePairsSummary(std::ostream& out, const PairsData& d,
                       const std::vector<std::string>& labels, const PairsRequest& request,
                       const ScanSummary& summary, std::int64_t written, const PairScan& scan,
                       const std::string& outputPath) {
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

}  // namespace velkonar
