/*
 * Checks the per-locus figures worked out from genotypes or from a frequency table, and what is
 * derived from them. estimateFrequencies and tableEstimates both yield LocusEstimate records; a
 * locus that cannot be used stays in the list with its reason in leftOut, and a figure with
 * nothing to divide by comes out as NaN. Several tests fill a LocusEstimate by hand, so the
 * derived figures are checked apart from the counting.
 */
#include "genotypes/estimates.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace velkonar::genotypes {
namespace {

TEST(Estimates, CountTypedGeneCopiesInCodeOrderAndMarkWhatIsLeftOut) {
    GenotypeData data;
    LocusGenotypes& a = data.loci.emplace_back("A");
    // The naming order 120, 098, 100 differs from the code order expected below, and the label
    // keeps the spelling first given, 098.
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

    // The 2 is a least number of typed individuals, not of copies: locus few has two copies but
    // one individual and is left out for it. Locus mono also has one individual, yet the reason
    // given is its single allele.
    const std::vector<LocusEstimate> e = estimateFrequencies(data, 2);
    ASSERT_EQ(e.size(), 4u);
    EXPECT_EQ(e[0].alleles, (std::vector<std::string>{"098", "100", "120"}));
    // Code 098 is counted once in the first individual and twice in the second, 100 once, 120 once
    // in a diploid and once in the haploid: 3 + 1 + 2 = 6 copies, the divisor of the frequencies.
    EXPECT_EQ(e[0].copies, (std::vector<std::int64_t>{3, 1, 2}));
    EXPECT_EQ(e[0].frequencies, (std::vector<double>{3.0 / 6, 1.0 / 6, 2.0 / 6}));
    // Typed are the first three diploids and the haploid; the diploid with both genes missing
    // counts as missing, as addMissing does.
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
    // Numeric codes sort by value, 3 before 12 where text order would put 12 first, and the letter
    // codes come after them.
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
    // A table holds no individuals, so the share of missing ones is unknown rather than 0.
    EXPECT_TRUE(std::isnan(missingShare(e[0])));
}

// The run's reader drops alleles below 1e-20; a table's allele that low is dropped here,
// and named, so that what is written reads back as written.
TEST(Estimates, TableAllelesBelowTheRunsSmallestFrequencyAreDroppedAndNamed) {
    const std::vector<TableLocus> table = {{"x", {"1", "2", "3", "4"}, {0.5, 1e-30, 0.5, 1e-20}},
                                           {"y", {"1", "2"}, {1.0, 5e-21}}};
    const std::vector<LocusEstimate> e = tableEstimates(table);
    EXPECT_EQ(e[0].alleles, (std::vector<std::string>{"1", "3", "4"}));  // 1e-20 itself is kept
    ASSERT_EQ(e[0].negligibleAlleles.size(), 1u);
    EXPECT_EQ(e[0].negligibleAlleles[0].label, "2");
    EXPECT_EQ(e[0].negligibleAlleles[0].frequency, 1e-30);
    EXPECT_FALSE(e[0].leftOut);
    EXPECT_TRUE(e[1].leftOut);  // one allele is left
}

// An excess of heterozygotes makes F_IS negative: Ho = 4/10 and He = 1 - 0.64 - 0.04 = 0.32 give 1
// - 1.25 = -0.25. With three alleles the minor frequency is everything but the largest, 1 - 0.5 =
// 0.5, not the smallest, 0.2.
TEST(Estimates, InbreedingAndMinorAlleleFrequency) {
    struct Case {
        const char* what;
        std::vector<double> frequencies;
        std::int64_t completeDiploids, heterozygotes;
        double fis, maf;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // By hand: He = 1 - sum p^2, F_IS = 1 - Ho/He, MAF = 1 - the largest frequency.
    const Case cases[] = {
        {"Hardy-Weinberg", {0.5, 0.5}, 100, 50, 0.0, 0.5},
        {"half the heterozygotes", {0.5, 0.5}, 100, 25, 0.5, 0.5},
        {"an excess", {0.8, 0.2}, 10, 4, 1 - 0.4 / 0.32, 0.2},
        {"three alleles", {0.5, 0.3, 0.2}, 10, 0, 1.0, 0.5},
        {"the minor one exactly", {0.9, 0.1}, 10, 2, 1 - 0.2 / (1 - 0.81 - 0.01), 0.1},
        {"no diploid typed at both copies", {0.5, 0.5}, 0, 0, nan, 0.5},
        {"one allele", {1.0}, 10, 0, nan, 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LocusEstimate l;
        l.frequencies = c.frequencies;
        l.completeDiploids = c.completeDiploids;
        l.heterozygotes = c.heterozygotes;
        // NaN differs from every number, itself included, so EXPECT_NEAR could not confirm it.
        if (std::isnan(c.fis)) {
            EXPECT_TRUE(std::isnan(inbreedingCoefficient(l)));
        } else {
            EXPECT_NEAR(inbreedingCoefficient(l), c.fis, 1e-12);
        }
        EXPECT_NEAR(minorAlleleFrequency(l), c.maf, 1e-12);
    }
    // From the frequencies alone 1 - 0.9 gives 0.09999999999999998; with copies filled in the
    // result can be exactly 9/90, which the comparison below needs.
    LocusEstimate counted;  // 9 of 90 copies: 0.1 exactly as the filters compare it
    counted.frequencies = {81.0 / 90, 9.0 / 90};
    counted.copies = {81, 9};
    EXPECT_EQ(minorAlleleFrequency(counted), 0.1);
}

TEST(Estimates, OverallInbreedingIsOneMinusTheRatioOfSumsOverKeptLoci) {
    const auto locus = [](std::vector<double> p, std::int64_t diploids, std::int64_t hets, bool leftOut) {
        LocusEstimate l;
        l.frequencies = std::move(p);
        l.completeDiploids = diploids;
        l.heterozygotes = hets;
        if (leftOut) l.leftOut = "why";
        return l;
    };
    const std::vector<LocusEstimate> loci = {
        locus({0.5, 0.5}, 10, 5, false),       // Ho 0.5, He 0.5
        locus({0.5, 0.3, 0.2}, 10, 3, false),  // Ho 0.3, He 0.62
        locus({0.5, 0.5}, 10, 0, true),        // left out
        locus({0.5, 0.5}, 0, 0, false),        // Ho unknown
    };
    // The sums run over the first two loci: 0.5 + 0.3 = 0.8 observed and 0.5 + 0.62 = 1.12
    // expected, so the coefficient is about 0.286. Averaging the per-locus values 0 and 0.516
    // would give 0.258 instead.
    const OverallInbreeding overall = overallInbreeding(loci);
    EXPECT_EQ(overall.loci, 2u);
    EXPECT_NEAR(overall.coefficient, 1 - 0.8 / 1.12, 1e-12);
    EXPECT_NEAR(overall.meanObserved, 0.4, 1e-12);
    EXPECT_NEAR(overall.meanExpected, 0.56, 1e-12);
    EXPECT_TRUE(std::isnan(overallInbreeding({}).coefficient));
}

// Pooling needs at least two alleles under the limit; a single one keeps its name. The alleles not
// pooled stay in their order, and merged lists the labels that went into the pool.
TEST(Estimates, RareAllelesArePooledIntoOneWrittenLast) {
    struct Case {
        const char* what;
        std::vector<double> frequencies;
        std::vector<std::int64_t> copies;  // empty: from a table
        double below;
        std::vector<std::string> labels, merged;
        std::vector<double> written;
    };
    const Case cases[] = {
        {"two rare", {0.05, 0.6, 0.03, 0.32}, {}, 0.1, {"b", "d", "merged"}, {"a", "c"}, {0.6, 0.32, 0.05 + 0.03}},
        {"one rare stays", {0.05, 0.95}, {}, 0.1, {"a", "b"}, {}, {0.05, 0.95}},
        {"none rare", {0.5, 0.5}, {}, 0.1, {"a", "b"}, {}, {0.5, 0.5}},
        // From copies the pooled frequency is their count over all, exactly: 3/10, where
        // 0.1 + 0.2 would give 0.30000000000000004.
        {"counted", {0.1, 0.2, 0.7}, {1, 2, 7}, 0.25, {"c", "merged"}, {"a", "b"}, {0.7, 0.3}},
        {"all rare", {0.3, 0.3, 0.4}, {}, 0.5, {"merged"}, {"a", "b", "c"}, {0.3 + 0.3 + 0.4}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LocusEstimate l;
        l.frequencies = c.frequencies;
        l.copies = c.copies;
        for (std::size_t a = 0; a < c.frequencies.size(); ++a) l.alleles.push_back(std::string(1, static_cast<char>('a' + a)));
        const WrittenAlleles w = mergeRareAlleles(l, c.below);
        EXPECT_EQ(w.labels, c.labels);
        EXPECT_EQ(w.merged, c.merged);
        // Compared exactly, so pooled values are expected as the same sums, such as 0.05 + 0.03,
        // added in the order the alleles come.
        EXPECT_EQ(w.frequencies, c.written);
    }
}

}  // namespace
}  // namespace velkonar::genotypes
