#include "pairs/pair_scan.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <exception>
#include <mutex>
#include <stdexcept>
#include <string>
#include <unordered_map>

#include "lrtest/combination.h"
#include "measures/measures.h"
#include "numeric/simd.h"
#include "pairs/pair_kernels_avx2.h"
#include "pairs/saddlepoint.h"
#include "parallel/worker_pool.h"

namespace velkonar {

PairsRun pairsRunOf(const RunResults& results) {
    PairsRun run;
    run.parameters = results.parameters;
    run.loci = results.loci;
    for (const LocusResults& r : results.perLocus) {
        std::array<double, 5> p{};
        for (int h = 0; h < 5; ++h) p[static_cast<std::size_t>(h)] = valueOf(r, precisionOf(h));
        run.precision.push_back(p);
        run.locusThreshold.push_back(valueOf(r, Measure::Threshold));
    }
    run.panelThreshold = results.loci.size() == 1 ? run.locusThreshold.front()
                                                  : valueOf(results.multilocus, Measure::Threshold);
    return run;
}

std::int64_t pairCount(std::int64_t n) { return n < 2 ? 0 : n * (n - 1) / 2; }

std::int64_t pairIndex(std::int64_t n, std::int64_t i, std::int64_t j) {
    return i * (2 * n - i - 1) / 2 + (j - i - 1);
}

PairOfIndividuals pairAt(std::int64_t n, std::int64_t index) {
    // The first individual from the quadratic, then corrected for rounding.
    const double b = 2.0 * static_cast<double>(n) - 1.0;
    auto i = static_cast<std::int64_t>((b - std::sqrt(b * b - 8.0 * static_cast<double>(index))) / 2.0);
    i = std::clamp<std::int64_t>(i, 0, n - 2);
    while (i > 0 && pairIndex(n, i, i + 1) > index) --i;
    while (i + 1 < n - 1 && pairIndex(n, i + 1, i + 2) <= index) ++i;
    return {i, index - pairIndex(n, i, i + 1) + i + 1};
}

PairRange triangleShard(std::int64_t individuals, int part, int parts) {
    if (parts < 1 || part < 1 || part > parts)
        throw std::invalid_argument("part " + std::to_string(part) + " of " + std::to_string(parts) +
                                    ": expected 1 <= part <= parts");
    const std::int64_t total = pairCount(individuals);
    // T * part / parts without overflow for any pair count of 64-bit indices.
    auto bound = [&](int k) {
        const std::int64_t q = total / parts, r = total % parts;
        return q * k + r * k / parts;
    };
    return {bound(part - 1), bound(part)};
}

const char* thresholdMethodName(ThresholdMethod method) {
    switch (method) {
        case ThresholdMethod::Exact:
            return "exact";
        case ThresholdMethod::Saddlepoint:
            return "saddlepoint";
        case ThresholdMethod::None:
            break;
    }
    return "none";
}

namespace {

constexpr double kNotAvailable = std::numeric_limits<double>::quiet_NaN();

int popcount(const std::uint64_t* mask, int words) {
    int c = 0;
    for (int w = 0; w < words; ++w) c += std::popcount(mask[w]);
    return c;
}

bool inSet(const std::uint64_t* mask, int l) { return (mask[l / 64] >> (l % 64)) & 1u; }

double logOfRatio(double ratio) { return ratio > 0.0 ? std::log(ratio) : kNotAvailable; }

std::uint64_t mix(std::uint64_t x) {
    x += 0x9e3779b97f4a7c15ull;
    x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ull;
    x = (x ^ (x >> 27)) * 0x94d049bb133111ebull;
    return x ^ (x >> 31);
}

std::uint64_t hashOf(const std::uint64_t* key, int words) {
    std::uint64_t h = 0;
    for (int w = 0; w < words; ++w) h = mix(h ^ key[w]);
    return h;
}

}  // namespace

// Thresholds and weight sums of a typed-locus set.
struct SetValues {
    double logThreshold = kNotAvailable;
    ThresholdMethod method = ThresholdMethod::None;
    std::array<double, 5> weight{};
};

struct PairScan::Internals {
    int loci = 0;
    int width = 0;  // doubles per table entry: R log likelihoods, 5 weighted estimates, padding
    int maskWords = 0;
    std::vector<std::uint64_t> panelMask;  // every locus
    // Sixteen-bit codes: each individual's states renumbered among the states that occur at
    // the locus (the tables' codes), individual after individual.
    std::vector<std::uint16_t> codes;
    int stateOf(const PairGenotypes& g, std::int64_t i, int l) const {
        return g.packed() ? g.state(i, l) : codes[static_cast<std::size_t>(i) * static_cast<std::size_t>(loci) + static_cast<std::size_t>(l)];
    }
    const std::uint16_t* codesOf(std::int64_t i) const {
        return codes.data() + static_cast<std::size_t>(i) * static_cast<std::size_t>(loci);
    }
    std::vector<double> accumulation;       // every locus's entries, locus after locus
    std::vector<std::size_t> locusOffset;   // first double of locus l
    std::vector<int> states;                // S of locus l
    std::vector<std::array<double, 5>> weight;  // 0 where the estimator does not count
    std::array<double, 5> panelWeight{};
    std::vector<double> locusLogThreshold;
    double panelLogThreshold = kNotAvailable;
    double alpha = 0.05;
    std::vector<EstimatorMoments> moments;
    std::unique_ptr<RatioCumulants> cumulants;
    // Open-addressed table of the counted sets: keys maskWords words each.
    std::vector<std::uint64_t> keys;
    std::vector<SetValues> values;
    std::vector<std::uint8_t> used;
    std::uint64_t slotMask = 0;
    std::int64_t counted = 0, exact = 0;

