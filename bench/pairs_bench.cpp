// The pair scan at scale, and the saddlepoint threshold against the exact one.
//
//   pairs_bench micro [individuals]    2 000 individuals x the 30 microbov microsatellites:
//                                      every pair, counted and formatted as TSV text
//   pairs_bench snp [individuals] [loci] [missing]
//                                      10 000 x 1 000 SNPs at significance 1e-6, called pairs
//   pairs_bench saddlepoint [files]    log thresholds of random typed-locus sets, saddlepoint
//                                      against the exact test, on the shared panels
//   pairs_bench vcf FILE [individuals] [loci] [missing]
//                                      writes the SNP panel's genotypes (as snp simulates
//                                      them, frequencies uniform in 0.05..0.95, full sibs
//                                      among them) as a VCF, for bench/pairs_vs_plink2.sh
//
// Each scan is timed on all threads and on one, and against the plain per-pair loop
// (PairScan::pair) on a sample of pairs. Genotypes are simulated: unrelated founders from
// the frequencies, and full-sib families among them, so that some pairs are called.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "estimators/estimator_moments.h"
#include "estimators/estimator_precision.h"
#include "input_file/input.h"
#include "lrtest/combination.h"
#include "measures/engine.h"
#include "measures/measures.h"
#include "pairs/pair_overview.h"
#include "pairs/pair_scan.h"
#include "pairs/saddlepoint.h"
#include "parallel/worker_pool.h"

#ifndef VELKONAR_SOURCE_DIR
// Fallback when the build does not define the directory: the paths are then relative to the
// working directory. It has to stay a string literal, because the code below joins it to other
// literals by writing them side by side.
#define VELKONAR_SOURCE_DIR "."
#endif

namespace velkonar {
namespace {

double seconds(std::chrono::steady_clock::time_point from) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - from).count();
}

// Draws an allele number, counted from 1, by walking the cumulative frequencies with u in [0, 1).
// With frequencies 0.2, 0.5, 0.3 and u = 0.6, the first allele is passed and leaves 0.4, which is
// below 0.5, so the result is 2.
int drawAllele(const LocusData& l, double u) {
    for (std::size_t a = 0; a + 1 < l.frequencies.size(); ++a) {
        if (u < l.frequencies[a]) return static_cast<int>(a) + 1;
        u -= l.frequencies[a];
    }
    // The last allele is not compared: it takes whatever is left, also when rounding makes the
    // frequencies sum to slightly less than 1.
    return l.alleleCount;
}

// Founders, one in `familyEvery` a full sib of the one before (a child of two unseen
// parents, as is that one), typing errors by the model, `missing` calls left untyped.
std::unique_ptr<PairGenotypes> simulate(const RunParameters& run, const std::vector<LocusData>& loci,
                                        std::int64_t n, double missing, int familyEvery = 50) {
    auto g = std::make_unique<PairGenotypes>(run.dyadType, loci, n);
    std::mt19937_64 gen(42);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    // The parents of the current family only: entry 2l holds the two alleles of one parent at
    // locus l, entry 2l + 1 those of the other. The next family overwrites them, which is why a
    // sib has to follow its first child directly.
    std::vector<std::array<int, 2>> parents(loci.size() * 2);
    for (std::int64_t i = 0; i < n; ++i) {
        // With familyEvery = 50, individuals 0 and 1 are sibs, then 50 and 51, and so on; the 48
        // between are founders.
        const bool sib = i % familyEvery == 1;
        for (std::size_t l = 0; l < loci.size(); ++l) {
            const LocusData& locus = loci[l];
            int a, b;
            if (sib || i % familyEvery == 0) {
                if (!sib) {
                    // Braced lists evaluate their elements from left to right, so the order of the
                    // random draws, and with it the simulated data, is fixed for a seed.
                    parents[2 * l] = {drawAllele(locus, u(gen)), drawAllele(locus, u(gen))};
                    parents[2 * l + 1] = {drawAllele(locus, u(gen)), drawAllele(locus, u(gen))};
                }
                a = parents[2 * l][gen() % 2];
                b = parents[2 * l + 1][gen() % 2];
            } else {
                a = drawAllele(locus, u(gen));
                b = drawAllele(locus, u(gen));
            }
            // An error replaces the allele by one drawn uniformly from all of them, the true one
            // included. At error rate 0.01 and two alleles, the allele thus really changes with
            // probability 0.005.
            auto typed = [&](int x) {
                return u(gen) < locus.errorRate ? 1 + static_cast<int>(gen() % static_cast<unsigned>(locus.alleleCount)) : x;
            };
            // The genotype is drawn before this test, so parents stay complete even where a
            // child's call is missing. A skipped call uses no draws for typing errors, so a
            // different `missing` shifts the later genotypes too. At 0 no call is skipped.
            if (u(gen) < missing) continue;
            g->setCall(i, static_cast<int>(l), {static_cast<std::uint16_t>(typed(a)), static_cast<std::uint16_t>(typed(b))});
        }
    }
    return g;
}

