// The binning walk over likelihood-ratio rows in ascending order, shared by the table binning
// and by the merge, which bins its output as it writes it.
#pragma once

#include <vector>

#include "lrtest/ratio_table.h"

namespace velkonar::detail {

// Feed rows in ascending ratio, then finish(). A bin opened by ratio r takes every row with
// ratio <= r(1 + w), and every row while its prob2 sum is below 1e-300 (so that no bin ratio
// comes from a vanishing denominator); the last bin is dropped unless its prob2 sum exceeds
// 1e-300. Sink: void operator()(double s1, double s2) for each closed bin.
template <typename Sink>
struct BinWalker {
    double w;
    Sink sink;
    double s1 = 0.0, s2 = 0.0, edge = 0.0;
    bool open = false;

    void add(const RatioRow& row) {
        if (open && (row.ratio <= edge || s2 < 1e-300)) {
            s1 += row.prob1;
            s2 += row.prob2;
            return;
        }
        if (open) sink(s1, s2);
        open = true;
        s1 = row.prob1;
        s2 = row.prob2;
        edge = row.ratio * (1.0 + w);
    }
    void finish() {
        if (open && s2 > 1e-300) sink(s1, s2);
        open = false;
    }
};

struct AppendBin {
    std::vector<RatioRow>* bins;
    void operator()(double s1, double s2) const { bins->push_back({s1 / s2, s1, s2}); }
};

struct CountBin {
    long long* count;
    void operator()(double, double) const { ++*count; }
};

}  // namespace velkonar::detail
