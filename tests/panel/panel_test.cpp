// Panel design on a small run: the panels' values against the multilocus test of their
// loci, the strategies' choices against the ranks and against every subset, the files.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <sstream>

#include "lrtest/combination.h"
#include "lrtest/growing_combination.h"
#include "measures/column_table.h"
#include "panel/panel.h"
#include "support/compare.h"
#include "support/frequencies.h"
#include "support/test_locus.h"
#include "panel/panel_fixture.h"
#include "support/threads.h"

namespace velkonar {
namespace {

using namespace panelfixture;

// Every row's locus and values, to compare panels whole.
std::string panelValuesText(const Panel& panel) {
    std::ostringstream text;
    text.precision(17);
    for (const PanelStrategy& s : panel.strategies)
        for (const PanelRow& row : s.rows) {
            text << s.name << ' ' << row.locus;
            for (const Measure m : panel.measures) text << ' ' << valueOf(row.values, m);
            text << '\n';
        }
    return text.str();
}

TEST(PanelDesign, RowsAreTheTestsOfTheirLociAndTheWholePanelIsTheRuns) {
    const SmallRun& small = smallRun();
    const RunResults& f = small.finished;
    const Panel& panel = smallPanel();
    std::vector<std::string> names;
    for (const PanelStrategy& s : panel.strategies) names.push_back(s.name);
    EXPECT_EQ(names, panelStrategyNames(f.parameters));
    EXPECT_EQ(names.back(), "greedy");
    EXPECT_NE(std::find(names.begin(), names.end(), "rank:SimuPower"), names.end());

    const ColumnTable table = buildColumnTable(f.parameters, f.perLocus, MeasureOutput::Exports);
    const std::vector<std::optional<double>> multilocus = multilocusValues(table, f.multilocus);
    for (const PanelStrategy& s : panel.strategies) {
        SCOPED_TRACE(s.name);
        ASSERT_EQ(s.rows.size(), small.count());
        // Each panel holds k different loci; a row that is not the previous panel plus one
        // locus lists them.
        for (std::size_t k = 1; k <= small.count(); ++k) {
            EXPECT_EQ(s.rows[k - 1].k, k);
            std::vector<std::size_t> loci = panelLoci(s, k);
            ASSERT_EQ(loci.size(), k);
            if (s.rows[k - 1].locus != kNoLocus) EXPECT_EQ(loci.back(), s.rows[k - 1].locus);
            else EXPECT_EQ(loci, s.rows[k - 1].loci);
            std::sort(loci.begin(), loci.end());
            EXPECT_EQ(std::unique(loci.begin(), loci.end()), loci.end()) << "k = " << k;
            EXPECT_LT(loci.back(), small.count());
        }
        for (std::size_t k = 1; k < small.count(); ++k) {
            const std::vector<LocusData> chosen = small.lociAt(panelLoci(s, k));
            const TestValues expected = analyticalRatioTest(chosen, f.parameters);
            EXPECT_EQ(valueOf(s.rows[k - 1].values, Measure::Threshold), expected.threshold) << "k = " << k;
            EXPECT_EQ(valueOf(s.rows[k - 1].values, Measure::Power), expected.power) << "k = " << k;
        }
        const PanelRow& all = s.rows.back();
        EXPECT_EQ(valueOf(all.values, Measure::Threshold), valueOf(f.multilocus, Measure::Threshold));
        EXPECT_EQ(valueOf(all.values, Measure::Power), valueOf(f.multilocus, Measure::Power));
        EXPECT_EQ(valueOf(all.values, Measure::ExclusionProbability), valueOf(f.multilocus, Measure::ExclusionProbability));
        for (const Measure m : panel.measures) {
            if (measureRow(m).multilocus != MultilocusRule::CombinedOverLoci) continue;
            const auto c = static_cast<std::size_t>(
                std::find(table.measures.begin(), table.measures.end(), m) - table.measures.begin());
            EXPECT_EQ(valueOf(all.values, m), multilocus[c].value_or(kUndetermined));
        }
        // Exclusion grows with the panel (each codominant locus can only add).
        for (std::size_t k = 1; k < small.count(); ++k)
            EXPECT_LE(valueOf(s.rows[k - 1].values, Measure::ExclusionProbability), valueOf(s.rows[k].values, Measure::ExclusionProbability));
    }
}

TEST(PanelDesign, RankStrategiesFollowTheRankOrderAndGreedyStartsWithTheMostPowerfulLocus) {
    const RunResults& f = smallRun().finished;
    const Panel& panel = smallPanel();
    const ColumnTable table = buildColumnTable(f.parameters, f.perLocus, MeasureOutput::Exports);
    const MarkerRanks ranks = rankMarkers(table);
    for (std::size_t m = 0; m < ranks.columns.size(); ++m) {
        const Measure measure = table.measures[static_cast<std::size_t>(ranks.columns[m])];
        const PanelStrategy* s = findStrategy(panel, std::string("rank:") + measureRow(measure).exportName);
        ASSERT_NE(s, nullptr);
        SCOPED_TRACE(s->name);
        std::size_t unranked = 0;
        for (std::size_t k = 1; k <= s->rows.size(); ++k) {
            const int rank = ranks.ranks[m][s->rows[k - 1].locus];
            if (rank > 0) {
                EXPECT_EQ(rank, static_cast<int>(k));
                EXPECT_EQ(unranked, 0u) << "a ranked locus after an unranked one";
            } else if (unranked++ > 0) {
                EXPECT_GT(s->rows[k - 1].locus, s->rows[k - 2].locus) << "unranked in input order";
            }
        }
    }
    EXPECT_EQ(findStrategy(panel, "rank:ExclProb")->rows.back().locus, 7u);  // the dominant one

    std::size_t best = 0;
    for (std::size_t i = 1; i < f.loci.size(); ++i)
        if (valueOf(f.perLocus[i], Measure::Power) > valueOf(f.perLocus[best], Measure::Power))
            best = i;
    EXPECT_EQ(findStrategy(panel, "greedy")->rows[0].locus, best);
    EXPECT_EQ(findStrategy(panel, "greedy")->rows[0].locus,
              findStrategy(panel, "rank:Power")->rows[0].locus);
}

// Every subset of each size: greedy never beats the best, and the sizes where plain forward
// selection falls short of it on this run are recorded; weighing the rank strategies'
// panels, greedy finds the best at every size here. The whole table stays below the table
// points, so no step bins its factors and a set's value does not depend on the order of its
// loci.
TEST(PanelDesign, GreedyAgainstEverySubset) {
    const SmallRun small({2, 3, 2, 2, 2, 3}, 1000000, 27);
    testing::PoolOf pool(3);
    const Panel panel = designPanel(small.finished, PanelRequest{}, pool);
    const Panel plain =
        designPanel(small.finished, PanelRequest{}, pool, PanelSearch{.weighRankPanels = false});
    const std::size_t n = small.count();
    std::vector<double> bestPower(n + 1, -1.0);
    for (unsigned mask = 1; mask < (1u << n); ++mask) {
        std::vector<std::size_t> subset;
        for (std::size_t i = 0; i < n; ++i)
            if (mask & (1u << i)) subset.push_back(i);
        const double power = analyticalRatioTest(small.lociAt(subset), small.finished.parameters).power;
        bestPower[subset.size()] = std::max(bestPower[subset.size()], power);
    }
    const auto shortOfBest = [&](const Panel& p) {
        const PanelStrategy& greedy = *findStrategy(p, "greedy");
        std::vector<std::size_t> sizes;
        for (std::size_t k = 1; k <= n; ++k) {
            const double power = valueOf(greedy.rows[k - 1].values, Measure::Power);
            // Greedy's loci are combined in selection order, the subsets' in input order: the
            // products may differ in the last bits.
            EXPECT_LE(power, bestPower[k] + testing::kAccumulatedRoundoff) << "k = " << k;
            if (power < bestPower[k] - testing::kAccumulatedRoundoff) sizes.push_back(k);
        }
        return sizes;
    };
    // Where plain forward selection falls short on this run (of 39 seeds of this layout,
    // seeds 14 and 27 show it, both at k = 4 and 5):
    //   k   greedy     best subset
    //   4   0.330183   0.331085
    //   5   0.370614   0.370834
    const std::vector<std::size_t> known = {4, 5};
    EXPECT_EQ(shortOfBest(plain), known);
    EXPECT_EQ(shortOfBest(panel), std::vector<std::size_t>{});
}

// Greedy's power at each k is at least every rank strategy's, on a run where a rank strategy
// beats plain forward selection, with every candidate and screened.
TEST(PanelDesign, GreedyIsAtLeastAsPowerfulAsEveryRankStrategyAtEveryK) {
    const SmallRun small({2, 3, 2, 2, 2, 3}, 1000000, 27);
    testing::PoolOf pool(3);
    const auto rankBeatsGreedy = [](const Panel& p) {
        const PanelStrategy& greedy = *findStrategy(p, "greedy");
        std::size_t beaten = 0;
        for (const PanelStrategy& s : p.strategies)
            for (const PanelRow& row : s.rows)
                if (panelPower(row) > panelPower(*panelRow(greedy, row.k))) ++beaten;
        return beaten;
    };
    for (const std::size_t screenAbove : {std::size_t{60}, std::size_t{0}}) {
        SCOPED_TRACE(screenAbove);
        PanelSearch search{.screenAbove = screenAbove, .screened = 1};
        search.weighRankPanels = false;
        EXPECT_GT(rankBeatsGreedy(designPanel(small.finished, PanelRequest{}, pool, search)), 0u);
        search.weighRankPanels = true;
        const Panel panel = designPanel(small.finished, PanelRequest{}, pool, search);
        EXPECT_EQ(rankBeatsGreedy(panel), 0u);
        // A row taken from a rank strategy is that strategy's panel, with its values.
        std::size_t taken = 0;
        for (const PanelRow& row : findStrategy(panel, "greedy")->rows) {
            if (row.locus != kNoLocus || row.k == small.count()) continue;
            ++taken;
            const TestValues expected = analyticalRatioTest(small.lociAt(row.loci), small.finished.parameters);
            EXPECT_EQ(panelPower(row), expected.power) << "k = " << row.k;
        }
        EXPECT_GT(taken, 0u);
    }
}

// 30 biallelic loci and the dominant one: enough loci for rows to be left out.
const SmallRun& manyLociRun() {
    static const SmallRun run(std::vector<int>(30, 2), 20000, 5);
    return run;
}

// Every row a stopped design computes is the row of the design that computes them all.
void expectRowsOfTheFullDesign(const Panel& stopped, const Panel& full) {
    ASSERT_EQ(stopped.strategies.size(), full.strategies.size());
    for (std::size_t s = 0; s < full.strategies.size(); ++s) {
        SCOPED_TRACE(full.strategies[s].name);
        for (const PanelRow& row : stopped.strategies[s].rows) {
            const PanelRow* all = panelRow(full.strategies[s], row.k);
            ASSERT_NE(all, nullptr) << "k = " << row.k;
            // The whole panel is the same set, listed in input order after a gap.
            std::vector<std::size_t> loci = panelLoci(stopped.strategies[s], row.k);
            std::vector<std::size_t> fullLoci = panelLoci(full.strategies[s], row.k);
            if (row.k == full.lociCount) {
                std::sort(loci.begin(), loci.end());
                std::sort(fullLoci.begin(), fullLoci.end());
            }
            EXPECT_EQ(loci, fullLoci) << "k = " << row.k;
            for (std::size_t slot = 0; slot < kMeasureSlots; ++slot)
                EXPECT_EQ(row.values.values[slot], all->values.values[slot]) << "k = " << row.k;
        }
    }
}

// The stop rule on a run of 31 loci held to it: a target reached early (the rows end 10
// past it), late (too late to leave rows out) and never (every row).
TEST(PanelDesign, StopRuleEndsEachStrategyPastTheTarget) {
    const SmallRun& many = manyLociRun();
    const std::size_t count = many.count();
    testing::PoolOf pool(3);
    const Panel full = designPanel(many.finished, PanelRequest{}, pool);
    const PanelStrategy& fullGreedy = *findStrategy(full, "greedy");
    const double late = panelPower(fullGreedy.rows[24]);
    struct Case {
        const char* what;
        double target;
    };
    for (const Case c : {Case{"early", panelPower(fullGreedy.rows[1])}, Case{"late", late},
                         Case{"never", 0.99999999}}) {
        SCOPED_TRACE(c.what);
        PanelRequest request;
        request.targetPower = c.target;
        request.everyRowUpTo = 0;
        const Panel stopped = designPanel(many.finished, request, pool);
        expectRowsOfTheFullDesign(stopped, full);
        std::size_t early = 0;
        for (std::size_t s = 0; s < full.strategies.size(); ++s) {
            const PanelStrategy& strategy = stopped.strategies[s];
            SCOPED_TRACE(strategy.name);
            const std::optional<std::size_t> reached = smallestPanelReaching(full.strategies[s], c.target);
            EXPECT_EQ(smallestPanelReaching(strategy, c.target), reached);
            const std::size_t last =
                reached ? std::min(count - 1, *reached + panelRowsPastTarget(*reached)) : count - 1;
            EXPECT_EQ(strategy.lastK, last);
            EXPECT_EQ(strategy.rows.size(), last + 1);
            EXPECT_EQ(strategy.rows.back().k, count);
            EXPECT_EQ(strategy.stop, last + 1 < count ? PanelStop::TargetReached : PanelStop::AllLoci);
            if (stoppedEarly(strategy, count)) {
                ++early;
                EXPECT_EQ(strategy.rows.back().locus, kNoLocus);
                EXPECT_EQ(strategy.rows.back().loci.size(), count);
            }
        }
        EXPECT_EQ(early > 0, std::string(c.what) == "early");
        EXPECT_EQ(findStrategy(stopped, "greedy")->lastK, std::string(c.what) == "early" ? 12u : count - 1);
    }
}

// --panel-max-k: rows 1..K and the whole panel, each the row of the full design.
TEST(PanelDesign, RowsWithAndWithoutAMaximumSizeAgree) {
    const SmallRun& many = manyLociRun();
    testing::PoolOf pool(2);
    PanelRequest all;
    all.simulate = true;
    const Panel full = designPanel(many.finished, all, pool);
    for (const std::size_t maxK : {std::size_t{1}, std::size_t{5}, many.count() - 1, many.count() + 3}) {
        SCOPED_TRACE(maxK);
        PanelRequest request = all;
        request.maxK = maxK;
        const Panel stopped = designPanel(many.finished, request, pool);
        expectRowsOfTheFullDesign(stopped, full);
        for (const PanelStrategy& s : stopped.strategies) {
            EXPECT_EQ(s.lastK, std::min(maxK, many.count() - 1));
            EXPECT_EQ(s.rows.back().k, many.count());
            EXPECT_EQ(s.stop, maxK + 1 < many.count() ? PanelStop::MaxK : PanelStop::AllLoci);
        }
        // A panel to be written takes the rows on to it.
        request.rowsAtLeast = 9;
        const Panel longer = designPanel(many.finished, request, pool);
        expectRowsOfTheFullDesign(longer, full);
        EXPECT_EQ(longer.strategies[0].lastK, std::min(std::max<std::size_t>(maxK, 9), many.count() - 1));
    }
}

TEST(PanelDesign, NoValueDependsOnTheThreadsAndScreeningKeepsToTheMostPromisingLoci) {
    const RunResults& f = smallRun().finished;
    PanelRequest request;
    request.simulate = true;
    const PanelSearch screened{.screenAbove = 0, .screened = 3};
    std::vector<std::string> texts;
    for (const unsigned threads : {1u, 4u}) {
        testing::PoolOf pool(threads);
        for (const PanelSearch& search : {PanelSearch{}, screened}) {
            const Panel panel = designPanel(f, request, pool, search);
            texts.push_back(panelValuesText(panel));
        }
    }
    EXPECT_EQ(texts[0], texts[2]);
    EXPECT_EQ(texts[1], texts[3]);
    EXPECT_NE(texts[0].find("SimuPower"), std::string::npos);

    testing::PoolOf pool(2);
    const Panel wide = designPanel(f, PanelRequest{}, pool, {.screenAbove = 0, .screened = 100});
    const Panel narrow = designPanel(f, PanelRequest{}, pool, {.screenAbove = 0, .screened = 1});
    const auto order = [](const Panel& p) { return panelLoci(*findStrategy(p, "greedy"), p.strategies[0].rows.size()); };
    EXPECT_EQ(order(wide), order(smallPanel()));
    // One candidate a step of each screening order: every locus added is the remaining one
    // of the highest separation, of the highest single-locus power or first in a rank
    // order, or the one a rank strategy adds at that k.
    const ColumnTable table = buildColumnTable(f.parameters, f.perLocus, MeasureOutput::Exports);
    const MarkerRanks ranks = rankMarkers(table);
    const PanelStrategy& greedy = *findStrategy(narrow, "greedy");
    for (const PanelRow& row : greedy.rows) {
        if (row.locus == kNoLocus || row.k == f.loci.size()) continue;
        std::vector<std::size_t> before = panelLoci(greedy, row.k);
        before.pop_back();
        std::vector<char> taken(f.loci.size(), 0);
        for (const std::size_t i : before) taken[i] = 1;
        std::vector<std::size_t> leaders;
        std::size_t bySeparation = f.loci.size(), byPower = f.loci.size();
        for (std::size_t i = 0; i < f.loci.size(); ++i) {
            if (taken[i]) continue;
            const double separation = makeLocusTable(f.loci[i], f.parameters).separation;
            if (bySeparation == f.loci.size() ||
                separation > makeLocusTable(f.loci[bySeparation], f.parameters).separation)
                bySeparation = i;
            if (byPower == f.loci.size() || valueOf(f.perLocus[i], Measure::Power) >
                                                valueOf(f.perLocus[byPower], Measure::Power))
                byPower = i;
        }
        leaders = {bySeparation, byPower};
        for (std::size_t m = 0; m < ranks.columns.size(); ++m) {
            std::size_t first = f.loci.size();
            for (std::size_t i = 0; i < f.loci.size(); ++i) {
                const int r = ranks.ranks[m][i];
                if (taken[i] || r <= 0) continue;
                if (first == f.loci.size() || r < ranks.ranks[m][first]) first = i;
            }
            if (first == f.loci.size())  // no ranked locus left: the first unranked one
                for (std::size_t i = 0; i < f.loci.size() && first == f.loci.size(); ++i)
                    if (!taken[i]) first = i;
            leaders.push_back(first);
        }
        for (const PanelStrategy& s : narrow.strategies)
            if (&s != &greedy) leaders.push_back(panelRow(s, row.k)->locus);
        EXPECT_NE(std::find(leaders.begin(), leaders.end(), row.locus), leaders.end())
            << "k = " << row.k << ", locus " << row.locus;
    }
}

}  // namespace
}  // namespace velkonar
