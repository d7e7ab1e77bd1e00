// The ways a run ends early. Routines deep in the analyses never return an error: they
// throw one of these, and only the driver (and main) catch them.
#pragma once

#include <stdexcept>
#include <string>

namespace velkonar {

// Exit statuses of the program.
enum ExitStatus : int {
    kExitSuccess = 0,
    kExitDataError = 1,       // unreadable or inconsistent input, rejected locus
    kExitUsage = 2,           // bad command-line options
    kExitRefused = 3,         // a yes/no question answered no (or not answerable)
    kExitNumericFailure = 4,  // a numerical routine failed
    kExitOutputError = 5,     // results file could not be written, memory exhausted
    kExitInterrupted = 130,   // interrupted by a signal
};

// A numerical routine met a fault. The driver shows `message` as a free-form console line
// (one leading blank), waits `pauseSeconds` of processor time and ends the run.
struct NumericFailure : std::runtime_error {
    explicit NumericFailure(const std::string& message, float pause = 1.0f)
        : std::runtime_error(message), pauseSeconds(pause) {}
    float pauseSeconds;
};

// Memory for an analysis could not be had. `task` names the analysis and the locus,
// `bytes` is the estimate of what it needed.
struct OutOfMemory : std::runtime_error {
    OutOfMemory(const std::string& task, double bytes)
        : std::runtime_error(task), estimatedBytes(bytes) {}
    double estimatedBytes;
};

// Thrown by the stop operations after they have done their console work. Only main turns
// it into the process's exit status.
struct RunStopped : std::exception {
    explicit RunStopped(int status) : exitStatus(status) {}
    const char* what() const noexcept override { return "run stopped"; }
    int exitStatus;
};

}  // namespace velkonar
