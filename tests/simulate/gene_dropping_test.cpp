// Gene dropping against the model it must follow: the pedigrees' IBD coefficients (exactly,
// by enumerating every meiosis, and by simulation), Haldane's crossovers, the run's dyad
// genotype probabilities with typing errors, founders drawn from real individuals, and
// random streams that depend on the seed and the pair's number alone.
#include "simulate/gene_dropping.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <set>

#include "genetics/dominant.h"
#include "genetics/dyad_probabilities.h"
#include "genetics/relationship_names.h"
#include "simulate/allocation_count.h"
#include "support/compare.h"

namespace velkonar {
namespace {

using testing::kMonteCarloSigmas;

constexpr DyadType kDyads[] = {DyadType::DD, DyadType::DH, DyadType::HH};

LocusData locusOf(std::vector<double> frequencies, double errorRate) {
    LocusData locus;
    locus.name = "L";
    locus.errorRate = errorRate;
    locus.alleleCount = static_cast<int>(frequencies.size());
    locus.frequencies = std::move(frequencies);
    return locus;
}

// P(IBD state s) from the coefficients, as the dyad type reads them.
std::array<double, 3> stateShares(DyadType dyad, const Relationship& r) {
    switch (dyad) {
        case DyadType::DD:
            return {1.0 - r.ibdCoefficient1 - r.ibdCoefficient2, r.ibdCoefficient1, r.ibdCoefficient2};
        case DyadType::DH: return {1.0 - r.ibdCoefficient1, r.ibdCoefficient1, 0.0};
        case DyadType::HH: break;
    }
    return {1.0 - r.ibdCoefficient2, r.ibdCoefficient2, 0.0};
}

// The exact IBD state distribution of a pedigree: every gamete choice of every diploid
// parent enumerated, founder genes labelled, the pair's shared labels counted.
std::array<double, 3> exactStateShares(const Pedigree& ped) {
    std::vector<std::pair<int, int>> choices;  // (member, copy) taken from a diploid parent
    for (std::size_t m = 0; m < ped.members.size(); ++m) {
        const PedigreeMember& member = ped.members[m];
        if (member.mother < 0) continue;
        choices.emplace_back(static_cast<int>(m), 0);
        if (!member.haploid && !ped.members[static_cast<std::size_t>(member.father)].haploid)
            choices.emplace_back(static_cast<int>(m), 1);
    }
    std::array<double, 3> shares{};
    const std::uint32_t outcomes = 1U << choices.size();
    for (std::uint32_t bits = 0; bits < outcomes; ++bits) {
        std::vector<std::array<int, 2>> label(ped.members.size(), {-1, -1});
        std::size_t next = 0;
        for (std::size_t m = 0; m < ped.members.size(); ++m) {
            const PedigreeMember& member = ped.members[m];
            if (member.mother < 0) {
                label[m] = {static_cast<int>(2 * m), member.haploid ? -1 : static_cast<int>(2 * m + 1)};
                continue;
            }
            label[m][0] = label[static_cast<std::size_t>(member.mother)][(bits >> next++) & 1U];
            if (member.haploid) continue;
            const auto& father = label[static_cast<std::size_t>(member.father)];
            label[m][1] = ped.members[static_cast<std::size_t>(member.father)].haploid
                              ? father[0]
                              : father[(bits >> next++) & 1U];
        }
        const auto& a = label[static_cast<std::size_t>(ped.first)];
        const auto& b = label[static_cast<std::size_t>(ped.second)];
        int shared = 0;
        std::array<bool, 2> used{};
        for (int x : a) {
            if (x < 0) continue;
            for (int k = 0; k < 2; ++k)
                if (!used[static_cast<std::size_t>(k)] && b[static_cast<std::size_t>(k)] == x) {
                    used[static_cast<std::size_t>(k)] = true;
                    ++shared;
                    break;
                }
        }
        shares[static_cast<std::size_t>(shared)] += 1.0 / outcomes;
    }
    return shares;
}

TEST(Pedigrees, EveryNamedRelationshipHasAPedigreeOfItsCoefficients) {
    for (DyadType dyad : kDyads) {
        for (const NamedRelationship& named : namedRelationships(dyad)) {
            SCOPED_TRACE(std::string(dyadName(dyad)) + " " + named.name);
            std::string lower = named.name;
            for (char& c : lower) c = static_cast<char>(c - 'A' + 'a');
            const std::optional<Pedigree> ped = pedigreeOf(dyad, lower);
            ASSERT_TRUE(ped);
            EXPECT_EQ(ped->name, named.name);
            // Founders first; parents come before children; a haploid has a mother only; a
            // diploid child a diploid mother; the pair has the dyad's ploidies.
            bool childSeen = false;
            for (std::size_t m = 0; m < ped->members.size(); ++m) {
                const PedigreeMember& member = ped->members[m];
                if (member.mother < 0) {
                    EXPECT_EQ(member.father, -1);
                    EXPECT_FALSE(childSeen) << "founder " << m << " after a child";
                    continue;
                }
                childSeen = true;
                EXPECT_LT(member.mother, static_cast<int>(m));
                EXPECT_FALSE(ped->members[static_cast<std::size_t>(member.mother)].haploid);
                if (member.haploid) EXPECT_EQ(member.father, -1);
                else EXPECT_TRUE(member.father >= 0 && member.father < static_cast<int>(m));
            }
            const bool firstHaploid = ped->members[static_cast<std::size_t>(ped->first)].haploid;
            const bool secondHaploid = ped->members[static_cast<std::size_t>(ped->second)].haploid;
            EXPECT_EQ(firstHaploid, dyad == DyadType::HH);
            EXPECT_EQ(secondHaploid, dyad != DyadType::DD);

            const auto want = stateShares(dyad, named.coefficients);
            const auto got = exactStateShares(*ped);
            for (std::size_t s = 0; s < 3; ++s)
                EXPECT_NEAR(got[s], want[s], testing::kShortSumRoundoff) << "IBD state " << s;
        }
    }
    EXPECT_FALSE(pedigreeOf(DyadType::DD, "MS"));
    EXPECT_FALSE(pedigreeOf(DyadType::DD, "0.5:0.25"));
}

// Unlinked loci: each locus's simulated IBD state has the relationship's shares.
TEST(GeneDropping, IbdStatesAtUnlinkedLociHaveTheCoefficients) {
    constexpr int kPairs = 4000, kLoci = 4;
    SimulationSettings settings;
    settings.loci.assign(kLoci, locusOf({0.5, 0.3, 0.2}, 0.0));
    settings.seed = 11;
    for (DyadType dyad : kDyads) {
        settings.dyad = dyad;
        for (const NamedRelationship& named : namedRelationships(dyad)) {
            SCOPED_TRACE(std::string(dyadName(dyad)) + " " + named.name);
            const Pedigree ped = *pedigreeOf(dyad, named.name);
            SimulatedPair pair;
            SimulationScratch scratch;
            std::array<double, 3> counts{};
            for (int i = 0; i < kPairs; ++i) {
                simulatePair(settings, ped, i, pair, scratch);
                for (std::uint8_t s : pair.ibd) counts[s] += 1.0;
            }
            const double n = kPairs * kLoci;
            const auto want = stateShares(dyad, named.coefficients);
            for (std::size_t s = 0; s < 3; ++s) {
                const double sd = std::sqrt(want[s] * (1.0 - want[s]) / n);
                EXPECT_NEAR(counts[s] / n, want[s], kMonteCarloSigmas * sd) << "IBD state " << s;
            }
        }
    }
}

// Crossovers: for the pairs of loci of a map, the share of gametes whose copy differs
// between the two loci equals Haldane's recombination fraction (1/2 off the chromosome).
// The loci are given out of map order, so that a meiosis walking them in input order fails.
TEST(GeneDropping, GametesRecombineByHaldanesMapFunction) {
    constexpr int kPairs = 20000;
    // Morgans on chromosome 1 (the first three), another chromosome, and unlinked.
    const std::vector<LocusPosition> positions = {
        {1, 0.5}, {1, 0.0}, {1, 0.45}, {1, 5.5}, {2, 0.5}, {-1, 0.5}, {1, 0.0}};
    SimulationSettings settings;
    settings.loci.assign(positions.size(), locusOf({0.5, 0.5}, 0.0));
    settings.positions = positions;
    // The parent is heterozygous 1/2 everywhere, so the child's first gene tells which copy
    // its gamete took.
    settings.founderSource.founders = {std::vector<GenotypeCall>(positions.size(), {1, 2})};
    const Pedigree po = *pedigreeOf(DyadType::DD, "PO");
    SimulatedPair pair;
    SimulationScratch scratch;
    const std::size_t n = positions.size();
    std::vector<double> switches(n * n, 0.0);
    for (int i = 0; i < kPairs; ++i) {
        simulatePair(settings, po, i, pair, scratch);
        for (std::size_t a = 0; a < n; ++a)
            for (std::size_t b = 0; b < n; ++b)
                switches[a * n + b] += pair.second[a].first != pair.second[b].first;
    }
    for (std::size_t a = 0; a < n; ++a)
        for (std::size_t b = a + 1; b < n; ++b) {
            const bool linked = positions[a].chromosome >= 0 && positions[a].chromosome == positions[b].chromosome;
            const double r = linked ? haldaneRecombination(positions[a].morgans - positions[b].morgans) : 0.5;
            const double sd = std::sqrt(r * (1.0 - r) / kPairs);
            EXPECT_NEAR(switches[a * n + b] / kPairs, r, kMonteCarloSigmas * sd) << "loci " << a << ", " << b;
        }
    EXPECT_NEAR(haldaneRecombination(0.5), (1.0 - std::exp(-1.0)) / 2.0, testing::kExactRoundoff);
}

// The IBD states of linked loci: equal at distance 0, independent far apart (half sibs,
// P(IBD) = 1/2 at each locus).
TEST(GeneDropping, IbdStatesOfLinkedLociAgreeWhenCloseAndAreIndependentFarApart) {
    constexpr int kPairs = 20000;
    SimulationSettings settings;
    settings.loci.assign(3, locusOf({0.5, 0.5}, 0.0));
    settings.positions = {{3, 1.0}, {3, 1.0}, {3, 6.0}};
    const Pedigree hs = *pedigreeOf(DyadType::DD, "HS");
    SimulatedPair pair;
    SimulationScratch scratch;
    int agreeClose = 0, bothFar = 0;
    for (int i = 0; i < kPairs; ++i) {
        simulatePair(settings, hs, i, pair, scratch);
        agreeClose += pair.ibd[0] == pair.ibd[1];
        bothFar += pair.ibd[0] == 1 && pair.ibd[2] == 1;
    }
    EXPECT_EQ(agreeClose, kPairs);
    EXPECT_NEAR(bothFar / double(kPairs), 0.25, kMonteCarloSigmas * std::sqrt(0.25 * 0.75 / kPairs));
}

// Observed dyad genotypes at a small locus with typing errors: the counts of every
// (genotype, genotype) class against the run's dyad probabilities, by a chi-square
// statistic within a few of its standard deviations of its mean.
TEST(GeneDropping, ObservedGenotypePairsHaveTheModelsProbabilities) {
    constexpr int kPairs = 40000;
    struct Case {
        DyadType dyad;
        const char* name;
    };
    // MZ and CL: one individual typed twice, each typing with errors of its own.
    const Case cases[] = {{DyadType::DD, "FS"}, {DyadType::DD, "PO"}, {DyadType::DD, "MZ"},
                          {DyadType::DH, "AN"}, {DyadType::HH, "BR"}, {DyadType::HH, "CL"}};
    const LocusData locus = locusOf({0.6, 0.3, 0.1}, 0.08);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(dyadName(c.dyad)) + " " + c.name);
        SimulationSettings settings;
        settings.dyad = c.dyad;
        settings.loci = {locus};
        settings.seed = 5;
        const Pedigree ped = *pedigreeOf(c.dyad, c.name);
        std::map<std::array<int, 4>, int> counts;
        SimulatedPair pair;
        SimulationScratch scratch;
        for (int i = 0; i < kPairs; ++i) {
            simulatePair(settings, ped, i, pair, scratch);
            const GenotypeCall a = pair.first[0], b = pair.second[0];
            std::array<int, 4> key{a.first, a.second == kHaploidCall ? 0 : a.second, b.first,
                                   b.second == kHaploidCall ? 0 : b.second};
            if (key[1] && key[0] > key[1]) std::swap(key[0], key[1]);
            if (key[3] && key[2] > key[3]) std::swap(key[2], key[3]);
            ++counts[key];
        }
        const bool firstDiploid = c.dyad != DyadType::HH, secondDiploid = c.dyad == DyadType::DD;
        double chiSquare = 0.0, total = 0.0;
        int classes = 0;
        const int n = locus.alleleCount;
        for (int a1 = 1; a1 <= n; ++a1)
            for (int a2 = firstDiploid ? a1 : 0; a2 <= (firstDiploid ? n : 0); ++a2)
                for (int b1 = 1; b1 <= n; ++b1)
                    for (int b2 = secondDiploid ? b1 : 0; b2 <= (secondDiploid ? n : 0); ++b2) {
                        // The model's argument order: HH takes the two haploid alleles
                        // first, DH the diploid's two then the haploid's.
                        const auto t = c.dyad == DyadType::HH
                                           ? dyadGenotypeProbabilities(c.dyad, a1, b1, 0, 0, n, locus.errorRate, locus.frequencies.data())
                                           : dyadGenotypeProbabilities(c.dyad, a1, a2, b1, b2, n, locus.errorRate, locus.frequencies.data());
                        const double p = relationshipProbability(c.dyad, t, ped.coefficients);
                        total += p;
                        ++classes;
                        const auto found = counts.find({a1, a2, b1, b2});
                        const double observed = found == counts.end() ? 0.0 : found->second;
                        const double expected = p * kPairs;
                        chiSquare += (observed - expected) * (observed - expected) / expected;
                        if (found != counts.end()) counts.erase(found);
                    }
        EXPECT_TRUE(counts.empty()) << "genotypes outside the locus's classes";
        EXPECT_NEAR(total, 1.0, testing::kShortSumRoundoff);
        const double df = classes - 1;
        EXPECT_LT(chiSquare, df + kMonteCarloSigmas * std::sqrt(2.0 * df)) << classes << " classes";
    }
}

