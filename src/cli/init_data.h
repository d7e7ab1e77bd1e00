// What init does with the data between reading and writing: counting each individual once
// when asked, estimating and filtering the loci, telling the dyad from the calls, and what
// it says about them (alleles dropped, filters, F_IS and a pooling of populations it shows,
// loci close together).
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

#include "cli/init_options.h"
#include "cli/init_settings.h"
#include "genotypes/estimates.h"
#include "genotypes/genotype_file.h"
#include "genotypes/locus_filters.h"
#include "genotypes/unique_individuals.h"

namespace velkonar::initcmd {

struct ReadResult {
    genotypes::GenotypeFile file;
    std::vector<genotypes::LocusEstimate> loci;
    genotypes::RepeatedIndividuals repeated;  // with --unique-ids
    genotypes::FilterCounts filtered;
};

// Reads the genotype file, keeps the first individual of each id when asked, estimates the
// frequencies and applies the filters. Throws UsageError on an option the data do not fit.
ReadResult readInput(InitOptions& o, const LocusChoices& choices);

struct DyadChoice {
    DyadType dyad = DyadType::DD;
    bool fromHaploidCalls = false;  // told from calls that are all haploid
};

// The dyad given, else the one the typed calls show: HH when all are haploid, DD when all
// are diploid (and for frequency tables). Throws UsageError naming a haploid and a diploid
// call when they mix.
DyadChoice chooseDyad(const InitOptions& o, const ReadResult& read);

// The lines on standard error after the summary: alleles below the run's smallest frequency,
// what each filter left out, F_IS over the kept loci, and the warnings of pooled populations
// with a large heterozygote deficit and of kept loci closer than 1 Mb.
void sayAboutLoci(std::ostream& err, const InitOptions& o, const ReadResult& read);

// The written file's lines on what each filter left out.
std::vector<std::string> filterNotes(const InitOptions& o, const ReadResult& read);

}  // namespace velkonar::initcmd
