// The input file read on the console: the reader's questions asked, its fault shown, and
// the run ended the way each fault ends it.
#pragma once

#include <iosfwd>
#include <string>
#include <string_view>

#include "cli/console.h"
#include "input_file/input.h"

namespace velkonar {

// Reads the input file (input_file/input.h) and returns it when it is accepted. Otherwise
// asks the questions in order (askToProceed: an answer no ends the run), shows the fault's
// lines (diagnostics on console.err) and ends the run: a data error through
// stopOnDataError, a rejected locus through pauseAndStop (2 s), a missing file through
// waitForKeyAndStop, each with kExitDataError.
RunInput readRunParameters(std::istream& file, std::string_view fileName, Console& console);

RunInput readRunParametersFromPath(const std::string& path, Console& console,
                                   std::string_view shownName = "VELKONAR.DAT");

// The same for a reading already made.
RunInput acceptOrStop(InputReading reading, Console& console);

}  // namespace velkonar
