// The pair loop: the sums over typed loci of each pair, tile by tile on the pool, in pair
// order to the sink.
#include "pairs/pair_scan_internals.h"

namespace velkonar {

namespace {

// The loci typed in both as a dyad of the run.
void typedInBoth(const PairGenotypes& g, std::int64_t i, std::int64_t j, std::uint64_t* out) {
    const int words = g.maskWords();
    const std::uint64_t* di = g.diploidTyped(i);
    const std::uint64_t* dj = g.diploidTyped(j);
    const std::uint64_t* hi = g.haploidTyped(i);
    const std::uint64_t* hj = g.haploidTyped(j);
    switch (g.dyad()) {
        case DyadType::DD:
            for (int w = 0; w < words; ++w) out[w] = di[w] & dj[w];
            return;
        case DyadType::HH:
            for (int w = 0; w < words; ++w) out[w] = hi[w] & hj[w];
            return;
        case DyadType::DH:
            break;
    }
    for (int w = 0; w < words; ++w) out[w] = (di[w] & hj[w]) | (hi[w] & dj[w]);
}

// Per-slot work space, sized before the scan so that the pair loop allocates nothing.
struct SlotScratch {
    std::vector<const double*> rowOfFirst;  // locus l's table row of the first individual
    // Two bits per call: per pair of loci (2g, 2g + 1), the sum of the first individual's two
    // table entries for each of the 16 codes of the second individual's two calls.
    std::vector<double> locusPairRows;
    std::vector<double> sums;
    std::vector<std::uint64_t> mask;
    // The screen: the first individual's log LR entries per pair of loci (16 codes) and per
    // four loci (the 256 codes of a byte of the second individual's packed calls).
    std::vector<double> screenPairs, screenRows;
    std::int64_t pairs = 0, called = 0, written = 0, panel = 0;
    std::array<std::int64_t, 3> byMethod{};
};

// The screen's log LR of a pair: four chains, so that additions need not wait for each other.
double screenSum(const std::uint64_t* codes, int quads, const double* rows) {
    double a0 = 0.0, a1 = 0.0, a2 = 0.0, a3 = 0.0;
    int q = 0;
    for (; q + 3 < quads; q += 4) {
        const std::uint64_t word = codes[q >> 3] >> (8 * (q & 7));
        a0 += rows[q * 256 + static_cast<int>(word & 255u)];
        a1 += rows[(q + 1) * 256 + static_cast<int>((word >> 8) & 255u)];
        a2 += rows[(q + 2) * 256 + static_cast<int>((word >> 16) & 255u)];
        a3 += rows[(q + 3) * 256 + static_cast<int>((word >> 24) & 255u)];
    }
    for (; q < quads; ++q) a0 += rows[q * 256 + static_cast<int>((codes[q >> 3] >> (8 * (q & 7))) & 255u)];
    return (a0 + a1) + (a2 + a3);
}

// Row values from the sums over the loci: R log likelihoods, then 5 weighted estimate sums.
PairRow finishRow(const PairScan::Internals& in, int R, std::int64_t i, std::int64_t j,
                  const double* sums, const std::uint64_t* mask,
                  double* logLikelihoods) {
    PairRow row;
    row.first = i;
    row.second = j;
    // Most pairs are typed at every locus: a comparison, not a count.
    const int size = std::equal(mask, mask + in.maskWords, in.panelMask.data())
                         ? in.loci
                         : popcount(mask, in.maskWords);
    row.typedLoci = size;
    SetValues values;
    if (size == in.loci) {
        values.logThreshold = in.panelLogThreshold;
        values.method = ThresholdMethod::Exact;
        values.weight = in.panelWeight;
    } else if (const SetValues* found = size > 1 ? in.find(mask) : nullptr) {
        values = *found;
    } else {
        values = in.rareSet(mask, size);
    }
    if (size == 0) {
        row.logLikelihoodRatio = kNotAvailable;
        row.logThreshold = kNotAvailable;
        row.estimates.fill(kNotAvailable);
        for (int r = 0; r < R; ++r) logLikelihoods[r] = kNotAvailable;
        return row;
    }
    int best = 0;
    for (int r = 0; r < R; ++r) {
        logLikelihoods[r] = sums[r];
        if (sums[r] > sums[best]) best = r;
    }
    row.mostLikely = best;
    row.logLikelihoodRatio = sums[0] - sums[1];
    row.logThreshold = values.logThreshold;
    row.method = values.method;
    row.call = row.logLikelihoodRatio > row.logThreshold ? PairCall::First : PairCall::Second;
    for (int h = 0; h < 5; ++h) {
        const double w = values.weight[static_cast<std::size_t>(h)];
        row.estimates[static_cast<std::size_t>(h)] = w > 0.0 ? sums[R + h] / w : kNotAvailable;
    }
    return row;
}

// The sums over the loci of one pair, the first individual's table rows given. Width as a
// constant where it is one of the usual ones, so that the inner loop is unrolled.
// The loci in order, as the plain loop adds them; the sums local, so that they stay in
// registers.
template <int kWidth>
inline void sumLoci(const PairGenotypes& g, const PairScan::Internals& in, std::int64_t j,
                    const double* const* rowOfFirst, int width, double* sums) {
    constexpr int kLocal = kWidth > 0 ? kWidth : 1;
    double local[kLocal] = {};
    double* acc = kWidth > 0 ? local : sums;
    const int K = kWidth > 0 ? kWidth : width;
    if (kWidth == 0)
        for (int k = 0; k < K; ++k) acc[k] = 0.0;
    const int L = in.loci;
    (void)g;
    const std::uint16_t* codes = in.codesOf(j);
    for (int l = 0; l < L; ++l) {
        const double* e = rowOfFirst[l] + static_cast<std::ptrdiff_t>(codes[l]) * K;
        for (int k = 0; k < K; ++k) acc[k] += e[k];
    }
    if (kWidth > 0)
        for (int k = 0; k < K; ++k) sums[k] = acc[k];
}

void rowsOfFirst(const PairGenotypes& g, const PairScan::Internals& in, std::int64_t i,
                 const double** rows) {
    for (int l = 0; l < in.loci; ++l) {
        const auto S = static_cast<std::size_t>(in.states[static_cast<std::size_t>(l)]);
        rows[l] = in.accumulation.data() + in.locusOffset[static_cast<std::size_t>(l)] +
                  static_cast<std::size_t>(in.stateOf(g, i, l)) * S * static_cast<std::size_t>(in.width);
    }
}

// Packed codes: the first individual's rows summed two loci at a time, so that a pair costs
// one table read per two loci (the four bits of the second individual's two calls).
void locusPairRowsOfFirst(const PairScan::Internals& in, const double* const* rows, double* out) {
    const int K = in.width;
    const int groups = (in.loci + 1) / 2;
    for (int g = 0; g < groups; ++g) {
        const double* a = rows[2 * g];
        const double* b = 2 * g + 1 < in.loci ? rows[2 * g + 1] : nullptr;
        for (int code = 0; code < 16; ++code) {
            double* e = out + (static_cast<std::size_t>(g) * 16 + static_cast<std::size_t>(code)) * static_cast<std::size_t>(K);
            const double* x = a + (code & 3) * K;
            const double* y = b ? b + (code >> 2) * K : nullptr;
            for (int k = 0; k < K; ++k) e[k] = y ? x[k] + y[k] : x[k];
        }
    }
}

// Two chains of sums (even and odd locus pairs), so that additions need not wait for the
// one before; local, so that they stay in registers.
template <int kWidth>
inline void sumLocusPairs(const PairGenotypes& g, const PairScan::Internals& in, std::int64_t j,
                          const double* rows, int width, double* sums) {
    if constexpr (kWidth == 0) {
        for (int k = 0; k < width; ++k) sums[k] = 0.0;
        const int groups = (in.loci + 1) / 2;
        const std::uint64_t* codes = g.packedCodes(j);
        for (int q = 0; q < groups; ++q) {
            const auto code = static_cast<int>((codes[q >> 4] >> (4 * (q & 15))) & 15u);
            const double* e = rows + (q * 16 + code) * width;
            for (int k = 0; k < width; ++k) sums[k] += e[k];
        }
    } else {
        double even[kWidth] = {}, odd[kWidth] = {};
        const int groups = (in.loci + 1) / 2;
        const std::uint64_t* codes = g.packedCodes(j);
        int q = 0;
        for (; q + 1 < groups; q += 2) {
            const std::uint64_t word = codes[q >> 4] >> (4 * (q & 15));
            const double* e = rows + (q * 16 + static_cast<int>(word & 15u)) * kWidth;
            const double* f = rows + ((q + 1) * 16 + static_cast<int>((word >> 4) & 15u)) * kWidth;
            for (int k = 0; k < kWidth; ++k) even[k] += e[k];
            for (int k = 0; k < kWidth; ++k) odd[k] += f[k];
        }
        if (q < groups) {
            const auto code = static_cast<int>((codes[q >> 4] >> (4 * (q & 15))) & 15u);
            const double* e = rows + (q * 16 + code) * kWidth;
            for (int k = 0; k < kWidth; ++k) even[k] += e[k];
        }
        for (int k = 0; k < kWidth; ++k) sums[k] = even[k] + odd[k];
    }
}

using PairedKernel = void (*)(const PairGenotypes&, const PairScan::Internals&, std::int64_t,
                              const double*, int, double*);

PairedKernel pairedKernelFor(int width) {
    switch (width) {
        case 8:
            return sumLocusPairs<8>;
        case 12:
            return sumLocusPairs<12>;
        case 16:
            return sumLocusPairs<16>;
        default:
            return sumLocusPairs<0>;
    }
}

using SumKernel = void (*)(const PairGenotypes&, const PairScan::Internals&, std::int64_t,
                           const double* const*, int, double*);

SumKernel kernelFor(int width) {
    switch (width) {
        case 8:
            return sumLoci<8>;
        case 12:
            return sumLoci<12>;
        case 16:
            return sumLoci<16>;
        default:
            return sumLoci<0>;
    }
}

}  // namespace

PairRow PairScan::pair(std::int64_t first, std::int64_t second,
                       std::span<double> logLikelihoods) const {
    PairScratch scratch;
    return pair(first, second, logLikelihoods, scratch);
}

PairRow PairScan::pair(std::int64_t first, std::int64_t second, std::span<double> logLikelihoods,
                       PairScratch& scratch) const {
    const Internals& in = *internals_;
    const int R = relationships_;
    std::vector<double>& sums = scratch.sums;
    sums.assign(static_cast<std::size_t>(R + 5), 0.0);
    for (int l = 0; l < in.loci; ++l) {
        const LocusPairTable& t = tables_[static_cast<std::size_t>(l)];
        const auto e = static_cast<std::size_t>(in.stateOf(genotypes_, first, l) * t.states +
                                                in.stateOf(genotypes_, second, l));
        if (!t.dyad[e]) continue;
        for (int r = 0; r < R; ++r)
            sums[static_cast<std::size_t>(r)] += t.logLikelihood[e * static_cast<std::size_t>(R) + static_cast<std::size_t>(r)];
        for (int h = 0; h < 5; ++h) {
            const double w = in.weight[static_cast<std::size_t>(l)][static_cast<std::size_t>(h)];
            const double x = t.estimate[e * 5 + static_cast<std::size_t>(h)];
            if (w > 0.0 && std::isfinite(x)) sums[static_cast<std::size_t>(R + h)] += w * x;
        }
    }
    std::vector<std::uint64_t>& mask = scratch.mask;
    mask.assign(static_cast<std::size_t>(in.maskWords), 0);
    typedInBoth(genotypes_, first, second, mask.data());
    return finishRow(in, R, first, second, sums.data(), mask.data(), logLikelihoods.data());
}

unsigned PairScan::batchBuffers(const ExecutionSettings& execution) {
    return 2 * slotCount(execution.pool) + 2;
}

namespace {

// One batch's rows, from its computation to its turn to be written.
struct BatchBuffer {
    std::vector<PairRow> rows;
    std::vector<double> logLikelihoods;
    std::size_t kept = 0;
    std::atomic<std::int64_t> ready{-1};  // the batch whose rows it holds, once computed
};

}  // namespace

ScanSummary PairScan::scan(PairRange range, PairSink& sink, const PairFilter& filter,
                           const ExecutionSettings& execution) const {
    return walk(range, nullptr, nullptr, internals_->panelLogThreshold, &sink, filter, execution);
}

ScanSummary PairScan::walk(PairRange range, const std::int64_t* candidates, std::uint64_t* undecided,
                           double panelLogFloor, PairSink* sinkOrNull, const PairFilter& filter,
                           const ExecutionSettings& execution) const {
    const Internals& in = *internals_;
    const int R = relationships_;
    const std::int64_t N = genotypes_.individuals();
    const std::int64_t count = std::max<std::int64_t>(range.end - range.begin, 0);
    const std::int64_t batches = (count + kBatchPairs - 1) / kBatchPairs;
    const unsigned slots = slotCount(execution.pool);
    const bool everyRow = !filter.calledOnly &&
                          filter.minLogLikelihoodRatio == -std::numeric_limits<double>::infinity();
    // Rows that cannot pass the filter need only their call: screened first (two-bit codes);
    // listed candidates were screened already.
    const bool screen = genotypes_.packed() && !everyRow && !candidates;
    const int quads = (in.loci + 3) / 4;
    const UntypedSums untyped = screen ? untypedSums(genotypes_, in) : UntypedSums{};
    std::vector<SlotScratch> scratch(slots);
    for (SlotScratch& s : scratch) {
        s.rowOfFirst.resize(static_cast<std::size_t>(in.loci));
        if (genotypes_.packed())
            s.locusPairRows.resize(static_cast<std::size_t>((in.loci + 1) / 2) * 16 * static_cast<std::size_t>(in.width));
        if (genotypes_.packed() && !everyRow) {
            s.screenPairs.resize(static_cast<std::size_t>((in.loci + 3) / 4) * 32);
            s.screenRows.resize(static_cast<std::size_t>((in.loci + 3) / 4) * 256);
        }
        s.sums.resize(static_cast<std::size_t>(in.width));
        s.mask.resize(static_cast<std::size_t>(in.maskWords));
    }
    // Batches are computed on any thread and written in order from a ring of buffers, so
    // that a thread waits only when the ring is full, not for the batch before its own.
    const unsigned ringSize = batchBuffers(execution);
    std::vector<BatchBuffer> ring(ringSize);
    for (BatchBuffer& b : ring) {
        b.rows.resize(static_cast<std::size_t>(kBatchPairs));
        b.logLikelihoods.resize(static_cast<std::size_t>(kBatchPairs * R));
    }
    // Whether the screen decides the pair (called relationship 2 whichever way log LR
    // rounds, and not kept for it), counting it if so.
    auto decides = [&](SlotScratch& s, const PairOfIndividuals& at, std::int64_t& firstOfScreen) {
        if (at.first != firstOfScreen) {
            screenRowsOfFirst(genotypes_, in, at.first, s.screenPairs.data(), s.screenRows.data());
            firstOfScreen = at.first;
        }
        const double a = screenSum(genotypes_.packedCodes(at.second), quads, s.screenRows.data());
        typedInBoth(genotypes_, at.first, at.second, s.mask.data());
        ScreenedSet set = screenedSet(in, s.mask.data(), panelLogFloor);
        // A rare set's threshold is not solved for here: a floor under it is formed.
        if (set.method == ThresholdMethod::Saddlepoint)
            set.floor = saddlepointFloor(genotypes_, in, untyped, at.first, at.second, s.mask.data());
        const bool second = set.size > 0 && a <= set.floor - in.screenError;
        const bool dropped = filter.calledOnly || a <= filter.minLogLikelihoodRatio - in.screenError;
        if (!second || !dropped) return false;
        ++s.pairs;
        if (set.size == in.loci) ++s.panel;
        ++s.byMethod[static_cast<std::size_t>(set.method)];
        return true;
    };
    auto summed = [&] {
        ScanSummary summary;
        for (const SlotScratch& s : scratch) {
            summary.pairs += s.pairs;
            summary.calledFirst += s.called;
            summary.written += s.written;
            summary.exactPanelPairs += s.panel;
            for (std::size_t m = 0; m < summary.byMethod.size(); ++m) summary.byMethod[m] += s.byMethod[m];
        }
        return summary;
    };
    if (undecided) {  // the screen alone: the pairs it leaves are marked
        if (screen)
            parallelFor(execution.pool, batches, [&](std::int64_t t, unsigned slot) {
                SlotScratch& s = scratch[slot];
                const std::int64_t b = range.begin + t * kBatchPairs;
                const std::int64_t e = std::min(range.end, b + kBatchPairs);
                PairOfIndividuals at = pairAt(N, b);
                std::int64_t firstOfScreen = -1;
                for (std::int64_t k = b; k < e; ++k) {
                    if (!decides(s, at, firstOfScreen)) {
                        const std::int64_t bit = k - range.begin;
                        undecided[bit / 64] |= std::uint64_t{1} << (bit % 64);
                    }
                    if (++at.second == N) {
                        ++at.first;
                        at.second = at.first + 1;
                    }
                }
            });
        else
            for (std::int64_t bit = 0; bit < count; ++bit) undecided[bit / 64] |= std::uint64_t{1} << (bit % 64);
        return summed();
    }
    PairSink& sink = *sinkOrNull;
    const std::int64_t W = ringSize;
    const SumKernel kernel = kernelFor(in.width);
    const PairedKernel paired = pairedKernelFor(in.width);
    const bool packed = genotypes_.packed();
    // The same sums four lanes at a time where the processor has AVX2.
    const bool avx2 = packed && hasAvx2() && in.width <= 16;
    const int groups = (in.loci + 1) / 2;
    std::atomic<std::int64_t> written{0};  // batches written, in order
    std::atomic<bool> failed{false};
    std::mutex writer;
    std::exception_ptr writeFailure;
    auto batchOf = [&](std::int64_t t) {
        BatchBuffer& b = ring[static_cast<std::size_t>(t % W)];
        return PairBatch{{b.rows.data(), b.kept},
                         {b.logLikelihoods.data(), b.kept * static_cast<std::size_t>(R)},
                         R, t, static_cast<unsigned>(t % W)};
    };
    // Writes every batch that is ready in turn; whoever finds the writer busy leaves it to
    // the writer, which looks again after letting go.
    auto drain = [&] {
        for (;;) {
            if (!writer.try_lock()) return;
            for (;;) {
                const std::int64_t next = written.load();
                if (next >= batches || ring[static_cast<std::size_t>(next % W)].ready.load() != next) break;
                if (!failed.load()) {
                    try {
                        sink.write(batchOf(next));
                    } catch (...) {
                        writeFailure = std::current_exception();
                        failed.store(true);
                    }
                }
                written.store(next + 1);
                written.notify_all();
            }
            writer.unlock();
            const std::int64_t next = written.load();
            if (next >= batches || ring[static_cast<std::size_t>(next % W)].ready.load() != next) return;
        }
    };

    parallelFor(execution.pool, batches, [&](std::int64_t t, unsigned slot) {
        // The buffer is free once the batch W before has been written.
        for (std::int64_t w = written.load(); w < t - W + 1; w = written.load()) written.wait(w);
        SlotScratch& s = scratch[slot];
        BatchBuffer& buffer = ring[static_cast<std::size_t>(t % W)];
        if (failed.load()) {  // nothing more is written: pass the turn on without computing
            buffer.kept = 0;
            buffer.ready.store(t);
            drain();
            return;
        }
        const std::int64_t b = range.begin + t * kBatchPairs;
        const std::int64_t e = std::min(range.end, b + kBatchPairs);
        PairOfIndividuals at = pairAt(N, candidates ? candidates[b] : b);
        std::int64_t firstOfRows = -1, firstOfScreen = -1;
        std::size_t kept = 0;
        for (std::int64_t k = b; k < e; ++k) {
            if (candidates && k > b) {
                // The next listed pair: usually the one after, else found from its index.
                const std::int64_t index = candidates[k];
                if (index == candidates[k - 1] + 1) {
                    if (++at.second == N) {
                        ++at.first;
                        at.second = at.first + 1;
                    }
                } else {
                    at = pairAt(N, index);
                }
            }
            if (screen && decides(s, at, firstOfScreen)) {
                if (++at.second == N) {
                    ++at.first;
                    at.second = at.first + 1;
                }
                continue;
            }
            if (at.first != firstOfRows) {
                rowsOfFirst(genotypes_, in, at.first, s.rowOfFirst.data());
                if (packed) locusPairRowsOfFirst(in, s.rowOfFirst.data(), s.locusPairRows.data());
                firstOfRows = at.first;
            }
            if (avx2)
                detail::sumLocusPairsAvx2(genotypes_.packedCodes(at.second), groups,
                                          s.locusPairRows.data(), in.width, s.sums.data());
            else if (packed)
                paired(genotypes_, in, at.second, s.locusPairRows.data(), in.width, s.sums.data());
            else
                kernel(genotypes_, in, at.second, s.rowOfFirst.data(), in.width, s.sums.data());
            typedInBoth(genotypes_, at.first, at.second, s.mask.data());
            double* ll = buffer.logLikelihoods.data() + kept * static_cast<std::size_t>(R);
            const PairRow row = finishRow(in, R, at.first, at.second, s.sums.data(), s.mask.data(),
                                          ll);
            ++s.pairs;
            if (row.call == PairCall::First) ++s.called;
            if (row.typedLoci == in.loci) ++s.panel;
            ++s.byMethod[static_cast<std::size_t>(row.method)];
            // Without a filter every row, those without typed loci too.
            const bool keep = everyRow || ((!filter.calledOnly || row.call == PairCall::First) &&
                                           row.logLikelihoodRatio > filter.minLogLikelihoodRatio);
            if (keep) buffer.rows[kept++] = row;
            if (!candidates && ++at.second == N) {
                ++at.first;
                at.second = at.first + 1;
            }
        }
        buffer.kept = kept;
        s.written += static_cast<std::int64_t>(kept);
        if (!failed.load()) {
            try {
                sink.prepare(batchOf(t));
            } catch (...) {
                std::lock_guard<std::mutex> lock(writer);
                if (!writeFailure) writeFailure = std::current_exception();
                failed.store(true);
            }
        }
        buffer.ready.store(t);
        drain();
    });
    if (writeFailure) std::rethrow_exception(writeFailure);
    return summed();
}

}  // namespace velkonar
