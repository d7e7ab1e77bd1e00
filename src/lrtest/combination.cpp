#include "lrtest/combination.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>

#include "common/stop.h"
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
    out.order.clear();
    const bool f2Fewer = f2.size() <= f1.size();
    const std::span<const RatioRow> base = f2Fewer ? f1 : f2;
    const std::span<const RatioRow> mult = f2Fewer ? f2 : f1;
    RatioRow* target = out.rows.data();
    if (!bins) {
        mergeProducts(base, mult, buffers.heads, [&target](const RatioRow& r) { *target++ = r; });
        return;
    }
    // The merged rows are binned as they are written: the same walk as binning the table.
    bins->clear();
    detail::BinWalker<detail::AppendBin> walker{w, detail::AppendBin{bins}};
    mergeProducts(base, mult, buffers.heads, [&target, &walker](const RatioRow& r) {
        *target++ = r;
        walker.add(r);
    });
    walker.finish();
}

// Bins of a table at width w: the given ones when they are those of w, else formed in `into`.
const std::vector<RatioRow>& binsAt(const RatioTable& t, double w, double givenWidth,
                                    const std::vector<RatioRow>* given,
                                    std::vector<RatioRow>& into) {
    if (given && w == givenWidth) return *given;
    binRatioTable(t, w, into);
    return into;
}

}  // namespace

void combineRatioTables(const RatioTable& current, const RatioTable& added,
                        double binWidthTolerance, int maxTablePoints, CombineMethod method,
                        CombinationBuffers& buffers, RatioTable& out,
                        const std::vector<RatioRow>* currentBins,
                        std::vector<RatioRow>* combinedBins) {
    const double w = binWidthTolerance;
    const double d = static_cast<double>(current.rows.size());
    const double c = static_cast<double>(added.rows.size());
    if (d * c <= maxTablePoints) {
        if (method == CombineMethod::SortEachStep) {
            setFactorsProduct(current.rows, added.rows, method, buffers, out, w, combinedBins);
        } else {
            const std::span<const RatioRow> f1 = ascendingRows(current, buffers.currentFactors);
            const std::span<const RatioRow> f2 = ascendingRows(added, buffers.addedFactors);
            setFactorsProduct(f1, f2, method, buffers, out, w, combinedBins);
        }
        return;
    }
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
        const double nb1 = currentBins && k == 0
                               ? static_cast<double>(currentBins->size())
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
    const std::vector<RatioRow>& f1 = binsAt(current, v, w, currentBins, buffers.currentFactors);
    binRatioTable(added, v, buffers.addedFactors);
    setFactorsProduct(f1, buffers.addedFactors, method, buffers, out, w, combinedBins);
}

TestValues analyticalRatioTest(std::span<const LocusData> loci, const RunParameters& run,
                               CombineMethod method) {
    TestValues result;
    const std::size_t n = loci.size();
    if (n == 0) return result;
    const double w = run.binWidthTolerance;
    const int maxPoints = run.maxTablePoints;

    // Every buffer is sized here for the largest table of the call.
    const double firstSize = static_cast<double>(ratioTableSize(run.dyadType, loci[0]));
    double bound = firstSize, combinedBound = 0.0, addedBound = 0.0;
    for (std::size_t l = 1; l < n; ++l) {
        const double c = static_cast<double>(ratioTableSize(run.dyadType, loci[l]));
        addedBound = std::max(addedBound, c);
        bound = std::min(static_cast<double>(std::max(maxPoints, 1)), bound * c);
        combinedBound = std::max(combinedBound, bound);
    }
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

}  // namespace velkonar
