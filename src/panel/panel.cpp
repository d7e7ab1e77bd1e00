#include "panel/panel.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <numeric>
#include <ostream>
#include <utility>

#include "lrtest/accurate_test.h"
#include "lrtest/growing_combination.h"
#include "lrtest/likelihood_ratio.h"
#include "measures/column_table.h"
#include "measures/measure_functions.h"
#include "parallel/worker_pool.h"

namespace velkonar {
namespace {

// Loci by ascending rank, the unranked (rank 0) after them in input order.
std::vector<std::size_t> rankOrder(const std::vector<int>& ranks) {
    std::vector<std::size_t> order(ranks.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    const auto key = [&](std::size_t i) {
        return ranks[i] > 0 ? ranks[i] : std::numeric_limits<int>::max();
    };
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return key(a) < key(b); });
    return order;
}

// The tests of the prefixes of `order`, one combination per step.
void growAlong(const std::vector<std::size_t>& order, const std::vector<LocusTable>& tables,
               const RunParameters& run, std::vector<PanelRow>& rows) {
    GrowingTestBuffers buffers;
    GrowingTest current, next;
    for (std::size_t k = 0; k < order.size(); ++k) {
        if (k == 0) {
            startGrowingTest(tables[order[0]], run, current);
        } else {
            extendGrowingTest(current, tables[order[k]], run, buffers, next);
            std::swap(current, next);
        }
        rows[k].locus = order[k];
        storeTestValues(rows[k].values, current.values);
    }
}

// Whether candidate a beats b (b before a in input order): the higher power, then the
// higher single-locus power; the earlier locus keeps a tie.
bool beats(double powerA, double singleA, double powerB, double singleB) {
    if (powerA != powerB) return powerA > powerB;
    return singleA > singleB;
}

// Forward selection: at each step every candidate's combination with the chosen loci side
// by side, the best picked in input order.
void growGreedy(const std::vector<LocusTable>& tables, const std::vector<double>& singlePower,
                const RunParameters& run, const PanelSearch& search, WorkerPool* pool,
                std::vector<PanelRow>& rows) {
    const std::size_t count = tables.size();
    const unsigned slots = slotCount(pool);
    std::vector<GrowingTestBuffers> buffers(slots);
    std::vector<GrowingTest> scratch(slots);
    GrowingTest current, next;
    GrowingTestBuffers own;
    std::vector<char> chosen(count, 0);
    std::vector<std::size_t> candidates;
    std::vector<double> power(count, kUndetermined);
    // The screening orders: by separation and by single-locus power, ties in input order.
    std::vector<std::size_t> bySeparation(count), bySinglePower(count);
    std::iota(bySeparation.begin(), bySeparation.end(), std::size_t{0});
    std::iota(bySinglePower.begin(), bySinglePower.end(), std::size_t{0});
    std::stable_sort(bySeparation.begin(), bySeparation.end(), [&](std::size_t a, std::size_t b) {
        return tables[a].separation > tables[b].separation;
    });
    std::stable_sort(bySinglePower.begin(), bySinglePower.end(),
                     [&](std::size_t a, std::size_t b) { return singlePower[a] > singlePower[b]; });
    std::vector<char> candidate(count, 0);
    const bool screening = count > search.screenAbove;
    for (std::size_t k = 0; k < count; ++k) {
        candidates.clear();
        if (screening) {
            std::fill(candidate.begin(), candidate.end(), 0);
            for (const std::vector<std::size_t>* order : {&bySeparation, &bySinglePower}) {
                std::size_t taken = 0;
                for (const std::size_t i : *order) {
                    if (taken == std::max<std::size_t>(search.screened, 1)) break;
                    if (chosen[i]) continue;
                    candidate[i] = 1;
                    ++taken;
                }
            }
            for (std::size_t i = 0; i < count; ++i)
                if (candidate[i]) candidates.push_back(i);
        } else {
            for (std::size_t i = 0; i < count; ++i)
                if (!chosen[i]) candidates.push_back(i);
        }
        parallelFor(pool, static_cast<std::int64_t>(candidates.size()),
                    [&](std::int64_t c, unsigned slot) {
                        const std::size_t locus = candidates[static_cast<std::size_t>(c)];
                        if (k == 0)
                            startGrowingTest(tables[locus], run, scratch[slot]);
                        else
                            extendGrowingTest(current, tables[locus], run, buffers[slot],
                                              scratch[slot]);
                        power[locus] = scratch[slot].values.power;
                    });
        std::size_t best = candidates.front();
        for (const std::size_t i : candidates)
            if (beats(power[i], singlePower[i], power[best], singlePower[best])) best = i;
        if (k == 0) {
            startGrowingTest(tables[best], run, current);
        } else {
            extendGrowingTest(current, tables[best], run, own, next);
            std::swap(current, next);
        }
        chosen[best] = 1;
        rows[k].locus = best;
        storeTestValues(rows[k].values, current.values);
    }
}

// The values combined from per-locus values for each prefix, over the chosen loci in input
// order (so the whole panel gives the results file's values).
void fillCombinedValues(const RunResults& finished, std::vector<PanelRow>& rows) {
    const std::size_t count = finished.loci.size();
    std::vector<char> chosen(count, 0);
    std::vector<LocusData> loci;
    std::vector<LocusResults> perLocus;
    for (PanelRow& row : rows) {
        chosen[row.locus] = 1;
        loci.clear();
        perLocus.clear();
        for (std::size_t i = 0; i < count; ++i) {
            if (!chosen[i]) continue;
            loci.push_back(finished.loci[i]);
            perLocus.push_back(finished.perLocus[i]);
        }
        combinePanelValues(finished.parameters, loci, perLocus, row.values);
    }
}

// The seed of a row's own streams: the run's seed, the strategy and k mixed, never 0.
int panelSeed(int runSeed, std::size_t strategy, std::size_t k) {
    std::uint64_t h = static_cast<std::uint32_t>(runSeed);
    for (const std::uint64_t part : {std::uint64_t{strategy} + 1, std::uint64_t{k}}) {
        h ^= part + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
        h *= 0xff51afd7ed558ccdULL;
        h ^= h >> 33;
    }
    const int seed = static_cast<int>(h & 0x7fffffffULL);
    return seed == 0 ? 1 : seed;
}

void simulateRows(const RunResults& finished, WorkerPool* pool, Panel& panel) {
    struct Job {
        std::size_t strategy, k;
    };
    std::vector<Job> jobs;
    for (std::size_t s = 0; s < panel.strategies.size(); ++s)
        for (std::size_t k = 1; k <= panel.strategies[s].rows.size(); ++k) jobs.push_back({s, k});
    parallelFor(pool, static_cast<std::int64_t>(jobs.size()), [&](std::int64_t j, unsigned) {
        const Job job = jobs[static_cast<std::size_t>(j)];
        PanelStrategy& strategy = panel.strategies[job.strategy];
        std::vector<LocusData> loci;
        for (const std::size_t i : panelLoci(strategy, job.k)) loci.push_back(finished.loci[i]);
        RandomStreams streams =
            makeRandomStreams(panelSeed(finished.parameters.randomSeed, job.strategy, job.k));
        SimulatedValues simulated;
        if (finished.parameters.ratioTest == RatioTest::Accurate) {
            const SimulatedTestValues v =
                accurateSimulatedRatioTest(loci, finished.parameters, streams);
            simulated = {v.threshold, v.power};
        } else {
            simulated = simulatedRatioTest(loci, finished.parameters, streams);
        }
        storeSimulatedTestValues(strategy.rows[job.k - 1].values, simulated);
    });
}

// With the accurate test, every row's threshold and power are those of the accurate test of
// its loci (in selection order); the choices stay those of the growing combination.
void accurateRows(const RunResults& finished, WorkerPool* pool, Panel& panel) {
    struct Job {
        std::size_t strategy, k;
    };
    std::vector<Job> jobs;
    for (std::size_t s = 0; s < panel.strategies.size(); ++s)
        for (std::size_t k = 1; k < panel.strategies[s].rows.size(); ++k) jobs.push_back({s, k});
    ExecutionSettings execution;
    execution.pool = pool;
    parallelFor(pool, static_cast<std::int64_t>(jobs.size()), [&](std::int64_t j, unsigned) {
        const Job job = jobs[static_cast<std::size_t>(j)];
        PanelStrategy& strategy = panel.strategies[job.strategy];
        std::vector<LocusData> loci;
        for (const std::size_t i : panelLoci(strategy, job.k)) loci.push_back(finished.loci[i]);
        const AccurateTestValues v = accurateRatioTest(loci, finished.parameters, execution);
        storeTestValues(strategy.rows[job.k - 1].values, {v.threshold, v.power});
    });
}

}  // namespace

