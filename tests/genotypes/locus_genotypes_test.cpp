/*
 * Checks that a locus gives back the calls added to it, whichever storage it packs them into, and
 * that its tallies and ploidy examples agree with plain counts. Tests register alleles first, add
 * calls by allele index, mostly call finish(), and then compare storage() and the contents.
 * expectRoundTrip() does the comparing: it puts the added calls into canonical() order and holds
 * the locus against plainTally() and plainPloidyExamples(), which work on simple vectors and share
 * no packing code with it. The remaining tests cover the ploidy summary of a whole data set,
 * allele lookup, and a locus's place and names.
 */
#include "genotypes/locus_genotypes.h"

#include <gtest/gtest.h>

#include "genotypes/genotype_data.h"

#include <random>
#include <string>
#include <vector>

namespace velkonar::genotypes {
namespace {

using Storage = LocusGenotypes::Storage;
constexpr int M = kMissingGene;

// Every call of the locus, each as its copies.
std::vector<std::vector<int>> callsOf(const LocusGenotypes& locus) {
    std::vector<std::vector<int>> calls(locus.individualCount());
    for (std::size_t i = 0; i < calls.size(); ++i) locus.copies(i, calls[i]);
    return calls;
}

// The copies as the locus gives them back: typed ones in ascending order, missing last; no
// copies at all is a diploid call with both missing.
std::vector<int> canonical(std::vector<int> genes) {
    // A call with no entry has to compare equal to a diploid one with both copies missing.
    if (genes.empty()) return {M, M};
    std::sort(genes.begin(), genes.end(), [](int a, int b) {
        // Missing sorts after every allele whatever its numeric value, so {M, 1} becomes {1, M}.
        // Two missing copies must compare as equal, or std::sort would lack the strict ordering it
        // requires.
        if (a == M || b == M) return b == M && a != M;
        return a < b;
    });
    return genes;
}

// The tally counted the plain way, call by call.
AlleleTally plainTally(const std::vector<std::vector<int>>& calls, std::size_t alleles) {
    // Expects indices below `alleles`, as each typed copy is used directly as an index into the
    // counts.
    AlleleTally t;
    t.copies.assign(alleles, 0);
    for (const std::vector<int>& call : calls) {
        int typed = 0;
        for (int g : call)
            if (g != M) {
                ++t.copies[static_cast<std::size_t>(g)];
                ++typed;
            }
        t.typedCopies += typed;
        // A call is missing only when none of its copies is typed; {0, M} still counts as a typed
        // individual with one typed copy.
        if (typed == 0) {
            ++t.missingIndividuals;
            continue;
        }
        ++t.typedIndividuals;
        // Heterozygotes are counted among calls of exactly two typed copies. {0, M}, {1} and {0,
        // 1, 1} add to the copies and typed individuals but to neither of these two counts.
        if (call.size() == 2 && typed == 2) {
            ++t.completeDiploids;
            if (call[0] != call[1]) ++t.heterozygotes;
        }
    }
    return t;
}

void expectTally(const AlleleTally& got, const AlleleTally& want) {
    EXPECT_EQ(got.copies, want.copies);
    EXPECT_EQ(got.typedCopies, want.typedCopies);
    EXPECT_EQ(got.typedIndividuals, want.typedIndividuals);
    EXPECT_EQ(got.missingIndividuals, want.missingIndividuals);
    EXPECT_EQ(got.completeDiploids, want.completeDiploids);
    EXPECT_EQ(got.heterozygotes, want.heterozygotes);
}

// A locus of `alleles` alleles named 1, 2, ... and the calls added to it.
struct Built {
    LocusGenotypes locus{"L"};
    std::vector<std::vector<int>> calls;  // as added
};

Built build(int alleles, const std::vector<std::vector<int>>& calls) {
    Built b;
    // Indices are handed out in order of first appearance, so label "1" is index 0. Tests rely on
    // this when they write calls as bare indices.
    for (int a = 0; a < alleles; ++a) EXPECT_EQ(b.locus.allele(std::to_string(a + 1)), a);
    for (const std::vector<int>& call : calls) b.locus.addGenotype(call);
    b.calls = calls;
    return b;
}

// The first individual with a typed call of each ploidy, found the plain way.
PloidyExamples plainPloidyExamples(const std::vector<std::vector<int>>& calls) {
    // Needs calls in canonical form: with missing copies last, a missing first copy means that
    // nothing is typed, and no call is empty, so reading the first copy is valid.
    PloidyExamples examples;
    for (std::size_t i = 0; i < calls.size(); ++i) {
        if (calls[i][0] == M) continue;
        std::int64_t& slot = calls[i].size() == 1 ? examples.haploid : calls[i].size() == 2 ? examples.diploid : examples.higher;
        // A negative slot means no example yet, so later calls of the same ploidy don't replace
        // the first.
        if (slot < 0) slot = static_cast<std::int64_t>(i);
    }
    return examples;
}

void expectRoundTrip(const Built& b) {
    // The order in which copies were added is not kept, so the calls are compared in canonical
    // order and not as they stand in b.calls.
    std::vector<std::vector<int>> expected;
    for (const std::vector<int>& call : b.calls) expected.push_back(canonical(call));
    EXPECT_EQ(callsOf(b.locus), expected);
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const Call call = b.locus.call(i);
        EXPECT_EQ(call.ploidy, static_cast<int>(expected[i].size())) << i;
        EXPECT_EQ(call.first, expected[i][0]) << i;
        // call() holds two copies at most: for a haploid the second reads as missing, and for
        // three or more copies the two lowest are given while ploidy tells the full number.
        EXPECT_EQ(call.second, expected[i].size() > 1 ? expected[i][1] : M) << i;
    }
    expectTally(b.locus.tally(), plainTally(expected, b.locus.alleleCount()));
    const PloidyExamples got = b.locus.ploidyExamples();
    const PloidyExamples want = plainPloidyExamples(expected);
    EXPECT_EQ(got.haploid, want.haploid);
    EXPECT_EQ(got.diploid, want.diploid);
    EXPECT_EQ(got.higher, want.higher);
}

TEST(LocusGenotypes, BiallelicDiploidCallsTakeTwoBitsEach) {
    std::vector<std::vector<int>> calls;
    for (int i = 0; i < 1001; ++i) {
        const int kind = i % 5;
        // Kinds 1 and 4 are the same heterozygote with its copies swapped and must read back
        // alike.
        calls.push_back(kind == 0 ? std::vector<int>{0, 0}
                        : kind == 1 ? std::vector<int>{1, 0}
                        : kind == 2 ? std::vector<int>{1, 1}
                        : kind == 3 ? std::vector<int>{M, M}
                                    : std::vector<int>{0, 1});
    }
    Built b = build(2, calls);
    b.locus.finish();
    EXPECT_EQ(b.locus.storage(), Storage::TwoBits);
    // Four calls share a byte and the last byte may be part full: 1001 calls need 251 bytes.
    EXPECT_EQ(b.locus.storageBytes(), (1001u + 3) / 4);
    EXPECT_EQ(b.locus.individualCount(), 1001u);
    expectRoundTrip(b);
    const AlleleTally t = b.locus.tally();
    // 1001 calls are 200 full rounds of five and one more of kind 0. Kind 3 gives the 200 missing,
    // kinds 1 and 4 together the 400 heterozygotes.
    EXPECT_EQ(t.missingIndividuals, 200);
    EXPECT_EQ(t.heterozygotes, 400);
}

TEST(LocusGenotypes, BiallelicCodesAddDiploidCallsAtAnyPlace) {
    // A code's value is its index here: 0, 1 and 2 count the copies of the second allele, and 3 is
    // a call with both copies missing.
    const std::vector<std::vector<int>> byCode = {{0, 0}, {0, 1}, {1, 1}, {M, M}};
    for (const bool widened : {false, true}) {
        // Zero to four earlier calls make the batch start at each of the four places in a byte and
        // at the beginning of the next one. They are haploid, so calls of another ploidy must also
        // survive the batch.
        for (std::size_t before = 0; before < 5; ++before) {
            SCOPED_TRACE(std::to_string(before) + " calls before" + (widened ? ", in bytes" : ""));
            Built b;
            b.locus.allele("A");
            b.locus.allele("C");
            for (std::size_t i = 0; i < before; ++i) {
                b.locus.addHaploid(1);
                b.calls.push_back({1});
            }
            std::vector<std::uint8_t> codes;
            // The codes run 0, 3, 2, 1 and repeat. As 23 is no multiple of four, a batch never
            // both starts and ends on a byte boundary.
            for (int i = 0; i < 23; ++i) codes.push_back(static_cast<std::uint8_t>((i * 7) % 4));
            // A third allele moves the locus to bytes before the batch arrives; the codes still
            // refer to the first two alleles.
            if (widened) b.locus.allele("G");
            b.locus.addBiallelicDiploids(codes);
            for (std::uint8_t c : codes) b.calls.push_back(byCode[c]);
            // One more call after the batch shows that adding goes on at the right place.
            b.locus.addDiploid(1, 0);
            b.calls.push_back({1, 0});
            EXPECT_EQ(b.locus.storage(), widened ? Storage::OneByte : Storage::TwoBits);
            expectRoundTrip(b);
        }
    }
}

TEST(LocusGenotypes, FewHaploidAndHalfMissingCallsStayBesideTheTwoBits) {
    std::vector<std::vector<int>> calls(400, std::vector<int>{0, 1});
    calls[3] = {1};       // haploid
    calls[50] = {M};      // haploid, missing
    calls[51] = {M, 1};   // half missing, given missing first
    calls[399] = {0, M};
    calls[200] = {1, 1, 0};  // three copies
    calls[7] = {};        // no entry
    Built b = build(2, calls);
    b.locus.finish();
    EXPECT_EQ(b.locus.storage(), Storage::TwoBits);
    // At two bits each, 400 calls take 100 bytes, which leaves less than 100 more for the odd
    // calls.
    EXPECT_LT(b.locus.storageBytes(), 400u / 4 + 100);
    expectRoundTrip(b);
    // The typed copy comes first although it was added second. Only the ploidy tells this
    // half-missing diploid from the haploid call below, as both have 1 and then missing.
    EXPECT_EQ(b.locus.call(51), (Call{2, 1, M}));
    EXPECT_EQ(b.locus.call(3), (Call{1, 1, M}));
    EXPECT_EQ(b.locus.ploidy(200), 3);
}

TEST(LocusGenotypes, ManyHaploidCallsTakeABytePerCopy) {
    std::vector<std::vector<int>> calls;
    // Every odd call is haploid, 300 of 600, which is too many to keep aside.
    for (int i = 0; i < 600; ++i) calls.push_back(i % 2 ? std::vector<int>{i % 3 == 0 ? 1 : 0} : std::vector<int>{0, 1});
    Built b = build(2, calls);
    b.locus.finish();
    EXPECT_EQ(b.locus.storage(), Storage::OneByte);
    // Haploid calls take up two bytes as well, so an individual's copies are found at a fixed
    // step.
    EXPECT_EQ(b.locus.storageBytes(), 2u * 600);
    expectRoundTrip(b);
}

TEST(LocusGenotypes, AThirdAlleleMovesTheCallsToBytes) {
    Built b;
    const int a = b.locus.allele("A"), c = b.locus.allele("C");
    for (int i = 0; i < 99; ++i) {
        b.locus.addDiploid(i % 2 ? a : c, c);
        b.calls.push_back({i % 2 ? a : c, c});
    }
    // A haploid call is added while the storage is still two bits, so that the move to bytes has
    // to carry over more than plain diploid calls.
    b.locus.addHaploid(a);
    b.calls.push_back({a});
    EXPECT_EQ(b.locus.storage(), Storage::TwoBits);
    // Naming the allele is enough to change the storage, before any call uses it. The 100 calls
    // already added must come through unchanged.
    const int g = b.locus.allele("G");
    EXPECT_EQ(b.locus.storage(), Storage::OneByte);
    b.locus.addDiploid(g, M);
    b.calls.push_back({g, M});
    b.locus.finish();
    expectRoundTrip(b);
}

TEST(LocusGenotypes, MoreThan254AllelesTakeTwoBytesAndMoreThan65534FourBytes) {
    // The counts lie on both sides of each limit: 254 alleles still fit in one byte and 255 do
    // not, and likewise 65534 and 65535 for two bytes.
    for (const int alleles : {254, 255, 300, 65534, 65535, 70000}) {
        SCOPED_TRACE(alleles);
        std::vector<std::vector<int>> calls = {
            {alleles - 1, 0}, {M, M}, {alleles - 1}, {M}, {alleles / 2, M}, {}, {2, 1, alleles - 1}, {alleles - 1, alleles - 1}};
        // The highest index, alleles - 1, occurs in haploid, diploid and three-copy calls, since
        // it is the first to be cut off if a value is stored too narrowly.
        Built b = build(alleles, calls);
        b.locus.finish();
        const Storage expected = alleles <= 254 ? Storage::OneByte : alleles <= 65534 ? Storage::TwoBytes : Storage::FourBytes;
        EXPECT_EQ(b.locus.storage(), expected);
        expectRoundTrip(b);
    }
}

TEST(LocusGenotypes, RandomCallsRoundTripInEveryStorage) {
    // A fixed seed gives the same calls on each run, so a failure can be repeated.
    std::mt19937 random(7);
    for (const int alleles : {1, 2, 3, 40, 300}) {
        for (const double haploidShare : {0.0, 0.01, 0.5}) {
            SCOPED_TRACE(std::to_string(alleles) + " alleles, haploid share " + std::to_string(haploidShare));
            std::uniform_int_distribution<int> allele(0, alleles - 1);
            // Missing is drawn per copy and not per call, which yields half-missing diploids as
            // well as fully missing ones.
            std::bernoulli_distribution haploid(haploidShare), missing(0.1);
            std::vector<std::vector<int>> calls;
            for (int i = 0; i < 3001; ++i) {
                const auto gene = [&] { return missing(random) ? M : allele(random); };
                if (haploid(random)) calls.push_back({gene()});
                else calls.push_back({gene(), gene()});
            }
            Built b = build(alleles, calls);
            // Reading must work before finish() too, which may still change the storage; the same
            // calls are expected on both sides of it.
            expectRoundTrip(b);  // while adding
            b.locus.finish();
            expectRoundTrip(b);
            // Just one of two copies is missing with a chance of 2 x 0.1 x 0.9 = 0.18, or about
            // 540 of the 3001 calls.
            if (alleles <= 2 && haploidShare == 0.0) {
                // Half-missing calls (about 18 %) are kept aside until bytes cost less.
                EXPECT_EQ(b.locus.storage(), Storage::OneByte);
            }
        }
    }
}

// Whether a file's typed calls are all haploid, all diploid or mixed, with the first call of
// each kind (locus by locus), so that the dyad can follow from the data.
TEST(GenotypeData, TellsThePloidyOfTheTypedCalls) {
    using Calls = std::vector<std::vector<int>>;
    struct Case {
        const char* what;
        std::vector<Calls> loci;  // two individuals, "x" and "y"
        Ploidy ploidy;
        std::vector<std::string> examples;  // haploid, diploid, higher; empty where none
    };
    // Each locus lists the call of "x" and then that of "y". In the mixed case the haploid {M} of
    // "y" at locus A is no example because nothing in it is typed, so the first haploid is "y" at
    // locus B.
    const std::vector<Case> cases{
        {"haploid, missing calls of any kind aside", {{{0}, {M, M}}, {{M}, {1}}}, Ploidy::Haploid,
         {"individual \"x\" at locus A", "", ""}},
        {"diploid, half-missing ones too", {{{M, M}, {0, M}}, {{0, 1}, {1, 1}}}, Ploidy::Diploid,
         {"", "individual \"y\" at locus A", ""}},
        {"mixed", {{{0, 1}, {M}}, {{1, 1}, {0}}}, Ploidy::Mixed,
         {"individual \"y\" at locus B", "individual \"x\" at locus A", ""}},
        {"of more copies", {{{0, 1, 1}, {M, M}}, {{M, M}, {0, 0, 0, 1}}}, Ploidy::Higher,
         {"", "", "individual \"x\" at locus A"}},
        {"nothing typed", {{{M}, {M, M}}, {{}, {}}}, Ploidy::None, {"", "", ""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        GenotypeData data;
        data.individualIds = {"x", "y"};
        for (std::size_t l = 0; l < c.loci.size(); ++l) {
            // The reference holds only until the next emplace_back, which may move the loci, so
            // the locus is filled and finished within this round.
            LocusGenotypes& locus = data.loci.emplace_back(l == 0 ? "A" : "B");
            locus.allele("1");
            locus.allele("2");
            for (const std::vector<int>& call : c.loci[l]) locus.addGenotype(call);
            locus.finish();
        }
        const PloidySummary summary = data.ploidySummary();
        EXPECT_EQ(summary.ploidy, c.ploidy);
        const auto described = [&](const std::optional<CallPlace>& place) {
            return place ? data.describe(*place) : std::string();
        };
        EXPECT_EQ((std::vector<std::string>{described(summary.haploid), described(summary.diploid),
                                            described(summary.higher)}),
                  c.examples);
    }
    // Without ids an individual is named by its place.
    GenotypeData unnamed;
    unnamed.individualIds = {"", ""};
    unnamed.loci.emplace_back("L");
    // A place is the locus index and then the individual index, both from 0, while the text counts
    // individuals from 1.
    EXPECT_EQ(unnamed.describe({0, 1}), "individual number 2 at locus L");
}

TEST(LocusGenotypes, AllelesAreLookedUpByNumberOrText) {
    LocusGenotypes locus("L");
    std::vector<int> indices;
    // Numbers with and without leading zeros, and text, past the point where the lookup
    // turns to a hash table.
    for (int i = 0; i < 5000; ++i) indices.push_back(locus.allele(i % 2 ? std::to_string(i) : "x" + std::to_string(i)));
    EXPECT_EQ(locus.alleleCount(), 5000u);
    for (int i = 0; i < 5000; ++i) {
        EXPECT_EQ(indices[static_cast<std::size_t>(i)], i);
        if (i % 2) {
            // Spellings of the same number find the same allele, so leading zeros or a plus sign
            // add no new one.
            EXPECT_EQ(locus.allele("00" + std::to_string(i)), i);
            EXPECT_EQ(locus.allele("+" + std::to_string(i)), i);
        } else {
            EXPECT_EQ(locus.allele("x" + std::to_string(i)), i);
        }
    }
    EXPECT_EQ(locus.label(7), "7");  // the first spelling
    // "x0" is already allele 0, but "X0" differs in case and becomes a new allele with the next
    // free index.
    EXPECT_EQ(locus.allele("X0"), 5000);  // text is compared as written
    locus.finish();
    // Lookup goes on working after finish(), for known alleles and for new ones such as "y" below.
    EXPECT_EQ(locus.allele("0009"), 9);
    EXPECT_EQ(locus.allele("x10"), 10);
    EXPECT_EQ(locus.allele("y"), 5001);

    // The same rules have to hold for a handful of alleles, before the lookup turns to hashing.
    // "-9" is an ordinary allele here, and the label stays as first spelled, zeros included.
    LocusGenotypes few("F");
    EXPECT_EQ(few.allele("093"), 0);
    EXPECT_EQ(few.allele("93"), 0);
    EXPECT_EQ(few.allele("-9"), 1);
    EXPECT_EQ(few.allele("-09"), 1);
    EXPECT_EQ(few.allele("A"), 2);
    EXPECT_EQ(few.label(0), "093");
}

TEST(LocusGenotypes, PlaceAndNames) {
    LocusGenotypes locus("rs1", AlleleOrder::AsListed);
    // Until setPlace() is called, a locus has an empty chromosome and position 0.
    EXPECT_EQ(locus.chromosome(), "");
    EXPECT_EQ(locus.position(), 0);
    locus.setPlace("chr22", 16050075);
    EXPECT_EQ(locus.chromosome(), "chr22");
    EXPECT_EQ(locus.position(), 16050075);
    EXPECT_EQ(locus.name(), "rs1");
    EXPECT_EQ(locus.order(), AlleleOrder::AsListed);
    EXPECT_EQ(locus.individualCount(), 0u);
    // A locus without calls can still be tallied and counts no copies.
    EXPECT_EQ(locus.tally().typedCopies, 0);
}

}  // namespace
}  // namespace velkonar::genotypes
