// Reading and checking the input file: the run parameters and the marker loci.
#pragma once

#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

#include "common/records.h"
#include "run/console.h"

namespace velkonar {

struct RunInput {
    RunParameters parameters;
    std::vector<LocusData> loci;  // locusCount entries, in input order
};

// Reads the statements of an input file in their fixed order, checks them and returns the
// run parameters and loci. Returns only when the input is accepted; otherwise shows the
// console messages of the fault and ends the run (throws RunStopped):
//  - unreadable value, null value, end of file inside a statement, and every value outside
//    its range: stopOnDataError, after one diagnostic line on console.err naming
//    `fileName`, the line, the statement and what was expected;
//  - relationship count below 2 (checked before the dyad type), dyad type not 4, 3 or 2:
//    their free-form message, then stopOnDataError;
//  - identical relationships, a prior parameter below 0.5: the question, then askToProceed;
//  - a locus with fewer than 2 alleles, a dominant locus with more than 2, frequencies not
//    summing to 1 within [0.99, 1.01] in single precision, a dominant locus left with one
//    allele: "Locus <name> ..." and "Program stopped!", then pauseAndStop (2 s).
// Values outside their meaning are data errors: frequencies, typing error rates and the
// coefficients read outside [0, 1], DD coefficients summing to more than 1, a significance
// level outside (0, 1), a prior parameter in use not above 0, any real that is not finite,
// a dominance other than 1 or 2, negative locus or allele-count maxima, and, with more than
// one locus, fewer than 1 table point or a bin width tolerance not above 0.
// On return: error rates are at least 1e-5; alleles of frequency below 1e-20 are removed
// (order kept) and alleleCount == frequencies.size(); unused coefficients and prior
// parameters are 0; priorSum is priorNoIbd + priorIbd1 + priorIbd2; maxAlleleCount is
// raised, if need be, to the largest allele count stored.
RunInput readRunParameters(std::istream& file, std::string_view fileName, Console& console);

// Opens the file at `path` and reads it as above. When it cannot be opened (a directory
// included), shows the four missing-file lines, each after an empty line, naming the file as
// `shownName`, and ends the run through waitForKeyAndStop with kExitDataError.
RunInput readRunParametersFromPath(const std::string& path, Console& console,
                                   std::string_view shownName = "VELKONAR.DAT");

}  // namespace velkonar
