// Writing a run's input file: every statement on a line of its own, followed by a comment
// saying what it is, so that the file reads back through readRunParameters to exactly the
// values written.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

#include "common/records.h"

namespace velkonar {

// Comments beyond the standard ones; any may be left empty.
struct InputFileNotes {
    std::vector<std::string> relationships;  // per relationship, e.g. "FS, full sibs"
    std::string loci;                        // after "number of loci"
    std::vector<std::string> locusNames;     // per locus, after "locus i"
    std::vector<std::string> frequencies;    // per locus, after "allele frequencies"
    std::vector<std::string> trailer;        // lines after the last locus (not read back)
};

// Writes `run` and `loci` in the input file's statement order. Reals are written in their
// shortest form that converts back to the same double; names must already be tokens of at
// most their field's width (no blanks, commas or quotes). Each locus's frequencies stand on
// one line, so its comment cannot be taken for a value.
void writeRunInput(std::ostream& out, const RunParameters& run, const std::vector<LocusData>& loci,
                   const InputFileNotes& notes);

// The shortest decimal form of `value` that reads back as the same double, in fixed
// notation unless its exponent is below -4 or beyond its digits (as %g).
std::string shortestReal(double value);

}  // namespace velkonar
