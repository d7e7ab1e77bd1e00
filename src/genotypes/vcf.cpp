#include "genotypes/vcf.h"

#include <htslib/hts.h>
#include <htslib/hfile.h>
#include <htslib/hts_endian.h>
#include <htslib/synced_bcf_reader.h>
#include <htslib/vcf.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "genotypes/text_lines.h"

namespace velkonar::genotypes {
namespace {

struct FileCloser {
    void operator()(htsFile* file) const { hts_close(file); }
};
struct HeaderDestroyer {
    void operator()(bcf_hdr_t* header) const { bcf_hdr_destroy(header); }
};
struct RecordDestroyer {
    void operator()(bcf1_t* record) const { bcf_destroy(record); }
};
struct SyncedReaderDestroyer {
    void operator()(bcf_srs_t* reader) const { bcf_sr_destroy(reader); }
};

// Where the records come from: the file read straight through, or htslib's synced reader,
// which applies regions (through the index) and targets (while streaming).
struct RecordSource {
    std::string path;
    std::string name;  // as diagnostics name the file
    std::unique_ptr<htsFile, FileCloser> file;
    std::unique_ptr<bcf_hdr_t, HeaderDestroyer> ownHeader;
    std::unique_ptr<bcf1_t, RecordDestroyer> ownRecord;
    std::unique_ptr<bcf_srs_t, SyncedReaderDestroyer> synced;
    bcf_hdr_t* header = nullptr;
    htsFile* input = nullptr;  // the open file, whichever reader owns it
};

[[noreturn]] void notReadable(const std::string& name) {
    inputError(name, 0, "not a VCF or BCF file htslib can read");
}

// htslib refuses a header that names a sample twice; its #CHROM line is left in the file's
// line buffer, from which the names are told.
[[noreturn]] void headerUnreadable(const RecordSource& source) {
    const kstring_t& line = source.file->line;
    const std::string_view text(line.s ? line.s : "", line.s ? line.l : 0);
    if (text.starts_with("#CHROM")) {
        constexpr std::size_t kFirstSampleColumn = 9;  // after the 8 fixed columns and FORMAT
        std::vector<std::string_view> columns;
        splitOn(text, '\t', columns);
        std::unordered_map<std::string_view, std::size_t> columnOf;
        std::string repeated;
        std::size_t count = 0;
        for (std::size_t c = kFirstSampleColumn; c < columns.size(); ++c) {
            const auto [where, added] = columnOf.try_emplace(columns[c], c);
            if (added) continue;
            if (++count <= 5)
                repeated += (repeated.empty() ? "" : ", ") + quoted(columns[c]) + " (columns " +
                            std::to_string(where->second + 1) + " and " + std::to_string(c + 1) + ")";
        }
        if (count > 0)
            inputError(source.name, 0, "the #CHROM line names a sample more than once: " + repeated +
                                           (count > 5 ? ", ..." : "") + "; each sample needs a name of its own");
    }
    notReadable(source.name);
}

// `stream`: the open file, which htslib takes over.
void openDirect(RecordSource& source, hFILE* stream) {
    if (!stream) notReadable(source.name);
    source.file.reset(hts_hopen(stream, source.path.c_str(), "r"));
    if (!source.file) {
        if (hclose(stream) != 0) {
            // Read only: nothing to lose.
        }
        notReadable(source.name);
    }
    if (hts_get_format(source.file.get())->category != variant_data) notReadable(source.name);
    source.ownHeader.reset(bcf_hdr_read(source.file.get()));
    if (!source.ownHeader) headerUnreadable(source);
    source.ownRecord.reset(bcf_init());
    if (!source.ownRecord) throw std::bad_alloc();
    source.header = source.ownHeader.get();
    source.input = source.file.get();
}

void openSynced(RecordSource& source, const ReaderOptions& options) {
    source.synced.reset(bcf_sr_init());
    if (!source.synced) throw std::bad_alloc();
    bcf_srs_t* sr = source.synced.get();
    // Regions and targets must be set before the file is added.
    if (options.regions) {
        bcf_sr_set_opt(sr, BCF_SR_REQUIRE_IDX);
        if (bcf_sr_set_regions(sr, options.regions->c_str(), options.regionsIsFile) < 0)
            inputError(source.name, 0, "cannot use the regions " + quoted(*options.regions));
    }
    if (options.targets &&
        bcf_sr_set_targets(sr, options.targets->c_str(), options.targetsIsFile, 0) < 0)
        inputError(source.name, 0, "cannot use the targets " + quoted(*options.targets));
    if (!bcf_sr_add_reader(sr, source.path.c_str())) {
        if (sr->errnum == idx_load_failed || sr->errnum == not_bgzf || sr->errnum == noidx_error)
            inputError(source.name, 0,
                       "the file needs an index (.tbi or .csi, from bgzip and tabix or bcftools "
                       "index) for --regions; --targets reads the whole file and needs none");
        notReadable(source.name);
    }
    source.header = bcf_sr_get_header(sr, 0);
    source.input = sr->readers[0].file;
}

// bcf_hdr_set_samples() names an unknown sample by its place in the list only.
void selectSamples(RecordSource& source, const std::string& samplesFile) {
    const int result = bcf_hdr_set_samples(source.header, samplesFile.c_str(), 1);
    if (result == 0) return;
    if (result < 0) inputError(samplesFile, 0, "cannot read the samples file");
    const std::string_view listPath = std::string_view(samplesFile).substr(samplesFile[0] == '^');
    int count = 0;
    char** names = hts_readlist(std::string(listPath).c_str(), 1, &count);
    std::string name = result <= count && names ? names[result - 1] : std::to_string(result);
    for (int i = 0; i < count; ++i) std::free(names[i]);
    std::free(names);
    inputError(source.name, 0, "no sample " + quoted(name) + " (named in " + samplesFile + ")");
}

// "CHROM:POS" of a parsed record.
std::string position(const bcf_hdr_t* header, const bcf1_t* record) {
    return std::string(bcf_seqname_safe(header, record)) + ":" + std::to_string(record->pos + 1);
}

// "CHROM:POS" from the text of a VCF line htslib failed on; its parser leaves NULs or tabs
// between the fields it has been through.
std::string positionInLine(const kstring_t& line) {
    const std::string_view text(line.s ? line.s : "", line.s ? line.l : 0);
    constexpr std::string_view separators("\t\0", 2);
    const std::size_t chromEnd = text.find_first_of(separators);
    if (chromEnd == std::string_view::npos || chromEnd == 0) return {};
    const std::string_view chrom = text.substr(0, chromEnd);
    const std::string_view rest = text.substr(chromEnd + 1);
    const std::string_view pos = rest.substr(0, rest.find_first_of(separators));
    if (pos.empty() || chrom.size() > 64 || pos.size() > 20) return {};
    return std::string(chrom) + ":" + std::string(pos);
}

// The last record read whole, to place an unreadable BCF record.
struct LastRecord {
    int rid = -1;
    hts_pos_t pos = 0;
};

// Only a direct reading knows the line htslib failed on; the synced reader reads ahead into
// buffers of its own, so there the record is placed after the last one read whole.
[[noreturn]] void unreadableRecord(const RecordSource& source, const LastRecord& last) {
    const bool text = hts_get_format(source.input)->format == vcf;
    std::string what = text ? "unreadable VCF record" : "unreadable BCF record";
    const std::string at = text && !source.synced ? positionInLine(source.input->line) : std::string();
    if (!at.empty()) {
        what += " at " + at;
    } else if (last.rid >= 0) {
        what += " after " + std::string(bcf_hdr_id2name(source.header, last.rid)) + ":" +
                std::to_string(last.pos + 1);
    }
    inputError(source.name, text && !source.synced ? source.input->lineno : 0, what);
}

// The next record, or null at the end of the file.
bcf1_t* nextRecord(RecordSource& source, const LastRecord& last) {
    if (source.synced) {
        bcf_srs_t* sr = source.synced.get();
        // A failure while reading ahead is reported once the records read before it are
        // done; the synced reader would go on past it.
        if (sr->errnum) unreadableRecord(source, last);
        if (bcf_sr_next_line(sr) > 0) return bcf_sr_get_line(sr, 0);
        if (sr->errnum) unreadableRecord(source, last);
        return nullptr;
    }
    const int result = bcf_read(source.input, source.header, source.ownRecord.get());
    if (result == -1) return nullptr;
    if (result < 0) unreadableRecord(source, last);
    return source.ownRecord.get();
}

// `pass`: the id of PASS, which htslib declares in every header it reads.
bool passes(const bcf1_t* record, int pass) {
    for (int i = 0; i < record->d.n_flt; ++i)
        if (record->d.flt[i] != pass) return false;
    return true;
}

// GT values of one BCF integer width: the allele index plus one, shifted left past the phase
// bit; 0 for "."; the vector end pads the calls of lower ploidy.
template <int Type>
struct GtValues;
template <>
struct GtValues<BCF_BT_INT8> {
    static constexpr int width = 1;
    static constexpr int vectorEnd = bcf_int8_vector_end;
    static int at(const std::uint8_t* p) { return static_cast<std::int8_t>(*p); }
};
template <>
struct GtValues<BCF_BT_INT16> {
    static constexpr int width = 2;
    static constexpr int vectorEnd = bcf_int16_vector_end;
    static int at(const std::uint8_t* p) { return le_to_i16(p); }
};
template <>
struct GtValues<BCF_BT_INT32> {
    static constexpr int width = 4;
    static constexpr int vectorEnd = bcf_int32_vector_end;
    static int at(const std::uint8_t* p) { return le_to_i32(p); }
};

struct RecordContext {
    const RecordSource& source;
    const bcf1_t& record;
};

[[noreturn]] void alleleOutOfRange(const RecordContext& context, int sample, int index) {
    const bcf1_t& record = context.record;
    inputError(context.source.name, 0,
               "record " + position(context.source.header, &record) + ", sample " +
                   quoted(bcf_hdr_int2id(context.source.header, BCF_DT_SAMPLE, sample)) +
                   ": GT allele " + std::to_string(index) + " but the record has " +
                   std::to_string(record.n_allele) + " allele" + (record.n_allele == 1 ? "" : "s"));
}

// The buffers of one record, kept across records.
struct CallBuffers {
    std::vector<int> alleleOf;         // locus allele of each VCF allele index
    std::vector<int> genes;            // the copies of one call of higher ploidy
    std::vector<std::uint8_t> codes;   // see biallelicCodes
};

// A record of one or two alleles whose every call is diploid and complete or wholly missing
// (most SNP data): the codes of LocusGenotypes::addBiallelicDiploids(), one a sample; false
// when a call is anything else (haploid, half-missing, an allele out of range), which the
// record then reads call by call.
template <int Type>
bool biallelicCodes(const bcf_fmt_t& gt, int samples, int alleles, std::vector<std::uint8_t>& codes) {
    using Values = GtValues<Type>;
    // Each copy as a class: 0 ".", 1 allele 0, 2 allele 1, 3 anything else.
    const auto kind = [alleles](int value) {
        if (value == Values::vectorEnd) return 3;
        if (value < 0) return 0;  // the missing value
        const int code = value >> 1;
        return code > alleles ? 3 : code;
    };
    // By the classes of the two copies: the call's code, or 4 for a call of another kind.
    static constexpr std::uint8_t kCode[16] = {3, 4, 4, 4, 4, 0, 1, 4, 4, 1, 2, 4, 4, 4, 4, 4};
    codes.resize(static_cast<std::size_t>(samples));
    std::uint8_t other = 0;
    const std::uint8_t* p = gt.p;
    for (int s = 0; s < samples; ++s, p += 2 * Values::width) {
        const std::uint8_t code = kCode[kind(Values::at(p)) * 4 + kind(Values::at(p + Values::width))];
        codes[static_cast<std::size_t>(s)] = code;
        other |= code;
    }
    return (other & 4) == 0;
}

// Adds the call of every sample to the locus.
template <int Type>
void storeCalls(const RecordContext& context, const bcf_fmt_t& gt, int samples, CallBuffers& buffers,
                LocusGenotypes& locus) {
    using Values = GtValues<Type>;
    const int alleles = static_cast<int>(buffers.alleleOf.size());
    const bool asListed = alleles <= 2 && (alleles < 2 || buffers.alleleOf[1] == 1);
    if (gt.n == 2 && asListed && locus.storage() == LocusGenotypes::Storage::TwoBits &&
        biallelicCodes<Type>(gt, samples, alleles, buffers.codes))
        return locus.addBiallelicDiploids(buffers.codes);
    const int* alleleOf = buffers.alleleOf.data();
    const auto gene = [&](int value, int sample) {
        const int index = (value >> 1) - 1;  // negative: "." or the missing value
        if (index < 0) return kMissingGene;
        if (index >= alleles) alleleOutOfRange(context, sample, index);
        return alleleOf[index];
    };
    const int ploidy = gt.n;
    const std::uint8_t* p = gt.p;
    if (ploidy == 2) {
        for (int s = 0; s < samples; ++s, p += 2 * Values::width) {
            const int first = Values::at(p);
            const int second = Values::at(p + Values::width);
            if (first == Values::vectorEnd) locus.addMissing();
            else if (second == Values::vectorEnd) locus.addHaploid(gene(first, s));
            else locus.addDiploid(gene(first, s), gene(second, s));
        }
        return;
    }
    std::vector<int>& genes = buffers.genes;
    genes.resize(static_cast<std::size_t>(ploidy));
    for (int s = 0; s < samples; ++s, p += ploidy * Values::width) {
        std::size_t copies = 0;
        for (int k = 0; k < ploidy; ++k) {
            const int value = Values::at(p + k * Values::width);
            if (value == Values::vectorEnd) break;
            genes[copies++] = gene(value, s);
        }
        locus.addGenotype(std::span<const int>(genes.data(), copies));
    }
}

}  // namespace

GenotypeData readVcf(TextInput& in, const ReaderOptions& options) {
    RecordSource source;
    source.path = in.path();
    source.name = in.name();
    if (!options.populations.empty())
        inputError(source.name, 0, "VCF files have no populations; choose samples with --samples");
    if (options.regions || options.targets) {
        if (in.isStream()) {
            const char* option = options.regions ? (options.regionsIsFile ? "--regions-file" : "--regions")
                                                 : (options.targetsIsFile ? "--targets-file" : "--targets");
            throw ReaderOptionError(std::string(option) +
                                    ": only for a VCF/BCF file that can be opened again by its name, and " +
                                    source.name + " is a stream (standard input or a pipe)");
        }
        // The synced reader opens the file again.
        in.close();
        openSynced(source, options);
    } else {
        if (!in.holdsVariantData()) notReadable(source.name);
        openDirect(source, in.takeStream());
    }
    if (options.samplesFile) selectSamples(source, *options.samplesFile);

    GenotypeData data;
    data.format = hts_get_format(source.input)->format == bcf ? GenotypeFormat::Bcf : GenotypeFormat::Vcf;
    const int samples = bcf_hdr_nsamples(source.header);
    data.individualIds.assign(source.header->samples, source.header->samples + samples);

    // GT may be declared only when a VCF record first uses it.
    int gtId = bcf_hdr_id2int(source.header, BCF_DT_ID, "GT");
    const int passId = bcf_hdr_id2int(source.header, BCF_DT_ID, "PASS");
    CallBuffers buffers;
    LastRecord last;
    std::int64_t filtered = 0;
    while (bcf1_t* record = nextRecord(source, last)) {
        // Undeclared contigs and tags are declared by htslib as it meets them.
        if (record->errcode & ~(BCF_ERR_CTG_UNDEF | BCF_ERR_TAG_UNDEF))
            unreadableRecord(source, last);
        bcf_unpack(record, BCF_UN_STR | BCF_UN_FLT);
        if (!options.allFilters && !passes(record, passId)) {
            ++filtered;
            continue;
        }
        bcf_unpack(record, BCF_UN_FMT);
        if (gtId < 0) gtId = bcf_hdr_id2int(source.header, BCF_DT_ID, "GT");
        const bcf_fmt_t* gt = gtId < 0 ? nullptr : bcf_get_fmt_id(record, gtId);
        if (!gt && samples > 0)
            inputError(source.name, 0, "record " + position(source.header, record) + " has no GT field");

        const std::string_view id = record->d.id ? record->d.id : ".";
        LocusGenotypes& locus = data.loci.emplace_back(
            id == "." ? position(source.header, record) : std::string(id), AlleleOrder::AsListed);
        locus.setPlace(bcf_seqname_safe(source.header, record), record->pos + 1);
        // Allele i of the record is locus allele i unless two alleles are spelt alike.
        buffers.alleleOf.resize(static_cast<std::size_t>(record->n_allele));
        for (int i = 0; i < record->n_allele; ++i)
            buffers.alleleOf[static_cast<std::size_t>(i)] = locus.allele(record->d.allele[i]);
        locus.reserve(static_cast<std::size_t>(samples));
        if (gt) {
            const int called = std::min(samples, static_cast<int>(record->n_sample));
            const RecordContext context{source, *record};
            switch (gt->type) {
                case BCF_BT_INT8:
                    storeCalls<BCF_BT_INT8>(context, *gt, called, buffers, locus);
                    break;
                case BCF_BT_INT16:
                    storeCalls<BCF_BT_INT16>(context, *gt, called, buffers, locus);
                    break;
                case BCF_BT_INT32:
                    storeCalls<BCF_BT_INT32>(context, *gt, called, buffers, locus);
                    break;
                default:
                    inputError(source.name, 0, "record " + position(source.header, record) +
                                                   ": GT is not an integer field");
            }
            for (int s = called; s < samples; ++s) locus.addMissing();
        }
        locus.finish();
        last = {record->rid, record->pos};
    }
    if (filtered > 0) {
        const std::string skipped = std::to_string(filtered) + (filtered == 1 ? " record" : " records") +
                                    " skipped by FILTER (neither PASS nor .); --all-filters keeps them";
        if (data.loci.empty()) inputError(source.name, 0, "no record left to read: " + skipped);
        data.notes.push_back(source.name + ": " + skipped);
    }
    return data;
}

GenotypeData readVcf(const std::string& path, const ReaderOptions& options) {
    std::optional<TextInput> in;
    try {
        in.emplace(TextInput::open(path));
    } catch (const GenotypeInputError&) {
        notReadable(path == "-" ? "standard input" : path);
    }
    return readVcf(*in, options);
}

}  // namespace velkonar::genotypes
