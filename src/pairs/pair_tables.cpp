/*
 * Builds one locus's lookup table over ordered pairs of states: whether the pair is a dyad of the
 * run, its log likelihood under each relationship, and five relatedness estimates. The shorter
 * overload lists all the states and hands them to the other, which does the work. For each dyad
 * the genotype probabilities are computed once, then combined per relationship, with the estimates
 * taken from the same alleles. Position 0 of the state list is never evaluated, so its row and
 * column stay marked as no dyad.
 */
#include "pairs/pair_tables.h"

#include <array>
#include <cmath>
#include <limits>
#include <span>

#include "estimators/relatedness_estimators.h"
#include "genetics/dominant.h"
#include "genetics/dyad_probabilities.h"
#include "pairs/pair_genotypes.h"

namespace velkonar {

namespace {

// The genotypes a dominant phenotype stands for.
struct PhenotypeGenotypes {
    // Only the first count entries of genotype are filled; readers must stop there.
    int count = 0;
    std::array<std::array<int, 2>, 2> genotype{};
};

// State 1 stands for genotype 1/1 alone. Any other state is read as the dominant phenotype, which
// hides whether the genotype is 1/2 or 2/2.
PhenotypeGenotypes genotypesOfPhenotype(int state) {
    if (state == 1) return {1, {{{1, 1}, {0, 0}}}};
    return {2, {{{1, 2}, {2, 2}}}};
}

}  // namespace

// Lists the states as 0, 1, 2 and so on, so that table positions equal state numbers.
LocusPairTable buildLocusPairTable(const LocusData& locus, const RunParameters& run) {
    std::vector<int> every(static_cast<std::size_t>(locusStates(run.dyadType, locus).count()));
    for (std::size_t k = 0; k < every.size(); ++k) every[k] = static_cast<int>(k);
    return buildLocusPairTable(locus, run, every);
}

// Table indices are positions in the list, not state numbers, and the first listed element only
// holds place 0. With S = 4 and R = 3, positions (2, 3) give entry 11, log likelihoods 33 to 35
// and estimates 55 to 59.
LocusPairTable buildLocusPairTable(const LocusData& locus, const RunParameters& run,
                                   std::span<const int> listed) {
    const DyadType dyad = run.dyadType;
    const int S = static_cast<int>(listed.size());
    const int R = static_cast<int>(run.relationships.size());
    LocusPairTable t;
    t.states = S;
    t.relationships = R;
    const auto entries = static_cast<std::size_t>(S) * static_cast<std::size_t>(S);
    // These values remain for pairs that are no dyad: a log likelihood of 0 adds nothing to a sum,
    // and a NaN estimate is skipped by PairScan::pair().
    t.dyad.assign(entries, 0);
    t.logLikelihood.assign(entries * static_cast<std::size_t>(R), 0.0);
    t.estimate.assign(entries * 5, std::numeric_limits<double>::quiet_NaN());

    const bool dominant = usesDominantClasses(dyad, locus.dominance);
    const int n = dominant ? 2 : locus.alleleCount;
    // A dominant locus left with one allele reads the missing frequency as 0, as its
    // likelihood-ratio table does.
    std::vector<double> p = locus.frequencies;
    if (dominant && p.size() < 2) p.resize(2, 0.0);
    const EstimatorConstants ec = prepareEstimatorConstants(dyad, locus.dominance, locus.frequencies);
    const double estimateScale = dyad == DyadType::DH ? 2.0 : 1.0;
    // With fewer than two alleles no estimator is called and the estimates stay NaN, while
    // likelihoods are still filled in.
    const bool estimable = locus.alleleCount >= 2;

    auto terms = [&](int a1, int a2, int a3, int a4) {
        return dyadGenotypeProbabilities(dyad, a1, a2, a3, a4, n, locus.errorRate, p.data());
    };
    // Terms of the observation, summed over the genotypes a dominant phenotype stands for.
    // DD: first diploid {d1}, second {d2}; DH: the diploid d1 and the haploid allele h.
    auto observationTerms = [&](const StateAlleles& d1, int d1State, const StateAlleles& second,
                                int secondState) {
        DyadGenotypeProbabilities sum;
        if (!dominant) {
            if (dyad == DyadType::HH) return terms(d1.first, second.first, 0, 0);
            if (dyad == DyadType::DH) return terms(d1.first, d1.second, second.first, 0);
            return terms(d1.first, d1.second, second.first, second.second);
        }
        // The phenotype's probability is the sum over its possible genotypes: two dominant
        // phenotypes in DD add 2 * 2 = 4 terms, a recessive and a dominant one 2.
        const PhenotypeGenotypes g1 = genotypesOfPhenotype(d1State);
        for (int x = 0; x < g1.count; ++x) {
            if (dyad == DyadType::DH) {
                // The haploid's allele is observed directly, so only the diploid is expanded.
                sum += terms(g1.genotype[x][0], g1.genotype[x][1], second.first, 0);
                continue;
            }
            const PhenotypeGenotypes g2 = genotypesOfPhenotype(secondState);
            for (int y = 0; y < g2.count; ++y)
                sum += terms(g1.genotype[x][0], g1.genotype[x][1], g2.genotype[y][0],
                             g2.genotype[y][1]);
        }
        return sum;
    };
    auto estimatesOf = [&](const StateAlleles& d1, int d1State, const StateAlleles& second,
                           int secondState) {
        if (!estimable) return EstimateSet{};
        if (dominant) {
            DominantObservation o;
            o.diploid1 = d1State == 1 ? Phenotype::Recessive : Phenotype::Dominant;
            o.diploid2 = secondState == 1 ? Phenotype::Recessive : Phenotype::Dominant;
            o.haploidAllele = second.first;
            return relatednessEstimates(ec, o);
        }
        if (dyad == DyadType::HH)
            return relatednessEstimates(ec, ObservedAlleles{d1.first, second.first, 0, 0});
        if (dyad == DyadType::DH)
            return relatednessEstimates(ec, ObservedAlleles{d1.first, d1.second, second.first, 0});
        return relatednessEstimates(ec, ObservedAlleles{d1.first, d1.second, second.first,
                                                        second.second});
    };

    // Starting at 1 in both loops keeps place 0 free of dyads.
    for (int ia = 1; ia < S; ++ia) {
        const int a = listed[static_cast<std::size_t>(ia)];
        const StateAlleles sa = allelesOfState(dyad, locus, a);
        for (int ib = 1; ib < S; ++ib) {
            const int b = listed[static_cast<std::size_t>(ib)];
            const StateAlleles sb = allelesOfState(dyad, locus, b);
            bool isDyad = false;
            bool swap = false;  // DH with the haploid first: the diploid leads the dyad
            switch (dyad) {
                case DyadType::DD:
                    isDyad = !sa.haploid && !sb.haploid;
                    break;
                case DyadType::HH:
                    isDyad = sa.haploid && sb.haploid;
                    break;
                case DyadType::DH:
                    // True when exactly one of the two is haploid, in either order.
                    isDyad = sa.haploid != sb.haploid;
                    swap = sa.haploid;
                    break;
            }
            if (!isDyad) continue;
            // The entry keeps the caller's order even when lead and other are swapped, so in DH
            // both (x, y) and (y, x) are filled, with the same values.
            const std::size_t e = static_cast<std::size_t>(ia) * static_cast<std::size_t>(S) +
                                  static_cast<std::size_t>(ib);
            t.dyad[e] = 1;
            const StateAlleles& lead = swap ? sb : sa;
            const StateAlleles& other = swap ? sa : sb;
            const int leadState = swap ? b : a, otherState = swap ? a : b;
            // These terms do not depend on the relationship, so they are computed once, outside
            // the loop over r.
            const DyadGenotypeProbabilities obs = observationTerms(lead, leadState, other, otherState);
            for (int r = 0; r < R; ++r) {
                double prob = relationshipProbability(dyad, obs, run.relationships[static_cast<std::size_t>(r)]);
                // The negated test catches NaN as well as zero. The smallest normal double has a
                // logarithm of about -708.4, so an impossible observation weighs heavily but the
                // sums over loci stay finite.
                if (!(prob > 0.0)) prob = std::numeric_limits<double>::min();
                t.logLikelihood[e * static_cast<std::size_t>(R) + static_cast<std::size_t>(r)] = std::log(prob);
            }
            const EstimateSet x = estimatesOf(lead, leadState, other, otherState);
            // An estimator without a value for this observation leaves its NaN in place, so it is
            // not mistaken for an estimate of 0.
            for (int h = 0; h < 5; ++h)
                if (x[h]) t.estimate[e * 5 + static_cast<std::size_t>(h)] = estimateScale * *x[h];
        }
    }
    return t;
}

}  // namespace velkonar
