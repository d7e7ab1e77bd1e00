// The pairs of individuals as tab-separated values: one row per pair (the columns of
// pairsTsvHeader), formatted on the scan's computing threads and written in pair order, and
// one estimator as a square matrix of the individuals.
#pragma once

#include <array>
#include <cstdint>
#include <iosfwd>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "pairs/pair_scan.h"

namespace velkonar {

// The stream of the TSV failed while rows were written (a full disk): the scan stops.
struct PairsWriteFailure : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// "id1 id2 loci log_lr log_threshold call threshold_method ml loglik_<label>... r_LL r_QG
// r_R r_LR r_W", tab-separated, with a line end.
std::string pairsTsvHeader(const std::vector<std::string>& relationshipLabels);

// The estimator names of the r_ columns, in RelatednessEstimator order: LL, QG, R, LR, W.
const std::vector<std::string>& pairEstimatorNames();

// A value as the pair rows write it: the shortest %.17g form (std::to_chars), NA for NaN.
void appendPairValue(std::string& text, double value);

// The rows passing `filter`, each the pair's values (NA where undetermined: every value
// but `loci` of a pair typed at no common locus; `call` also where the threshold is
// undetermined). When `matrixEstimator` is given, every pair's estimate of that estimator
// (whatever the filter) is kept at its linear pair index in `matrix`, which must hold the
// scan's pairs.
class PairsTsvSink : public PairSink {
public:
    PairsTsvSink(std::ostream& out, const std::vector<std::string>& ids,
                 const std::vector<std::string>& relationshipLabels, const PairFilter& filter,
                 unsigned buffers, std::optional<int> matrixEstimator = std::nullopt,
                 std::span<double> matrix = {});

    void prepare(const PairBatch& batch) override;
    void write(const PairBatch& batch) override;

    // Rows written, and pairs by the method of their threshold (ThresholdMethod order:
    // none, that is typed at no common locus; exact; saddlepoint), over every pair seen.
    std::int64_t written() const { return written_; }
    const std::array<std::int64_t, 3>& pairsByMethod() const { return byMethod_; }

private:
    std::ostream& out_;
    const std::vector<std::string>& ids_;
    const std::vector<std::string>& labels_;
    PairFilter filter_;
    std::vector<std::string> text_;
    struct Counts {
        std::int64_t rows = 0;
        std::array<std::int64_t, 3> byMethod{};
    };
    std::vector<Counts> counts_;  // of the batch in each buffer
    std::int64_t written_ = 0;
    std::array<std::int64_t, 3> byMethod_{};
    std::optional<int> matrixEstimator_;
    std::span<double> matrix_;
};

// The square matrix of N individuals from the values of every pair in linear pair order
// (pairIndex): a header of an empty cell and the ids, then one row per individual, its id
// and its value with each individual, NA on the diagonal (R: read.table(f, header = TRUE,
// sep = "\t", row.names = 1)).
void writePairMatrix(std::ostream& out, const std::vector<std::string>& ids,
                     std::span<const double> pairs);

}  // namespace velkonar
