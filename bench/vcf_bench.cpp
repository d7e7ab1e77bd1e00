// Reading a VCF of 100 000 biallelic SNPs called in 1 000 samples (GT only, 2% missing
// calls), plain, bgzipped and as BCF. The files are made once under the temporary folder and
// reused while the plain one has the size it must have.
//
//   vcf_bench --generate PATH   writes the plain VCF to PATH and stops
//   vcf_bench --expected-size   prints the size in bytes the plain VCF has
//   vcf_bench --read PATH       reads PATH once, computes the ALT frequencies, prints the
//                               seconds taken (bench/vcf_vs_bcftools.sh compares them)
#include <benchmark/benchmark.h>
#include <htslib/bgzf.h>
#include <htslib/vcf.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <random>
#include <stdexcept>
#include <string>
#include <string_view>

#include "genotypes/vcf.h"

namespace velkonar {
namespace {

namespace fs = std::filesystem;

constexpr int kSites = 100000;
constexpr int kSamples = 1000;

std::string header() {
    std::string text =
        "##fileformat=VCFv4.2\n"
        "##contig=<ID=1>\n"
        "##FORMAT=<ID=GT,Number=1,Type=String,Description=\"Genotype\">\n"
        "#CHROM\tPOS\tID\tREF\tALT\tQUAL\tFILTER\tINFO\tFORMAT";
    char name[16];
    for (int s = 0; s < kSamples; ++s) {
        std::snprintf(name, sizeof name, "\tS%04d", s);
        text += name;
    }
    return text + "\n";
}

// Every record has the same length: fixed-width positions and ids, three characters a call.
constexpr std::string_view kBases = "ACGT";
std::string record(int site, std::mt19937_64& random) {
    char fixed[64];
    const std::size_t ref = random() % 4;
    const std::size_t alt = (ref + 1 + random() % 3) % 4;
    std::snprintf(fixed, sizeof fixed, "1\t%d\trs%07d\t%c\t%c\t.\tPASS\t.\tGT",
                  1000000 + 10 * site, site, kBases[ref], kBases[alt]);
    std::string line = fixed;
    const double q = std::uniform_real_distribution<double>(0.05, 0.5)(random);
    std::bernoulli_distribution altCopy(q);
    std::bernoulli_distribution missing(0.02);
    for (int s = 0; s < kSamples; ++s) {
        if (missing(random)) {
            line += "\t./.";
            continue;
        }
        line += '\t';
        line += altCopy(random) ? '1' : '0';
        line += '/';
        line += altCopy(random) ? '1' : '0';
    }
    return line + "\n";
}

std::uintmax_t expectedSize() {
    std::mt19937_64 random(1);
    return header().size() + static_cast<std::uintmax_t>(kSites) * record(0, random).size();
}

// Writes the text through `write` (a plain file or BGZF).
template <typename Write>
void generate(Write&& write) {
    std::mt19937_64 random(20240601);
    write(header());
    for (int site = 0; site < kSites; ++site) write(record(site, random));
}

void generatePlain(const std::string& path) {
    std::ofstream out(path, std::ios::binary);
    generate([&](const std::string& text) { out << text; });
    if (!out.flush()) throw std::runtime_error("cannot write " + path);
}

void generateBgzipped(const std::string& path) {
    BGZF* out = bgzf_open(path.c_str(), "w");
    if (!out) throw std::runtime_error("cannot write " + path);
    bool ok = true;
    generate([&](const std::string& text) {
        ok = ok && bgzf_write(out, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    });
    if (bgzf_close(out) != 0 || !ok) throw std::runtime_error("cannot write " + path);
}

void convertToBcf(const std::string& from, const std::string& to) {
    htsFile* in = hts_open(from.c_str(), "r");
    bcf_hdr_t* hdr = in ? bcf_hdr_read(in) : nullptr;
    htsFile* out = hts_open(to.c_str(), "wb");
    bcf1_t* rec = bcf_init();
    bool ok = hdr && out && bcf_hdr_write(out, hdr) == 0;
    while (ok && bcf_read(in, hdr, rec) == 0) ok = bcf_write(out, hdr, rec) == 0;
    bcf_destroy(rec);
    if (out && hts_close(out) != 0) ok = false;
    if (hdr) bcf_hdr_destroy(hdr);
    if (in) hts_close(in);
    if (!ok) throw std::runtime_error("cannot write " + to);
}

// Made under a temporary name and renamed, so that an interrupted run leaves no file that
// looks whole.
template <typename Make>
void makeOnce(const fs::path& path, bool present, Make&& make) {
    if (present) return;
    const fs::path partial = path.string() + ".partial";
    make(partial.string());
    fs::rename(partial, path);
}

enum class Kind { Plain, Bgzipped, Bcf };

std::string benchFile(Kind kind) {
    const fs::path dir = fs::temp_directory_path() / "velkonar-vcf-bench";
    fs::create_directories(dir);
    const fs::path plain = dir / "sites100000-samples1000.vcf";
    std::error_code noFile;
    const bool plainWhole = fs::file_size(plain, noFile) == expectedSize();
    makeOnce(plain, plainWhole, generatePlain);
    // The derived files are remade with a remade plain file.
    const fs::path derived = kind == Kind::Bgzipped ? dir / "sites100000-samples1000.vcf.gz"
                             : kind == Kind::Bcf    ? dir / "sites100000-samples1000.bcf"
                                                    : plain;
    if (kind == Kind::Bgzipped) makeOnce(derived, plainWhole && fs::exists(derived), generateBgzipped);
    if (kind == Kind::Bcf)
        makeOnce(derived, plainWhole && fs::exists(derived),
                 [&](const std::string& to) { convertToBcf(plain.string(), to); });
    return derived.string();
}

// The read and what the ALT frequencies take on top of it: the tally of each locus's calls.
double altFrequencySum(const genotypes::GenotypeData& data) {
    double sum = 0.0;
    for (const genotypes::LocusGenotypes& locus : data.loci) {
        if (locus.alleleCount() < 2) continue;
        const genotypes::AlleleTally tally = locus.tally();
        if (tally.typedCopies > 0) sum += static_cast<double>(tally.copies[1]) / static_cast<double>(tally.typedCopies);
    }
    return sum;
}

void BM_ReadVcf(benchmark::State& state, Kind kind) {
    const std::string path = benchFile(kind);
    for (auto _ : state) {
        const genotypes::GenotypeData data = genotypes::readVcf(path, {});
        if (data.loci.size() != static_cast<std::size_t>(kSites)) state.SkipWithError("wrong site count");
        benchmark::DoNotOptimize(altFrequencySum(data));
    }
    state.counters["sites/s"] =
        benchmark::Counter(static_cast<double>(kSites) * static_cast<double>(state.iterations()),
                           benchmark::Counter::kIsRate);
    state.counters["calls/s"] = benchmark::Counter(
        static_cast<double>(kSites) * kSamples * static_cast<double>(state.iterations()),
        benchmark::Counter::kIsRate);
}
BENCHMARK_CAPTURE(BM_ReadVcf, plain, Kind::Plain)->Iterations(2)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ReadVcf, bgzipped, Kind::Bgzipped)->Iterations(2)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ReadVcf, bcf, Kind::Bcf)->Iterations(2)->Unit(benchmark::kMillisecond);

int timeOneRead(const std::string& path) {
    const auto start = std::chrono::steady_clock::now();
    const genotypes::GenotypeData data = genotypes::readVcf(path, {});
    const double sum = altFrequencySum(data);
    const std::chrono::duration<double> seconds = std::chrono::steady_clock::now() - start;
    std::printf("%.3f\n", seconds.count());
    std::size_t bytes = 0;
    for (const genotypes::LocusGenotypes& locus : data.loci) bytes += locus.storageBytes();
    std::fprintf(stderr, "%zu sites, %zu samples, %.1f MB of calls, mean ALT frequency %.6f\n", data.loci.size(),
                 data.individualCount(), static_cast<double>(bytes) / 1e6,
                 data.loci.empty() ? 0.0 : sum / static_cast<double>(data.loci.size()));
    return 0;
}

}  // namespace
}  // namespace velkonar

int main(int argc, char** argv) {
    try {
        if (argc == 3 && std::strcmp(argv[1], "--generate") == 0) {
            velkonar::generatePlain(argv[2]);
            return 0;
        }
        if (argc == 3 && std::strcmp(argv[1], "--read") == 0) return velkonar::timeOneRead(argv[2]);
        if (argc == 2 && std::strcmp(argv[1], "--expected-size") == 0) {
            std::printf("%ju\n", velkonar::expectedSize());
            return 0;
        }
    } catch (const std::exception& error) {
        std::cerr << error.what() << "\n";
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