class CountingSink : public PairSink {
public:
    std::int64_t rows = 0;
    double checksum = 0.0;
    void write(const PairBatch& b) override {
        rows += static_cast<std::int64_t>(b.rows.size());
        // A ratio that is not a number is unequal to itself and adds 0, so one such pair does not
        // spoil the whole checksum.
        for (const PairRow& r : b.rows) checksum += r.logLikelihoodRatio == r.logLikelihoodRatio ? r.logLikelihoodRatio : 0.0;
    }
};

// TSV text at full precision, formatted on the computing threads, written in order.
class TextSink : public PairSink {
public:
    // One text per batch buffer: `slots` must cover every buffer number the scan hands out. The
    // file is borrowed, so the caller keeps it open during the scan and closes it.
    TextSink(unsigned slots, std::FILE* out) : text_(slots), out_(out) {}
    std::int64_t bytes = 0;
    // Formats a batch into the text of its own buffer. Nothing is locked: threads may run this
    // side by side only because batches in work at the same time have different buffer numbers.
    void prepare(const PairBatch& b) override {
        std::string& t = text_[b.buffer];
        // Keeps the capacity, so a buffer that is used again rarely has to grow.
        t.clear();
        char buf[64];
        for (std::size_t k = 0; k < b.rows.size(); ++k) {
            const PairRow& r = b.rows[k];
            auto add = [&](double x) {
                // 17 significant digits give back the same double when read. The longest text is a
                // tab, a sign, 17 digits with a point and an exponent such as e-308: 25
                // characters, well within buf.
                const int len = std::snprintf(buf, sizeof buf, "\t%.17g", x);
                t.append(buf, static_cast<std::size_t>(len));
            };
            t += std::to_string(r.first);
            t += '\t';
            t += std::to_string(r.second);
            t += '\t';
            t += std::to_string(r.typedLoci);
            add(r.logLikelihoodRatio);
            add(r.logThreshold);
            t += r.call == PairCall::First ? "\tFS" : "\tU";
            t += '\t';
            t += thresholdMethodName(r.method);
            for (double x : b.logLikelihoodsOf(k)) add(x);
            for (double x : r.estimates) add(x);
            t += '\n';
        }
    }
    // Sends out what prepare() left in the same buffer, so a batch must be prepared before it is
    // written and its buffer not reused in between. The byte count is a plain sum and relies on
    // writes coming one at a time.
    void write(const PairBatch& b) override {
        bytes += static_cast<std::int64_t>(text_[b.buffer].size());
        std::fwrite(text_[b.buffer].data(), 1, text_[b.buffer].size(), out_);
    }

private:
    std::vector<std::string> text_;
    std::FILE* out_;
};

// Ends the program with status 2 on a fault, so callers can use the result without a check.
RunInput readPanel(const std::string& path) {
    InputReading r = readInputFileAt(path);
    if (r.fault) {
        std::fprintf(stderr, "cannot read %s\n", path.c_str());
        std::exit(2);
    }
    return r.input;
}

