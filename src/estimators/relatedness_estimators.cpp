/*
 * Computes up to five relatedness estimates for a pair from its alleles or, at dominant loci, from
 * its phenotypes. prepareEstimatorConstants must run first for a locus: it does work that depends
 * on the frequencies alone, including the LL and W values of each DD sharing category, which
 * relatednessEstimates then looks up. Dispatch goes by marker type first and by dyad type second.
 * Estimates that do not exist stay empty, and estimatorsDefined tells the same from the constants
 * without a genotype. Allele numbers start at 1, hence the p[x - 1] lookups.
 */
#include "estimators/relatedness_estimators.h"

#include <cmath>

namespace velkonar {

namespace {

constexpr double kEqualFrequencyGuard = 1e-300;
constexpr double kVanishingWangTerm = 1e-50;

double delta(int x, int y) { return x == y ? 1.0 : 0.0; }

// matches counts the equal pairs among the four cross comparisons. Identity must be tested first:
// 1,2 against 1,2 has matches 2, just as 1,1 against 1,2 does, but only the latter is
// HomozygoteShares. 1,2 against 1,3 has 1.
WangCategory ddCategory(int i, int j, int k, int l, int matches) {
    if ((i == k && j == l) || (i == l && j == k)) return WangCategory::Identical;
    if (matches == 2) return WangCategory::HomozygoteShares;
    if (matches == 1) return WangCategory::OneShared;
    return WangCategory::NoneShared;
}

// Ritland's T: over the alleles present in both individuals, copies in each over p.
double ritlandSum(int i, int j, int k, int l, const double* p) {
    const double cx = i == j ? 2.0 : 1.0;
    const double cy = k == l ? 2.0 : 1.0;
    double t = 0.0;
    // Ordering the alleles visits each distinct one once. 1,1 against 1,2 with p1 = 0.5 gives 2 *
    // 1 / 0.5 = 4; without the hi != lo test a homozygote would be counted twice.
    const int lo = i < j ? i : j, hi = i < j ? j : i;
    if (lo == k || lo == l) t += cx * cy / p[lo - 1];
    if (hi != lo && (hi == k || hi == l)) t += cx * cy / p[hi - 1];
    return t;
}

// One diploid's half of the Queller & Goodnight DD estimate.
double quellerGoodnightHalf(double matches, int x1, int x2, const double* p) {
    const double px = p[x1 - 1], py = p[x2 - 1];
    return 0.5 * (matches / 2.0 - px - py) / (1.0 + delta(x1, x2) - px - py);
}

EstimateSet ddCodominant(const EstimatorConstants& ec, int i, int j, int k, int l) {
    const double* p = ec.frequencies.data();
    const int n = ec.alleleCount;
    const int matches = (i == k) + (i == l) + (j == k) + (j == l);
    const auto category = static_cast<int>(ddCategory(i, j, k, l, matches));
    EstimateSet out;
    out[LL] = ec.ddLynchLi[category];
    // With two alleles a heterozygote has px + py = 1, and quellerGoodnightHalf would divide by
    // zero.
    if (n != 2) {
        const double m = matches;
        out[QG] = quellerGoodnightHalf(m, i, j, p) + quellerGoodnightHalf(m, k, l, p);
    }
    out[R] = (ritlandSum(i, j, k, l, p) / 4.0 - 1.0) * 2.0 / (n - 1);
    // A heterozygote at two frequencies of 0.5 makes the denominator 1 - 4 * 0.25 = 0. Otherwise
    // each individual serves as the reference once and the two results are averaged.
    if (!ec.equalPair) {
        const double pi = p[i - 1], pj = p[j - 1], pk = p[k - 1], pl = p[l - 1];
        const double first = (pi * (delta(j, k) + delta(j, l)) +
                              pj * (delta(i, k) + delta(i, l)) - 4.0 * pi * pj) /
                             ((1.0 + delta(i, j)) * (pi + pj) - 4.0 * pi * pj);
        const double second = (pk * (delta(i, l) + delta(j, l)) +
                               pl * (delta(i, k) + delta(j, k)) - 4.0 * pk * pl) /
                              ((1.0 + delta(k, l)) * (pk + pl) - 4.0 * pk * pl);
        out[LR] = 0.5 * first + 0.5 * second;
    }
    out[W] = ec.ddWang[category];
    return out;
}

EstimateSet haploidPair(const EstimatorConstants& ec, int i, int j) {
    const double* p = ec.frequencies.data();
    const int n = ec.alleleCount;
    const double pi = p[i - 1];
    EstimateSet out;
    if (i == j) {
        out[LL] = 1.0;
        out[QG] = 1.0;
        out[R] = (1.0 - pi) / ((n - 1) * pi);
        return out;
    }
    const double pj = p[j - 1];
    out[LL] = ec.lynchLiNoneShared;
    out[QG] = -0.5 * (pi / (1.0 - pi) + pj / (1.0 - pj));
    out[R] = -1.0 / (n - 1);
    return out;
}

// Alleles i and j belong to the diploid, k to the haploid; the formulas depend on whether the
// haploid matches a homozygote, one allele of a heterozygote, or neither. Values are on the
// undoubled scale: estimatorPrecision and estimatorMoments double them before comparing with the
// IBD coefficient.
EstimateSet dhCodominant(const EstimatorConstants& ec, int i, int j, int k) {
    const double* p = ec.frequencies.data();
    const int n = ec.alleleCount;
    const bool equalPair = ec.equalPair;
    const double pk = p[k - 1];
    EstimateSet out;
    if (i == j && k == i) {
        out[LL] = 1.0;
        out[QG] = n > 2 ? 0.75 : 1.0;
        out[R] = (1.0 - pk) / ((n - 1) * pk);
        out[LR] = equalPair ? 1.0 : 0.75;
        return out;
    }
    if (i != j && (k == i || k == j)) {
        const double po = p[(k == i ? j : i) - 1];
        const double z = (1.0 - 2.0 * pk) / (1.0 - pk);
        out[LL] = ec.dhLynchLiOneShared;
        out[QG] = n > 2 ? z / 4.0 + 0.25 : z / 2.0;
        out[R] = (1.0 - 2.0 * pk) / ((2.0 * n - 2.0) * pk);
        // Two frequencies of 0.5 would make the first fraction 0 / 0; z is 0 as well, so the
        // estimate is set to 0.
        out[LR] = equalPair ? 0.0
                            : 0.5 * (1.0 - 2.0 * pk) * po / (pk + po - 4.0 * pk * po) + z / 4.0;
        return out;
    }
    // The haploid carries neither of the diploid's alleles.
    const double pi = p[i - 1], pj = p[j - 1];
    const double t = pk / (1.0 - pk);
    const double homozygousShare = -pi / (4.0 * (1.0 - pi)) - t / 2.0;
    out[LL] = ec.lynchLiNoneShared;
    if (n == 2)
        out[QG] = -t;
    else if (i == j)
        out[QG] = homozygousShare;
    else
        out[QG] = -(pi + pj) / (4.0 * (1.0 - pi - pj)) - t / 2.0;
    out[R] = -1.0 / (n - 1);
    // Replaces the -0.25 - 0.5 = -0.75 that homozygousShare gives at two frequencies of 0.5.
    if (equalPair)
        out[LR] = -1.0;
    else if (i == j)
        out[LR] = homozygousShare;
    else
        out[LR] = -pi * pj / (pi + pj - 4.0 * pi * pj) - t / 2.0;
    return out;
}

Phenotype phenotypeOf(int a1, int a2) {
    return a1 == 1 && a2 == 1 ? Phenotype::Recessive : Phenotype::Dominant;
}

}  // namespace

FrequencyPowerSums frequencyPowerSums(std::span<const double> frequencies) {
    FrequencyPowerSums s;
    if (frequencies.empty()) return s;
    const double p1 = frequencies[0];
    s.s2 = p1 * p1;
    s.s3 = p1 * p1 * p1;
    s.s4 = p1 * p1 * p1 * p1;
    for (std::size_t a = 1; a < frequencies.size(); ++a) {
        const double p = frequencies[a];
        s.s2 += p * p;
        s.s3 += p * p * p;
        s.s4 += p * p * p * p;
    }
    return s;
}

WangConstants wangConstants(int alleleCount, const FrequencyPowerSums& sums) {
    const double s2 = sums.s2, s3 = sums.s3, s4 = sums.s4;
    WangConstants k;
    // b, d and f are the chances that two unrelated diploids, alleles drawn independently, fall
    // into Identical, HomozygoteShares and OneShared. At frequencies 0.5 and 0.5, b = 0.375 and d
    // = 0.5.
    k.b = 2.0 * s2 * s2 - s4;
    k.c = s2 - 2.0 * s2 * s2 + s4;
    k.d = 4.0 * (s3 - s4);
    k.e = 2.0 * (s2 - 3.0 * s3 + 2.0 * s4);
    // OneShared takes at least three alleles, so here the general formulas for f and g come to
    // zero but for rounding. Each term of V has a factor f or g; a tiny nonzero value keeps
    // wangEstimate from dividing zero by zero, as numerator and V shrink together.
    if (alleleCount == 2) {
        k.f = kVanishingWangTerm;
        k.g = kVanishingWangTerm;
    } else {
        k.f = 4.0 * (s2 - s2 * s2 - 2.0 * s3 + 2.0 * s4);
        k.g = 1.0 - 7.0 * s2 + 4.0 * s2 * s2 + 10.0 * s3 - 8.0 * s4;
    }
    k.v = k.b - 1.0;
    k.w = k.b + k.d - 1.0;
    k.u = (k.b + k.f - 1.0) * k.e * k.e;
    const double c = k.c, d = k.d, e = k.e, f = k.f, g = k.g;
    const double v = k.v, w = k.w, u = k.u;
    k.V = d * v * g * (g * w - 2.0 * f * (c + e)) +
          f * (v * (u - 2.0 * c * d * e) + c * c * d * (d + f));
    return k;
}

double wangEstimate(WangCategory category, const WangConstants& k) {
    // At most one indicator is 1, and all three are 0 for NoneShared. phi estimates k1 and
    // twoPairs k2, hence the k1/2 + k2 form of the result.
    const double I = category == WangCategory::Identical ? 1.0 : 0.0;
    const double H = category == WangCategory::HomozygoteShares ? 1.0 : 0.0;
    const double E = category == WangCategory::OneShared ? 1.0 : 0.0;
    const double b = k.b, c = k.c, d = k.d, e = k.e, f = k.f, g = k.g;
    const double v = k.v, w = k.w, u = k.u, V = k.V;
    const double y = -v * ((E + I - 1.0) * e + (E + H) * c + g * (H + I - 1.0));
    const double z = v * v * H * e + d * d * (I - 1.0) * c;
    const double phi =
        (f * (f * (e * v * H + (I - 1.0) * c * d) + d * y + z) + E * d * g * v * w) / V;
    const double twoPairs =
        (d * g *
             (g * w * (b - I) + w * c * E +
              f * (2.0 * ((I - b) * e - b * c) + (1.0 - H + I) * c)) +
         f * (c * (d * c * (f + d - E - H) +
                   e * ((I - 2.0 * b - E) * d + (b + f) * H + d - H)) +
              (b - I) * u)) /
        V;
    return phi / 2.0 + twoPairs;
}

double wangEstimate(WangCategory category, int alleleCount, const FrequencyPowerSums& sums) {
    return wangEstimate(category, wangConstants(alleleCount, sums));
}

EstimatorConstants prepareEstimatorConstants(DyadType dyad, int dominance,
                                             std::span<const double> frequencies) {
    EstimatorConstants ec;
    ec.dyad = dyad;
    ec.alleleCount = static_cast<int>(frequencies.size());
    ec.dominant = dominance != 1 && dyad != DyadType::HH && ec.alleleCount >= 2;
    ec.frequencies = frequencies;
    ec.sums = frequencyPowerSums(frequencies);
    // The count test comes first so that frequencies[1] is read only when it exists.
    ec.equalPair = ec.alleleCount == 2 &&
                   std::fabs(frequencies[0] - frequencies[1]) < kEqualFrequencyGuard;
    const double s2 = ec.sums.s2;
    ec.lynchLiNoneShared = -s2 / (1.0 - s2);
    ec.dhLynchLiOneShared = (0.5 - s2) / (1.0 - s2);

    // Similarity of each sharing category; S0 is the similarity expected of unrelated pairs.
    const double s0 = 2.0 * s2 - ec.sums.s3;
    // Entries are indexed by WangCategory, so their order is tied to that enum. With frequencies
    // 0.5 and 0.5, s0 = 1 - 0.25 = 0.75, and similarities 1, 0.75, 0.5 and 0 become 1, 0, -1 and
    // -3.
    constexpr std::array<double, 4> kSimilarity{1.0, 0.75, 0.5, 0.0};
    ec.wang = wangConstants(ec.alleleCount, ec.sums);
    for (int c = 0; c < 4; ++c) {
        ec.ddLynchLi[c] = (kSimilarity[c] - s0) / (1.0 - s0);
        ec.ddWang[c] = wangEstimate(static_cast<WangCategory>(c), ec.wang);
    }
    if (ec.dominant) {
        const double p = frequencies[0];
        // Chance that two unrelated diploids show the same phenotype, p^4 + (1 - p^2)^2
        // rearranged: 0.625 at p = 0.5, which makes ddDominantDifferent -0.625 / 0.375, about
        // -1.67.
        const double sameShare = 1.0 - 2.0 * p * p * (1.0 - p * p);
        ec.ddDominantSame = 1.0;
        ec.ddDominantDifferent = -sameShare / (1.0 - sameShare);
    }
    return ec;
}

DominantObservation dominantClassObservation(DyadType dyad, int index) {
    DominantObservation o;
    if (dyad == DyadType::DD) {
        // The class of one dominant individual stands for both orders.
        o.diploid1 = index == 2 ? Phenotype::Dominant : Phenotype::Recessive;
        o.diploid2 = index == 0 ? Phenotype::Recessive : Phenotype::Dominant;
        return o;
    }
    // Indices 0 to 3 run recessive with 1, dominant with 1, recessive with 2, dominant with 2.
    // Callers pair them with dominantClassTerms by index, so both must keep one order.
    o.diploid1 = index % 2 == 0 ? Phenotype::Recessive : Phenotype::Dominant;
    o.haploidAllele = index < 2 ? 1 : 2;
    return o;
}

EstimateSet relatednessEstimates(const EstimatorConstants& ec, const DominantObservation& o) {
    EstimateSet out;
    if (ec.dyad == DyadType::DD) {
        out[LL] = o.diploid1 == o.diploid2 ? ec.ddDominantSame : ec.ddDominantDifferent;
        return out;
    }
    const double p = ec.frequencies[0];
    const bool matching = (o.diploid1 == Phenotype::Recessive && o.haploidAllele == 1) ||
                          (o.diploid1 == Phenotype::Dominant && o.haploidAllele == 2);
    const double s = matching ? 1.0 : 0.0;
    // Needs 0 < p < 1. At p = 0.5 a match gives 0.375 / 0.5 + 0.25 = 1 and a mismatch -0.625 / 0.5
    // + 0.25 = -1.
    out[LL] = (s - 1.0 + p - p * p * p) / (4.0 * p * p * (1.0 - p)) + 0.25;
    return out;
}

EstimateSet relatednessEstimates(const EstimatorConstants& ec, const ObservedAlleles& g) {
    if (ec.dominant) {
        DominantObservation o;
        o.diploid1 = phenotypeOf(g.allele1, g.allele2);
        o.diploid2 = phenotypeOf(g.allele3, g.allele4);
        o.haploidAllele = g.allele3;
        return relatednessEstimates(ec, o);
    }
    switch (ec.dyad) {
        case DyadType::HH:
            return haploidPair(ec, g.allele1, g.allele2);
        case DyadType::DH:
            return dhCodominant(ec, g.allele1, g.allele2, g.allele3);
        case DyadType::DD:
            break;
    }
    return ddCodominant(ec, g.allele1, g.allele2, g.allele3, g.allele4);
}

std::array<bool, 5> estimatorsDefined(const EstimatorConstants& ec) {
    if (ec.dominant) return {true, false, false, false, false};
    switch (ec.dyad) {
        case DyadType::HH:
            return {true, true, true, false, false};
        case DyadType::DH:
            return {true, true, true, true, false};
        case DyadType::DD:
            break;
    }
    // These conditions repeat those under which ddCodominant fills QG and LR. If they drift apart,
    // estimatorPrecision either divides by a sum that stayed 0 or reports a computed estimator as
    // undefined.
    return {true, ec.alleleCount != 2, true, !ec.equalPair, true};
}

}  // namespace velkonar
