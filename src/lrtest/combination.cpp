#include "lrtest/combination.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstdint>
#include <cmath>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#if defined(__linux__)
#include <sched.h>
#endif

#include "common/stop.h"
#include "parallel/worker_pool.h"
#include "lrtest/binning.h"

namespace velkonar {
namespace {

inline RatioRow product(const RatioRow& a, const RatioRow& b) {
    return {a.ratio * b.ratio, a.prob1 * b.prob1, a.prob2 * b.prob2};
}

// The rows of an unbinned table in ascending order: the rows themselves when they already
// are, else copied in order into `buffer`.
std::span<const RatioRow> ascendingRows(const RatioTable& t, std::vector<RatioRow>& buffer) {
    if (t.order.empty()) return t.rows;
    buffer.resize(t.rows.size());
    for (std::size_t k = 0; k < t.order.size(); ++k)
        buffer[k] = t.rows[static_cast<std::size_t>(t.order[k])];
    return buffer;
}

void siftDown(MergeHead* h, int size, int at) {
    const MergeHead moving = h[at];
    for (;;) {
        int child = 2 * at + 1;
        if (child >= size) break;
        if (child + 1 < size && h[child + 1].key < h[child].key) ++child;
        if (!(h[child].key < moving.key)) break;
        h[at] = h[child];
        at = child;
    }
    h[at] = moving;
}

// All products of base[i] with mult[j], handed to emit(row) in ascending ratio. Multiplying
// an ascending sequence by a positive factor keeps it ascending (rounding is monotone), so
// each j is a sorted stream and a k-way merge over the (few) rows of `mult` orders them.
template <typename Emit>
void mergeProducts(std::span<const RatioRow> base, std::span<const RatioRow> mult,
                   std::vector<MergeHead>& heads, Emit emit) {
    const int nBase = static_cast<int>(base.size());
    const int k = static_cast<int>(mult.size());
    if (nBase == 0 || k == 0) return;
    if (k == 1) {
        for (int i = 0; i < nBase; ++i) emit(product(base[i], mult[0]));
        return;
    }
    heads.resize(static_cast<std::size_t>(k));
    MergeHead* h = heads.data();
    for (int j = 0; j < k; ++j) h[j] = {base[0].ratio * mult[j].ratio, j, 0};
    constexpr int kLinearLimit = 8;
    if (k <= kLinearLimit) {
        // Few streams: a scan for the smallest head beats a heap.
        int live = k;
        while (live > 0) {
            int best = 0;
            for (int j = 1; j < live; ++j)
                if (h[j].key < h[best].key) best = j;
            MergeHead& top = h[best];
            emit(product(base[top.position], mult[top.stream]));
            if (++top.position < nBase)
                top.key = base[top.position].ratio * mult[top.stream].ratio;
            else
                h[best] = h[--live];
        }
        return;
    }
    for (int at = k / 2 - 1; at >= 0; --at) siftDown(h, k, at);
    int size = k;
    while (size > 0) {
        MergeHead& top = h[0];
        emit(product(base[top.position], mult[top.stream]));
        if (++top.position < nBase) {
            top.key = base[top.position].ratio * mult[top.stream].ratio;
        } else {
            h[0] = h[--size];
        }
        if (size > 1) siftDown(h, size, 0);
    }
}

// The merge of all products of f1 x f2 into out.rows (sized), ascending; when `bins` is
// given, also their bins at width w.
void mergeIntoTable(std::span<const RatioRow> f1, std::span<const RatioRow> f2,
                    CombinationBuffers& buffers, RatioTable& out, double w,
                    std::vector<RatioRow>* bins);

// The table of all pairs of factors f1 x f2. When `bins` is given, also its bins at width w.
void setFactorsProduct(std::span<const RatioRow> f1, std::span<const RatioRow> f2,
                       CombineMethod method, CombinationBuffers& buffers, RatioTable& out,
                       double w, std::vector<RatioRow>* bins) {
    const std::size_t count = f1.size() * f2.size();
    out.rows.resize(count);
    if (method == CombineMethod::SortEachStep) {
        std::size_t pos = 0;
        for (const RatioRow& a : f1)
            for (const RatioRow& b : f2) out.rows[pos++] = product(a, b);
        orderRatioTable(out, buffers.scratch);
        if (bins) binRatioTable(out, w, *bins);
        return;
    }
    mergeIntoTable(f1, f2, buffers, out, w, bins);
}

// The two factor sequences (ascending) of combining `current` with `added`: all rows when
// d*c <= maxTablePoints, else both tables' bins at the first doubled width that fits.
// `currentBins` are the bins of `current` at binWidthTolerance (or empty). The spans point
// into the tables, `currentBins` or buffers.currentFactors / buffers.addedFactors.
struct Factors {
    std::span<const RatioRow> first, second;
};

Factors chooseFactors(const RatioTable& current, const RatioTable& added, double binWidthTolerance,
                      int maxTablePoints, CombinationBuffers& buffers,
                      std::span<const RatioRow> currentBins, bool haveCurrentBins) {
    const double w = binWidthTolerance;
    const double d = static_cast<double>(current.rows.size());
    const double c = static_cast<double>(added.rows.size());
    if (d * c <= maxTablePoints)
        return {ascendingRows(current, buffers.currentFactors),
                ascendingRows(added, buffers.addedFactors)};
    if (maxTablePoints < 1 || !(binWidthTolerance > 0.0))
        throw NumericFailure(
            "likelihood ratio table cannot be reduced: the maximum number of table points "
            "must be at least 1 and the bin width tolerance above 0");
    // The factors are the bins at the first width w * 2^k (k = 0, 1, ...) whose bin counts
    // give nb1 * nb2 <= maxTablePoints. A wider bin never ends before a narrower one that
    // starts at or before it (edges r(1 + v) grow with r and v; prob2 sums from an earlier
    // start are never smaller), so the counts never grow with k: k can be searched for from
    // the previous step's k, with count-only passes, and the answer is the same first k.
    const auto width = [w](int k) { return std::ldexp(w, k); };
    const auto fits = [&](int k) {
        const double v = width(k);
        const double nb1 = haveCurrentBins && k == 0
                               ? static_cast<double>(currentBins.size())
                               : static_cast<double>(ratioBinCount(current, v));
        return nb1 * static_cast<double>(ratioBinCount(added, v)) <= maxTablePoints;
    };
    const auto failIfEndless = [&](int k) {
        if (std::isinf(width(k)))
            throw NumericFailure("likelihood ratio table cannot be reduced below " +
                                 std::to_string(maxTablePoints) + " points");
    };
    int k = std::max(buffers.doublings, 0);
    if (fits(k)) {
        while (k > 0 && fits(k - 1)) --k;
    } else {
        do {
            failIfEndless(k);
            ++k;
        } while (!fits(k));
    }
    buffers.doublings = k;
    const double v = width(k);
    std::span<const RatioRow> f1;
    if (haveCurrentBins && v == w) {
        f1 = currentBins;
    } else {
        binRatioTable(current, v, buffers.currentFactors);
        f1 = buffers.currentFactors;
    }
    binRatioTable(added, v, buffers.addedFactors);
    return {f1, buffers.addedFactors};
}

}  // namespace

void combineRatioTables(const RatioTable& current, const RatioTable& added,
                        double binWidthTolerance, int maxTablePoints, CombineMethod method,
                        CombinationBuffers& buffers, RatioTable& out,
                        const std::vector<RatioRow>* currentBins,
                        std::vector<RatioRow>* combinedBins) {
    const double w = binWidthTolerance;
    if (method == CombineMethod::SortEachStep &&
        static_cast<double>(current.rows.size()) * static_cast<double>(added.rows.size()) <=
            maxTablePoints) {
        // Products in build order.
        setFactorsProduct(current.rows, added.rows, method, buffers, out, w, combinedBins);
        return;
    }
    const Factors f =
        chooseFactors(current, added, w, maxTablePoints, buffers,
                      currentBins ? std::span<const RatioRow>(*currentBins)
                                  : std::span<const RatioRow>(),
                      currentBins != nullptr);
    setFactorsProduct(f.first, f.second, method, buffers, out, w, combinedBins);
}

namespace {

// Row counts that size every buffer of a call once: the first locus's table, the largest
// added table and the largest combined table.
struct TableBounds {
    double first = 0.0;
    double combined = 0.0;
    double added = 0.0;
};

TableBounds tableBounds(std::span<const LocusData> loci, const RunParameters& run) {
    TableBounds b;
    b.first = static_cast<double>(ratioTableSize(run.dyadType, loci[0]));
    double bound = b.first;
    for (std::size_t l = 1; l < loci.size(); ++l) {
        const double c = static_cast<double>(ratioTableSize(run.dyadType, loci[l]));
        b.added = std::max(b.added, c);
        bound = std::min(static_cast<double>(std::max(run.maxTablePoints, 1)), bound * c);
        b.combined = std::max(b.combined, bound);
    }
    return b;
}

// Step by step: every combined table is formed and ordered, then binned.
TestValues stepwiseRatioTest(std::span<const LocusData> loci, const RunParameters& run,
                             CombineMethod method) {
    TestValues result;
    const std::size_t n = loci.size();
    if (n == 0) return result;
    const double w = run.binWidthTolerance;
    const int maxPoints = run.maxTablePoints;

    // Every buffer is sized here for the largest table of the call.
    const TableBounds bounds = tableBounds(loci, run);
    const double firstSize = bounds.first, combinedBound = bounds.combined,
                 addedBound = bounds.added;
    const auto size = [](double x) { return static_cast<std::size_t>(x); };
    std::vector<double> scratch;
    scratch.reserve(size(std::max(firstSize, addedBound)));
    RatioTable first;
    buildRatioTable(loci[0], run, first);
    orderRatioTable(first, scratch);
    std::vector<RatioRow> bins, nextBins;
    bins.reserve(size(std::max(firstSize, combinedBound)));
    if (n > 1) nextBins.reserve(size(std::max(firstSize, combinedBound)));

    RatioTable added, tableA, tableB;
    CombinationBuffers buffers;
    if (n > 1) {
        added.rows.reserve(size(addedBound));
        added.order.reserve(size(addedBound));
        for (RatioTable* t : {&tableA, &tableB}) {
            t->rows.reserve(size(combinedBound));
            if (method == CombineMethod::SortEachStep) t->order.reserve(size(combinedBound));
        }
        buffers.currentFactors.reserve(size(std::max(firstSize, combinedBound)));
        buffers.addedFactors.reserve(size(addedBound));
        buffers.heads.reserve(size(addedBound));
        if (method == CombineMethod::SortEachStep) buffers.scratch.reserve(size(combinedBound));
    }

    const RatioTable* current = &first;
    double heldPower = 0.0;
    binRatioTable(first, w, bins);
    for (std::size_t s = 0;; ++s) {
        result = thresholdAndPower(bins, run.significanceLevel, heldPower);
        heldPower = result.power;
        if (s + 1 == n) break;
        const LocusData& next = loci[s + 1];
        const RatioTable* nextTable = &first;
        if (!sameRatioTable(loci[0], next)) {
            buildRatioTable(next, run, added);
            orderRatioTable(added, scratch);
            nextTable = &added;
        }
        RatioTable& target = current == &tableA ? tableB : tableA;
        combineRatioTables(*current, *nextTable, w, maxPoints, method, buffers, target, &bins,
                           &nextBins);
        std::swap(bins, nextBins);
        current = &target;
    }
    return result;
}


// Hides a value from the optimiser, so that a select written as arithmetic stays so instead
// of becoming a branch that the data would mispredict.
inline void opaque(std::uint64_t& x) {
#if defined(__GNUC__)
    __asm__("" : "+r"(x));
#else
    (void)x;
#endif
}

// Binning walk in branch-free form, for walkers fed on every merged row: the same joins and
// the same sums in the same order as detail::BinWalker. The open bin is written to out[n]
// on every row and kept (n advances) when a row opens the next bin; the bin ratios are
// filled in afterwards (fillBinRatios). Count only when Store is false.
template <bool Store>
struct BinTally {
    double onePlusW = 1.0;
    RatioRow* out = nullptr;
    long long n = 0;
    double s1 = 0.0, s2 = 0.0, edge = 0.0;

