#include "lrtest/bin_walks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

namespace velkonar::detail {
namespace {

// Ascending rows with ties, and runs of vanishing prob2 (below 1e-300, and 0) that keep
// bins open.
std::vector<RatioRow> ascendingRows(std::mt19937& gen, int count) {
    std::uniform_int_distribution<int> exponent(-40, 40);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::vector<RatioRow> rows;
    for (int i = 0; i < count; ++i) {
        const double ratio = std::ldexp(1.0 + std::floor(unit(gen) * 8) / 8, exponent(gen));
        double prob2 = 1e-4 * unit(gen);
        if (i % 97 < 5) prob2 = i % 2 ? 1e-310 : 0.0;
        rows.push_back({ratio, 1e-4 * unit(gen), prob2});
    }
    std::sort(rows.begin(), rows.end(), [](const RatioRow& a, const RatioRow& b) { return a.ratio < b.ratio; });
    return rows;
}

void expectSameBins(const RatioRow* got, long long count, const std::vector<RatioRow>& want,
                    const std::string& what) {
    ASSERT_EQ(count, static_cast<long long>(want.size())) << what;
    for (long long b = 0; b < count; ++b) {
        ASSERT_EQ(got[b].prob1, want[static_cast<std::size_t>(b)].prob1) << what << ", bin " << b;
        ASSERT_EQ(got[b].prob2, want[static_cast<std::size_t>(b)].prob2) << what << ", bin " << b;
        ASSERT_EQ(got[b].ratio, want[static_cast<std::size_t>(b)].ratio) << what << ", bin " << b;
    }
}

struct Outputs {
    std::vector<RatioRow> table, threshold, first, second;
};

// Sinks for the threshold width w, stored widths 2w and 4w, the count at 8w.
ProductSinks sinksFor(double w, Outputs& o, std::size_t rows) {
    for (auto* v : {&o.table, &o.threshold, &o.first, &o.second}) v->assign(rows, RatioRow{});
    ProductSinks k;
    k.table = o.table.data();
    k.thresholdBins.onePlusW = 1.0 + w;
    k.thresholdBins.out = o.threshold.data();
    k.candidates = true;
    k.storedWidths = 2;
    k.stored[0].onePlusW = 1.0 + 2 * w;
    k.stored[0].out = o.first.data();
    k.stored[1].onePlusW = 1.0 + 4 * w;
    k.stored[1].out = o.second.data();
    k.counting = true;
    k.counted.onePlusW = 1.0 + 8 * w;
    return k;
}

void expectBinsOfTable(const std::vector<RatioRow>& rows, double w, ProductSinks& k, Outputs& o,
                       const std::string& what) {
    finishSinks(k);
    RatioTable t;
    t.rows = rows;
    for (auto [out, tally, v] : {std::tuple{&o.threshold, &k.thresholdBins, w},
                                 std::tuple{&o.first, &k.stored[0], 2 * w},
                                 std::tuple{&o.second, &k.stored[1], 4 * w}}) {
        fillBinRatios(out->data(), tally->n);
        expectSameBins(out->data(), tally->n, binRatioTable(t, v), what + " w " + std::to_string(v));
    }
    EXPECT_EQ(k.counted.n, ratioBinCount(t, 8 * w)) << what;
}

// The walks over rows fed in pieces of any size form exactly the bins of binRatioTable at
// their widths, and the rows reach the table unchanged.
TEST(BinWalks, FedInPiecesGiveTheBinsOfTheTable) {
    std::mt19937 gen(21);
    const std::vector<RatioRow> rows = ascendingRows(gen, 20000);
    for (double w : {1e-4, 0.05}) {
        for (long long piece : {1LL, 13LL, 4096LL, 20000LL}) {
            Outputs o;
            ProductSinks k = sinksFor(w, o, rows.size());
            for (long long at = 0; at < static_cast<long long>(rows.size()); at += piece)
                feedSinks(rows.data() + at,
                          std::min(piece, static_cast<long long>(rows.size()) - at), k);
            const std::string what = "piece " + std::to_string(piece);
            expectBinsOfTable(rows, w, k, o, what);
            for (std::size_t r = 0; r < rows.size(); ++r)
                ASSERT_EQ(o.table[r].prob2, rows[r].prob2) << what << ", row " << r;
        }
    }
}

// The three sets of walks run apart over the same pieces (as three threads do, one after
// another) give the bins of one pass running them all.
TEST(BinWalks, WalksRunApartGiveTheBinsOfOnePass) {
    std::mt19937 gen(22);
    const std::vector<RatioRow> rows = ascendingRows(gen, 9000);
    const double w = 1e-3;
    Outputs o;
    ProductSinks k = sinksFor(w, o, rows.size());
    k.table = nullptr;
    const long long piece = 1000;
    for (long long at = 0; at < static_cast<long long>(rows.size()); at += piece) {
        const RatioRow* r = rows.data() + at;
        const bool noTiny = noTinyRows(r, piece);
        for (Walks walks : {Walks::Threshold, Walks::Stored, Walks::Counted})
            walkFed(r, piece, at == 0, walks, noTiny, k);
    }
    k.rows = static_cast<long long>(rows.size());
    expectBinsOfTable(rows, w, k, o, "apart");
}

}  // namespace
}  // namespace velkonar::detail
