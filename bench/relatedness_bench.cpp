// Informativeness for relatedness on a 12-allele DD locus: the one-outcome-at-a-time
// integrals against the batched ones on one thread and on all threads, for a prior with a
// no-IBD parameter below 1 (slow integrals) and for the uniform prior.
//
// The one-at-a-time path takes minutes per locus with (0.5, 2, 2), so both paths are timed
// on the same sample of the locus's outcomes (every k-th in enumeration order). Usage:
//   relatedness_bench [plainStride=40] [threadStride=4]
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "common/records.h"
#include "relatedness/batched_integration.h"
#include "relatedness/prior_integration.h"
#include "relatedness/relatedness_informativeness.h"

namespace {

using namespace velkonar;
using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

std::vector<DyadGenotypeProbabilities> everyKth(const std::vector<WeightedOutcome>& all, int k) {
    std::vector<DyadGenotypeProbabilities> out;
    for (std::size_t i = 0; i < all.size(); i += static_cast<std::size_t>(k)) out.push_back(all[i].terms);
    return out;
}

double batchedSeconds(const PriorIntegration& c, const std::vector<DyadGenotypeProbabilities>& terms,
                      unsigned threads, std::vector<double>& out) {
    ExecutionSettings s;
    s.threads = threads;
    out.assign(terms.size(), 0.0);
    const Clock::time_point t = Clock::now();
    outcomeIntegrals(c, terms, out, s);
    return secondsSince(t);
}

void run(const char* label, double a0, double a1, double a2, int plainStride, int threadStride) {
    RunParameters p;
    p.dyadType = DyadType::DD;
    p.priorNoIbd = a0;
    p.priorIbd1 = a1;
    p.priorIbd2 = a2;
    p.priorSum = a0 + a1 + a2;
    LocusData locus;
    locus.name = "BENCH12";
    locus.errorRate = 0.01;
    const double f[12] = {0.02, 0.03, 0.04, 0.05, 0.06, 0.07, 0.08, 0.09, 0.1, 0.11, 0.12, 0.23};
    locus.frequencies.assign(f, f + 12);
    locus.alleleCount = 12;
    const PriorIntegration c = preparePriorIntegration(p);
    const std::vector<WeightedOutcome> all = relatednessOutcomes(locus, p.dyadType);
    const unsigned cores = workerThreads(ExecutionSettings{});

    // Plain against batched on one thread, on every plainStride-th outcome.
    const std::vector<DyadGenotypeProbabilities> sample = everyKth(all, plainStride);
    std::vector<double> plain(sample.size());
    Clock::time_point t = Clock::now();
    for (std::size_t i = 0; i < sample.size(); ++i) plain[i] = priorIntegral(c, sample[i]);
    const double plainTime = secondsSince(t);
    std::vector<double> batched;
    const double oneTime = batchedSeconds(c, sample, 1, batched);
    double worst = 0.0;
    int differing = 0;
    for (std::size_t i = 0; i < sample.size(); ++i) {
        if (plain[i] != batched[i]) ++differing;
        worst = std::max(worst, std::fabs(plain[i] - batched[i]) / std::fabs(plain[i]));
    }
    std::printf("%s prior (%g, %g, %g), %zu outcomes; sample of every %d-th: %zu outcomes\n", label,
                a0, a1, a2, all.size(), plainStride, sample.size());
    std::printf("  plain one at a time  %9.3f s\n", plainTime);
    std::printf("  batched, 1 thread    %9.3f s   speed-up %.1fx   (%d values differ, max rel. diff %.2g)\n",
                oneTime, plainTime / oneTime, differing, worst);

    // Batched on one thread against all threads, on every threadStride-th outcome.
    const std::vector<DyadGenotypeProbabilities> wide = everyKth(all, threadStride);
    std::vector<double> v1, vn;
    const double wide1 = batchedSeconds(c, wide, 1, v1);
    const double wideN = batchedSeconds(c, wide, cores, vn);
    std::printf("  every %d-th (%zu outcomes): batched 1 thread %.3f s, %u threads %.3f s: "
                "%.1fx = %.2f x threads (%s)\n",
                threadStride, wide.size(), wide1, cores, wideN, wide1 / wideN,
                wide1 / wideN / cores, v1 == vn ? "identical values" : "VALUES DIFFER");

    if (threadStride == 1) return;
    t = Clock::now();
    ExecutionSettings s;
    const double r = informativenessForRelatedness(locus, p, s);
    std::printf("  whole locus r_Infor = %.10g in %.3f s on %u threads\n", r, secondsSince(t), cores);
}

}  // namespace

int main(int argc, char** argv) {
    const int plainStride = argc > 1 ? std::max(1, std::atoi(argv[1])) : 40;
    const int threadStride = argc > 2 ? std::max(1, std::atoi(argv[2])) : 4;
    run("slow", 0.5, 2.0, 2.0, plainStride, threadStride);
    run("uniform", 1.0, 1.0, 1.0, std::max(1, plainStride / 8), 1);
    return 0;
}
