// What a `velkonar pairs` run holds (its data, what the options ask of the rows) and its
// console summary: the counts, the calls against the false calls expected, and the exact
// precision of the weighted estimates.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/records.h"
#include "pairs/pair_genotypes.h"
#include "pairs/pair_scan.h"
#include "report/pairs_tsv.h"

namespace velkonar {

// The run's loci and the individuals' calls at them.
struct PairsData {
    std::string source;
    std::vector<std::string> ids;
    RunParameters run;
    std::vector<LocusData> loci;
    std::vector<std::string> locusNames;  // in the file
    std::unique_ptr<PairGenotypes> genotypes;
};

// What the options ask of the rows and the shards.
struct PairsRequest {
    PairFilter filter;
    int part = 1, parts = 1;
    std::optional<int> matrixEstimator;
    std::string matrixPath;
};

void writePairsSummary(std::ostream& out, const PairsData& data,
                       const std::vector<std::string>& labels, const PairsRequest& request,
                       const ScanSummary& summary, const PairsTsvSink& sink,
                       const PairScan& scan, const std::string& outputPath);

}  // namespace velkonar
