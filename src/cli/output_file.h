// Writing a file so that it is never left half-written: the text goes to a temporary file
// in the same folder, which is renamed into place only when complete. An interrupted run
// (SIGINT, SIGTERM) removes the temporary file and leaves nothing behind.
#pragma once

#include <functional>
#include <iosfwd>
#include <string>

namespace velkonar {

// What to do when the target already exists.
enum class ExistingFile { Replace, Keep };

// Writes the file at `path` through `write`. Returns an empty string on success, otherwise
// the reason it failed (the target is then unchanged and no temporary file remains). With
// ExistingFile::Keep a target that exists, even one made while writing, is left alone and
// the reason is kFileExists.
std::string writeFileAtomically(const std::string& path,
                                const std::function<void(std::ostream&)>& write,
                                ExistingFile existing = ExistingFile::Replace);

inline constexpr const char* kFileExists = "the file exists";

// Installs the handlers of SIGINT and SIGTERM that remove a temporary file being written
// and end the process with status 128 + signal.
void installInterruptCleanup();

}  // namespace velkonar
