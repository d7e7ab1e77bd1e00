// Files the genotype tests write compressed, and standard input fed from text: what the
// front door reads besides plain files.
#pragma once

#include <htslib/bgzf.h>
#include <unistd.h>

#include <csignal>
#include <stdexcept>
#include <string>
#include <thread>

namespace velkonar::testing {

enum class Compression { Gzip, Bgzf };

// Writes `text` to `path` as `gzip -c` (one gzip member) or as `bgzip` does.
inline std::string writeCompressed(const std::string& path, const std::string& text, Compression compression) {
    BGZF* out = bgzf_open(path.c_str(), compression == Compression::Gzip ? "wg" : "w");
    if (!out) throw std::runtime_error("cannot write " + path);
    const bool written = bgzf_write(out, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    if (bgzf_close(out) != 0 || !written) throw std::runtime_error("cannot write " + path);
    return path;
}

// Runs `read` with standard input a pipe that another thread fills with `bytes`, as in
// `cat FILE | velkonar init -`: it can be read only once, and not sought. Standard input is
// put back afterwards.
template <typename Read>
auto withStandardInput(const std::string& bytes, Read&& reader) {
    // A reader that closes standard input early makes the writer's next write fail, not kill.
    std::signal(SIGPIPE, SIG_IGN);
    int ends[2];
    if (pipe(ends) != 0) throw std::runtime_error("pipe failed");
    const int saved = dup(STDIN_FILENO);
    dup2(ends[0], STDIN_FILENO);
    close(ends[0]);
    std::thread writer([&bytes, fd = ends[1]] {
        std::size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
            if (n <= 0) break;
            done += static_cast<std::size_t>(n);
        }
        close(fd);
    });
    struct Restore {
        int saved;
        std::thread& writer;
        ~Restore() {
            // A reader that stops early leaves the writer blocked: empty the pipe for it.
            char sink[4096];
            while (::read(STDIN_FILENO, sink, sizeof sink) > 0) {
            }
            writer.join();
            dup2(saved, STDIN_FILENO);
            close(saved);
        }
    } restore{saved, writer};
    return reader();
}

}  // namespace velkonar::testing