    const SetValues* find(const std::uint64_t* mask) const {
        if (used.empty()) return nullptr;
        for (std::uint64_t s = hashOf(mask, maskWords) & slotMask;; s = (s + 1) & slotMask) {
            if (!used[s]) return nullptr;
            if (std::equal(mask, mask + maskWords, keys.data() + s * static_cast<std::uint64_t>(maskWords)))
                return &values[s];
        }
    }
    void insert(const std::uint64_t* mask, const SetValues& v) {
        for (std::uint64_t s = hashOf(mask, maskWords) & slotMask;; s = (s + 1) & slotMask) {
            if (used[s]) continue;
            used[s] = 1;
            std::copy(mask, mask + maskWords, keys.data() + s * static_cast<std::uint64_t>(maskWords));
            values[s] = v;
            return;
        }
    }

    // Sums of the weights over the set: directly, or the panel's less the others for a set
    // of more than half the loci.
    std::array<double, 5> weightsOf(const std::uint64_t* mask, int size) const {
        if (size == loci) return panelWeight;
        const bool complement = 2 * size > loci;
        std::array<double, 5> w = complement ? panelWeight : std::array<double, 5>{};
        const double sign = complement ? -1.0 : 1.0;
        for (int word = 0; word < maskWords; ++word) {
            std::uint64_t bits = complement ? ~mask[word] & panelMask[static_cast<std::size_t>(word)] : mask[word];
            while (bits) {
                const auto l = static_cast<std::size_t>(64 * word + std::countr_zero(bits));
                bits &= bits - 1;
                for (int h = 0; h < 5; ++h)
                    w[static_cast<std::size_t>(h)] += sign * weight[l][static_cast<std::size_t>(h)];
            }
        }
        return w;
    }

    // The values of a set not among the counted ones.
    SetValues rareSet(const std::uint64_t* mask, int size) const {
        SetValues v;
        v.weight = weightsOf(mask, size);
        if (size == 0) return v;
        if (size == loci) {
            v.logThreshold = panelLogThreshold;
            v.method = ThresholdMethod::Exact;
            return v;
        }
        if (size == 1) {
            int l = 0;
            while (!inSet(mask, l)) ++l;
            v.logThreshold = locusLogThreshold[static_cast<std::size_t>(l)];
            v.method = ThresholdMethod::Exact;
            return v;
        }
        v.logThreshold = cumulants->logThreshold(mask, alpha);
        v.method = ThresholdMethod::Saddlepoint;
        return v;
    }
};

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
    std::int64_t pairs = 0, called = 0, written = 0, panel = 0;
};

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

