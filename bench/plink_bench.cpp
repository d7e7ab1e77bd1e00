// Reading a PLINK fileset of 100 000 biallelic SNPs called in 1 000 individuals of 5
// populations (2% missing calls): all of them, and one population (the calls then picked
// out of each variant's). The fileset is made once under the temporary folder and reused
// while its .bed has the size it must have.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>
#include <string>

#include "genotypes/plink.h"

namespace velkonar {
namespace {

namespace fs = std::filesystem;

constexpr int kVariants = 100000;
constexpr int kIndividuals = 1000;
constexpr int kPopulations = 5;
// Three header bytes, then four calls to a byte with each variant rounded up to whole bytes: 3 +
// 100000 * 250 = 25000003.
constexpr std::uintmax_t kBedSize = 3 + std::uintmax_t{kVariants} * ((kIndividuals + 3) / 4);

// The .bed gets its final name last, after the other two files are flushed. An interrupted run
// therefore leaves no .bed of the expected size, and the next run generates the set again.
void generate(const fs::path& prefix) {
    std::ofstream fam(prefix.string() + ".fam"), bim(prefix.string() + ".bim");
    // Populations alternate, so the 200 members of pop2 are individuals 2, 7, 12 and so on,
    // scattered over the bytes of each variant.
    for (int i = 0; i < kIndividuals; ++i) fam << "pop" << i % kPopulations << " s" << i << " 0 0 0 -9\n";
    std::mt19937_64 random(20240601);
    // The .bed signature, then 1 for variant-major order. None of the bytes is zero, so building
    // from a C string keeps all three.
    std::string bed = "\x6c\x1b\x01";
    std::string row((kIndividuals + 3) / 4, '\0');
    for (int v = 0; v < kVariants; ++v) {
        bim << "1\trs" << v << "\t0\t" << 1000000 + 10 * v << "\tA\tG\n";
        const double q = std::uniform_real_distribution<double>(0.05, 0.5)(random);
        std::bernoulli_distribution copy(q), missing(0.02);
        // Calls are OR-ed into the row, so the bits of the previous variant must be cleared first.
        std::fill(row.begin(), row.end(), '\0');
        for (int i = 0; i < kIndividuals; ++i) {
            // 0 hom A1, 1 missing, 2 het, 3 hom A2.
            const int g = missing(random) ? 1 : (copy(random) + copy(random) == 0 ? 0 : copy(random) ? 3 : 2);
            // Two bits per individual, the first in the lowest bits: i = 5 with g = 3 sets byte 1
            // to its old value | 12.
            row[static_cast<std::size_t>(i / 4)] =
                static_cast<char>(row[static_cast<std::size_t>(i / 4)] | g << (2 * (i % 4)));
        }
        bed += row;
    }
    // The temporary stream closes at the end of this statement, before the rename.
    std::ofstream(prefix.string() + ".bed.partial", std::ios::binary) << bed;
    if (!fam.flush() || !bim.flush()) throw std::runtime_error("cannot write " + prefix.string());
    fs::rename(prefix.string() + ".bed.partial", prefix.string() + ".bed");
}

std::string benchFileset() {
    const fs::path dir = fs::temp_directory_path() / "velkonar-plink-bench";
    fs::create_directories(dir);
    const fs::path prefix = dir / "variants100000-individuals1000";
    std::error_code noFile;
    // For a missing file this overload reports through the error code and returns the largest
    // value, which differs from kBedSize and so triggers generation.
    if (fs::file_size(prefix.string() + ".bed", noFile) != kBedSize) generate(prefix);
    return prefix.string();
}

void BM_ReadPlink(benchmark::State& state, bool onePopulation) {
    // Any generation happens here, ahead of the timed loop.
    const std::string prefix = benchFileset();
    genotypes::ReaderOptions options;
    if (onePopulation) options.populations = {"pop2"};
    const std::size_t expected = onePopulation ? kIndividuals / kPopulations : kIndividuals;
    for (auto _ : state) {
        const genotypes::GenotypeData data = genotypes::readPlink(prefix, options);
        if (data.loci.size() != static_cast<std::size_t>(kVariants) || data.individualCount() != expected)
            state.SkipWithError("wrong counts");
        benchmark::DoNotOptimize(data.loci.back().tally().typedCopies);
    }
    state.counters["variants/s"] = benchmark::Counter(
        static_cast<double>(kVariants) * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    // The rate counts the calls of all 1000 individuals, also when only one population is kept.
    state.counters["calls/s"] =
        benchmark::Counter(static_cast<double>(kVariants) * kIndividuals * static_cast<double>(state.iterations()),
                           benchmark::Counter::kIsRate);
}
BENCHMARK_CAPTURE(BM_ReadPlink, all, false)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ReadPlink, one_population, true)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace velkonar

BENCHMARK_MAIN();
