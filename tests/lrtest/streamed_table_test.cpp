// Tables too large for their memory are formed range by range: the ranges hand out every row
// once, in ascending order, and the test read off them is that of the whole table sorted in
// the same order, bit for bit; tables that fit are read as they always were.
#include "lrtest/streamed_table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "lrtest/combination.h"
#include "lrtest/fixtures.h"
#include "lrtest/growing_combination.h"
#include "support/frequencies.h"
#include "support/threads.h"

namespace velkonar {
namespace {

using testing::halfShared;
using testing::identical;
using testing::makeLocus;
using testing::makeRun;
using testing::unrelated;

// Budgets that hold tables of up to about 100 and 430 rows, with ranges of about 90 and 530.
const RatioTableMemory kTiny{4096};
const RatioTableMemory kSmall{16 * 1024};

std::vector<double> frequenciesOf(const std::string& kind, int n) {
    std::mt19937 gen(static_cast<unsigned>(n) * 31u + static_cast<unsigned>(kind.size()));
    std::vector<double> p(static_cast<std::size_t>(n), 1.0);
    if (kind == "random") return testing::randomFrequencies(n, gen, 0.02);
    if (kind == "counts")  // alleles seen once, twice or three times: many equal ratios
        for (double& x : p) x = static_cast<double>(1 + gen() % 3);
    if (kind == "tiny")  // two common alleles, the others below 1e-17
        for (std::size_t a = 2; a < p.size(); ++a)
            p[a] = 1e-18 * static_cast<double>(1 + gen() % 3);
    double sum = 0.0;
    for (const double x : p) sum += x;
    for (double& x : p) x /= sum;
    return p;  // "uniform": every allele alike, so most rows repeat
}

struct LocusCase {
    std::string what;
    DyadType dyad;
    Relationship alternative, null;
    std::string kind;
    int alleles;
    int dominance = 1;
    double errorRate = 0.01;
    // Budgets of the streamed test: tiny ranges where the table is small.
    std::vector<RatioTableMemory> budgets = {kTiny, kSmall};
};

std::vector<LocusCase> locusCases() {
    const auto dd = DyadType::DD, dh = DyadType::DH, hh = DyadType::HH;
    return {
        {"DD random", dd, halfShared(dd), unrelated(), "random", 9},
        {"DD counts", dd, halfShared(dd), unrelated(), "counts", 11},
        {"DD uniform, null full sibs", dd, unrelated(), halfShared(dd), "uniform", 8},
        {"DD tiny frequencies", dd, identical(dd), unrelated(), "tiny", 10, 1, 1e-5},
        {"DD same relationships", dd, halfShared(dd), halfShared(dd), "random", 6},
        {"DD dominant", dd, halfShared(dd), unrelated(), "random", 2, 2},
        {"DH counts, null half", dh, unrelated(), halfShared(dh), "counts", 12},
        {"DH dominant", dh, halfShared(dh), unrelated(), "random", 2, 2},
        {"HH uniform", hh, halfShared(hh), unrelated(), "uniform", 30},
        {"HH random", hh, identical(hh), unrelated(), "random", 40, 1, 1e-5},
        {"DD 40 alleles", dd, halfShared(dd), unrelated(), "counts", 40, 1, 0.01,
         {RatioTableMemory{256 * 1024}}},
    };
}

LocusData locusOf(const LocusCase& c) {
    return makeLocus(frequenciesOf(c.kind, c.alleles), c.errorRate, c.dominance);
}

RunParameters runOf(const LocusCase& c) { return makeRun(c.dyad, c.alternative, c.null); }

// The whole table sorted in the order of the ranges.
RatioTable sortedTable(const LocusData& locus, const RunParameters& run) {
    RatioTable t = buildRatioTable(locus, run);
    std::sort(t.rows.begin(), t.rows.end(), detail::rowBefore);
    return t;
}

TestValues valuesOf(const RatioTable& ordered, const RunParameters& run) {
    return thresholdAndPower(binRatioTable(ordered, run.binWidthTolerance),
                             run.significanceLevel, 0.0);
}

RatioTable indexedTable(const LocusData& locus, const RunParameters& run) {
    RatioTable t = buildRatioTable(locus, run);
    orderRatioTable(t);
    return t;
}

// A table the budget holds is read in the order of the index sort, any other in that of the
// ranges.
TestValues expectedValues(const LocusData& locus, const RunParameters& run,
                          const RatioTableMemory& memory) {
    const bool held = locus.dominance != 1 ||
                      ratioTableSize(run.dyadType, locus) <= detail::rangeLayout(memory).heldRows;
    return valuesOf(held ? indexedTable(locus, run) : sortedTable(locus, run), run);
}

void expectSameValues(const TestValues& got, const TestValues& want, const std::string& what) {
    EXPECT_EQ(got.threshold, want.threshold) << what;
    EXPECT_EQ(got.power, want.power) << what;
}

TEST(LocusRowRanges, HandOutEveryRowOnceInAscendingOrder) {
    for (const LocusCase& c : locusCases()) {
        if (c.dominance != 1) continue;
        const LocusData locus = locusOf(c);
        const RunParameters run = runOf(c);
        const RatioTable sorted = sortedTable(locus, run);
        for (const RatioTableMemory& memory : c.budgets) {
            const std::string what = c.what + ", budget " + std::to_string(memory.budgetBytes);
            const detail::RangeLayout layout = detail::rangeLayout(memory);
            LocusRowRanges ranges(locus, run, layout);
            std::vector<RatioRow> seen;
            std::vector<std::size_t> sizes;
            std::span<const RatioRow> rows;
            for (ranges.begin(); ranges.next(rows);) {
                ASSERT_LE(static_cast<long long>(rows.size()), layout.rangeRows) << what;
                seen.insert(seen.end(), rows.begin(), rows.end());
                sizes.push_back(rows.size());
            }
            testing::expectIdenticalRows(seen, sorted.rows, what);
            if (static_cast<long long>(sorted.rows.size()) > 2 * layout.rangeRows) {
                EXPECT_GT(ranges.rangeCount(), 2u) << what;
            }
            // Each range comes back as it was, in any order of asking.
            std::vector<RatioRow> again;
            for (std::size_t r = ranges.rangeCount(); r-- > 0;) {
                const std::span<const RatioRow> range = ranges.range(r);
                ASSERT_EQ(range.size(), sizes[r]) << what << ", range " << r;
                again.insert(again.begin(), range.begin(), range.end());
            }
            testing::expectIdenticalRows(again, sorted.rows, what + ", again");
        }
    }
}

// Uniform frequencies at an HH locus leave two distinct rows, 30 and 435 copies of them: the
// ranges cut through runs of copies.
TEST(LocusRowRanges, CutRunsOfIdenticalRows) {
    const LocusData locus = makeLocus(frequenciesOf("uniform", 30));
    const RunParameters run = makeRun(DyadType::HH, halfShared(DyadType::HH), unrelated());
    LocusRowRanges ranges(locus, run, detail::rangeLayout(kTiny));
    std::vector<RatioRow> seen;
    std::span<const RatioRow> rows;
    for (ranges.begin(); ranges.next(rows);) seen.insert(seen.end(), rows.begin(), rows.end());
    EXPECT_GE(ranges.rangeCount(), 5u);
    testing::expectIdenticalRows(seen, sortedTable(locus, run).rows, "uniform HH");
}

TEST(LocusRatioTest, RangesGiveTheValuesOfTheSortedTable) {
    for (const LocusCase& c : locusCases()) {
        const LocusData locus = locusOf(c);
        RunParameters run = runOf(c);
        for (const double w : {1e-4, 1e-9})
            for (const double alpha : {0.05, 0.3}) {
                run.binWidthTolerance = w;
                run.significanceLevel = alpha;
                for (const RatioTableMemory& memory : c.budgets)
                    expectSameValues(locusRatioTest(locus, run, memory),
                                     expectedValues(locus, run, memory),
                                     c.what + ", w " + std::to_string(w) + ", alpha " +
                                         std::to_string(alpha) + ", budget " +
                                         std::to_string(memory.budgetBytes));
            }
    }
}

// On threads the ranges are enumerated and sorted in parts (ranges of 270 000 rows here,
// sorted in parts from 131 072 rows on), with the same values.
TEST(LocusRatioTest, ThreadsGiveTheValuesOfOneThread) {
    const LocusData locus = makeLocus(frequenciesOf("counts", 40), 0.01);
    RunParameters run = makeRun(DyadType::DD, halfShared(DyadType::DD), unrelated());
    const RatioTableMemory memory{8u << 20};
    const TestValues want = valuesOf(sortedTable(locus, run), run);
    for (const unsigned threads : {2u, 4u}) {
        const testing::PoolOf pool(threads);
        expectSameValues(locusRatioTest(locus, run, memory, pool), want,
                         std::to_string(threads) + " threads");
        std::vector<LocusData> loci{locus, makeLocus(frequenciesOf("random", 5), 0.01)};
        run.maxTablePoints = 100000;
        const TestValues alone = analyticalRatioTest(loci, run, ExecutionSettings{}, memory);
        expectSameValues(analyticalRatioTest(loci, run, pool, memory), alone,
                         std::to_string(threads) + " threads, two loci");
    }
}

// A held table: the window of bins, however small, gives the values of all its bins; and
// without ties among rows of different probabilities the ranges give them too.
TEST(LocusRatioTest, HeldTablesKeepTheirValues) {
    int withoutTies = 0;
    for (const LocusCase& c : locusCases()) {
        const LocusData locus = locusOf(c);
        RunParameters run = runOf(c);
        for (const double w : {1e-4, 1e-9}) {
            run.binWidthTolerance = w;
            const RatioTable indexed = indexedTable(locus, run);
            const TestValues want = valuesOf(indexed, run);
            const std::string what = c.what + ", w " + std::to_string(w);
            expectSameValues(locusRatioTest(locus, run), want, what);
            expectSameValues(orderedTableTest(indexed, w, run.significanceLevel, kTiny), want,
                             what + ", small window");
            if (c.dominance != 1) continue;
            const std::vector<RatioRow> bins = binRatioTable(indexed, w);
            const std::vector<RatioRow> sortedBins = binRatioTable(sortedTable(locus, run), w);
            const bool sameBins = std::equal(
                bins.begin(), bins.end(), sortedBins.begin(), sortedBins.end(),
                [](const RatioRow& a, const RatioRow& b) {
                    return a.prob1 == b.prob1 && a.prob2 == b.prob2;
                });
            if (!sameBins) continue;
            ++withoutTies;
            expectSameValues(locusRatioTest(locus, run, c.budgets[0]), want, what + ", ranges");
        }
    }
    EXPECT_GE(withoutTies, 6);
}

// The multilocus test with the tables of some loci formed range by range (more rows than
// maxTablePoints and than the budget holds) equals the test grown from the whole tables
// sorted in the same order.
TEST(LocusRatioTest, MultilocusTestOverStreamedTables) {
    struct SetCase {
        std::string what;
        DyadType dyad;
        std::vector<LocusCase> loci;
        int maxTablePoints;
    };
    const auto dd = DyadType::DD, hh = DyadType::HH;
    const auto ddLocus = [&](const std::string& kind, int n, int dominance = 1) {
        return LocusCase{kind, dd, halfShared(dd), unrelated(), kind, n, dominance};
    };
    const std::vector<SetCase> cases{
        {"DD: streamed first, held and dominant later",
         dd, {ddLocus("counts", 9), ddLocus("random", 3), ddLocus("random", 2, 2)}, 400},
        {"DD: streamed first and later, a repeat of the first",
         dd,
         {ddLocus("random", 8), ddLocus("uniform", 7), ddLocus("random", 8), ddLocus("counts", 6)},
         150},
        {"DD: held first, streamed later", dd, {ddLocus("random", 4), ddLocus("counts", 10)}, 300},
        {"HH: every table streamed",
         hh, {{"a", hh, halfShared(hh), unrelated(), "random", 25},
              {"b", hh, halfShared(hh), unrelated(), "uniform", 20}}, 120},
    };
    for (const SetCase& s : cases) {
        std::vector<LocusData> loci;
        for (const LocusCase& c : s.loci) loci.push_back(locusOf(c));
        if (s.what.find("repeat") != std::string::npos) loci[2] = loci[0];
        RunParameters run = runOf(s.loci[0]);
        run.maxTablePoints = s.maxTablePoints;
        int streamed = 0;
        for (const LocusData& l : loci) streamed += streamedInCombination(l, run, kTiny) ? 1 : 0;
        EXPECT_GE(streamed, 1) << s.what;
        // The reference: every locus table whole, sorted as the ranges sort it.
        GrowingTestBuffers buffers;
        GrowingTest current, next;
        for (std::size_t k = 0; k < loci.size(); ++k) {
            LocusTable t;
            t.table = sortedTable(loci[k], run);
            if (k == 0) {
                startGrowingTest(t, run, current);
            } else {
                extendGrowingTest(current, t, run, buffers, next);
                std::swap(current, next);
            }
        }
        expectSameValues(analyticalRatioTest(loci, run, ExecutionSettings{}, kTiny),
                         current.values, s.what);
    }
}

}  // namespace
}  // namespace velkonar