    void start(const RatioRow& r) {
        n = 0;
        s1 = r.prob1;
        s2 = r.prob2;
        edge = r.ratio * onePlusW;
    }
    // Without the check of the open bin's prob2 sum against 1e-300: for runs of rows where
    // it cannot hold (see feedSinks).
    template <bool CheckTiny = true>
    void add(const RatioRow& r) {
        bool join = r.ratio <= edge;
        if constexpr (CheckTiny) join |= s2 < 1e-300;
        if constexpr (Store) {
            out[n].prob1 = s1;
            out[n].prob2 = s2;
        }
        n += join ? 0 : 1;
        // Masks instead of selects keep the walk free of branches: (join ? x : +0) + p.
        std::uint64_t keep = std::uint64_t{0} - static_cast<std::uint64_t>(join);
        opaque(keep);
        if constexpr (Store)
            s1 = std::bit_cast<double>(std::bit_cast<std::uint64_t>(s1) & keep) + r.prob1;
        s2 = std::bit_cast<double>(std::bit_cast<std::uint64_t>(s2) & keep) + r.prob2;
        const std::uint64_t opened = std::bit_cast<std::uint64_t>(r.ratio * onePlusW);
        edge = std::bit_cast<double>((std::bit_cast<std::uint64_t>(edge) & keep) |
                                     (opened & ~keep));
    }
    void finish() {
        if (!(s2 > 1e-300)) return;
        if constexpr (Store) {
            out[n].prob1 = s1;
            out[n].prob2 = s2;
        }
        ++n;
    }
};

#if defined(__SSE2__)
// BinTally with its state in SSE registers: (s1, s2) as one pair and the edge in both
// halves, so that the walk's chain from one row to the next (compare, select the edge) stays
// in those registers. The same joins, sums and bins as BinTally::add.
template <bool Store>
struct VectorTally {
    __m128d sums, edge, onePlusW;
    RatioRow* out;
    long long n;

