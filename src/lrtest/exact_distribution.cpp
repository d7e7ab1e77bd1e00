#include "lrtest/exact_distribution.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <numeric>

#include "genetics/dominant.h"
#include "genetics/outcomes.h"

namespace velkonar {
namespace {

struct Atom {
    double x, p2, p1;
};

// Sorts by log ratio (ties keep their order, so that sums are formed in a fixed order) and
// merges atoms within kSameLogRatio of the first of their run.
LogRatioAtoms mergedAtoms(std::vector<Atom>& atoms, double prob1Infinite) {
    std::stable_sort(atoms.begin(), atoms.end(),
                     [](const Atom& a, const Atom& b) { return a.x < b.x; });
    LogRatioAtoms out;
    out.prob1Infinite = prob1Infinite;
    out.logRatio.reserve(atoms.size());
    out.prob2.reserve(atoms.size());
    out.prob1.reserve(atoms.size());
    std::size_t k = 0;
    while (k < atoms.size()) {
        const double opened = atoms[k].x;
        double p2 = 0.0, p1 = 0.0;
        std::size_t end = k;
        for (; end < atoms.size() && atoms[end].x - opened <= kSameLogRatio; ++end) {
            p2 += atoms[end].p2;
            p1 += atoms[end].p1;
        }
        // The merged atom's log ratio is that of its probabilities, so that P1 = e^x P2 holds.
        out.logRatio.push_back(end - k == 1 ? opened : std::log(p1 / p2));
        out.prob2.push_back(p2);
        out.prob1.push_back(p1);
        k = end;
    }
    return out;
}

}  // namespace

LogRatioAtoms locusLogRatioAtoms(const LocusData& locus, const RunParameters& run) {
    const DyadType dyad = run.dyadType;
    const Relationship& r1 = run.relationships.at(0);
    const Relationship& r2 = run.relationships.at(1);
    std::vector<Atom> atoms;
    double prob1Infinite = 0.0;
    const auto add = [&](const DyadGenotypeProbabilities& t, double m) {
        const double p1 = m * relationshipProbability(dyad, t, r1);
        const double p2 = m * relationshipProbability(dyad, t, r2);
        if (!(p1 > 0.0)) return;
        if (!(p2 > 0.0)) {
            prob1Infinite += p1;
            return;
        }
        atoms.push_back({std::log(p1 / p2), p2, p1});
    };
    if (usesDominantClasses(dyad, locus.dominance)) {
        const std::array<double, 2> p{
            locus.frequencies.empty() ? 1.0 : locus.frequencies[0],
            locus.frequencies.size() > 1 ? locus.frequencies[1] : 0.0};
        const DominantClasses classes = dominantClassTerms(dyad, locus.errorRate, p.data());
        for (int c = 0; c < classes.count; ++c) add(classes.terms[c], 1.0);
    } else {
        atoms.reserve(static_cast<std::size_t>(
            codominantOutcomeCount(dyad, locus.alleleCount, DiploidPairing::Unordered)));
        forEachCodominantOutcome(dyad, locus.alleleCount, locus.errorRate,
                                 locus.frequencies.data(), DiploidPairing::Unordered,
                                 [&](const Outcome& o) { add(o.terms, o.weight); });
    }
    return mergedAtoms(atoms, prob1Infinite);
}

LogRatioAtoms combineLogRatioAtoms(const LogRatioAtoms& a, const LogRatioAtoms& b) {
    std::vector<Atom> atoms;
    atoms.reserve(a.size() * b.size());
    for (std::size_t i = 0; i < a.size(); ++i)
        for (std::size_t j = 0; j < b.size(); ++j)
            atoms.push_back({a.logRatio[i] + b.logRatio[j], a.prob2[i] * b.prob2[j],
                             a.prob1[i] * b.prob1[j]});
    // An infinite ratio at either locus makes the sum infinite.
    double finite1A = 0.0, finite1B = 0.0;
    for (const double p : a.prob1) finite1A += p;
    for (const double p : b.prob1) finite1B += p;
    const double infinite = a.prob1Infinite * (finite1B + b.prob1Infinite) +
                            finite1A * b.prob1Infinite;
    return mergedAtoms(atoms, infinite);
}

AccurateTestValues testOfAtoms(const LogRatioAtoms& atoms, double alpha) {
    AccurateTestValues out;
    const std::size_t n = atoms.size();
    if (n == 0) return out;
    // From the top: the highest atom c whose inclusion would exceed alpha (the lowest atom
    // when none does).
    double above2 = 0.0;
    std::size_t c = n - 1;
    for (;; --c) {
        if (above2 + atoms.prob2[c] > alpha || c == 0) break;
        above2 += atoms.prob2[c];
    }
    // The probabilities under relationship 1 on either side of c, each summed from its far
    // end, so that a false-negative rate near 0 keeps its digits.
    double below1 = 0.0, above1 = atoms.prob1Infinite;
    for (std::size_t k = 0; k < c; ++k) below1 += atoms.prob1[k];
    for (std::size_t k = n - 1; k > c; --k) above1 += atoms.prob1[k];
    const double at1 = atoms.prob1[c];
    out.threshold = std::exp(atoms.logRatio[c]);
    out.falsePositiveRate = above2;
    // 1 - (below + at) when the false-negative side is small (the probabilities under
    // relationship 1 sum to 1), else the sum above.
    out.power = below1 + at1 < 0.5 ? 1.0 - (below1 + at1) : above1;
    const double gamma = std::clamp((alpha - above2) / atoms.prob2[c], 0.0, 1.0);
    out.randomizedPower = std::min(1.0, out.power + gamma * at1);
    return out;
}

namespace {

// The cumulants at `tilt` of atoms whose log probabilities under relationship 2 are given.
Cumulants cumulantsOf(const LogRatioAtoms& atoms, const std::vector<double>& logProb2, double tilt) {
    Cumulants c;
    if (atoms.size() == 0) return c;
    // Weights relative to the largest exponent, so that no term overflows.
    double top = -INFINITY;
    for (std::size_t k = 0; k < atoms.size(); ++k)
        top = std::max(top, logProb2[k] + tilt * atoms.logRatio[k]);
    double m = 0.0, s1 = 0.0, s2 = 0.0;
    for (std::size_t k = 0; k < atoms.size(); ++k) {
        const double w = std::exp(logProb2[k] + tilt * atoms.logRatio[k] - top);
        m += w;
        s1 += w * atoms.logRatio[k];
        s2 += w * atoms.logRatio[k] * atoms.logRatio[k];
    }
    c.value = top + std::log(m);
    c.mean = s1 / m;
    c.variance = std::max(s2 / m - c.mean * c.mean, 0.0);
    return c;
}

std::vector<double> logsOf(const std::vector<double>& p) {
    std::vector<double> out(p.size());
    for (std::size_t k = 0; k < p.size(); ++k) out[k] = std::log(p[k]);
    return out;
}

}  // namespace

Cumulants locusCumulants(const LogRatioAtoms& atoms, double tilt) {
    return cumulantsOf(atoms, logsOf(atoms.prob2), tilt);
}

TailTilt tailTilt(std::span<const LogRatioAtoms> loci, double alpha) {
    std::vector<std::vector<double>> logs;
    logs.reserve(loci.size());
    for (const LogRatioAtoms& a : loci) logs.push_back(logsOf(a.prob2));
    const auto sum = [&](double t) {
        Cumulants total;
        for (std::size_t l = 0; l < loci.size(); ++l) {
            const Cumulants c = cumulantsOf(loci[l], logs[l], t);
            total.value += c.value;
            total.mean += c.mean;
            total.variance += c.variance;
        }
        return total;
    };
    const double root2pi = std::sqrt(2.0 * std::numbers::pi);
    const auto logTail = [&](double t, const Cumulants& k) {
        return k.value - t * k.mean - std::log(std::max(1.0, t * std::sqrt(k.variance) * root2pi));
    };
    const double target = std::log(alpha);
    // The approximate log tail falls with the tilt (its slope is about -t K''(t)): Newton
    // steps kept inside a bracket that halves when a step would leave it.
    double lo = 0.0, hi = 1.0;
    Cumulants k = sum(hi);
    while (hi < 1e3 && logTail(hi, k) > target) {
        lo = hi;
        hi *= 2.0;
        k = sum(hi);
    }
    double t = hi;
    if (logTail(0.0, sum(0.0)) <= target) {
        t = 0.0;
    } else {
        for (int it = 0; it < 100 && hi - lo > 1e-6 * hi; ++it) {
            const double f = logTail(t, k) - target;
            if (f > 0.0)
                lo = t;
            else
                hi = t;
            const double slope = -t * k.variance;
            double next = slope < 0.0 ? t - f / slope : 0.5 * (lo + hi);
            if (!(next > lo && next < hi)) next = 0.5 * (lo + hi);
            if (std::fabs(next - t) < 1e-9 * std::max(t, 1e-3)) break;
            t = next;
            k = sum(t);
        }
    }
    TailTilt out;
    out.tilt = t;
    k = sum(t);
    out.logThreshold = k.mean;
    out.spread = std::sqrt(k.variance);
    // The same approximation for relationship 1 below the threshold: its tilt is t - 1.
    const double down = std::max(1.0 - t, 0.0);
    out.logFalseNegativeRate =
        k.value + (1.0 - t) * k.mean - std::log(std::max(1.0, down * out.spread * root2pi));
    return out;
}

}  // namespace velkonar
