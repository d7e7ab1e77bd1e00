// How the genotype subcommands (pairs, simulate) end on a failure: each kind of failure its
// message, prefixed with the command's name, and its exit status.
#pragma once

#include <ostream>
#include <string>
#include <type_traits>

namespace velkonar {

// A stage that has said why already ends the command with this status.
struct SubcommandStopped {
    int status;
};

// Runs `stages` (returning the exit status), turning the failures they may end with into
// "velkonar COMMAND: ..." on `err` and the documented status.
int runSubcommandStages(const std::string& command, std::ostream& err, int (*stages)(void*),
                        void* context);

template <class Stages>
int runSubcommandStages(const std::string& command, std::ostream& err, Stages&& stages) {
    using Callable = std::remove_reference_t<Stages>;
    return runSubcommandStages(
        command, err, [](void* c) { return (*static_cast<Callable*>(c))(); },
        static_cast<void*>(&stages));
}

}  // namespace velkonar
