// From a genotype file to what the pair scan reads: the individuals' ids, checked, and each
// individual's calls at the run's loci as allele numbers in the order of the run's
// frequencies.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "genotypes/genotype_data.h"
#include "pairs/pair_genotypes.h"

namespace velkonar {

// The ids in file order. Individuals without one (a STRUCTURE file without an id column)
// are named by their number in the file, from 1; with `numbered`, every id is followed by
// "_" and that number ("N215_1"), for files whose ids repeat (GENEPOP files often give the
// population's). Throws GenotypeInputError naming every id given to more than one
// individual: the rows of their pairs could not be told apart.
std::vector<std::string> checkedIndividualIds(const genotypes::GenotypeData& data,
                                              const std::string& source, bool numbered);

// An allele's spelling as frequencies are matched to genotypes: numeric codes as numbers
// ("093" and "93" are one allele), any other code as it is.
std::string alleleKey(std::string_view code);

// The calls of `locus` (read as `from`, of the run's locus `runLocus`) into `genotypes`.
// `alleles` are the run's alleles of the locus in frequency order, as spelled; every allele
// a call shows must be among them (else GenotypeInputError naming the locus and allele).
// A call of a ploidy the dyad type cannot take, or above two, is a GenotypeInputError
// naming the individual.
void setLocusCalls(PairGenotypes& genotypes, int runLocus, const genotypes::LocusGenotypes& from,
                   const std::vector<std::string>& alleles, const std::vector<std::string>& ids,
                   const std::string& source, const std::string& frequenciesSource);

// Individuals typed at no locus as a dyad of the run could use (none of their pairs has a
// typed locus).
std::vector<std::int64_t> untypedIndividuals(const PairGenotypes& genotypes);

}  // namespace velkonar
