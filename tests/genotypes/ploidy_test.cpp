#include "genotypes/ploidy.h"

#include <gtest/gtest.h>

namespace velkonar::genotypes {
namespace {

// One locus per string, one call per character: h haploid, d diploid, m missing (an absent
// entry, kept as a diploid call), x a haploid call untyped, p a diploid typed at one copy.
GenotypeData calls(const std::vector<std::string>& loci) {
    GenotypeData data;
    for (std::size_t l = 0; l < loci.size(); ++l) {
        LocusGenotypes& locus = data.loci.emplace_back("L" + std::to_string(l + 1));
        const int a = locus.allele("1"), b = locus.allele("2");
        for (char c : loci[l]) {
            if (c == 'h') locus.addHaploid(a);
            if (c == 'd') locus.addDiploid(a, b);
            if (c == 'm') locus.addMissing();
            if (c == 'x') locus.addHaploid(kMissingGene);
            if (c == 'p') locus.addDiploid(kMissingGene, b);
        }
        locus.finish();
    }
    data.individualIds.resize(loci.front().size());
    return data;
}

TEST(Ploidy, TheFirstTypedCallOfEachPloidy) {
    struct Case {
        std::vector<std::string> loci;
        bool haploid, diploid;
        std::size_t individual, locus;  // of the one found last, when both are
    };
    const Case cases[] = {
        {{"hhmh", "mhhh"}, true, false, 0, 0},
        {{"ddmd", "dmdd"}, false, true, 0, 0},
        {{"hhh", "hhd"}, true, true, 2, 1},
        {{"xmm", "hxx"}, true, false, 0, 0},  // untyped calls say nothing
        {{"hhp"}, true, true, 2, 0},          // one typed copy of two is a diploid call
        {{"mmm"}, false, false, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.loci.front());
        const PloidySurvey survey = surveyPloidy(calls(c.loci));
        EXPECT_EQ(survey.haploid.has_value(), c.haploid);
        EXPECT_EQ(survey.diploid.has_value(), c.diploid);
        if (c.haploid && c.diploid) {
            EXPECT_EQ(survey.diploid->individual, c.individual);
            EXPECT_EQ(survey.diploid->locus, c.locus);
        }
    }
}

}  // namespace
}  // namespace velkonar::genotypes