PairScan::PairScan(const PairsRun& run, const PairGenotypes& genotypes,
                   const ThresholdSettings& settings, const ExecutionSettings& execution)
    : run_(run), genotypes_(genotypes), internals_(std::make_unique<Internals>()) {
    Internals& in = *internals_;
    const RunParameters& p = run_.parameters;
    const int L = static_cast<int>(run_.loci.size());
    if (genotypes.loci() != L || genotypes.dyad() != p.dyadType)
        throw std::invalid_argument("genotypes of other loci or another dyad type than the run's");
    if (p.relationships.size() < 2) throw std::invalid_argument("fewer than two relationships");
    relationships_ = static_cast<int>(p.relationships.size());
    const int R = relationships_;
    in.loci = L;
    in.maskWords = genotypes.maskWords();
    in.alpha = p.significanceLevel;
    in.width = (R + 5 + 3) / 4 * 4;
    in.panelMask.assign(static_cast<std::size_t>(in.maskWords), 0);
    for (int l = 0; l < L; ++l) in.panelMask[static_cast<std::size_t>(l / 64)] |= std::uint64_t{1} << (l % 64);

    // Tables over the states that occur (all of them with two-bit codes, at most four).
    const std::int64_t N = genotypes.individuals();
    std::vector<std::vector<int>> occurring(static_cast<std::size_t>(L));
    if (!genotypes.packed()) in.codes.assign(static_cast<std::size_t>(N) * static_cast<std::size_t>(L), 0);
    tables_.resize(static_cast<std::size_t>(L));
    in.moments.resize(static_cast<std::size_t>(L));
    parallelFor(execution.pool, L, [&](std::int64_t l, unsigned) {
        const auto k = static_cast<std::size_t>(l);
        const int S = genotypes.states(static_cast<int>(l)).count();
        std::vector<int> position(static_cast<std::size_t>(S), genotypes.packed() ? 1 : 0);
        position[0] = 1;
        for (std::int64_t i = 0; i < N && !genotypes.packed(); ++i)
            position[static_cast<std::size_t>(genotypes.state(i, static_cast<int>(l)))] = 1;
        std::vector<int>& listed = occurring[k];
        for (int st = 0; st < S; ++st)
            if (position[static_cast<std::size_t>(st)]) {
                position[static_cast<std::size_t>(st)] = static_cast<int>(listed.size());
                listed.push_back(st);
            }
        if (!genotypes.packed())
            for (std::int64_t i = 0; i < N; ++i)
                in.codes[static_cast<std::size_t>(i) * static_cast<std::size_t>(L) + k] = static_cast<std::uint16_t>(
                    position[static_cast<std::size_t>(genotypes.state(i, static_cast<int>(l)))]);
        tables_[k] = buildLocusPairTable(run_.loci[k], p, listed);
        in.moments[k] = estimatorMoments(run_.loci[k], p);
    });

    // Weights: the locus's precision where the estimator exists there.
    in.weight.resize(static_cast<std::size_t>(L));
    for (int l = 0; l < L; ++l) {
        const auto k = static_cast<std::size_t>(l);
        for (int h = 0; h < 5; ++h) {
            const double w = run_.precision.at(k)[static_cast<std::size_t>(h)];
            const bool counts = std::isfinite(w) && w > 0.0 && in.moments[k].defined[static_cast<std::size_t>(h)];
            in.weight[k][static_cast<std::size_t>(h)] = counts ? w : 0.0;
        }
        for (int h = 0; h < 5; ++h) in.panelWeight[static_cast<std::size_t>(h)] += in.weight[k][static_cast<std::size_t>(h)];
    }

    // The tables the pair loop reads: per entry the log likelihoods and the weighted estimates.
    std::size_t total = 0;
    for (int l = 0; l < L; ++l) {
        const auto S = static_cast<std::size_t>(tables_[static_cast<std::size_t>(l)].states);
        in.locusOffset.push_back(total);
        in.states.push_back(static_cast<int>(S));
        total += S * S * static_cast<std::size_t>(in.width);
    }
    in.accumulation.assign(total, 0.0);
    for (int l = 0; l < L; ++l) {
        const LocusPairTable& t = tables_[static_cast<std::size_t>(l)];
        const auto entries = static_cast<std::size_t>(t.states) * static_cast<std::size_t>(t.states);
        double* out = in.accumulation.data() + in.locusOffset[static_cast<std::size_t>(l)];
        for (std::size_t e = 0; e < entries; ++e) {
            if (!t.dyad[e]) continue;
            double* entry = out + e * static_cast<std::size_t>(in.width);
            for (int r = 0; r < R; ++r) entry[r] = t.logLikelihood[e * static_cast<std::size_t>(R) + static_cast<std::size_t>(r)];
            for (int h = 0; h < 5; ++h) {
                const double w = in.weight[static_cast<std::size_t>(l)][static_cast<std::size_t>(h)];
                const double x = t.estimate[e * 5 + static_cast<std::size_t>(h)];
                entry[R + h] = w > 0.0 && std::isfinite(x) ? w * x : 0.0;
            }
        }
    }

    for (double t : run_.locusThreshold) in.locusLogThreshold.push_back(logOfRatio(t));
    in.panelLogThreshold = logOfRatio(run_.panelThreshold);

    // Typing patterns of the individuals, the most frequent first.
    const int mw = in.maskWords;
    std::unordered_map<std::string, std::int64_t> patternIndex;
    std::vector<std::string> patterns;
    std::vector<std::int64_t> patternCount, patternFirst;
    for (std::int64_t i = 0; i < N; ++i) {
        std::string key(reinterpret_cast<const char*>(genotypes.diploidTyped(i)), 8 * static_cast<std::size_t>(mw));
        key.append(reinterpret_cast<const char*>(genotypes.haploidTyped(i)), 8 * static_cast<std::size_t>(mw));
        const auto [it, added] = patternIndex.emplace(key, static_cast<std::int64_t>(patterns.size()));
        if (added) {
            patterns.push_back(key);
            patternCount.push_back(0);
            patternFirst.push_back(i);
        }
        ++patternCount[static_cast<std::size_t>(it->second)];
    }
    std::vector<std::size_t> byCount(patterns.size());
    for (std::size_t k = 0; k < byCount.size(); ++k) byCount[k] = k;
    std::sort(byCount.begin(), byCount.end(), [&](std::size_t a, std::size_t b) {
        if (patternCount[a] != patternCount[b]) return patternCount[a] > patternCount[b];
        return patternFirst[a] < patternFirst[b];
    });

    // The sets of pattern pairs, counted over their pairs of individuals.
    std::unordered_map<std::string, std::int64_t> setCount;
    std::vector<std::string> setOrder;  // first met first, so that ties keep one order
    bool complete = true;
    std::int64_t budget = settings.patternPairBudget;
    std::vector<std::uint64_t> mask(static_cast<std::size_t>(mw));
    auto words = [&](const std::string& key, int part) {
        return reinterpret_cast<const std::uint64_t*>(key.data()) + part * mw;
    };
    for (std::size_t a = 0; a < byCount.size() && complete; ++a) {
        for (std::size_t b = a; b < byCount.size(); ++b) {
            if (budget-- <= 0) {
                complete = false;
                break;
            }
            const std::size_t pa = byCount[a], pb = byCount[b];
            const std::int64_t pairsOf = pa == pb ? patternCount[pa] * (patternCount[pa] - 1) / 2
                                                  : patternCount[pa] * patternCount[pb];
            if (pairsOf == 0) continue;
            // The pair loop's rule, on the two patterns.
            const std::uint64_t* da = words(patterns[pa], 0);
            const std::uint64_t* ha = words(patterns[pa], 1);
            const std::uint64_t* db = words(patterns[pb], 0);
            const std::uint64_t* hb = words(patterns[pb], 1);
            for (int w = 0; w < mw; ++w) {
                const auto k = static_cast<std::size_t>(w);
                mask[k] = p.dyadType == DyadType::DD   ? da[w] & db[w]
                          : p.dyadType == DyadType::HH ? ha[w] & hb[w]
                                                       : (da[w] & hb[w]) | (ha[w] & db[w]);
            }
            const int size = popcount(mask.data(), mw);
            if (size <= 1 || size == L) continue;
            std::string key(reinterpret_cast<const char*>(mask.data()), 8 * static_cast<std::size_t>(mw));
            auto it = setCount.find(key);
            if (it == setCount.end()) {
                if (static_cast<std::int64_t>(setCount.size()) >= settings.countedSetLimit) continue;
                it = setCount.emplace(key, 0).first;
                setOrder.push_back(key);
            }
            it->second += pairsOf;
        }
    }

    // A set of one pair is computed when met: keeping it would cost memory and no time.
    std::erase_if(setOrder, [&](const std::string& key) {
        return setCount[key] < 2 &&
               popcount(reinterpret_cast<const std::uint64_t*>(key.data()), mw) > settings.exactUpToLoci;
    });
    // Rare sets need the saddlepoint; build its cumulants only when some set may be one.
    bool needCumulants = !complete;
    for (const auto& [key, count] : setCount)
        if (count < settings.minPairsForExact &&
            popcount(reinterpret_cast<const std::uint64_t*>(key.data()), mw) > settings.exactUpToLoci)
            needCumulants = true;
    std::vector<std::string> exactKeys, smallKeys;
    for (const std::string& key : setOrder) {
        const int size = popcount(reinterpret_cast<const std::uint64_t*>(key.data()), mw);
        if (size <= settings.exactUpToLoci)
            smallKeys.push_back(key);
        else if (setCount[key] >= settings.minPairsForExact)
            exactKeys.push_back(key);
    }
    std::stable_sort(exactKeys.begin(), exactKeys.end(), [&](const std::string& a, const std::string& b) {
        return setCount[a] > setCount[b];
    });
    if (static_cast<int>(exactKeys.size()) > settings.maxExactSets) {
        exactKeys.resize(static_cast<std::size_t>(std::max(settings.maxExactSets, 0)));
        needCumulants = true;
    }
    exactKeys.insert(exactKeys.end(), smallKeys.begin(), smallKeys.end());
    if (needCumulants) in.cumulants = std::make_unique<RatioCumulants>(run_.loci, p, execution);

    std::size_t capacity = 16;
    while (capacity < 2 * setOrder.size() + 2) capacity *= 2;
    in.keys.assign(capacity * static_cast<std::size_t>(mw), 0);
    in.values.assign(capacity, SetValues{});
    in.used.assign(capacity, 0);
    in.slotMask = capacity - 1;
    in.counted = static_cast<std::int64_t>(setOrder.size());
    in.exact = static_cast<std::int64_t>(exactKeys.size());

    // The exact sets side by side, each combination on the threads left idle.
    std::vector<SetValues> exactOf(exactKeys.size());
    parallelFor(execution.pool, static_cast<std::int64_t>(exactKeys.size()), [&](std::int64_t k, unsigned) {
        const std::uint64_t* m = reinterpret_cast<const std::uint64_t*>(exactKeys[static_cast<std::size_t>(k)].data());
        std::vector<LocusData> subset;
        for (int l = 0; l < L; ++l)
            if (inSet(m, l)) subset.push_back(run_.loci[static_cast<std::size_t>(l)]);
        SetValues& v = exactOf[static_cast<std::size_t>(k)];
        v.weight = in.weightsOf(m, popcount(m, mw));
        v.logThreshold = logOfRatio(analyticalRatioTest(subset, p, execution).threshold);
        v.method = ThresholdMethod::Exact;
    });
    std::unordered_map<std::string, SetValues> exactValues;
    for (std::size_t k = 0; k < exactKeys.size(); ++k) exactValues.emplace(exactKeys[k], exactOf[k]);
    std::vector<SetValues> rare(setOrder.size());
    parallelFor(execution.pool, static_cast<std::int64_t>(setOrder.size()), [&](std::int64_t k, unsigned) {
        const std::string& key = setOrder[static_cast<std::size_t>(k)];
        if (exactValues.count(key)) return;
        const std::uint64_t* m = reinterpret_cast<const std::uint64_t*>(key.data());
        rare[static_cast<std::size_t>(k)] = in.rareSet(m, popcount(m, mw));
    });
    for (std::size_t k = 0; k < setOrder.size(); ++k) {
        const std::uint64_t* m = reinterpret_cast<const std::uint64_t*>(setOrder[k].data());
        const auto found = exactValues.find(setOrder[k]);
        in.insert(m, found != exactValues.end() ? found->second : rare[k]);
    }
}

