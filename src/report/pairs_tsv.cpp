/*
 * Turns batches of scanned pairs into tab-separated rows, and one chosen estimate of each pair
 * into a square matrix. A batch passes through two steps: prepare formats its rows into the text
 * slot numbered by batch.buffer, then write sends that slot to the stream and adds its counts to
 * the totals. A slot must therefore not be prepared again before its text is written. Undetermined
 * values appear as NA throughout.
 */
#include "report/pairs_tsv.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <ostream>

namespace velkonar {

// The order is that of the estimates in a PairRow, since prepare writes those by position under
// these names.
const std::vector<std::string>& pairEstimatorNames() {
    static const std::vector<std::string> names = {"LL", "QG", "R", "LR", "W"};
    return names;
}

// Eight fixed columns, then one per relationship and one per estimator, so three labels give 8 + 3
// + 5 = 16. prepare must append its fields in the same order.
std::string pairsTsvHeader(const std::vector<std::string>& relationshipLabels) {
    std::string header = "id1\tid2\tloci\tlog_lr\tlog_threshold\tcall\tthreshold_method\tml";
    for (const std::string& label : relationshipLabels) header += "\tloglik_" + label;
    for (const std::string& name : pairEstimatorNames()) header += "\tr_" + name;
    return header + "\n";
}

void appendPairValue(std::string& text, double value) {
    if (std::isnan(value)) {
        text += "NA";
        return;
    }
    // 17 significant digits let any double be read back exactly: 0.1 becomes 0.10000000000000001.
    // The longest result, with sign, point and a three-digit exponent, takes 24 characters.
    char buffer[32];
    const auto r = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 17);
    text.append(buffer, r.ptr);
}

// batch.buffer must be below buffers. When an estimator is given, matrix must already have room
// for every pair index.
PairsTsvSink::PairsTsvSink(std::ostream& out, const std::vector<std::string>& ids,
                           const std::vector<std::string>& relationshipLabels,
                           const PairFilter& filter, unsigned buffers,
                           std::optional<int> matrixEstimator, std::span<double> matrix)
    : out_(out),
      ids_(ids),
      labels_(relationshipLabels),
      filter_(filter),
      text_(buffers),
      counts_(buffers),
      matrixEstimator_(matrixEstimator),
      matrix_(matrix) {}

void PairsTsvSink::prepare(const PairBatch& batch) {
    std::string& t = text_[batch.buffer];
    t.clear();
    Counts counts;
    const std::int64_t individuals = static_cast<std::int64_t>(ids_.size());
    for (std::size_t k = 0; k < batch.rows.size(); ++k) {
        const PairRow& r = batch.rows[k];
        // Every pair's estimate goes to the matrix, whichever rows the TSV keeps; batches
        // fill entries of their own, so the threads never write one entry twice.
        if (matrixEstimator_)
            matrix_[static_cast<std::size_t>(pairIndex(individuals, r.first, r.second))] =
                r.estimates[static_cast<std::size_t>(*matrixEstimator_)];
        // Counted ahead of the filters, so the method totals cover every pair while rows covers
        // only those kept.
        ++counts.byMethod[static_cast<std::size_t>(r.method)];
        if (filter_.calledOnly && r.call != PairCall::First) continue;
        // Without --min-log-lr even the pairs of undetermined log LR are kept.
        if (filter_.minLogLikelihoodRatio > -std::numeric_limits<double>::infinity() &&
            !(r.logLikelihoodRatio > filter_.minLogLikelihoodRatio))
            continue;
        ++counts.rows;
        const bool typed = r.typedLoci > 0;
        t += ids_[static_cast<std::size_t>(r.first)];
        t += '\t';
        t += ids_[static_cast<std::size_t>(r.second)];
        t += '\t';
        t += std::to_string(r.typedLoci);
        t += '\t';
        appendPairValue(t, r.logLikelihoodRatio);
        t += '\t';
        appendPairValue(t, r.logThreshold);
        t += '\t';
        // Without a threshold the call says nothing, so NA is written rather than the second
        // label.
        if (typed && !std::isnan(r.logThreshold))
            t += labels_[r.call == PairCall::First ? 0 : 1];
        else
            t += "NA";
        t += '\t';
        t += typed ? thresholdMethodName(r.method) : "NA";
        t += '\t';
        t += typed && r.mostLikely >= 0 ? labels_[static_cast<std::size_t>(r.mostLikely)] : "NA";
        for (double x : batch.logLikelihoodsOf(k)) {
            t += '\t';
            appendPairValue(t, x);
        }
        for (double x : r.estimates) {
            t += '\t';
            appendPairValue(t, x);
        }
        t += '\n';
    }
    // Replaces the slot's counts from its previous batch instead of adding to them.
    counts_[batch.buffer] = counts;
}

// Rows come out in the order of these calls, which must not overlap because the stream is shared.
void PairsTsvSink::write(const PairBatch& batch) {
    const std::string& t = text_[batch.buffer];
    out_.write(t.data(), static_cast<std::streamsize>(t.size()));
    // Stopping the scan at once, rather than computing rows no one can read.
    if (!out_) throw PairsWriteFailure("writing failed (disk full?)");
    const Counts& counts = counts_[batch.buffer];
    written_ += counts.rows;
    for (std::size_t m = 0; m < byMethod_.size(); ++m) byMethod_[m] += counts.byMethod[m];
}

void writePairMatrix(std::ostream& out, const std::vector<std::string>& ids,
                     std::span<const double> pairs) {
    const auto n = static_cast<std::int64_t>(ids.size());
    std::string line;
    // The leading tab leaves the corner cell empty above the column of ids.
    for (const std::string& id : ids) line += "\t" + id;
    out << line << '\n';
    for (std::int64_t i = 0; i < n; ++i) {
        line = ids[static_cast<std::size_t>(i)];
        for (std::int64_t j = 0; j < n; ++j) {
            line += '\t';
            if (i == j) {
                line += "NA";
                continue;
            }
            // Each pair is stored once, smaller index first, so cells (2, 5) and (5, 2) read the
            // same entry.
            const std::int64_t index = i < j ? pairIndex(n, i, j) : pairIndex(n, j, i);
            appendPairValue(line, pairs[static_cast<std::size_t>(index)]);
        }
        out << line << '\n';
    }
}

}  // namespace velkonar
