// A finished run made up for the tests of the page and the exports: two relationships, no
// simulation, loci of two alleles whose every measure is 0.1, 0.2, ... in locus order.
#pragma once

#include <string>
#include <vector>

#include "common/records.h"
#include "measures/measures.h"

namespace velkonar::fixtures {

inline RunResults reportRun(DyadType dyad, std::vector<std::string> names, std::vector<int> dominance) {
    RunResults run;
    RunParameters& p = run.parameters;
    p.outputFileName = "r.out           ";
    p.dyadType = dyad;
    p.relationships = {{dyad == DyadType::HH ? 0.0 : 0.5, dyad == DyadType::DH ? 0.0 : 0.25}, {0, 0}};
    p.priorNoIbd = p.priorIbd1 = p.priorIbd2 = 1;
    p.simulationReplicates = 0;
    p.locusCount = static_cast<int>(names.size());
    run.perLocus.resize(names.size());
    for (std::size_t i = 0; i < names.size(); ++i) {
        LocusData locus;
        locus.name = names[i];
        locus.dominance = dominance[i];
        locus.frequencies = {0.5, 0.5};
        locus.alleleCount = 2;
        run.loci.push_back(locus);
        for (const MeasureRow& row : measureTable())
            if (locusHasMeasure(row, locus)) valueOf(run.perLocus[i], row.id) = 0.1 * double(i + 1);
    }
    return run;
}

}  // namespace velkonar::fixtures
