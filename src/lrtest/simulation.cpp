/*
 * Estimates the threshold or the power of a likelihood-ratio test by simulating dyads instead of
 * enumerating outcomes. For each replicate a dyad's genes are drawn and mistyped at one locus
 * after another, and the ratios of the loci are multiplied into one value. The values are then
 * sorted through an index, merged into bins of nearly equal ratio, and the bins are read from the
 * highest downwards. The random streams run on through all replicates and loci, so the results
 * depend on the order and the number of the draws.
 */
#include "lrtest/simulation.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>

#include "genetics/dyad_probabilities.h"
#include "lrtest/ratio_table.h"
#include "numeric/polint.h"
#include "numeric/sort.h"
#include "genetics/dominant.h"

namespace velkonar {
namespace {

int drawAllele(const double* cumulative, int n, RandomStreams& s) {
    const double u = uniformDeviate(s);
    for (int a = 1; a < n; ++a)
        if (cumulative[a - 1] >= u) return a;
    return n;  // its cumulative entry, 1.1, exceeds every deviate
}

// Typing error test of one gene. The rounded draw gives alleles 1 and n half the chance of
// the others; the uniform one gives each allele 1/n, as the likelihoods assume.
void typeGene(int& gene, int n, double errorRate, MistypedDraw draw, RandomStreams& s) {
    // The error test takes one deviate for each gene, and a second one follows only for a mistyped
    // gene. The replacement may equal the true allele, so the genes that visibly change are fewer
    // than errorRate suggests.
    if (static_cast<double>(uniformDeviate(s)) <= errorRate) {
        if (draw == MistypedDraw::Uniform) {
            const double u = uniformDeviate(s);  // below 1, so the allele is at most n
            gene = std::min(static_cast<int>(static_cast<double>(n) * u), n - 1) + 1;
            return;
        }
        // With n = 4 the product runs from 0 to 3: below 0.5 gives allele 1, from 0.5 gives 2,
        // from 1.5 gives 3 and from 2.5 gives 4. The end alleles thus get intervals half as wide.
        const float product = static_cast<float>(n - 1) * uniformDeviate(s);
        gene = static_cast<int>(std::lround(product)) + 1;  // halves away from zero
    }
}

void ascending(int& a, int& b) {
    if (b < a) std::swap(a, b);
}

// What a replicate needs of one locus besides its genes.
struct LocusModel {
    // The pointers own nothing: the locus and its column belong to the caller, the cache to
    // simulateReplicates, and all must outlive the replicates.
    const LocusData* locus = nullptr;
    const double* cumulative = nullptr;
    bool dominant = false;
    std::array<double, 4> classRatio{};  // dominant loci: P1/P2 of each observable class
    // Codominant loci with few alleles: ratios by gene tuple (genes 0..n each, 0 where a
    // member has fewer genes), with `known` marking those computed.
    double* cachedRatio = nullptr;
    // Kept apart from the ratios so that no ratio value has to stand for "not computed yet".
    unsigned char* known = nullptr;
};

// Reads the four genes as digits in base n + 1, so distinct tuples never share an entry. With n =
// 3, {1, 2, 2, 3} gives ((1*4 + 2)*4 + 2)*4 + 3 = 107, out of 4^4 = 256 entries.
inline int tupleIndex(int n, const ObservedGenes& g) {
    const int b = n + 1;
    return ((g.allele1 * b + g.allele2) * b + g.allele3) * b + g.allele4;
}

// P1/P2 of one locus. A dominant locus only tells whether a member carries an allele other than 1,
// so its few ratios are looked up; a codominant one is worked out from the genes.
double locusRatio(DyadType dyad, const LocusModel& m, const ObservedGenes& g,
                  const Relationship& r1, const Relationship& r2) {
    if (m.dominant) {
        const bool firstDominant = !(g.allele1 == 1 && g.allele2 == 1);
        if (dyad == DyadType::DD) {
            const bool secondDominant = !(g.allele3 == 1 && g.allele4 == 1);
            // The index is the number of members showing the dominant class: {1, 1} with {1, 2}
            // gives 1, whichever member it is.
            return m.classRatio[static_cast<int>(firstDominant) + static_cast<int>(secondDominant)];
        }
        // Here the two members are told apart: the haploid weighs 2 and the diploid 1, so a
        // diploid {1, 2} with haploid 1 gives entry 1, and {1, 1} with haploid 2 gives entry 2.
        const int haploid = g.allele3 == 1 ? 0 : 1;
        return m.classRatio[2 * haploid + static_cast<int>(firstDominant)];
    }
    const LocusData& l = *m.locus;
    const DyadGenotypeProbabilities t =
        dyadGenotypeProbabilities(dyad, g.allele1, g.allele2, g.allele3, g.allele4,
                                  l.alleleCount, l.errorRate, l.frequencies.data());
    return relationshipProbability(dyad, t, r1) / relationshipProbability(dyad, t, r2);
}

// The cap is a template parameter, so the uncapped run carries no test in its inner loop. Ratios
// cached in one replicate serve all later ones.
template <bool kCapped>
void runReplicates(DyadType dyad, const Relationship& simulated, const Relationship& r1,
                   const Relationship& r2, std::span<const LocusModel> models,
                   MistypedDraw draw, RandomStreams& streams, std::span<double> values) {
    for (double& value : values) {
        double lr = 1.0;
        for (const LocusModel& m : models) {
            const ObservedGenes g = drawObservedGenes(dyad, simulated, *m.locus, m.cumulative,
                                                      streams, draw);
            double ratio;
            if (m.cachedRatio) {
                const int at = tupleIndex(m.locus->alleleCount, g);
                if (!m.known[at]) {
                    m.cachedRatio[at] = locusRatio(dyad, m, g, r1, r2);
                    m.known[at] = 1;
                }
                ratio = m.cachedRatio[at];
            } else {
                ratio = locusRatio(dyad, m, g, r1, r2);
            }
            if constexpr (kCapped) {
                // Dividing the limit avoids forming a product that could overflow: with lr = 1e300
                // and ratio = 1e10, the limit is 1e296 and the value is capped. A ratio of 0 makes
                // the quotient infinite, so the product goes on to 0. Leaving the loop also skips
                // the draws of the remaining loci, which shifts the stream for the next replicate.
                if (lr > 1e306 / ratio) {
                    lr = 1e306;
                    break;
                }
            }
            lr *= ratio;
        }
        value = lr;
    }
}

}  // namespace

// Frequencies 0.2, 0.5, 0.3 become 0.2, 0.7, 1.1; the last frequency is never read. Each locus
// gets at least the closing 1.1, hence the minimum of one entry in the total.
CumulativeFrequencies makeCumulativeFrequencies(std::span<const LocusData> loci) {
    CumulativeFrequencies c;
    std::size_t total = 0;
    for (const LocusData& l : loci) total += static_cast<std::size_t>(std::max(l.alleleCount, 1));
    c.values.reserve(total);
    c.offsets.reserve(loci.size());
    for (const LocusData& l : loci) {
        c.offsets.push_back(c.values.size());
        double sum = 0.0;
        for (int a = 1; a < l.alleleCount; ++a) {
            sum += l.frequencies[static_cast<std::size_t>(a) - 1];
            c.values.push_back(sum);
        }
        c.values.push_back(1.1);
    }
    return c;
}

// The order of the draws below is part of the result for given streams: moving one changes all
// later genes.
ObservedGenes drawObservedGenes(DyadType dyad, const Relationship& simulated,
                                const LocusData& locus, const double* cumulative,
                                RandomStreams& s, MistypedDraw draw) {
    const int n = locus.alleleCount;
    const double e = locus.errorRate;
    int g1 = drawAllele(cumulative, n, s);
    int g2 = 0, g3 = 0, g4 = 0;
    if (dyad != DyadType::HH) g2 = drawAllele(cumulative, n, s);
    const double u = uniformDeviate(s);
    int state = 0;
    if (dyad == DyadType::DD) {
        const double k1 = simulated.ibdCoefficient1, k2 = simulated.ibdCoefficient2;
        // With k1 = 0.5 and k2 = 0.25, u up to 0.25 shares no gene, up to 0.75 one gene, and above
        // that both.
        state = u <= 1.0 - k1 - k2 ? 0 : (u <= 1.0 - k2 ? 1 : 2);
    } else {
        // For two haploids the chance of sharing their single gene is read from ibdCoefficient2,
        // not ibdCoefficient1.
        const double k =
            dyad == DyadType::DH ? simulated.ibdCoefficient1 : simulated.ibdCoefficient2;
        state = u <= 1.0 - k ? 0 : 1;
    }
    if (state == 0) {
        g3 = drawAllele(cumulative, n, s);
        if (dyad == DyadType::DD) g4 = drawAllele(cumulative, n, s);
    } else if (state == 1) {
        if (dyad == DyadType::DD) g4 = drawAllele(cumulative, n, s);  // the non-shared gene
        if (dyad == DyadType::HH)
            g3 = g1;
        else
            g3 = randomBit(s) == 0 ? g1 : g2;
    } else {
        // Only DD gets here, since the other dyads have just the states 0 and 1.
        g3 = g1;
        g4 = g2;
    }
    // Errors come after the sharing and hit each copy separately, so a gene shared by descent can
    // be typed differently in the two members.
    typeGene(g1, n, e, draw, s);
    if (dyad != DyadType::HH) {
        typeGene(g2, n, e, draw, s);
        // Sorted only after typing, because a mistyped gene can upset the order. Both orders of a
        // genotype then reach the same cache entry.
        ascending(g1, g2);
    }
    typeGene(g3, n, e, draw, s);
    if (dyad == DyadType::DD) {
        typeGene(g4, n, e, draw, s);
        ascending(g3, g4);
    }
    if (dyad == DyadType::HH) g2 = g3;
    return {g1, g2, g3, g4};
}

void simulateReplicates(SimulatedUnder under, std::span<const LocusData> loci,
                        const CumulativeFrequencies& cumulative, const RunParameters& run,
                        RandomStreams& streams, std::span<double> values) {
    const DyadType dyad = run.dyadType;
    const Relationship& r1 = run.relationships.at(0);
    const Relationship& r2 = run.relationships.at(1);
    std::vector<LocusModel> models(loci.size());
    // Dominant loci are left out because their class ratios are already tabulated. The same test
    // sizes the cache and hands out its parts, so the two loops agree.
    const auto cached = [&](const LocusData& l) {
        return !usesDominantClasses(dyad, l.dominance) && l.alleleCount >= 1 &&
               l.alleleCount <= kCachedRatioAlleles;
    };
    std::size_t cacheSize = 0;
    for (const LocusData& l : loci) {
        const std::size_t b = static_cast<std::size_t>(l.alleleCount) + 1;
        if (cached(l)) cacheSize += b * b * b * b;
    }
    // Sized once before any pointer into them is taken; growing them later would leave the models'
    // pointers dangling. A locus of 7 alleles takes 8^4 = 4096 entries.
    std::vector<double> ratios(cacheSize);
    std::vector<unsigned char> known(cacheSize, 0);
    std::size_t cacheAt = 0;
    for (std::size_t l = 0; l < loci.size(); ++l) {
        LocusModel& m = models[l];
        m.locus = &loci[l];
        m.cumulative = cumulative.column(l);
        m.dominant = usesDominantClasses(dyad, loci[l].dominance);
        if (cached(loci[l])) {
            const std::size_t b = static_cast<std::size_t>(loci[l].alleleCount) + 1;
            m.cachedRatio = ratios.data() + cacheAt;
            m.known = known.data() + cacheAt;
            cacheAt += b * b * b * b;
        }
        if (m.dominant) {
            const DominantClasses classes = dominantLocusClasses(dyad, loci[l]);
            // The classes must come in the order in which locusRatio forms its index, and number
            // at most the four entries of classRatio.
            for (int c = 0; c < classes.count; ++c)
                m.classRatio[c] = relationshipProbability(dyad, classes.terms[c], r1) /
                                  relationshipProbability(dyad, classes.terms[c], r2);
        }
    }
    const MistypedDraw draw =
        run.ratioTest == RatioTest::Accurate ? MistypedDraw::Uniform : MistypedDraw::Rounded;
    // The ratio is r1 over r2 in both branches; only the relationship the dyads are drawn from
    // changes.
    if (under == SimulatedUnder::Alternative)
        runReplicates<true>(dyad, r1, r1, r2, models, draw, streams, values);
    else
        runReplicates<false>(dyad, r2, r1, r2, models, draw, streams, values);
}

void binSimulatedRatios(std::span<const double> values, std::span<const int> order, double w,
                        bool scaled, std::vector<SimulatedBin>& bins) {
    bins.clear();
    const std::size_t count = values.size();
    if (count == 0) return;
    const double r = static_cast<double>(count);
    // Takes the k-th smallest value. Scaling divides the values and the bin edge alike, so it
    // leaves the grouping the same apart from rounding.
    auto value = [&](std::size_t k) {
        const double v = values[static_cast<std::size_t>(order[k])];
        return scaled ? v / r : v;
    };
    double sum = value(0);
    long long members = 1;
    // The edge is set by the value that opens the bin and does not move as members join. With w =
    // 0.1, the values 1.0, 1.05, 1.12 give the edge 1.1, so the first two form a bin of mean 1.025
    // and 1.12 opens the next.
    double edge = sum * (1.0 + w);
    for (std::size_t k = 1; k < count; ++k) {
        const double v = value(k);
        if (v <= edge) {
            sum += v;
            ++members;
        } else {
            bins.push_back({sum / static_cast<double>(members), static_cast<double>(members) / r});
            sum = v;
            members = 1;
            edge = v * (1.0 + w);
        }
    }
    // The loop closes a bin only when a larger value arrives, so the last one is closed here.
    bins.push_back({sum / static_cast<double>(members), static_cast<double>(members) / r});
    if (scaled)
        for (SimulatedBin& b : bins) b.ratio *= r;
}

// Example at alpha = 0.05 with ratios 1, 2, 3 of frequencies 0.9, 0.06, 0.04: the tail is 0.04,
// then 0.10 at ratio 2. The line through (0.10, 2) and (0.04, 3) gives about 2.83 at 0.05.
SimulatedThreshold simulatedThresholdOfBins(std::span<const SimulatedBin> bins, double alpha) {
    SimulatedThreshold out;
    const long long nb = static_cast<long long>(bins.size());
    if (nb == 0) return out;
    out.topRatio = bins[nb - 1].ratio;
    long long i = nb - 1;
    double f = 0.0;
    for (; i >= 0; --i) {
        f += bins[i].frequency;
        if (f >= alpha) break;
    }
    // Interpolation needs a bin above the crossing one, which the top bin lacks; i is -1 when the
    // tail never reached alpha.
    if (i >= 0 && i < nb - 1) {
        const double x1 = f, y1 = bins[i].ratio;
        // The tail sum before the crossing bin was added, which belongs to the bin above it.
        const double x2 = f - bins[i].frequency, y2 = bins[i + 1].ratio;
        // A crossing bin this thin gives no usable slope: take the middle of the two bins.
        if (std::fabs(x1 - x2) / alpha < 0.05000000074505806)
            out.threshold = (y1 + y2) / 2.0;
        else
            out.threshold = linearThrough(x1, y1, x2, y2, alpha);
    } else {
        out.threshold = out.topRatio + 0.0010000000474974513;
    }
    return out;
}

double simulatedPowerOfBins(std::span<const SimulatedBin> bins, double threshold) {
    const long long nb = static_cast<long long>(bins.size());
    double g = 0.0;
    long long i = nb - 1;
    for (; i >= 0; --i) {
        // Added before the test, so g includes the first bin below the threshold. A bin exactly at
        // the threshold does not stop the walk.
        g += bins[i].frequency;
        if (bins[i].ratio < threshold) break;
    }
    if (i < 0) return 1.0;
    // Even the highest bin lies below the threshold: no replicate exceeds it.
    if (i == nb - 1) return 0.0;
    // With ratios 1, 3, 5 of frequencies 0.2, 0.5, 0.3 and threshold 2, the walk stops at ratio 1
    // with g = 1.0. The line from (1, 1.0) to (3, 0.8) gives a power of 0.9.
    return linearThrough(bins[i].ratio, g, bins[i + 1].ratio, g - bins[i].frequency, threshold);
}

SimulatedTest simulateRatioTest(SimulatedUnder under, std::span<const LocusData> loci,
                                const CumulativeFrequencies& cumulative,
                                const RunParameters& run, double threshold,
                                RandomStreams& streams) {
    // At least one replicate guarantees a last entry in the order and a last bin, both read below
    // without a test.
    const std::size_t r = static_cast<std::size_t>(std::max(run.simulationReplicates, 1));
    std::vector<double> values(r);
    simulateReplicates(under, loci, cumulative, run, streams, values);
    std::vector<int> order(r);
    indexx(values, order);
    const double largest = values[static_cast<std::size_t>(order[r - 1])];
    std::vector<SimulatedBin> bins;
    bins.reserve(r);
    binSimulatedRatios(values, order, run.binWidthTolerance,
                       under == SimulatedUnder::Alternative && largest > 1e200, bins);
    SimulatedTest out;
    out.topRatio = bins.back().ratio;
    if (under == SimulatedUnder::Alternative) {
        out.value = simulatedPowerOfBins(bins, threshold);
    } else {
        out.value = simulatedThresholdOfBins(bins, run.significanceLevel).threshold;
    }
    return out;
}

}  // namespace velkonar