double pairScanBytes(const PairsRun& run, const PairGenotypes& genotypes, unsigned threads) {
    const double R = static_cast<double>(run.parameters.relationships.size());
    const double width = std::ceil((R + 5.0) / 4.0) * 4.0;
    double bytes = 0.0, pairedRows = 0.0;
    for (int l = 0; l < genotypes.loci(); ++l) {
        const double S = genotypes.states(l).count();
        // The table (dyad flag, log likelihoods, estimates) and the pair loop's entries.
        bytes += S * S * (1.0 + 8.0 * R + 40.0 + 8.0 * width);
    }
    if (genotypes.packed()) pairedRows = std::ceil(genotypes.loci() / 2.0) * 16.0 * width * 8.0;
    const double slots = std::max(threads, 1u);
    const double buffers = 2.0 * slots + 2.0;
    const double batch = static_cast<double>(PairScan::kBatchPairs) * (sizeof(PairRow) + 8.0 * R);
    const double codes = genotypes.packed() ? 0.0 : 2.0 * static_cast<double>(genotypes.individuals()) * genotypes.loci();
    return bytes + codes + buffers * batch + slots * (pairedRows + 8.0 * genotypes.loci() + 64.0 * width);
}

PairScan::~PairScan() = default;

std::int64_t PairScan::countedSets() const { return internals_->counted; }
std::int64_t PairScan::exactSets() const { return internals_->exact; }

