// Every pair of individuals of a genotype file under the run's model: the log likelihood of
// each candidate relationship, the likelihood-ratio test's call at the exact (or, for rare
// typed-locus sets, saddlepoint) threshold of the pair's typed loci, and the five weighted
// multilocus relatedness estimates. Pairs are visited in file order (first individual, then
// second), in shards of the triangle if asked, and handed to a sink in that order whatever
// the threads.
#pragma once

#include <array>
#include <cstdint>
#include <limits>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "common/records.h"
#include "estimators/estimator_moments.h"
#include "pairs/pair_genotypes.h"
#include "pairs/pair_tables.h"

namespace velkonar {

// What the pairs take from a finished run: its parameters and loci, each locus's estimator
// precisions (the RMSD_* values, the weights of the multilocus estimates) and analytical
// threshold, and the panel's multilocus threshold. Thresholds are likelihood ratios, as the
// run reports them.
struct PairsRun {
    RunParameters parameters;
    std::vector<LocusData> loci;
    std::vector<std::array<double, 5>> precision;
    std::vector<double> locusThreshold;
    double panelThreshold = kUndetermined;
};

// From the run's per-locus and multilocus values (with one locus, the panel's threshold is
// the locus's).
PairsRun pairsRunOf(const RunResults& results);

// Linear pair indices: pair (i, j), i < j, of N individuals has index
// i (2N - i - 1) / 2 + (j - i - 1), the file order of the first individual, then the second.
std::int64_t pairCount(std::int64_t individuals);
std::int64_t pairIndex(std::int64_t individuals, std::int64_t first, std::int64_t second);
struct PairOfIndividuals {
    std::int64_t first = 0, second = 0;
};
PairOfIndividuals pairAt(std::int64_t individuals, std::int64_t index);

struct PairRange {
    std::int64_t begin = 0, end = 0;  // [begin, end) of linear indices
};

// Shard `part` (1..parts) of `parts` balanced shards: the pairs [floor(T (part - 1) / parts),
// floor(T part / parts)) of the T pairs, so that the shards in order are the whole triangle.
// Throws std::invalid_argument for parts < 1 or part outside 1..parts.
PairRange triangleShard(std::int64_t individuals, int part, int parts);

enum class PairCall : std::uint8_t { First, Second, None };  // relationship 1, 2, no loci
enum class ThresholdMethod : std::uint8_t { None, Exact, Saddlepoint };

// "exact", "saddlepoint", "none".
const char* thresholdMethodName(ThresholdMethod method);

// One pair's values. NaN stands for NA.
struct PairRow {
    std::int64_t first = 0, second = 0;  // individual indices, first < second
    int typedLoci = 0;                   // loci typed in both as a dyad of the run
    double logLikelihoodRatio = 0.0;     // log L(relationship 1) - log L(relationship 2)
    double logThreshold = 0.0;           // of the test at the significance level
    PairCall call = PairCall::None;      // First when logLikelihoodRatio > logThreshold
    ThresholdMethod method = ThresholdMethod::None;
    int mostLikely = -1;                 // the relationship of largest likelihood (the first of equals)
    std::array<double, 5> estimates{};   // RelatednessEstimator order
};

// The rows of consecutive pairs, with their log likelihoods: row k's relationship r at
// logLikelihoods[k * relationships + r] (NaN without typed loci).
struct PairBatch {
    std::span<const PairRow> rows;
    std::span<const double> logLikelihoods;
    int relationships = 0;
    std::int64_t sequence = 0;  // 0, 1, ... in pair order within one scan
    // The buffer that holds it (< PairScan::batchBuffers): a sink's per-buffer scratch
    // filled in prepare() is its own until write() of this batch.
    unsigned buffer = 0;
    std::span<const double> logLikelihoodsOf(std::size_t row) const {
        return logLikelihoods.subspan(row * static_cast<std::size_t>(relationships),
                                      static_cast<std::size_t>(relationships));
    }
};

// Where a scan's rows go. prepare() is called on the computing thread as soon as a batch is
// ready, possibly on several threads at once (for formatting in parallel, into scratch kept
// per batch.buffer); write() is called for every batch in pair order, one at a time, from
// whichever thread's batch completes the run of ready ones. A batch's memory is valid from
// its prepare() to the end of its write(). A sink that throws stops the scan: batches after
// it are not written, and scan() rethrows the first exception.
class PairSink {
public:
    virtual ~PairSink() = default;
    virtual void prepare(const PairBatch&) {}
    virtual void write(const PairBatch& batch) = 0;
};

// Two sinks fed every batch, the first before the second (a TSV and a page from one scan).
class TeeSink : public PairSink {
public:
    TeeSink(PairSink& first, PairSink& second) : first_(first), second_(second) {}
    void prepare(const PairBatch& batch) override {
        first_.prepare(batch);
        second_.prepare(batch);
    }
    void write(const PairBatch& batch) override {
        first_.write(batch);
        second_.write(batch);
    }

private:
    PairSink& first_;
    PairSink& second_;
};

// Which rows reach the sink.
struct PairFilter {
    bool calledOnly = false;  // only pairs called relationship 1
    double minLogLikelihoodRatio = -std::numeric_limits<double>::infinity();  // only above
};

// How typed-locus sets other than the whole panel get their thresholds. A one-locus set
// gets the run's threshold of that locus; a counted set of at most exactUpToLoci loci, where
// the saddlepoint is least accurate and the exact combination cheap, its exact threshold
// (analyticalRatioTest of its loci); so does a set met by at least minPairsForExact pairs,
// the maxExactSets most frequent such sets at most (each costs about the panel's own test);
// every other set gets the saddlepoint approximation, whose log threshold is within 0.015
// of the exact one from five loci on on the shared panels (bench/pairs_bench.cpp), and up
// to 0.12 with two to four. Set frequencies are
// counted over pairs of typing patterns (individuals typed at the same loci), the most
// frequent patterns first, over at most patternPairBudget pattern pairs and countedSetLimit
// sets: beyond them a set counts as rare. No value depends on the shard or the threads.
struct ThresholdSettings {
    int exactUpToLoci = 4;
    std::int64_t minPairsForExact = 1000;
    int maxExactSets = 8;
    std::int64_t patternPairBudget = std::int64_t{1} << 22;
    std::int64_t countedSetLimit = std::int64_t{1} << 18;
};

struct ScanSummary {
    std::int64_t pairs = 0;           // pairs visited
    std::int64_t calledFirst = 0;     // of them called relationship 1
    std::int64_t written = 0;         // rows handed to the sink
    std::int64_t exactPanelPairs = 0; // pairs at the whole panel's threshold
    // Pairs visited by the method of their threshold, in ThresholdMethod order (none: typed
    // at no common locus).
    std::array<std::int64_t, 3> byMethod{};
};

// Bytes a scan of these genotypes holds at its peak on `threads` threads, beside the
// genotypes themselves, at most: the per-locus tables (S^2 entries of a locus of S states,
// so about n^4 / 4 for n alleles, fewer when not every genotype occurs), the batch buffers,
// the threads' scratch and the renumbered codes. The typed-set counts
// come on top, bounded by ThresholdSettings::countedSetLimit sets. For a check before
// starting.
double pairScanBytes(const PairsRun& run, const PairGenotypes& genotypes, unsigned threads);

class PairScan {
public:
    // Builds the per-locus tables, counts the typed-locus sets of all pairs and computes
    // the thresholds of the frequent ones (on the pool). `genotypes` must outlive the scan.
    PairScan(const PairsRun& run, const PairGenotypes& genotypes,
             const ThresholdSettings& thresholds = ThresholdSettings{},
             const ExecutionSettings& execution = ExecutionSettings{});
    ~PairScan();
    PairScan(const PairScan&) = delete;
    PairScan& operator=(const PairScan&) = delete;

