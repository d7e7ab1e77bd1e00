// Probability of an observed dyad genotype at one locus under each IBD state, with
// typing errors (Hardy-Weinberg proportions, no inbreeding).
#pragma once

#include "common/records.h"

namespace velkonar {

// The three terms of one observed dyad genotype G. Under a relationship the probability
// of G is  DD: T0 + k1*T1 + k2*T2,  DH: T0 + k1*T1,  HH: T0 + k2*T1.
struct DyadGenotypeProbabilities {
    double probNoIbd = 0.0;    // T0 = P(G | no gene IBD)
    double deltaOneIbd = 0.0;  // T1 = P(G | IBD state 1) - T0
    double deltaTwoIbd = 0.0;  // T2 = P(G | IBD state 2) - T0 (DD only, else 0)
};

inline DyadGenotypeProbabilities& operator+=(DyadGenotypeProbabilities& a,
                                             const DyadGenotypeProbabilities& b) {
    a.probNoIbd += b.probNoIbd;
    a.deltaOneIbd += b.deltaOneIbd;
    a.deltaTwoIbd += b.deltaTwoIbd;
    return a;
}

inline DyadGenotypeProbabilities scaled(const DyadGenotypeProbabilities& a, double f) {
    return {a.probNoIbd * f, a.deltaOneIbd * f, a.deltaTwoIbd * f};
}

namespace detail {

struct ErrorModel {
    double a;  // 1 - e
    double c;  // e / n
    double g;  // a^2
    double q(double p) const { return c + a * p; }
};

inline DyadGenotypeProbabilities haploidPair(int i, int j, const ErrorModel& m,
                                             const double* p) {
    const double pi = p[i - 1];
    const double qi = m.q(pi);
    if (i == j) return {qi * qi, m.g * pi * (1.0 - pi), 0.0};
    const double pj = p[j - 1];
    return {qi * m.q(pj), -m.g * pi * pj, 0.0};
}

inline DyadGenotypeProbabilities diploidHaploid(int i, int j, int k, const ErrorModel& m,
                                                const double* p) {
    const double g = m.g;
    if (i == j) {
        const double pi = p[i - 1], qi = m.q(pi);
        if (k == i) return {qi * qi * qi, g * pi * (1.0 - pi) * qi, 0.0};
        const double pk = p[k - 1], qk = m.q(pk);
        return {qi * qi * qk, -g * pi * pk * qi, 0.0};
    }
    if (k == i || k == j) {
        const int s = k, t = (k == i) ? j : i;
        const double ps = p[s - 1], qs = m.q(ps), pt = p[t - 1], qt = m.q(pt);
        return {2.0 * qs * qs * qt, -g * ps * (pt * qs - qt + ps * qt), 0.0};
    }
    const double pi = p[i - 1], qi = m.q(pi), pj = p[j - 1], qj = m.q(pj);
    const double pk = p[k - 1], qk = m.q(pk);
    return {2.0 * qi * qj * qk, -g * pk * (pj * qi + pi * qj), 0.0};
}

// Cases 4 (u == v, h = 2) and 5 (h = 1) share one form: one individual homozygous for s,
// the other {u, v}, with u, v both different from s.
inline DyadGenotypeProbabilities homozygoteVersusOther(int s, int u, int v, int h,
                                                       const ErrorModel& m, const double* p) {
    const double ps = p[s - 1], qs = m.q(ps), pu = p[u - 1], qu = m.q(pu);
    const double pv = p[v - 1], qv = m.q(pv);
    const double g = m.g;
    const double t1 = -g * ps * qs * (pv * qu + pu * qv) / h;
    return {(3 - h) * qs * qs * qu * qv, t1, 2.0 * (t1 + g * g * ps * ps * pu * pv / h)};
}

inline DyadGenotypeProbabilities threeAndOne(int s, int t, const ErrorModel& m,
                                             const double* p) {
    const double ps = p[s - 1], qs = m.q(ps), pt = p[t - 1], qt = m.q(pt);
    const double w = m.g * ps;
    const double t1 = w * qs * (qt - ps * qt - pt * qs);
    return {2.0 * qs * qs * qs * qt, t1, 2.0 * (t1 - (1.0 - ps) * pt * w * w)};
}

inline DyadGenotypeProbabilities diploidPair(int a1, int a2, int a3, int a4,
                                             const ErrorModel& m, const double* p) {
    const double a = m.a, c = m.c, g = m.g;
    const bool hom1 = a1 == a2, hom2 = a3 == a4;
    if (hom1 && hom2) {
        if (a1 == a3) {  // all four equal
            const double pi = p[a1 - 1], qi = m.q(pi);
            const double mm = g * pi * (1.0 - pi);
            return {qi * qi * qi * qi, qi * qi * mm, mm * mm + 2.0 * qi * qi * mm};
        }
        return homozygoteVersusOther(a1, a3, a3, 2, m, p);
    }
    if (hom1) {
        if (a3 == a1 || a4 == a1) return threeAndOne(a1, a3 == a1 ? a4 : a3, m, p);
        return homozygoteVersusOther(a1, a3, a4, 1, m, p);
    }
    if (hom2) {
        if (a1 == a3 || a2 == a3) return threeAndOne(a3, a1 == a3 ? a2 : a1, m, p);
        return homozygoteVersusOther(a3, a1, a2, 1, m, p);
    }
    if ((a1 == a3 && a2 == a4) || (a1 == a4 && a2 == a3)) {  // same heterozygous genotype
        const double pi = p[a1 - 1], qi = m.q(pi), pj = p[a2 - 1], qj = m.q(pj);
        const double pij = pi + pj, pp = pi * pj;
        const double t1 = g * (c * (c * pij + 4.0 * a * pp) * (1.0 - pij) +
                               (pij - 4.0 * pp) * g * pp);
        return {4.0 * qi * qi * qj * qj, t1,
                2.0 * (t1 + g * g * pp * (1.0 - pij + 2.0 * pp))};
    }
    int s = 0, u = 0, v = 0;
    if (a1 == a3) {
        s = a1; u = a2; v = a4;
    } else if (a1 == a4) {
        s = a1; u = a2; v = a3;
    } else if (a2 == a3) {
        s = a2; u = a1; v = a4;
    } else if (a2 == a4) {
        s = a2; u = a1; v = a3;
    }
    if (s != 0) {  // two heterozygotes sharing exactly one allele
        const double ps = p[s - 1], qs = m.q(ps), pu = p[u - 1], qu = m.q(pu);
        const double pv = p[v - 1], qv = m.q(pv);
        const double puv = pu * pv;
        const double t1 = -g * (c * c * ((ps + pu) * (ps + pv) - ps) -
                                a * c * ps * ((pu + pv) * (1.0 - 2.0 * ps) - 4.0 * puv) -
                                g * ps * (1.0 - 4.0 * ps) * puv);
        return {4.0 * qs * qs * qu * qv, t1, 2.0 * (t1 - g * g * ps * (1.0 - 2.0 * ps) * puv)};
    }
    // four different alleles
    const double pi = p[a1 - 1], qi = m.q(pi), pj = p[a2 - 1], qj = m.q(pj);
    const double pk = p[a3 - 1], qk = m.q(pk), pl = p[a4 - 1], ql = m.q(pl);
    const double t1 = -g * (pi * qj + pj * qi) * (pk * ql + pl * qk);
    return {4.0 * qi * qj * qk * ql, t1, 2.0 * (t1 + 2.0 * g * g * pi * pj * pk * pl)};
}

}  // namespace detail

// Terms of the observed dyad genotype (allele1..allele4), 1-based allele numbers.
// DD: {allele1, allele2} first diploid, {allele3, allele4} second diploid.
// DH: {allele1, allele2} the diploid, allele3 the haploid; allele4 ignored.
// HH: allele1, allele2 the two haploids; allele3, allele4 ignored.
// Each observed gene shows its true allele with probability 1 - e, otherwise an allele
// drawn uniformly from all n alleles. Symmetric in the order of a diploid's alleles and
// (DD) of the two individuals. Constant time; validates nothing (alleles must lie in 1..n).
inline DyadGenotypeProbabilities dyadGenotypeProbabilities(DyadType dyad, int allele1,
                                                           int allele2, int allele3,
                                                           int allele4, int alleleCount,
                                                           double errorRate,
                                                           const double* frequencies) {
    const double a = 1.0 - errorRate;
    const detail::ErrorModel m{a, errorRate / alleleCount, a * a};
    switch (dyad) {
        case DyadType::HH:
            return detail::haploidPair(allele1, allele2, m, frequencies);
        case DyadType::DH:
            return detail::diploidHaploid(allele1, allele2, allele3, m, frequencies);
        case DyadType::DD:
            break;
    }
    return detail::diploidPair(allele1, allele2, allele3, allele4, m, frequencies);
}

// Probability of an outcome with terms t under relationship r for the dyad type.
inline double relationshipProbability(DyadType dyad, const DyadGenotypeProbabilities& t,
                                      const Relationship& r) {
    switch (dyad) {
        case DyadType::DD:
            return t.probNoIbd + r.ibdCoefficient1 * t.deltaOneIbd +
                   r.ibdCoefficient2 * t.deltaTwoIbd;
        case DyadType::DH:
            return t.probNoIbd + r.ibdCoefficient1 * t.deltaOneIbd;
        case DyadType::HH:
            break;
    }
    return t.probNoIbd + r.ibdCoefficient2 * t.deltaOneIbd;
}

}  // namespace velkonar
