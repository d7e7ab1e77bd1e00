#include "relatedness/batched_integration.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "numeric/integrate.h"
#include "numeric/special.h"

namespace velkonar {
namespace {

// Largest batch, a multiple of the lane count. Outcomes settle at very different stages,
// so late stages run with few outcomes left; large batches keep more of them sharing each
// density evaluation. The batch actually used is smaller when that is needed to give
// every thread several batches (see batchSizeFor).
constexpr int kBatchSize = 256;

// Batch composition does not change any outcome's value, only the sharing of work.
std::size_t batchSizeFor(std::size_t outcomes, std::size_t threads) {
    constexpr std::size_t kMinimum = 16;
    const std::size_t perThread = outcomes / (4 * threads);
    const std::size_t size = std::clamp<std::size_t>(perThread, kMinimum, kBatchSize);
    return (size + kDoubleLanes - 1) / kDoubleLanes * kDoubleLanes;
}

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
// runs over plain arrays, two lanes at a time: the joint density is (a + x b) d and c is
// m (DH, HH) or ln m (DD). The entry past an odd `count` is padding: computed, never read;
// fill() gives it defined values.
struct ActiveSet {
    int count = 0;
    int slot[kBatchSize];
    alignas(16) double a[kBatchSize];
    alignas(16) double b[kBatchSize];
    alignas(16) double c[kBatchSize];
    alignas(16) double sum[kBatchSize];

