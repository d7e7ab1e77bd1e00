#include "panel/panel_rows.h"

#include <cstdint>
#include <vector>

#include "lrtest/accurate_test.h"
#include "lrtest/likelihood_ratio.h"
#include "measures/measure_functions.h"
#include "parallel/worker_pool.h"

namespace velkonar::panelrows {

// The values combined from per-locus values for each row, over its loci in input order (so
// the whole panel gives the results file's values).
void fillCombinedValues(const RunResults& finished, PanelStrategy& strategy) {
    const std::size_t count = finished.loci.size();
    std::vector<char> chosen(count, 0);
    std::vector<LocusData> loci;
    std::vector<LocusResults> perLocus;
    for (PanelRow& row : strategy.rows) {
        if (row.locus == kNoLocus) {
            std::fill(chosen.begin(), chosen.end(), 0);
            for (const std::size_t i : row.loci) chosen[i] = 1;
        } else {
            chosen[row.locus] = 1;
        }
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
static int panelSeed(int runSeed, std::size_t strategy, std::size_t k) {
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
        std::size_t strategy, row;
    };
    std::vector<Job> jobs;
    const std::size_t count = finished.loci.size();
    for (std::size_t s = 0; s < panel.strategies.size(); ++s)
        for (std::size_t r = 0; r < panel.strategies[s].rows.size(); ++r) {
            PanelRow& row = panel.strategies[s].rows[r];
            // The whole panel is the run's, simulated values included: the same whichever rows
            // came before it.
            if (row.k == count && count > 1) {
                for (const Measure m : panel.measures)
                    if (isSimulatedMeasure(m)) valueOf(row.values, m) = valueOf(finished.multilocus, m);
                continue;
            }
            jobs.push_back({s, r});
        }
    parallelFor(pool, static_cast<std::int64_t>(jobs.size()), [&](std::int64_t j, unsigned) {
        const Job job = jobs[static_cast<std::size_t>(j)];
        PanelStrategy& strategy = panel.strategies[job.strategy];
        PanelRow& row = strategy.rows[job.row];
        std::vector<LocusData> loci;
        for (const std::size_t i : panelLoci(strategy, row.k)) loci.push_back(finished.loci[i]);
        RandomStreams streams =
            makeRandomStreams(panelSeed(finished.parameters.randomSeed, job.strategy, row.k));
        SimulatedValues simulated;
        if (finished.parameters.ratioTest == RatioTest::Accurate) {
            const SimulatedTestValues v =
                accurateSimulatedRatioTest(loci, finished.parameters, streams);
            simulated = {v.threshold, v.power};
        } else {
            simulated = simulatedRatioTest(loci, finished.parameters, streams);
        }
        storeSimulatedTestValues(row.values, simulated);
    });
}

// With the accurate test, every row's threshold and power are those of the accurate test of
// its loci (in selection order); the choices stay those of the growing combination. The
// whole panel is the run's.
void accurateRows(const RunResults& finished, WorkerPool* pool, Panel& panel) {
    struct Job {
        std::size_t strategy, row;
    };
    std::vector<Job> jobs;
    const std::size_t count = finished.loci.size();
    for (std::size_t s = 0; s < panel.strategies.size(); ++s)
        for (std::size_t r = 0; r < panel.strategies[s].rows.size(); ++r)
            if (panel.strategies[s].rows[r].k < count) jobs.push_back({s, r});
    ExecutionSettings execution;
    execution.pool = pool;
    parallelFor(pool, static_cast<std::int64_t>(jobs.size()), [&](std::int64_t j, unsigned) {
        const Job job = jobs[static_cast<std::size_t>(j)];
        PanelStrategy& strategy = panel.strategies[job.strategy];
        PanelRow& row = strategy.rows[job.row];
        std::vector<LocusData> loci;
        for (const std::size_t i : panelLoci(strategy, row.k)) loci.push_back(finished.loci[i]);
        const AccurateTestValues v = accurateRatioTest(loci, finished.parameters, execution);
        storeTestValues(row.values, {v.threshold, v.power});
    });
}


}  // namespace velkonar::panelrows
