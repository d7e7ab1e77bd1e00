/*
 * Builds each observable class of a dominant marker by adding the terms of the ordered genotype
 * pairs that look alike, with the allele count fixed at 2.
 */
#include "genetics/dominant.h"

namespace velkonar {

DominantClasses dominantClassTerms(DyadType dyad, double errorRate, const double* frequencies) {
    auto t = [&](int a, int b, int c, int d) {
        return dyadGenotypeProbabilities(dyad, a, b, c, d, 2, errorRate, frequencies);
    };
    DominantClasses out;
    if (dyad == DyadType::DD) {
        out.count = 3;
        out.terms[0] = t(1, 1, 1, 1);
        DyadGenotypeProbabilities one = t(1, 1, 1, 2);
        one += t(1, 1, 2, 2);
        // Doubled because the sum holds only the pairs whose first diploid is recessive; their
        // mirror images have equal terms.
        out.terms[1] = scaled(one, 2.0);
        DyadGenotypeProbabilities both = t(1, 2, 1, 2);
        both += scaled(t(1, 2, 2, 2), 2.0);
        both += t(2, 2, 2, 2);
        out.terms[2] = both;
        return out;
    }
    out.count = 4;
    for (int h = 1; h <= 2; ++h) {
        out.terms[2 * (h - 1)] = t(1, 1, h, 0);
        DyadGenotypeProbabilities dominant = t(1, 2, h, 0);
        dominant += t(2, 2, h, 0);
        out.terms[2 * (h - 1) + 1] = dominant;
    }
    return out;
}

}  // namespace velkonar
