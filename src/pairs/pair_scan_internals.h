// What the pair scan keeps between its construction and its loop: the per-locus tables
// with the run's weights, the thresholds of typed-locus sets, and the small helpers both
// halves use. Only src/pairs includes it.
#pragma once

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

#include "lrtest/accurate_test.h"
#include "lrtest/combination.h"
#include "measures/measure_functions.h"
#include "measures/measures.h"
#include "numeric/simd.h"
#include "pairs/pair_kernels_avx2.h"
#include "pairs/saddlepoint.h"
#include "parallel/worker_pool.h"


namespace velkonar {
namespace pairscan {


inline constexpr double kNotAvailable = std::numeric_limits<double>::quiet_NaN();

inline int popcount(const std::uint64_t* mask, int words) {
    int c = 0;
    for (int w = 0; w < words; ++w) c += std::popcount(mask[w]);
    return c;
}

inline bool inSet(const std::uint64_t* mask, int l) { return (mask[l / 64] >> (l % 64)) & 1u; }

inline double logOfRatio(double ratio) { return ratio > 0.0 ? std::log(ratio) : kNotAvailable; }

inline std::uint64_t mix(std::uint64_t x) {
    x += 0x9e3779b97f4a7c15ull;
    x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ull;
    x = (x ^ (x >> 27)) * 0x94d049bb133111ebull;
    return x ^ (x >> 31);
}

inline std::uint64_t hashOf(const std::uint64_t* key, int words) {
    std::uint64_t h = 0;
    for (int w = 0; w < words; ++w) h = mix(h ^ key[w]);
    return h;
}


}  // namespace pairscan

using namespace pairscan;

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
    // A scan whose rows below the threshold go unwritten first sums log LR alone (the
    // screen) and forms a pair's whole row only when that sum is within screenError of its
    // threshold or above it: screenError bounds the rounding by which the two sums of log LR
    // can differ. thresholdFloorPoint is the saddlepoint grid point whose floor under a rare
    // set's threshold spares the screen that set's solution (-1: none).
    double screenError = 0.0;
    int thresholdFloorPoint = -1;
    double thresholdFloorTail = 1.0;  // RatioCumulants::floorTail(alpha)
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

// The screen of the pairs a filter cannot keep (pair_scan_screen.cpp).

// What the screen needs of a pair's typed set: its size, its threshold method, and its log
// threshold or a floor under it (NaN: none known without solving).
struct ScreenedSet {
    int size = 0;
    ThresholdMethod method = ThresholdMethod::None;
    double floor = kNotAvailable;
};

// The individuals' untyped loci summed at the saddlepoint's floor point, so that a pair's
// set (the panel less the loci either misses) costs two subtractions and the loci both miss.
struct UntypedSums {
    std::vector<CumulantValues> of;  // by individual; empty: no floor by this way
    const std::uint64_t* typed(const PairGenotypes& g, std::int64_t i) const {
        return g.dyad() == DyadType::HH ? g.haploidTyped(i) : g.diploidTyped(i);
    }
};

// Two bits per call: the first individual's entries of log LR (log L1 - log L2) four loci
// at a time, so that the screen of a pair reads one entry per byte of the second's codes.
// Loci past the last add nothing.
void screenRowsOfFirst(const PairGenotypes& g, const PairScan::Internals& in, std::int64_t i,
                       double* pairRows, double* rows);
// What the screen knows of a pair's typed set without solving for its threshold.
ScreenedSet screenedSet(const PairScan::Internals& in, const std::uint64_t* mask, double panelLog);
UntypedSums untypedSums(const PairGenotypes& g, const PairScan::Internals& in);
// The floor under a rare set's saddlepoint threshold, NaN where none is known.
double saddlepointFloor(const PairGenotypes& g, const PairScan::Internals& in, const UntypedSums& u,
                        std::int64_t i, std::int64_t j, const std::uint64_t* mask);

}  // namespace velkonar
