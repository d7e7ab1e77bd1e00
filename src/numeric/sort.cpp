/*
 * Sorts by one quicksort written against a few position operations, and turns sorted values into
 * ranks. The sort holds an element aside, shifts others into the gap and puts the held one back;
 * the adapter passed in decides whether that moves an index or a pair of values. The ranking step
 * does no sorting itself and relies on ascending input.
 */
#include "numeric/sort.h"

#include <cmath>
#include <utility>

#include "common/stop.h"

namespace velkonar {
namespace {

constexpr int kInsertionLimit = 7;
constexpr int kStackSize = 50;

// The index sort and the paired sort run the same steps; they differ only in what a
// "value at position k" is and what a move does. Positions count from 1.
template <typename Ops>
void quicksort(int n, Ops& ops, const char* failure) {
    // Each postponed stretch takes two slots, its start below its end, so 50 entries hold 25
    // stretches; slot 0 stays unused.
    int stack[kStackSize + 1];
    int jstack = 0;
    int l = 1;
    int ir = n;
    for (;;) {
        if (ir - l < kInsertionLimit) {
            for (int j = l + 1; j <= ir; ++j) {
                ops.hold(j);
                int i = j - 1;
                for (; i >= l; --i) {
                    // Stopping at equal values keeps ties in their present order within a short
                    // stretch.
                    if (ops.value(i) <= ops.heldValue()) break;
                    ops.move(i, i + 1);
                }
                ops.put(i + 1);
            }
            if (jstack == 0) return;
            ir = stack[jstack];
            l = stack[jstack - 1];
            jstack -= 2;
        } else {
            const int k = (l + ir) >> 1;
            ops.swap(k, l + 1);
            // These three exchanges leave value(l) <= value(l + 1) <= value(ir), so the scans
            // below need no bounds test: the first upward scan stops at ir at the latest, and the
            // downward one at the pivot in l + 1.
            if (ops.value(l) > ops.value(ir)) ops.swap(l, ir);
            if (ops.value(l + 1) > ops.value(ir)) ops.swap(l + 1, ir);
            if (ops.value(l) > ops.value(l + 1)) ops.swap(l, l + 1);
            int i = l + 1;
            int j = ir;
            ops.hold(l + 1);
            const double a = ops.heldValue();
            for (;;) {
                do ++i; while (ops.value(i) < a);
                do --j; while (ops.value(j) > a);
                if (j < i) break;
                ops.swap(i, j);
            }
            // The scans have crossed, so position j belongs to the left part; its value fills the
            // pivot's old place and the pivot takes its final position j.
            ops.move(j, l + 1);
            ops.put(j);
            jstack += 2;
            if (jstack > kStackSize) throw NumericFailure(failure);
            // The longer part is postponed and the shorter sorted next, which keeps the stack
            // shallow. With l = 1, ir = 20, i = 8 and j = 7, stretch 8..20 is stacked and 1..6
            // follows.
            if (ir - i + 1 >= j - l) {
                stack[jstack] = ir;
                stack[jstack - 1] = i;
                ir = j - 1;
            } else {
                stack[jstack] = j - 1;
                stack[jstack - 1] = l;
                l = i;
            }
        }
    }
}

// Compares values through the index and writes to indx alone, so a held index keeps pointing at
// the same value.
struct IndexOps {
    const double* arr;
    int* indx;  // 1-based view: indx[k - 1]
    int held = 0;
    double value(int k) const { return arr[indx[k - 1]]; }
    void hold(int k) { held = indx[k - 1]; }
    double heldValue() const { return arr[held]; }
    void put(int k) { indx[k - 1] = held; }
    void move(int from, int to) { indx[to - 1] = indx[from - 1]; }
    void swap(int x, int y) { std::swap(indx[x - 1], indx[y - 1]); }
};

// Carries brr along with every move of arr; brr is never compared.
struct PairOps {
    double* arr;
    double* brr;
    double heldA = 0.0;
    double heldB = 0.0;
    double value(int k) const { return arr[k - 1]; }
    void hold(int k) {
        heldA = arr[k - 1];
        heldB = brr[k - 1];
    }
    double heldValue() const { return heldA; }
    void put(int k) {
        arr[k - 1] = heldA;
        brr[k - 1] = heldB;
    }
    void move(int from, int to) {
        arr[to - 1] = arr[from - 1];
        brr[to - 1] = brr[from - 1];
    }
    void swap(int x, int y) {
        std::swap(arr[x - 1], arr[y - 1]);
        std::swap(brr[x - 1], brr[y - 1]);
    }
};

}  // namespace

void sort2(std::span<double> arr, std::span<double> brr) {
    PairOps ops{arr.data(), brr.data()};
    quicksort(static_cast<int>(arr.size()), ops, "NSTACK too small in sort2");
}

void indexx(std::span<const double> arr, std::span<int> indx) {
    const int n = static_cast<int>(arr.size());
    for (int k = 0; k < n; ++k) indx[k] = k;
    IndexOps ops{arr.data(), indx.data()};
    quicksort(n, ops, "NSTACK too small in indexx");
}

double averageRanks(std::span<double> w) {
    const int n = static_cast<int>(w.size());
    double s = 0.0;
    if (n < 2) {
        if (n == 1) w[0] = 1.0;
        return s;
    }
    auto at = [&](int k) -> double& { return w[k - 1]; };
    int k = 1;
    while (k < n) {
        if (std::fabs(at(k + 1) - at(k)) > 1e-300) {
            at(k) = k;
            ++k;
        } else {
            // Ties are judged against the first value of the group, not the neighbour.
            const double first = at(k);
            int e = k + 1;
            while (e <= n && !(std::fabs(at(e) - first) > 1e-300)) ++e;
            // For 1, 1, 3 the first group has k = 1 and e = 3: both get rank 1.5, the tie sum
            // grows by 6, and the last value gets rank 3 after the loop.
            const double rank = 0.5 * (k + e - 1);
            for (int x = k; x <= e - 1; ++x) at(x) = rank;
            const double t = e - k;
            s += t * t * t - t;
            k = e;
        }
    }
    // A tied group that reaches the end leaves k at n + 1, so this ranks the last value only when
    // it stands alone.
    if (k == n) at(n) = n;
    return s;
}

}  // namespace velkonar
