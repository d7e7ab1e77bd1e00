#include "genotypes/ploidy.h"

namespace velkonar::genotypes {

PloidySurvey surveyPloidy(const GenotypeData& data) {
    PloidySurvey survey;
    for (std::size_t l = 0; l < data.loci.size(); ++l) {
        const LocusGenotypes& locus = data.loci[l];
        for (std::size_t i = 0; i < locus.individualCount(); ++i) {
            const Call call = locus.call(i);
            // Copies come back typed first, so a call with a typed copy has a typed `first`.
            if (call.first == kMissingGene) continue;
            std::optional<CallPlace>& seen = call.ploidy == 1 ? survey.haploid : survey.diploid;
            if (seen) continue;
            seen = CallPlace{i, l};
            if (survey.haploid && survey.diploid) return survey;
        }
    }
    return survey;
}

}  // namespace velkonar::genotypes
