/*
 * Opens an input through htslib, settles its compression and encoding, and then serves it as lines
 * or gives the raw stream away. The handle has one owner at a time: `hfile_` until openText()
 * passes it to `bgzf_` or takeStream() hands it to the caller. Lines come from nextRawLine(),
 * which draws on kept text or on BGZF, and nextLine() splits them further at lone CRs. The first
 * nextLine() sets `started_`, after which peek(), takeStream() and, for input not held in memory,
 * keepLines() are refused.
 */
#include "genotypes/text_input.h"

#include <htslib/bgzf.h>
#include <htslib/hfile.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "genotypes/genotype_data.h"

namespace velkonar::genotypes {
namespace {

constexpr std::string_view kUtf8Mark = "\xEF\xBB\xBF";
constexpr const char* kUtf16Refused = "the file is UTF-16 text, which is not read: save it as UTF-8 (or ASCII) text";

}  // namespace

bool looksLikeUtf16(std::string_view start) {
    if (start.starts_with("\xFF\xFE") || start.starts_with("\xFE\xFF")) return true;
    // ASCII text in UTF-16 leaves a 0 in every other byte, high bytes first or last.
    const std::size_t n = std::min<std::size_t>(start.size(), 64);
    // With a single byte, `oddZero` would stay true without any byte having been tested.
    if (n < 2) return false;
    bool evenZero = true, oddZero = true;
    // Each flag survives only if all bytes at its positions are 0. "A\0B\0" leaves `oddZero` alone
    // true, so the flags differ and the text counts as UTF-16; plain ASCII clears both, and a run
    // of zeros clears neither.
    for (std::size_t i = 0; i < n; ++i) (i % 2 == 0 ? evenZero : oddZero) &= start[i] == '\0';
    return evenZero != oddZero;
}

TextInput TextInput::open(const std::string& path) {
    // The handle is stored in this object as soon as it is opened, so an error thrown further down
    // closes it through the destructor.
    TextInput input;
    input.path_ = path;
    const bool standardInput = path == "-";
    input.name_ = standardInput ? "standard input" : path;
    struct stat info {};
    // Anything stat cannot confirm to be a regular file is treated as a stream.
    input.stream_ = standardInput || stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode);
    // Cleared so that the message below cannot report a stale error; if hopen sets none, ENOENT is
    // reported.
    errno = 0;
    input.hfile_ = hopen(path.c_str(), "r");
    if (!input.hfile_)
        inputError(input.name_, 0, std::string("cannot open the file (") +
                                       std::strerror(errno ? errno : ENOENT) + ")");
    if (hts_detect_format2(input.hfile_, path.c_str(), &input.format_) < 0)
        inputError(input.name_, 0, std::string("the file could not be read (") + std::strerror(errno) + ")");
    // Only uncompressed bytes can be judged here. Compressed text gets its encoding check in
    // nextLine(), on its first line that is not empty.
    if (input.format_.compression == no_compression) {
        char start[64];
        // hpeek leaves the bytes in the stream. A negative result, a failed read, becomes an empty
        // view here.
        const ssize_t peeked = hpeek(input.hfile_, start, sizeof start);
        const std::string_view bytes(start, peeked > 0 ? static_cast<std::size_t>(peeked) : 0);
        if (looksLikeUtf16(bytes)) inputError(input.name_, 0, kUtf16Refused);
        // htslib takes a VCF behind a byte order mark for text of no known format.
        if (bytes.starts_with(kUtf8Mark)) {
            // Really consumes the three bytes, so that detection runs again on what follows and
            // later readers start after the mark.
            char mark[3];
            if (hread(input.hfile_, mark, sizeof mark) != sizeof mark ||
                hts_detect_format2(input.hfile_, path.c_str(), &input.format_) < 0)
                inputError(input.name_, 0, std::string("the file could not be read (") + std::strerror(errno) + ")");
        }
    }
    return input;
}

