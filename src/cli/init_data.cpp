/*
 * Reads a genotype file or frequency table, turns it into filtered locus estimates, and reports on
 * them. readInput does the work and fills a ReadResult; chooseDyad, sayAboutLoci and filterNotes
 * only read that result, so it must be filled first. Inside readInput the order is fixed: options
 * are completed, the file is read, the options are checked against its contents, repeated
 * individuals go, frequencies are estimated, and filters run on the estimates. Options that do not
 * fit the data, and haploid calls mixed with diploid ones, end in a UsageError.
 */
#include "cli/init_data.h"

#include <cmath>
#include <cstdio>
#include <optional>
#include <ostream>

#include "cli/init_summary.h"
#include "input_file/input_writer.h"

namespace velkonar::initcmd {
namespace {

using genotypes::InputFormat;
using genotypes::LocusEstimate;

// F_IS over the kept loci above which pooled populations are warned of. Single breeds of
// microbov and colonies of nancycats reach 0.1 from small samples alone; both files pooled
// show 0.17 and 0.19, from frequencies that differ between their populations (the Wahlund
// effect).
constexpr double kPooledDeficitWarned = 0.1;
// Loci closer than this are taken as linked.
constexpr std::int64_t kUnlinkedDistance = 1000000;

// Exactly 1 takes the singular, so a filter that removed nothing reads "0 loci".
std::string lociCount(std::int64_t count) { return std::to_string(count) + (count == 1 ? " locus" : " loci"); }

std::string fixed4(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.4f", value);
    return text;
}

// The readers may learn to keep the first individual of each id themselves (and to refuse
// repeated ids otherwise); they are asked to when they can. init keeps first occurrences in
// any case, which then finds nothing left to do.
template <typename Options>
void askReaderForUniqueIds(Options& options) {
    // The test has to stay inside a template: there, a missing member makes the condition false
    // and the assignment is discarded, while in an ordinary function it would not compile.
    if constexpr (requires { options.uniqueIndividuals = true; }) options.uniqueIndividuals = true;
}

// Refuses options the data cannot serve, which shows only after reading. readInput relies on it:
// once it returns with --unique-ids set, genotypes are present and may be dereferenced.
void checkLocusChoicesFit(const InitOptions& o, const ReadResult& r, const LocusChoices& choices) {
    const std::string& source = r.file.source;
    if (!r.file.genotypes) {
        if (o.uniqueIds) throw UsageError{"--unique-ids: " + source + " is a frequency table, without individuals"};
        if (choices.filters.maxMissingShare)
            throw UsageError{"--max-missing: " + source + " is a frequency table, without missing genotypes"};
    }
    if (o.uniqueIds && r.file.genotypes && r.file.genotypes->individualIds.empty())
        throw UsageError{"--unique-ids: " + source + " gives no individual ids"};
    // One locus with a position above 0 is enough to accept --thin; position 0 counts as unplaced.
    // A frequency table has no genotypes to look through, so placed stays false and --thin is
    // refused for it.
    if (choices.filters.thinBasePairs) {
        bool placed = false;
        if (r.file.genotypes)
            for (const genotypes::LocusGenotypes& l : r.file.genotypes->loci) placed = placed || l.position() > 0;
        if (!placed)
            throw UsageError{"--thin: the loci of " + source +
                             (r.file.format == InputFormat::Plink
                                  ? std::string(" have no positions (its .bim gives every one as 0)")
                                  : std::string(" have no positions (VCF and BCF files give them)"))};
    }
}

// Falls back to the place in the file when the ids are absent, too few or blank. Indexes start at
// 0 and the text at 1, so index 0 without an id reads "individual 1".
std::string individualName(const genotypes::GenotypeData& data, std::size_t individual) {
    if (individual < data.individualIds.size() && !data.individualIds[individual].empty())
        return data.individualIds[individual];
    return "individual " + std::to_string(individual + 1);
}

std::string callPlace(const genotypes::GenotypeData& data, const genotypes::CallPlace& place) {
    return individualName(data, place.individual) + " at locus " + data.loci[place.locus].name();
}

}  // namespace

// Changes o.reader on the way, so call it once per set of options: after --regions-file or
// --targets-file has been copied into the reader, a second call would find both forms set and
// throw.
ReadResult readInput(InitOptions& o, const LocusChoices& choices) {
    std::optional<InputFormat> format;
    if (!o.format.empty()) {
        // An unset format goes to the reader as such; only a name that was given and is not known
        // is an error here.
        format = genotypes::formatNamed(o.format);
        if (!format) throw UsageError{"--format: \"" + o.format + "\" is not a format name"};
    }
    if (!o.structureColumns.empty()) o.reader.structureColumns = splitList(o.structureColumns, ",");
    if (!o.regionsFile.empty()) {
        // The list and the file share one reader field, told apart by regionsIsFile. Without this
        // test the file name would silently replace a list given with --regions; targets work the
        // same way.
        if (o.reader.regions) throw UsageError{"--regions and --regions-file: give one of them"};
        o.reader.regions = o.regionsFile;
        o.reader.regionsIsFile = true;
    }
    if (!o.targetsFile.empty()) {
        if (o.reader.targets) throw UsageError{"--targets and --targets-file: give one of them"};
        o.reader.targets = o.targetsFile;
        o.reader.targetsIsFile = true;
    }
    if (o.uniqueIds) askReaderForUniqueIds(o.reader);
    ReadResult result;
    result.file = genotypes::readGenotypeFile(o.genotypes, format, o.reader);
    // Set before the check below, whose messages name the source.
    result.file.source = pathAsGiven(o.genotypes);
    checkLocusChoicesFit(o, result, choices);
    // Has to come before the estimates, or an individual listed twice would weigh twice in the
    // allele frequencies.
    if (o.uniqueIds) result.repeated = genotypes::keepFirstOfEachId(*result.file.genotypes);
    // The --min-typed limit applies to genotypes only; a frequency table is converted without it.
    result.loci = result.file.genotypes ? genotypes::estimateFrequencies(*result.file.genotypes, o.minTyped)
                                        : genotypes::tableEstimates(result.file.frequencyTable);
    result.filtered = genotypes::applyLocusFilters(result.loci, choices.filters);
    return result;
}

DyadChoice chooseDyad(const InitOptions& o, const ReadResult& read) {
    // A given dyad settles it without a look at the calls, even when they are mixed. The flag
    // stays false, so --dyad HH gets the default relationships BR,U and not CL,U.
    if (const std::optional<DyadType> given = givenDyad(o)) return {*given, false};
    if (!read.file.genotypes) return {};
    const genotypes::GenotypeData& data = *read.file.genotypes;
    // Calls of more than two copies count as diploid.
    const genotypes::PloidySummary summary = data.ploidySummary();
    // A call of more than two copies stands in only when there is no diploid one. Haploid and
    // triploid calls together are therefore refused as a mix, with the triploid call named as the
    // diploid.
    struct {
        std::optional<genotypes::CallPlace> haploid, diploid;
    } survey{summary.haploid, summary.diploid ? summary.diploid : summary.higher};
    if (survey.haploid && survey.diploid)
        throw UsageError{"haploid and diploid calls mix (haploid: " + callPlace(data, *survey.haploid) +
                         "; diploid: " + callPlace(data, *survey.diploid) +
                         "); give --dyad DH to pair a diploid with a haploid, or DD or HH"};
    if (survey.haploid) return {DyadType::HH, true};
    // Reached when no haploid call was found, which includes data without a single typed call; the
    // default is DD.
    return {};
}

void sayAboutLoci(std::ostream& err, const InitOptions& o, const ReadResult& read) {
    for (const LocusEstimate& l : read.loci)
        for (const genotypes::DroppedAllele& a : l.negligibleAlleles)
            err << "velkonar init: locus " << l.name << ": allele " << a.label << " left out: its frequency "
                << shortestReal(a.frequency) << " is below 1e-20, which the run ignores\n";
    const genotypes::FilterCounts& f = read.filtered;
    // Each filter line depends on the option being given and not on its count, so a filter that
    // removed nothing is still confirmed with "left out 0 loci".
    if (!o.maf.empty()) err << "velkonar init: --maf " << o.maf << " left out " << lociCount(f.byMinorAlleleFrequency) << "\n";
    if (!o.maxMissing.empty())
        err << "velkonar init: --max-missing " << o.maxMissing << " left out " << lociCount(f.byMissingShare) << "\n";
    if (o.thin != 0) err << "velkonar init: --thin " << o.thin << " left out " << lociCount(f.byThinning) << "\n";

    const genotypes::OverallInbreeding overall = genotypes::overallInbreeding(read.loci);
    // A coefficient that is not a number would print as nan, so the line and the warning that
    // depends on it are both skipped.
    if (overall.loci > 0 && !std::isnan(overall.coefficient)) {
        err << "F_IS over " << overall.loci << (overall.loci == 1 ? " kept locus: " : " kept loci: ")
            << fixed4(overall.coefficient) << " (mean Ho " << fixed4(overall.meanObserved) << ", mean He "
            << fixed4(overall.meanExpected) << ")\n";
        // A frequency table counts as 0 populations and so never gets the pooling warning. The
        // limit itself is not warned of: the coefficient must be above 0.1.
        const std::size_t pooled = read.file.genotypes ? read.file.genotypes->populations.size() : 0;
        if (pooled > 1 && overall.coefficient > kPooledDeficitWarned)
            err << "velkonar init: warning: " << pooled << " populations pooled, and Ho lies well below He (F_IS "
                << fixed4(overall.coefficient)
                << "): frequencies that differ between them leave the pool short of heterozygotes (Wahlund "
                   "effect), and its frequencies fit none of them; count one with --population NAME\n";
    }

    const genotypes::CloseLoci close = genotypes::closeKeptLoci(read.loci, kUnlinkedDistance);
    // The indexes first and second are used only when a pair was found. Kept loci at 1200000 and
    // 1950000 on one chromosome are reported as 750000 bp apart.
    if (close.pairs > 0) {
        const LocusEstimate& a = read.loci[close.first];
        const LocusEstimate& b = read.loci[close.second];
        err << "velkonar init: warning: " << close.pairs << (close.pairs == 1 ? " kept locus lies" : " kept loci lie")
            << " less than 1 Mb from the next kept on the chromosome (first " << a.name << " and " << b.name << ", "
            << std::llabs(b.position - a.position)
            << " bp apart); the multilocus values assume unlinked loci: --thin 1000000 keeps loci 1 Mb apart\n";
    }
}

// Uses the same conditions and counts as sayAboutLoci, so the written file and standard error
// agree; a new filter has to be added to both. Values given as text are repeated as typed, for
// example "Left out by --maf 0.05: 3 loci."
std::vector<std::string> filterNotes(const InitOptions& o, const ReadResult& read) {
    std::vector<std::string> notes;
    const auto note = [&](const std::string& option, const std::string& value, std::int64_t count) {
        notes.push_back("Left out by " + option + " " + value + ": " + lociCount(count) + ".");
    };
    if (!o.maf.empty()) note("--maf", o.maf, read.filtered.byMinorAlleleFrequency);
    if (!o.maxMissing.empty()) note("--max-missing", o.maxMissing, read.filtered.byMissingShare);
    if (o.thin != 0) note("--thin", std::to_string(o.thin), read.filtered.byThinning);
    return notes;
}

}  // namespace velkonar::initcmd