    explicit VectorTally(const BinTally<Store>& t)
        : sums(_mm_set_pd(t.s2, t.s1)), edge(_mm_set1_pd(t.edge)),
          onePlusW(_mm_set1_pd(t.onePlusW)), out(t.out), n(t.n) {}
    void storeInto(BinTally<Store>& t) const {
        t.s1 = _mm_cvtsd_f64(sums);
        t.s2 = _mm_cvtsd_f64(_mm_unpackhi_pd(sums, sums));
        t.edge = _mm_cvtsd_f64(edge);
        t.n = n;
    }
    template <bool CheckTiny>
    void add(const RatioRow& r) {
        const __m128d ratio = _mm_set1_pd(r.ratio);
        __m128d join = _mm_cmple_pd(ratio, edge);
        if constexpr (CheckTiny)
            join = _mm_or_pd(join, _mm_cmplt_pd(_mm_unpackhi_pd(sums, sums), _mm_set1_pd(1e-300)));
        if constexpr (Store) _mm_storeu_pd(&out[n].prob1, sums);
        n += 1 + _mm_cvtsi128_si64(_mm_castpd_si128(join));
        sums = _mm_add_pd(_mm_and_pd(sums, join), _mm_loadu_pd(&r.prob1));
        edge = _mm_or_pd(_mm_and_pd(join, edge),
                         _mm_andnot_pd(join, _mm_mul_pd(ratio, onePlusW)));
    }
};
template <bool Store>
using FastTally = VectorTally<Store>;
#else
template <bool Store>
struct FastTally : BinTally<Store> {
    explicit FastTally(const BinTally<Store>& t) : BinTally<Store>(t) {}
    void storeInto(BinTally<Store>& t) const { t = *this; }
};
#endif

void fillBinRatios(RatioRow* bins, long long count) {
    for (long long i = 0; i < count; ++i) bins[i].ratio = bins[i].prob1 / bins[i].prob2;
}

// What one product pass forms: the threshold bins always; every row when the next step
// multiplies all of them; else the bins at the one or two widths where the next step's
// width search is expected to end (stored) and at most one more width it has to look at
// (counted). The widths grow with the ratio range, that is slowly with the number of loci,
// so the search mostly ends where it ended before; near a change it may swing between two
// neighbours, and both are formed then.
struct ProductSinks {
    RatioRow* table = nullptr;
    bool thresholdWanted = true;
    BinTally<true> thresholdBins;
    bool candidates = false;
    int storedWidths = 0;  // 1 or 2 when candidates
    BinTally<true> stored[2];
    bool counting = false;
    BinTally<false> counted;
    long long rows = 0;
};

// Which walks a feed runs: all of them in one pass over the rows, or one of three sets
// apart (three chains of threads, see runGroupsInTurn): the threshold walk, the walks of
// the stored widths, the counted walk.
enum class Walks { All, Threshold, Stored, Counted };

// The walks run on local copies: the bins they store could otherwise alias their own
// state, which would then go through memory on every row.
template <bool CheckTiny, bool Threshold, bool Stored, bool Two, bool Count>
void walkRows(const RatioRow* rows, long long i, long long count, ProductSinks& k) {
    FastTally<true> threshold(k.thresholdBins), first(k.stored[0]), second(k.stored[Two ? 1 : 0]);
    FastTally<false> counted(k.counted);
    for (; i < count; ++i) {
        if constexpr (Threshold) threshold.template add<CheckTiny>(rows[i]);
        if constexpr (Stored) first.template add<CheckTiny>(rows[i]);
        if constexpr (Stored && Two) second.template add<CheckTiny>(rows[i]);
        if constexpr (Count) counted.template add<CheckTiny>(rows[i]);
    }
    if constexpr (Threshold) threshold.storeInto(k.thresholdBins);
    if constexpr (Stored) first.storeInto(k.stored[0]);
    if constexpr (Stored && Two) second.storeInto(k.stored[1]);
    if constexpr (Count) counted.storeInto(k.counted);
}

template <bool CheckTiny>
void walkChosen(const RatioRow* rows, long long i, long long count, Walks walks,
                ProductSinks& k) {
    const bool two = k.storedWidths == 2;
    switch (walks) {
        case Walks::All:
            if (two) {
                if (k.counting) walkRows<CheckTiny, true, true, true, true>(rows, i, count, k);
                else walkRows<CheckTiny, true, true, true, false>(rows, i, count, k);
            } else {
                if (k.counting) walkRows<CheckTiny, true, true, false, true>(rows, i, count, k);
                else walkRows<CheckTiny, true, true, false, false>(rows, i, count, k);
            }
            break;
        case Walks::Threshold:
            walkRows<CheckTiny, true, false, false, false>(rows, i, count, k);
            break;
        case Walks::Stored:
            if (two) walkRows<CheckTiny, false, true, true, false>(rows, i, count, k);
            else walkRows<CheckTiny, false, true, false, false>(rows, i, count, k);
            break;
        case Walks::Counted:
            if (k.counting) walkRows<CheckTiny, false, false, false, true>(rows, i, count, k);
            break;
    }
}

// True when every row's prob2 is at least 1e-300 (see walkFed).
bool noTinyRows(const RatioRow* rows, long long count) {
    bool large = true;
    for (long long t = 0; t < count; ++t) large &= rows[t].prob2 >= 1e-300;
    return large;
}

// Runs the chosen walks over `count` rows; `opening` when these are the first rows of the
// product (its first row starts the bins); `noTiny` as noTinyRows(rows, count).
void walkFed(const RatioRow* rows, long long count, bool opening, Walks walks, bool noTiny,
             ProductSinks& k) {
    if (count == 0) return;
    const bool all = walks == Walks::All;
    const bool threshold = all || walks == Walks::Threshold;
    const bool stored = k.candidates && (all || walks == Walks::Stored);
    const bool counted = k.candidates && k.counting && (all || walks == Walks::Counted);
    long long i = 0;
    if (opening) {
        if (threshold) k.thresholdBins.start(rows[0]);
        if (stored)
            for (int t = 0; t < k.storedWidths; ++t) k.stored[t].start(rows[0]);
        if (counted) k.counted.start(rows[0]);
        i = 1;
    }
    if (!k.candidates) {
        if (threshold && k.thresholdWanted)
            for (; i < count; ++i) k.thresholdBins.add(rows[i]);
        return;
    }
    // Where every row's prob2 and every open bin's sum are at least 1e-300, no bin can be
    // kept open by a vanishing sum (sums of such terms stay above it), so the walks need
    // only the edge test.
    const bool large = noTiny && (!threshold || k.thresholdBins.s2 >= 1e-300) &&
                       (!stored || (k.stored[0].s2 >= 1e-300 &&
                                    (k.storedWidths < 2 || k.stored[1].s2 >= 1e-300))) &&
                       (!counted || k.counted.s2 >= 1e-300);
    if (large)
        walkChosen<false>(rows, i, count, walks, k);
    else
        walkChosen<true>(rows, i, count, walks, k);
}

void feedSinks(const RatioRow* rows, long long count, ProductSinks& k) {
    if (count == 0) return;
    if (k.table) std::copy(rows, rows + count, k.table + k.rows);
    const bool opening = k.rows == 0;
    k.rows += count;
    const long long from = opening ? 1 : 0;  // a first row only opens the bins
    const bool noTiny = k.candidates && noTinyRows(rows + from, count - from);
    walkFed(rows, count, opening, Walks::All, noTiny, k);
}

void finishSinks(ProductSinks& k) {
    if (k.rows == 0) return;
    if (k.thresholdWanted) k.thresholdBins.finish();
    if (!k.candidates) return;
    for (int t = 0; t < k.storedWidths; ++t) k.stored[t].finish();
    if (k.counting) k.counted.finish();
}

// Merge of at most kLaneStreams product streams base[i] x mult[j], in exactly the order of
// mergeProducts (smallest ratio first; among equal ratios the lowest slot, where the slots
// start as j = 0, 1, ... and an exhausted slot takes the stream of the last live slot).
// Requires every ratio of both factors to be a finite number >= 0, so that the products
// compare like their bit patterns and none is a NaN. Below the last row of stream 0, no
// stream is exhausted yet and the slots are the streams: that part is cut by ratio into
// segments that are merged four at a time, interleaved, to overlap their latency chains.
constexpr int kLaneStreams = 8;
constexpr std::size_t kChunkRows = 16384;
constexpr std::uint64_t kDeadKey = ~std::uint64_t{0};

inline std::uint64_t keyOf(double ratio) { return std::bit_cast<std::uint64_t>(ratio); }

// The lowest slot among those holding the smallest key, of the first K slots: pairwise from
// the left, so that ties keep the lower slot.
template <int K>
inline int lowestMinimum(const std::uint64_t* key) {
    std::uint64_t k[K];
    int i[K];
#pragma GCC unroll 8
    for (int j = 0; j < K; ++j) {
        k[j] = key[j];
        i[j] = j;
    }
#pragma GCC unroll 4
    for (int span = 1; span < K; span *= 2)
#pragma GCC unroll 8
        for (int j = 0; j + span < K; j += 2 * span) {
            // Arithmetic selects: a compiler may not turn them back into branches.
            std::uint64_t mask =
                std::uint64_t{0} - static_cast<std::uint64_t>(k[j + span] < k[j]);
            opaque(mask);
            k[j] ^= (k[j] ^ k[j + span]) & mask;
            i[j] ^= (i[j] ^ i[j + span]) & static_cast<int>(mask);
        }
    return i[0];
}

inline int lowestMinimum(const std::uint64_t* key) { return lowestMinimum<kLaneStreams>(key); }

struct Lane {
    std::uint64_t key[kLaneStreams];
    int pos[kLaneStreams];
    int end[kLaneStreams];
    long long left = 0;
    RatioRow* out = nullptr;
};

struct FewStreams {
    const RatioRow* base;
    const RatioRow* mult;
    int k;

