/*
 * Turns the allele frequencies of one locus into diversity measures, each computed directly from
 * its argument; nothing is checked or normalised, so the caller supplies frequencies that sum to
 * 1.
 */
#include "relationship/diversity.h"

#include "common/records.h"

namespace velkonar {
namespace {

double sumOfSquares(std::span<const double> p) {
    double a2 = 0.0;
    for (const double x : p) a2 += x * x;
    return a2;
}

}  // namespace

double expectedHeterozygosity(std::span<const double> frequencies) {
    return 1.0 - sumOfSquares(frequencies);
}

double effectiveAlleleCount(std::span<const double> frequencies) {
    const double a2 = sumOfSquares(frequencies);
    // Guards the division for an empty or all-zero vector; frequencies 0.5 and 0.5 give 1 / 0.5 =
    // 2.
    return a2 > 0.0 ? 1.0 / a2 : kUndetermined;
}

double polymorphicInformationContent(std::span<const double> frequencies) {
    // sum_{i<j} 2 p_i^2 p_j^2 = (sum p^2)^2 - sum p^4, without the double loop.
    double a2 = 0.0;
    double a4 = 0.0;
    for (const double x : frequencies) {
        const double x2 = x * x;
        a2 += x2;
        a4 += x2 * x2;
    }
    return 1.0 - a2 - (a2 * a2 - a4);
}

double dominantPhenotypeDiversity(std::span<const double> frequencies) {
    // Reads the first entry unconditionally, so the vector must not be empty. The return line is 1
    // - r^2 - (1 - r)^2 multiplied out.
    const double recessive = frequencies[0] * frequencies[0];
    return 2.0 * recessive * (1.0 - recessive);
}

}  // namespace velkonar
