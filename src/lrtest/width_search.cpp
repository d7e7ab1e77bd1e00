#include "lrtest/width_search.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>

#include "common/stop.h"

namespace velkonar::detail {
namespace {

// The rows of an unbinned table in ascending order: the rows themselves when they already
// are, else copied in order into `buffer`.
std::span<const RatioRow> ascendingRows(const RatioTable& t, std::vector<RatioRow>& buffer) {
    // Only tables of more than maxTablePoints rows are streamed, and those are always binned.
    if (t.streamed) throw std::logic_error("every row of a streamed table asked for");
    if (t.order.empty()) return t.rows;
    buffer.resize(t.rows.size());
    for (std::size_t k = 0; k < t.order.size(); ++k)
        buffer[k] = t.rows[static_cast<std::size_t>(t.order[k])];
    return buffer;
}

double width(double w, int k) { return std::ldexp(w, k); }

// The first k that fits, searched from `start`: fits(k) never turns false as k grows.
template <typename Fits, typename FailIfEndless>
int firstFitting(int start, Fits fits, FailIfEndless failIfEndless) {
    int k = start;
    if (fits(k)) {
        while (k > 0 && fits(k - 1)) --k;
        return k;
    }
    do {
        failIfEndless(k);
        ++k;
    } while (!fits(k));
    return k;
}

}  // namespace

Factors chooseFactors(const RatioTable& current, const RatioTable& added, double binWidthTolerance,
                      int maxTablePoints, FactorBuffers& buffers,
                      std::span<const RatioRow> currentBins, bool haveCurrentBins) {
    const double w = binWidthTolerance;
    const double d = static_cast<double>(ratioTableRows(current));
    const double c = static_cast<double>(ratioTableRows(added));
    if (d * c <= maxTablePoints)
        return {ascendingRows(current, buffers.currentFactors),
                ascendingRows(added, buffers.addedFactors)};
    if (maxTablePoints < 1 || !(binWidthTolerance > 0.0))
        throw NumericFailure(
            "likelihood ratio table cannot be reduced: the maximum number of table points "
            "must be at least 1 and the bin width tolerance above 0");
    // A wider bin never ends before a narrower one that starts at or before it (edges
    // r(1 + v) grow with r and v; prob2 sums from an earlier start are never smaller), so
    // the counts never grow with k: k can be searched for from the previous step's k, with
    // count-only passes, and the answer is the same first k.
    const auto fits = [&](int k) {
        const double v = width(w, k);
        const double nb1 = haveCurrentBins && k == 0
                               ? static_cast<double>(currentBins.size())
                               : static_cast<double>(ratioBinCount(current, v));
        return nb1 * static_cast<double>(ratioBinCount(added, v)) <= maxTablePoints;
    };
    const auto failIfEndless = [&](int k) {
        if (std::isinf(width(w, k)))
            throw NumericFailure("likelihood ratio table cannot be reduced below " +
                                 std::to_string(maxTablePoints) + " points");
    };
    const int k = firstFitting(std::max(buffers.doublings, 0), fits, failIfEndless);
    buffers.doublings = k;
    const double v = width(w, k);
    std::span<const RatioRow> f1;
    if (haveCurrentBins && v == w) {
        f1 = currentBins;
    } else {
        binRatioTable(current, v, buffers.currentFactors);
        f1 = buffers.currentFactors;
    }
    binRatioTable(added, v, buffers.addedFactors);
    return {f1, buffers.addedFactors};
}

WidthForecast forecastWidths(int center, int previousCenter, bool wide) {
    WidthForecast f;
    if (wide) {
        f.storedWidths = 0;
        for (int k = std::max(center - 1, 0); k <= center + 1; ++k) f.storedK[f.storedWidths++] = k;
        f.countedK = f.storedK[0] - 1;
        return f;
    }
    const int trend = previousCenter < 0 ? 0 : center - previousCenter;
    f.storedK[0] = trend > 0 ? center - 1 : center;
    f.storedK[1] = trend != 0 ? f.storedK[0] + 1 : -1;
    f.storedWidths = trend != 0 ? 2 : 1;
    f.countedK = f.storedK[0] - 1;  // -1 when storedK[0] is 0
    return f;
}

namespace {

bool knownCount(const KnownCounts& known, int k, long long& nb1) {
    for (int t = 0; t < kForecastWidths; ++t)
        if (k == known.storedK[t]) {
            nb1 = known.storedCount[t];
            return true;
        }
    if (k != known.countedK) return false;
    nb1 = known.countedCount;
    return true;
}

}  // namespace

int searchKnownWidths(const KnownCounts& known, int center, double rows, const RatioTable& added,
                      double binWidthTolerance, int maxTablePoints, int& chosen) {
    if (rows * static_cast<double>(ratioTableRows(added)) <= maxTablePoints) return -1;
    const auto fits = [&](int k, bool& isKnown) {
        long long nb1 = 0;
        isKnown = knownCount(known, k, nb1);
        return isKnown &&
               static_cast<double>(nb1) *
                       static_cast<double>(ratioBinCount(added, width(binWidthTolerance, k))) <=
                   maxTablePoints;
    };
    int k = center;
    bool isKnown = false;
    bool resolved = false;
    if (fits(k, isKnown)) {
        bool lower = true;
        while (k > 0 && fits(k - 1, lower)) --k;
        resolved = lower;
    } else if (isKnown) {
        while (!std::isinf(width(binWidthTolerance, k))) {
            ++k;
            if (fits(k, isKnown)) {
                resolved = true;
                break;
            }
            if (!isKnown) break;
        }
    }
    int slot = -1;
    for (int t = 0; t < kForecastWidths; ++t)
        if (k == known.storedK[t]) slot = t;
    if (!resolved || slot < 0) return -1;
    chosen = k;
    return slot;
}

}  // namespace velkonar::detail
