// Reference model of dyad genotype probabilities, computed the slow way: sum over the true
// alleles of the independent genes, average over the equally likely IBD pairings of a
// state, and multiply the typing-error probabilities of every observed gene. Shared by the
// genetics and relationship tests as the independent check of the closed forms.
#pragma once

#include <algorithm>
#include <array>
#include <vector>

#include "common/records.h"
#include "genetics/dyad_probabilities.h"

namespace velkonar::reference {

// Genes in order: DD {1st diploid, 1st diploid, 2nd diploid, 2nd diploid};
// DH {diploid, diploid, haploid}; HH {haploid, haploid}.
inline int geneCount(DyadType dyad) { return static_cast<int>(dyad); }

// One way of tying genes to founders: founder[g] is the independent gene that gene g
// copies. Genes sharing a founder are IBD.
struct Pairing {
    std::array<int, 4> founder{};
    int founders = 0;
};

// The equally likely pairings of IBD state `state` (0, 1 or 2; 2 for DD only).
inline std::vector<Pairing> pairingsOfState(DyadType dyad, int state) {
    switch (dyad) {
        case DyadType::HH:
            if (state == 0) return {{{0, 1}, 2}};
            return {{{0, 0}, 1}};
        case DyadType::DH:
            if (state == 0) return {{{0, 1, 2}, 3}};
            return {{{0, 1, 0}, 2}, {{0, 1, 1}, 2}};  // haploid IBD with either diploid gene
        case DyadType::DD:
            break;
    }
    if (state == 0) return {{{0, 1, 2, 3}, 4}};
    if (state == 1)  // one gene of the first IBD with one gene of the second
        return {{{0, 1, 0, 2}, 3}, {{0, 1, 2, 0}, 3}, {{0, 1, 1, 2}, 3}, {{0, 1, 2, 1}, 3}};
    return {{{0, 1, 0, 1}, 2}, {{0, 1, 1, 0}, 2}};  // both genes, either matching
}

inline double observe(int observed, int truth, int n, double e) {
    return (1.0 - e) * (observed == truth ? 1.0 : 0.0) + e / n;
}

// Probability of the ordered gene observations obs (1-based alleles) under one pairing.
inline double pairingProbability(DyadType dyad, const Pairing& pairing,
                                 const std::array<int, 4>& obs, int n, double e,
                                 const std::vector<double>& p) {
    const int genes = geneCount(dyad);
    std::array<int, 4> truth{1, 1, 1, 1};  // true allele of each founder, an odometer
    double total = 0.0;
    for (;;) {
        double w = 1.0;
        for (int f = 0; f < pairing.founders; ++f) w *= p[truth[f] - 1];
        for (int g = 0; g < genes; ++g) w *= observe(obs[g], truth[pairing.founder[g]], n, e);
        total += w;
        int f = 0;
        while (f < pairing.founders && truth[f] == n) truth[f++] = 1;
        if (f == pairing.founders) break;
        ++truth[f];
    }
    return total;
}

// P_s of ordered gene observations: the average over the pairings of state s.
inline double orderedObservationProbability(DyadType dyad, int state,
                                            const std::array<int, 4>& obs, int n, double e,
                                            const std::vector<double>& p) {
    const std::vector<Pairing> pairings = pairingsOfState(dyad, state);
    double sum = 0.0;
    for (const Pairing& pr : pairings) sum += pairingProbability(dyad, pr, obs, n, e, p);
    return sum / static_cast<double>(pairings.size());
}

// P_s of an observed dyad genotype: every diploid genotype is unordered, so a
// heterozygote is observed in either order.
inline double genotypeProbability(DyadType dyad, int state, const std::array<int, 4>& g,
                                  int n, double e, const std::vector<double>& p) {
    std::vector<std::array<int, 4>> orders;
    auto orderingsOf = [](int a, int b) {
        std::vector<std::array<int, 2>> v{{a, b}};
        if (a != b) v.push_back({b, a});
        return v;
    };
    switch (dyad) {
        case DyadType::HH:
            orders.push_back({g[0], g[1], 0, 0});
            break;
        case DyadType::DH:
            for (auto d : orderingsOf(g[0], g[1])) orders.push_back({d[0], d[1], g[2], 0});
            break;
        case DyadType::DD:
            for (auto d1 : orderingsOf(g[0], g[1]))
                for (auto d2 : orderingsOf(g[2], g[3])) orders.push_back({d1[0], d1[1], d2[0], d2[1]});
            break;
    }
    double sum = 0.0;
    for (const auto& o : orders) sum += orderedObservationProbability(dyad, state, o, n, e, p);
    return sum;
}

// The three state probabilities P_0, P_1, P_2 (P_2 = P_0 outside DD).
struct StateProbabilities {
    double p0 = 0.0, p1 = 0.0, p2 = 0.0;
    DyadGenotypeProbabilities terms() const { return {p0, p1 - p0, p2 - p0}; }
    double scale() const { return std::max({p0, p1, p2}); }
};

inline StateProbabilities stateProbabilities(DyadType dyad, const std::array<int, 4>& g, int n,
                                             double e, const std::vector<double>& p) {
    StateProbabilities s;
    s.p0 = genotypeProbability(dyad, 0, g, n, e, p);
    s.p1 = genotypeProbability(dyad, 1, g, n, e, p);
    s.p2 = dyad == DyadType::DD ? genotypeProbability(dyad, 2, g, n, e, p) : s.p0;
    return s;
}

}  // namespace velkonar::reference