    void open(Lane& lane, const int* from, const int* to, RatioRow* out) const {
        lane.left = 0;
        lane.out = out;
        for (int j = 0; j < kLaneStreams; ++j) {
            const bool any = j < k && from[j] < to[j];
            lane.pos[j] = j < k ? from[j] : 0;
            lane.end[j] = j < k ? to[j] : 0;
            lane.key[j] = any ? keyOf(base[from[j]].ratio * mult[j].ratio) : kDeadKey;
            if (j < k) lane.left += to[j] - from[j];
        }
    }
    template <int K>
    void step(Lane& lane) const {
        const int b = lowestMinimum<K>(lane.key);
        const int p = lane.pos[b];
        const RatioRow& x = base[p];
        const RatioRow& y = mult[b];
        *lane.out++ = {std::bit_cast<double>(lane.key[b]), x.prob1 * y.prob1, x.prob2 * y.prob2};
        const int next = p + 1;
        const bool more = next < lane.end[b];
        lane.pos[b] = next;
        const std::uint64_t key = keyOf(base[more ? next : p].ratio * y.ratio);
        lane.key[b] = more ? key : kDeadKey;
        --lane.left;
    }
};

bool nonNegativeNumbers(std::span<const RatioRow> rows) {
    bool ok = true;
    for (const RatioRow& r : rows) ok &= (r.ratio >= 0.0) & (r.ratio <= 1.7976931348623157e308) &
                                         !std::signbit(r.ratio);
    return ok;
}

bool ascending(std::span<const RatioRow> rows) {
    bool ok = true;
    for (std::size_t i = 1; i < rows.size(); ++i) ok &= rows[i - 1].ratio <= rows[i].ratio;
    return ok;
}

// The heads of mergeProducts' scan: slot j holds stream[j] at pos[j]; key == kDeadKey when
// the slot is not live.
struct Slots {
    std::uint64_t key[kLaneStreams];
    int pos[kLaneStreams];
    int stream[kLaneStreams];
    int live = 0;
};

constexpr int kLanes = 4;

// Runs `count` lanes to their ends, all interleaved while every one has rows left.
template <int K>
void runLanesOf(const FewStreams& fs, Lane* lanes, int count) {
    if (count == kLanes) {
        for (;;) {
            long long steps = lanes[0].left;
            for (int l = 1; l < kLanes; ++l) steps = std::min(steps, lanes[l].left);
            if (steps == 0) break;
            for (long long t = 0; t < steps; ++t) {
#pragma GCC unroll 8
                for (int l = 0; l < kLanes; ++l) fs.step<K>(lanes[l]);
            }
        }
    }
    for (int l = 0; l < count; ++l)
        while (lanes[l].left > 0) fs.step<K>(lanes[l]);
}

// Segments of the merge below the last row of stream 0, four to a group.
struct CutGroup {
    int cut[kLanes + 1][kLaneStreams];
    long long sizes[kLanes];
    int segments = 0;
    bool fit = true;
};

void mergeGroup(const FewStreams& fs, const CutGroup& g, Lane* lanes, RatioRow* out,
                long long laneCapacity) {
    for (int l = 0; l < g.segments; ++l)
        fs.open(lanes[l], g.cut[l], g.cut[l + 1], out + l * laneCapacity);
    switch (fs.k) {
        case 2: runLanesOf<2>(fs, lanes, g.segments); break;
        case 3: runLanesOf<3>(fs, lanes, g.segments); break;
        case 4: runLanesOf<4>(fs, lanes, g.segments); break;
        case 5: runLanesOf<5>(fs, lanes, g.segments); break;
        case 6: runLanesOf<6>(fs, lanes, g.segments); break;
        case 7: runLanesOf<7>(fs, lanes, g.segments); break;
        default: runLanesOf<8>(fs, lanes, g.segments); break;
    }
}

// A spin step for waits of a few microseconds.
inline void relax() {
#if defined(__SSE2__)
    _mm_pause();
#else
    std::this_thread::yield();
#endif
}

// Threads kept for a whole test, so that each stays on its core and its caches from step to
// step (threads started for every step land on cold cores, measured: a third slower). run()
// calls task(t) for every t < threads(), t = 0 on the calling thread, and returns when all
// have returned. The tasks must not throw.
class TurnPool {
public:
    explicit TurnPool(unsigned threads) {
        workers_.reserve(threads - 1);
        try {
            for (unsigned t = 1; t < threads; ++t) workers_.emplace_back([this, t] { serve(t); });
        } catch (...) {
            stop();
            throw;
        }
    }
    ~TurnPool() { stop(); }
    TurnPool(const TurnPool&) = delete;
    TurnPool& operator=(const TurnPool&) = delete;