// What velkonar pairs computes of the run: the precisions and the thresholds.
RunResults computeRun(const RunParameters& parameters, const std::vector<LocusData>& loci,
                      const ExecutionSettings& ex) {
    // Works on a copy, so the caller's parameters keep their replicate count; the simulation is
    // switched off because just the two measures below are wanted.
    RunParameters p = parameters;
    p.simulationReplicates = 0;
    RandomStreams streams = makeRandomStreams(p.randomSeed);
    const Measure used[] = {Measure::PrecisionLL, Measure::Threshold};
    return computeResults(p, loci, used, streams, ex);
}

// Plain loop over a sample of pairs, one thread: seconds per pair.
double referencePerPair(const PairScan& scan, std::int64_t sample) {
    std::vector<double> ll(static_cast<std::size_t>(scan.relationships()));
    const std::int64_t total = pairCount(scan.individuals());
    double sink = 0.0;
    const auto t0 = std::chrono::steady_clock::now();
    for (std::int64_t k = 0; k < sample; ++k) {
        // Steps through the pair list with a fixed stride, so the sample spreads over all
        // individuals: 1,999,000 pairs and a sample of 20,000 give a stride of 99. The spread
        // needs at least as many pairs as samples; with fewer the stride is 0 and pair 0 is timed
        // again and again.
        const PairOfIndividuals at = pairAt(scan.individuals(), k * (total / sample));
        sink += scan.pair(at.first, at.second, ll).logLikelihoodRatio;
    }
    const double s = seconds(t0);
    // Makes the sum count as used, so the compiler cannot drop the loop being timed.
    if (sink == 12345.0) std::puts("");
    return s / static_cast<double>(sample);
}

void timeScans(const PairScan& scan, WorkerPool& pool, const PairFilter& filter, bool text) {
    ExecutionSettings all;
    all.pool = &pool;
    const std::int64_t total = pairCount(scan.individuals());
    WorkerPool single(1);
    // The same scan on both pools, so the two times give the gain from threads directly; the
    // counts of called pairs and rows should not depend on the pool.
    for (WorkerPool* p : {&pool, &single}) {
        const unsigned threads = p->threads();
        ExecutionSettings ex;
        ex.pool = p;
        CountingSink count;
        auto t0 = std::chrono::steady_clock::now();
        const ScanSummary s = scan.scan({0, total}, count, filter, ex);
        const double dt = seconds(t0);
        std::printf("  %2u threads: %lld pairs in %.3f s, %.1f ns per pair (%.3g pairs/s), %lld called, %lld rows\n",
                    threads, static_cast<long long>(s.pairs), dt, 1e9 * dt / static_cast<double>(s.pairs),
                    static_cast<double>(s.pairs) / dt, static_cast<long long>(s.calledFirst),
                    static_cast<long long>(s.written));
        if (text && threads == pool.threads()) {
            // Writing to the null device leaves the cost of formatting and of handing over the
            // text, without that of a disk. The size is still known, since the sink counts its
            // bytes itself.
            std::FILE* null = std::fopen("/dev/null", "w");
            // The buffer count comes from the same settings as the scan below; settings with more
            // buffers there would index past the sink's texts.
            TextSink out(PairScan::batchBuffers(ex), null);
            t0 = std::chrono::steady_clock::now();
            scan.scan({0, total}, out, filter, ex);
            const double tt = seconds(t0);
            std::fclose(null);
            std::printf("  %2u threads, formatted as TSV text: %.3f s, %.1f MB\n", threads, tt,
                        static_cast<double>(out.bytes) / 1e6);
            // What --html adds: the atoms and bins, the overview sink beside the counting
            // one, and the whole panel's distribution in the bins.
            t0 = std::chrono::steady_clock::now();
            // The order matters: the bins are laid out from the atoms, and the overview sink needs
            // the bins before the scan starts. The panel's distribution later goes into the same
            // bins, so that it can be set against the scanned pairs.
            const std::vector<LogRatioAtoms> atoms = panelLogRatioAtoms(scan.run(), ex);
            const LogRatioBins bins = pairLogRatioBins(scan, atoms, PairOverviewSettings{}.bins);
            PairOverviewSink overview(scan, bins, {0, total}, filter);
            CountingSink counted;
            TeeSink both(counted, overview);
            scan.scan({0, total}, both, filter, ex);
            const double scanned = seconds(t0);
            t0 = std::chrono::steady_clock::now();
            const PanelLogRatioDistribution d = panelLogRatioDistribution(atoms, bins, ex);
            std::printf("  %2u threads, with the page's overview: %.3f s; the panel's distribution (%s): %.3f s\n",
                        threads, scanned, d.gridWidth > 0.0 ? "grid" : "atoms", seconds(t0));
        }
    }
    const double ref = referencePerPair(scan, 20000);
    std::printf("  plain per-pair loop (PairScan::pair, 1 thread): %.1f ns per pair\n", 1e9 * ref);
}