// A dominant locus: the simulated calls, read as the pairs code reads them, fall in the
// phenotype classes with the run's class probabilities (errors on each gene, then the
// phenotype shown).
TEST(GeneDropping, DominantPhenotypesHaveTheModelsClassProbabilities) {
    constexpr int kPairs = 40000;
    LocusData locus = locusOf({0.7, 0.3}, 0.1);
    locus.dominance = 2;
    for (const auto& [dyad, name] : {std::pair{DyadType::DD, "FS"}, std::pair{DyadType::DH, "SB"}}) {
        SCOPED_TRACE(name);
        SimulationSettings settings;
        settings.dyad = dyad;
        settings.loci = {locus};
        const Pedigree ped = *pedigreeOf(dyad, name);
        std::array<double, 4> counts{};
        SimulatedPair pair;
        SimulationScratch scratch;
        for (int i = 0; i < kPairs; ++i) {
            simulatePair(settings, ped, i, pair, scratch);
            const int first = stateOfCall(dyad, locus, pair.first[0]);  // 1 recessive, 2 dominant
            if (dyad == DyadType::DD) {
                counts[static_cast<std::size_t>(first - 1 + stateOfCall(dyad, locus, pair.second[0]) - 1)] += 1;
            } else {
                const int haploid = pair.second[0].first;
                counts[static_cast<std::size_t>(2 * (haploid - 1) + first - 1)] += 1;
            }
        }
        const DominantClasses classes = dominantClassTerms(dyad, locus.errorRate, locus.frequencies.data());
        double chiSquare = 0.0;
        for (int c = 0; c < classes.count; ++c) {
            const double expected =
                relationshipProbability(dyad, classes.terms[static_cast<std::size_t>(c)], ped.coefficients) * kPairs;
            const double o = counts[static_cast<std::size_t>(c)];
            chiSquare += (o - expected) * (o - expected) / expected;
        }
        const double df = classes.count - 1;
        EXPECT_LT(chiSquare, df + kMonteCarloSigmas * std::sqrt(2.0 * df));
    }
}

