#include "relatedness/batched_integration.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "numeric/integrate.h"
#include "numeric/logarithms.h"
#include "parallel/worker_pool.h"
#include "relatedness/integrand_kernels.h"

namespace velkonar {
namespace {

// Abscissae and densities of an inner stage are produced in blocks of this many points,
// small enough to stay in the first-level cache while every outcome runs over them.
constexpr int kPointBlock = 512;

// Outcome arrays are padded to whole vectors of the widest kernel; padding entries hold
// zeros, are computed and never read.
int padded(int n) { return (n + kKernelPad - 1) / kKernelPad * kKernelPad; }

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

// Working storage of one slot of the pool for the inner integrals over k2 (DD).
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

// The kernel over one block of points for the `count` active outcomes of s. With enough
// work it goes in parts that idle threads may take (a nested parallelFor; with none idle,
// this thread runs every part, at the small cost of posting them); each outcome's sum stays
// within one part, so its additions keep their order.
void sumsOverBlock(const IntegrandKernels& kernels, const IntegrationTuning& tuning,
                   InnerScratch& s, int count, int points, WorkerPool* pool) {
    const int group = padded(std::max(1, tuning.assistGroup));
    if (count < 2 * group || static_cast<long>(count) * points < tuning.minimumSharedWork ||
        slotCount(pool) < 2) {
        kernels.dirichletSums(s.a.data(), s.b.data(), s.c.data(), s.sum.data(), count, s.k2, s.d,
                              points);
        return;
    }
    parallelFor(pool, (count + group - 1) / group, [&](std::int64_t part, unsigned) {
        const int first = static_cast<int>(part) * group;
        const auto f = static_cast<std::size_t>(first);
        kernels.dirichletSums(s.a.data() + f, s.b.data() + f, s.c.data() + f, s.sum.data() + f,
                              std::min(group, count - first), s.k2, s.d, points);
    });
}

// One line of fixed k1 and what its inner integrals share.
struct InnerLine {
    const PriorIntegration& context;
    const IntegrandKernels& kernels;
    const IntegrationTuning& tuning;
    DirichletLine line;
    WorkerPool* pool;
};

// The first stage of the inner rule for the `count` active outcomes of s: the trapezoid
// from the ends of the line.
void startInner(const InnerLine& l, InnerScratch& s, int count) {
    const DirichletLine line = l.line;  // as in refineInner
    const double upper = line.oneMinusK1;
    const double dLo = dirichletPriorDensity(l.context, line, 0.0);
    const double dHi = dirichletPriorDensity(l.context, line, upper);
    for (int i = 0; i < count; ++i) {
        const double fLo = dirichletOutcomeIntegrand((s.a[i] + 0.0 * s.b[i]) * dLo, s.c[i]);
        const double fHi = dirichletOutcomeIntegrand((s.a[i] + upper * s.b[i]) * dHi, s.c[i]);
        s.progress[s.entry[i]].trapezoid = trapezoidFromEnds(0.0, upper, fLo, fHi);
    }
}

// Stage `stage` (> 1) of the inner rule: each outcome's sum over the new midpoints, in
// blocks of points whose densities all outcomes share. Returns the integrand evaluations.
double refineInner(const InnerLine& l, int stage, InnerScratch& s, int count) {
    // A copy of the line: stores into the scratch arrays could otherwise alias its fields,
    // which the density loop would then reload at every point.
    const DirichletLine line = l.line;
    const double upper = line.oneMinusK1;
    const TrapezoidMidpoints mids = trapezoidMidpoints(0.0, upper, stage);
    std::fill(s.sum.begin(), s.sum.begin() + padded(count), 0.0);
    double x = mids.first;
    for (long done = 0; done < mids.count;) {
        const int points = static_cast<int>(std::min<long>(kPointBlock, mids.count - done));
        for (int j = 0; j < points; ++j, x += mids.spacing) {
            s.k2[j] = x;
            s.d[j] = dirichletPriorDensity(l.context, line, x);
        }
        sumsOverBlock(l.kernels, l.tuning, s, count, points, l.pool);
        done += points;
    }
    for (int i = 0; i < count; ++i) {
        SimpsonProgress& p = s.progress[s.entry[i]];
        p.trapezoid = trapezoidRefined(0.0, upper, p.trapezoid, s.sum[i], mids.count);
    }
    return static_cast<double>(count) * static_cast<double>(mids.count);
}

// Ends the stage: g[entry] of every outcome the rule settles; the others move up, in order.
// Returns how many remain.
int settleInner(InnerScratch& s, int count, double* g) {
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
    return kept;
}

// g[i] = the inner Simpson integral over k2 in [0, 1 - k1] of active entries first..first+n,
// in lock-step: the density of each point is shared by the outcomes still integrating.
// Returns the number of integrand evaluations, the measure of the work done.
double innerIntegrals(const InnerLine& l, const ActiveOutcomes& outer, int first, int n,
                      InnerScratch& s, double* g) {
    const double k1 = l.line.k1;
    for (int i = 0; i < n; ++i) {
        const auto o = static_cast<std::size_t>(first + i);
        s.entry[i] = i;
        s.a[i] = outer.a[o] + k1 * outer.b[o];
        s.b[i] = outer.e[o];
        s.c[i] = outer.c[o];
        s.progress[i] = SimpsonProgress{};
    }
    for (int i = n; i < padded(n); ++i) s.a[i] = s.b[i] = s.c[i] = 0.0;
    double work = 0.0;
    int count = n;
    for (int stage = 1; count > 0; ++stage) {
        if (stage == 1)
            startInner(l, s, count);
        else
            work += refineInner(l, stage, s, count);
        count = settleInner(s, count, g);
    }
    return work;
}

// Working storage of one slot of the pool for the Beta integrand values.
struct BetaScratch {
    double k[kPointBlock];
    double d[kPointBlock];
};

// How the [point][outcome] table of an outer block is split into units of work.
struct UnitSplit {
    int pointsPerUnit = 1;
    int outcomesPerUnit = 0;  // a multiple of kKernelPad
    int pointGroups = 0;
    int chunks = 0;
    std::int64_t units() const { return std::int64_t{pointGroups} * chunks; }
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
    OuterIntegration(const PriorIntegration& c, const IntegrationTuning& t, WorkerPool* p)
        : context(c), kernels(integrandKernels(t.fourLanes)), tuning(t), pool(p) {}

