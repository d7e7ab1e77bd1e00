// Making pairs by gene dropping: full sibs and first cousins at 1 000 SNPs on 10
// chromosomes (Haldane crossovers) and at 20 unlinked microsatellites, with typing errors,
// one scratch reused from pair to pair as a thread does.
#include <benchmark/benchmark.h>

#include "simulate/gene_dropping.h"

namespace velkonar {
namespace {

SimulationSettings settingsOf(int loci, int alleles, bool linked) {
    SimulationSettings s;
    for (int l = 0; l < loci; ++l) {
        LocusData locus;
        locus.name = std::to_string(l + 1);
        locus.errorRate = 0.01;
        locus.alleleCount = alleles;
        locus.frequencies.assign(static_cast<std::size_t>(alleles), 1.0 / alleles);
        s.loci.push_back(locus);
        if (linked) s.positions.push_back({l % 10, 0.01 * (l / 10)});
    }
    return s;
}

void simulate(benchmark::State& state, const char* name, int loci, int alleles, bool linked) {
    const SimulationSettings settings = settingsOf(loci, alleles, linked);
    const Pedigree pedigree = *pedigreeOf(DyadType::DD, name);
    SimulatedPair pair;
    SimulationScratch scratch;
    std::int64_t index = 0;
    for (auto _ : state) {
        simulatePair(settings, pedigree, index++, pair, scratch);
        benchmark::DoNotOptimize(pair.first.data());
    }
    state.SetItemsProcessed(state.iterations());
}

BENCHMARK_CAPTURE(simulate, FS_1000_linked_SNPs, "FS", 1000, 2, true);
BENCHMARK_CAPTURE(simulate, FC_1000_linked_SNPs, "FC", 1000, 2, true);
BENCHMARK_CAPTURE(simulate, FS_20_microsatellites, "FS", 20, 12, false);

}  // namespace
}  // namespace velkonar

BENCHMARK_MAIN();