// Founders from real individuals, without typing errors: every gene comes from the
// individuals, and an untyped gene from the frequencies (here all on allele 5, which no
// individual carries).
TEST(GeneDropping, FoundersFromASourceCarryOnlyItsGenes) {
    SimulationSettings settings;
    settings.loci = {locusOf({0.2, 0.2, 0.2, 0.2, 0.2}, 0.0), locusOf({0.0, 0.0, 0.0, 0.0, 1.0}, 0.0)};
    settings.founderSource.founders = {{{1, 2}, {3, 3}}, {{2, 2}, {kUntypedGene, 4}}};
    const std::vector<std::set<int>> allowed = {{1, 2}, {3, 4, 5}};
    struct Case {
        DyadType dyad;
        const char* name;
    };
    for (const Case c : {Case{DyadType::DD, "FC"}, Case{DyadType::DH, "AN"}, Case{DyadType::HH, "GF"}}) {
        SCOPED_TRACE(c.name);
        settings.dyad = c.dyad;
        const Pedigree ped = *pedigreeOf(c.dyad, c.name);
        std::vector<std::set<int>> seen(2);
        SimulatedPair pair;
        SimulationScratch scratch;
        for (int i = 0; i < 2000; ++i) {
            simulatePair(settings, ped, i, pair, scratch);
            for (std::size_t l = 0; l < 2; ++l)
                for (const GenotypeCall call : {pair.first[l], pair.second[l]}) {
                    seen[l].insert(call.first);
                    if (call.second != kHaploidCall) seen[l].insert(call.second);
                }
        }
        EXPECT_EQ(seen[0], allowed[0]);
        EXPECT_EQ(seen[1], allowed[1]);
    }
}

