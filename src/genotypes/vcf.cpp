#include "genotypes/vcf.h"

#include <htslib/hts.h>
#include <htslib/hts_endian.h>
#include <htslib/synced_bcf_reader.h>
#include <htslib/vcf.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>
#include <span>
#include <string>
#include <string_view>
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
    std::unique_ptr<htsFile, FileCloser> file;
    std::unique_ptr<bcf_hdr_t, HeaderDestroyer> ownHeader;
    std::unique_ptr<bcf1_t, RecordDestroyer> ownRecord;
    std::unique_ptr<bcf_srs_t, SyncedReaderDestroyer> synced;
    bcf_hdr_t* header = nullptr;
    htsFile* input = nullptr;  // the open file, whichever reader owns it
};

[[noreturn]] void notReadable(const std::string& path) {
    inputError(path, 0, "not a VCF or BCF file htslib can read");
}

void openDirect(RecordSource& source) {
    source.file.reset(hts_open(source.path.c_str(), "r"));
    if (!source.file || hts_get_format(source.file.get())->category != variant_data)
        notReadable(source.path);
    source.ownHeader.reset(bcf_hdr_read(source.file.get()));
    if (!source.ownHeader) notReadable(source.path);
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
            inputError(source.path, 0, "cannot use the regions " + quoted(*options.regions));
    }
    if (options.targets &&
        bcf_sr_set_targets(sr, options.targets->c_str(), options.targetsIsFile, 0) < 0)
        inputError(source.path, 0, "cannot use the targets " + quoted(*options.targets));
    if (!bcf_sr_add_reader(sr, source.path.c_str())) {
        if (sr->errnum == idx_load_failed || sr->errnum == not_bgzf || sr->errnum == noidx_error)
            inputError(source.path, 0,
                       "the file needs an index (.tbi or .csi, from bgzip and tabix or bcftools "
                       "index) for --regions; --targets reads the whole file and needs none");
        notReadable(source.path);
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
    inputError(source.path, 0, "no sample " + quoted(name) + " (named in " + samplesFile + ")");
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
    inputError(source.path, text && !source.synced ? source.input->lineno : 0, what);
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
    inputError(context.source.path, 0,
               "record " + position(context.source.header, &record) + ", sample " +
                   quoted(bcf_hdr_int2id(context.source.header, BCF_DT_SAMPLE, sample)) +
                   ": GT allele " + std::to_string(index) + " but the record has " +
                   std::to_string(record.n_allele) + " allele" + (record.n_allele == 1 ? "" : "s"));
}

// The buffers of one record, kept across records.
struct CallBuffers {
    std::vector<int> alleleOf;           // tally allele of each VCF allele index
    std::vector<int> genes;              // the copies of one call of higher ploidy
    std::vector<std::int32_t> classes;   // calls counted by kind, see countDiploidCalls
};

// Records of ploidy at most two and few alleles: each call is counted by kind (allele code
// 0 for ".", i + 1 for allele i: a pair, a haploid code, or no call), and the tally gets each
// kind once with its count. Counting is a load and an add per sample, with no branch that
// depends on the genotype.
constexpr int kMaxCountedAlleles = 15;

template <int Type>
void countDiploidCalls(const RecordContext& context, const bcf_fmt_t& gt, int samples,
                       CallBuffers& buffers, LocusTally& tally) {
    using Values = GtValues<Type>;
    const int codes = static_cast<int>(buffers.alleleOf.size()) + 1;
    const int pairs = codes * codes;
    // Pairs first, then the haploid codes, then no call.
    buffers.classes.assign(static_cast<std::size_t>(pairs + codes + 1), 0);
    std::int32_t* classes = buffers.classes.data();
    const auto code = [&](int value, int sample) {
        const int c = value < 0 ? 0 : value >> 1;  // negative: the missing value
        if (c >= codes) alleleOutOfRange(context, sample, c - 1);
        return c;
    };
    const std::uint8_t* p = gt.p;
    for (int s = 0; s < samples; ++s, p += 2 * Values::width) {
        const int first = Values::at(p);
        const int second = Values::at(p + Values::width);
        int kind;
        if (first == Values::vectorEnd) kind = pairs + codes;
        else if (second == Values::vectorEnd) kind = pairs + code(first, s);
        else kind = code(first, s) * codes + code(second, s);
        ++classes[kind];
    }
    const auto gene = [&](int c) {
        return c == 0 ? kMissingGene : buffers.alleleOf[static_cast<std::size_t>(c - 1)];
    };
    for (int first = 0; first < codes; ++first) {
        for (int second = 0; second < codes; ++second)
            if (const std::int32_t n = classes[first * codes + second])
                tally.addDiploid(gene(first), gene(second), n);
        if (const std::int32_t n = classes[pairs + first]) tally.addHaploid(gene(first), n);
    }
    tally.addMissing(std::int64_t{classes[pairs + codes]});
}