    const PairsRun& run() const { return run_; }
    std::int64_t individuals() const { return genotypes_.individuals(); }
    int relationships() const { return relationships_; }
    // The table of a locus over the states that occur in the genotypes (with two-bit codes,
    // every state), in ascending order of state.
    const LocusPairTable& table(int locus) const { return tables_[static_cast<std::size_t>(locus)]; }

    // The exact precision of each weighted multilocus estimate over the whole panel (see
    // estimator_moments.h; DH with the per-locus precision's factor), kUndetermined where no
    // locus has the estimator.
    std::array<double, 5> panelEstimatePrecision() const;

    // Typed-locus sets kept with their thresholds (those met by two pairs or more, and the
    // small ones), and of them those given their exact threshold.
    std::int64_t countedSets() const;
    std::int64_t exactSets() const;

    // One pair, the plain way: a loop over the loci reading the tables. The reference that
    // scan() is tested against: equal bit for bit, except with two bits per call, where the
    // scan adds the loci two at a time (a sum rounded otherwise, by about 1e-16 of its
    // terms). `logLikelihoods` receives relationships() values.
    PairRow pair(std::int64_t first, std::int64_t second, std::span<double> logLikelihoods) const;

    // The same into a caller's scratch, for loops over many pairs: nothing is allocated
    // once the scratch has grown.
    struct PairScratch {
        std::vector<double> sums;
        std::vector<std::uint64_t> mask;
    };
    PairRow pair(std::int64_t first, std::int64_t second, std::span<double> logLikelihoods,
                 PairScratch& scratch) const;