TEST(GeneDropping, SettingsThatCannotBeSimulatedAreNamed) {
    SimulationSettings good;
    good.loci = {locusOf({0.5, 0.5}, 0.0), locusOf({0.2, 0.8}, 0.0)};
    good.loci[1].name = "M2";
    good.positions = {{1, 0.0}, {1, 0.1}};
    good.founderSource.founders = {{{1, 2}, {2, kHaploidCall}}};
    EXPECT_EQ(simulationSettingsError(good), "");
    struct Case {
        void (*change)(SimulationSettings&);
        const char* error;
    };
    const Case cases[] = {
        {[](SimulationSettings& s) { s.positions.pop_back(); }, "positions are given for 1 loci, not the 2 of the run"},
        {[](SimulationSettings& s) { s.positions[1].morgans = std::nan(""); }, "locus M2 has no finite map position"},
        {[](SimulationSettings& s) { s.loci[1].alleleCount = 3; }, "locus M2 has no frequencies of its alleles"},
        {[](SimulationSettings& s) { s.founderSource.founders[0].pop_back(); }, "founder 1 has calls at 1 loci, not 2"},
        {[](SimulationSettings& s) { s.founderSource.founders[0][1] = {3, kHaploidCall}; },
         "founder 1 has an allele outside locus M2"},
        {[](SimulationSettings& s) { s.founderSource.founders[0][1] = {1, 3}; }, "founder 1 has an allele outside locus M2"},
    };
    for (const Case& c : cases) {
        SimulationSettings s = good;
        c.change(s);
        EXPECT_EQ(simulationSettingsError(s), c.error);
    }
}

