// Quicksort with median-of-three partitioning, straight insertion for short stretches and
// an explicit stack of 50 entries. The order it leaves tied values in decides marker
// ranks, so the steps are followed exactly rather than delegated to std::sort.
#pragma once

#include <span>

namespace velkonar {

// Sorts arr ascending and applies the same rearrangement to brr (same length).
// Throws NumericFailure("NSTACK too small in sort2") when its stack overflows.
void sort2(std::span<double> arr, std::span<double> brr);

// Fills indx with the 0-based positions of arr in ascending order of value; arr unchanged.
// indx must have arr.size() entries. Throws NumericFailure("NSTACK too small in indexx").
void indexx(std::span<const double> arr, std::span<int> indx);

// w holds values in ascending order; replaces each by its rank (1..n), tied values (within
// 1e-300 of the first of their group) by the mean of their ranks. Returns the tie sum,
// the sum of t^3 - t over the groups of t tied values.
double averageRanks(std::span<double> w);

}  // namespace velkonar
