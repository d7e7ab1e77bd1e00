// A genotype file opened once for reading through htslib: a path, or "-" for standard input;
// plain, gzip-compressed or bgzipped, which is told from the content. Text is read line by
// line through BGZF (which reads plain files as they are); VCF and BCF go to htslib's own
// reader from the same open stream.
//
// Format detection reads lines ahead, and what it read is read again: the lines read after
// keepLines() are kept until rewind(), so that standard input and pipes, which can be read
// only once, give the readers the same bytes that detection saw.
//
// Lines end at LF, or at a CR that no LF follows (files of old Mac programs); a UTF-8 byte
// order mark opening a plain file is skipped. UTF-16 text is refused: its every other byte
// is 0, which no reader could make sense of.
#pragma once

#include <htslib/hts.h>
#include <htslib/kstring.h>

#include <cstddef>
#include <string>
#include <string_view>

struct hFILE;
struct BGZF;

namespace velkonar::genotypes {

class TextInput {
public:
    // Opens `path` ("-": standard input) and looks at its first bytes (without consuming
    // them, but for a UTF-8 byte order mark). Throws GenotypeInputError when it cannot be
    // opened, or holds UTF-16 text.
    static TextInput open(const std::string& path);
    // The lines of `text`, as a file named `name` in diagnostics (for tests and fuzzers).
    static TextInput fromText(std::string name, std::string text);

    TextInput(TextInput&& other) noexcept;
    TextInput& operator=(TextInput&& other) noexcept;
    TextInput(const TextInput&) = delete;
    TextInput& operator=(const TextInput&) = delete;
    ~TextInput();

    // How diagnostics name the input: its path, or "standard input".
    const std::string& name() const { return name_; }
    // The path as given ("-" for standard input).
    const std::string& path() const { return path_; }
    // Standard input, a pipe or anything else that cannot be opened again by its path.
    bool isStream() const { return stream_; }
    // Whether htslib takes the content for VCF or BCF (plain or compressed).
    bool holdsVariantData() const;
    // The format as htslib detected it from the first bytes.
    const htsFormat& htslibFormat() const { return format_; }

    // The first bytes of the content, decompressed, without reading them: at most `n`, fewer
    // when the file or its first block is shorter, none when it cannot be read (which reading
    // then reports). Only before the first line; the view holds until then.
    std::string_view peek(std::size_t n);

    // The next line, without its LF (a CR before the LF is left to the caller); false at the
    // end. A read error (damaged compressed data, say) or UTF-16 text throws
    // GenotypeInputError. The view holds until the next call.
    bool nextLine(std::string_view& line);

    // From the start of the input, keeps the lines read until rewind(), which goes back to the
    // start: the kept lines are read again, then the input goes on. Only before the first line.
    void keepLines();
    void rewind();

    // The open stream for htslib's VCF reader, which reads it from the start; the input is
    // then closed. Only before the first line. Null for text held in memory.
    hFILE* takeStream();
    // Closes the input now (the destructor does it otherwise).
    void close();

private:
    TextInput() = default;
    void openText();
    // The next line as stored, up to its LF.
    bool nextRawLine(std::string_view& line);
    void checkEncoding(std::string_view firstLine) const;

    std::string path_;
    std::string name_;
    bool stream_ = false;
    htsFormat format_{};
    hFILE* hfile_ = nullptr;  // until the text is read (then BGZF owns it) or the stream taken
    BGZF* bgzf_ = nullptr;
    kstring_t line_{0, 0, nullptr};  // BGZF's last line
    bool started_ = false;  // a line was read
    bool keeping_ = false;
    bool replaying_ = false;
    bool inMemory_ = false;
    std::string kept_;
    std::size_t replayAt_ = 0;
    bool encodingChecked_ = false;
    // A stored line with CRs inside, handed on a CR-ended piece at a time.
    std::string crLine_;
    std::size_t crAt_ = 0;
    bool splittingCr_ = false;
};

// Whether the bytes that open a file are UTF-16 text: a UTF-16 byte order mark, or a 0 in
// every other byte.
bool looksLikeUtf16(std::string_view start);

}  // namespace velkonar::genotypes