// A pair depends on the seed and its number only: not on the scratch's history (what a
// thread made before), and it differs from its neighbours and from another seed's.
TEST(GeneDropping, APairDependsOnTheSeedAndItsNumberAlone) {
    SimulationSettings settings;
    settings.loci.assign(30, locusOf({0.25, 0.25, 0.25, 0.25}, 0.01));
    settings.positions.resize(30);
    for (int l = 0; l < 30; ++l) settings.positions[static_cast<std::size_t>(l)] = {l % 3, 0.1 * l};
    settings.seed = 99;
    const Pedigree ped = *pedigreeOf(DyadType::DD, "FS");
    const auto calls = [](const SimulatedPair& p) {
        std::vector<int> v;
        for (const auto& c : p.first) v.insert(v.end(), {c.first, c.second});
        for (const auto& c : p.second) v.insert(v.end(), {c.first, c.second});
        v.insert(v.end(), p.ibd.begin(), p.ibd.end());
        return v;
    };
    SimulatedPair fresh, reused;
    SimulationScratch freshScratch, reusedScratch;
    simulatePair(settings, ped, 7, fresh, freshScratch);
    for (int i : {3, 12, 0}) simulatePair(settings, ped, i, reused, reusedScratch);
    simulatePair(settings, ped, 7, reused, reusedScratch);
    EXPECT_EQ(calls(fresh), calls(reused));

    simulatePair(settings, ped, 8, reused, reusedScratch);
    EXPECT_NE(calls(fresh), calls(reused));
    settings.seed = 100;
    simulatePair(settings, ped, 7, reused, reusedScratch);
    EXPECT_NE(calls(fresh), calls(reused));
}

// Once the scratch and the pair have grown, making pairs allocates nothing: with linked
// loci, founders from real individuals and typing errors, for every pedigree.
TEST(GeneDropping, MakingPairsAllocatesNothingOnceTheScratchHasGrown) {
    SimulationSettings settings;
    settings.loci.assign(6, locusOf({0.4, 0.35, 0.25}, 0.02));
    settings.positions = {{1, 0.3}, {1, 0.1}, {2, 0.0}, {-1, 0.0}, {1, 0.2}, {2, 0.4}};
    settings.founderSource.founders = {std::vector<GenotypeCall>(6, {1, 3}),
                                       std::vector<GenotypeCall>(6, {2, kHaploidCall}),
                                       std::vector<GenotypeCall>(6, {0, 2})};
    for (DyadType dyad : kDyads) {
        settings.dyad = dyad;
        for (const NamedRelationship& named : namedRelationships(dyad)) {
            const Pedigree ped = *pedigreeOf(dyad, named.name);
            SimulatedPair pair;
            SimulationScratch scratch;
            simulatePair(settings, ped, 0, pair, scratch);
            const long before = testing::allocationCount();
            for (int i = 1; i <= 50; ++i) simulatePair(settings, ped, i, pair, scratch);
            EXPECT_EQ(testing::allocationCount() - before, 0) << dyadName(dyad) << " " << named.name;
        }
    }
}

}  // namespace
}  // namespace velkonar
