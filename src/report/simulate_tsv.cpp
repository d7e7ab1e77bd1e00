/*
 * Prints the rows of a simulation check as tab-separated text in their stored order, passing the
 * four floating-point columns through checkNumber.
 */
#include "report/simulate_tsv.h"

#include <charconv>
#include <cmath>
#include <ostream>

namespace velkonar {

std::string checkNumber(double value) {
    if (!std::isfinite(value)) return "NA";
    // The shortest form of a double needs at most 24 characters, as in -2.2250738585072014e-308;
    // to_chars writes no terminator, so written.ptr marks the end.
    char text[32];
    const auto written = std::to_chars(text, text + sizeof text, value);
    return std::string(text, written.ptr);
}

void writeSimulationTsv(std::ostream& out, const SimulationCheck& check) {
    out << "table\tlinkage\trelationship\testimator\tlocus\tquantity\tpairs\tobserved\tse\t"
           "predicted\tpredicted_by\tz\toff\n";
    for (const CheckRow& r : check.rows)
        out << r.table << '\t' << r.linkage << '\t' << r.relationship << '\t' << r.estimator << '\t'
            << r.locus << '\t' << r.quantity << '\t' << r.pairs << '\t' << checkNumber(r.observed)
            << '\t' << checkNumber(r.standardError) << '\t' << checkNumber(r.predicted) << '\t'
            << r.predictedBy << '\t' << checkNumber(r.z) << '\t' << (r.off() ? "yes" : "no") << '\n';
}

}  // namespace velkonar
