// Diversity of a locus from its allele frequencies alone (Hardy-Weinberg proportions, no
// typing errors): expected heterozygosity, effective number of alleles and polymorphic
// information content, and the phenotype diversity of a dominant locus.
#pragma once

#include <span>

namespace velkonar {

// He = 1 - sum_i p_i^2, the chance that a diploid is heterozygous. 0 for one allele.
double expectedHeterozygosity(std::span<const double> frequencies);

// Ae = 1 / sum_i p_i^2, the number of equifrequent alleles with the same homozygosity.
// Undetermined (-1) for an empty vector.
double effectiveAlleleCount(std::span<const double> frequencies);

// PIC = 1 - sum_i p_i^2 - sum_{i<j} 2 p_i^2 p_j^2 (Botstein et al. 1980): the chance that
// the offspring of a heterozygous parent and a random mate shows which parental allele it
// received.
double polymorphicInformationContent(std::span<const double> frequencies);

// 1 - r^2 - (1 - r)^2 with r = p_1^2, the frequency of the recessive phenotype: the chance
// that two unrelated diploids show different phenotypes at a dominant locus (allele 1
// recessive, allele 2 dominant, frequencies[0] and [1]).
double dominantPhenotypeDiversity(std::span<const double> frequencies);

}  // namespace velkonar
