#include "relatedness/batched_integration.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

#include "numeric/integrate.h"
#include "numeric/special.h"

// Four-lane vectors are formed only inside the AVX2 kernels below, always inlined there.
#pragma GCC diagnostic ignored "-Wpsabi"

namespace velkonar {
namespace {

// Outcome arrays are padded to a multiple of the widest vector; padding lanes hold zeros,
// are computed and never read.
constexpr int kLanePad = 4;
// Abscissae and densities of an inner stage are produced in blocks of this many points,
// small enough to stay in the first-level cache while every outcome runs over them.
constexpr int kPointBlock = 512;
// Largest [point][outcome] table of one outer block.
constexpr std::size_t kMaxCells = std::size_t{1} << 20;

int padded(int n) { return (n + kLanePad - 1) / kLanePad * kLanePad; }

// ----------------------------------------------------------------------------------------
// Lane kernels. Per lane they perform the operations of the one-value integrands in the
// same order (no contraction: every product and sum is rounded on its own), so any lane
// width gives the bits of the plain path.

template <typename V>
[[gnu::always_inline]] inline V loadLanes(const double* p) {
    V v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
template <typename V>
[[gnu::always_inline]] inline void storeLanes(double* p, V v) {
    std::memcpy(p, &v, sizeof v);
}

// sum[i] += dirichletOutcomeIntegrand((a[i] + k2[j] b[i]) d[j], logM[i]) for j ascending,
// every i < count (rounded up to whole vectors).
template <typename V, typename U>
[[gnu::always_inline]] inline void dirichletSums(const double* a, const double* b,
                                                 const double* logM, double* sum, int count,
                                                 const double* k2, const double* d, int points) {
    constexpr int lanes = sizeof(V) / sizeof(double);
    for (int i = 0; i < count; i += lanes) {
        const V va = loadLanes<V>(a + i), vb = loadLanes<V>(b + i), vc = loadLanes<V>(logM + i);
        V s = loadLanes<V>(sum + i);
        for (int j = 0; j < points; ++j) {
            const V q = (va + k2[j] * vb) * d[j];
            const V v = q * (detail::naturalLogLanes<V, U>(q) - vc);
            s = s + (q > 1e-300 ? v : V{});
        }
        storeLanes(sum + i, s);
    }
}

// values[j * stride + i] = betaOutcomeIntegrand((a[i] + k[j] b[i]) d[j], m[i]).
template <typename V, typename U>
[[gnu::always_inline]] inline void betaValues(const double* a, const double* b, const double* m,
                                              int count, const double* k, const double* d,
                                              int points, double* values, std::size_t stride) {
    constexpr int lanes = sizeof(V) / sizeof(double);
    for (int i = 0; i < count; i += lanes) {
        const V va = loadLanes<V>(a + i), vb = loadLanes<V>(b + i), vm = loadLanes<V>(m + i);
        for (int j = 0; j < points; ++j) {
            const V q = (va + k[j] * vb) * d[j];
            const V v = q * detail::naturalLogLanes<V, U>(q / vm);
            storeLanes(values + static_cast<std::size_t>(j) * stride + static_cast<std::size_t>(i),
                       q > 1e-300 ? v : V{});
        }
    }
}

void dirichletSumsTwoLanes(const double* a, const double* b, const double* logM, double* sum,
                           int count, const double* k2, const double* d, int points) {
    dirichletSums<DoubleLanes, detail::BitLanes>(a, b, logM, sum, count, k2, d, points);
}
__attribute__((target("avx2"))) void dirichletSumsFourLanes(const double* a, const double* b,
                                                            const double* logM, double* sum,
                                                            int count, const double* k2,
                                                            const double* d, int points) {
    dirichletSums<DoubleLanes4, detail::BitLanes4>(a, b, logM, sum, count, k2, d, points);
}
void betaValuesTwoLanes(const double* a, const double* b, const double* m, int count,
                        const double* k, const double* d, int points, double* values,
                        std::size_t stride) {
    betaValues<DoubleLanes, detail::BitLanes>(a, b, m, count, k, d, points, values, stride);
}
__attribute__((target("avx2"))) void betaValuesFourLanes(const double* a, const double* b,
                                                         const double* m, int count,
                                                         const double* k, const double* d,
                                                         int points, double* values,
                                                         std::size_t stride) {
    betaValues<DoubleLanes4, detail::BitLanes4>(a, b, m, count, k, d, points, values, stride);
}

// The kernels for this processor, chosen once per call.
struct Kernels {
    decltype(&dirichletSumsTwoLanes) dirichletSums = &dirichletSumsTwoLanes;
    decltype(&betaValuesTwoLanes) betaValues = &betaValuesTwoLanes;
};

Kernels kernelsForThisProcessor() {
    Kernels k;
    if (hasFourLaneLog()) {
        k.dirichletSums = &dirichletSumsFourLanes;
        k.betaValues = &betaValuesFourLanes;
    }
    return k;
}

// ----------------------------------------------------------------------------------------
// A fixed set of worker threads for one call. run() hands out units by index to the caller
// and the workers and returns when all are done; which thread computes a unit never
// changes its result. An exception in a unit is rethrown by run() on the calling thread.
class WorkerPool {
public:
    explicit WorkerPool(unsigned threads) {
        workers_.reserve(threads - 1);
        for (unsigned w = 1; w < threads; ++w) workers_.emplace_back([this, w] { serve(w); });
    }
    ~WorkerPool() {
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            stopping_ = true;
        }
        start_.notify_all();
        for (std::thread& t : workers_) t.join();
    }
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    unsigned threads() const { return static_cast<unsigned>(workers_.size()) + 1; }

    // Calls task(unit, worker) for every unit < units; worker < threads().
    template <typename Task>
    void run(std::size_t units, Task& task) {
        if (workers_.empty() || units <= 1) {
            for (std::size_t u = 0; u < units; ++u) task(u, 0u);
            return;
        }
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            units_ = units;
            next_.store(0);
            call_ = [](void* t, std::size_t u, unsigned w) { (*static_cast<Task*>(t))(u, w); };
            task_ = &task;
            busy_ = static_cast<unsigned>(workers_.size());
            ++generation_;
        }
        start_.notify_all();
        drain(0);
        std::unique_lock<std::mutex> lock(mutex_);
        finished_.wait(lock, [this] { return busy_ == 0; });
        if (failure_) std::rethrow_exception(failure_);
    }

private:
    void drain(unsigned worker) {
        for (;;) {
            const std::size_t u = next_.fetch_add(1);
            if (u >= units_) return;
            try {
                call_(task_, u, worker);
            } catch (...) {
                const std::lock_guard<std::mutex> lock(mutex_);
                if (!failure_) failure_ = std::current_exception();
                next_.store(units_);
            }
        }
    }
    void serve(unsigned worker) {
        unsigned long seen = 0;
        for (;;) {
            {
                std::unique_lock<std::mutex> lock(mutex_);
                start_.wait(lock, [&] { return stopping_ || generation_ != seen; });
                if (stopping_) return;
                seen = generation_;
            }
            drain(worker);
            const std::lock_guard<std::mutex> lock(mutex_);
            if (--busy_ == 0) finished_.notify_one();
        }
    }

