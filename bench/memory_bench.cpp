// The memory estimates of the analyses that hold tables, against the peak of the heap blocks
// they really hold: every allocation of this program is counted (allocation_count.h). For each case it prints the
// estimate, the measured peak, their ratio and the time; a measured peak above its estimate
// is marked and makes the program exit with status 1.
//
//   memory_bench            every case
//   memory_bench big        also a 150-allele locus formed range by range (minutes)
#include <chrono>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "common/records.h"
#include "lrtest/allocation_count.h"
#include "lrtest/combination.h"
#include "lrtest/likelihood_ratio.h"
#include "lrtest/memory_estimates.h"
#include "parallel/worker_pool.h"
#include "relatedness/relatedness_informativeness.h"

namespace velkonar {
namespace {

// Number of cases whose measured peak came out above the estimate. report() counts on instead of
// stopping, so one bad case still lets the later ones run, and main() reads the total at the end.
int failures = 0;

// Runs `work` once under the allocation counter and prints its row. The estimate comes in as an
// argument and is thus computed before the clock starts. Both sizes are bytes shown in units of
// 1e6, while budgets are in MiB: a full 512 MiB budget would read as 536.9 MB.
template <typename Work>
void report(const std::string& what, double estimate, Work&& work) {
    const auto start = std::chrono::steady_clock::now();
    const double measured = testing::allocation::peakBytesOf(work);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // Equality passes. The printed ratio is estimate over measured, so a value below 1 goes with
    // the mark and a large one means a generous estimate.
    const bool below = measured <= estimate;
    failures += below ? 0 : 1;
    std::printf("  %-58s %10.1f MB %10.1f MB %6.2f %9.2f s%s\n", what.c_str(), estimate / 1e6,
                measured / 1e6, estimate / measured, seconds, below ? "" : "  ABOVE THE ESTIMATE");
    // Shows the row at once even when stdout is a pipe or a file, since the next case may run for
    // minutes.
    std::fflush(stdout);
}

// Draws n weights from 0.1..1 and divides them by their sum, so the frequencies add up to 1 but
// for rounding and differ by at most a factor of ten. The seed alone fixes the draws for a given
// n, which keeps a case the same from run to run.
LocusData locusOf(int n, unsigned seed) {
    std::mt19937 gen(seed);
    std::uniform_real_distribution<double> u(0.1, 1.0);
    LocusData l;
    l.name = "bench     ";
    l.alleleCount = n;
    l.errorRate = 0.01;
    double sum = 0.0;
    for (int a = 0; a < n; ++a) l.frequencies.push_back(u(gen));
    for (double& p : l.frequencies) sum += p;
    for (double& p : l.frequencies) p /= sum;
    return l;
}

RunParameters runOf(DyadType dyad) {
    RunParameters run;
    run.dyadType = dyad;
    run.relationships = dyad == DyadType::DD ? std::vector<Relationship>{{0.5, 0.25}, {0.0, 0.0}}
                                             : std::vector<Relationship>{{0.5, 0.5}, {0.0, 0.0}};
    run.significanceLevel = 0.05;
    run.binWidthTolerance = 1e-4;
    run.maxTablePoints = 1000000;
    run.priorNoIbd = run.priorIbd1 = run.priorIbd2 = 1.0;
    // DH and HH each drop one IBD state, whose prior weight goes to 0 before the sum is taken:
    // priorSum is 3 for DD and 2 for the other two.
    if (dyad == DyadType::DH) run.priorIbd2 = 0.0;
    if (dyad == DyadType::HH) run.priorIbd1 = 0.0;
    run.priorSum = run.priorNoIbd + run.priorIbd1 + run.priorIbd2;
    return run;
}

void likelihoodRatioCases(bool big) {
    std::printf("likelihood-ratio test%50s   estimate    measured  ratio      time\n", "");
    struct LocusCase {
        int alleles;
        std::size_t budgetMiB;
    };
    // 100 alleles appear twice because the budget decides the method: 512 MiB holds the whole
    // table, 64 MiB makes the test form it range by range, as 120 alleles do even with 512 MiB.
    std::vector<LocusCase> single{{10, 512},  {30, 512},  {60, 512},
                                  {100, 512}, {100, 64},  {120, 512}};
    if (big) single.push_back({150, 512});
    for (const LocusCase& c : single) {
        const RunParameters run = runOf(DyadType::DD);
        const std::vector<LocusData> one{locusOf(c.alleles, 1)};
        const RatioTableMemory memory{c.budgetMiB << 20};
        // The estimate must get the same loci, run, budget and thread count as the work it is held
        // against; here the empty execution settings go with the count of 1.
        report("DD locus, " + std::to_string(c.alleles) + " alleles, budget " +
                   std::to_string(c.budgetMiB) + " MiB",
               analyticalRatioTestPeakBytes(one, run, 1, memory),
               [&] { analyticalRatioTest(one, run, {}, memory); });
    }
    struct SetCase {
        std::string what;
        std::vector<int> alleles;
        int maxTablePoints;
        unsigned threads;
        std::size_t budgetMiB;
    };
    const std::vector<SetCase> sets{
        {"10 microsatellites, 1 thread", {12, 9, 15, 7, 20, 11, 8, 14, 6, 10}, 1000000, 1, 512},
        {"10 microsatellites, 4 threads", {12, 9, 15, 7, 20, 11, 8, 14, 6, 10}, 1000000, 4, 512},
        {"a 100-allele locus first, 1 thread", {100, 12, 9}, 1000000, 1, 512},
        {"a 120-allele locus streamed first, 64 MiB, 4 threads", {120, 12, 9}, 1000000, 4, 64},
    };
    for (const SetCase& s : sets) {
        RunParameters run = runOf(DyadType::DD);
        run.maxTablePoints = s.maxTablePoints;
        std::vector<LocusData> loci;
        for (std::size_t k = 0; k < s.alleles.size(); ++k)
            loci.push_back(locusOf(s.alleles[k], static_cast<unsigned>(k) + 2));
        WorkerPool pool(s.threads);
        ExecutionSettings execution;
        // A null pool stands for one thread, as in the single-locus cases. The pool is built
        // outside the lambda, so building it is no part of the measured work.
        execution.pool = s.threads > 1 ? &pool : nullptr;
        const RatioTableMemory memory{s.budgetMiB << 20};
        report("multilocus, " + s.what, analyticalRatioTestPeakBytes(loci, run, s.threads, memory),
               [&] { analyticalRatioTest(loci, run, execution, memory); });
    }
    for (const int replicates : {100000, 1000000}) {
        RunParameters run = runOf(DyadType::DD);
        run.simulationReplicates = replicates;
        const std::vector<LocusData> loci{locusOf(12, 3), locusOf(5, 4), locusOf(2, 5)};
        RandomStreams streams = makeRandomStreams(7);
        report("simulation, 3 loci, " + std::to_string(replicates) + " replicates",
               simulatedRatioTestPeakBytes(loci, run),
               [&] { simulatedRatioTest(loci, run, streams); });
    }
}

void relatednessCases() {
    std::printf("r_Infor%64s   estimate    measured  ratio      time\n", "");
    struct Case {
        DyadType dyad;
        int alleles;
        bool accurate;
        unsigned threads;
    };
    const Case cases[] = {
        {DyadType::DD, 12, false, 1}, {DyadType::DD, 30, false, 1}, {DyadType::DD, 30, false, 4},
        {DyadType::DD, 40, true, 4},  {DyadType::DH, 40, false, 4}, {DyadType::HH, 200, false, 1},
        {DyadType::HH, 200, true, 1},
    };
    for (const Case& c : cases) {
        RunParameters run = runOf(c.dyad);
        run.relatednessIntegration =
            c.accurate ? RelatednessIntegration::Accurate : RelatednessIntegration::Specified;
        const LocusData locus = locusOf(c.alleles, 6);
        WorkerPool pool(c.threads);
        ExecutionSettings execution;
        execution.pool = c.threads > 1 ? &pool : nullptr;
        const char* dyad = c.dyad == DyadType::DD ? "DD" : c.dyad == DyadType::DH ? "DH" : "HH";
        report(std::string(dyad) + " locus, " + std::to_string(c.alleles) + " alleles, " +
                   (c.accurate ? "accurate" : "specified") + ", " + std::to_string(c.threads) +
                   " thread" + (c.threads > 1 ? "s" : ""),
               relatednessPeakBytes(locus, run, c.threads),
               [&] { informativenessForRelatedness(locus, run, execution); });
    }
}

}  // namespace
}  // namespace velkonar

int main(int argc, char** argv) {
    // Any first argument other than `big` is ignored and the ordinary cases run.
    const bool big = argc > 1 && std::string(argv[1]) == "big";
    velkonar::likelihoodRatioCases(big);
    velkonar::relatednessCases();
    return velkonar::failures == 0 ? 0 : 1;
}
