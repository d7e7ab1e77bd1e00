// A small finished run for the panel tests: codominant loci of given allele counts and one
// dominant locus, computed by the engine.
#pragma once

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "common/records.h"
#include "measures/engine.h"
#include "panel/panel.h"
#include "support/frequencies.h"
#include "support/test_locus.h"
#include "support/threads.h"

namespace velkonar::panelfixture {

// Codominant loci of the given allele counts and one dominant locus (no exclusion
// probability, so it ranks last there).
struct SmallRun {
    RunResults finished;
    SmallRun(std::vector<int> alleleCounts, int maxTablePoints, unsigned seed = 11) {
        RunParameters& run = finished.parameters;
        run.outputFileName = "panel.out       ";
        run.dyadType = DyadType::DD;
        run.relationships = {{0.5, 0.25}, {0.0, 0.0}, {0.5, 0.0}};
        run.priorNoIbd = run.priorIbd1 = run.priorIbd2 = 1.0;
        run.priorSum = 3.0;
        run.maxTablePoints = maxTablePoints;
        run.simulationReplicates = 200;
        run.randomSeed = 99;
        std::mt19937 gen(seed);
        int n = 0;
        for (const int alleles : alleleCounts) {
            LocusData l = fixtures::testLocus(testing::randomFrequencies(alleles, gen, 0.05), 0.01);
            l.name = "L" + std::to_string(++n) + "        ";
            finished.loci.push_back(l);
        }
        LocusData dominant = fixtures::testLocus({0.4, 0.6}, 0.01, 2);
        dominant.name = "D8        ";
        finished.loci.push_back(dominant);
        run.locusCount = static_cast<int>(finished.loci.size());
        run.maxAlleleCount = *std::max_element(alleleCounts.begin(), alleleCounts.end());
        RandomStreams streams = makeRandomStreams(run.randomSeed);
        testing::PoolOf pool(2);
        const std::vector<LocusData> loci = finished.loci;
        finished = computeResults(run, loci, streams, pool);
    }
    std::size_t count() const { return finished.loci.size(); }
    std::vector<LocusData> lociAt(const std::vector<std::size_t>& positions) const {
        std::vector<LocusData> out;
        for (const std::size_t i : positions) out.push_back(finished.loci[i]);
        return out;
    }
};

// Small enough tables to be quick, large enough that later steps bin their factors.
inline const SmallRun& smallRun() {
    static const SmallRun run({3, 5, 2, 4, 5, 3, 4}, 20000);
    return run;
}

inline const Panel& smallPanel() {
    static const Panel panel = [] {
        testing::PoolOf pool(3);
        return designPanel(smallRun().finished, PanelRequest{}, pool);
    }();
    return panel;
}

}  // namespace velkonar::panelfixture
