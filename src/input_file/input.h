// Reading and checking the input file: the run parameters and the marker loci. The reader
// asks nothing and writes nothing: it returns what it read, the questions a run must ask
// before going on, and the fault that ends the reading, if any; the command that reads the
// file shows and asks them.
#pragma once

#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/records.h"

namespace velkonar {

struct RunInput {
    RunParameters parameters;
    std::vector<LocusData> loci;  // locusCount entries, in input order
};

// A yes/no question, in its console lines; the reading went on as if answered yes.
struct InputQuestion {
    std::string first;
    std::string second;
};

// How a fault ends the run.
enum class InputStop {
    DataError,      // the data-error stop (exit status 1)
    LocusRejected,  // "Program stopped!" and the two-second pause (exit status 1)
    FileMissing,    // the key prompt (exit status 1)
};

// A line a fault shows: free-form (one blank first) or formatted on the console, or a
// diagnostic for standard error.
struct InputLine {
    enum Kind { FreeForm, Line, Diagnostic } kind;
    std::string text;
};

struct InputFault {
    std::vector<InputLine> items;  // in the order they are shown
    InputStop stop = InputStop::DataError;
};

struct InputReading {
    RunInput input;                        // complete only without a fault
    std::vector<InputQuestion> questions;  // in the order they come, all before the fault
    std::optional<InputFault> fault;
};

// Reads the statements of an input file in their fixed order and checks them:
//  - unreadable value, null value, end of file inside a statement, and every value outside
//    its range: a DataError fault with one diagnostic naming `fileName`, the line, the
//    statement and what was expected;
//  - relationship count below 2 (checked before the dyad type), dyad type not 4, 3 or 2:
//    their free-form message, then the diagnostic, DataError;
//  - identical relationships, a prior parameter below 0.5: a question;
//  - a locus with fewer than 2 alleles, a dominant locus with more than 2, frequencies not
//    summing to 1 within [0.99, 1.01] in single precision, a dominant locus left with one
//    allele: "Locus <name> ..." and "Program stopped!", then the diagnostic, LocusRejected.
// Values outside their meaning are data errors: frequencies, typing error rates and the
// coefficients read outside [0, 1], DD coefficients summing to more than 1, a significance
// level outside (0, 1), a prior parameter in use not above 0, any real that is not finite,
// a dominance other than 1 or 2, negative locus or allele-count maxima, and, with more than
// one locus, fewer than 1 table point or a bin width tolerance not above 0.
// On success: error rates are at least 1e-5; alleles of frequency below 1e-20 are removed
// (order kept) and alleleCount == frequencies.size(); unused coefficients and prior
// parameters are 0; priorSum is priorNoIbd + priorIbd1 + priorIbd2; maxAlleleCount is
// raised, if need be, to the largest allele count stored.
InputReading readInputFile(std::istream& file, std::string_view fileName);

// Opens the file at `path` and reads it as above. When it cannot be opened (a directory
// included): a FileMissing fault with the diagnostic and the four missing-file lines, each
// after an empty line, naming the file as `shownName`.
InputReading readInputFileAt(const std::string& path, std::string_view shownName = "VELKONAR.DAT");

// Whether two relationships are the same for the dyad type, by the coefficients it reads:
// the pairs about which a run asks whether to proceed.
bool identicalRelationships(const Relationship& a, const Relationship& b, DyadType dyad);

}  // namespace velkonar
