// Runs the velkonar executable as a user does: in a folder of its own, with a standard input,
// its standard output and error captured, and its exit status as a shell reports it.
#pragma once

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "cli/whole_run_util.h"

namespace velkonar::wholerun {

struct ProgramRun {
    int status = -1;  // exit status, or 128 + signal
    std::string out, err;
};

// Starts the program in `folder` with stdin from `stdinText`; stdout and stderr go to files
// in `io` (never in `folder`, whose listing the tests check).
inline pid_t startProgram(const fs::path& folder, const fs::path& io, const std::vector<std::string>& args,
                   const std::string& stdinText) {
    writeFile(io / "stdin", stdinText);
    const std::string in = (io / "stdin").string(), out = (io / "stdout").string(),
                      err = (io / "stderr").string(), dir = folder.string();
    std::vector<std::string> argvText = {VELKONAR_BINARY};
    argvText.insert(argvText.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : argvText) argv.push_back(a.data());
    argv.push_back(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        const int i = open(in.c_str(), O_RDONLY);
        const int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (i < 0 || o < 0 || e < 0 || chdir(dir.c_str()) != 0) _exit(127);
        dup2(i, 0);
        dup2(o, 1);
        dup2(e, 2);
        execv(argv[0], argv.data());
        _exit(127);
    }
    return pid;
}

// The exit status, or 128 + the signal that killed the process (as a shell reports it);
// `killed` tells the two apart.
inline int waitStatus(pid_t pid, bool* killed = nullptr) {
    int raw = 0;
    if (waitpid(pid, &raw, 0) != pid) return -1;
    if (killed) *killed = WIFSIGNALED(raw);
    if (WIFEXITED(raw)) return WEXITSTATUS(raw);
    if (WIFSIGNALED(raw)) return 128 + WTERMSIG(raw);
    return -1;
}

inline ProgramRun runProgram(const fs::path& folder, const std::vector<std::string>& args,
                      const std::string& stdinText = "") {
    TempDir io;
    const pid_t pid = startProgram(folder, io.path(), args, stdinText);
    ProgramRun run;
    run.status = waitStatus(pid);
    run.out = readFile(io / "stdout");
    run.err = readFile(io / "stderr");
    return run;
}

}  // namespace velkonar::wholerun