// Tallies the calls of every sample.
template <int Type>
void tallyCalls(const RecordContext& context, const bcf_fmt_t& gt, int samples,
                CallBuffers& buffers, LocusTally& tally) {
    using Values = GtValues<Type>;
    const int alleles = static_cast<int>(buffers.alleleOf.size());
    if (gt.n == 2 && alleles <= kMaxCountedAlleles)
        return countDiploidCalls<Type>(context, gt, samples, buffers, tally);
    const auto gene = [&](int value, int sample) {
        const int index = (value >> 1) - 1;  // negative: "." or the missing value
        if (index < 0) return kMissingGene;
        if (index >= alleles) alleleOutOfRange(context, sample, index);
        return buffers.alleleOf[static_cast<std::size_t>(index)];
    };
    const int ploidy = gt.n;
    std::vector<int>& genes = buffers.genes;
    genes.resize(static_cast<std::size_t>(ploidy));
    const std::uint8_t* p = gt.p;
    for (int s = 0; s < samples; ++s, p += ploidy * Values::width) {
        std::size_t copies = 0;
        for (int k = 0; k < ploidy; ++k) {
            const int value = Values::at(p + k * Values::width);
            if (value == Values::vectorEnd) break;
            genes[copies++] = gene(value, s);
        }
        if (copies == 0) tally.addMissing();
        else tally.addGenotype(std::span<const int>(genes.data(), copies));
    }
}

}  // namespace

GenotypeData readVcf(const std::string& path, const ReaderOptions& options) {
    if (!options.populations.empty())
        inputError(path, 0, "VCF files have no populations; choose samples with --samples");
    RecordSource source;
    source.path = path;
    if (options.regions || options.targets) openSynced(source, options);
    else openDirect(source);
    if (options.samplesFile) selectSamples(source, *options.samplesFile);

    GenotypeData data;
    data.format = hts_get_format(source.input)->format == bcf ? "BCF" : "VCF";
    const int samples = bcf_hdr_nsamples(source.header);
    data.individuals = samples;

    // GT may be declared only when a VCF record first uses it.
    int gtId = bcf_hdr_id2int(source.header, BCF_DT_ID, "GT");
    const int passId = bcf_hdr_id2int(source.header, BCF_DT_ID, "PASS");
    CallBuffers buffers;
    LastRecord last;
    while (bcf1_t* record = nextRecord(source, last)) {
        // Undeclared contigs and tags are declared by htslib as it meets them.
        if (record->errcode & ~(BCF_ERR_CTG_UNDEF | BCF_ERR_TAG_UNDEF))
            unreadableRecord(source, last);
        bcf_unpack(record, BCF_UN_STR | BCF_UN_FLT);
        if (!options.allFilters && !passes(record, passId)) continue;
        bcf_unpack(record, BCF_UN_FMT);
        if (gtId < 0) gtId = bcf_hdr_id2int(source.header, BCF_DT_ID, "GT");
        const bcf_fmt_t* gt = gtId < 0 ? nullptr : bcf_get_fmt_id(record, gtId);
        if (!gt && samples > 0)
            inputError(path, 0, "record " + position(source.header, record) + " has no GT field");

        const std::string_view id = record->d.id ? record->d.id : ".";
        LocusTally& tally = data.loci.emplace_back(
            id == "." ? position(source.header, record) : std::string(id), AlleleOrder::AsListed);
        // Allele i of the record is tally allele i unless two alleles are spelt alike.
        buffers.alleleOf.resize(static_cast<std::size_t>(record->n_allele));
        for (int i = 0; i < record->n_allele; ++i)
            buffers.alleleOf[static_cast<std::size_t>(i)] = tally.allele(record->d.allele[i]);
        if (gt) {
            const int called = std::min(samples, static_cast<int>(record->n_sample));
            const RecordContext context{source, *record};
            switch (gt->type) {
                case BCF_BT_INT8:
                    tallyCalls<BCF_BT_INT8>(context, *gt, called, buffers, tally);
                    break;
                case BCF_BT_INT16:
                    tallyCalls<BCF_BT_INT16>(context, *gt, called, buffers, tally);
                    break;
                case BCF_BT_INT32:
                    tallyCalls<BCF_BT_INT32>(context, *gt, called, buffers, tally);
                    break;
                default:
                    inputError(path, 0, "record " + position(source.header, record) +
                                            ": GT is not an integer field");
            }
            for (int s = called; s < samples; ++s) tally.addMissing();
        }
        last = {record->rid, record->pos};
    }
    return data;
}

}  // namespace velkonar::genotypes
