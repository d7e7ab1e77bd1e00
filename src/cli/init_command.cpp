/*
 * Makes a run's input file from genotype data or a table of allele frequencies. runInit parses the
 * options and turns exceptions into exit statuses; initStages does the work: check settings, read,
 * choose the dyad, settle alleles and names, build the text in memory, read it back, and only then
 * write. Loci keep their index in read.loci throughout, and one that is dropped is marked by
 * leftOut instead of being erased, so the per-locus vectors stay aligned.
 */
#include "cli/init_command.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <filesystem>
#include <optional>
#include <ostream>
#include <sstream>

#include "cli/init_data.h"
#include "cli/init_options.h"
#include "cli/init_settings.h"
#include "cli/init_summary.h"
#include "cli/output_file.h"
#include "common/stop.h"
#include "genotypes/estimates.h"
#include "genotypes/genotype_file.h"
#include "genotypes/locus_names.h"
#include "genotypes/text_lines.h"
#include "input_file/input.h"
#include "input_file/input_writer.h"

namespace velkonar {
namespace {

using namespace initcmd;
using genotypes::InputFormat;
using genotypes::LocusEstimate;

// Allele labels named in a locus's frequency comment before it is cut short.
constexpr std::size_t kLabelsShown = 30;

// Labels as the comments list them, cut short after kLabelsShown.
std::string labelList(const std::vector<std::string>& labels) {
    // Each label brings its own leading blank, so the result can be appended directly to a word.
    // With 31 labels the first 30 are listed, followed by " ...".
    std::string text;
    for (std::size_t a = 0; a < labels.size() && a < kLabelsShown; ++a) text += " " + labels[a];
    if (labels.size() > kLabelsShown) text += " ...";
    return text;
}

// Builds the comment for one locus from the parts that apply. With 48 typed, 2 missing and copies
// summing to 96 it reads "48 of 50 individuals typed, 96 gene copies, " and then the allele count.
// A locus from a frequency table has no such counts and starts at the alleles.
std::string locusNote(const LocusEstimate& locus, const genotypes::WrittenAlleles& written,
                      const std::string& shortName, const ReadResult& r, const InitOptions& o) {
    std::string note = locus.name == shortName ? "" : "full name " + locus.name + ", ";
    if (locus.fromGenotypes) {
        std::int64_t copies = 0;
        for (std::int64_t c : locus.copies) copies += c;
        const std::int64_t all = locus.typedIndividuals + locus.missingIndividuals;
        note += std::to_string(locus.typedIndividuals) + " of " + std::to_string(all) +
                (r.file.format == InputFormat::Vcf ? " samples typed, " : " individuals typed, ") +
                std::to_string(copies) + " gene copies, ";
    }
    // This is the size of the locus's own allele list, not of the list written; the labels merged
    // away are named next.
    note += std::to_string(locus.alleles.size()) + " alleles";
    if (!written.merged.empty())
        note += ";" + labelList(written.merged) + " (each below " + o.mergeRare + ") merged into the last";
    for (const genotypes::DroppedAllele& a : locus.negligibleAlleles)
        note += "; allele " + a.label + " (" + shortestReal(a.frequency) + ") left out, below 1e-20";
    return note;
}

// Parses the finished text with the reader a run uses and returns what differs, or an empty string
// when nothing does.
std::string readBackFault(const std::string& text, const RunParameters& run,
                          const std::vector<LocusData>& loci) {
    std::istringstream file(text);
    const InputReading reading = readInputFile(file, "written file");
    // The parsed input is looked at only once the reader has reported no fault.
    if (reading.fault) {
        std::string shown;
        for (const InputLine& line : reading.fault->items) shown += line.text + "\n";
        return "it was rejected: " + shown;
    }
    const RunInput& back = reading.input;
    if (back.loci.size() != loci.size()) return "the number of loci differs";
    // Frequencies are compared for exact equality, so the writer must print enough digits to
    // restore each double. Names are compared with their padding. The sizes were found equal
    // above, which keeps the index in range.
    for (std::size_t i = 0; i < loci.size(); ++i)
        if (back.loci[i].frequencies != loci[i].frequencies || back.loci[i].name != loci[i].name)
            return "locus " + std::to_string(i + 1) + " differs";
    if (back.parameters.relationships.size() != run.relationships.size())
        return "the relationships differ";
    return "";
}

// Resizing also cuts a text longer than the width, so the result has exactly that many characters.
std::string padded(std::string text, std::size_t width) {
    text.resize(width, ' ');
    return text;
}

// The alleles each locus is written with; a locus that --merge-rare leaves with one allele
// is left out.
std::vector<genotypes::WrittenAlleles> writtenAlleles(std::vector<LocusEstimate>& loci,
                                                      const LocusChoices& choices, const InitOptions& o) {
    std::vector<genotypes::WrittenAlleles> written(loci.size());
    for (std::size_t i = 0; i < loci.size(); ++i) {
        LocusEstimate& l = loci[i];
        // The entry of a locus already left out stays empty, which keeps written[i] matched to
        // loci[i].
        if (l.leftOut) continue;
        // Without a threshold the alleles and frequencies are taken over unchanged, with an empty
        // list of merged labels.
        written[i] = choices.mergeBelow ? genotypes::mergeRareAlleles(l, *choices.mergeBelow)
                                        : genotypes::WrittenAlleles{l.alleles, l.frequencies, {}};
        // Marks the caller's locus, so this has to run before writtenNames, which picks the loci
        // to keep by that mark.
        if (written[i].labels.size() < 2) l.leftOut = "one allele once those below --merge-rare " + o.mergeRare + " are merged";
    }
    return written;
}

// Links positions among the written loci to positions among all loci read.
struct WrittenNames {
    std::vector<std::size_t> kept;         // indices of the loci written
    std::vector<std::string> shortNames;   // per locus, empty when left out
};

// If the second of three loci is left out, kept is {0, 2} and shortNames has three entries with
// the middle one empty.
WrittenNames writtenNames(const std::vector<LocusEstimate>& loci) {
    WrittenNames names;
    std::vector<std::string> fullNames;
    for (std::size_t i = 0; i < loci.size(); ++i) {
        if (loci[i].leftOut) continue;
        names.kept.push_back(i);
        fullNames.push_back(loci[i].name);
    }
    // The names are shortened together in one call and only for kept loci, so a dropped locus has
    // no influence on them. The result runs parallel to kept, not to loci.
    const std::vector<std::string> keptNames = genotypes::shortLocusNames(fullNames);
    names.shortNames.resize(loci.size());
    for (std::size_t k = 0; k < names.kept.size(); ++k) names.shortNames[names.kept[k]] = keptNames[k];
    return names;
}

void addTrailer(InputFileNotes& notes, const ReadResult& read, const InitOptions& o,
                const std::string& samples) {
    const std::string& source = read.file.source;
    notes.trailer.push_back("");
    notes.trailer.push_back("Written by velkonar init from " + source + " (" + read.file.formatLabel() + ").");
    if (!samples.empty()) notes.trailer.push_back("Genotypes counted: " + samples + ".");
    notes.trailer.push_back(read.file.genotypes ? "Allele frequencies are counts over typed gene copies."
                                                : "Allele frequencies as the table gives them" +
                                                      std::string(o.reader.rescale ? ", rescaled." : "."));
    // Loci dropped by a filter are passed over here; the notes about filters follow in the next
    // loop.
    for (const LocusEstimate& l : read.loci)
        if (l.leftOut && !l.byFilter) notes.trailer.push_back("Left out: " + l.name + " (" + *l.leftOut + ").");
    for (const std::string& line : filterNotes(o, read)) notes.trailer.push_back(line);
}

// What is said on standard error before the summary: the file, and what was told from it.
void sayAboutFile(std::ostream& err, const ReadResult& read, const DyadChoice& dyad, const InitOptions& o,
                  const std::string& samples) {
    err << read.file.source << ": " << read.file.formatLabel() << ", " << read.loci.size() << " loci"
        << (samples.empty() ? "" : ", " + samples) << "\n";
    // What the reader noticed: repeated ids, guesses it made, records it skipped.
    for (const std::string& note : read.file.notes) err << "velkonar init: " << note << "\n";
    if (read.repeated.removed > 0)
        err << "velkonar init: --unique-ids left out " << read.repeated.removed << " repeated "
            << (read.repeated.removed == 1 ? "individual" : "individuals") << ", keeping the first of each id (first repeated: "
            << read.repeated.firstId << ")\n";
    // The dyad was inferred from the data and not asked for, so the user is told how to override
    // it. The relationships are mentioned only if none were given.
    if (dyad.fromHaploidCalls)
        err << "velkonar init: every typed call is haploid: dyad HH"
            << (o.relationships.empty() ? ", relationships CL,U" : "") << " (--dyad chooses another)\n";
}

// Returns an exit status for the failures it reports itself and throws for bad options or bad
// data. Nothing is written to the output before the read-back has succeeded.
int initStages(InitOptions& o, std::ostream& err) {
    checkSettings(o);
    const LocusChoices choices = locusChoices(o);
    const ErrorRates rates = errorRates(o.errorRate);
    if (const int status = checkFiles(o, rates, err); status != kExitSuccess) return status;
    namespace fs = std::filesystem;
    std::error_code ignored;
    // An early refusal that spares reading the data. If the file system cannot answer, exists
    // gives false and the decision falls to the write below.
    if (!o.force && fs::exists(o.output, ignored))
        throw UsageError{o.output + " exists; give --force to overwrite it"};

    // Not const, because writtenAlleles may still mark loci as left out.
    ReadResult read = readInput(o, choices);
    const DyadChoice dyad = chooseDyad(o, read);
    RunSettings settings = runSettings(o, dyad.dyad, dyad.fromHaploidCalls);
    // The order of these two calls matters: merging can drop a locus, and the names are made for
    // what remains.
    const std::vector<genotypes::WrittenAlleles> written = writtenAlleles(read.loci, choices, o);
    const WrittenNames names = writtenNames(read.loci);

    const std::string samples = sampleNote(read.file);
    sayAboutFile(err, read, dyad, o, samples);
    // The table goes to standard error only when no summary file was asked for.
    if (o.summary.empty()) writeSummaryTable(err, read.loci, names.shortNames);
    for (const LocusEstimate& l : read.loci)
        if (l.leftOut && !l.byFilter) err << "velkonar init: locus " << l.name << " left out: " << *l.leftOut << "\n";
    sayAboutLoci(err, o, read);
    // Checked after merging, so it also covers the case where --merge-rare dropped the last locus.
    if (names.kept.empty()) {
        err << "velkonar init: no locus remains; nothing written\n";
        return kExitDataError;
    }

    RunParameters& run = settings.run;
    std::vector<LocusData> loci;
    InputFileNotes notes;
    for (std::size_t r = 0; r < run.relationships.size(); ++r) notes.relationships.push_back(settings.relationshipLabels[r]);
    // Walks the kept loci only, so loci, notes.locusNames and notes.frequencies grow in step, one
    // entry each per locus written.
    for (const std::size_t i : names.kept) {
        const LocusEstimate& e = read.loci[i];
        LocusData locus;
        locus.name = padded(names.shortNames[i], genotypes::kLocusNameWidth);
        locus.dominance = 1;
        // The rate is looked up by the full name from the data, not by the shortened one that goes
        // into the file.
        locus.errorRate = rateOf(rates, e.name);
        locus.frequencies = written[i].frequencies;
        // Taken from the frequencies after merging, so the count agrees with the list written
        // beside it.
        locus.alleleCount = static_cast<int>(locus.frequencies.size());
        // Ends as the largest count over all written loci, or the value from the settings if that
        // is larger.
        run.maxAlleleCount = std::max(run.maxAlleleCount, locus.alleleCount);
        notes.locusNames.push_back(locusNote(e, written[i], names.shortNames[i], read, o));
        notes.frequencies.push_back("alleles" + labelList(written[i].labels));
        loci.push_back(std::move(locus));
    }
    // Counts the loci written, not those read, and must be set before the text is made from run.
    run.locusCount = static_cast<int>(loci.size());
    notes.loci = "from " + read.file.source + (samples.empty() ? "" : ": " + samples);
    addTrailer(notes, read, o, samples);

    // The text is made once in memory, so the characters that are checked are the same ones that
    // are written.
    std::ostringstream text;
    writeRunInput(text, run, loci, notes);
    const std::string fault = readBackFault(text.str(), run, loci);
    if (!fault.empty()) {
        err << "velkonar init: the input file would not read back as written (" << fault
            << "); nothing written\n";
        return kExitNumericFailure;
    }
    // Without --force an existing file is kept, which also covers one that appeared after the
    // early check. An empty string means success.
    const std::string failure = writeFileAtomically(
        o.output, [&](std::ostream& out) { out << text.str(); },
        o.force ? ExistingFile::Replace : ExistingFile::Keep);
    // Tested before the general failure so that it ends as a usage error with the --force hint,
    // not as an output error.
    if (failure == kFileExists) throw UsageError{o.output + " exists; give --force to overwrite it"};
    if (!failure.empty()) {
        err << "velkonar init: cannot write " << o.output << ": " << failure << "\n";
        return kExitOutputError;
    }
    // Last, so that an init that fails leaves no summary of it behind.
    if (!o.summary.empty()) {
        // Covers all loci read, those left out included, which have an empty short name. If this
        // write fails the input file stays in place, yet the status reports the failure.
        const std::string summaryFailure = writeFileAtomically(
            o.summary, [&](std::ostream& out) { writeSummaryTsv(out, read.loci, names.shortNames); });
        if (!summaryFailure.empty()) {
            err << "velkonar init: wrote " << o.output << ", but cannot write " << o.summary
                << ": " << summaryFailure << "\n";
            return kExitOutputError;
        }
    }
    const std::size_t leftOut = read.loci.size() - names.kept.size();
    err << "velkonar init: wrote " << o.output << ": " << loci.size() << " loci"
        << (leftOut == 0 ? "" : " (" + std::to_string(leftOut) + " left out)")
        << "; results will go to " << genotypes::trim(run.outputFileName) << "\n";
    return kExitSuccess;
}

}  // namespace

int runInit(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    InitOptions options;
    CLI::App app{"Writes a run's input file from genotype data: allele frequencies counted over "
                 "typed gene copies, every line commented.",
                 "velkonar init"};
    addOptions(app, options);
    app.footer(relationshipHelp() +
               "Exit status: 0 written; 1 bad genotype data (nothing written); 2 bad options, "
               "or the output exists without --force; 4 the file would not read back as "
               "written; 5 a file could not be written.\n");
    // CLI11 takes the vector from its back, hence the reversed copy.
    std::vector<std::string> reversed(args.rbegin(), args.rend());
    try {
        app.parse(reversed);
    } catch (const CLI::CallForHelp&) {
        out << app.help();
        return kExitSuccess;
    } catch (const CLI::ParseError& e) {
        // CallForHelp is a ParseError as well and is therefore caught above, or asking for help
        // would return the usage status.
        err << "velkonar init: " << e.what() << " (see velkonar init --help)\n";
        return kExitUsage;
    }
    // Gives each kind of exception its status: bad options and an output that already exists count
    // as usage, bad genotype data as a data error, and lack of memory shares the status of a
    // failed write.
    try {
        return initStages(options, err);
    } catch (const UsageError& e) {
        err << "velkonar init: " << e.message << "\n";
        return kExitUsage;
    } catch (const genotypes::ReaderOptionError& e) {
        err << "velkonar init: " << e.what() << "\n";
        return kExitUsage;
    } catch (const genotypes::GenotypeInputError& e) {
        err << "velkonar init: " << e.what() << "\n";
        return kExitDataError;
    } catch (const std::bad_alloc&) {
        err << "velkonar init: out of memory\n";
        return kExitOutputError;
    }
}

}  // namespace velkonar