    unsigned threads() const { return static_cast<unsigned>(workers_.size()) + 1; }

    template <typename Task>
    void run(Task& task) {
        call_ = [](void* p, unsigned t) { (*static_cast<Task*>(p))(t); };
        task_ = &task;
        finished_.store(0, std::memory_order_relaxed);
        generation_.fetch_add(1, std::memory_order_release);
        generation_.notify_all();
        task(0u);
        const unsigned all = static_cast<unsigned>(workers_.size());
        for (unsigned f; (f = finished_.load(std::memory_order_acquire)) != all;)
            finished_.wait(f, std::memory_order_acquire);
    }

private:
    void stop() {
        stopping_.store(true, std::memory_order_relaxed);
        generation_.fetch_add(1, std::memory_order_release);
        generation_.notify_all();
        for (std::thread& t : workers_) t.join();
    }
    void serve(unsigned t) {
        unsigned seen = 0;
        for (;;) {
            generation_.wait(seen, std::memory_order_acquire);
            seen = generation_.load(std::memory_order_acquire);
            if (stopping_.load(std::memory_order_relaxed)) return;
            call_(task_, t);
            finished_.fetch_add(1, std::memory_order_acq_rel);
            finished_.notify_one();
        }
    }

    std::vector<std::thread> workers_;
    void (*call_)(void*, unsigned) = nullptr;
    void* task_ = nullptr;
    std::atomic<unsigned> generation_{0};
    std::atomic<unsigned> finished_{0};
    std::atomic<bool> stopping_{false};
};

// Scratch of the merge. With `sinks` set and two threads or more, the groups are dealt out
// in turn to the threads; each merges its group into a chunk of its own and then walks it
// into the bins, on three chains: the threshold walk once the group before has had its
// threshold walk, the walks of the stored widths once it has had those, and so the counted
// walk. Every walk sees the rows in the order of one thread, so the bins are the same, and
// the rows are walked on the core that merged them: only the walk state passes between
// cores (handing the rows over costs about as much as merging them, measured). Past a few
// threads the slowest chain sets the pace.
constexpr unsigned kTurnThreads = 6;
struct MergeWork {
    std::vector<CutGroup> groups;
    unsigned threads = 1;
    ProductSinks* sinks = nullptr;
    std::vector<RatioRow> chunks;  // kChunkRows for each thread
    std::vector<long long> firstRows;  // of each group, counted from the product's first
    std::unique_ptr<TurnPool> pool;
};

// A chain's count of groups walked, on a line of its own: waiting threads read it all the
// time.
struct alignas(64) Turn {
    std::atomic<long long> walked{0};

