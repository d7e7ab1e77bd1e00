#include "relatedness/batched_integration.h"

#include "parallel/worker_pool.h"

#include <algorithm>
#include <cmath>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

#include "numeric/integrate.h"
#include "numeric/logarithms.h"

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
// every i < count (rounded up to whole vectors). Several vectors of outcomes go through
// the points together: their long dependency chains (logarithm, division) overlap.
template <typename V, typename U, int Vectors>
[[gnu::always_inline]] inline void dirichletSumsOf(const double* a, const double* b,
                                                   const double* logM, double* sum,
                                                   const double* k2, const double* d,
                                                   int points) {
    constexpr int lanes = sizeof(V) / sizeof(double);
    V va[Vectors], vb[Vectors], vc[Vectors], s[Vectors];
    for (int v = 0; v < Vectors; ++v) {
        va[v] = loadLanes<V>(a + v * lanes);
        vb[v] = loadLanes<V>(b + v * lanes);
        vc[v] = loadLanes<V>(logM + v * lanes);
        s[v] = loadLanes<V>(sum + v * lanes);
    }
    for (int j = 0; j < points; ++j) {
        for (int v = 0; v < Vectors; ++v) {
            const V q = (va[v] + k2[j] * vb[v]) * d[j];
            const V value = q * (detail::naturalLogLanes<V, U>(q) - vc[v]);
            s[v] = s[v] + (q > 1e-300 ? value : V{});
        }
    }
    for (int v = 0; v < Vectors; ++v) storeLanes(sum + v * lanes, s[v]);
}

// sum += dirichletOutcomeIntegrand((a + k2[j] b) d[j], logM) for j ascending, the values of
// consecutive points formed together in the lanes of V.
template <typename V, typename U>
[[gnu::always_inline]] inline void dirichletSumAlongPoints(double a, double b, double logM,
                                                           double& sum, const double* k2,
                                                           const double* d, int points) {
    constexpr int lanes = sizeof(V) / sizeof(double);
    double s = sum;
    int j = 0;
    for (; j + lanes <= points; j += lanes) {
        const V q = (a + loadLanes<V>(k2 + j) * b) * loadLanes<V>(d + j);
        const V value = q * (detail::naturalLogLanes<V, U>(q) - logM);
        const V masked = q > 1e-300 ? value : V{};
        for (int l = 0; l < lanes; ++l) s += masked[l];
    }
    for (; j < points; ++j) s += dirichletOutcomeIntegrand((a + k2[j] * b) * d[j], logM);
    sum = s;
}