std::vector<std::string> panelStrategyNames(const RunParameters& run) {
    std::vector<std::string> names;
    for (const Measure m : measuresOf(run, MeasureOutput::Exports))
        if (measureRow(m).rank != RankRule::NotRanked)
            names.push_back(std::string("rank:") + measureRow(m).exportName);
    names.emplace_back(kGreedyStrategy);
    return names;
}

Panel designPanel(const RunResults& finished, const PanelRequest& request,
                  const ExecutionSettings& execution, const PanelSearch& search) {
    const RunParameters& run = finished.parameters;
    const std::size_t count = finished.loci.size();
    Panel panel;
    panel.targetPower = request.targetPower;
    panel.simulated = request.simulate;
    panel.measures = panelMeasures(run, request.simulate);
    const ColumnTable table = buildColumnTable(run, finished.perLocus, MeasureOutput::Exports);
    for (const std::string& name : panelStrategyNames(run))
        panel.strategies.push_back({name, std::vector<PanelRow>(count)});
    if (count == 0) return panel;

    WorkerPool* pool = execution.pool;
    std::vector<LocusTable> tables(count);
    parallelFor(pool, static_cast<std::int64_t>(count), [&](std::int64_t i, unsigned) {
        const auto l = static_cast<std::size_t>(i);
        tables[l] = makeLocusTable(finished.loci[l], run);
    });
    std::vector<double> singlePower(count);
    for (std::size_t i = 0; i < count; ++i)
        singlePower[i] = analyticalPower(finished.perLocus[i]);

    const MarkerRanks ranks = rankMarkers(table);
    const std::size_t greedy = panel.strategies.size() - 1;
    // Greedy first: it is the longest, and its steps spread over the threads the rank
    // strategies leave idle.
    parallelFor(pool, static_cast<std::int64_t>(panel.strategies.size()),
                [&](std::int64_t index, unsigned) {
                    if (index == 0) {
                        growGreedy(tables, singlePower, run, search, pool,
                                   panel.strategies[greedy].rows);
                        return;
                    }
                    const auto s = static_cast<std::size_t>(index - 1);
                    growAlong(rankOrder(ranks.ranks[s]), tables, run, panel.strategies[s].rows);
                });
    if (run.ratioTest == RatioTest::Accurate) accurateRows(finished, pool, panel);
    for (PanelStrategy& strategy : panel.strategies) {
        fillCombinedValues(finished, strategy.rows);
        // The whole panel is the run's: the combination in input order of the results file.
        if (count > 1) storeTestValues(strategy.rows.back().values, testValuesOf(finished.multilocus));
    }
    if (request.simulate) simulateRows(finished, pool, panel);
    return panel;
}

std::vector<std::size_t> panelLoci(const PanelStrategy& strategy, std::size_t k) {
    std::vector<std::size_t> loci;
    for (std::size_t j = 0; j < k && j < strategy.rows.size(); ++j)
        loci.push_back(strategy.rows[j].locus);
    return loci;
}

std::optional<std::size_t> smallestPanelReaching(const PanelStrategy& strategy, double target) {
    for (std::size_t k = 1; k <= strategy.rows.size(); ++k)
        if (analyticalPower(strategy.rows[k - 1].values) >= target) return k;
    return std::nullopt;
}

double panelPower(const PanelRow& row) { return analyticalPower(row.values); }

const PanelStrategy* findStrategy(const Panel& panel, const std::string& name) {
    for (const PanelStrategy& s : panel.strategies)
        if (s.name == name) return &s;
    return nullptr;
}


}  // namespace velkonar
