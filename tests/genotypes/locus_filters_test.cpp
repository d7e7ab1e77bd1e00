/*
 * Checks that filters leave out loci by minor allele frequency, missing share and spacing, and
 * that close neighbours are found among the rest. Tests build loci with site(), let
 * applyLocusFilters() mark them in place, then compare the names that kept() collects and, in
 * places, the count per filter. A locus is out once its leftOut holds a reason, so the vector
 * keeps its order and the tests can go on indexing it.
 */
#include "genotypes/locus_filters.h"

#include <gtest/gtest.h>

namespace velkonar::genotypes {
namespace {

// Ten individuals stand behind each site, so the missing count is also the share in tenths:
// missing = 3 gives 7 typed and a share of 0.3.
LocusEstimate site(std::string name, std::string chromosome, std::int64_t position,
                   std::vector<double> frequencies = {0.5, 0.5}, std::int64_t missing = 0) {
    LocusEstimate l;
    l.name = std::move(name);
    l.chromosome = std::move(chromosome);
    l.position = position;
    l.frequencies = std::move(frequencies);
    // One spelling per frequency keeps the two vectors the same length.
    l.alleles.assign(l.frequencies.size(), "A");
    l.fromGenotypes = true;
    l.typedIndividuals = 10 - missing;
    l.missingIndividuals = missing;
    return l;
}

std::vector<std::string> kept(const std::vector<LocusEstimate>& loci) {
    std::vector<std::string> names;
    for (const LocusEstimate& l : loci)
        if (!l.leftOut) names.push_back(l.name);
    return names;
}

TEST(LocusFilters, EachFilterCountsTheLociItLeavesOut) {
    std::vector<LocusEstimate> loci = {
        site("rare", "1", 100, {0.98, 0.02}),
        site("minor", "1", 200, {0.9, 0.1}),  // 0.1 is not below 0.1
        site("gappy", "1", 300, {0.5, 0.5}, 3),     // 0.3 missing
        site("ok", "1", 400, {0.7, 0.3}, 2),        // 0.2 is not above 0.2
        site("both", "1", 500, {0.99, 0.01}, 5),    // counted by the first filter only
    };
    loci.push_back(site("out", "1", 600));
    loci.back().leftOut = "only one allele (A)";  // already out: no filter counts it
    // The limits go in as minor allele frequency, missing share and thinning width; nullopt
    // switches a filter off, which is why byThinning stays 0.
    const FilterCounts counts = applyLocusFilters(loci, {0.1, 0.2, std::nullopt});
    EXPECT_EQ(counts.byMinorAlleleFrequency, 2);
    EXPECT_EQ(counts.byMissingShare, 1);
    EXPECT_EQ(counts.byThinning, 0);
    EXPECT_EQ(kept(loci), (std::vector<std::string>{"minor", "ok"}));
    EXPECT_TRUE(loci[0].byFilter);
    EXPECT_NE(loci[0].leftOut->find("--maf"), std::string::npos) << *loci[0].leftOut;
    EXPECT_NE(loci[2].leftOut->find("--max-missing"), std::string::npos) << *loci[2].leftOut;
    // byFilter tells a filter's decision from a reason that was there before, and stays false for
    // the latter.
    EXPECT_FALSE(loci[5].byFilter);
}

TEST(LocusFilters, ThinningKeepsLociAtLeastTheWidthApartOnEachChromosome) {
    struct Case {
        const char* what;
        std::vector<LocusEstimate> loci;
        std::int64_t width;
        std::vector<std::string> kept;
    };
    // In the first case the window opens at 100: 1099 is 999 away and goes, 1100 is exactly 1000
    // away and stays. The next window then starts at 1100, so 2050, only 950 on, goes too.
    const Case cases[] = {
        {"a window from each kept site",
         {site("a", "1", 100), site("b", "1", 150), site("c", "1", 1099), site("d", "1", 1100), site("e", "1", 2050)},
         1000, {"a", "d"}},
        {"chromosomes apart", {site("a", "1", 100), site("b", "2", 100), site("c", "1", 200)}, 1000, {"a", "b"}},
        {"by position, not file order", {site("late", "1", 5000), site("early", "1", 4500)}, 1000, {"early"}},
        {"one position: the first in file order", {site("x", "1", 10), site("y", "1", 10)}, 1, {"x"}},
        {"without a position: kept", {site("a", "", 0), site("b", "", 0)}, 1000, {"a", "b"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<LocusEstimate> loci = c.loci;
        const FilterCounts counts = applyLocusFilters(loci, {std::nullopt, std::nullopt, c.width});
        EXPECT_EQ(kept(loci), c.kept);
        // With the other two filters off, every locus missing from the kept names must have been
        // thinned.
        EXPECT_EQ(counts.byThinning, static_cast<std::int64_t>(c.loci.size() - c.kept.size()));
    }
}

// A window's site is one that is written: loci the other filters leave out are not kept.
TEST(LocusFilters, ThinningSkipsLociLeftOutByTheOtherFilters) {
    std::vector<LocusEstimate> loci = {site("rare", "1", 100, {0.99, 0.01}), site("common", "1", 200)};
    // The sites are 100 apart, so "common" would fall to thinning if "rare", out at 0.01 < 0.05,
    // still opened a window.
    applyLocusFilters(loci, {0.05, std::nullopt, 1000});
    EXPECT_EQ(kept(loci), (std::vector<std::string>{"common"}));
}

TEST(LocusFilters, CloseKeptLociAreNeighboursLessThanTheDistanceApart) {
    std::vector<LocusEstimate> loci = {site("a", "1", 3000000), site("b", "1", 1000000), site("c", "1", 1500000),
                                       site("d", "2", 100), site("e", "2", 1000100), site("f", "1", 3100000)};
    loci[5].leftOut = "why";
    const CloseLoci close = closeKeptLoci(loci, 1000000);
    EXPECT_EQ(close.pairs, 1);  // b and c; a and f would be, but f is left out; d and e are 1 Mb apart
    // The pair is given as indices into the vector as passed, not as ranks by position.
    EXPECT_EQ(close.first, 1u);
    EXPECT_EQ(close.second, 2u);
    // Both sites hold position 0, yet loci without a chromosome are no neighbours.
    EXPECT_EQ(closeKeptLoci({site("x", "", 0), site("y", "", 0)}, 1000000).pairs, 0);
}

}  // namespace
}  // namespace velkonar::genotypes