// Text in memory is treated as a replay from the start: `kept_` holds all of it, and `inMemory_`
// keeps nextRawLine() from turning to BGZF when it runs out.
TextInput TextInput::fromText(std::string name, std::string text) {
    TextInput input;
    // Copied before the next statement moves from `name`.
    input.path_ = name;
    input.name_ = std::move(name);
    input.stream_ = true;
    input.inMemory_ = true;
    input.replaying_ = true;
    input.kept_ = std::move(text);
    input.format_.category = unknown_category;
    input.format_.format = text_format;
    return input;
}

// The member initialisers run first, so the close() inside the assignment finds null handles and
// does nothing.
TextInput::TextInput(TextInput&& other) noexcept { *this = std::move(other); }

TextInput& TextInput::operator=(TextInput&& other) noexcept {
    if (this == &other) return *this;
    // Releases what this object holds before its handles are overwritten.
    close();
    path_ = std::move(other.path_);
    name_ = std::move(other.name_);
    stream_ = other.stream_;
    format_ = other.format_;
    // The handles and the line buffer are exchanged for null, so that the destructor of `other`
    // does not release them a second time.
    hfile_ = std::exchange(other.hfile_, nullptr);
    bgzf_ = std::exchange(other.bgzf_, nullptr);
    line_ = std::exchange(other.line_, kstring_t{0, 0, nullptr});
    started_ = other.started_;
    keeping_ = other.keeping_;
    replaying_ = other.replaying_;
    inMemory_ = other.inMemory_;
    kept_ = std::move(other.kept_);
    replayAt_ = other.replayAt_;
    encodingChecked_ = other.encodingChecked_;
    crLine_ = std::move(other.crLine_);
    crAt_ = other.crAt_;
    splittingCr_ = other.splittingCr_;
    return *this;
}

TextInput::~TextInput() { close(); }

// May be called repeatedly, as each handle is set to null once released. After openText() `hfile_`
// is null, so the stream is closed once, by BGZF.
void TextInput::close() {
    if (bgzf_) bgzf_close(bgzf_);
    if (hfile_ && hclose(hfile_) != 0) {
        // Nothing was written; a failing close loses nothing.
    }
    bgzf_ = nullptr;
    hfile_ = nullptr;
    // htslib grows this buffer with the C allocator, hence free; a null pointer is allowed.
    std::free(line_.s);
    line_ = kstring_t{0, 0, nullptr};
}

bool TextInput::holdsVariantData() const { return format_.format == vcf || format_.format == bcf; }

// The caller owns the returned stream. The result is null too if peek() came first, because that
// passes the handle to BGZF.
hFILE* TextInput::takeStream() {
    if (started_) inputError(name_, 0, "the file was read before it reached the VCF reader");
    return std::exchange(hfile_, nullptr);
}

std::string_view TextInput::peek(std::size_t n) {
    if (started_) inputError(name_, 0, "the file was read before its first bytes were looked at");
    if (inMemory_) return std::string_view(kept_).substr(0, n);
    if (!bgzf_) openText();
    // Loads the first block without consuming it; its bytes are those the lines start from.
    if (bgzf_peek(bgzf_) < 0) return {};
    // What is left of the current block: of a 100-byte block with nothing consumed, a request for
    // 4096 bytes gets 100.
    const auto available = static_cast<std::size_t>(bgzf_->block_length - bgzf_->block_offset);
    return {static_cast<const char*>(bgzf_->uncompressed_block) + bgzf_->block_offset, std::min(n, available)};
}

void TextInput::openText() {
    if (!hfile_) inputError(name_, 0, "the file could not be read");
    // BGZF does not decode these formats and would pass their bytes on as if they were text.
    if (format_.compression == bzip2_compression || format_.compression == xz_compression ||
        format_.compression == zstd_compression)
        inputError(name_, 0,
                   std::string("the file is ") +
                       (format_.compression == bzip2_compression ? "bzip2"
                        : format_.compression == xz_compression  ? "xz"
                                                                 : "zstd") +
                       "-compressed; only gzip and bgzip data are read: decompress it first");
    bgzf_ = bgzf_hopen(hfile_, "r");
    if (!bgzf_) inputError(name_, 0, "the file could not be read");
    // Cleared only after the check, so that on failure close() still releases the handle.
    hfile_ = nullptr;  // BGZF closes it
    // htslib tells gzip data by its first bytes; BGZF reads data whose gzip header it cannot
    // use as plain text.
    if ((format_.compression == gzip || format_.compression == bgzf) && !bgzf_->is_compressed)
        inputError(name_, 0, "the file starts as gzip data but cannot be decompressed");
}