void micro(std::int64_t n) {
    const RunInput input = readPanel(VELKONAR_SOURCE_DIR "/bench/data/microbov-dd.dat");
    WorkerPool pool(threadsToUse(0));
    ExecutionSettings ex;
    ex.pool = &pool;
    auto t0 = std::chrono::steady_clock::now();
    const RunResults results = computeRun(input.parameters, input.loci, ex);
    std::printf("microsatellites: %lld individuals x %zu loci; the run (precisions, thresholds): %.2f s\n",
                static_cast<long long>(n), input.loci.size(), seconds(t0));
    // Genotypes and scan both start from `results`, not from `input`, so locus order and allele
    // numbers agree. With 2 % of the calls missing, about 55 % of the individuals are typed at all
    // 30 loci (0.98 to the power 30), which gives the scan many different typed sets to find
    // thresholds for.
    const auto g = simulate(results.parameters, results.loci, n, 0.02);
    {
        // A first setup with no set tested exactly: the difference from the full setup below is
        // the price of the exact thresholds. The block frees this scan before the second is built.
        ThresholdSettings none;
        none.maxExactSets = 0;
        t0 = std::chrono::steady_clock::now();
        const PairScan noExact(pairsRunOf(results), *g, none, ex);
        std::printf("  setup without exact sets: %.2f s\n", seconds(t0));
    }
    t0 = std::chrono::steady_clock::now();
    const PairScan scan(pairsRunOf(results), *g, ThresholdSettings{}, ex);
    std::printf("  setup (tables, typed sets: %lld counted, %lld exact): %.2f s\n",
                static_cast<long long>(scan.countedSets()), static_cast<long long>(scan.exactSets()), seconds(t0));
    const std::array<double, 5> exact = scan.panelEstimatePrecision();
    const char* names[5] = {"LL", "QG", "R", "LR", "W"};
    for (int h = 0; h < 5; ++h) {
        double sum = 0.0;
        // The comparison leaves out precisions that are zero, negative or not a number, so an
        // uninformative locus does not disturb the sum.
        for (const auto& p : scan.run().precision) sum += p[static_cast<std::size_t>(h)] > 0 ? p[static_cast<std::size_t>(h)] : 0.0;
        std::printf("  %s: summed precision %.6g, exact precision of the weighted estimate %.6g (sum over by %.2f %%)\n",
                    names[h], sum, exact[static_cast<std::size_t>(h)], 100.0 * (sum / exact[static_cast<std::size_t>(h)] - 1.0));
    }
    timeScans(scan, pool, PairFilter{}, true);
}

