/*
 * Sets simulated pairs of known relationship beside the values predicted for them and reports each
 * comparison as a row with its standard error and z. checkPredictions simulates the requested
 * groups, unlinked and also linked when positions are given, scans the pairs, and turns the
 * outcomes of each group into rows for calls, log LR and estimators. The predictions come from the
 * run's results, the exact atoms of each locus and the estimators' moments. locusRows adds a
 * separate simulation per locus with its own generator. Parallel work is split into fixed blocks
 * of pairs, and results are stored by pair or by block, so the order of the threads does not enter
 * the sums.
 */
#include "simulate/check.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "estimators/estimator_moments.h"
#include "lrtest/exact_distribution.h"
#include "measures/measures.h"
#include "pairs/pair_tables.h"
#include "parallel/worker_pool.h"

namespace velkonar {
namespace {

// The position in this list is the estimator index h used for estimates, precisions and moments
// alike, so the order must agree with theirs.
constexpr const char* kEstimatorLabels[5] = {"LL", "QG", "R", "LR", "W"};

// Pairs per parallel task: enough to amortise the hand-out, few enough to balance.
constexpr std::int64_t kPairsPerTask = 256;

// The locus table's own random numbers: splitmix64 from the seed, the locus and the pair,
// so that each draw belongs to its pair whatever the thread that makes it.
struct Draws {
    std::uint64_t state;
    // The multipliers are odd, so for one seed and stream different pair indices give different
    // starting states.
    Draws(std::uint64_t seed, std::uint64_t stream, std::uint64_t index)
        : state(seed ^ (stream * 0x9E3779B97F4A7C15ull) ^ (index * 0xD1B54A32D192ED03ull)) {
        // Two outputs are dropped before the first use. Changing their number changes every value
        // drawn from a given seed.
        next();
        next();
    }
    // The arithmetic relies on unsigned overflow wrapping modulo 2^64.
    std::uint64_t next() {
        std::uint64_t z = (state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // The top 53 bits fill a double's precision, and the added half makes the smallest value 2^-54
    // instead of 0, so its logarithm is finite.
    double uniform() { return (static_cast<double>(next() >> 11) + 0.5) * 0x1.0p-53; }  // (0, 1)
    double normal() {
        // Box-Muller with the cosine value only, so each normal uses up two uniforms and no second
        // value has to be stored.
        const double u = uniform(), v = uniform();
        return std::sqrt(-2.0 * std::log(u)) * std::cos(6.283185307179586 * v);
    }
    // Marsaglia and Tsang; shape below 1 through the boost of one.
    double gamma(double shape) {
        // The shape must be positive. The recursion goes one level deep, as shape + 1 is at least
        // 1.
        if (shape < 1.0) return gamma(shape + 1.0) * std::pow(uniform(), 1.0 / shape);
        const double d = shape - 1.0 / 3.0, c = 1.0 / std::sqrt(9.0 * d);
        for (;;) {
            double x = 0.0, v = 0.0;
            // Normals that make v zero or negative are redrawn, because the acceptance test takes
            // its logarithm.
            do {
                x = normal();
                v = 1.0 + c * x;
            } while (v <= 0.0);
            v = v * v * v;
            const double u = uniform();
            if (std::log(u) < 0.5 * x * x + d - d * v + d * std::log(v)) return d * v;
        }
    }
    // Walks through the frequencies, taking each off x, and returns alleles counted from 1. With
    // {0.2, 0.5, 0.3} and x = 0.6, the first leaves 0.4, which is below 0.5, so allele 2 is drawn.
    // The last allele takes whatever remains, so frequencies that sum to slightly less than 1
    // still give a valid allele.
    std::uint16_t allele(const std::vector<double>& p) {
        double x = uniform();
        for (std::size_t a = 0; a + 1 < p.size(); ++a) {
            if (x < p[a]) return static_cast<std::uint16_t>(a + 1);
            x -= p[a];
        }
        return static_cast<std::uint16_t>(p.size());
    }
    // A gene as typed: with the error rate redrawn uniformly from the n alleles.
    std::uint16_t typed(std::uint16_t gene, const LocusData& locus) {
        // The redraw can return the same allele, so a gene really changes less often than the
        // error rate: at 0.01 with 5 alleles, in 0.008 of cases.
        if (uniform() >= locus.errorRate) return gene;
        return static_cast<std::uint16_t>(1 + next() % static_cast<std::uint64_t>(locus.alleleCount));
    }
};

struct Moments {
    double n = 0, sum = 0, sum2 = 0;
    void add(double x) {
        n += 1;
        sum += x;
        sum2 += x * x;
    }
};

// Compares only the coefficients the dyad type uses: both for DD, the first for DH, the second for
// HH. Relationships that differ in an unused coefficient count as the same.
bool sameCoefficients(const Relationship& a, const Relationship& b, DyadType dyad) {
    constexpr double kSame = 1e-12;
    const bool one = std::abs(a.ibdCoefficient1 - b.ibdCoefficient1) < kSame;
    const bool two = std::abs(a.ibdCoefficient2 - b.ibdCoefficient2) < kSame;
    switch (dyad) {
        case DyadType::DD:
            return one && two;
        case DyadType::DH:
            return one;
        case DyadType::HH:
            break;
    }
    return two;
}

// The leading 1 multiplies the constant term, so dot with a vector of coefficients evaluates a
// function linear in the IBD coefficients. Types with one coefficient put it in the middle place
// and leave the last at 0.
IbdVector ibdVectorOf(DyadType dyad, const Relationship& r) {
    switch (dyad) {
        case DyadType::DD:
            return {1.0, r.ibdCoefficient1, r.ibdCoefficient2};
        case DyadType::DH:
            return {1.0, r.ibdCoefficient1, 0.0};
        case DyadType::HH:
            break;
    }
    return {1.0, r.ibdCoefficient2, 0.0};
}

double dot(const IbdVector& a, const IbdVector& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// Replaces infinities and NaN by kNoValue. Later code recognises missing values with isfinite, so
// that constant has to be non-finite.
double finiteOr(double v) { return std::isfinite(v) ? v : kNoValue; }

// The observed and predicted values must be set before the call. Observed 0.83 against 0.80 with
// an error of 0.01 gives z = 3. With no error to divide by, exact agreement counts as 0, and
// otherwise z keeps its initial value.
void setZ(CheckRow& row, double differenceSe) {
    if (std::isfinite(row.predicted) && differenceSe > 0.0)
        row.z = (row.observed - row.predicted) / differenceSe;
    else if (std::isfinite(row.predicted) && row.observed == row.predicted)
        row.z = 0.0;
}

// What is kept of a scanned pair. The outcomes are stored by pair number, so tasks write separate
// elements and a group is a contiguous range.
struct PairOutcome {
    double logLikelihoodRatio = 0.0;
    bool calledFirst = false;
    std::array<double, 5> estimates{};
};

// The call rows of one group.
CheckRow callRow(const GroupValues& g, const std::vector<PairOutcome>& outcomes,
                 std::int64_t begin, std::int64_t end, const RunParameters& run, double power) {
    CheckRow row;
    row.table = "calls";
    row.linkage = g.linkage;
    row.relationship = g.relationship;
    row.quantity = "called_1";
    row.pairs = end - begin;
    std::int64_t called = 0;
    // Counts the flags over the half-open range from begin to end, which must not be empty since
    // the share divides by its length.
    for (std::int64_t p = begin; p < end; ++p) called += outcomes[static_cast<std::size_t>(p)].calledFirst;
    const double n = static_cast<double>(row.pairs);
    row.observed = static_cast<double>(called) / n;
    row.standardError = std::sqrt(row.observed * (1.0 - row.observed) / n);
    // A call of the first relationship is correct for pairs of relationship 1, where its share
    // should be the power, and wrong for pairs of relationship 2, where it should be the
    // significance level. Other relationships get no prediction.
    const int index = relationshipIndex(run, g.coefficients);
    if (index == 0 && power >= 0.0) {
        row.predicted = power;
        row.predictedBy = "Power";
    } else if (index == 1) {
        row.predicted = run.significanceLevel;
        row.predictedBy = "significance";
    }
    // The z uses the binomial error at the predicted share, not the observed one, which would be 0
    // when none or all of the pairs are called. For 0.05 and 1000 pairs it is about 0.0069.
    if (std::isfinite(row.predicted))
        setZ(row, std::sqrt(row.predicted * (1.0 - row.predicted) / n));
    return row;
}

// The mean and variance of the panel's log LR under relationship 1 and 2, loci independent:
// sums of each locus's exact atoms. None where some outcome has a log LR the atoms leave
// out (impossible under one of the two relationships: without typing errors).
struct LogRatioMoments {
    // These stay without value unless every locus has contributed.
    std::array<double, 2> mean{kNoValue, kNoValue}, variance{kNoValue, kNoValue};
};

LogRatioMoments logRatioMoments(const PairsRun& run) {
    constexpr double kSameTotal = 1e-9;
    LogRatioMoments m;
    // The sums are collected apart from m, so the early return below hands back moments without
    // values instead of partial sums.
    std::array<double, 2> mean{}, variance{};
    for (const LocusData& l : run.loci) {
        const LogRatioAtoms atoms = locusLogRatioAtoms(l, run.parameters);
        // The two relationships' probabilities have one total unless the atoms left outcomes
        // out, up to the frequencies' sum, which input files round: a relationship's total is
        // a polynomial of degree up to 4 in it.
        double total1 = 0.0, total2 = 0.0, frequencies = 0.0;
        for (std::size_t a = 0; a < atoms.size(); ++a) {
            total1 += atoms.prob1[a];
            total2 += atoms.prob2[a];
        }
        for (double p : l.frequencies) frequencies += p;
        // Frequencies that sum to 0.999 allow a relative difference of about 0.004 between the two
        // totals.
        const double allowed = 4.0 * std::abs(1.0 - frequencies) + kSameTotal;
        if (atoms.prob1Infinite > 0.0 || std::abs(total1 - total2) > allowed * total1) return m;
        for (std::size_t r = 0; r < 2; ++r) {
            const std::vector<double>& p = r == 0 ? atoms.prob1 : atoms.prob2;
            const double total = r == 0 ? total1 : total2;
            double first = 0.0, second = 0.0;
            for (std::size_t a = 0; a < atoms.size(); ++a) first += p[a] * atoms.logRatio[a];
            // Dividing by the total turns the atoms' probabilities into shares, so rounded
            // frequencies do not shift the mean.
            first /= total;
            for (std::size_t a = 0; a < atoms.size(); ++a)
                second += p[a] * (atoms.logRatio[a] - first) * (atoms.logRatio[a] - first);
            second /= total;
            // Means and variances simply add up because the loci are taken as independent.
            mean[r] += first;
            variance[r] += second;
        }
    }
    m.mean = mean;
    m.variance = variance;
    return m;
}

// The mean and SD of a group's log LR, beside their exact values for relationships 1 and 2.
void logRatioRows(const GroupValues& g, const RunParameters& run, const LogRatioMoments& moments,
                  std::vector<CheckRow>& rows) {
    // Infinite log LRs are left out here and in the second pass, so the pairs reported in these
    // rows can be fewer than the group has.
    double n = 0.0, sum = 0.0;
    for (double v : g.logLikelihoodRatio)
        if (std::isfinite(v)) {
            n += 1.0;
            sum += v;
        }
    // The sample variance divides by n - 1, so fewer than two finite values give no rows.
    if (n < 2.0) return;
    const double m = sum / n;
    // Sums of the second and fourth powers of the deviations; the fourth is needed for the error
    // of the variance.
    double c2 = 0.0, c4 = 0.0;
    for (double v : g.logLikelihoodRatio) {
        if (!std::isfinite(v)) continue;
        const double c = (v - m) * (v - m);
        c2 += c;
        c4 += c * c;
    }
    const double sd = std::sqrt(c2 / (n - 1.0));
    // The error of a variance is the root of (fourth moment - squared second moment) / n. The
    // maximum stops rounding from putting a negative number under the root.
    const double varSe = std::sqrt(std::max(c4 / n - (c2 / n) * (c2 / n), 0.0) / n);
    const int index = relationshipIndex(run, g.coefficients);
    const bool predicted = (index == 0 || index == 1) && std::isfinite(moments.mean[0]);
    // Without a prediction the index 0 merely keeps the array access valid; the value read is then
    // discarded in add.
    const auto r = static_cast<std::size_t>(predicted ? index : 0);
    auto add = [&](const char* quantity, double observed, double se, double prediction) {
        CheckRow row;
        row.table = "calls";
        row.linkage = g.linkage;
        row.relationship = g.relationship;
        row.quantity = quantity;
        if (predicted) row.predictedBy = "atoms";
        row.pairs = static_cast<std::int64_t>(n);
        row.observed = observed;
        row.standardError = se;
        row.predicted = predicted ? prediction : kNoValue;
        // Unlike in callRow, the error here is estimated from the sample itself.
        setZ(row, se);
        rows.push_back(row);
    };
    add("mean_log_lr", m, sd / std::sqrt(n), moments.mean[r]);
    // The error of the SD follows from that of the variance divided by twice the SD: a variance of
    // 4 with error 0.2 gives an SD of 2 with error 0.05.
    add("sd_log_lr", sd, sd > 0.0 ? varSe / (2.0 * sd) : 0.0, std::sqrt(moments.variance[r]));
}

// Mean, SD and RMSE of one estimator over a group, beside the weighted estimate's exact
// moments given the group's coefficients (loci independent given them, as without linkage).
void estimateRows(const GroupValues& g, int h, const PairsRun& run,
                  const std::vector<EstimatorMoments>& moments, std::vector<CheckRow>& rows) {
    const DyadType dyad = run.parameters.dyadType;
    const IbdVector v = ibdVectorOf(dyad, g.coefficients);
    // The relatedness that the group's coefficients imply; the RMSE is measured from it, the SD
    // from the sample mean.
    const double truth = dot(trueRelatednessVector(dyad), v);
    double W = 0.0, mean = 0.0, variance = 0.0;
    for (std::size_t l = 0; l < moments.size(); ++l) {
        const double w = run.precision[l][static_cast<std::size_t>(h)];
        // Loci without a positive weight or without moments for this estimator do not contribute.
        // The negated test also catches a NaN weight.
        if (!(w > 0.0) || !moments[l].defined[static_cast<std::size_t>(h)]) continue;
        const double b = dot(moments[l].mean[static_cast<std::size_t>(h)], v);
        W += w;
        mean += w * b;
        // The multilocus estimate is a weighted mean, so its variance is the sum of w * w *
        // variance over W * W. Weights 1 and 3 with variances 0.4 and 0.2 give (0.4 + 1.8) / 16 =
        // 0.1375.
        variance += w * w * (dot(moments[l].square[static_cast<std::size_t>(h)], v) - b * b);
    }
    const std::vector<double>& x = g.estimates[static_cast<std::size_t>(h)];
    double n = 0.0, sum = 0.0;
    for (double e : x)
        if (std::isfinite(e)) {
            n += 1.0;
            sum += e;
        }
    if (n < 2.0) return;
    const double m = sum / n;
    // c2 and c4 collect deviations from the sample mean, d2 and d4 those from the true
    // relatedness.
    double c2 = 0.0, c4 = 0.0, d2 = 0.0, d4 = 0.0;
    for (double e : x) {
        if (!std::isfinite(e)) continue;
        const double c = (e - m) * (e - m), d = (e - truth) * (e - truth);
        c2 += c;
        c4 += c * c;
        d2 += d;
        d4 += d * d;
    }
    const double var = c2 / (n - 1.0), msd = d2 / n;
    const double sd = std::sqrt(var), rmse = std::sqrt(msd);
    const double varSe = std::sqrt(std::max(c4 / n - (c2 / n) * (c2 / n), 0.0) / n);
    // The same formula as for the variance, applied to the squared deviations from the truth.
    const double msdSe = std::sqrt(std::max(d4 / n - msd * msd, 0.0) / n);
    const bool predicted = W > 0.0;
    // With no contributing locus W is 0; the division is then skipped and the rows carry no
    // prediction.
    if (predicted) {
        mean /= W;
        variance /= W * W;
    }
    // The mean squared deviation is the variance plus the squared bias.
    const double predictedMsd = variance + (mean - truth) * (mean - truth);
    auto add = [&](const char* quantity, double observed, double se, double prediction) {
        CheckRow row;
        row.table = "estimates";
        row.linkage = g.linkage;
        row.relationship = g.relationship;
        row.estimator = kEstimatorLabels[h];
        row.quantity = quantity;
        if (predicted) row.predictedBy = "moments";
        row.pairs = static_cast<std::int64_t>(n);
        row.observed = observed;
        row.standardError = se;
        row.predicted = predicted ? prediction : kNoValue;
        setZ(row, se);
        rows.push_back(row);
    };
    add("mean", m, sd / std::sqrt(n), mean);
    // Second moment minus squared mean can come out slightly negative by rounding, hence the floor
    // at 0 before the root.
    add("sd", sd, sd > 0.0 ? varSe / (2.0 * sd) : 0.0, std::sqrt(std::max(variance, 0.0)));
    add("rmse", rmse, rmse > 0.0 ? msdSe / (2.0 * rmse) : 0.0, std::sqrt(std::max(predictedMsd, 0.0)));
}

// One pair of a locus with IBD coefficients drawn from the prior: the two calls, and the
// relatedness the coefficients give.
double drawLocusPair(const RunParameters& run, const LocusData& locus, Draws& d,
                     GenotypeCall& first, GenotypeCall& second) {
    const std::vector<double>& p = locus.frequencies;
    switch (run.dyadType) {
        case DyadType::DD: {
            // Gamma draws divided by their sum are a Dirichlet draw, so the three coefficients are
            // positive shares that add up to 1, with the prior's values as shapes.
            const double g0 = d.gamma(run.priorNoIbd), g1 = d.gamma(run.priorIbd1),
                         g2 = d.gamma(run.priorIbd2);
            const double total = g0 + g1 + g2;
            const double k1 = g1 / total, k2 = g2 / total;
            const double u = d.uniform();
            // One uniform picks the number of genes shared by descent: with k1 = 0.5 and k2 = 0.2,
            // u = 0.1 gives 2, u = 0.6 gives 1 and u = 0.8 gives 0.
            const int state = u < k2 ? 2 : (u < k2 + k1 ? 1 : 0);
            const std::uint16_t a = d.allele(p), b = d.allele(p);
            std::uint16_t c = d.allele(p), e = d.allele(p);
            // With at least one shared gene, c copies either gene of the first individual with
            // equal chance; e stays an independent draw unless both are shared.
            if (state >= 1) c = d.uniform() < 0.5 ? a : b;
            // The second shared gene is the one c did not copy. Comparing allele numbers is
            // enough: if a and b are equal, either choice gives the same allele.
            if (state == 2) e = c == a ? b : a;
            // Typing errors are applied after descent and to each gene separately, so genes that
            // are identical by descent can still be typed differently.
            first = {d.typed(a, locus), d.typed(b, locus)};
            second = {d.typed(c, locus), d.typed(e, locus)};
            return k1 / 2.0 + k2;
        }
        case DyadType::DH: {
            const double g0 = d.gamma(run.priorNoIbd), g1 = d.gamma(run.priorIbd1);
            const double k = g1 / (g0 + g1);
            const std::uint16_t a = d.allele(p), b = d.allele(p);
            std::uint16_t h = d.allele(p);
            // The single gene of the second individual comes from the first with probability k,
            // from either of its two genes equally.
            if (d.uniform() < k) h = d.uniform() < 0.5 ? a : b;
            first = {d.typed(a, locus), d.typed(b, locus)};
            second = {d.typed(h, locus), kHaploidCall};
            return k;
        }
        case DyadType::HH:
            break;
    }
    // Only HH reaches this point. Its one coefficient is drawn from the priors for no IBD and for
    // the second coefficient, and the pair shares its gene with that probability.
    const double g0 = d.gamma(run.priorNoIbd), g2 = d.gamma(run.priorIbd2);
    const double k = g2 / (g0 + g2);
    const std::uint16_t a = d.allele(p);
    std::uint16_t b = d.allele(p);
    if (d.uniform() < k) b = a;
    first = {d.typed(a, locus), kHaploidCall};
    second = {d.typed(b, locus), kHaploidCall};
    return k;
}

// Per locus and estimator, 1/MSD of the single-locus estimate over pairs whose coefficients
// are drawn from the prior, beside the locus's RMSD_* value.
void locusRows(const PairsRun& run, const CheckRequest& request, const ExecutionSettings& execution,
               std::vector<CheckRow>& rows) {
    const std::int64_t n = request.locusPairs;
    // No spread can be estimated from fewer than two pairs, so such a request skips the locus
    // table.
    if (n < 2) return;
    const RunParameters& params = run.parameters;
    // The factor applies to the observed precision: a mean squared deviation of 0.05 is reported
    // as 5 for DH and as 20 for the other types.
    const double scale = params.dyadType == DyadType::DH ? 0.25 : 1.0;
    // Per task: the sums of d^2 and d^4 of each estimator, added in task order afterwards.
    const std::int64_t tasks = (n + kPairsPerTask - 1) / kPairsPerTask;
    // Each array holds three groups of five: places 0 to 4 count the finite estimates, 5 to 9 sum
    // the squared deviations and 10 to 14 their squares, each by estimator.
    std::vector<std::array<double, 15>> sums(static_cast<std::size_t>(tasks));
    for (std::size_t l = 0; l < run.loci.size(); ++l) {
        const LocusData& locus = run.loci[l];
        const LocusPairTable table = buildLocusPairTable(locus, params);
        // The sums are reused from locus to locus and have to be cleared first.
        std::fill(sums.begin(), sums.end(), std::array<double, 15>{});
        parallelFor(execution.pool, tasks, [&](std::int64_t task, unsigned) {
            std::array<double, 15>& s = sums[static_cast<std::size_t>(task)];
            // The last task may be shorter: 600 pairs make three tasks of 256, 256 and 88.
            const std::int64_t end = std::min(n, (task + 1) * kPairsPerTask);
            for (std::int64_t i = task * kPairsPerTask; i < end; ++i) {
                // The generator is started afresh for each pair, with the locus in the stream
                // number, so the draws do not depend on how pairs are divided into tasks.
                Draws d(request.simulation.seed, 0x10C05 + l, static_cast<std::uint64_t>(i));
                GenotypeCall a, b;
                const double truth = drawLocusPair(params, locus, d, a, b);
                // The table is laid out by the first call's state, then the second's, then the
                // estimator. With 3 states, calls in states 1 and 2 give entry 5, whose estimates
                // start at 25.
                const auto e = static_cast<std::size_t>(stateOfCall(params.dyadType, locus, a) * table.states +
                                                        stateOfCall(params.dyadType, locus, b));
                for (int h = 0; h < 5; ++h) {
                    const double x = table.estimate[e * 5 + static_cast<std::size_t>(h)];
                    if (!std::isfinite(x)) continue;
                    const double dev = (x - truth) * (x - truth);
                    s[static_cast<std::size_t>(h)] += 1.0;
                    s[static_cast<std::size_t>(5 + h)] += dev;
                    s[static_cast<std::size_t>(10 + h)] += dev * dev;
                }
            }
        });
        std::array<double, 15> total{};
        // Floating-point sums depend on their order, so adding the blocks by task number gives the
        // same total for any number of threads.
        for (const std::array<double, 15>& s : sums)
            for (std::size_t k = 0; k < 15; ++k) total[k] += s[k];
        for (int h = 0; h < 5; ++h) {
            const double predicted = run.precision[l][static_cast<std::size_t>(h)];
            const double count = total[static_cast<std::size_t>(h)];
            // An estimator with no positive predicted precision at this locus, or with fewer than
            // two finite estimates, gets no row.
            if (!(predicted > 0.0) || count < 2.0) continue;
            const double msd = total[static_cast<std::size_t>(5 + h)] / count;
            const double msdSe = std::sqrt(std::max(total[static_cast<std::size_t>(10 + h)] / count - msd * msd, 0.0) / count);
            CheckRow row;
            row.table = "loci";
            row.linkage = "unlinked";
            row.relationship = "prior";
            row.estimator = kEstimatorLabels[h];
            row.locus = locus.fullName.empty() ? locus.name : locus.fullName;
            while (!row.locus.empty() && row.locus.back() == ' ') row.locus.pop_back();
            row.quantity = "precision";
            row.predictedBy = "RMSD";
            row.pairs = static_cast<std::int64_t>(count);
            row.observed = scale / msd;
            // For a reciprocal the relative error stays the same: a mean squared deviation known
            // to 2 percent gives a precision known to 2 percent.
            row.standardError = row.observed * msdSe / msd;
            row.predicted = predicted;
            setZ(row, row.standardError);
            rows.push_back(row);
        }
    }
}

// Interpolates linearly between neighbours: for {0, 10, 20} and q = 0.25 the position is 0.5 and
// the result 5. The values must be sorted and at least one must exist, as the size less one would
// wrap around for an empty vector.
double quantileOfSorted(const std::vector<double>& x, double q) {
    const double at = q * static_cast<double>(x.size() - 1);
    const auto below = static_cast<std::size_t>(std::floor(at));
    const std::size_t above = std::min(below + 1, x.size() - 1);
    return x[below] + (at - static_cast<double>(below)) * (x[above] - x[below]);
}

// All groups share one set of bins, so their histograms can be compared bin by bin.
LogRatioBins binsOf(const std::vector<GroupValues>& groups, double logThreshold) {
    std::vector<double> all;
    for (const GroupValues& g : groups)
        for (double v : g.logLikelihoodRatio)
            if (std::isfinite(v)) all.push_back(v);
    LogRatioBins b;
    if (all.empty()) return b;
    std::sort(all.begin(), all.end());
    // The extreme pairs' tails would squeeze the rest into a few bins; they go to the end bins.
    b.low = quantileOfSorted(all, 0.001);
    b.high = quantileOfSorted(all, 0.999);
    // The range is widened if needed so that the threshold lies within it.
    if (std::isfinite(logThreshold)) {
        b.low = std::min(b.low, logThreshold);
        b.high = std::max(b.high, logThreshold);
    }
    // If all values coincide the range would have no width, and binOf would divide by zero.
    if (!(b.high > b.low)) b.high = b.low + 1.0;
    return b;
}

// The distribution of the panel's log LR under relationship 1 (`first`) or 2, in the bins:
// each locus's exact atoms put on a grid of 1/32 of a bin (a sum of L loci then lies within
// about sqrt(L / 12) grid steps of its place), convolved locus by locus, the tails below
// 1e-18 dropped as they go.
std::vector<double> predictedBinShares(const PairsRun& run, bool first, const LogRatioBins& bins) {
    constexpr int kGridPerBin = 32;
    constexpr double kNegligible = 1e-18;
    // The grid step is a fraction of a bin, so the grid depends on the final range and the bins
    // must be settled before this is called.
    const double step = (bins.high - bins.low) / (bins.bins * kGridPerBin);
    // The grid position of the first element of sum; element i stands for a log LR of (start + i)
    // * step.
    std::int64_t start = 0;
    // A single share of 1 at position 0 is the distribution before any locus is added.
    std::vector<double> sum = {1.0}, next, locus;
    for (const LocusData& l : run.loci) {
        const LogRatioAtoms atoms = locusLogRatioAtoms(l, run.parameters);
        if (atoms.size() == 0) continue;
        const auto index = [&](double x) { return static_cast<std::int64_t>(std::llround(x / step)); };
        // Taking the first and last atom as the extremes requires the atoms to be in ascending
        // order of log ratio.
        const std::int64_t low = index(atoms.logRatio.front()), high = index(atoms.logRatio.back());
        locus.assign(static_cast<std::size_t>(high - low + 1), 0.0);
        // The probability of an infinite log LR counts in the total but has no place on the grid,
        // so the finite shares can sum to less than 1. The observed bin counts leave such pairs
        // out as well.
        double total = first ? atoms.prob1Infinite : 0.0;
        for (std::size_t a = 0; a < atoms.size(); ++a) {
            const double p = first ? atoms.prob1[a] : atoms.prob2[a];
            // Atoms that round to the same grid position are added together.
            locus[static_cast<std::size_t>(index(atoms.logRatio[a]) - low)] += p;
            total += p;
        }
        // As shares of the locus's outcomes, whose total is the frequencies' (rounded) sum.
        for (double& p : locus) p /= total;
        // Adding the positions of two distributions of m and n elements gives m + n - 1 possible
        // sums.
        next.assign(sum.size() + locus.size() - 1, 0.0);
        for (std::size_t i = 0; i < sum.size(); ++i) {
            if (sum[i] == 0.0) continue;
            for (std::size_t j = 0; j < locus.size(); ++j) next[i + j] += sum[i] * locus[j];
        }
        std::size_t from = 0, to = next.size();
        while (from + 1 < to && next[from] < kNegligible) ++from;
        while (to > from + 1 && next[to - 1] < kNegligible) --to;
        // The trimming above keeps at least one element, so sum is not empty for the next locus.
        sum.assign(next.begin() + static_cast<std::ptrdiff_t>(from), next.begin() + static_cast<std::ptrdiff_t>(to));
        // The origin moves by the locus's lowest position plus the elements cut from the front:
        // low = -10 with 3 cut moves it by -7.
        start += low + static_cast<std::int64_t>(from);
    }
    std::vector<double> shares(static_cast<std::size_t>(bins.bins), 0.0);
    // Sums outside the range go to the end bins through binOf, as the observed values do.
    for (std::size_t i = 0; i < sum.size(); ++i)
        shares[static_cast<std::size_t>(bins.binOf(static_cast<double>(start + static_cast<std::int64_t>(i)) * step))] += sum[i];
    return shares;
}

// Rejecting empty groups here, before any simulation, lets callRow divide by the group's size.
std::int64_t totalPairs(const CheckRequest& request) {
    std::int64_t total = 0;
    for (const PairGroup& g : request.groups) {
        if (g.count < 1) throw std::invalid_argument("a group of no pairs");
        total += g.count;
    }
    return total;
}

}  // namespace

const char* estimatorLabel(int estimator) { return kEstimatorLabels[estimator]; }

// Values below the range and NaN go to bin 0, those at or above its upper end to the last bin.
// With a range of 0 to 10 and 5 bins, 4 falls in bin 2 and 10 in bin 4.
int LogRatioBins::binOf(double logRatio) const {
    const double at = std::floor((logRatio - low) / (high - low) * bins);
    if (!(at >= 0.0)) return 0;
    return at >= bins ? bins - 1 : static_cast<int>(at);
}

// Returns the first of the run's relationships that matches, or -1; callers treat 0 and 1 as
// relationships 1 and 2.
int relationshipIndex(const RunParameters& run, const Relationship& coefficients) {
    for (std::size_t r = 0; r < run.relationships.size(); ++r)
        if (sameCoefficients(run.relationships[r], coefficients, run.dyadType)) return static_cast<int>(r);
    return -1;
}

// Pair p becomes individuals 2p and 2p + 1, the numbering by which checkPredictions scans the
// pairs again.
PairGenotypes simulatedGenotypes(const CheckRequest& request, const ExecutionSettings& execution) {
    const SimulationSettings& settings = request.simulation;
    const std::int64_t total = totalPairs(request);
    PairGenotypes genotypes(settings.dyad, settings.loci, 2 * total);
    std::vector<std::int64_t> ends;
    // Running totals of the group sizes: counts 3 and 2 give ends 3 and 5.
    for (const PairGroup& g : request.groups) ends.push_back((ends.empty() ? 0 : ends.back()) + g.count);
    const unsigned slots = slotCount(execution.pool);
    std::vector<SimulatedPair> pairs(slots);
    std::vector<SimulationScratch> scratch(slots);
    const int loci = static_cast<int>(settings.loci.size());
    const std::int64_t tasks = (total + kPairsPerTask - 1) / kPairsPerTask;
    // Pairs of different individuals write different words of the genotypes.
    parallelFor(execution.pool, tasks, [&](std::int64_t task, unsigned slot) {
        const std::int64_t end = std::min(total, (task + 1) * kPairsPerTask);
        for (std::int64_t p = task * kPairsPerTask; p < end; ++p) {
            // The first end above p marks its group: with ends 3 and 5, pair 2 belongs to group 0
            // and pair 3 to group 1.
            const auto g = static_cast<std::size_t>(std::upper_bound(ends.begin(), ends.end(), p) - ends.begin());
            SimulatedPair& out = pairs[slot];
            // The number passed is the pair's place among all groups, not within its own, so pairs
            // of different groups get different numbers.
            simulatePair(settings, request.groups[g].pedigree, p, out, scratch[slot]);
            for (int l = 0; l < loci; ++l) {
                genotypes.setCall(2 * p, l, out.first[static_cast<std::size_t>(l)]);
                genotypes.setCall(2 * p + 1, l, out.second[static_cast<std::size_t>(l)]);
            }
        }
    });
    return genotypes;
}

SimulationCheck checkPredictions(const RunResults& results, const CheckRequest& request,
                                 const ExecutionSettings& execution) {
    const PairsRun run = pairsRunOf(results);
    const RunParameters& params = run.parameters;
    // With one locus, the values of that locus stand in for the multilocus ones.
    const LocusResults& panel = results.loci.size() == 1 ? results.perLocus.front() : results.multilocus;
    const double power = valueOf(panel, Measure::Power);
    // Also checks the group sizes, before any of the expensive work.
    const std::int64_t total = totalPairs(request);
    std::vector<EstimatorMoments> moments;
    // The moments do not depend on the simulated pairs, so they are computed once and serve both
    // linkage variants.
    for (const LocusData& l : run.loci) moments.push_back(estimatorMoments(l, params));

    const LogRatioMoments ratioMoments = logRatioMoments(run);
    SimulationCheck check;
    // An estimator counts as used if at least one locus gives it a positive weight; the others get
    // no rows in the estimates table.
    for (std::size_t l = 0; l < run.loci.size(); ++l)
        for (int h = 0; h < 5; ++h)
            if (run.precision[l][static_cast<std::size_t>(h)] > 0.0) check.estimatorUsed[static_cast<std::size_t>(h)] = true;
    std::vector<const char*> linkages = {"unlinked"};
    if (!request.simulation.positions.empty()) linkages.push_back("linked");
    std::vector<CheckRow> calls, estimates;
    // Both variants share this storage: the scan writes every pair's outcome anew, and each
    // variant's rows are made before the next scan.
    std::vector<PairOutcome> outcomes(static_cast<std::size_t>(total));
    for (const char* linkage : linkages) {
        CheckRequest variant = request;
        // Clearing the positions in the copy is what makes a variant unlinked; the caller's
        // request stays as it was.
        if (std::string(linkage) == "unlinked") variant.simulation.positions.clear();
        const PairGenotypes genotypes = simulatedGenotypes(variant, execution);
        const PairScan scan(run, genotypes, ThresholdSettings{}, execution);
        const unsigned slots = slotCount(execution.pool);
        std::vector<std::vector<double>> likelihoods(slots, std::vector<double>(static_cast<std::size_t>(scan.relationships())));
        std::vector<PairScan::PairScratch> scratch(slots);
        const std::int64_t tasks = (total + kPairsPerTask - 1) / kPairsPerTask;
        parallelFor(execution.pool, tasks, [&](std::int64_t task, unsigned slot) {
            const std::int64_t end = std::min(total, (task + 1) * kPairsPerTask);
            for (std::int64_t p = task * kPairsPerTask; p < end; ++p) {
                const PairRow row = scan.pair(2 * p, 2 * p + 1, likelihoods[slot], scratch[slot]);
                PairOutcome& o = outcomes[static_cast<std::size_t>(p)];
                o.logLikelihoodRatio = row.logLikelihoodRatio;
                o.calledFirst = row.call == PairCall::First;
                for (std::size_t h = 0; h < 5; ++h) o.estimates[h] = finiteOr(row.estimates[h]);
                // Only pair 0 stores the threshold, so within a scan a single task writes it.
                if (p == 0) check.logThreshold = row.logThreshold;
            }
        });
        // Groups occupy consecutive ranges of pairs in request order, the same layout
        // simulatedGenotypes uses.
        std::int64_t begin = 0;
        for (const PairGroup& group : request.groups) {
            GroupValues g;
            g.relationship = group.pedigree.name;
            g.linkage = linkage;
            g.coefficients = group.pedigree.coefficients;
            const std::int64_t end = begin + group.count;
            for (std::int64_t p = begin; p < end; ++p) {
                const PairOutcome& o = outcomes[static_cast<std::size_t>(p)];
                g.logLikelihoodRatio.push_back(o.logLikelihoodRatio);
                for (std::size_t h = 0; h < 5; ++h) g.estimates[h].push_back(o.estimates[h]);
            }
            calls.push_back(callRow(g, outcomes, begin, end, params, power));
            logRatioRows(g, params, ratioMoments, calls);
            for (int h = 0; h < 5; ++h)
                if (check.estimatorUsed[static_cast<std::size_t>(h)]) estimateRows(g, h, run, moments, estimates);
            // The rows are made before this move, because it takes the vectors out of g.
            check.values.push_back(std::move(g));
            begin = end;
        }
    }
    // The bins come after all variants, as their range depends on the values of every group.
    check.bins = binsOf(check.values, check.logThreshold);
    // One distribution per relationship, computed at first need and reused by later groups with
    // the same coefficients, linked or not; an empty vector means it is still to be computed.
    std::array<std::vector<double>, 2> predicted;
    for (GroupValues& g : check.values) {
        g.binCounts.assign(static_cast<std::size_t>(check.bins.bins), 0);
        // Non-finite log LRs are not counted, so the bin counts can add up to less than the
        // group's size.
        for (double v : g.logLikelihoodRatio)
            if (std::isfinite(v)) ++g.binCounts[static_cast<std::size_t>(check.bins.binOf(v))];
        const int index = relationshipIndex(params, g.coefficients);
        if (index != 0 && index != 1) continue;
        std::vector<double>& shares = predicted[static_cast<std::size_t>(index)];
        if (shares.empty()) shares = predictedBinShares(run, index == 0, check.bins);
        g.predictedShares = shares;
    }
    // The final order of the rows is calls, estimates, then loci.
    check.rows = std::move(calls);
    check.rows.insert(check.rows.end(), estimates.begin(), estimates.end());
    locusRows(run, request, execution, check.rows);
    return check;
}

}  // namespace velkonar
