// Writing a file so that it is never left half-written: the text goes to a temporary file
// in the same folder, which is renamed into place only when complete. An interrupted run
// (SIGINT, SIGTERM) removes the temporary file and leaves nothing behind.
#pragma once

#include <functional>
#include <iosfwd>
#include <string>

namespace velkonar {

// Writes the file at `path` through `write`. Returns an empty string on success, otherwise
// the reason it failed (the target is then unchanged and no temporary file remains).
std::string writeFileAtomically(const std::string& path,
                                const std::function<void(std::ostream&)>& write);

// Installs the handlers of SIGINT and SIGTERM that remove a temporary file being written
// and end the process with status 128 + signal.
void installInterruptCleanup();

}  // namespace velkonar
