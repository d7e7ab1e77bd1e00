#include "cli/output_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>

namespace velkonar {
namespace {

// The one piece of process-wide state: a signal handler can only reach what is global.
// It holds the temporary file being written, if any, so the handler can remove it.
char gTemporaryPath[4096];
std::atomic<bool> gTemporaryActive{false};

extern "C" void removeTemporaryAndExit(int signal) {
    if (gTemporaryActive.load()) unlink(gTemporaryPath);
    _exit(128 + signal);
}

std::string folderOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash + 1);
}

std::string baseOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

std::string creationObstacle(const std::string& path) {
    if (path.empty()) return "the file name is empty";
    if (path.back() == '/') return "the name ends in a folder, not a file";
    std::error_code ignored;
    if (std::filesystem::is_directory(path, ignored)) return "it is a folder";
    const std::string folder = folderOf(path);
    std::string shown = folder;
    if (shown.size() > 1 && shown.back() == '/') shown.pop_back();
    if (!std::filesystem::exists(folder, ignored)) return "the folder " + shown + " does not exist";
    if (!std::filesystem::is_directory(folder, ignored)) return shown + " is not a folder";
    if (access(folder.c_str(), W_OK | X_OK) != 0) return "the folder " + shown + " is not writable";
    return "";
}

bool sameFile(const std::string& a, const std::string& b) {
    struct stat first {}, second {};
    const bool firstExists = stat(a.c_str(), &first) == 0;
    const bool secondExists = stat(b.c_str(), &second) == 0;
    if (firstExists && secondExists)
        return first.st_dev == second.st_dev && first.st_ino == second.st_ino;
    if (firstExists != secondExists) return false;
    namespace fs = std::filesystem;
    std::error_code firstError, secondError;
    const fs::path firstPath = fs::weakly_canonical(fs::absolute(a, firstError), firstError);
    const fs::path secondPath = fs::weakly_canonical(fs::absolute(b, secondError), secondError);
    return !firstError && !secondError && firstPath == secondPath;
}

std::string sameFileClash(const std::vector<CommandFile>& files) {
    for (std::size_t i = 0; i < files.size(); ++i) {
        if (!files[i].written) continue;
        for (std::size_t j = 0; j < files.size(); ++j) {
            // Each pair of written files is looked at once; an input against every output.
            if (j == i || (files[j].written && j > i)) continue;
            if (!sameFile(files[i].path, files[j].path)) continue;
            const CommandFile& earlier = files[j];
            return files[i].role + " " + files[i].path + " and " + earlier.role + " " +
                   earlier.path + " are the same file" +
                   (earlier.written ? "; give each output a file of its own"
                                    : "; writing it would replace an input");
        }
    }
    return "";
}

void installInterruptCleanup() {
    struct sigaction action {};
    action.sa_handler = removeTemporaryAndExit;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

std::string writeFileAtomically(const std::string& path,
                                const std::function<void(std::ostream&)>& write,
                                ExistingFile existing) {
    if (path.empty()) return "the file name is empty";
    std::string pattern = folderOf(path);
    if (pattern.back() != '/') pattern += '/';
    pattern += "." + baseOf(path) + ".XXXXXX";
    if (pattern.size() >= sizeof gTemporaryPath) return "the file name is too long";

    // Block the signals while the temporary file is being registered, so the handler never
    // sees a half-copied name.
    sigset_t block, previous;
    sigemptyset(&block);
    sigaddset(&block, SIGINT);
    sigaddset(&block, SIGTERM);
    sigprocmask(SIG_BLOCK, &block, &previous);
    std::memcpy(gTemporaryPath, pattern.c_str(), pattern.size() + 1);
    const int fd = mkstemp(gTemporaryPath);
    const int openError = errno;
    if (fd >= 0) gTemporaryActive.store(true);
    sigprocmask(SIG_SETMASK, &previous, nullptr);
    if (fd < 0) return std::strerror(openError);
    close(fd);
    // mkstemp creates the file readable by its owner only; a results file gets the
    // permissions any new file of the user would get.
    const mode_t mask = umask(0);
    umask(mask);
    chmod(gTemporaryPath, 0666 & ~mask);

    std::string failure;
    {
        std::ofstream stream(gTemporaryPath, std::ios::out | std::ios::trunc);
        if (!stream) failure = std::strerror(errno);
        if (failure.empty()) {
            try {
                write(stream);
            } catch (...) {
                // Whatever stops the writing, no partial file may stay behind.
                stream.close();
                unlink(gTemporaryPath);
                gTemporaryActive.store(false);
                throw;
            }
            stream.close();
            if (!stream) failure = "writing failed (disk full?)";
        }
    }
    if (failure.empty() && existing == ExistingFile::Replace &&
        std::rename(gTemporaryPath, path.c_str()) != 0)
        failure = std::strerror(errno);
    // A hard link never replaces its target, so a file made meanwhile is kept too. Where
    // the file system has no hard links, a check before the rename has to do.
    if (failure.empty() && existing == ExistingFile::Keep) {
        if (link(gTemporaryPath, path.c_str()) == 0) {
            unlink(gTemporaryPath);
        } else if (errno == EEXIST) {
            failure = kFileExists;
        } else if (errno != EPERM && errno != ENOTSUP && errno != EOPNOTSUPP) {
            failure = std::strerror(errno);
        } else if (access(path.c_str(), F_OK) == 0) {
            failure = kFileExists;
        } else if (std::rename(gTemporaryPath, path.c_str()) != 0) {
            failure = std::strerror(errno);
        }
    }

    sigprocmask(SIG_BLOCK, &block, &previous);
    if (!failure.empty()) unlink(gTemporaryPath);
    gTemporaryActive.store(false);
    sigprocmask(SIG_SETMASK, &previous, nullptr);
    return failure;
}

}  // namespace velkonar