// The gap between the summed precision and the exact precision of the weighted estimate,
// with typing error rate 0.01 at every locus, for the panel repeated `copies` times.
void precisionGap(const std::string& file) {
    RunInput input = readPanel(file);
    // Set before the moments and precisions are computed, since both read the error rate from the
    // locus.
    for (LocusData& l : input.loci) l.errorRate = 0.01;
    WorkerPool pool(threadsToUse(0));
    ExecutionSettings ex;
    ex.pool = &pool;
    const char* names[5] = {"LL", "QG", "R", "LR", "W"};
    for (int copies : {1, 3, 30}) {
        std::vector<LocusData> loci;
        for (int c = 0; c < copies; ++c) loci.insert(loci.end(), input.loci.begin(), input.loci.end());
        std::vector<EstimatorMoments> moments;
        std::vector<std::array<double, 5>> precision;
        // Computed once for each locus of the file; the copies have the same moments and weights
        // and take them from here.
        for (const LocusData& l : input.loci) {
            moments.push_back(estimatorMoments(l, input.parameters));
            precision.push_back(estimatorPrecision(l, input.parameters));
        }
        std::printf("%s, e = 0.01, %zu loci:", file.c_str(), loci.size());
        for (int h = 0; h < 5; ++h) {
            std::vector<EstimatorMoments> m;
            std::vector<double> w;
            double sum = 0.0;
            for (int c = 0; c < copies; ++c)
                for (std::size_t l = 0; l < moments.size(); ++l) {
                    m.push_back(moments[l]);
                    w.push_back(precision[l][static_cast<std::size_t>(h)]);
                    // The lists keep every locus, as m and w must match index by index; just the
                    // plain sum passes over weights that are not positive.
                    if (w.back() > 0.0) sum += w.back();
                }
            const double exact = weightedEstimatePrecision(input.parameters, m, w, h);
            // An estimator without a positive exact precision is left out of the line, as the
            // quotient would mean nothing.
            if (exact > 0.0) std::printf("  %s sum/exact - 1 = %.2f %%", names[h], 100.0 * (sum / exact - 1.0));
        }
        std::printf("\n");
    }
}

void snp(std::int64_t n, int L, double missing) {
    WorkerPool pool(threadsToUse(0));
    ExecutionSettings ex;
    ex.pool = &pool;
    RunParameters run;
    run.outputFileName = "snp.out         ";
    run.dyadType = DyadType::DD;
    // Full sibs are tested against unrelated; the third relationship, with k1 = 0.5, adds one more
    // log likelihood per pair.
    run.relationships = {{0.5, 0.25}, {0.0, 0.0}, {0.5, 0.0}};
    run.priorNoIbd = run.priorIbd1 = run.priorIbd2 = 1.0;
    // Has to equal the sum of the three prior weights above, as nothing here derives it.
    run.priorSum = 3.0;
    run.significanceLevel = 1e-6;
    run.binWidthTolerance = 1e-4;
    run.maxTablePoints = 1000000;
    run.locusCount = L;
    run.maxAlleleCount = 2;
    // A generator apart from that of simulate(), so the loci do not depend on the number of
    // individuals, and a smaller panel is the beginning of a larger one.
    std::mt19937 gen(5);
    std::uniform_real_distribution<double> u(0.05, 0.95);
    std::vector<LocusData> loci;
    for (int l = 0; l < L; ++l) {
        LocusData locus;
        locus.name = std::to_string(l);
        locus.name.insert(0, "snp");
        locus.errorRate = 0.01;
        const double p = u(gen);
        locus.frequencies = {p, 1.0 - p};
        locus.alleleCount = 2;
        loci.push_back(locus);
    }
    auto t0 = std::chrono::steady_clock::now();
    const RunResults results = computeRun(run, loci, ex);
    std::printf("SNPs: %lld individuals x %d loci, significance %g, missing %g; the run: %.2f s\n",
                static_cast<long long>(n), L, run.significanceLevel, missing, seconds(t0));
    // One sib pair per 1000 individuals: 10,000 individuals hold 10 of them among 49,995,000
    // pairs. At significance 1e-6 chance adds up to about 50 unrelated pairs, so called pairs stay
    // rare.
    const auto g = simulate(results.parameters, results.loci, n, missing, 1000);
    t0 = std::chrono::steady_clock::now();
    const PairScan scan(pairsRunOf(results), *g, ThresholdSettings{}, ex);
    std::printf("  setup (tables, typed sets: %lld counted, %lld exact): %.2f s; genotypes %.1f MB\n",
                static_cast<long long>(scan.countedSets()), static_cast<long long>(scan.exactSets()), seconds(t0),
                g->bytes() / 1e6);
    // Just the called pairs become rows, while the scan still computes all of them; the time per
    // pair is therefore nearly free of output.
    PairFilter called;
    called.calledOnly = true;
    timeScans(scan, pool, called, false);
}

