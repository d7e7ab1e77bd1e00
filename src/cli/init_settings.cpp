/*
 * Turns option texts into checked values: the run's settings, the filters and merging of loci, and
 * the typing error rates. runSettings is the centre and needs a dyad. checkSettings calls it early
 * and drops the result, just to have bad values refused before a long read; the settings to be
 * written come from a call made once the dyad is known. Bad option values leave as UsageError,
 * with the OptionError of the shared parsers translated on the way.
 */
#include "cli/init_settings.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "cli/run_settings.h"
#include "genetics/relationship_names.h"
#include "genotypes/text_lines.h"
#include "input_file/input.h"
#include "input_file/input_values.h"
#include "input_file/input_writer.h"

namespace velkonar::initcmd {
namespace {

// The messages and help texts spell this limit out as 16, so they have to change with it.
constexpr std::size_t kResultsNameWidth = 16;

// Changes ASCII letters only and does not depend on the locale, so "dh" is read as DH everywhere.
std::string upper(std::string text) {
    for (char& c : text)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return text;
}

// Checks only that the text is a number. Ranges are the callers' task, and they write their tests
// so that a value that is not a number fails them.
double realOption(const std::string& text, const char* option) {
    const RealConversion r = toReal(text);
    if (r.status != ConversionStatus::Ok)
        throw UsageError{std::string(option) + ": \"" + text + "\" is not a number"};
    return r.value;
}

// Compares in 64 bits before narrowing: 3000000000 is refused here, where a bare cast would change
// its value.
int intOption(long long value, long long lowest, const char* option) {
    if (value < lowest || value > 2147483647LL)
        throw UsageError{std::string(option) + ": " + std::to_string(value) +
                         " is out of range (at least " + std::to_string(lowest) + ")"};
    return static_cast<int>(value);
}

DyadType dyadOption(const std::string& text) {
    const std::string d = upper(text);
    if (d == "DD" || d == "4") return DyadType::DD;
    if (d == "DH" || d == "3") return DyadType::DH;
    if (d == "HH" || d == "2") return DyadType::HH;
    throw UsageError{"--dyad: \"" + text + "\" is not DD, DH or HH"};
}

std::string defaultResultsName(const std::string& genotypesPath) {
    // "cats.gen", "yri.vcf.gz" and "cats.freq.tsv" give "cats.out", "yri.out", "cats.out";
    // standard input ("-") gives "velkonar.out".
    std::string stem = genotypesPath == "-" ? "" : std::filesystem::path(genotypesPath).filename().string();
    // Cuts at the first dot, unless the name begins with it: ".cats.gen" stays whole, as cutting
    // would leave nothing. The npos test is needed because npos is also above 0, and resizing to
    // it would throw.
    if (stem.find('.') > 0 && stem.find('.') != std::string::npos) stem.resize(stem.find('.'));
    std::string safe;
    for (char c : stem) {
        const auto byte = static_cast<unsigned char>(c);
        // Replaces what checkedResultsName refuses, and the slash, so a default name passes that
        // check. It works byte by byte: "my cats.gen" gives "my_cats.out", and a letter of two
        // UTF-8 bytes becomes two underscores.
        safe += (byte <= 0x20 || byte >= 0x7f || c == ',' || c == '"' || c == '\'' || c == '/')
                    ? '_'
                    : c;
    }
    if (safe.empty()) safe = "velkonar";
    // Twelve characters and ".out" make the 16 allowed: "microsatellites.csv" gives
    // "microsatelli.out". Files that share their first twelve characters get the same results
    // name.
    return safe.substr(0, kResultsNameWidth - 4) + ".out";
}

// Applied to given and default names alike; the length is counted in bytes.
std::string checkedResultsName(const std::string& name) {
    if (name.empty()) throw UsageError{"--results: the name is empty"};
    if (name.size() > kResultsNameWidth)
        throw UsageError{"--results: \"" + name + "\" has " + std::to_string(name.size()) +
                         " characters; the input file keeps at most 16"};
    for (char c : name) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte <= 0x20 || byte >= 0x7f || c == ',' || c == '"' || c == '\'')
            throw UsageError{"--results: \"" + name +
                             "\" may hold no blanks, commas, quotes or control characters"};
    }
    // The run writes the results file only after computing everything; a name it cannot
    // use is better refused now. A folder part is taken from the working folder, where the
    // run is expected to start.
    const std::size_t slash = name.rfind('/');
    // Relies on the empty name being refused above: for it, size() - 1 would wrap round to npos
    // and equal the result of a search that found no slash.
    if (slash == name.size() - 1)
        throw UsageError{"--results: \"" + name + "\" names a folder, not a file"};
    if (slash != std::string::npos) {
        // For a name such as "/cats.out" the part before the slash is empty, so the root folder is
        // named outright.
        const std::string folder = slash == 0 ? "/" : name.substr(0, slash);
        // With an error code the test returns false where it would otherwise throw, so a folder
        // that cannot be examined is reported like one that does not exist.
        std::error_code ignored;
        if (!std::filesystem::is_directory(folder, ignored))
            throw UsageError{"--results: the folder " + folder + " of \"" + name +
                             "\" does not exist"};
    }
    return name;
}

// The parameters a prior takes depend on the dyad, so run.dyadType must be set before this call.
void setPrior(RunParameters& run, const std::string& text) {
    try {
        applyPrior(run, text);
    } catch (const OptionError& e) {
        throw UsageError{e.what()};
    }
}

}  // namespace

