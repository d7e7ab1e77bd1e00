// The width search of a combination step: the bin width w * 2^k of the first k = 0, 1, ...
// at which the bins of the current and the added table give at most maxTablePoints pairs,
// and the forecast of which widths the step after will look at, so that the bins at those
// widths can be formed while a table is merged instead of from the stored table.
// Internal to the combination; exposed for its tests.
#pragma once

#include <span>
#include <vector>

#include "lrtest/ratio_table.h"

namespace velkonar::detail {

// The two factor sequences (ascending) of a step.
struct Factors {
    std::span<const RatioRow> first, second;
};

struct FactorBuffers {
    std::vector<RatioRow> currentFactors;
    std::vector<RatioRow> addedFactors;
    int doublings = 0;  // the k of the last search; where the next one starts
};

// The factors of combining `current` with `added` (both ordered): all rows when
// d*c <= maxTablePoints (d, c their row counts), else both tables' bins at the first
// doubled width that fits. `currentBins`, when haveCurrentBins, are the bins of `current` at
// binWidthTolerance. The spans point into the tables, `currentBins` or the buffers. Throws
// NumericFailure when the table has to shrink and cannot: maxTablePoints below 1,
// binWidthTolerance not above 0 (or not a number), or widths grown to infinity.
Factors chooseFactors(const RatioTable& current, const RatioTable& added, double binWidthTolerance,
                      int maxTablePoints, FactorBuffers& buffers,
                      std::span<const RatioRow> currentBins, bool haveCurrentBins);

inline constexpr int kForecastWidths = 3;

// Bin counts of a table that was merged but not stored: at up to three widths whose bins
// were formed (stored, -1 when none) and at one more (counted, -1 when none).
struct KnownCounts {
    int storedK[kForecastWidths] = {-1, -1, -1};
    long long storedCount[kForecastWidths] = {0, 0, 0};
    int countedK = -1;
    long long countedCount = 0;
};

// The widths a step's product pass forms bins at, for the search of the step after. That
// search starts where this one ended (`center`); after a step up it tends to swing back
// down, after a step down back up, after none it stays. `wide`: one width either way as
// well (for passes whose merge costs far more than the walks).
struct WidthForecast {
    int storedK[kForecastWidths] = {-1, -1, -1};
    int storedWidths = 1;
    int countedK = -1;  // -1: none
};
WidthForecast forecastWidths(int center, int previousCenter, bool wide);

// The search of chooseFactors from k = center (`center` the doublings it would start from),
// answered by the counts at hand for a current table of `rows` rows and the table `added`.
// Returns the slot (0 to 2) of the stored width it ends at, with `chosen` its k, or -1 when
// it needs a count not at hand, ends at a width without bins, or the table needs no bins.
int searchKnownWidths(const KnownCounts& known, int center, double rows, const RatioTable& added,
                      double binWidthTolerance, int maxTablePoints, int& chosen);

}  // namespace velkonar::detail
