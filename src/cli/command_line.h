// The command line of velkonar. With no arguments the run is the classic dialogue.
#pragma once

#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include "cli/run_command.h"

namespace velkonar {

struct CommandLine {
    RunOptions options;
    bool batch = false;
    bool assumeYes = false;
    std::optional<int> exitNow;        // --help, --version or an error: exit with this status
};

// Parses argv. Help and version text go to `out`; an error is one line on `err` naming the
// option and what is wrong, with exitNow = 2.
CommandLine parseCommandLine(const std::vector<std::string>& args, std::ostream& out,
                             std::ostream& err);

}  // namespace velkonar