std::optional<DyadType> givenDyad(const InitOptions& o) {
    if (o.dyad.empty()) return std::nullopt;
    return dyadOption(o.dyad);
}

// Sets the dyad first, since the default relationships, their parsing and the prior all depend on
// it. haploidCalls matters only for HH without --relationships.
RunSettings runSettings(const InitOptions& o, DyadType dyad, bool haploidCalls) {
    RunSettings s;
    RunParameters& run = s.run;
    run.dyadType = dyad;
    std::string list = o.relationships;
    if (list.empty())
        list = run.dyadType == DyadType::DD   ? "FS,U,HS"
               : run.dyadType == DyadType::DH ? "SB,U"
               // Two haploid individuals (viruses, bacteria) are one clone or unrelated;
               // brothers of a haploid-diploid species are the case of HH asked for.
               : haploidCalls ? "CL,U"
                              : "BR,U";
    const ParsedRelationships parsed = parseRelationships(list, run.dyadType);
    if (!parsed.error.empty()) throw UsageError{"--relationships: " + parsed.error};
    run.relationships = parsed.relationships;
    s.relationshipLabels = parsed.labels;
    // The run would stop on them, asking whether to proceed.
    for (std::size_t i = 0; i < run.relationships.size(); ++i)
        for (std::size_t j = i + 1; j < run.relationships.size(); ++j)
            if (identicalRelationships(run.relationships[i], run.relationships[j], run.dyadType))
                throw UsageError{"--relationships: " + parsed.labels[i] + " and " +
                                 parsed.labels[j] + " are the same relationship, " +
                                 relationshipInWords(run.dyadType, run.relationships[i]) +
                                 "; give each once"};
    setPrior(run, o.prior);
    run.significanceLevel = realOption(o.significance, "--significance");
    // Written as a negated "inside" test, so that a value that is not a number, for which every
    // comparison is false, is refused too.
    if (!(run.significanceLevel > 0.0 && run.significanceLevel < 1.0))
        throw UsageError{"--significance: must lie between 0 and 1"};
    run.binWidthTolerance = realOption(o.binWidth, "--bin-width");
    if (!(run.binWidthTolerance > 0.0) || !std::isfinite(run.binWidthTolerance))
        throw UsageError{"--bin-width: must be above 0"};
    run.maxTablePoints = intOption(o.maxTablePoints, 1, "--max-table-points");
    // The lowest value is 0 here, unlike the table points, because 0 asks for no simulation.
    run.simulationReplicates = intOption(o.replicates, 0, "--replicates");
    if (o.seed < -2147483648LL || o.seed > 2147483647LL)
        throw UsageError{"--seed: out of the 32-bit range"};
    run.randomSeed = static_cast<int>(o.seed);
    run.outputFileName =
        checkedResultsName(o.results.empty() ? defaultResultsName(o.genotypes) : o.results);
    return s;
}

void checkSettings(const InitOptions& o) {
    if (const std::optional<DyadType> dyad = givenDyad(o)) {
        // Passing false matches the later call, since chooseDyad also reports false for a given
        // dyad.
        runSettings(o, *dyad, false);
        return;
    }
    // Relationships and prior are checked once the dyad is told from the calls.
    InitOptions rest = o;
    // DD merely stands in here, and its rules would reject valid input: the prior "1,1" suits DH
    // or HH, while DD takes three values. Clearing both in a copy lets the other settings be
    // checked with defaults and leaves o untouched.
    rest.relationships.clear();
    rest.prior.clear();
    runSettings(rest, DyadType::DD, false);
}

namespace {

// Empty text gives no value, which leaves the filter or merging off. The upper end is included:
// --maf 0.5 is accepted, and 0.6 is refused as not in [0, 0.5].
std::optional<double> shareOption(const std::string& text, const char* option, bool zeroAllowed,
                                  double highest) {
    if (text.empty()) return std::nullopt;
    const double value = realOption(text, option);
    if (!(zeroAllowed ? value >= 0.0 : value > 0.0) || !(value <= highest))
        throw UsageError{std::string(option) + ": " + text + " is not in " + (zeroAllowed ? "[0, " : "(0, ") +
                         shortestReal(highest) + "]"};
    return value;
}

}  // namespace

LocusChoices locusChoices(const InitOptions& o) {
    LocusChoices c;
    // The less frequent of two alleles cannot exceed 0.5, hence the limit. Zero is allowed for
    // both filters; --max-missing 0 keeps only loci typed in everyone.
    c.filters.minorAlleleFrequency = shareOption(o.maf, "--maf", true, 0.5);
    c.filters.maxMissingShare = shareOption(o.maxMissing, "--max-missing", true, 1.0);
    if (o.thin != 0) {
        if (o.thin < 1) throw UsageError{"--thin: " + std::to_string(o.thin) + " is not a number of base pairs above 0"};
        c.filters.thinBasePairs = o.thin;
    }
    // Zero is excluded because no frequency lies below it, so nothing could be pooled.
    c.mergeBelow = shareOption(o.mergeRare, "--merge-rare", false, 0.5);
    return c;
}

ErrorRates errorRates(const std::string& text) {
    try {
        // Only OptionError is translated; other exceptions, such as those for a malformed rate
        // file, pass through unchanged.
        return errorRatesOf(text);
    } catch (const OptionError& e) {
        throw UsageError{e.what()};
    }
}

double rateOf(const ErrorRates& rates, const std::string& locus) { return rates.rateOf(locus); }

}  // namespace velkonar::initcmd
