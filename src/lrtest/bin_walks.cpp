#include "lrtest/bin_walks.h"

#include <algorithm>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace velkonar::detail {
namespace {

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

// The walks run on local copies: the bins they store could otherwise alias their own
// state, which would then go through memory on every row. Stored: how many stored widths.
template <bool CheckTiny, bool Threshold, int Stored, bool Count>
void walkRows(const RatioRow* rows, long long i, long long count, ProductSinks& k) {
    FastTally<true> threshold(k.thresholdBins), first(k.stored[0]),
        second(k.stored[Stored > 1 ? 1 : 0]), third(k.stored[Stored > 2 ? 2 : 0]);
    FastTally<false> counted(k.counted);
    for (; i < count; ++i) {
        if constexpr (Threshold) threshold.template add<CheckTiny>(rows[i]);
        if constexpr (Stored > 0) first.template add<CheckTiny>(rows[i]);
        if constexpr (Stored > 1) second.template add<CheckTiny>(rows[i]);
        if constexpr (Stored > 2) third.template add<CheckTiny>(rows[i]);
        if constexpr (Count) counted.template add<CheckTiny>(rows[i]);
    }
    if constexpr (Threshold) threshold.storeInto(k.thresholdBins);
    if constexpr (Stored > 0) first.storeInto(k.stored[0]);
    if constexpr (Stored > 1) second.storeInto(k.stored[1]);
    if constexpr (Stored > 2) third.storeInto(k.stored[2]);
    if constexpr (Count) counted.storeInto(k.counted);
}

// The walks of the stored widths (storedWidths of them), with the others as chosen.
template <bool CheckTiny, bool Threshold, bool Count>
void walkStored(const RatioRow* rows, long long i, long long count, ProductSinks& k) {
    switch (k.storedWidths) {
        case 1: walkRows<CheckTiny, Threshold, 1, Count>(rows, i, count, k); break;
        case 2: walkRows<CheckTiny, Threshold, 2, Count>(rows, i, count, k); break;
        default: walkRows<CheckTiny, Threshold, 3, Count>(rows, i, count, k); break;
    }
}

template <bool CheckTiny>
void walkChosen(const RatioRow* rows, long long i, long long count, Walks walks,
                ProductSinks& k) {
    switch (walks) {
        case Walks::All:
            if (k.counting) walkStored<CheckTiny, true, true>(rows, i, count, k);
            else walkStored<CheckTiny, true, false>(rows, i, count, k);
            break;
        case Walks::Threshold:
            walkRows<CheckTiny, true, 0, false>(rows, i, count, k);
            break;
        case Walks::Stored:
            walkStored<CheckTiny, false, false>(rows, i, count, k);
            break;
        case Walks::Counted:
            if (k.counting) walkRows<CheckTiny, false, 0, true>(rows, i, count, k);
            break;
    }
}

}  // namespace

void fillBinRatios(RatioRow* bins, long long count) {
    for (long long i = 0; i < count; ++i) bins[i].ratio = bins[i].prob1 / bins[i].prob2;
}

bool noTinyRows(const RatioRow* rows, long long count) {
    bool large = true;
    for (long long t = 0; t < count; ++t) large &= rows[t].prob2 >= 1e-300;
    return large;
}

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
    bool large = noTiny && (!threshold || k.thresholdBins.s2 >= 1e-300) &&
                 (!counted || k.counted.s2 >= 1e-300);
    if (stored)
        for (int t = 0; t < k.storedWidths; ++t) large &= k.stored[t].s2 >= 1e-300;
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

}  // namespace velkonar::detail
