// The bin walks over merged products: the threshold bins of a combined table and the bins
// (or bin counts) at the widths the next step's width search may need, formed while the rows
// are merged instead of from a stored table. Each walk joins and sums exactly as
// binRatioTable does (same bins, same sums in the same order). Internal to the
// combination; exposed for its tests.
#pragma once

#include <bit>
#include <cstdint>

#include "lrtest/branch_free.h"
#include "lrtest/ratio_table.h"

namespace velkonar::detail {

// One binning walk fed on every row, in branch-free form: the same joins and sums as
// BinWalker (binning.h). The open bin is written to out[n] on every row and kept (n
// advances) when a row opens the next bin; bin ratios are filled in afterwards
// (fillBinRatios). Counts only when Store is false.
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
    // CheckTiny false leaves out the test of the open bin's prob2 sum against 1e-300: for
    // runs of rows where it cannot hold (see walkFed).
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

void fillBinRatios(RatioRow* bins, long long count);

inline constexpr int kMostStoredWidths = 3;

// What one product pass forms: the threshold bins (when thresholdWanted); every row (into
// `table`, when given); with `candidates`, the bins at one to three more widths (stored)
// and the bin count at at most one more (counted).
struct ProductSinks {
    RatioRow* table = nullptr;
    bool thresholdWanted = true;
    BinTally<true> thresholdBins;
    bool candidates = false;
    int storedWidths = 0;  // 1 to kMostStoredWidths when candidates
    BinTally<true> stored[kMostStoredWidths];
    bool counting = false;
    BinTally<false> counted;
    long long rows = 0;  // rows fed so far
};

// Which walks a feed runs: all of them in one pass over the rows, or one of the three sets
// apart (so that three threads can walk one after another): the threshold walk, the walks
// of the stored widths, the counted walk.
enum class Walks { All, Threshold, Stored, Counted };

// True when every row's prob2 is at least 1e-300 (see walkFed).
bool noTinyRows(const RatioRow* rows, long long count);

// Runs the chosen walks over `count` rows; `opening` when these are the first rows of the
// product (its first row starts the bins); `noTiny` as noTinyRows(rows, count) (or false).
// Does not touch k.table or k.rows.
void walkFed(const RatioRow* rows, long long count, bool opening, Walks walks, bool noTiny,
             ProductSinks& k);

// The next `count` rows of the product, in order: copied to the table if any, and walked.
void feedSinks(const RatioRow* rows, long long count, ProductSinks& k);

// Closes the walks' last bins once every row has been fed.
void finishSinks(ProductSinks& k);

}  // namespace velkonar::detail