    void await(long long b) const {
        for (unsigned spin = 1; walked.load(std::memory_order_acquire) != b; ++spin)
            if (spin % 1024 == 0) std::this_thread::yield(); else relax();
    }
    void pass(long long b) { walked.store(b + 1, std::memory_order_release); }
};

void runGroupsInTurn(const FewStreams& fs, const std::vector<CutGroup>& groups,
                     long long laneCapacity, MergeWork& work) {
    ProductSinks& k = *work.sinks;
    if (!work.pool) work.pool = std::make_unique<TurnPool>(std::min(work.threads, kTurnThreads));
    const unsigned threads = work.pool->threads();
    const long long count = static_cast<long long>(groups.size());
    if (work.chunks.size() < threads * kChunkRows) work.chunks.resize(threads * kChunkRows);
    work.firstRows.resize(groups.size() + 1);
    work.firstRows[0] = k.rows;
    for (std::size_t b = 0; b < groups.size(); ++b) {
        long long rows = 0;
        for (int l = 0; l < groups[b].segments; ++l) rows += groups[b].sizes[l];
        work.firstRows[b + 1] = work.firstRows[b] + rows;
    }
    Turn thresholdTurn, storedTurn, countedTurn;
    const bool counting = k.counting;
    auto serve = [&](unsigned t) {
        Lane lanes[kLanes];
        RatioRow* const chunk = work.chunks.data() + t * kChunkRows;
        bool noTiny[kLanes];
        const auto walk = [&](const CutGroup& g, long long first, Walks walks) {
            for (int l = 0; l < g.segments; ++l) {
                walkFed(chunk + l * laneCapacity, g.sizes[l], first == 0, walks, noTiny[l], k);
                first += g.sizes[l];
            }
        };
        for (long long b = t; b < count; b += threads) {
            const CutGroup& g = groups[static_cast<std::size_t>(b)];
            const long long first = work.firstRows[static_cast<std::size_t>(b)];
            mergeGroup(fs, g, lanes, chunk, laneCapacity);
            // Once for the three chains (a first row, which only opens bins, counts too:
            // at worst the walks then check every sum, with the same bins).
            for (int l = 0; l < g.segments; ++l)
                noTiny[l] = noTinyRows(chunk + l * laneCapacity, g.sizes[l]);
            thresholdTurn.await(b);
            walk(g, first, Walks::Threshold);
            thresholdTurn.pass(b);
            storedTurn.await(b);
            walk(g, first, Walks::Stored);
            storedTurn.pass(b);
            if (counting) {
                countedTurn.await(b);
                walk(g, first, Walks::Counted);
                countedTurn.pass(b);
            }
        }
    };
    work.pool->run(serve);
    k.rows = work.firstRows.back();
}

template <typename Flush>
void mergeFewStreams(std::span<const RatioRow> baseRows, std::span<const RatioRow> multRows,
                     std::vector<RatioRow>& chunk, MergeWork& work, Flush flush) {
    const FewStreams fs{baseRows.data(), multRows.data(), static_cast<int>(multRows.size())};
    const int nBase = static_cast<int>(baseRows.size());
    const int k = fs.k;
    const long long capacity = static_cast<long long>(chunk.size());
    RatioRow* const buffer = chunk.data();
    long long filled = 0;

    // Rows of a bin can come out of order where the bin sums are subnormal (their ratios
    // lose precision), at the low end: up to there the scan of mergeProducts runs as it is.
    int unsortedUpTo = -1;
    for (int i = 1; i < nBase; ++i)
        if (fs.base[i - 1].ratio > fs.base[i].ratio) unsortedUpTo = i - 1;
    Slots h;
    h.live = k;
    for (int j = 0; j < kLaneStreams; ++j) {
        h.pos[j] = 0;
        h.stream[j] = j;
        h.key[j] = j < k ? keyOf(fs.base[0].ratio * fs.mult[j].ratio) : kDeadKey;
    }
    const auto scanStep = [&]() {
        const int b = lowestMinimum(h.key);
        const RatioRow& x = fs.base[h.pos[b]];
        const RatioRow& y = fs.mult[h.stream[b]];
        buffer[filled++] = {std::bit_cast<double>(h.key[b]), x.prob1 * y.prob1, x.prob2 * y.prob2};
        if (filled == capacity) {
            flush(buffer, filled);
            filled = 0;
        }
        if (++h.pos[b] < nBase) {
            h.key[b] = keyOf(fs.base[h.pos[b]].ratio * y.ratio);
        } else {
            --h.live;
            h.key[b] = h.key[h.live];
            h.pos[b] = h.pos[h.live];
            h.stream[b] = h.stream[h.live];
            h.key[h.live] = kDeadKey;
        }
    };
    const auto lowestPosition = [&]() {
        int p = h.pos[0];
        for (int j = 1; j < k; ++j) p = std::min(p, h.pos[j]);
        return p;
    };
    while (h.live == k && lowestPosition() <= unsortedUpTo) scanStep();
    if (h.live < k) {
        while (h.live > 0) scanStep();
        if (filled > 0) flush(buffer, filled);
        return;
    }
    if (filled > 0) flush(buffer, filled);
    filled = 0;

    // From here every stream is ascending and the slots are still the streams: below the
    // last row of stream 0 (no stream runs out there) the order is by ratio, then stream,
    // so the rows can be cut by ratio into segments merged four at a time, interleaved.
    int from[kLaneStreams];
    for (int j = 0; j < k; ++j) from[j] = h.pos[j];
    // The first row of each stream with a product >= x, searched upwards from `low` (at or
    // below it): cuts come in ascending order a few hundred rows apart, so a search that
    // doubles its step from the last cut touches a few nearby lines instead of the table.
    const auto positions = [&](double x, const int* low, int* at) {
        for (int j = 0; j < k; ++j) {
            const double m = fs.mult[j].ratio;
            const auto below = [m, x](const RatioRow& r) { return r.ratio * m < x; };
            int lo = low[j], step = 1;
            int hi = lo;
            while (hi < nBase && below(fs.base[hi])) {
                lo = hi + 1;
                hi = nBase - lo > step ? lo + step : nBase;
                step *= 2;
            }
            at[j] = static_cast<int>(
                std::partition_point(fs.base + lo, fs.base + hi, below) - fs.base);
        }
    };
    const long long laneCapacity = capacity / kLanes;
    const int stride = static_cast<int>(std::max<long long>(1, laneCapacity / (2 * k)));
    const double top = fs.base[nBase - 1].ratio * fs.mult[0].ratio;
    int cuts[kLanes + 1][kLaneStreams];
    double cutKey[kLanes + 1];
    for (int j = 0; j < k; ++j) cuts[0][j] = from[j];
    cutKey[0] = -1.0;
    int nextCut = from[0] + stride;
    std::vector<CutGroup>& groups = work.groups;
    groups.clear();
    bool allFit = true;
    bool done = false;
    while (!done) {
        // Up to four segments [cutKey[l], cutKey[l + 1]) below `top`.
        int segments = 0;
        while (segments < kLanes) {
            double x = top;
            if (nextCut < nBase - 1) x = std::min(top, fs.base[nextCut].ratio * fs.mult[0].ratio);
            nextCut += stride;
            if (!(x > cutKey[segments])) {
                if (x >= top) break;
                continue;
            }
            cutKey[segments + 1] = x;
            positions(x, cuts[segments], cuts[segments + 1]);
            ++segments;
            if (x >= top) break;
        }
        if (segments == 0) break;
        done = cutKey[segments] >= top;
        CutGroup& g = groups.emplace_back();
        g.segments = segments;
        for (int l = 0; l <= segments; ++l)
            for (int j = 0; j < k; ++j) g.cut[l][j] = cuts[l][j];
        for (int l = 0; l < segments; ++l) {
            g.sizes[l] = 0;
            for (int j = 0; j < k; ++j) g.sizes[l] += cuts[l + 1][j] - cuts[l][j];
            g.fit &= g.sizes[l] <= laneCapacity;
        }
        allFit &= g.fit;
        for (int j = 0; j < k; ++j) cuts[0][j] = cuts[segments][j];
        cutKey[0] = cutKey[segments];
    }
    if (allFit && work.sinks && work.threads >= 2 && groups.size() > 1) {
        runGroupsInTurn(fs, groups, laneCapacity, work);
    } else {
        Lane lanes[kLanes];
        for (const CutGroup& g : groups) {
            if (g.fit) {
                mergeGroup(fs, g, lanes, buffer, laneCapacity);
                for (int l = 0; l < g.segments; ++l) flush(buffer + l * laneCapacity, g.sizes[l]);
                continue;
            }
            // A dense stretch: one segment at a time, flushing the chunk whenever it is full.
            for (int l = 0; l < g.segments; ++l) {
                Lane& lane = lanes[0];
                fs.open(lane, g.cut[l], g.cut[l + 1], buffer);
                while (lane.left > 0) {
                    lane.out = buffer;
                    const long long piece = std::min(lane.left, capacity);
                    for (long long t = 0; t < piece; ++t) fs.step<kLaneStreams>(lane);
                    flush(buffer, piece);
                }
            }
        }
    }
    // From the last row of stream 0 on, streams run out: the scan with its slot rule.
    int at[kLaneStreams];
    positions(top, cuts[0], at);
    for (int j = 0; j < k; ++j) {
        h.pos[j] = at[j];
        h.key[j] = keyOf(fs.base[at[j]].ratio * fs.mult[j].ratio);
    }
    while (h.live > 0) scanStep();
    if (filled > 0) flush(buffer, filled);
}

void runProduct(std::span<const RatioRow> f1, std::span<const RatioRow> f2,
                std::vector<MergeHead>& heads, std::vector<RatioRow>& chunk, MergeWork& work,
                ProductSinks& sinks) {
    const bool f2Fewer = f2.size() <= f1.size();
    const std::span<const RatioRow> base = f2Fewer ? f1 : f2;
    const std::span<const RatioRow> mult = f2Fewer ? f2 : f1;
    sinks.rows = 0;
    const auto flush = [&sinks](const RatioRow* rows, long long count) {
        feedSinks(rows, count, sinks);
    };
    if (base.empty() || mult.empty()) return;
    if (mult.size() >= 2 && mult.size() <= static_cast<std::size_t>(kLaneStreams) &&
        nonNegativeNumbers(mult) && ascending(mult) && nonNegativeNumbers(base)) {
        work.sinks = sinks.candidates && !sinks.table ? &sinks : nullptr;
        mergeFewStreams(base, mult, chunk, work, flush);
        work.sinks = nullptr;
    } else {
        long long filled = 0;
        const long long capacity = static_cast<long long>(chunk.size());
        mergeProducts(base, mult, heads, [&](const RatioRow& r) {
            chunk[static_cast<std::size_t>(filled++)] = r;
            if (filled == capacity) {
                flush(chunk.data(), filled);
                filled = 0;
            }
        });
        if (filled > 0) flush(chunk.data(), filled);
    }
    finishSinks(sinks);
}

void mergeIntoTable(std::span<const RatioRow> f1, std::span<const RatioRow> f2,
                    CombinationBuffers& buffers, RatioTable& out, double w,
                    std::vector<RatioRow>* bins) {
    out.order.clear();
    if (buffers.chunk.size() != kChunkRows) buffers.chunk.resize(kChunkRows);
    ProductSinks sinks;
    sinks.table = out.rows.data();
    sinks.thresholdWanted = bins != nullptr;
    if (bins) {
        bins->resize(out.rows.size());
        sinks.thresholdBins.onePlusW = 1.0 + w;
        sinks.thresholdBins.out = bins->data();
    }
    MergeWork work;
    runProduct(f1, f2, buffers.heads, buffers.chunk, work, sinks);
    if (bins) {
        bins->resize(static_cast<std::size_t>(sinks.thresholdBins.n));
        fillBinRatios(bins->data(), sinks.thresholdBins.n);
    }
}

// Threshold and power of the steps, one after another (each holds the power of the one
// before). Threaded, a step's bins are read on a thread of its own while the next step
// merges; they must stay as they are until the next read() or result() returns (their
// ratios may be filled in meanwhile: a read of bins without ratios does not use them).
class StepReader {
public:
    StepReader(double alpha, TestValues first, bool threaded) : alpha_(alpha), result_(first) {
        if (threaded) thread_ = std::thread([this] { serve(); });
    }
    ~StepReader() {
        if (!thread_.joinable()) return;
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            stopping_ = true;
        }
        changed_.notify_all();
        thread_.join();
    }
    StepReader(const StepReader&) = delete;
    StepReader& operator=(const StepReader&) = delete;