bool TextInput::nextLine(std::string_view& line) {
    // Set before the read, so an attempt that fails or finds the end counts as a start too.
    started_ = true;
    if (!splittingCr_) {
        if (!nextRawLine(line)) return false;
        // One check per input, which a rewind does not repeat. Empty lines are passed over, as
        // they tell nothing about the encoding.
        if (!encodingChecked_ && !line.empty()) {
            checkEncoding(line);
            encodingChecked_ = true;
        }
        const std::size_t cr = line.find('\r');
        // A CR that ends the line is the CR of a CRLF, which LineReader drops.
        if (cr == std::string_view::npos || cr + 1 == line.size()) return true;
        crLine_.assign(line);
        crAt_ = 0;
        splittingCr_ = true;
    }
    // "a\rb\rc" gives a, b and c, with `crAt_` moving to 2, 4 and 5. "a\rb\r" gives only a and b:
    // after b, `crAt_` is 4, the full length, and splitting stops.
    const std::string_view rest = std::string_view(crLine_).substr(crAt_);
    const std::size_t cr = rest.find('\r');
    line = rest.substr(0, cr);
    crAt_ += cr == std::string_view::npos ? rest.size() : cr + 1;
    // A CR at the very end ends the last piece, and opens none.
    if (cr == std::string_view::npos || crAt_ == crLine_.size()) splittingCr_ = false;
    return true;
}

void TextInput::checkEncoding(std::string_view firstLine) const {
    if (looksLikeUtf16(firstLine)) inputError(name_, 0, kUtf16Refused);
}

bool TextInput::nextRawLine(std::string_view& line) {
    if (replaying_) {
        // For "x\ny" the first call returns x and moves `replayAt_` to 2; the second finds no LF,
        // returns y and moves it to 3, the end.
        if (replayAt_ < kept_.size()) {
            const std::size_t end = kept_.find('\n', replayAt_);
            const std::size_t stop = end == std::string::npos ? kept_.size() : end;
            line = std::string_view(kept_).substr(replayAt_, stop - replayAt_);
            replayAt_ = end == std::string::npos ? kept_.size() : end + 1;
            return true;
        }
        if (inMemory_) return false;
        replaying_ = false;
        // The swap gives the memory back, which clear() need not do.
        std::string().swap(kept_);
    }
    if (inMemory_) return false;
    if (!bgzf_) openText();
    const int read = bgzf_getline(bgzf_, '\n', &line_);
    // bgzf_getline returns -1 at the end and less on an error; `errcode` is looked at as well, so
    // that an error behind a -1 is not taken for the end.
    if (read < -1 || (read == -1 && bgzf_->errcode))
        inputError(name_, 0, bgzf_->is_compressed ? "the file could not be read (damaged or truncated compressed data)"
                                                  : "the file could not be read");
    if (read == -1) return false;
    line = std::string_view(line_.s, line_.l);
    // Kept as read, before any split at CRs, so a replay passes through the same splitting. A last
    // line without LF gains one here, which yields the same lines again.
    if (keeping_) {
        kept_.append(line);
        kept_ += '\n';
    }
    return true;
}

void TextInput::keepLines() {
    // Nothing to do, as the whole text is kept anyway.
    if (inMemory_) return;
    if (started_) inputError(name_, 0, "lines can be kept only from the start of the file");
    keeping_ = true;
}

void TextInput::rewind() {
    // Drops the unread pieces of a line split at CRs, which would otherwise come out before the
    // first line.
    splittingCr_ = false;
    if (inMemory_) {
        replayAt_ = 0;
        return;
    }
    // Works once per keepLines() for a file or stream: `keeping_` is cleared below, and lines read
    // from then on are not kept.
    if (!keeping_) inputError(name_, 0, "the file cannot be read again");
    keeping_ = false;
    replaying_ = true;
    replayAt_ = 0;
}

}  // namespace velkonar::genotypes