    const PriorIntegration& context;
    const IntegrandKernels kernels;
    const IntegrationTuning& tuning;
    WorkerPool* pool;
    ActiveOutcomes active;
    std::vector<RombergProgress> progress;  // by outcome
    std::vector<double> sum;                // by active entry
    std::vector<double> cells;              // [point][entry], row length `stride`
    std::vector<double> xs;                 // the block's abscissae
    std::vector<InnerScratch> inner;        // DD: one per slot of the pool
    std::vector<BetaScratch> beta;          // DH, HH: one per slot of the pool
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
    const auto threads = static_cast<int>(slotCount(o.pool));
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
    parallelFor(o.pool, static_cast<std::int64_t>(o.units.size()), [&](std::int64_t unit, unsigned slot) {
        const InnerUnit& u = o.units[static_cast<std::size_t>(unit)];
        const auto p = static_cast<std::size_t>(u.point);
        const InnerLine line{o.context, o.kernels, o.tuning, dirichletLine(o.context, o.xs[p]), o.pool};
        double* g = o.cells.data() + p * stride + static_cast<std::size_t>(u.first);
        o.unitWork[static_cast<std::size_t>(unit)] =
            innerIntegrals(line, o.active, u.first, u.count, o.inner[slot], g);
    });
    std::fill(o.estimate.begin(), o.estimate.begin() + points, 0.0);
    for (std::size_t u = 0; u < o.units.size(); ++u)
        o.estimate[static_cast<std::size_t>(o.units[u].point)] += o.unitWork[u];
}

// Rows 0..points of o.cells: the Beta integrand of every active outcome at o.xs[0..points).
void fillBetaValues(OuterIntegration& o, int points) {
    const auto stride = static_cast<std::size_t>(padded(o.active.count));
    const UnitSplit split = splitUnits(points, kPointBlock, o.active.count, slotCount(o.pool), 256);
    parallelFor(o.pool, split.units(), [&](std::int64_t unit, unsigned slot) {
        const int group = static_cast<int>(unit / split.chunks);
        const int chunk = static_cast<int>(unit % split.chunks);
        const int first = chunk * split.outcomesPerUnit;
        const int n = std::min(split.outcomesPerUnit, o.active.count - first);
        const int p0 = group * split.pointsPerUnit;
        const int p1 = std::min(points, p0 + split.pointsPerUnit);
        BetaScratch& s = o.beta[slot];
        for (int p = p0; p < p1; ++p) {
            s.k[p - p0] = o.xs[static_cast<std::size_t>(p)];
            s.d[p - p0] = betaPriorDensity(o.context, s.k[p - p0]);
        }
        const auto f = static_cast<std::size_t>(first);
        o.kernels.betaValues(o.active.a.data() + f, o.active.b.data() + f, o.active.c.data() + f,
                             n, s.k, s.d, p1 - p0,
                             o.cells.data() + static_cast<std::size_t>(p0) * stride + f, stride);
    });
}

void fillCells(OuterIntegration& o, int points) {
    if (o.context.dyadType == DyadType::DD)
        fillInnerIntegrals(o, points);
    else
        fillBetaValues(o, points);
}

// sum[i] += cells[p][i] for p = 0..points in ascending order, every active entry i; in
// chunks of entries over the pool when the table is large.
void addRows(OuterIntegration& o, int points) {
    const int count = o.active.count;
    const auto stride = static_cast<std::size_t>(padded(count));
    constexpr int kChunk = 256;
    const int chunks = (count + kChunk - 1) / kChunk;
    auto addChunk = [&](std::int64_t chunk, unsigned) {
        const int first = static_cast<int>(chunk) * kChunk;
        const int last = std::min(count, first + kChunk);
        for (int p = 0; p < points; ++p) {
            const double* row = o.cells.data() + static_cast<std::size_t>(p) * stride;
            for (int i = first; i < last; ++i) o.sum[static_cast<std::size_t>(i)] += row[i];
        }
    };
    const bool small = static_cast<std::size_t>(points) * stride < (std::size_t{1} << 16);
    parallelFor(small ? nullptr : o.pool, chunks, addChunk);
}

// The outer integration set up for all outcomes, before its first stage.
void prepareOuter(OuterIntegration& o, std::span<const DyadGenotypeProbabilities> terms) {
    const int total = static_cast<int>(terms.size());
    const bool dirichlet = o.context.dyadType == DyadType::DD;
    o.active.resize(total);
    o.active.count = total;
    for (int i = 0; i < total; ++i) {
        const DyadGenotypeProbabilities& t = terms[static_cast<std::size_t>(i)];
        const double m = marginalProbability(o.context, t);
        o.active.index[i] = i;
        o.active.a[i] = t.probNoIbd;
        o.active.b[i] = t.deltaOneIbd;
        o.active.e[i] = t.deltaTwoIbd;
        o.active.c[i] = dirichlet ? naturalLog(m) : m;
    }
    o.progress.assign(terms.size(), RombergProgress{});
    o.sum.assign(static_cast<std::size_t>(padded(total)), 0.0);
    if (dirichlet)
        o.inner.assign(slotCount(o.pool), InnerScratch(total));
    else
        o.beta.resize(slotCount(o.pool));
}

// The first outer stage: every outcome's trapezoid from the ends 0 and 1.
void startOuter(OuterIntegration& o) {
    const auto stride = static_cast<std::size_t>(padded(o.active.count));
    o.xs.assign({0.0, 1.0});
    o.cells.resize(2 * stride);
    o.estimate.assign(2, 0.0);
    fillCells(o, 2);
    o.gridWork.assign(o.estimate.begin(), o.estimate.end());
    for (int i = 0; i < o.active.count; ++i)
        o.progress[static_cast<std::size_t>(o.active.index[i])].trapezoid =
            trapezoidFromEnds(0.0, 1.0, o.cells[static_cast<std::size_t>(i)],
                              o.cells[stride + static_cast<std::size_t>(i)]);
}

// o.sum += the values of the `points` outer midpoints from x on (x advances past them by
// `spacing` at a time), the `done`-th midpoint of the stage first.
void addOuterBlock(OuterIntegration& o, long done, int points, double& x, double spacing) {
    const bool dirichlet = o.context.dyadType == DyadType::DD;
    const auto stride = static_cast<std::size_t>(padded(o.active.count));
    o.xs.resize(static_cast<std::size_t>(points));
    for (int p = 0; p < points; ++p, x += spacing) o.xs[static_cast<std::size_t>(p)] = x;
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
}

// Interleaves the work measured at the stage's new points into that of all points so far.
void mergeStageWork(OuterIntegration& o) {
    std::vector<double>& grid = o.gridWork;
    const std::size_t old = grid.size();
    grid.resize(2 * old - 1);
    for (std::size_t g = old; g-- > 1;) {
        grid[2 * g] = grid[g];
        grid[2 * g - 1] = o.stageWork[g - 1];
    }
}

// Outer stage `stage` (> 1): the new midpoints in blocks of table rows that fit maxCells,
// then every outcome's refined trapezoid.
void refineOuter(OuterIntegration& o, int stage) {
    const bool dirichlet = o.context.dyadType == DyadType::DD;
    const auto stride = static_cast<std::size_t>(padded(o.active.count));
    const std::size_t rowsFit = std::max<std::size_t>(2, o.tuning.maxCells / stride);
    const TrapezoidMidpoints mids = trapezoidMidpoints(0.0, 1.0, stage);
    std::fill(o.sum.begin(), o.sum.end(), 0.0);
    if (dirichlet) o.stageWork.resize(static_cast<std::size_t>(mids.count));
    double x = mids.first;
    for (long done = 0; done < mids.count;) {
        const int points = static_cast<int>(std::min<long>(static_cast<long>(rowsFit), mids.count - done));
        addOuterBlock(o, done, points, x, mids.spacing);
        done += points;
    }
    if (dirichlet) mergeStageWork(o);
    for (int i = 0; i < o.active.count; ++i) {
        RombergProgress& p = o.progress[static_cast<std::size_t>(o.active.index[i])];
        p.trapezoid = trapezoidRefined(0.0, 1.0, p.trapezoid, o.sum[static_cast<std::size_t>(i)], mids.count);
    }
}

// Ends the outer stage: integrals of the outcomes the rule settles, which leave. Returns how
// many settled.
int settleOuter(OuterIntegration& o, std::span<double> integrals) {
    int settled = 0;
    o.active.compact([&](int i) {
        const auto index = static_cast<std::size_t>(o.active.index[i]);
        RombergProgress& p = o.progress[index];
        if (!rombergAccept(p)) return true;
        integrals[index] = p.result;
        ++settled;
        return false;
    });
    return settled;
}

void integrateAll(const PriorIntegration& context,
                  std::span<const DyadGenotypeProbabilities> terms, std::span<double> integrals,
                  const ExecutionSettings& settings, const IntegrationTuning& tuning) {
    OuterIntegration o(context, tuning, settings.pool);
    prepareOuter(o, terms);
    int settled = 0;
    double reported = 0.0;
    for (int stage = 1; o.active.count > 0; ++stage) {
        if (stage == 1)
            startOuter(o);
        else
            refineOuter(o, stage);
        settled += settleOuter(o, integrals);
        // Between stages, on the calling thread: no pool thread is working for this call now.
        const double share = static_cast<double>(settled) / static_cast<double>(terms.size());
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
    if (!terms.empty()) integrateAll(context, terms, integrals, settings, tuning);
    if (settings.progress != nullptr) settings.progress(settings.progressContext, 1.0);
}

}  // namespace velkonar
