#include "relatedness/batched_integration.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

#include "numeric/integrate.h"

namespace velkonar {
namespace {

// Large enough to spread the density's powers thin, small enough that a batch's slowest
// outcome does not keep many finished ones waiting and that batches balance over threads.
constexpr int kBatchSize = 32;

// Per-outcome constants of one batch, by slot.
struct BatchOutcomes {
    int count = 0;
    double t0[kBatchSize];
    double t1[kBatchSize];
    double t2[kBatchSize];
    double m[kBatchSize];
    double logM[kBatchSize];
};

// The outcomes still integrating at one level, packed densely so that the per-point loop
// runs over plain arrays: the joint density is (a + x b) d and c is m (DH, HH) or ln m (DD).
struct ActiveSet {
    int count = 0;
    int slot[kBatchSize];
    double a[kBatchSize];
    double b[kBatchSize];
    double c[kBatchSize];
    double sum[kBatchSize];
};

// Adds every active outcome's integrand at abscissa x, where the prior density is d.
template <typename Integrand>
inline void accumulate(ActiveSet& s, double x, double d, Integrand integrand) {
    for (int i = 0; i < s.count; ++i) s.sum[i] += integrand((s.a[i] + x * s.b[i]) * d, s.c[i]);
}

// One trapezoid stage of every active outcome on [lo, hi]; density(x) is the prior density.
template <typename Progress, typename Density, typename Integrand>
void trapezoidStageOfSet(ActiveSet& s, Progress* progress, double lo, double hi, int stage,
                         Density density, Integrand integrand) {
    if (stage == 1) {
        const double dLo = density(lo);
        const double dHi = density(hi);
        for (int i = 0; i < s.count; ++i) {
            const double fLo = integrand((s.a[i] + lo * s.b[i]) * dLo, s.c[i]);
            const double fHi = integrand((s.a[i] + hi * s.b[i]) * dHi, s.c[i]);
            progress[s.slot[i]].trapezoid = trapezoidFromEnds(lo, hi, fLo, fHi);
        }
        return;
    }
    const TrapezoidMidpoints mids = trapezoidMidpoints(lo, hi, stage);
    std::fill(s.sum, s.sum + s.count, 0.0);
    forEachMidpoint(mids, [&](double x) { accumulate(s, x, density(x), integrand); });
    for (int i = 0; i < s.count; ++i) {
        Progress& p = progress[s.slot[i]];
        p.trapezoid = trapezoidRefined(lo, hi, p.trapezoid, s.sum[i], mids.count);
    }
}

// Lets accept() judge every active outcome's stage; settled ones leave the set with their
// value written to out[slot].
template <typename Progress, typename Accept>
void settle(ActiveSet& s, Progress* progress, double* out, Accept accept) {
    int kept = 0;
    for (int i = 0; i < s.count; ++i) {
        Progress& p = progress[s.slot[i]];
        if (accept(p)) {
            out[s.slot[i]] = p.result;
            continue;
        }
        s.slot[kept] = s.slot[i];
        s.a[kept] = s.a[i];
        s.b[kept] = s.b[i];
        s.c[kept] = s.c[i];
        ++kept;
    }
    s.count = kept;
}

void betaBatch(const PriorIntegration& context, const BatchOutcomes& o, double* out) {
    ActiveSet s;
    s.count = o.count;
    for (int i = 0; i < o.count; ++i) {
        s.slot[i] = i;
        s.a[i] = o.t0[i];
        s.b[i] = o.t1[i];
        s.c[i] = o.m[i];
    }
    RombergProgress progress[kBatchSize];
    auto density = [&](double k) { return betaPriorDensity(context, k); };
    for (int stage = 1; s.count > 0; ++stage) {
        trapezoidStageOfSet(s, progress, 0.0, 1.0, stage, density,
                            [](double q, double m) { return betaOutcomeIntegrand(q, m); });
        settle(s, progress, out, [](RombergProgress& p) { return rombergAccept(p); });
    }
}

// The inner Simpson integrals over k2 in [0, 1 - k1] of the outcomes in slots[0..n),
// written to g[slot].
void alongK2(const PriorIntegration& context, const BatchOutcomes& o, double k1,
             const int* slots, int n, double* g) {
    const DirichletLine line = dirichletLine(context, k1);
    ActiveSet s;
    s.count = n;
    SimpsonProgress progress[kBatchSize];
    for (int i = 0; i < n; ++i) {
        const int slot = slots[i];
        s.slot[i] = slot;
        s.a[i] = o.t0[slot] + k1 * o.t1[slot];
        s.b[i] = o.t2[slot];
        s.c[i] = o.logM[slot];
        progress[slot] = SimpsonProgress{};
    }
    auto density = [&](double k2) { return dirichletPriorDensity(context, line, k2); };
    for (int stage = 1; s.count > 0; ++stage) {
        trapezoidStageOfSet(s, progress, 0.0, line.oneMinusK1, stage, density,
                            [](double q, double logM) { return dirichletOutcomeIntegrand(q, logM); });
        settle(s, progress, g, [](SimpsonProgress& p) { return simpsonAccept(p); });
    }
}

void dirichletBatch(const PriorIntegration& context, const BatchOutcomes& o, double* out) {
    int slots[kBatchSize];
    int n = o.count;
    for (int i = 0; i < n; ++i) slots[i] = i;
    RombergProgress progress[kBatchSize];
    double g[kBatchSize];
    double gLo[kBatchSize];
    double sum[kBatchSize];
    for (int stage = 1; n > 0; ++stage) {
        if (stage == 1) {
            alongK2(context, o, 0.0, slots, n, gLo);
            alongK2(context, o, 1.0, slots, n, g);
            for (int i = 0; i < n; ++i)
                progress[slots[i]].trapezoid = trapezoidFromEnds(0.0, 1.0, gLo[slots[i]], g[slots[i]]);
        } else {
            const TrapezoidMidpoints mids = trapezoidMidpoints(0.0, 1.0, stage);
            for (int i = 0; i < n; ++i) sum[slots[i]] = 0.0;
            forEachMidpoint(mids, [&](double k1) {
                alongK2(context, o, k1, slots, n, g);
                for (int i = 0; i < n; ++i) sum[slots[i]] += g[slots[i]];
            });
            for (int i = 0; i < n; ++i) {
                RombergProgress& p = progress[slots[i]];
                p.trapezoid = trapezoidRefined(0.0, 1.0, p.trapezoid, sum[slots[i]], mids.count);
            }
        }
        int kept = 0;
        for (int i = 0; i < n; ++i) {
            RombergProgress& p = progress[slots[i]];
            if (rombergAccept(p))
                out[slots[i]] = p.result;
            else
                slots[kept++] = slots[i];
        }
        n = kept;
    }
}

void integrateBatch(const PriorIntegration& context,
                    std::span<const DyadGenotypeProbabilities> terms, double* out) {
    BatchOutcomes o;
    o.count = static_cast<int>(terms.size());
    for (int i = 0; i < o.count; ++i) {
        const DyadGenotypeProbabilities& t = terms[static_cast<std::size_t>(i)];
        o.t0[i] = t.probNoIbd;
        o.t1[i] = t.deltaOneIbd;
        o.t2[i] = t.deltaTwoIbd;
        o.m[i] = marginalProbability(context, t);
        o.logM[i] = std::log(o.m[i]);
    }
    if (context.dyadType == DyadType::DD)
        dirichletBatch(context, o, out);
    else
        betaBatch(context, o, out);
}

}  // namespace

void outcomeIntegrals(const PriorIntegration& context,
                      std::span<const DyadGenotypeProbabilities> terms,
                      std::span<double> integrals, const ExecutionSettings& settings) {
    const std::size_t total = terms.size();
    const std::size_t batches = (total + kBatchSize - 1) / kBatchSize;
    if (batches == 0) return;
    const std::size_t threads =
        std::min<std::size_t>(workerThreads(settings), batches);
    std::atomic<std::size_t> next{0};
    std::atomic<std::size_t> done{0};
    std::mutex failureMutex;
    std::exception_ptr failure;
    auto work = [&](bool reportsProgress) {
        try {
            for (;;) {
                const std::size_t b = next.fetch_add(1);
                if (b >= batches) return;
                const std::size_t first = b * kBatchSize;
                const std::size_t count = std::min<std::size_t>(kBatchSize, total - first);
                integrateBatch(context, terms.subspan(first, count), integrals.data() + first);
                const std::size_t finished = done.fetch_add(1) + 1;
                if (reportsProgress && settings.progress != nullptr)
                    settings.progress(settings.progressContext,
                                      static_cast<double>(finished) / static_cast<double>(batches));
            }
        } catch (...) {
            const std::lock_guard<std::mutex> lock(failureMutex);
            if (!failure) failure = std::current_exception();
            next.store(batches);  // the others stop after their current batch
        }
    };
    std::vector<std::thread> pool;
    pool.reserve(threads - 1);
    for (std::size_t t = 1; t < threads; ++t) pool.emplace_back(work, false);
    work(true);
    for (std::thread& t : pool) t.join();
    if (failure) std::rethrow_exception(failure);
    if (settings.progress != nullptr) settings.progress(settings.progressContext, 1.0);
}

}  // namespace velkonar
