/*
 * Builds small GenotypeData values by hand, runs keepFirstOfEachId on them and checks that the
 * ids, the population numbers and the calls of each locus shrink together. The function changes
 * its argument in place, so the expectations read the same object after the call.
 */
#include "genotypes/unique_individuals.h"

#include <gtest/gtest.h>

namespace velkonar::genotypes {
namespace {

TEST(UniqueIndividuals, TheFirstOfEachIdIsKeptWithItsCallsAndPopulation) {
    GenotypeData data;
    data.individualIds = {"a", "b", "a", "c", "b", "a"};
    data.populations = {"P", "Q"};
    data.populationOf = {0, 0, 1, 1, 1, 1};
    LocusGenotypes& locus = data.loci.emplace_back("L", AlleleOrder::AsListed);
    locus.setPlace("chr2", 1234);
    const int g = locus.allele("G"), t = locus.allele("T"), unused = locus.allele("C");
    (void)unused;
    locus.addDiploid(g, t);
    locus.addHaploid(t);
    locus.addDiploid(g, g);
    locus.addMissing();
    locus.addDiploid(t, t);
    locus.addHaploid(g);
    locus.finish();

    // Entries 0, 1 and 3 are the first a, b and c. Entries 2, 4 and 5 repeat a, b and a, hence 3
    // removed and populationOf {0, 0, 1}.
    const RepeatedIndividuals repeated = keepFirstOfEachId(data);
    EXPECT_EQ(repeated.removed, 3u);
    EXPECT_EQ(repeated.firstId, "a");
    EXPECT_EQ(data.individualIds, (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(data.populationOf, (std::vector<std::uint32_t>{0, 0, 1}));
    EXPECT_EQ(data.populations.size(), 2u);
    const LocusGenotypes& kept = data.loci.front();
    ASSERT_EQ(kept.individualCount(), 3u);
    EXPECT_EQ(kept.call(0), (Call{2, g, t}));
    EXPECT_EQ(kept.call(1), (Call{1, t, kMissingGene}));
    // Individual c was added without a call, which reads back as a diploid with two missing
    // copies.
    EXPECT_EQ(kept.call(2), (Call{2, kMissingGene, kMissingGene}));
    EXPECT_EQ(kept.label(unused), "C");  // alleles keep their indices
    EXPECT_EQ(kept.chromosome(), "chr2");
    EXPECT_EQ(kept.position(), 1234);
    EXPECT_EQ(kept.order(), AlleleOrder::AsListed);
}

TEST(UniqueIndividuals, DistinctIdsAreLeftAsTheyAre) {
    GenotypeData data;
    data.individualIds = {"a", "b"};
    LocusGenotypes& locus = data.loci.emplace_back("L");
    locus.addDiploid(locus.allele("1"), locus.allele("2"));
    locus.addHaploid(locus.allele("1"));
    const RepeatedIndividuals repeated = keepFirstOfEachId(data);
    EXPECT_EQ(repeated.removed, 0u);
    // With nothing removed there is no repeated id to name.
    EXPECT_TRUE(repeated.firstId.empty());
    EXPECT_EQ(data.loci.front().individualCount(), 2u);
}

}  // namespace
}  // namespace velkonar::genotypes
