/*
 * Prints the closing report of a pairs run to the given stream, from the size of the data to the
 * files written. The counts come ready from the scan summary, the whole-panel threshold and the
 * precisions from the scan, and the row count from the sink, so rows must all be written before
 * the call for the numbers to be final. Worked out here are only the derived figures, such as the
 * false calls expected and the summed precisions.
 */
#include "cli/pairs_summary.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ostream>


namespace velkonar {
namespace {

std::string shown(double value, const char* format = "%.6g") {
    // Both comparisons fail only for NaN, so undetermined values print as NA.
    if (!(value > 0.0) && !(value <= 0.0)) return "NA";
    char text[48];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

}  // namespace

void writePairsSummary(std::ostream& out, const PairsData& d,
                       const std::vector<std::string>& labels, const PairsRequest& request,
                       const ScanSummary& summary, const PairsTsvSink& sink,
                       const PairScan& scan, const std::string& outputPath) {
    const double alpha = d.run.significanceLevel;
    out << "Individuals: " << d.ids.size() << "\n";
    out << "Loci: " << d.loci.size() << "\n";
    out << "Pairs: " << summary.pairs;
    if (request.parts > 1)
        out << " (part " << request.part << " of " << request.parts << " of the "
            << pairCount(static_cast<std::int64_t>(d.ids.size())) << ")";
    out << "\n";
    // A threshold that is not positive has no finite logarithm; NaN makes it print as NA.
    const double panelLog = scan.run().panelThreshold > 0.0 ? std::log(scan.run().panelThreshold) : std::nan("");
    out << "Test: " << labels[0] << " against " << labels[1] << " at significance " << shown(alpha)
        << "; log threshold of the whole panel " << shown(panelLog) << " (exact), for "
        << summary.exactPanelPairs << " pairs typed at every locus\n";
    const std::array<std::int64_t, 3>& byMethod = summary.byMethod;
    // The exact count includes the pairs typed at every locus, already reported above, so they are
    // subtracted here.
    out << "Other pairs: " << byMethod[static_cast<std::size_t>(ThresholdMethod::Exact)] - summary.exactPanelPairs
        << " at the exact threshold of their typed loci (sets of up to "
        << ThresholdSettings{}.exactUpToLoci << " loci, or frequent), "
        << byMethod[static_cast<std::size_t>(ThresholdMethod::Saddlepoint)]
        << " at the saddlepoint approximation of that threshold, "
        << byMethod[static_cast<std::size_t>(ThresholdMethod::None)] << " typed at no common locus\n";
    out << "Pairs called " << labels[0] << ": " << summary.calledFirst << "\n";
    // At significance 0.001, a million pairs give 1000 expected false calls.
    const double expected = alpha * static_cast<double>(summary.pairs);
    out << "False calls expected among as many unrelated pairs (significance x pairs): "
        << shown(expected) << "\n";
    // The suggested level is 1 / pairs, so 4950 pairs give 0.0002; the lower bound of 1 avoids a
    // division by zero.
    if (expected > static_cast<double>(summary.calledFirst))
        out << "Warning: more false calls are expected than pairs were called " << labels[0]
            << ", so most calls may be false; choose a far smaller --significance: at most "
            << shown(1.0 / std::max(1.0, static_cast<double>(summary.pairs)), "%.2g")
            << " (1 / pairs) for fewer than one false call expected\n";
    // The sum of the loci's precisions holds only for unbiased estimators; the shared bias
    // of typing errors makes the weighted estimate's own precision smaller.
    const std::array<double, 5> exact = scan.panelEstimatePrecision();
    out << "Precision of the weighted estimates over the whole panel, 1 / E[(estimate - r)^2] "
           "over the prior (beside it the sum of the loci's RMSD):\n";
    const PairsRun& run = scan.run();
    for (std::size_t h = 0; h < 5; ++h) {
        double sum = 0.0;
        // Loci whose precision is zero, negative or NaN add nothing to the sum.
        for (const std::array<double, 5>& p : run.precision)
            if (p[h] > 0.0) sum += p[h];
        char line[128];
        // The percentage tells how far the plain sum exceeds the exact precision: exact 40 and sum
        // 50 print +25.00 %. Without a positive sum the row is NA.
        if (exact[h] == kUndetermined || !(sum > 0.0))
            std::snprintf(line, sizeof line, "  r_%-3s NA\n", pairEstimatorNames()[h].c_str());
        else
            std::snprintf(line, sizeof line, "  r_%-3s %.6g  (sum %.6g, %+.2f %%)\n",
                          pairEstimatorNames()[h].c_str(), exact[h], sum, 100.0 * (sum / exact[h] - 1.0));
        out << line;
    }
    out << "Wrote " << outputPath << ": " << sink.written() << " rows";
    if (request.matrixEstimator)
        out << "; " << request.matrixPath << ": the r_" << pairEstimatorNames()[static_cast<std::size_t>(*request.matrixEstimator)]
            << " matrix";
    out << "\n";
}

}  // namespace velkonar
