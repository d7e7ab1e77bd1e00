// Informativeness for relatedness on a 12-allele DD locus (3081 outcomes): the
// one-outcome-at-a-time integrals against the batched ones on one thread and on all
// threads, for a prior with a no-IBD parameter below 1 (slow integrals) and for the
// uniform prior, in one process.
//
// The one-at-a-time path takes about half a second per outcome with (0.5, 2, 2), so it is
// timed on a sample of the outcomes (every k-th in enumeration order); the batched path is
// timed on the same sample and on the whole locus, since its sharing of work grows with the
// number of outcomes. The whole-locus ratio against the plain path uses the plain time per
// outcome of the sample. Batched times are the best of `repeats` runs (one for runs longer
// than 10 s). Usage:
//   relatedness_bench [plainStride=40] [repeats=3]
//
// The two integrations of r_Infor side by side, whole loci on all threads (best of
// `repeats`; a run over 10 s is not repeated), with their relative difference:
//   relatedness_bench integrations [repeats=3]
// One locus under one integration, for measuring peak memory (/usr/bin/time -v):
//   relatedness_bench locus ALLELES specified|accurate [alpha0 alpha1 alpha2] [DD|DH|HH]
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "common/records.h"
#include "parallel/worker_pool.h"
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
                      unsigned threads, int repeats, std::vector<double>& out) {
    WorkerPool pool(threads);
    ExecutionSettings s;
    s.pool = &pool;
    out.assign(terms.size(), 0.0);
    double best = 0.0;
    for (int r = 0; r < repeats; ++r) {
        const Clock::time_point t = Clock::now();
        outcomeIntegrals(c, terms, out, s);
        const double seconds = secondsSince(t);
        best = r == 0 ? seconds : std::min(best, seconds);
        if (seconds > 10.0) break;
    }
    return best;
}

int differing(const std::vector<double>& x, const std::vector<double>& y) {
    int n = 0;
    for (std::size_t i = 0; i < x.size(); ++i)
        if (!(x[i] == y[i] || (std::isnan(x[i]) && std::isnan(y[i])))) ++n;
    return n;
}

void run(const char* label, double a0, double a1, double a2, int plainStride, int repeats) {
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
    const unsigned cores = runnableProcessors();

    const std::vector<DyadGenotypeProbabilities> sample = everyKth(all, plainStride);
    std::vector<double> plain(sample.size());
    Clock::time_point t = Clock::now();
    for (std::size_t i = 0; i < sample.size(); ++i) plain[i] = priorIntegral(c, sample[i]);
    const double plainTime = secondsSince(t);
    const double plainPerOutcome = plainTime / static_cast<double>(sample.size());

    std::vector<double> one, many;
    const double sampleOne = batchedSeconds(c, sample, 1, repeats, one);
    const double sampleMany = batchedSeconds(c, sample, cores, repeats, many);
    std::printf("%s prior (%g, %g, %g), 12-allele DD locus, %zu outcomes, %u threads\n", label, a0,
                a1, a2, all.size(), cores);
    std::printf("  sample of every %d-th outcome (%zu outcomes):\n", plainStride, sample.size());
    std::printf("    plain one at a time   %9.3f s  (%.2f ms per outcome)\n", plainTime,
                1e3 * plainPerOutcome);
    std::printf("    batched, 1 thread     %9.3f s  %6.1fx plain            (%d values differ)\n",
                sampleOne, plainTime / sampleOne, differing(plain, one));
    std::printf("    batched, %2u threads   %9.3f s  %6.1fx plain, %5.1fx 1 thread = %.2f x threads"
                "  (%d values differ)\n",
                cores, sampleMany, plainTime / sampleMany, sampleOne / sampleMany,
                sampleOne / sampleMany / cores, differing(plain, many));

    std::vector<DyadGenotypeProbabilities> terms;
    for (const WeightedOutcome& o : all) terms.push_back(o.terms);
    const double wholeOne = batchedSeconds(c, terms, 1, repeats, one);
    const double wholeMany = batchedSeconds(c, terms, cores, repeats, many);
    const double plainWhole = plainPerOutcome * static_cast<double>(all.size());
    std::printf("  whole locus (%zu outcomes; plain estimated from the sample: %.1f s):\n", all.size(),
                plainWhole);
    std::printf("    batched, 1 thread     %9.3f s  %6.1fx plain\n", wholeOne, plainWhole / wholeOne);
    std::printf("    batched, %2u threads   %9.3f s  %6.1fx plain, %5.1fx 1 thread = %.2f x threads"
                "  (%s)\n",
                cores, wholeMany, plainWhole / wholeMany, wholeOne / wholeMany,
                wholeOne / wholeMany / cores,
                differing(one, many) == 0 ? "identical values" : "VALUES DIFFER");
    if (plainStride == 1) return;
    t = Clock::now();
    WorkerPool pool(cores);
    ExecutionSettings everyThread;
    everyThread.pool = &pool;
    const double r = informativenessForRelatedness(locus, p, everyThread);
    std::printf("  r_Infor = %.10g (%.3f s on %u threads)\n", r, secondsSince(t), cores);
}

}  // namespace

// A locus of n alleles with unequal frequencies (i + 1 in proportion), typing error 0.01.
LocusData benchLocus(int n) {
    LocusData locus;
    locus.name = "BENCH";
    locus.errorRate = 0.01;
    locus.alleleCount = n;
    double total = 0.0;
    for (int i = 0; i < n; ++i) total += i + 1.0;
    for (int i = 0; i < n; ++i) locus.frequencies.push_back((i + 1.0) / total);
    return locus;
}