    std::vector<std::thread> workers_;
    std::mutex mutex_;
    std::condition_variable start_, finished_;
    unsigned long generation_ = 0;
    bool stopping_ = false;
    unsigned busy_ = 0;
    std::size_t units_ = 0;
    std::atomic<std::size_t> next_{0};
    void (*call_)(void*, std::size_t, unsigned) = nullptr;
    void* task_ = nullptr;
    std::exception_ptr failure_;
};

// ----------------------------------------------------------------------------------------
// The outcomes still integrating over the outer coefficient, packed in active order (the
// padding entries zero): a = T0, b = T1, e = T2, c = m (DH, HH) or ln m (DD).
struct ActiveOutcomes {
    int count = 0;
    std::vector<int> index;  // outcome number of each active entry
    std::vector<double> a, b, e, c;

    void resize(int n) {
        const auto size = static_cast<std::size_t>(padded(n));
        index.assign(size, 0);
        a.assign(size, 0.0);
        b.assign(size, 0.0);
        e.assign(size, 0.0);
        c.assign(size, 0.0);
    }
    // Keeps the entries for which keep(entry) holds, in order, and zeroes the padding.
    template <typename Keep>
    void compact(Keep keep) {
        int kept = 0;
        for (int i = 0; i < count; ++i) {
            if (!keep(i)) continue;
            index[kept] = index[i];
            a[kept] = a[i];
            b[kept] = b[i];
            e[kept] = e[i];
            c[kept] = c[i];
            ++kept;
        }
        for (int i = kept; i < padded(count); ++i) a[i] = b[i] = e[i] = c[i] = 0.0;
        count = kept;
    }
};

// Working storage of one thread for the inner integrals over k2 (DD).
struct InnerScratch {
    std::vector<int> entry;  // position in the caller's chunk of each still active outcome
    std::vector<double> a, b, c, sum;
    std::vector<SimpsonProgress> progress;  // by position in the chunk
    double k2[kPointBlock];
    double d[kPointBlock];

