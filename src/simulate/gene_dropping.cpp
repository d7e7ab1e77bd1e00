#include "simulate/gene_dropping.h"

#include <algorithm>
#include <cmath>

#include "genetics/relationship_names.h"

namespace velkonar {
namespace {

// ---- Pedigrees ----

constexpr PedigreeMember kFounder{};
constexpr PedigreeMember kHaploidFounder{-1, -1, true};
PedigreeMember child(int mother, int father) { return {mother, father, false}; }
PedigreeMember son(int mother) { return {mother, -1, true}; }

struct PedigreeShape {
    std::vector<PedigreeMember> members;
    int first, second;
};

std::optional<PedigreeShape> diploidShape(const std::string& name) {
    // Founders come first; every child's parents are earlier members.
    if (name == "PO") return PedigreeShape{{kFounder, kFounder, child(0, 1)}, 0, 2};
    if (name == "FS") return PedigreeShape{{kFounder, kFounder, child(0, 1), child(0, 1)}, 2, 3};
    if (name == "HS")
        return PedigreeShape{{kFounder, kFounder, kFounder, child(0, 1), child(0, 2)}, 3, 4};
    if (name == "GP")  // grandparent 0, its child 3, grandchild 4
        return PedigreeShape{{kFounder, kFounder, kFounder, child(0, 1), child(3, 2)}, 0, 4};
    if (name == "AV")  // sibs 3 and 4; 5 the child of 4
        return PedigreeShape{
            {kFounder, kFounder, kFounder, child(0, 1), child(0, 1), child(4, 2)}, 3, 5};
    if (name == "FC")  // sibs 4 and 5, each with an unrelated mate
        return PedigreeShape{{kFounder, kFounder, kFounder, kFounder, child(0, 1), child(0, 1),
                              child(4, 2), child(5, 3)},
                             6, 7};
    if (name == "DFC")  // two pairs of sibs, 4 and 5, 6 and 7, mated across
        return PedigreeShape{{kFounder, kFounder, kFounder, kFounder, child(0, 1), child(0, 1),
                              child(2, 3), child(2, 3), child(4, 6), child(5, 7)},
                             8, 9};
    if (name == "U") return PedigreeShape{{kFounder, kFounder}, 0, 1};
    if (name == "MZ") return PedigreeShape{{kFounder}, 0, 0};
    return std::nullopt;
}

// Diploid first, haploid second. Males are haploid sons of their mother alone.
std::optional<PedigreeShape> diploidHaploidShape(const std::string& name) {
    if (name == "MS") return PedigreeShape{{kFounder, son(0)}, 0, 1};
    if (name == "FD") return PedigreeShape{{kHaploidFounder, kFounder, child(1, 0)}, 2, 0};
    if (name == "AN")  // the aunt 2 and her sister 3's son 4
        return PedigreeShape{{kFounder, kHaploidFounder, child(0, 1), child(0, 1), son(3)}, 2, 4};
    if (name == "SB")
        return PedigreeShape{{kFounder, kHaploidFounder, child(0, 1), son(0)}, 2, 3};
    if (name == "GS")  // grandmother 0, her daughter 2, the daughter's son 3
        return PedigreeShape{{kFounder, kHaploidFounder, child(0, 1), son(2)}, 0, 3};
    if (name == "U") return PedigreeShape{{kFounder, kHaploidFounder}, 0, 1};
    return std::nullopt;
}

std::optional<PedigreeShape> haploidShape(const std::string& name) {
    if (name == "CL") return PedigreeShape{{kHaploidFounder}, 0, 0};
    if (name == "BR") return PedigreeShape{{kFounder, son(0), son(0)}, 1, 2};
    if (name == "GF")  // grandfather 0, his daughter 2, her son 3
        return PedigreeShape{{kHaploidFounder, kFounder, child(1, 0), son(2)}, 0, 3};
    if (name == "U") return PedigreeShape{{kHaploidFounder, kHaploidFounder}, 0, 1};
    return std::nullopt;
}

std::string upper(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return out;
}

// The origin of a haploid's missing second gene, which no gene shares.
constexpr std::uint8_t kNoOrigin = 0xFF;

// ---- Random stream of one pair ----

std::uint64_t splitmix64(std::uint64_t& x) {
    std::uint64_t z = (x += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
}

std::uint64_t rotl(std::uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }

// xoshiro256** seeded by splitmix64 from (seed, index): the index enters through a second
// splitmix64 step, so that neighbouring pairs and neighbouring seeds start far apart.
struct PairStream {
    std::array<std::uint64_t, 4> s{};
    std::uint64_t bits = 0;
    int bitsLeft = 0;

    PairStream(std::uint64_t seed, std::int64_t index) {
        std::uint64_t x = seed;
        std::uint64_t start = splitmix64(x);
        std::uint64_t y = static_cast<std::uint64_t>(index) ^ 0xD1B54A32D192ED03ULL;
        start ^= splitmix64(y);
        for (std::uint64_t& word : s) word = splitmix64(start);
    }
    std::uint64_t next() {
        const std::uint64_t result = rotl(s[1] * 5, 7) * 9;
        const std::uint64_t t = s[1] << 17;
        s[2] ^= s[0];
        s[3] ^= s[1];
        s[1] ^= s[2];
        s[0] ^= s[3];
        s[2] ^= t;
        s[3] = rotl(s[3], 45);
        return result;
    }
    // Uniform in [0, 1), 53 bits.
    double uniform() { return static_cast<double>(next() >> 11) * 0x1.0p-53; }
    // Exponential with mean 1: -ln(1 - u), u in [0, 1).
    double exponential() { return -std::log1p(-uniform()); }
    // A fair coin, from a word of bits used one at a time.
    int coin() {
        if (bitsLeft == 0) {
            bits = next();
            bitsLeft = 64;
        }
        const int bit = static_cast<int>(bits & 1U);
        bits >>= 1;
        --bitsLeft;
        return bit;
    }
    // Uniform in 1..n: n times a 53-bit uniform is below n and, for the small n here,
    // uniform to within 2^-37.
    int upTo(int n) { return 1 + static_cast<int>(uniform() * n); }
};

std::uint16_t alleleFromFrequencies(const LocusData& locus, PairStream& rng) {
    double x = rng.uniform();
    const std::size_t n = locus.frequencies.size();
    for (std::size_t a = 0; a + 1 < n; ++a) {
        if (x < locus.frequencies[a]) return static_cast<std::uint16_t>(a + 1);
        x -= locus.frequencies[a];
    }
    return static_cast<std::uint16_t>(n);  // the last allele takes the frequencies' rounding
}

// The run's model: a gene is mistyped with the error rate, and a mistyped gene shows an
// allele drawn uniformly from all n, the true one included.
inline std::uint16_t observed(std::uint16_t gene, const LocusData& locus, PairStream& rng) {
    if (locus.errorRate > 0.0 && rng.uniform() < locus.errorRate)
        return static_cast<std::uint16_t>(rng.upTo(locus.alleleCount));
    return gene;
}

void makeOrder(const std::vector<LocusPosition>& positions, std::size_t loci,
               SimulationScratch& scratch) {
    if (scratch.ordered && scratch.order.size() == loci && scratch.orderedFor == positions) return;
    scratch.orderedFor = positions;
    scratch.order.resize(loci);
    scratch.orderedMorgans.assign(loci, 0.0);
    scratch.startsChromosome.assign(loci, 1);
    for (std::size_t l = 0; l < loci; ++l) scratch.order[l] = static_cast<int>(l);
    if (!positions.empty()) {
        // Ties by index make the order total, so std::sort (which, unlike stable_sort,
        // takes no buffer) gives one order.
        std::sort(scratch.order.begin(), scratch.order.end(), [&](int a, int b) {
            const LocusPosition& pa = positions[static_cast<std::size_t>(a)];
            const LocusPosition& pb = positions[static_cast<std::size_t>(b)];
            if (pa.chromosome != pb.chromosome) return pa.chromosome < pb.chromosome;
            if (pa.morgans != pb.morgans) return pa.morgans < pb.morgans;
            return a < b;
        });
        for (std::size_t k = 0; k < loci; ++k) {
            const LocusPosition& here = positions[static_cast<std::size_t>(scratch.order[k])];
            scratch.orderedMorgans[k] = here.morgans;
            if (k == 0 || here.chromosome < 0) continue;
            const LocusPosition& before = positions[static_cast<std::size_t>(scratch.order[k - 1])];
            scratch.startsChromosome[k] = here.chromosome != before.chromosome;
        }
    }
    scratch.ordered = true;
}

}  // namespace

std::optional<Pedigree> pedigreeOf(DyadType dyad, std::string_view name) {
    const std::string key = upper(name);
    const NamedRelationship* known = nullptr;
    for (const NamedRelationship& r : namedRelationships(dyad))
        if (key == r.name) known = &r;
    if (!known) return std::nullopt;
    const std::optional<PedigreeShape> shape = dyad == DyadType::DD   ? diploidShape(key)
                                               : dyad == DyadType::DH ? diploidHaploidShape(key)
                                                                      : haploidShape(key);
    if (!shape) return std::nullopt;
    return Pedigree{known->name, shape->members, shape->first, shape->second, known->coefficients};
}

double haldaneRecombination(double morgans) { return 0.5 * -std::expm1(-2.0 * std::fabs(morgans)); }

std::string simulationSettingsError(const SimulationSettings& settings) {
    const std::size_t loci = settings.loci.size();
    if (!settings.positions.empty() && settings.positions.size() != loci)
        return "positions are given for " + std::to_string(settings.positions.size()) +
               " loci, not the " + std::to_string(loci) + " of the run";
    for (std::size_t l = 0; l < settings.positions.size(); ++l)
        if (!std::isfinite(settings.positions[l].morgans))
            return "locus " + settings.loci[l].name + " has no finite map position";
    for (const LocusData& locus : settings.loci)
        if (locus.frequencies.empty() || locus.alleleCount != static_cast<int>(locus.frequencies.size()))
            return "locus " + locus.name + " has no frequencies of its alleles";
    for (std::size_t i = 0; i < settings.founderSource.founders.size(); ++i) {
        const std::vector<GenotypeCall>& calls = settings.founderSource.founders[i];
        if (calls.size() != loci)
            return "founder " + std::to_string(i + 1) + " has calls at " +
                   std::to_string(calls.size()) + " loci, not " + std::to_string(loci);
        for (std::size_t l = 0; l < loci; ++l) {
            const int n = settings.loci[l].alleleCount;
            const bool haploid = calls[l].second == kHaploidCall;
            if (calls[l].first > n || (!haploid && calls[l].second > n))
                return "founder " + std::to_string(i + 1) + " has an allele outside locus " +
                       settings.loci[l].name;
        }
    }
    return {};
}

void simulatePair(const SimulationSettings& settings, const Pedigree& pedigree,
                  std::int64_t index, SimulatedPair& out, SimulationScratch& scratch) {
    const std::size_t loci = settings.loci.size();
    const std::size_t members = pedigree.members.size();
    scratch.genes.resize(members * loci * 2);
    scratch.origin.resize(members * loci * 2);
    makeOrder(settings.positions, loci, scratch);
    PairStream rng(settings.seed, index);
    const auto at = [loci](std::size_t member, std::size_t locus, int copy) {
        return (member * loci + locus) * 2 + static_cast<std::size_t>(copy);
    };
    const std::vector<std::vector<GenotypeCall>>& source = settings.founderSource.founders;
    // Plain pointers held in locals: the byte-wide stores of the origins could alias any
    // vector's insides, which would make every access reload them.
    std::uint16_t* const genes = scratch.genes.data();
    std::uint8_t* const origin = scratch.origin.data();
    const LocusData* const locusData = settings.loci.data();
    const int* const order = scratch.order.data();
    const double* const morgans = scratch.orderedMorgans.data();
    const std::uint8_t* const starts = scratch.startsChromosome.data();

    for (std::size_t m = 0; m < members; ++m) {
        const PedigreeMember member = pedigree.members[m];
        if (member.mother < 0) {
            const GenotypeCall* real = nullptr;
            if (!source.empty())
                real = source[static_cast<std::size_t>(rng.upTo(static_cast<int>(source.size())) - 1)].data();
            const auto first = static_cast<std::uint8_t>(2 * m), second = static_cast<std::uint8_t>(2 * m + 1);
            for (std::size_t l = 0; l < loci; ++l) {
                const LocusData& locus = locusData[l];
                std::uint16_t a = kUntypedGene, b = kUntypedGene;
                if (real) {
                    const GenotypeCall call = real[l];
                    a = call.first;
                    if (call.second != kHaploidCall) b = call.second;
                    if (member.haploid && b != kUntypedGene && (a == kUntypedGene || rng.coin()))
                        a = b;
                }
                if (a == kUntypedGene) a = alleleFromFrequencies(locus, rng);
                genes[at(m, l, 0)] = a;
                origin[at(m, l, 0)] = first;
                if (member.haploid) {
                    genes[at(m, l, 1)] = kUntypedGene;
                    origin[at(m, l, 1)] = kNoOrigin;
                    continue;
                }
                if (b == kUntypedGene) b = alleleFromFrequencies(locus, rng);
                genes[at(m, l, 1)] = b;
                origin[at(m, l, 1)] = second;
            }
            continue;
        }
        // One gamete of each parent: a diploid parent's by meiosis, walking the loci in
        // map order so that linked loci keep their copy unless a crossover falls between.
        const auto gamete = [&](int parent, int copy) {
            const std::size_t p = static_cast<std::size_t>(parent);
            if (pedigree.members[p].haploid) {
                for (std::size_t l = 0; l < loci; ++l) {
                    genes[at(m, l, copy)] = genes[at(p, l, 0)];
                    origin[at(m, l, copy)] = origin[at(p, l, 0)];
                }
                return;
            }
            // Haldane's model is a Poisson process of crossovers, one per Morgan: the gap to
            // the next one is exponential, and the copy switches at each, so an interval
            // switches with the chance of an odd count, (1 - e^(-2d)) / 2. One draw per
            // crossover, not per locus, keeps dense maps cheap.
            int from = 0;
            double crossover = 0.0;
            for (std::size_t k = 0; k < loci; ++k) {
                const double here = morgans[k];
                if (starts[k]) {
                    from = rng.coin();
                    if (k + 1 < loci && !starts[k + 1]) crossover = here + rng.exponential();
                } else {
                    while (crossover < here) {
                        from ^= 1;
                        crossover += rng.exponential();
                    }
                }
                const std::size_t l = static_cast<std::size_t>(order[k]);
                genes[at(m, l, copy)] = genes[at(p, l, from)];
                origin[at(m, l, copy)] = origin[at(p, l, from)];
            }
        };
        gamete(member.mother, 0);
        if (member.haploid) {
            for (std::size_t l = 0; l < loci; ++l) {
                genes[at(m, l, 1)] = kUntypedGene;
                origin[at(m, l, 1)] = kNoOrigin;
            }
        } else {
            gamete(member.father, 1);
        }
    }

    out.first.resize(loci);
    out.second.resize(loci);
    out.ibd.resize(loci);
    GenotypeCall* const firstCalls = out.first.data();
    GenotypeCall* const secondCalls = out.second.data();
    std::uint8_t* const ibd = out.ibd.data();
    const std::size_t a = static_cast<std::size_t>(pedigree.first);
    const std::size_t b = static_cast<std::size_t>(pedigree.second);
    const bool aHaploid = pedigree.members[a].haploid, bHaploid = pedigree.members[b].haploid;
    for (std::size_t l = 0; l < loci; ++l) {
        const LocusData& locus = locusData[l];
        const auto typed = [&](std::size_t member, bool haploid) {
            const std::uint16_t g0 = observed(genes[at(member, l, 0)], locus, rng);
            if (haploid) return GenotypeCall{g0, kHaploidCall};
            return GenotypeCall{g0, observed(genes[at(member, l, 1)], locus, rng)};
        };
        firstCalls[l] = typed(a, aHaploid);
        secondCalls[l] = typed(b, bHaploid);
        // No pedigree here is inbred, so a member's two genes never share an origin and the
        // IBD state is the number of the second's genes that match one of the first's.
        const std::uint8_t a0 = origin[at(a, l, 0)], a1 = origin[at(a, l, 1)];
        const std::uint8_t b0 = origin[at(b, l, 0)], b1 = origin[at(b, l, 1)];
        int shared = 0;
        if (aHaploid && bHaploid) shared = a0 == b0;
        else if (bHaploid) shared = b0 == a0 || b0 == a1;
        else if (aHaploid) shared = a0 == b0 || a0 == b1;
        else if ((a0 == b0 && a1 == b1) || (a0 == b1 && a1 == b0)) shared = 2;
        else shared = a0 == b0 || a0 == b1 || a1 == b0 || a1 == b1;
        ibd[l] = static_cast<std::uint8_t>(shared);
    }
}

}  // namespace velkonar
