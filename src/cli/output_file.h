// Writing a file so that it is never left half-written: the text goes to a temporary file
// in the same folder, which is renamed into place only when complete. An interrupted run
// (SIGINT, SIGTERM) removes the temporary file and leaves nothing behind.
#pragma once

#include <functional>
#include <iosfwd>
#include <string>
#include <vector>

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

// Why a file could not be written at `path`, as far as can be told without writing: an empty
// name, a folder that does not exist or is not writable, or a path that names a folder.
// Empty when it can be created.
std::string creationObstacle(const std::string& path);

// True when the two paths name one file: the same device and inode where both exist, the
// same absolute path with "." and ".." resolved where neither does.
bool sameFile(const std::string& a, const std::string& b);

// A file a command reads or writes, named by what it is for ("the input file", "--tsv").
struct CommandFile {
    std::string role;
    std::string path;
    bool written = false;
};

// The first file written that is the same file as an input or as another written file, as
// a message naming both; empty when there is none.
std::string sameFileClash(const std::vector<CommandFile>& files);

// Installs the handlers of SIGINT and SIGTERM that remove a temporary file being written
// and end the process with status 128 + signal.
void installInterruptCleanup();

}  // namespace velkonar