    explicit InnerScratch(int capacity) {
        const auto size = static_cast<std::size_t>(padded(capacity));
        entry.assign(size, 0);
        a.assign(size, 0.0);
        b.assign(size, 0.0);
        c.assign(size, 0.0);
        sum.assign(size, 0.0);
        progress.assign(size, SimpsonProgress{});
    }
};

// g[i] = the inner Simpson integral over k2 in [0, 1 - k1] of active entries first..first+n,
// in lock-step: the density of each point is shared by the outcomes still integrating.
void innerIntegrals(const PriorIntegration& context, const Kernels& kernels,
                    const ActiveOutcomes& outer, int first, int n, double k1, InnerScratch& s,
                    double* g) {
    const DirichletLine line = dirichletLine(context, k1);
    const double upper = line.oneMinusK1;
    for (int i = 0; i < n; ++i) {
        const auto o = static_cast<std::size_t>(first + i);
        s.entry[i] = i;
        s.a[i] = outer.a[o] + k1 * outer.b[o];
        s.b[i] = outer.e[o];
        s.c[i] = outer.c[o];
        s.progress[i] = SimpsonProgress{};
    }
    for (int i = n; i < padded(n); ++i) s.a[i] = s.b[i] = s.c[i] = 0.0;
    int count = n;
    for (int stage = 1; count > 0; ++stage) {
        if (stage == 1) {
            const double dLo = dirichletPriorDensity(context, line, 0.0);
            const double dHi = dirichletPriorDensity(context, line, upper);
            for (int i = 0; i < count; ++i) {
                const double fLo = dirichletOutcomeIntegrand((s.a[i] + 0.0 * s.b[i]) * dLo, s.c[i]);
                const double fHi = dirichletOutcomeIntegrand((s.a[i] + upper * s.b[i]) * dHi, s.c[i]);
                s.progress[s.entry[i]].trapezoid = trapezoidFromEnds(0.0, upper, fLo, fHi);
            }
        } else {
            const TrapezoidMidpoints mids = trapezoidMidpoints(0.0, upper, stage);
            std::fill(s.sum.begin(), s.sum.begin() + padded(count), 0.0);
            double x = mids.first;
            for (long done = 0; done < mids.count;) {
                const int points = static_cast<int>(std::min<long>(kPointBlock, mids.count - done));
                for (int j = 0; j < points; ++j, x += mids.spacing) {
                    s.k2[j] = x;
                    s.d[j] = dirichletPriorDensity(context, line, x);
                }
                kernels.dirichletSums(s.a.data(), s.b.data(), s.c.data(), s.sum.data(), count,
                                      s.k2, s.d, points);
                done += points;
            }
            for (int i = 0; i < count; ++i) {
                SimpsonProgress& p = s.progress[s.entry[i]];
                p.trapezoid = trapezoidRefined(0.0, upper, p.trapezoid, s.sum[i], mids.count);
            }
        }
        int kept = 0;
        for (int i = 0; i < count; ++i) {
            SimpsonProgress& p = s.progress[s.entry[i]];
            if (simpsonAccept(p)) {
                g[s.entry[i]] = p.result;
                continue;
            }
            s.entry[kept] = s.entry[i];
            s.a[kept] = s.a[i];
            s.b[kept] = s.b[i];
            s.c[kept] = s.c[i];
            ++kept;
        }
        for (int i = kept; i < padded(count); ++i) s.a[i] = s.b[i] = s.c[i] = 0.0;
        count = kept;
    }
}

// Working storage of one thread for the Beta integrand values.
struct BetaScratch {
    double k[kPointBlock];
    double d[kPointBlock];
};

// How the [point][outcome] table of an outer block is split into units of work.
struct UnitSplit {
    int pointsPerUnit = 1;
    int outcomesPerUnit = 0;  // a multiple of kLanePad
    int pointGroups = 0;
    int chunks = 0;
    std::size_t units() const {
        return static_cast<std::size_t>(pointGroups) * static_cast<std::size_t>(chunks);
    }
};

UnitSplit splitUnits(int points, int pointsPerUnit, int outcomes, unsigned threads,
                     int minimumChunk) {
    UnitSplit u;
    u.pointsPerUnit = pointsPerUnit;
    u.pointGroups = (points + pointsPerUnit - 1) / pointsPerUnit;
    int chunks = 1;
    if (threads > 1) {
        // Enough units that uneven ones even out over the threads.
        const int wanted = static_cast<int>(16 * threads);
        chunks = std::max(1, (wanted + u.pointGroups - 1) / u.pointGroups);
        chunks = std::min(chunks, std::max(1, outcomes / minimumChunk));
    }
    u.outcomesPerUnit = padded((outcomes + chunks - 1) / chunks);
    u.chunks = (outcomes + u.outcomesPerUnit - 1) / u.outcomesPerUnit;
    return u;
}

// The outer Romberg integration of all outcomes in lock-step. At each stage the values at
// the new outer points are computed for every active outcome into a [point][outcome]
// table, in parallel over points and chunks of outcomes; each outcome then adds its values
// in ascending point order, exactly as one trapezoid stage does.
struct OuterIntegration {
    const PriorIntegration& context;
    const Kernels kernels;
    WorkerPool& pool;
    ActiveOutcomes active;
    std::vector<RombergProgress> progress;  // by outcome
    std::vector<double> sum;                // by active entry
    std::vector<double> cells;              // [point][entry], row length `stride`
    std::vector<double> xs;                 // the block's abscissae
    std::vector<InnerScratch> inner;        // DD: one per thread
    std::vector<BetaScratch> beta;          // DH, HH: one per thread
};

// Fills rows 0..points of o.cells with the integrand of the outer integral (the inner
// integral for DD, the Beta integrand otherwise) at o.xs[0..points).
void fillCells(OuterIntegration& o, int points) {
    const auto stride = static_cast<std::size_t>(padded(o.active.count));
    const bool dirichlet = o.context.dyadType == DyadType::DD;
    const UnitSplit split = dirichlet
                                ? splitUnits(points, 1, o.active.count, o.pool.threads(), 64)
                                : splitUnits(points, kPointBlock, o.active.count, o.pool.threads(), 256);
    auto task = [&](std::size_t unit, unsigned worker) {
        const int group = static_cast<int>(unit / static_cast<std::size_t>(split.chunks));
        const int chunk = static_cast<int>(unit % static_cast<std::size_t>(split.chunks));
        const int first = chunk * split.outcomesPerUnit;
        const int n = std::min(split.outcomesPerUnit, o.active.count - first);
        const int p0 = group * split.pointsPerUnit;
        const int p1 = std::min(points, p0 + split.pointsPerUnit);
        if (dirichlet) {
            for (int p = p0; p < p1; ++p)
                innerIntegrals(o.context, o.kernels, o.active, first, n, o.xs[static_cast<std::size_t>(p)],
                               o.inner[worker], o.cells.data() + static_cast<std::size_t>(p) * stride +
                                                    static_cast<std::size_t>(first));
            return;
        }
        BetaScratch& s = o.beta[worker];
        for (int p = p0; p < p1; ++p) {
            s.k[p - p0] = o.xs[static_cast<std::size_t>(p)];
            s.d[p - p0] = betaPriorDensity(o.context, s.k[p - p0]);
        }
        const auto f = static_cast<std::size_t>(first);
        o.kernels.betaValues(o.active.a.data() + f, o.active.b.data() + f, o.active.c.data() + f,
                             n, s.k, s.d, p1 - p0,
                             o.cells.data() + static_cast<std::size_t>(p0) * stride + f, stride);
    };
    o.pool.run(split.units(), task);
}

// sum[i] += cells[p][i] for p = 0..points in ascending order, every active entry i.
void addRows(OuterIntegration& o, int points) {
    const int count = o.active.count;
    const auto stride = static_cast<std::size_t>(padded(count));
    constexpr int kChunk = 256;
    const int chunks = (count + kChunk - 1) / kChunk;
    auto task = [&](std::size_t unit, unsigned) {
        const int first = static_cast<int>(unit) * kChunk;
        const int last = std::min(count, first + kChunk);
        for (int p = 0; p < points; ++p) {
            const double* row = o.cells.data() + static_cast<std::size_t>(p) * stride;
            for (int i = first; i < last; ++i) o.sum[static_cast<std::size_t>(i)] += row[i];
        }
    };
    if (static_cast<std::size_t>(points) * stride < (std::size_t{1} << 16)) {
        for (std::size_t u = 0; u < static_cast<std::size_t>(chunks); ++u) task(u, 0u);
        return;
    }
    o.pool.run(static_cast<std::size_t>(chunks), task);
}

void integrateAll(const PriorIntegration& context,
                  std::span<const DyadGenotypeProbabilities> terms, std::span<double> integrals,
                  const ExecutionSettings& settings, WorkerPool& pool) {
    const int total = static_cast<int>(terms.size());
    const bool dirichlet = context.dyadType == DyadType::DD;
    OuterIntegration o{context, kernelsForThisProcessor(), pool, {}, {}, {}, {}, {}, {}, {}};
    o.active.resize(total);
    o.active.count = total;
    for (int i = 0; i < total; ++i) {
        const DyadGenotypeProbabilities& t = terms[static_cast<std::size_t>(i)];
        const double m = marginalProbability(context, t);
        o.active.index[i] = i;
        o.active.a[i] = t.probNoIbd;
        o.active.b[i] = t.deltaOneIbd;
        o.active.e[i] = t.deltaTwoIbd;
        o.active.c[i] = dirichlet ? naturalLog(m) : m;
    }
    o.progress.assign(terms.size(), RombergProgress{});
    o.sum.assign(static_cast<std::size_t>(padded(total)), 0.0);
    if (dirichlet)
        o.inner.assign(pool.threads(), InnerScratch(total));
    else
        o.beta.resize(pool.threads());

    int settled = 0;
    double reported = 0.0;
    for (int stage = 1; o.active.count > 0; ++stage) {
        const auto stride = static_cast<std::size_t>(padded(o.active.count));
        const std::size_t rowsFit = std::max<std::size_t>(2, kMaxCells / stride);
        if (stage == 1) {
            o.xs.assign({0.0, 1.0});
            o.cells.resize(2 * stride);
            fillCells(o, 2);
            for (int i = 0; i < o.active.count; ++i)
                o.progress[static_cast<std::size_t>(o.active.index[i])].trapezoid =
                    trapezoidFromEnds(0.0, 1.0, o.cells[static_cast<std::size_t>(i)],
                                      o.cells[stride + static_cast<std::size_t>(i)]);
        } else {
            const TrapezoidMidpoints mids = trapezoidMidpoints(0.0, 1.0, stage);
            std::fill(o.sum.begin(), o.sum.end(), 0.0);
            double x = mids.first;
            for (long done = 0; done < mids.count;) {
                const int points =
                    static_cast<int>(std::min<long>(static_cast<long>(rowsFit), mids.count - done));
                o.xs.resize(static_cast<std::size_t>(points));
                for (int p = 0; p < points; ++p, x += mids.spacing) o.xs[static_cast<std::size_t>(p)] = x;
                if (o.cells.size() < static_cast<std::size_t>(points) * stride)
                    o.cells.resize(static_cast<std::size_t>(points) * stride);
                fillCells(o, points);
                addRows(o, points);
                done += points;
            }
            for (int i = 0; i < o.active.count; ++i) {
                RombergProgress& p = o.progress[static_cast<std::size_t>(o.active.index[i])];
                p.trapezoid =
                    trapezoidRefined(0.0, 1.0, p.trapezoid, o.sum[static_cast<std::size_t>(i)], mids.count);
            }
        }
        o.active.compact([&](int i) {
            const auto index = static_cast<std::size_t>(o.active.index[i]);
            RombergProgress& p = o.progress[index];
            if (!rombergAccept(p)) return true;
            integrals[index] = p.result;
            ++settled;
            return false;
        });
        const double share = static_cast<double>(settled) / static_cast<double>(total);
        if (settings.progress != nullptr && share > reported && share < 1.0) {
            settings.progress(settings.progressContext, share);
            reported = share;
        }
    }
}

}  // namespace

void outcomeIntegrals(const PriorIntegration& context,
                      std::span<const DyadGenotypeProbabilities> terms,
                      std::span<double> integrals, const ExecutionSettings& settings) {
    if (!terms.empty()) {
        WorkerPool pool(std::max(1u, workerThreads(settings)));
        integrateAll(context, terms, integrals, settings, pool);
    }
    if (settings.progress != nullptr) settings.progress(settings.progressContext, 1.0);
}

}  // namespace velkonar