    // The pairs of `range` in order, batch after batch to the sink (rows passing `filter`).
    // With a filter, a pair that cannot pass it (below its threshold, and with --min-log-lr
    // at most that bound) is counted without forming its row: its log LR alone is summed
    // first, and the rest only for pairs within rounding of the threshold or the bound.
    ScanSummary scan(PairRange range, PairSink& sink, const PairFilter& filter = PairFilter{},
                     const ExecutionSettings& execution = ExecutionSettings{}) const;

    // A scan in two stages, so that the whole panel's threshold can still be computed during
    // the first: screen() decides the pairs of `range` that cannot pass `filter` (a filter
    // that keeps every row decides none), with `panelLogFloor` standing for the panel's log
    // threshold, counts them and lists the others; once the threshold is set
    // (setPanelThreshold), scanCandidates() forms the listed pairs' rows and adds the
    // counts of the others. The same rows and summary as scan(range, ...) whenever holds():
    // the pairs are listed and the panel's log threshold is at least the floor. Only
    // two-bit codes are screened.
    struct Screened {
        PairRange range;
        double panelLogFloor = 0.0;
        // Linear pair indices, ascending; not listed when they would be more than
        // kMostCandidates (the screen then holds for nothing).
        bool listed = false;
        std::vector<std::int64_t> candidates;
        ScanSummary decided;
    };
    static constexpr std::int64_t kMostCandidates = std::int64_t{1} << 22;
    Screened screen(PairRange range, const PairFilter& filter, double panelLogFloor,
                    const ExecutionSettings& execution = ExecutionSettings{}) const;
    bool holds(const Screened& screened) const;
    ScanSummary scanCandidates(const Screened& screened, PairSink& sink, const PairFilter& filter,
                               const ExecutionSettings& execution = ExecutionSettings{}) const;
    // The run's multilocus threshold (a ratio), for a scan built before it was known.
    void setPanelThreshold(double ratio);
    // A floor for screen() under the panel's exact log threshold: its saddlepoint
    // approximation less a margin far beyond their differences (0.015 from five loci on on
    // the shared panels); NaN where there is none (significance 0.5 or more).
    double provisionalPanelFloor(const ExecutionSettings& execution = ExecutionSettings{}) const;

    // Pairs per batch.
    static constexpr std::int64_t kBatchPairs = 4096;
    // Batch buffers of a scan with these settings.
    static unsigned batchBuffers(const ExecutionSettings& execution);

    struct Internals;

private:
    // The pairs of `range` (or, with `candidates`, those it lists at range's positions):
    // with `undecided`, screened only (bit k - range.begin set for each pair left), else
    // their rows to the sink.
    ScanSummary walk(PairRange range, const std::int64_t* candidates, std::uint64_t* undecided,
                     double panelLogFloor, PairSink* sink, const PairFilter& filter,
                     const ExecutionSettings& execution) const;

    PairsRun run_;
    const PairGenotypes& genotypes_;
    int relationships_ = 0;
    std::vector<LocusPairTable> tables_;
    std::unique_ptr<Internals> internals_;
};

}  // namespace velkonar