// Random typed-locus sets of each size: the saddlepoint log threshold against the exact.
void saddlepoint(const std::vector<std::string>& files) {
    WorkerPool pool(threadsToUse(0));
    ExecutionSettings ex;
    ex.pool = &pool;
    for (const std::string& file : files) {
        const RunInput input = readPanel(file);
        const int L = static_cast<int>(input.loci.size());
        // Built once for the whole panel. The sets below pick their loci from it by mask, whereas
        // the exact test gets a list of the loci themselves.
        const RatioCumulants c(input.loci, input.parameters, ex);
        std::mt19937 gen(1);
        double worst = 0.0, sumAbs = 0.0, worstRel = 0.0;
        int count = 0;
        std::printf("%s: %d loci, significance %g\n", file.c_str(), L, input.parameters.significanceLevel);
        for (int size = 2; size <= L; ++size) {
            double sizeWorst = 0.0;
            // The full panel is a single set, so it is tested once, and each smaller size six
            // times: 30 loci make 28 x 6 + 1 = 169 sets.
            for (int rep = 0; rep < (size == L ? 1 : 6); ++rep) {
                std::vector<int> order(static_cast<std::size_t>(L));
                for (int l = 0; l < L; ++l) order[static_cast<std::size_t>(l)] = l;
                // Shuffling and cutting gives a random set without repeats; sorting then puts its
                // loci back in panel order for the exact test.
                std::shuffle(order.begin(), order.end(), gen);
                order.resize(static_cast<std::size_t>(size));
                std::sort(order.begin(), order.end());
                std::vector<std::uint64_t> mask(static_cast<std::size_t>((L + 63) / 64), 0);
                std::vector<LocusData> subset;
                for (int l : order) {
                    // One bit per locus, 64 to a word: locus 70 is bit 6 of word 1. The 64-bit one
                    // is needed, since shifting a plain int that far is undefined.
                    mask[static_cast<std::size_t>(l / 64)] |= std::uint64_t{1} << (l % 64);
                    subset.push_back(input.loci[static_cast<std::size_t>(l)]);
                }
                // The exact test returns the threshold as a ratio, the saddlepoint its logarithm,
                // so they are compared on the log scale.
                const double exact = std::log(analyticalRatioTest(subset, input.parameters, ex).threshold);
                const double approx = c.logThreshold(mask.data(), input.parameters.significanceLevel);
                const double d = approx - exact;
                sizeWorst = std::max(sizeWorst, std::fabs(d));
                worst = std::max(worst, std::fabs(d));
                // The floor of 1 keeps log thresholds near 0 from inflating the relative error: a
                // difference of 0.01 at 0.2 counts as 0.01, not 0.05.
                worstRel = std::max(worstRel, std::fabs(d) / std::max(std::fabs(exact), 1.0));
                sumAbs += std::fabs(d);
                ++count;
            }
            std::printf("  %2d loci: largest |log threshold difference| %.4f\n", size, sizeWorst);
        }
        std::printf("  all sets: mean |difference| %.4f, largest %.4f (%.2f %% of max(|log threshold|, 1))\n",
                    sumAbs / count, worst, 100.0 * worstRel);
    }
}


