// The run's settings as init writes them, from its options: dyad, relationships, prior,
// test settings and the results name; and the typing error rates.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "cli/init_options.h"
#include "cli/run_settings.h"
#include "common/records.h"
#include "genotypes/locus_filters.h"

namespace velkonar::initcmd {

// The dyad --dyad gives; none when it is not given (UsageError when it names none).
std::optional<DyadType> givenDyad(const InitOptions& o);

// The settings for `dyad`; `haploidCalls` when the dyad was told from calls that are all
// haploid, whose default relationships are CL,U. Throws UsageError on a value the run would
// refuse or stop on.
RunSettings runSettings(const InitOptions& o, DyadType dyad, bool haploidCalls);

// Checks every setting before anything is read: all of them when --dyad is given, else all
// but the relationships and the prior, which depend on the dyad.
void checkSettings(const InitOptions& o);

// What is done to the loci before they are written.
struct LocusChoices {
    genotypes::LocusFilters filters;
    std::optional<double> mergeBelow;  // --merge-rare
};

// Throws UsageError on a value out of range.
LocusChoices locusChoices(const InitOptions& o);

// One rate for every locus, or a file of "locus rate" lines (errorRatesOf; throws
// UsageError when the text is neither, GenotypeInputError on a malformed file).
ErrorRates errorRates(const std::string& text);

// The rate of `locus` (its full name); a file without it is a GenotypeInputError.
double rateOf(const ErrorRates& rates, const std::string& locus);

}  // namespace velkonar::initcmd
