// The memory estimates of the likelihood-ratio test hold against the heap blocks the test
// really holds at once, counted by replacing the allocation functions of this test program
// (allocation_count.h): never below, and not far above.
#include "lrtest/memory_estimates.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "lrtest/allocation_count.h"
#include "lrtest/combination.h"
#include "lrtest/fixtures.h"
#include "lrtest/likelihood_ratio.h"
#include "parallel/worker_pool.h"
#include "support/frequencies.h"

namespace velkonar {
namespace {

using testing::halfShared;
using testing::makeLocus;
using testing::makeRun;
using testing::unrelated;

using testing::allocation::peakBytesOf;

// The generator is seeded afresh on each call, so an allele count and seed fix the frequencies,
// and a case measures the same locus on every run.
LocusData ddLocus(int alleles, unsigned seed) {
    std::mt19937 gen(seed);
    return makeLocus(testing::randomFrequencies(alleles, gen, 0.02), 0.01);
}

// Decimal megabytes, whereas the budgets below are binary: a budget of 1 MiB, 1048576 bytes, would
// print as 1.048576 MB.
std::string mb(double bytes) { return std::to_string(bytes / 1e6) + " MB"; }

// Passes for estimates from measured up to 3 * measured + 2 MB: a measured peak of 10 MB accepts
// 10 to 32 MB. For small peaks the constant dominates, so 0.1 MB accepts up to 2.3 MB. Both bounds
// are non-fatal, so the remaining cases still run.
void expectHonest(double estimate, double measured, const std::string& what) {
    EXPECT_GE(estimate, measured) << what << ": estimate " << mb(estimate) << ", measured "
                                  << mb(measured);
    // Loose enough for the worst cases an estimate allows for, tight enough to mean something.
    EXPECT_LE(estimate, 3.0 * measured + 2e6) << what << ": estimate " << mb(estimate)
                                              << ", measured " << mb(measured);
}

TEST(MemoryEstimates, AnalyticalTestOfOneLocus) {
    struct Case {
        std::string what;
        int alleles;
        std::size_t budget;  // bytes the table may hold
        // Becomes binWidthTolerance; a smaller width can split the same rows into more bins.
        double w;
    };
    // A DD locus of n alleles has g = n(n+1)/2 genotypes and g(g+1)/2 table rows. For 40 alleles
    // that is 820 genotypes and 336610 rows, about 8 MB at three doubles a row: within 16 MiB but
    // far beyond 1 MiB, which is why the same locus appears both held and streamed.
    const std::vector<Case> cases{
        {"held, 30 alleles", 30, std::size_t{512} << 20, 1e-4},
        {"held, 60 alleles", 60, std::size_t{512} << 20, 1e-4},
        {"held, bins beyond the window", 40, std::size_t{16} << 20, 1e-13},
        {"streamed, 40 alleles in 1 MiB", 40, std::size_t{1} << 20, 1e-4},
        {"streamed, 60 alleles in 8 MiB", 60, std::size_t{8} << 20, 1e-4},
        {"streamed, bins beyond the window", 40, std::size_t{1} << 20, 1e-13},
    };
    for (const Case& c : cases) {
        RunParameters run = makeRun(DyadType::DD, halfShared(DyadType::DD), unrelated());
        run.binWidthTolerance = c.w;
        const std::vector<LocusData> one{ddLocus(c.alleles, 3)};
        const RatioTableMemory memory{c.budget};
        const double measured = peakBytesOf([&] { analyticalRatioTest(one, run, {}, memory); });
        // The estimate must get the same budget as the measured call; its thread count of 1
        // matches the empty execution settings there.
        expectHonest(analyticalRatioTestPeakBytes(one, run, 1, memory), measured, c.what);
        // A streamed table holds no more than its budget, whatever its rows.
        if (c.what.rfind("streamed", 0) == 0) {
            // The case's label selects this check, so a renamed streamed case would silently lose
            // it. The slack is 5%: 1 MiB allows about 1.10 million bytes.
            EXPECT_LE(measured, 1.05 * static_cast<double>(c.budget)) << c.what;
        }
    }
}

TEST(MemoryEstimates, MultilocusAnalyticalTest) {
    struct Case {
        std::string what;
        std::vector<int> alleles;  // DD loci; 2 for a SNP
        // Row limit of a combined table; a product of two tables beyond it is formed from their
        // bins instead.
        int maxTablePoints;
        std::size_t budget;
        unsigned threads;
    };
    const std::vector<Case> cases{
        {"three microsatellites, whole products", {12, 10, 8}, 1000000, std::size_t{512} << 20, 1},
        {"microsatellites and SNPs, binned", {20, 15, 2, 2, 2, 2, 9, 2, 2}, 20000,
         std::size_t{512} << 20, 1},
        {"the same on four threads", {20, 15, 2, 2, 2, 2, 9, 2, 2}, 20000,
         std::size_t{512} << 20, 4},
        {"many streams on four threads", {25, 22, 18, 16}, 200000, std::size_t{512} << 20, 4},
        {"streamed first and later tables", {40, 6, 35}, 50000, std::size_t{1} << 20, 1},
    };
    for (const Case& c : cases) {
        RunParameters run = makeRun(DyadType::DD, halfShared(DyadType::DD), unrelated());
        run.maxTablePoints = c.maxTablePoints;
        std::vector<LocusData> loci;
        // A separate seed for each position keeps loci with equal allele counts from being copies
        // of one another.
        for (std::size_t k = 0; k < c.alleles.size(); ++k)
            loci.push_back(ddLocus(c.alleles[k], static_cast<unsigned>(k) + 5));
        WorkerPool pool(c.threads);
        ExecutionSettings execution;
        // The settings hold a plain pointer, so the pool has to outlive the measured call. One
        // thread runs without a pool.
        execution.pool = c.threads > 1 ? &pool : nullptr;
        const RatioTableMemory memory{c.budget};
        const double measured = peakBytesOf([&] { analyticalRatioTest(loci, run, execution, memory); });
        expectHonest(analyticalRatioTestPeakBytes(loci, run, c.threads, memory), measured, c.what);
    }
}

TEST(MemoryEstimates, SimulatedAndWholeTest) {
    struct Case {
        std::string what;
        std::vector<int> alleles;
        int replicates;
    };
    const std::vector<Case> cases{
        {"one locus of few alleles", {5}, 200000},
        {"one locus of many alleles", {30}, 50000},
        {"a panel", {2, 2, 2, 3, 6, 12, 2, 2}, 100000},
    };
    for (const Case& c : cases) {
        // The significance level is spelled out only because the replicate count follows it in the
        // parameter list.
        RunParameters run = makeRun(DyadType::DD, halfShared(DyadType::DD), unrelated(), 0.05,
                                    c.replicates);
        run.maxTablePoints = 100000;
        std::vector<LocusData> loci;
        // Distinct seeds matter here because the panel starts with a SNP: later loci equal to the
        // first would reuse its table and lower the measured peak.
        for (std::size_t k = 0; k < c.alleles.size(); ++k)
            loci.push_back(ddLocus(c.alleles[k], static_cast<unsigned>(k) + 9));
        RandomStreams streams = makeRandomStreams(3);
        const double simulated = peakBytesOf([&] { simulatedRatioTest(loci, run, streams); });
        expectHonest(simulatedRatioTestPeakBytes(loci, run), simulated, c.what + ", simulated");
        const double whole = peakBytesOf([&] { likelihoodRatioTest(loci, run, streams); });
        expectHonest(ratioTestPeakBytes(loci, run, 1), whole, c.what + ", whole test");
    }
}

}  // namespace
}  // namespace velkonar
