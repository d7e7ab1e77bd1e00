#include "genotypes/estimates.h"

#include <gtest/gtest.h>

#include <cmath>

namespace velkonar::genotypes {
namespace {

TEST(Estimates, CountTypedGeneCopiesInCodeOrderAndMarkWhatIsLeftOut) {
    GenotypeData data;
    LocusGenotypes& a = data.loci.emplace_back("A");
    const int a120 = a.allele("120"), a98 = a.allele("098"), a100 = a.allele("100");
    EXPECT_EQ(a.allele("98"), a98);  // leading zeros name the same allele
    a.addDiploid(a120, a98);
    a.addDiploid(a98, a98);
    a.addDiploid(a100, kMissingGene);  // one typed copy counts
    a.addDiploid(kMissingGene, kMissingGene);
    a.addHaploid(a120);
    a.addMissing();
    LocusGenotypes& mono = data.loci.emplace_back("mono");
    mono.addDiploid(mono.allele("7"), mono.allele("7"));
    LocusGenotypes& few = data.loci.emplace_back("few");
    few.addDiploid(few.allele("1"), few.allele("2"));
    LocusGenotypes& none = data.loci.emplace_back("none");
    none.allele("3");
    none.addMissing();

    const std::vector<LocusEstimate> e = estimateFrequencies(data, 2);
    ASSERT_EQ(e.size(), 4u);
    EXPECT_EQ(e[0].alleles, (std::vector<std::string>{"098", "100", "120"}));
    EXPECT_EQ(e[0].copies, (std::vector<std::int64_t>{3, 1, 2}));
    EXPECT_EQ(e[0].frequencies, (std::vector<double>{3.0 / 6, 1.0 / 6, 2.0 / 6}));
    EXPECT_EQ(e[0].typedIndividuals, 4);
    EXPECT_EQ(e[0].missingIndividuals, 2);
    EXPECT_FALSE(e[0].leftOut);
    EXPECT_DOUBLE_EQ(missingShare(e[0]), 2.0 / 6);
    EXPECT_DOUBLE_EQ(observedHeterozygosity(e[0]), 0.5);  // two complete diploids, one het
    EXPECT_DOUBLE_EQ(expectedHeterozygosity(e[0]), 1 - (9.0 + 1 + 4) / 36);
    ASSERT_TRUE(e[1].leftOut);
    EXPECT_NE(e[1].leftOut->find("only one allele"), std::string::npos);
    ASSERT_TRUE(e[2].leftOut);
    EXPECT_NE(e[2].leftOut->find("fewer than 2"), std::string::npos);
    ASSERT_TRUE(e[3].leftOut);
    EXPECT_TRUE(e[3].alleles.empty());  // an allele named but never counted is dropped
    EXPECT_TRUE(std::isnan(observedHeterozygosity(e[3])));
}

TEST(Estimates, TextCodesFollowNumbersAndVcfAllelesKeepTheirOrder) {
    LocusGenotypes codes("c");
    for (const char* code : {"T", "12", "A", "3"}) codes.addHaploid(codes.allele(code));
    std::vector<std::string> labels;
    for (int a : codes.orderedAlleles()) labels.push_back(codes.label(a));
    EXPECT_EQ(labels, (std::vector<std::string>{"3", "12", "A", "T"}));

    LocusGenotypes listed("v", AlleleOrder::AsListed);
    for (const char* code : {"G", "A", "C"}) listed.addHaploid(listed.allele(code));
    EXPECT_EQ(listed.orderedAlleles(), (std::vector<int>{0, 1, 2}));
}

TEST(Estimates, TableLociDropAbsentAllelesAndNeedTwo) {
    const std::vector<TableLocus> table = {{"x", {"1", "2", "3"}, {0.25, 0.0, 0.75}},
                                           {"y", {"1", "2"}, {1.0, 0.0}}};
    const std::vector<LocusEstimate> e = tableEstimates(table);
    EXPECT_EQ(e[0].alleles, (std::vector<std::string>{"1", "3"}));
    EXPECT_EQ(e[0].frequencies, (std::vector<double>{0.25, 0.75}));
    EXPECT_FALSE(e[0].leftOut);
    EXPECT_TRUE(e[1].leftOut);
    EXPECT_TRUE(std::isnan(missingShare(e[0])));
}

}  // namespace
}  // namespace velkonar::genotypes