    void padLanes() {
        for (int i = count; i % kDoubleLanes != 0; ++i) a[i] = b[i] = c[i] = sum[i] = 0.0;
    }
};

inline DoubleLanes load(const double* p) {
    DoubleLanes v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// Adds every active outcome's integrand at abscissa x, where the prior density is d.
template <typename Integrand>
inline void accumulate(ActiveSet& s, double x, double d, Integrand integrand) {
    for (int i = 0; i < s.count; i += kDoubleLanes) {
        const DoubleLanes q = (load(s.a + i) + x * load(s.b + i)) * d;
        const DoubleLanes sum = load(s.sum + i) + integrand(q, load(s.c + i));
        std::memcpy(s.sum + i, &sum, sizeof sum);
    }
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

// Working storage of one batch, allocated once per batch.
struct BatchWork {
    BatchOutcomes outcomes;
    ActiveSet active;
    ActiveSet inner;
    RombergProgress progress[kBatchSize];
    SimpsonProgress innerProgress[kBatchSize];
    int slots[kBatchSize];
    double g[kBatchSize];
    double gLo[kBatchSize];
    double sum[kBatchSize];
};

void betaBatch(const PriorIntegration& context, BatchWork& work, double* out) {
    const BatchOutcomes& o = work.outcomes;
    ActiveSet& s = work.active;
    s.count = o.count;
    for (int i = 0; i < o.count; ++i) {
        s.slot[i] = i;
        s.a[i] = o.t0[i];
        s.b[i] = o.t1[i];
        s.c[i] = o.m[i];
    }
    s.padLanes();
    RombergProgress* progress = work.progress;
    for (int i = 0; i < o.count; ++i) progress[i] = RombergProgress{};
    auto density = [&](double k) { return betaPriorDensity(context, k); };
    for (int stage = 1; s.count > 0; ++stage) {
        trapezoidStageOfSet(s, progress, 0.0, 1.0, stage, density,
                            [](auto q, auto m) { return betaOutcomeIntegrand(q, m); });
        settle(s, progress, out, [](RombergProgress& p) { return rombergAccept(p); });
    }
}

// The inner Simpson integrals over k2 in [0, 1 - k1] of the outcomes in slots[0..n),
// written to g[slot].
void alongK2(const PriorIntegration& context, BatchWork& work, double k1, int n, double* g) {
    const BatchOutcomes& o = work.outcomes;
    const int* slots = work.slots;
    const DirichletLine line = dirichletLine(context, k1);
    ActiveSet& s = work.inner;
    s.count = n;
    SimpsonProgress* progress = work.innerProgress;
    for (int i = 0; i < n; ++i) {
        const int slot = slots[i];
        s.slot[i] = slot;
        s.a[i] = o.t0[slot] + k1 * o.t1[slot];
        s.b[i] = o.t2[slot];
        s.c[i] = o.logM[slot];
        progress[slot] = SimpsonProgress{};
    }
    s.padLanes();
    auto density = [&](double k2) { return dirichletPriorDensity(context, line, k2); };
    for (int stage = 1; s.count > 0; ++stage) {
        trapezoidStageOfSet(s, progress, 0.0, line.oneMinusK1, stage, density,
                            [](auto q, auto logM) { return dirichletOutcomeIntegrand(q, logM); });
        settle(s, progress, g, [](SimpsonProgress& p) { return simpsonAccept(p); });
    }
}

void dirichletBatch(const PriorIntegration& context, BatchWork& work, double* out) {
    int* slots = work.slots;
    int n = work.outcomes.count;
    for (int i = 0; i < n; ++i) slots[i] = i;
    RombergProgress* progress = work.progress;
    for (int i = 0; i < n; ++i) progress[i] = RombergProgress{};
    double* g = work.g;
    double* gLo = work.gLo;
    double* sum = work.sum;
    for (int stage = 1; n > 0; ++stage) {
        if (stage == 1) {
            alongK2(context, work, 0.0, n, gLo);
            alongK2(context, work, 1.0, n, g);
            for (int i = 0; i < n; ++i)
                progress[slots[i]].trapezoid = trapezoidFromEnds(0.0, 1.0, gLo[slots[i]], g[slots[i]]);
        } else {
            const TrapezoidMidpoints mids = trapezoidMidpoints(0.0, 1.0, stage);
            for (int i = 0; i < n; ++i) sum[slots[i]] = 0.0;
            forEachMidpoint(mids, [&](double k1) {
                alongK2(context, work, k1, n, g);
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
                    std::span<const DyadGenotypeProbabilities> terms, BatchWork& work,
                    double* out) {
    BatchOutcomes& o = work.outcomes;
    o.count = static_cast<int>(terms.size());
    for (int i = 0; i < o.count; ++i) {
        const DyadGenotypeProbabilities& t = terms[static_cast<std::size_t>(i)];
        o.t0[i] = t.probNoIbd;
        o.t1[i] = t.deltaOneIbd;
        o.t2[i] = t.deltaTwoIbd;
        o.m[i] = marginalProbability(context, t);
        o.logM[i] = naturalLog(o.m[i]);
    }
    if (context.dyadType == DyadType::DD)
        dirichletBatch(context, work, out);
    else
        betaBatch(context, work, out);
}

}  // namespace

void outcomeIntegrals(const PriorIntegration& context,
                      std::span<const DyadGenotypeProbabilities> terms,
                      std::span<double> integrals, const ExecutionSettings& settings) {
    const std::size_t total = terms.size();
    if (total == 0) return;
    const std::size_t batchSize = batchSizeFor(total, workerThreads(settings));
    const std::size_t batches = (total + batchSize - 1) / batchSize;
    const std::size_t threads = std::min<std::size_t>(workerThreads(settings), batches);
    std::atomic<std::size_t> next{0};
    std::atomic<std::size_t> done{0};
    std::mutex failureMutex;
    std::exception_ptr failure;
    auto work = [&](bool reportsProgress) {
        try {
            const std::unique_ptr<BatchWork> storage = std::make_unique<BatchWork>();
            for (;;) {
                const std::size_t b = next.fetch_add(1);
                if (b >= batches) return;
                const std::size_t first = b * batchSize;
                const std::size_t count = std::min(batchSize, total - first);
                integrateBatch(context, terms.subspan(first, count), *storage, integrals.data() + first);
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