    void read(std::span<const RatioRow> bins, bool haveRatios) {
        if (!thread_.joinable()) {
            readNow(bins, haveRatios);
            return;
        }
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [this] { return !pending_; });
        bins_ = bins;
        haveRatios_ = haveRatios;
        pending_ = true;
        lock.unlock();
        changed_.notify_all();
    }
    TestValues result() {
        if (thread_.joinable()) {
            std::unique_lock<std::mutex> lock(mutex_);
            changed_.wait(lock, [this] { return !pending_; });
        }
        return result_;
    }

private:
    void readNow(std::span<const RatioRow> bins, bool haveRatios) {
        result_ = haveRatios ? thresholdAndPower(bins, alpha_, result_.power)
                             : thresholdAndPowerOfSums(bins, alpha_, result_.power);
    }
    void serve() {
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            changed_.wait(lock, [this] { return pending_ || stopping_; });
            if (stopping_) return;
            lock.unlock();
            readNow(bins_, haveRatios_);
            lock.lock();
            pending_ = false;
            changed_.notify_all();
        }
    }

    double alpha_;
    TestValues result_;
    std::span<const RatioRow> bins_;
    bool haveRatios_ = false;
    bool pending_ = false;
    bool stopping_ = false;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::thread thread_;
};

// The merged path: combined tables in capped steps are never stored; one merge pass forms
// the threshold bins and the bins the next step's width search is expected to pick. When
// the search ends elsewhere, the table is formed again from the same factors (the same
// merge gives the same rows) and searched as a stored table.
TestValues mergedRatioTest(std::span<const LocusData> loci, const RunParameters& run,
                           const ExecutionSettings& execution) {
    const std::size_t n = loci.size();
    const double w = run.binWidthTolerance;
    const int maxPoints = run.maxTablePoints;
    const TableBounds bounds = tableBounds(loci, run);
    const double firstSize = bounds.first, combinedBound = bounds.combined,
                 addedBound = bounds.added;
    const auto size = [](double x) { return static_cast<std::size_t>(x); };
    std::vector<double> scratch;
    scratch.reserve(size(std::max(firstSize, addedBound)));
    RatioTable first;
    buildRatioTable(loci[0], run, first);
    orderRatioTable(first, scratch);
    std::vector<RatioRow> firstBins;
    binRatioTable(first, w, firstBins);
    const TestValues firstResult = thresholdAndPower(firstBins, run.significanceLevel, 0.0);
    if (n == 1) return firstResult;

    // Every buffer is sized here for the largest table of the call.
    const std::size_t capacity = size(combinedBound);
    std::vector<RatioRow> thresholdBins[2], candidateBins[2][2];
    for (auto& b : thresholdBins) b.resize(capacity);
    for (auto& set : candidateBins)
        for (auto& b : set) b.resize(capacity);
    RatioTable tables[2];
    for (RatioTable& t : tables) t.rows.reserve(capacity);
    RatioTable added;
    added.rows.reserve(size(addedBound));
    added.order.reserve(size(addedBound));
    CombinationBuffers buffers;
    buffers.currentFactors.reserve(std::max(capacity, size(firstSize)));
    buffers.addedFactors.reserve(std::max(size(addedBound), size(firstSize)));
    buffers.heads.reserve(std::max(size(addedBound), size(firstSize)));

    std::vector<RatioRow> chunk(kChunkRows);
    MergeWork work;
    // With three threads or more, one reads the steps' thresholds while the others merge.
    // Threads waiting for their turn spin, so no more are used than can run at once.
    const unsigned threads = std::min(slotCount(execution.pool), runnableProcessors());
    StepReader reader(run.significanceLevel, firstResult, threads >= 3);
    work.threads = threads >= 3 ? threads - 1 : threads;
    const auto width = [w](int k) { return std::ldexp(w, k); };
    const auto tableNotHolding = [&tables](const RatioRow* data) -> RatioTable& {
        return tables[0].rows.data() == data ? tables[1] : tables[0];
    };

    // The current table: stored (`stored`) or known by its factors and product bins.
    const RatioTable* stored = &first;
    Factors made;                 // factors of the current table when it is not stored
    int set = 0;                  // candidateBins[set][t] holds its bins at v(storedK[t])
    int center = 0;               // the width of its factors: v(center)
    int previousCenter = -1;      // the width of the factors of the step before (-1: none)
    int storedK[2] = {-1, -1};
    long long storedCount[2] = {0, 0};
    int countedK = -1;
    long long countedCount = 0;
    std::span<const RatioRow> bins = firstBins;  // its threshold bins
    int binsBuffer = 1;                         // thresholdBins[binsBuffer] is free
    bool binsHaveRatios = true;

    for (std::size_t s = 0; s + 1 < n; ++s) {
        const LocusData& next = loci[s + 1];
        const RatioTable* nextTable = &first;
        if (!sameRatioTable(loci[0], next)) {
            buildRatioTable(next, run, added);
            orderRatioTable(added, scratch);
            nextTable = &added;
        }
        Factors f;
        bool resolved = false;
        if (!stored) {
            // The search of chooseFactors from k = center, step by step, answered by the
            // counts at hand; it is resolved when every count it looks at is known and it ends
            // at a stored width.
            const auto count = [&](int k, long long& nb1) {
                for (int t = 0; t < 2; ++t)
                    if (k == storedK[t]) {
                        nb1 = storedCount[t];
                        return true;
                    }
                if (k != countedK) return false;
                nb1 = countedCount;
                return true;
            };
            const auto fits = [&](int k, bool& known) {
                long long nb1 = 0;
                known = count(k, nb1);
                return known && static_cast<double>(nb1) *
                                        static_cast<double>(ratioBinCount(*nextTable, width(k))) <=
                                    maxPoints;
            };
            const double d = static_cast<double>(made.first.size()) *
                             static_cast<double>(made.second.size());
            int k = center;
            bool known = false;
            if (d * static_cast<double>(nextTable->rows.size()) > maxPoints &&
                center == std::max(buffers.doublings, 0)) {
                if (fits(k, known)) {
                    bool lower = true;
                    while (k > 0 && fits(k - 1, lower)) --k;
                    resolved = lower;
                } else if (known) {
                    while (!std::isinf(width(k))) {
                        ++k;
                        if (fits(k, known)) {
                            resolved = true;
                            break;
                        }
                        if (!known) break;
                    }
                }
            }
            const int chosenSlot = k == storedK[0] ? 0 : (k == storedK[1] ? 1 : -1);
            resolved = resolved && chosenSlot >= 0;
            if (resolved) {
                buffers.doublings = k;
                std::vector<RatioRow>& chosen = candidateBins[set][chosenSlot];
                const long long nb1 = storedCount[chosenSlot];
                fillBinRatios(chosen.data(), nb1);
                binRatioTable(*nextTable, width(k), buffers.addedFactors);
                f = {std::span<const RatioRow>(chosen.data(), static_cast<std::size_t>(nb1)),
                     buffers.addedFactors};
            } else {
                RatioTable& again = tableNotHolding(made.first.data());
                again.order.clear();
                again.rows.resize(made.first.size() * made.second.size());
                ProductSinks rowsOnly;
                rowsOnly.table = again.rows.data();
                rowsOnly.thresholdWanted = false;
                runProduct(made.first, made.second, buffers.heads, chunk, work, rowsOnly);
                stored = &again;
                if (!binsHaveRatios) {
                    fillBinRatios(thresholdBins[1 - binsBuffer].data(),
                                  static_cast<long long>(bins.size()));
                    binsHaveRatios = true;
                }
            }
        }
        if (stored) f = chooseFactors(*stored, *nextTable, w, maxPoints, buffers, bins, true);

        ProductSinks sinks;
        const double product = static_cast<double>(f.first.size()) *
                               static_cast<double>(f.second.size());
        RatioTable* target = nullptr;
        if (s + 2 < n) {
            const double c = static_cast<double>(ratioTableSize(run.dyadType, loci[s + 2]));
            if (product * c <= maxPoints || maxPoints < 1 || !(w > 0.0)) {
                target = &tableNotHolding(f.first.data());
                target->order.clear();
                target->rows.resize(f.first.size() * f.second.size());
                sinks.table = target->rows.data();
            } else {
                sinks.candidates = true;
                center = std::max(buffers.doublings, 0);
                // After a step up the search tends to swing back down, after a step down
                // back up; after none it stays. Which widths it needs is known from there.
                const int trend = previousCenter < 0 ? 0 : center - previousCenter;
                storedK[0] = trend > 0 ? center - 1 : center;
                storedK[1] = trend != 0 ? storedK[0] + 1 : -1;
                countedK = storedK[0] - 1;
                sinks.storedWidths = trend != 0 ? 2 : 1;
                sinks.counting = countedK >= 0;
                for (int t = 0; t < sinks.storedWidths; ++t) {
                    sinks.stored[t].onePlusW = 1.0 + width(storedK[t]);
                    sinks.stored[t].out = candidateBins[1 - set][t].data();
                }
                if (sinks.counting) sinks.counted.onePlusW = 1.0 + width(countedK);
            }
            previousCenter = std::max(buffers.doublings, 0);
        }
        sinks.thresholdBins.onePlusW = 1.0 + w;
        sinks.thresholdBins.out = thresholdBins[binsBuffer].data();
        runProduct(f.first, f.second, buffers.heads, chunk, work, sinks);

        const long long nb = sinks.thresholdBins.n;
        RatioRow* const binRows = thresholdBins[binsBuffer].data();
        // The bin ratios are needed where the bins may become factors of the next step;
        // otherwise the threshold walk forms those it reaches.
        binsHaveRatios = target != nullptr;
        if (binsHaveRatios) fillBinRatios(binRows, nb);
        bins = std::span<const RatioRow>(binRows, static_cast<std::size_t>(nb));
        binsBuffer = 1 - binsBuffer;
        stored = target;
        made = f;
        if (sinks.candidates) {
            set = 1 - set;
            for (int t = 0; t < 2; ++t) {
                if (t >= sinks.storedWidths) storedK[t] = -1;
                storedCount[t] = t < sinks.storedWidths ? sinks.stored[t].n : 0;
            }
            if (!sinks.counting) countedK = -1;
            countedCount = sinks.counting ? sinks.counted.n : 0;
        }
        reader.read(bins, binsHaveRatios);
    }
    return reader.result();
}

}  // namespace

TestValues analyticalRatioTest(std::span<const LocusData> loci, const RunParameters& run,
                               CombineMethod method, const ExecutionSettings& execution) {
    if (loci.empty()) return TestValues{};
    if (method == CombineMethod::Merge) return mergedRatioTest(loci, run, execution);
    return stepwiseRatioTest(loci, run, method);
}

}  // namespace velkonar
