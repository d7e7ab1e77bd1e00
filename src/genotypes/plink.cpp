/*
 * Turns a PLINK fileset into GenotypeData. The public readPlink() overloads differ only in where
 * the .bed comes from and what they refuse; each path ends in readFileset(). There the .fam is
 * parsed first, since its individuals fix the width of a .bed row, then the .bim, which creates
 * the loci, and last the .bed, whose calls fill those loci. A .bed holds no names, so the three
 * are joined by order alone: row v belongs to the v-th variant of the .bim and the i-th call of a
 * row to the i-th individual of the .fam. readBedStart() must run once on a BedBytes before
 * readFileset(), which goes on reading at byte 3.
 */
#include "genotypes/plink.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "genotypes/individual_ids.h"
#include "genotypes/text_lines.h"

namespace velkonar::genotypes {
namespace {

// The .bed is read this many bytes at a time (whole variants, at least one).
constexpr std::size_t kBlockBytes = std::size_t{1} << 20;
// A fileset read from anything but its own files (standard input, a pipe, gzip data).
constexpr const char* kFilesetAdvice =
    "a PLINK fileset is read from its plain .bed, .bim and .fam files: give the path of the .bed "
    "or the fileset's prefix";

bool isNoAllele(std::string_view allele) { return allele == "0" || allele == "."; }

// "%02x" pads to two digits, so 5 gives "0x05"; these four characters and the terminator fit the
// buffer.
std::string hexByte(unsigned char byte) {
    char text[8];
    std::snprintf(text, sizeof text, "0x%02x", static_cast<unsigned>(byte));
    return text;
}

// ---- the .fam

struct FamLine {
    // Own copies of the text: chooseIndividuals() keys its maps by views into these strings, so
    // the vector must not change while it runs.
    std::string fid, iid;
    std::int64_t line = 0;
};

// Blank lines add no entry, so the size of the result, not a line number, is the individual count
// the .bed is laid out by. The file's line number is kept beside each entry for messages.
std::vector<FamLine> readFam(TextInput& in) {
    LineReader lines(in);
    std::vector<FamLine> fam;
    std::vector<std::string_view> fields;
    while (lines.next()) {
        if (trim(lines.line()).empty()) continue;
        splitBlanks(lines.line(), fields);
        // The count must be exactly 6, though only FID and IID are used: the last four fields are
        // not looked at.
        if (fields.size() != 6)
            lines.fail("expected 6 fields (FID IID father mother sex phenotype), found " +
                       std::to_string(fields.size()));
        fam.push_back({std::string(fields[0]), std::string(fields[1]), lines.number()});
    }
    // Also keeps readCalls() from dividing by zero: no individuals would mean rows of 0 bytes.
    if (fam.empty()) inputError(in.name(), 0, "no individuals: the file has no line");
    return fam;
}

// Which individuals of the .fam are read, in .fam order, with their ids and populations.
std::vector<std::uint32_t> chooseIndividuals(const std::string& famName, const std::vector<FamLine>& fam,
                                             const ReaderOptions& options, GenotypeData& data) {
    // One IID in two families: plink tells them apart by the FID, and so must the ids.
    std::unordered_map<std::string_view, std::string_view> familyOf;
    // The first line that gives an already seen IID under another FID; null when there is none.
    // One such line is enough to rename everyone, so the search stops there.
    const FamLine* repeated = nullptr;
    for (const FamLine& f : fam) {
        // try_emplace() keeps the first FID seen for an IID. The same FID and IID given twice is
        // no conflict here; ids.add() below deals with it.
        const auto [where, added] = familyOf.try_emplace(f.iid, f.fid);
        if (!added && where->second != f.fid) {
            repeated = &f;
            break;
        }
    }
    if (repeated)
        data.notes.push_back(famName + ": individual id " + genotypes::quoted(repeated->iid) +
                             " is given in families " + genotypes::quoted(familyOf.at(repeated->iid)) + " and " +
                             genotypes::quoted(repeated->fid) + " (line " + std::to_string(repeated->line) +
                             "), so every individual is named FID_IID (" + repeated->fid + "_" + repeated->iid + ")");

    // Both must hold for the whole file to mean "no populations". FIDs 0, 0 leave allZero true,
    // and lines "a a", "b b" leave allOwn true; lines "0 x" and "b b" clear both, so "0" and "b"
    // become populations.
    bool allZero = true, allOwn = true;
    for (const FamLine& f : fam) {
        allZero = allZero && f.fid == "0";
        allOwn = allOwn && f.fid == f.iid;
    }
    const bool grouped = !allZero && !allOwn;
    // A selection that cannot be applied is an error, as otherwise every individual would be read
    // in its place.
    if (!options.populations.empty() && !grouped)
        inputError(famName, 0,
                   std::string("no populations to choose from: every FID is ") +
                       (allZero ? "0" : "its individual's IID") + ", so the FIDs group no individuals");

    // By FID: the population's index among those read, or -1.
    std::unordered_map<std::string_view, std::int64_t> readIndex;
    if (grouped) {
        for (const FamLine& f : fam) {
            // Only the first line of a FID decides for it. With FIDs P, Q, P, R and Q not wanted,
            // populationsInFile becomes P, Q, R, populations becomes P, R, and the indices are P
            // 0, Q -1, R 1.
            const auto [where, added] = readIndex.try_emplace(f.fid, -1);
            if (!added) continue;
            data.populationsInFile.push_back(f.fid);
            if (populationWanted(options.populations, f.fid, 0, false)) {
                where->second = static_cast<std::int64_t>(data.populations.size());
                // Pushed after the size was stored as the index: the other way round every index
                // would be one too high.
                data.populations.push_back(f.fid);
            }
        }
        checkPopulationsFound(famName, options.populations, data.populationsInFile, false);
    }

    // Holds positions in `fam`, which are also the positions of the calls in a .bed row. It grows
    // together with individualIds and, when grouped, populationOf, so entry k of each is the same
    // individual.
    std::vector<std::uint32_t> chosen;
    IndividualIds ids;
    for (std::size_t i = 0; i < fam.size(); ++i) {
        const FamLine& f = fam[i];
        // Without groups the 0 only serves to pass the next test; populationOf then stays empty.
        const std::int64_t population = grouped ? readIndex.at(f.fid) : 0;
        if (population < 0) continue;
        std::string id = repeated ? f.fid + "_" + f.iid : f.iid;
        // ids.add() stands first so that it sees every id, even when uniqueIndividuals is off. A
        // line it returns false for is dropped only when that option is on.
        if (!ids.add(id, f.line) && options.uniqueIndividuals) continue;
        data.individualIds.push_back(std::move(id));
        if (grouped) data.populationOf.push_back(static_cast<std::uint32_t>(population));
        chosen.push_back(static_cast<std::uint32_t>(i));
    }
    if (const std::optional<std::string> note = ids.note(famName, options.uniqueIndividuals))
        data.notes.push_back(*note);
    return chosen;
}

// ---- the .bim

struct BimAlleles {
    // Entry v goes with data.loci[v]. The alleles wait here because a locus is given only those
    // its calls turn out to carry, known once the .bed row is read.
    std::string a1, a2;
    std::int64_t line = 0;
};

// strtod() needs a terminated string, which a view does not promise, hence the copy.
std::optional<double> parseCentimorgans(std::string_view text) {
    const std::string copy(text);
    char* end = nullptr;
    // strtod() sets errno on a range error but does not clear it, so an old ERANGE would reject a
    // good number.
    errno = 0;
    const double value = std::strtod(copy.c_str(), &end);
    // The whole text must be used up: "1.5x" stops at the x and is refused. "inf" and "nan" do
    // parse, so they need the isfinite() test.
    if (end != copy.c_str() + copy.size() || errno == ERANGE || !std::isfinite(value)) return std::nullopt;
    return value;
}

bool sameAllele(std::string_view a, std::string_view b) {
    if (a == b) return true;
    // Numbers are one allele whatever their leading zeros (LocusGenotypes::allele()).
    const std::optional<long long> x = parseInteger(a), y = parseInteger(b);
    // Text that is no integer leaves x or y empty, so "A" and "a" stay two alleles while "01" and
    // "1" are one.
    return x && y && *x == *y;
}

std::vector<BimAlleles> readBim(TextInput& in, GenotypeData& data) {
    LineReader lines(in);
    std::vector<BimAlleles> alleles;
    std::vector<std::string_view> fields;
    while (lines.next()) {
        if (trim(lines.line()).empty()) continue;
        splitBlanks(lines.line(), fields);
        if (fields.size() != 6)
            lines.fail("expected 6 fields (chromosome id cM position A1 A2), found " + std::to_string(fields.size()));
        const std::optional<double> centimorgans = parseCentimorgans(fields[2]);
        if (!centimorgans) lines.fail("the genetic position " + genotypes::quoted(fields[2]) + " is no number (cM)");
        const std::optional<long long> position = parseInteger(fields[3]);
        if (!position || *position < 0)
            lines.fail("the position " + genotypes::quoted(fields[3]) + " is no whole number of 0 or more");
        const std::string_view a1 = fields[4], a2 = fields[5];
        // The test is skipped when A1 is none, so a variant with "0" for both alleles gets
        // through; readCalls() then accepts nothing but missing calls for it.
        if (!isNoAllele(a1) && sameAllele(a1, a2)) lines.fail("A1 and A2 are one allele, " + genotypes::quoted(a1));
        const std::string_view chromosome = fields[0] == "0" ? std::string_view() : fields[0];
        // Built from the raw fields, not from `chromosome`, which is empty for "0": an unnamed
        // variant at chromosome 0, position 0 is called "0:0".
        const std::string name =
            fields[1] == "." ? std::string(fields[0]) + ":" + std::string(fields[3]) : std::string(fields[1]);
        // The reference holds only until the next emplace_back(), which may move the loci; it is
        // not used beyond this turn of the loop.
        LocusGenotypes& locus = data.loci.emplace_back(name, AlleleOrder::AsListed);
        locus.setPlace(std::string(chromosome), *position);
        locus.setGeneticPosition(*centimorgans);
        alleles.push_back({std::string(a1), std::string(a2), lines.number()});
    }
    if (alleles.empty()) inputError(in.name(), 0, "no variants: the file has no line");
    // plink writes 0 cM where no genetic map was given: a chromosome of only zeros has none.
    std::unordered_map<std::string, bool> mapped;
    // Needs a full pass before any position is cleared, since a non-zero value may follow zeros.
    // Positions 0, 0, 1.2 on one chromosome are all kept, its zeros included; 0, 0 on another are
    // both cleared. The dereference relies on the loop above having set a position for every
    // locus.
    for (const LocusGenotypes& locus : data.loci) mapped[locus.chromosome()] |= *locus.geneticPosition() != 0.0;
    for (LocusGenotypes& locus : data.loci)
        if (!mapped[locus.chromosome()]) locus.setGeneticPosition(std::nullopt);
    return alleles;
}

// Chromosomes where plink keeps haploid calls as homozygous ones: X (23), Y (24) and MT
// (26); not XY (25), the pseudo-autosomal region, diploid in both sexes.
bool holdsHaploidCalls(std::string_view chromosome) {
    // Turns "chrX" or "CHR23" into "X" or "23". The size must exceed 3, so a bare "chr" is left as
    // it is.
    if (chromosome.size() > 3 && equalsIgnoringCase(chromosome.substr(0, 3), "chr")) chromosome.remove_prefix(3);
    // The whole name has to match, so a longer one such as "X_random" is not counted.
    for (std::string_view name : {"X", "Y", "MT", "M", "23", "24", "26"})
        if (equalsIgnoringCase(chromosome, name)) return true;
    return false;
}

// ---- the .bed

// The .bed's bytes: its file, read block by block, or bytes held in memory.
class BedBytes {
public:
    static BedBytes openFile(const std::string& path) {
        BedBytes bed;
        bed.name_ = path;
        struct stat info {};
        if (stat(path.c_str(), &info) != 0)
            inputError(path, 0, std::string("cannot open the file (") + std::strerror(errno) + ")");
        // Tested before fopen(), which on a named pipe would wait for a writer. A plain file also
        // has a st_size that readCalls() can check.
        if (!S_ISREG(info.st_mode)) inputError(path, 0, std::string("not a plain file; ") + kFilesetAdvice);
        bed.file_.reset(std::fopen(path.c_str(), "rb"));
        if (!bed.file_) inputError(path, 0, std::string("cannot open the file (") + std::strerror(errno) + ")");
        bed.size_ = static_cast<std::uint64_t>(info.st_size);
        return bed;
    }
    // The bytes are viewed, not copied, so they must outlive the returned object.
    static BedBytes inMemory(std::string name, std::string_view bytes) {
        BedBytes bed;
        bed.name_ = std::move(name);
        bed.memory_ = bytes;
        bed.size_ = bytes.size();
        return bed;
    }

