// Observable classes of a dominant marker: allele 1 recessive, allele 2 dominant. A diploid
// shows only whether it carries allele 2; a haploid shows its allele.
#pragma once

#include <array>

#include "genetics/dyad_probabilities.h"

namespace velkonar {

struct DominantClasses {
    // DD (3 classes): both recessive; exactly one dominant (either one); both dominant.
    // DH (4 classes): haploid allele 1 with the diploid recessive, then dominant; then
    // haploid allele 2 likewise.
    std::array<DyadGenotypeProbabilities, 4> terms{};
    int count = 0;
};

// Class terms as sums of genotype terms, every genotype evaluated with allele count 2
// (error share e/2) and the locus's two frequencies. dyad must be DD or DH.
DominantClasses dominantClassTerms(DyadType dyad, double errorRate, const double* frequencies);

// True when the analyses treat the locus as dominant: any dominance other than 1, and
// never for HH (a haploid always shows its allele).
inline bool usesDominantClasses(DyadType dyad, int dominance) {
    return dominance != 1 && dyad != DyadType::HH;
}

}  // namespace velkonar
