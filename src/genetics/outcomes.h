// The enumerations of observable dyad genotypes at a codominant locus that every analysis
// shares, in their fixed order. The order is part of the results (sums are formed in it).
#pragma once

#include "genetics/dyad_probabilities.h"

namespace velkonar {

// One observed dyad genotype with its weight: the number of ordered observations it
// stands for (2 for a pair that stands also for its mirror image).
struct Outcome {
    int allele1 = 0, allele2 = 0, allele3 = 0, allele4 = 0;
    double weight = 1.0;
    DyadGenotypeProbabilities terms;
};

// How DD genotype pairs are visited.
enum class DiploidPairing {
    // Each unordered pair of genotypes once: for the first genotype {i, j}, i <= j, first
    // every {k, l} with k > i, l >= k (weight 2), then every {i, l} with l > j (weight 2),
    // then {i, j} itself (weight 1).
    Unordered,
    // Every ordered pair of genotypes {i, j}, {k, l} (i <= j, k <= l), weight 1.
    Ordered,
};

// Calls visit(const Outcome&) for every outcome of a locus read as codominant:
//  DD: as `pairing` says;  DH: diploid {i, j} (i <= j), haploid allele h = 1..n, weight 1;
//  HH: alleles i <= j, weight 2 when i != j, else 1.
// Allele numbers are 1-based; frequencies[0] is allele 1. Allocates nothing.
template <typename Visit>
void forEachCodominantOutcome(DyadType dyad, int n, double errorRate, const double* frequencies,
                              DiploidPairing pairing, Visit&& visit) {
    Outcome o;
    auto emit = [&](int a1, int a2, int a3, int a4, double w) {
        o.allele1 = a1;
        o.allele2 = a2;
        o.allele3 = a3;
        o.allele4 = a4;
        o.weight = w;
        o.terms = dyadGenotypeProbabilities(dyad, a1, a2, a3, a4, n, errorRate, frequencies);
        visit(static_cast<const Outcome&>(o));
    };
    switch (dyad) {
        case DyadType::HH:
            for (int i = 1; i <= n; ++i)
                for (int j = i; j <= n; ++j) emit(i, j, 0, 0, i == j ? 1.0 : 2.0);
            return;
        case DyadType::DH:
            for (int i = 1; i <= n; ++i)
                for (int j = i; j <= n; ++j)
                    for (int h = 1; h <= n; ++h) emit(i, j, h, 0, 1.0);
            return;
        case DyadType::DD:
            break;
    }
    for (int i = 1; i <= n; ++i) {
        for (int j = i; j <= n; ++j) {
            if (pairing == DiploidPairing::Ordered) {
                for (int k = 1; k <= n; ++k)
                    for (int l = k; l <= n; ++l) emit(i, j, k, l, 1.0);
                continue;
            }
            for (int k = i + 1; k <= n; ++k)
                for (int l = k; l <= n; ++l) emit(i, j, k, l, 2.0);
            for (int l = j + 1; l <= n; ++l) emit(i, j, i, l, 2.0);
            emit(i, j, i, j, 1.0);
        }
    }
}

// Number of outcomes forEachCodominantOutcome visits.
inline long long codominantOutcomeCount(DyadType dyad, long long n, DiploidPairing pairing) {
    const long long genotypes = n * (n + 1) / 2;
    switch (dyad) {
        case DyadType::HH:
            return genotypes;
        case DyadType::DH:
            return genotypes * n;
        case DyadType::DD:
            break;
    }
    return pairing == DiploidPairing::Ordered ? genotypes * genotypes
                                              : genotypes * (genotypes + 1) / 2;
}

}  // namespace velkonar
