/*
 * Sets the log LR of scanned pairs beside its theoretical distribution, both in one set of bins.
 * The per-locus atoms come first, since both the range of the bins and the distribution are made
 * from them. The distribution then sums the loci, exactly when there are few enough combinations
 * and on a grid otherwise. Independently of that, the sink takes the scan's rows batch by batch,
 * counts them in the same bins and keeps a bounded sample and a bounded heap of the strongest
 * called pairs.
 */
#include "pairs/pair_overview.h"

#include <algorithm>
#include <cmath>

#include "lrtest/accurate_test.h"
#include "lrtest/grid_distribution.h"
#include "parallel/worker_pool.h"

namespace velkonar {

// Each task writes only the element of its own locus, so the tasks need no lock and the result is
// in locus order whatever the threads do.
std::vector<LogRatioAtoms> panelLogRatioAtoms(const PairsRun& run, const ExecutionSettings& execution) {
    std::vector<LogRatioAtoms> atoms(run.loci.size());
    parallelFor(execution.pool, static_cast<std::int64_t>(run.loci.size()), [&](std::int64_t l, unsigned) {
        atoms[static_cast<std::size_t>(l)] = locusLogRatioAtoms(run.loci[static_cast<std::size_t>(l)], run.parameters);
    });
    return atoms;
}

LogRatioBins pairLogRatioBins(const PairScan& scan, std::span<const LogRatioAtoms> atoms, int count) {
    double low = 0.0, high = 0.0;
    const std::size_t loci = scan.run().loci.size();
    for (std::size_t l = 0; l < loci; ++l) {
        // Both start at 0 because a locus where a pair is untyped adds nothing. Loci with ranges
        // [-2, 3] and [0.5, 1] give low = -2 + 0 and high = 3 + 1.
        double least = 0.0, most = 0.0;
        const LocusPairTable& t = scan.table(static_cast<int>(l));
        const auto R = static_cast<std::size_t>(t.relationships);
        for (std::size_t e = 0; e < t.dyad.size(); ++e) {
            if (!t.dyad[e]) continue;
            // The R log likelihoods of an entry lie side by side, and the first two are the
            // relationships compared.
            const double x = t.logLikelihood[e * R] - t.logLikelihood[e * R + 1];
            least = std::min(least, x);
            most = std::max(most, x);
        }
        // Reading only the two ends relies on logRatio being in ascending order.
        if (l < atoms.size() && atoms[l].size() > 0) {
            least = std::min(least, atoms[l].logRatio.front());
            most = std::max(most, atoms[l].logRatio.back());
        }
        low += least;
        high += most;
    }
    LogRatioBins bins;
    bins.count = std::max(count, 1);
    bins.low = low;
    // The sums of a pair's loci round otherwise than these: a little room at either end.
    const double span = high - low;
    // The bins together are wider than the span by a factor 1 + 1e-9, and low moves down by half
    // of that excess, leaving the other half at the top. A zero span takes width 1, so that binOf
    // never divides by zero.
    bins.width = span > 0.0 ? span * (1.0 + 1e-9) / bins.count : 1.0;
    bins.low = low - span * 5e-10;
    return bins;
}

PanelLogRatioDistribution panelLogRatioDistribution(std::span<const LogRatioAtoms> atoms,
                                                    const LogRatioBins& bins,
                                                    const ExecutionSettings& execution) {
    PanelLogRatioDistribution d;
    const auto count = static_cast<std::size_t>(bins.count);
    d.prob2.assign(count, 0.0);
    d.prob1.assign(count, 0.0);
    if (atoms.empty()) return d;
    double mean2 = 0.0, mean1 = 0.0;
    // The product is a double because it can outgrow any integer type: 40 loci of 10 atoms already
    // give 1e40.
    double product = 1.0, possible2 = 1.0;
    bool infinite = false;
    for (const LogRatioAtoms& a : atoms) {
        double p2 = 0.0;
        for (std::size_t k = 0; k < a.size(); ++k) {
            mean2 += a.prob2[k] * a.logRatio[k];
            mean1 += a.prob1[k] * a.logRatio[k];
            p2 += a.prob2[k];
        }
        // Below this the shortfall is the rounding of the sum.
        if (1.0 - p2 > 1e-12) possible2 *= p2;
        infinite = infinite || a.prob1Infinite > 0.0;
        product *= static_cast<double>(a.size());
    }
    // With loci whose atoms sum to 0.9 and 0.8 under relationship 2, possible2 is 0.72 and this is
    // 0.28.
    d.prob2Zero = 1.0 - possible2;
    // An outcome of LR 0 has log ratio minus infinity, and any positive probability of it makes
    // the mean minus infinity.
    d.mean2 = d.prob2Zero > 0.0 ? -std::numeric_limits<double>::infinity() : mean2;
    d.mean1 = infinite ? std::numeric_limits<double>::infinity() : mean1;
    // The product bounds the number of atoms the combined sum can reach, so the loop below stays
    // within kExactAtoms.
    if (product <= kExactAtoms) {
        LogRatioAtoms sum = atoms[0];
        for (std::size_t l = 1; l < atoms.size(); ++l) sum = combineLogRatioAtoms(sum, atoms[l]);
        for (std::size_t k = 0; k < sum.size(); ++k) {
            const auto b = static_cast<std::size_t>(bins.binOf(sum.logRatio[k]));
            d.prob2[b] += sum.prob2[k];
            d.prob1[b] += sum.prob1[k];
        }
        d.prob1Infinite = sum.prob1Infinite;
        return d;
    }
    d.gridWidth = bins.width;
    // Tilt 0 holds relationship 2's distribution, tilt 1 relationship 1's.
    for (const double tilt : {0.0, 1.0}) {
        // Grid points are whole multiples of the width and need not line up with bins.low, so each
        // point's mass goes through binOf. The values carry a common factor exp(logScale), which
        // is undone here.
        const GridDistribution g = convolveOnGrid(atoms, bins.width, tilt, execution);
        std::vector<double>& into = tilt == 0.0 ? d.prob2 : d.prob1;
        const double scale = std::exp(g.logScale);
        for (std::size_t j = 0; j < g.values.size(); ++j) {
            const double x = static_cast<double>(g.first + static_cast<long long>(j)) * g.width;
            into[static_cast<std::size_t>(bins.binOf(x))] += scale * g.values[j];
        }
        if (tilt == 1.0) d.prob1Infinite = g.prob1Infinite;
    }
    return d;
}

double pairOverviewBytes(const PairOverviewSettings& settings) {
    // The counts and probabilities by bin, twice over for the grids and their convolution.
    const double bins = static_cast<double>(settings.bins) * 8.0 * 8.0;
    // With the default settings this is 4000 + 2000 + 2 + 4000 = 10002 rows, and the bins above
    // take 32768 * 64 bytes.
    const double rows = static_cast<double>(2 * settings.calledPoints + settings.otherPoints + 2 +
                                            2 * static_cast<std::int64_t>(settings.tableRows)) *
                        sizeof(PairRow);
    // The exact sum of the atoms: up to kExactAtoms of three doubles, with the sum it is
    // combined from.
    const double atoms = 2.0 * kExactAtoms * 3.0 * 8.0;
    return bins + rows + atoms;
}

namespace {

// The table's order: larger log LR first, then the earlier pair.
bool strongerCall(const PairRow& a, const PairRow& b) {
    // This is a strict order over distinct pairs as long as no ratio is NaN; write() drops such
    // rows before they reach the heap.
    if (a.logLikelihoodRatio != b.logLikelihoodRatio) return a.logLikelihoodRatio > b.logLikelihoodRatio;
    return a.first != b.first ? a.first < b.first : a.second < b.second;
}

}  // namespace

PairOverviewSink::PairOverviewSink(const PairScan& scan, const LogRatioBins& bins, PairRange range,
                                   const PairFilter& tableFilter, const PairOverviewSettings& settings)
    : individuals_(scan.individuals()), filter_(tableFilter), settings_(settings) {
    o_.bins = bins;
    o_.loci = static_cast<int>(scan.run().loci.size());
    o_.counts.assign(static_cast<std::size_t>(bins.count), 0);
    o_.fullCounts.assign(static_cast<std::size_t>(bins.count), 0);
    const std::int64_t pairs = std::max<std::int64_t>(range.end - range.begin, 0);
    const std::int64_t others = std::max<std::int64_t>(settings.otherPoints, 1);
    // Rounded up, so that the sample stays near otherPoints: 4999 pairs with 2000 wanted give step
    // 3, hence at most 1667 indices. The step is at least 1, also for an empty range.
    o_.sampleStep = std::max<std::int64_t>(1, (pairs + others - 1) / others);
    // Every sampled uncalled pair has an index in the range that is a multiple of the step.
    o_.sample.reserve(static_cast<std::size_t>(std::max<std::int64_t>(settings.calledPoints, 0) +
                                               pairs / o_.sampleStep + 1));
    heap_.reserve(settings.tableRows + 1);
}

void PairOverviewSink::write(const PairBatch& batch) {
    // The standard heap puts the greatest element on top; with "stronger" used as "less than",
    // that is the weakest row, the one to evict.
    const auto weaker = [](const PairRow& a, const PairRow& b) { return strongerCall(a, b); };
    for (const PairRow& r : batch.rows) {
        ++o_.pairs;
        // Such a row counts in pairs alone and reaches neither the bins, the sample nor the table.
        if (r.typedLoci == 0 || std::isnan(r.logLikelihoodRatio)) continue;
        ++o_.typedPairs;
        const auto b = static_cast<std::size_t>(o_.bins.binOf(r.logLikelihoodRatio));
        ++o_.counts[b];
        if (r.typedLoci == o_.loci) {
            ++o_.fullPairs;
            ++o_.fullCounts[b];
        }
        const bool called = r.call == PairCall::First;
        if (called) {
            ++o_.calledPairs;
            // Once the quota is full, further called pairs are still counted but not sampled; they
            // never fall through to the branch for the others.
            if (o_.sampledCalled < settings_.calledPoints) {
                o_.sample.push_back(r);
                ++o_.sampledCalled;
            }
        } else if (pairIndex(individuals_, r.first, r.second) % o_.sampleStep == 0) {
            o_.sample.push_back(r);
            ++o_.sampledOthers;
        }
        // The comparison is strict: a ratio equal to the filter's minimum stays out of the table.
        if (!called || !(r.logLikelihoodRatio > filter_.minLogLikelihoodRatio)) continue;
        ++o_.tablePairs;
        // Leaving here keeps tablePairs counted and avoids front() on an empty heap.
        if (settings_.tableRows == 0) continue;
        if (heap_.size() == settings_.tableRows) {
            // Pairs come in order, so an equal log LR is a later pair: weaker.
            if (!strongerCall(r, heap_.front())) continue;
            std::pop_heap(heap_.begin(), heap_.end(), weaker);
            heap_.pop_back();
        }
        heap_.push_back(r);
        std::push_heap(heap_.begin(), heap_.end(), weaker);
    }
}

PairOverview PairOverviewSink::overview() const {
    PairOverview o = o_;
    // The sort works on a copy, so heap_ stays a valid heap and write() may go on afterwards.
    o.table = heap_;
    std::sort(o.table.begin(), o.table.end(), strongerCall);
    return o;
}

}  // namespace velkonar