// Biallelic SNPs in Hardy-Weinberg proportions from random frequencies, one individual in
// `familyEvery` a full sib of the one before, `missing` calls left as ./.: a VCF that
// plink2 and velkonar both read.
void writeVcf(const std::string& path, std::int64_t n, int L, double missing, int familyEvery = 50) {
    std::FILE* out = std::fopen(path.c_str(), "w");
    if (!out) {
        std::fprintf(stderr, "cannot write %s\n", path.c_str());
        std::exit(2);
    }
    // The contig ends 1000 bases past the last SNP: 1000 loci reach position 1,000,000 on a length
    // of 1,001,000.
    std::fprintf(out, "##fileformat=VCFv4.2\n##contig=<ID=1,length=%d>\n", 1000 * (L + 1));
    std::fprintf(out, "##FORMAT=<ID=GT,Number=1,Type=String,Description=\"Genotype\">\n");
    std::fprintf(out, "#CHROM\tPOS\tID\tREF\tALT\tQUAL\tFILTER\tINFO\tFORMAT");
    for (std::int64_t i = 0; i < n; ++i) std::fprintf(out, "\ts%lld", static_cast<long long>(i + 1));
    std::fputc('\n', out);
    std::mt19937_64 gen(42);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    std::string line;
    // A VCF row holds one locus, so loci form the outer loop here and individuals the inner one.
    // One family at one locus is all that has to be remembered, hence two alleles per parent.
    for (int l = 0; l < L; ++l) {
        const double p = 0.05 + 0.9 * u(gen);  // ALT frequency
        line = "1\t" + std::to_string(1000 * (l + 1)) + "\tsnp" + std::to_string(l + 1) + "\tA\tG\t.\tPASS\t.\tGT";
        int father[2] = {0, 0}, mother[2] = {0, 0};
        for (std::int64_t i = 0; i < n; ++i) {
            const bool sib = i % familyEvery == 1;
            int a, b;
            if (sib || i % familyEvery == 0) {
                if (!sib) {
                    // Alleles are coded 1 for ALT and 0 for REF, so a + b below is the number of
                    // ALT alleles and picks the genotype text.
                    for (int& x : father) x = u(gen) < p;
                    for (int& x : mother) x = u(gen) < p;
                }
                a = father[gen() % 2];
                b = mother[gen() % 2];
            } else {
                a = u(gen) < p;
                b = u(gen) < p;
            }
            if (a > b) std::swap(a, b);
            line += u(gen) < missing ? "\t./." : a + b == 0 ? "\t0/0" : a + b == 1 ? "\t0/1" : "\t1/1";
        }
        line += '\n';
        std::fwrite(line.data(), 1, line.size(), out);
    }
    // Buffered rows may reach the disk only at closing, so a full disk can show up here first.
    if (std::fclose(out) != 0) {
        std::fprintf(stderr, "cannot write %s\n", path.c_str());
        std::exit(2);
    }
}

}  // namespace
}  // namespace velkonar

int main(int argc, char** argv) {
    using namespace velkonar;
    // Without arguments the microsatellite scan runs.
    const std::string mode = argc > 1 ? argv[1] : "micro";
    if (mode == "micro") {
        micro(argc > 2 ? std::atoll(argv[2]) : 2000);
    } else if (mode == "snp") {
        snp(argc > 2 ? std::atoll(argv[2]) : 10000, argc > 3 ? std::atoi(argv[3]) : 1000,
            argc > 4 ? std::atof(argv[4]) : 0.0);
    } else if (mode == "gap") {
        precisionGap(argc > 2 ? argv[2] : VELKONAR_SOURCE_DIR "/bench/data/microbov-dd.dat");
    } else if (mode == "saddlepoint") {
        std::vector<std::string> files;
        for (int k = 2; k < argc; ++k) files.push_back(argv[k]);
        // Two of the default panels lie in a `shared` directory beside the source directory, the
        // third inside it.
        if (files.empty())
            files = {VELKONAR_SOURCE_DIR "/../shared/data/cats-dd/VELKONAR.DAT",
                     VELKONAR_SOURCE_DIR "/../shared/data/bov-dh/VELKONAR.DAT",
                     VELKONAR_SOURCE_DIR "/bench/data/microbov-dd.dat"};
        saddlepoint(files);
    } else if (mode == "vcf" && argc > 2) {
        writeVcf(argv[2], argc > 3 ? std::atoll(argv[3]) : 10000, argc > 4 ? std::atoi(argv[4]) : 1000,
                 argc > 5 ? std::atof(argv[5]) : 0.0);
    } else {
        // Reached by an unknown mode and also by `vcf` without a file name.
        std::fprintf(stderr, "usage: pairs_bench micro|snp|gap|saddlepoint|vcf ...\n");
        return 2;
    }
    return 0;
}