RunParameters benchPrior(DyadType dyad, double a0, double a1, double a2,
                         RelatednessIntegration integration) {
    RunParameters p;
    p.dyadType = dyad;
    p.priorNoIbd = a0;
    p.priorIbd1 = dyad == DyadType::HH ? 0.0 : a1;
    p.priorIbd2 = dyad == DyadType::DH ? 0.0 : a2;
    p.priorSum = p.priorNoIbd + p.priorIbd1 + p.priorIbd2;
    p.relatednessIntegration = integration;
    return p;
}

const char* dyadLabel(DyadType d) {
    return d == DyadType::DD ? "DD" : d == DyadType::DH ? "DH" : "HH";
}

double timedInformativeness(const LocusData& locus, const RunParameters& p, WorkerPool& pool,
                            int repeats, double& value) {
    ExecutionSettings s;
    s.pool = &pool;
    double best = 0.0;
    for (int r = 0; r < repeats; ++r) {
        const Clock::time_point t = Clock::now();
        value = informativenessForRelatedness(locus, p, s);
        const double seconds = secondsSince(t);
        best = r == 0 ? seconds : std::min(best, seconds);
        if (seconds > 10.0) break;
    }
    return best;
}

void compareIntegrations(int repeats) {
    struct Case {
        DyadType dyad;
        int alleles;
        double a0, a1, a2;
        bool specified;  // also time the specified integration
    };
    const Case cases[] = {
        {DyadType::DD, 12, 1, 1, 1, true},     {DyadType::DD, 12, 0.6, 1, 1, true},
        {DyadType::DD, 12, 0.5, 2, 2, true},   {DyadType::DH, 12, 1, 1, 0, true},
        {DyadType::HH, 12, 1, 0, 1, true},     {DyadType::DH, 12, 2, 3, 0, true},
        {DyadType::HH, 12, 0.6, 0, 2, true},   {DyadType::DD, 40, 0.6, 1, 1, false},
        {DyadType::DD, 12, 0.5, 0.5, 0.5, false}, {DyadType::DD, 12, 1, 0.6, 0.7, false},
    };
    const unsigned cores = runnableProcessors();
    WorkerPool pool(cores);
    std::printf("r_Infor, whole locus, %u threads (best of %d)\n", cores, repeats);
    std::printf("  dyad alleles prior(a0, a1, a2)     specified s    accurate s   speed-up"
                "   specified value     accurate value   rel. difference\n");
    for (const Case& c : cases) {
        const LocusData locus = benchLocus(c.alleles);
        double accurate = 0.0, specified = 0.0, specifiedTime = 0.0;
        const double accurateTime = timedInformativeness(
            locus, benchPrior(c.dyad, c.a0, c.a1, c.a2, RelatednessIntegration::Accurate), pool,
            repeats, accurate);
        if (c.specified)
            specifiedTime = timedInformativeness(
                locus, benchPrior(c.dyad, c.a0, c.a1, c.a2, RelatednessIntegration::Specified),
                pool, repeats, specified);
        if (c.specified)
            std::printf("  %s %7d   (%4g, %4g, %4g)     %12.4f  %12.4f  %8.1fx  %17.10g  %17.10g  %+.3e\n",
                        dyadLabel(c.dyad), c.alleles, c.a0, c.a1, c.a2, specifiedTime,
                        accurateTime, specifiedTime / accurateTime, specified, accurate,
                        (specified - accurate) / accurate);
        else
            std::printf("  %s %7d   (%4g, %4g, %4g)     %12s  %12.4f  %9s  %17s  %17.10g\n",
                        dyadLabel(c.dyad), c.alleles, c.a0, c.a1, c.a2, "-", accurateTime, "",
                        "-", accurate);
    }
}

int oneLocus(int argc, char** argv) {
    const int n = std::atoi(argv[2]);
    const bool accurate = argc > 3 && std::string(argv[3]) == "accurate";
    const double a0 = argc > 6 ? std::atof(argv[4]) : 1.0;
    const double a1 = argc > 6 ? std::atof(argv[5]) : 1.0;
    const double a2 = argc > 6 ? std::atof(argv[6]) : 1.0;
    const std::string dyad = argc > 7 ? argv[7] : "DD";
    const DyadType d = dyad == "HH" ? DyadType::HH : dyad == "DH" ? DyadType::DH : DyadType::DD;
    const RunParameters p = benchPrior(
        d, a0, a1, a2, accurate ? RelatednessIntegration::Accurate : RelatednessIntegration::Specified);
    WorkerPool pool(runnableProcessors());
    double value = 0.0;
    const double seconds = timedInformativeness(benchLocus(n), p, pool, 1, value);
    std::printf("%s %d alleles, %s, prior (%g, %g, %g): r_Infor = %.12g in %.2f s on %u threads\n",
                dyadLabel(d), n, accurate ? "accurate" : "specified", a0, a1, a2, value, seconds,
                runnableProcessors());
    return 0;
}

int main(int argc, char** argv) {
    if (argc > 1 && std::string(argv[1]) == "integrations") {
        compareIntegrations(argc > 2 ? std::max(1, std::atoi(argv[2])) : 3);
        return 0;
    }
    if (argc > 2 && std::string(argv[1]) == "locus") return oneLocus(argc, argv);
    const int plainStride = argc > 1 ? std::max(1, std::atoi(argv[1])) : 40;
    const int repeats = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
    run("slow", 0.5, 2.0, 2.0, plainStride, repeats);
    // The uniform prior's plain path is fast enough to run on every outcome.
    run("uniform", 1.0, 1.0, 1.0, 1, repeats * 5);
    return 0;
}