std::array<double, 5> PairScan::panelEstimatePrecision() const {
    std::array<double, 5> out{};
    const Internals& in = *internals_;
    std::vector<double> w(static_cast<std::size_t>(in.loci));
    for (int h = 0; h < 5; ++h) {
        for (int l = 0; l < in.loci; ++l)
            w[static_cast<std::size_t>(l)] = in.weight[static_cast<std::size_t>(l)][static_cast<std::size_t>(h)];
        out[static_cast<std::size_t>(h)] = weightedEstimatePrecision(run_.parameters, in.moments, w, h);
    }
    return out;
}

PairRow PairScan::pair(std::int64_t first, std::int64_t second,
                       std::span<double> logLikelihoods) const {
    const Internals& in = *internals_;
    const int R = relationships_;
    std::vector<double> sums(static_cast<std::size_t>(R + 5), 0.0);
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
    std::vector<std::uint64_t> mask(static_cast<std::size_t>(in.maskWords));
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
    const Internals& in = *internals_;
    const int R = relationships_;
    const std::int64_t N = genotypes_.individuals();
    const std::int64_t count = std::max<std::int64_t>(range.end - range.begin, 0);
    const std::int64_t batches = (count + kBatchPairs - 1) / kBatchPairs;
    const unsigned slots = slotCount(execution.pool);
    std::vector<SlotScratch> scratch(slots);
    for (SlotScratch& s : scratch) {
        s.rowOfFirst.resize(static_cast<std::size_t>(in.loci));
        if (genotypes_.packed())
            s.locusPairRows.resize(static_cast<std::size_t>((in.loci + 1) / 2) * 16 * static_cast<std::size_t>(in.width));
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
    const std::int64_t W = ringSize;
    const SumKernel kernel = kernelFor(in.width);
    const PairedKernel paired = pairedKernelFor(in.width);
    const bool packed = genotypes_.packed();
    // The same sums four lanes at a time where the processor has AVX2.
    const bool avx2 = packed && hasAvx2() && in.width <= 16;
    const int groups = (in.loci + 1) / 2;
    const bool everyRow = !filter.calledOnly &&
                          filter.minLogLikelihoodRatio == -std::numeric_limits<double>::infinity();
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
        PairOfIndividuals at = pairAt(N, b);
        std::int64_t firstOfRows = -1;
        std::size_t kept = 0;
        for (std::int64_t k = b; k < e; ++k) {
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
            // Without a filter every row, those without typed loci too.
            const bool keep = everyRow || ((!filter.calledOnly || row.call == PairCall::First) &&
                                           row.logLikelihoodRatio > filter.minLogLikelihoodRatio);
            if (keep) buffer.rows[kept++] = row;
            if (++at.second == N) {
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

    ScanSummary summary;
    for (const SlotScratch& s : scratch) {
        summary.pairs += s.pairs;
        summary.calledFirst += s.called;
        summary.written += s.written;
        summary.exactPanelPairs += s.panel;
    }
    return summary;
}

}  // namespace velkonar