template <typename V, typename U>
[[gnu::always_inline]] inline void dirichletSums(const double* a, const double* b,
                                                 const double* logM, double* sum, int count,
                                                 const double* k2, const double* d, int points) {
    constexpr int lanes = sizeof(V) / sizeof(double);
    constexpr int wide = 2 * lanes;
    if (count <= lanes / 2) {
        // Few outcomes (the last ones of a long integral): lanes over points instead, each
        // outcome's values then added one by one in point order.
        for (int i = 0; i < count; ++i) dirichletSumAlongPoints<V, U>(a[i], b[i], logM[i], sum[i], k2, d, points);
        return;
    }
    int i = 0;
    for (; i + wide <= count; i += wide)
        dirichletSumsOf<V, U, 2>(a + i, b + i, logM + i, sum + i, k2, d, points);
    for (; i < count; i += lanes)
        dirichletSumsOf<V, U, 1>(a + i, b + i, logM + i, sum + i, k2, d, points);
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
VELKONAR_AVX2_TARGET void dirichletSumsFourLanes(const double* a, const double* b,
                                                 const double* logM, double* sum, int count,
                                                 const double* k2, const double* d, int points) {
    dirichletSums<DoubleLanes4, detail::BitLanes4>(a, b, logM, sum, count, k2, d, points);
}
void betaValuesTwoLanes(const double* a, const double* b, const double* m, int count,
                        const double* k, const double* d, int points, double* values,
                        std::size_t stride) {
    betaValues<DoubleLanes, detail::BitLanes>(a, b, m, count, k, d, points, values, stride);
}
VELKONAR_AVX2_TARGET void betaValuesFourLanes(const double* a, const double* b, const double* m,
                                              int count, const double* k, const double* d,
                                              int points, double* values, std::size_t stride) {
    betaValues<DoubleLanes4, detail::BitLanes4>(a, b, m, count, k, d, points, values, stride);
}

// The kernels for this processor, chosen once per call.
struct Kernels {
    decltype(&dirichletSumsTwoLanes) dirichletSums = &dirichletSumsTwoLanes;
    decltype(&betaValuesTwoLanes) betaValues = &betaValuesTwoLanes;
};

Kernels kernelsForThisProcessor(bool fourLanes) {
    Kernels k;
    if (fourLanes && hasFourLaneLog()) {
        k.dirichletSums = &dirichletSumsFourLanes;
        k.betaValues = &betaValuesFourLanes;
    }
    return k;
}

// ----------------------------------------------------------------------------------------
// Parts of one unit's work that idle threads may take over: call(context, part) for every
// part < parts, each part writing only its own outputs.
struct Assist {
    void (*call)(void*, int) = nullptr;
    void* context = nullptr;
    int parts = 0;
    std::atomic<int> next{0};
    std::atomic<int> done{0};
};

// A fixed set of worker threads for one call. run() hands out units by index to the caller
// and the workers and returns when all are done; a thread that finds no unit left helps
// the units still running with the parts they offer (share()). Which thread computes what
// never changes a result. An exception in a unit is rethrown by run() on the calling thread.
class ThreadSet {
public:
    explicit ThreadSet(unsigned threads) {
        workers_.reserve(threads - 1);
        offers_.reserve(threads);
        for (unsigned w = 1; w < threads; ++w) workers_.emplace_back([this, w] { serve(w); });
    }
    ~ThreadSet() {
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            stopping_ = true;
        }
        start_.notify_all();
        for (std::thread& t : workers_) t.join();
    }
    ThreadSet(const ThreadSet&) = delete;
    ThreadSet& operator=(const ThreadSet&) = delete;

    unsigned threads() const { return static_cast<unsigned>(workers_.size()) + 1; }

    // True when some thread has run out of units and would help.
    bool hasIdleThreads() const { return idle_.load(std::memory_order_relaxed) > 0; }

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
            finished_units_.store(0);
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

    // Runs every part of `a`, with the help of idle threads, and returns when all are done.
    void share(Assist& a) {
        {
            const std::lock_guard<std::mutex> lock(offerMutex_);
            offers_.push_back(&a);
            offered_.fetch_add(1, std::memory_order_release);
        }
        work(a);
        while (a.done.load(std::memory_order_acquire) < a.parts) pause();
        const std::lock_guard<std::mutex> lock(offerMutex_);
        offers_.erase(std::find(offers_.begin(), offers_.end(), &a));
        offered_.fetch_sub(1, std::memory_order_relaxed);
    }

private:
    static void pause() { std::this_thread::yield(); }

    // Takes parts of `a` until none is left.
    static void work(Assist& a) {
        for (int part; (part = a.next.fetch_add(1, std::memory_order_relaxed)) < a.parts;) {
            a.call(a.context, part);
            a.done.fetch_add(1, std::memory_order_release);
        }
    }

    // Helps the offers of running units until every unit has finished. A part is taken
    // under the lock that guards the list of offers, so the offer is alive when taken; its
    // owner then waits for that part to be done before withdrawing it.
    void help() {
        idle_.fetch_add(1, std::memory_order_relaxed);
        while (finished_units_.load(std::memory_order_acquire) < units_) {
            Assist* offer = nullptr;
            int part = 0;
            if (offered_.load(std::memory_order_acquire) > 0) {
                const std::lock_guard<std::mutex> lock(offerMutex_);
                for (Assist* a : offers_) {
                    part = a->next.fetch_add(1, std::memory_order_relaxed);
                    if (part < a->parts) {
                        offer = a;
                        break;
                    }
                }
            }
            if (offer == nullptr) {
                pause();
                continue;
            }
            offer->call(offer->context, part);
            offer->done.fetch_add(1, std::memory_order_release);
        }
        idle_.fetch_sub(1, std::memory_order_relaxed);
    }

    void drain(unsigned worker) {
        for (;;) {
            const std::size_t u = next_.fetch_add(1);
            if (u >= units_) break;
            try {
                call_(task_, u, worker);
            } catch (...) {
                const std::lock_guard<std::mutex> lock(mutex_);
                if (!failure_) failure_ = std::current_exception();
            }
            finished_units_.fetch_add(1, std::memory_order_release);
        }
        help();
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
    std::atomic<std::size_t> finished_units_{0};
    void (*call_)(void*, std::size_t, unsigned) = nullptr;
    void* task_ = nullptr;
    std::exception_ptr failure_;
    std::mutex offerMutex_;
    std::vector<Assist*> offers_;
    std::atomic<int> offered_{0};
    std::atomic<int> idle_{0};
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

// The kernel over one block of points for the `count` active outcomes of s, in parts that
// idle threads may take when there are any (each outcome's sum stays with one part, so
// its additions keep their order).
void sumsOverBlock(const Kernels& kernels, const IntegrationTuning& tuning, InnerScratch& s,
                   int count, int points, ThreadSet& pool) {
    const int group = padded(std::max(1, tuning.assistGroup));
    if (count < 2 * group || static_cast<long>(count) * points < tuning.minimumSharedWork ||
        !pool.hasIdleThreads()) {
        kernels.dirichletSums(s.a.data(), s.b.data(), s.c.data(), s.sum.data(), count, s.k2, s.d,
                              points);
        return;
    }
    struct Block {
        const Kernels* kernels;
        InnerScratch* s;
        int count, points, group;
    } block{&kernels, &s, count, points, group};
    Assist a;
    a.context = &block;
    a.parts = (count + group - 1) / group;
    a.call = [](void* context, int part) {
        const Block& b = *static_cast<const Block*>(context);
        const int first = part * b.group;
        const auto f = static_cast<std::size_t>(first);
        b.kernels->dirichletSums(b.s->a.data() + f, b.s->b.data() + f, b.s->c.data() + f,
                                 b.s->sum.data() + f, std::min(b.group, b.count - first),
                                 b.s->k2, b.s->d, b.points);
    };
    pool.share(a);
}

// g[i] = the inner Simpson integral over k2 in [0, 1 - k1] of active entries first..first+n,
// in lock-step: the density of each point is shared by the outcomes still integrating.
// Returns the number of integrand evaluations, the measure of the work done.
double innerIntegrals(const PriorIntegration& context, const Kernels& kernels,
                      const ActiveOutcomes& outer, int first, int n, double k1, InnerScratch& s,
                      double* g, const IntegrationTuning& tuning, ThreadSet& pool) {
    double work = 0.0;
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
                sumsOverBlock(kernels, tuning, s, count, points, pool);
                done += points;
            }
            for (int i = 0; i < count; ++i) {
                SimpsonProgress& p = s.progress[s.entry[i]];
                p.trapezoid = trapezoidRefined(0.0, upper, p.trapezoid, s.sum[i], mids.count);
            }
            work += static_cast<double>(count) * static_cast<double>(mids.count);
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
    return work;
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

// One unit of the inner integrals: outer point `point`, active entries first..first+count.
struct InnerUnit {
    int point = 0;
    int first = 0;
    int count = 0;
};

// The outer Romberg integration of all outcomes in lock-step. At each stage the values at
// the new outer points are computed for every active outcome into a [point][outcome]
// table, in parallel over points and chunks of outcomes; each outcome then adds its values
// in ascending point order, exactly as one trapezoid stage does.
struct OuterIntegration {
    const PriorIntegration& context;
    const Kernels kernels;
    const IntegrationTuning& tuning;
    ThreadSet& pool;
    ActiveOutcomes active;
    std::vector<RombergProgress> progress;  // by outcome
    std::vector<double> sum;                // by active entry
    std::vector<double> cells;              // [point][entry], row length `stride`
    std::vector<double> xs;                 // the block's abscissae
    std::vector<InnerScratch> inner;        // DD: one per thread
    std::vector<BetaScratch> beta;          // DH, HH: one per thread
    // DD scheduling: the work measured at every outer point so far (by index on the finest
    // grid), the estimate for each point of the block (the larger of its two neighbours'),
    // the work measured at each point of the stage, and scratch for ordering the units.
    // Units expected to be longest go first, so that none is left running alone at the end.
    std::vector<double> gridWork, estimate, stageWork, unitWork;
    std::vector<int> order;
    std::vector<InnerUnit> units;
};

// Splits the block's inner integrals into units, those expected to be longest first (the
// estimates come from the neighbouring points of earlier stages). A unit is one point with
// all active outcomes, so that each density is computed once and shared by all; idle
// threads then help with the outcomes of the points still running (sumsOverBlock). Only
// while a stage has fewer points than threads are points cut into chunks of outcomes.
void planInnerUnits(OuterIntegration& o, int points) {
    const int minimumChunk = std::max(1, o.tuning.minimumChunk);
    const int n = o.active.count;
    const auto threads = static_cast<int>(o.pool.threads());
    o.order.resize(static_cast<std::size_t>(points));
    for (int p = 0; p < points; ++p) o.order[static_cast<std::size_t>(p)] = p;
    std::stable_sort(o.order.begin(), o.order.end(), [&](int x, int y) {
        return o.estimate[static_cast<std::size_t>(x)] > o.estimate[static_cast<std::size_t>(y)];
    });
    const int chunks = std::clamp((2 * threads + points - 1) / points, 1, std::max(1, n / minimumChunk));
    const int size = padded((n + chunks - 1) / chunks);
    o.units.clear();
    for (int g = 0; g < points; ++g) {
        const int p = o.order[static_cast<std::size_t>(g)];
        for (int first = 0; first < n; first += size) o.units.push_back({p, first, std::min(size, n - first)});
    }
}

// Rows 0..points of o.cells: the inner integrals over k2 at outer points o.xs[0..points) of
// every active outcome; o.estimate[p] becomes the work measured at point p.
void fillInnerIntegrals(OuterIntegration& o, int points) {
    const auto stride = static_cast<std::size_t>(padded(o.active.count));
    planInnerUnits(o, points);
    o.unitWork.assign(o.units.size(), 0.0);
    auto task = [&](std::size_t unit, unsigned worker) {
        const InnerUnit& u = o.units[unit];
        const auto p = static_cast<std::size_t>(u.point);
        o.unitWork[unit] = innerIntegrals(o.context, o.kernels, o.active, u.first, u.count, o.xs[p],
                                          o.inner[worker],
                                          o.cells.data() + p * stride + static_cast<std::size_t>(u.first),
                                          o.tuning, o.pool);
    };
    o.pool.run(o.units.size(), task);
    std::fill(o.estimate.begin(), o.estimate.begin() + points, 0.0);
    for (std::size_t u = 0; u < o.units.size(); ++u)
        o.estimate[static_cast<std::size_t>(o.units[u].point)] += o.unitWork[u];
}

// Rows 0..points of o.cells: the Beta integrand of every active outcome at o.xs[0..points).
void fillBetaValues(OuterIntegration& o, int points) {
    const auto stride = static_cast<std::size_t>(padded(o.active.count));
    const UnitSplit split = splitUnits(points, kPointBlock, o.active.count, o.pool.threads(), 256);
    auto task = [&](std::size_t unit, unsigned worker) {
        const int group = static_cast<int>(unit / static_cast<std::size_t>(split.chunks));
        const int chunk = static_cast<int>(unit % static_cast<std::size_t>(split.chunks));
        const int first = chunk * split.outcomesPerUnit;
        const int n = std::min(split.outcomesPerUnit, o.active.count - first);
        const int p0 = group * split.pointsPerUnit;
        const int p1 = std::min(points, p0 + split.pointsPerUnit);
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

void fillCells(OuterIntegration& o, int points) {
    if (o.context.dyadType == DyadType::DD)
        fillInnerIntegrals(o, points);
    else
        fillBetaValues(o, points);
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
                  const ExecutionSettings& settings, const IntegrationTuning& tuning,
                  ThreadSet& pool) {
    const int total = static_cast<int>(terms.size());
    const bool dirichlet = context.dyadType == DyadType::DD;
    OuterIntegration o{context, kernelsForThisProcessor(tuning.fourLanes), tuning, pool, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}};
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
        const std::size_t rowsFit = std::max<std::size_t>(2, o.tuning.maxCells / stride);
        if (stage == 1) {
            o.xs.assign({0.0, 1.0});
            o.cells.resize(2 * stride);
            o.estimate.assign(2, 0.0);
            fillCells(o, 2);
            o.gridWork.assign(o.estimate.begin(), o.estimate.end());
            for (int i = 0; i < o.active.count; ++i)
                o.progress[static_cast<std::size_t>(o.active.index[i])].trapezoid =
                    trapezoidFromEnds(0.0, 1.0, o.cells[static_cast<std::size_t>(i)],
                                      o.cells[stride + static_cast<std::size_t>(i)]);
        } else {
            const TrapezoidMidpoints mids = trapezoidMidpoints(0.0, 1.0, stage);
            std::fill(o.sum.begin(), o.sum.end(), 0.0);
            if (dirichlet) o.stageWork.resize(static_cast<std::size_t>(mids.count));
            double x = mids.first;
            for (long done = 0; done < mids.count;) {
                const int points =
                    static_cast<int>(std::min<long>(static_cast<long>(rowsFit), mids.count - done));
                o.xs.resize(static_cast<std::size_t>(points));
                for (int p = 0; p < points; ++p, x += mids.spacing) o.xs[static_cast<std::size_t>(p)] = x;
                if (o.cells.size() < static_cast<std::size_t>(points) * stride)
                    o.cells.resize(static_cast<std::size_t>(points) * stride);
                if (dirichlet) {
                    o.estimate.resize(static_cast<std::size_t>(points));
                    for (int p = 0; p < points; ++p) {
                        const auto g = static_cast<std::size_t>(done + p);
                        o.estimate[static_cast<std::size_t>(p)] = std::max(o.gridWork[g], o.gridWork[g + 1]);
                    }
                }
                fillCells(o, points);
                if (dirichlet)
                    std::copy(o.estimate.begin(), o.estimate.end(),
                              o.stageWork.begin() + static_cast<std::ptrdiff_t>(done));
                addRows(o, points);
                done += points;
            }
            if (dirichlet) {
                // Interleave the new points into the grid of all points so far.
                std::vector<double>& grid = o.gridWork;
                const std::size_t old = grid.size();
                grid.resize(2 * old - 1);
                for (std::size_t g = old; g-- > 1;) {
                    grid[2 * g] = grid[g];
                    grid[2 * g - 1] = o.stageWork[g - 1];
                }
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
                      std::span<double> integrals, const ExecutionSettings& settings,
                      const IntegrationTuning& tuning) {
    if (!terms.empty()) {
        ThreadSet pool(slotCount(settings.pool));
        integrateAll(context, terms, integrals, settings, tuning, pool);
    }
    if (settings.progress != nullptr) settings.progress(settings.progressContext, 1.0);
}

}  // namespace velkonar