    const std::string& name() const { return name_; }
    std::uint64_t size() const { return size_; }
    // Up to `n` bytes into `into`; fewer only at the end of the file.
    std::size_t read(std::uint8_t* into, std::size_t n) {
        // No open file means bytes in memory. at_ never passes the end, so a read there returns 0,
        // as fread() does at the end of a file.
        if (!file_) {
            const std::size_t count = std::min(n, memory_.size() - at_);
            std::memcpy(into, memory_.data() + at_, count);
            at_ += count;
            return count;
        }
        const std::size_t count = std::fread(into, 1, n, file_.get());
        // A short count may mean the end or a failure. Failures are raised here, so a caller that
        // gets fewer bytes knows the data ended.
        if (count < n && std::ferror(file_.get()))
            inputError(name_, 0, std::string("the file could not be read (") + std::strerror(errno) + ")");
        return count;
    }

private:
    // unique_ptr calls this only for a file it holds, so a BedBytes in memory closes nothing.
    struct Closer {
        void operator()(std::FILE* file) const {
            if (std::fclose(file) != 0) {
                // Read only: nothing to lose.
            }
        }
    };
    std::string name_;
    std::unique_ptr<std::FILE, Closer> file_;
    std::string_view memory_;
    std::size_t at_ = 0;
    // The full length, the three opening bytes included, as readCalls() expects it.
    std::uint64_t size_ = 0;
};

void readBedStart(BedBytes& bed) {
    std::array<std::uint8_t, 3> start{};
    const std::size_t got = bed.read(start.data(), start.size());
    // Tested before the .bed's own bytes, which gzip data lacks too: it would otherwise get the
    // vaguer "not a PLINK .bed" message.
    if (got >= 2 && start[0] == 0x1f && start[1] == 0x8b)
        inputError(bed.name(), 0, std::string("the .bed is gzip-compressed; ") + kFilesetAdvice + ", decompressed");
    if (got < 2 || start[0] != 0x6c || start[1] != 0x1b)
        inputError(bed.name(), 0, "not a PLINK .bed: it does not open with the bytes 0x6c 0x1b 0x01");
    // Must precede the mode tests: `start` is filled with zeros, so a missing third byte would
    // look like mode 0x00.
    if (got < 3) inputError(bed.name(), 0, "the .bed ends before its mode byte (0x01)");
    if (start[2] == 0x00)
        inputError(bed.name(), 0,
                   "an individual-major .bed (mode byte 0x00, of plink 1.07 and older), which is not read: "
                   "plink --bfile PREFIX --make-bed writes it variant-major");
    if (start[2] != 0x01)
        inputError(bed.name(), 0, "unknown .bed mode byte " + hexByte(start[2]) + " (0x01, variant-major, is read)");
}

// The four 2-bit calls of a .bed byte, first individual in the low bits: 0 homozygous A1,
// 1 missing, 2 heterozygous, 3 homozygous A2.
constexpr std::array<std::array<std::uint8_t, 4>, 256> kCallsOfByte = [] {
    std::array<std::array<std::uint8_t, 4>, 256> table{};
    // Shifting by 2k brings call k to the low bits. For 0xdc, binary 11 01 11 00, the entry is 0,
    // 3, 1, 3.
    for (unsigned byte = 0; byte < 256; ++byte)
        for (unsigned k = 0; k < 4; ++k) table[byte][k] = static_cast<std::uint8_t>((byte >> (2 * k)) & 3);
    return table;
}();
constexpr std::uint8_t kHomozygousA1 = 0, kMissingCall = 1, kHeterozygous = 2, kHomozygousA2 = 3;

// Finds the first individual carrying the absent allele; a heterozygous call carries both. `calls`
// must still hold the .bed's codes, not the recoded ones, and be narrowed to the chosen
// individuals, so that k also indexes individualIds.
[[noreturn]] void callOfNoAllele(const std::string& bimName, const GenotypeData& data, const LocusGenotypes& locus,
                                 const BimAlleles& alleles, std::span<const std::uint8_t> calls, bool a1) {
    std::size_t k = 0;
    while (k < calls.size() && !(a1 ? calls[k] == kHomozygousA1 || calls[k] == kHeterozygous
                                    : calls[k] == kHomozygousA2 || calls[k] == kHeterozygous))
        ++k;
    inputError(bimName, alleles.line,
               "variant " + locus.name() + " gives no " + (a1 ? "A1" : "A2") + " (" +
                   genotypes::quoted(a1 ? alleles.a1 : alleles.a2) + "), but the .bed gives individual " +
                   genotypes::quoted(k < data.individualIds.size() ? data.individualIds[k] : std::string()) +
                   " a copy of it");
}

void readCalls(BedBytes& bed, const std::string& bimName, std::size_t famCount,
               const std::vector<std::uint32_t>& chosen, const std::vector<BimAlleles>& alleles, GenotypeData& data) {
    // Rounded up to whole bytes: 5 individuals take 2 bytes a row, so 1000 variants make a file of
    // 3 + 1000 x 2 = 2003 bytes.
    const std::uint64_t rowBytes = (famCount + 3) / 4;
    const std::uint64_t variants = alleles.size();
    const std::uint64_t expected = 3 + variants * rowBytes;
    // The size has to match exactly: with another row width or row count, calls would be given to
    // the wrong individuals or variants.
    if (bed.size() != expected)
        inputError(bed.name(), 0,
                   "the file has " + std::to_string(bed.size()) + " bytes, but " + std::to_string(variants) +
                       " variants (.bim) of " + std::to_string(famCount) + " individuals (.fam) take 3 + " +
                       std::to_string(variants) + " x " + std::to_string(rowBytes) + " = " + std::to_string(expected) +
                       (bed.size() < expected ? ": it is truncated" : ""));
    // For 1000 individuals a row is 250 bytes and a block 1048576 / 250 = 4194 rows. A row wider
    // than the block size still gets a block of its own.
    const std::size_t rowsPerBlock = std::max<std::size_t>(1, kBlockBytes / rowBytes);
    std::vector<std::uint8_t> block(rowsPerBlock * rowBytes);
    // Sized by bytes, not individuals, because a row's last byte also unpacks to four calls: 5
    // individuals need 8 places, the last 3 being padding.
    std::vector<std::uint8_t> all(4 * rowBytes);
    // `chosen` ascends without repeats, so equal sizes mean the very same list and the copy into
    // `picked` can be skipped.
    const bool everyone = chosen.size() == famCount;
    std::vector<std::uint8_t> picked(everyone ? 0 : chosen.size());
    // readBedStart() has taken the first 3 bytes; the count serves the message about a file that
    // ends early.
    std::uint64_t done = 3;
    for (std::size_t first = 0; first < alleles.size(); first += rowsPerBlock) {
        const std::size_t rows = std::min(rowsPerBlock, alleles.size() - first);
        const std::size_t want = rows * rowBytes;
        const std::size_t got = bed.read(block.data(), want);
        // The size was right when the file was opened; it may have changed since.
        if (got != want)
            inputError(bed.name(), 0,
                       "the file ends after " + std::to_string(done + got) + " bytes, " + std::to_string(expected) +
                           " expected");
        done += got;
        for (std::size_t r = 0; r < rows; ++r) {
            const std::uint8_t* row = block.data() + r * rowBytes;
            for (std::size_t b = 0; b < rowBytes; ++b) std::memcpy(&all[4 * b], kCallsOfByte[row[b]].data(), 4);
            // Stops at famCount, so padding bits cannot show up as calls.
            std::span<std::uint8_t> calls(all.data(), famCount);
            // Narrowed before `seen` is worked out, so an allele found only in individuals left
            // out neither gets named nor raises an error.
            if (!everyone) {
                for (std::size_t k = 0; k < chosen.size(); ++k) picked[k] = all[chosen[k]];
                calls = std::span<std::uint8_t>(picked);
            }
            // Bit c is set when call code c occurs. Calls 0, 1, 0 give binary 0011: the A1 mask
            // 0101 meets it and the A2 mask 1100 does not, so only A1 is carried.
            unsigned seen = 0;
            for (std::uint8_t c : calls) seen |= 1u << c;
            const bool hasA1 = (seen & (1u << kHomozygousA1 | 1u << kHeterozygous)) != 0;
            const bool hasA2 = (seen & (1u << kHomozygousA2 | 1u << kHeterozygous)) != 0;
            LocusGenotypes& locus = data.loci[first + r];
            const BimAlleles& named = alleles[first + r];
            // Both checks come before the recoding below, as callOfNoAllele() searches by the
            // .bed's codes.
            if (hasA1 && isNoAllele(named.a1)) callOfNoAllele(bimName, data, locus, named, calls, true);
            if (hasA2 && isNoAllele(named.a2)) callOfNoAllele(bimName, data, locus, named, calls, false);
            // Only the alleles carried are named; the codes of addBiallelicDiploids() count
            // copies of the second allele named.
            std::array<std::uint8_t, 4> code{};
            code[kHomozygousA1] = 0;
            code[kMissingCall] = 3;
            code[kHeterozygous] = 1;
            // A2 is the second allele only when A1 is named too; alone it is the first, and its
            // homozygotes hold 0 copies of a second. Calls 0, 2, 3, 1 become 0, 1, 2, 3, while 3,
            // 1, 3 become 0, 3, 0.
            code[kHomozygousA2] = hasA1 ? 2 : 0;
            // A1 has to be named before A2: the codes above count copies of A2 as the second
            // allele, and the other order would swap the two.
            if (hasA1) locus.allele(named.a1);
            if (hasA2) locus.allele(named.a2);
            // Overwrites the row in place; `all` and `picked` are filled afresh for the next one.
            for (std::uint8_t& c : calls) c = code[c];
            locus.reserve(calls.size());
            locus.addBiallelicDiploids(calls);
            locus.finish();
        }
    }
}

// `bed` past its first bytes (readBedStart()).
GenotypeData readFileset(TextInput& fam, TextInput& bim, BedBytes& bed, const ReaderOptions& options) {
    GenotypeData data;
    data.format = GenotypeFormat::Plink;
    const std::vector<FamLine> famLines = readFam(fam);
    const std::vector<std::uint32_t> chosen = chooseIndividuals(fam.name(), famLines, options, data);
    const std::vector<BimAlleles> alleles = readBim(bim, data);
    // Takes the count of all .fam lines, not of those chosen, because the .bed has a call for each
    // of them.
    readCalls(bed, bim.name(), famLines.size(), chosen, alleles, data);

    std::size_t haploid = 0;
    const LocusGenotypes* first = nullptr;
    // Only counts for the note; the calls stay as read. `first` points into data.loci, which no
    // longer grows.
    for (const LocusGenotypes& locus : data.loci) {
        if (!holdsHaploidCalls(locus.chromosome())) continue;
        if (!first) first = &locus;
        ++haploid;
    }
    if (first)
        data.notes.push_back(bim.name() + ": " + std::to_string(haploid) + (haploid == 1 ? " variant" : " variants") +
                             " on chromosome X, Y or MT (the first " + first->name() +
                             "), whose haploid calls plink stores as homozygous: every call is read as "
                             "diploid; plink --autosome leaves them out");
    return data;
}

}  // namespace

// Leaves out the mode byte so that an individual-major .bed is recognised too and can get the
// message readBedStart() has for it.
bool startsLikeBed(std::string_view bytes) { return bytes.size() >= 2 && bytes.substr(0, 2) == kBedMagic.substr(0, 2); }

PlinkFileset plinkFileset(const std::string& path) {
    namespace fs = std::filesystem;
    // With an error code the filesystem calls do not throw; a path that cannot be examined counts
    // as absent.
    std::error_code error;
    std::string bed = path + ".bed", prefix = path;
    if (path.ends_with(".bed")) {
        bed = path;
        prefix = path.substr(0, path.size() - 4);
    } else if (!fs::exists(bed, error) && fs::is_regular_file(path, error)) {
        bed = path;
        prefix = fs::path(path).replace_extension().string();
    }
    return {bed, prefix + ".bim", prefix + ".fam"};
}

bool namesPlinkPrefix(const std::string& path) {
    std::error_code error;
    return !std::filesystem::exists(path, error) && std::filesystem::exists(path + ".bed", error);
}

GenotypeData readPlink(const std::string& path, const ReaderOptions& options) {
    if (path == "-")
        inputError("standard input", 0, std::string("PLINK data cannot come from standard input: ") + kFilesetAdvice);
    const PlinkFileset files = plinkFileset(path);
    BedBytes bed = BedBytes::openFile(files.bed);
    // Comes before the text files are opened, so a wrong .bed is reported first and without
    // parsing them.
    readBedStart(bed);
    TextInput fam = TextInput::open(files.fam);
    TextInput bim = TextInput::open(files.bim);
    return readFileset(fam, bim, bed, options);
}

GenotypeData readPlink(TextInput& detected, const ReaderOptions& options) {
    if (detected.path() == "-")
        inputError(detected.name(), 0,
                   std::string("PLINK .bed data cannot come from standard input: ") + kFilesetAdvice);
    if (detected.htslibFormat().compression != no_compression)
        inputError(detected.name(), 0, std::string("compressed PLINK .bed data; ") + kFilesetAdvice + ", decompressed");
    if (detected.isStream())
        inputError(detected.name(), 0, std::string("PLINK .bed data from a pipe; ") + kFilesetAdvice);
    // Copied while the input is still open; after close() the path overload opens the fileset anew
    // from its first byte, whatever was already read to detect it.
    const std::string path = detected.path();
    detected.close();
    return readPlink(path, options);
}

GenotypeData readPlink(TextInput& fam, TextInput& bim, const std::string& bedName, std::string_view bedBytes,
                       const ReaderOptions& options) {
    // Past this point the bytes take the same route as a file, with the same checks of opening
    // bytes and size.
    BedBytes bed = BedBytes::inMemory(bedName, bedBytes);
    readBedStart(bed);
    return readFileset(fam, bim, bed, options);
}

}  // namespace velkonar::genotypes
