/*
 * Brings allele frequencies from either kind of source into one shape, GivenFrequencies, and finds
 * loci in it. The content of the file decides the path: a recognised frequency table goes through
 * the genotype reader and fromTable, anything else through fromInputFile. The second path also
 * sets `run`, and givenLocusFor later relies on that to decide whether a short name may match. An
 * input file is read twice, first by its parser for the numbers and then as plain text for the
 * allele spellings in its comments.
 */
#include "cli/pairs_frequencies.h"

#include <fstream>
#include <sstream>

#include "common/text.h"
#include "genetics/relationship_names.h"
#include "genotypes/estimates.h"
#include "genotypes/genotype_file.h"
#include "genotypes/text_lines.h"
#include "input_file/input.h"
#include "input_file/input_writer.h"

namespace velkonar {
namespace {

// The closing blank belongs to the searched text: the allele list is taken from right behind it.
constexpr std::string_view kSpellingNote = "allele frequencies: alleles ";

// The allele lists of init's comments, in file order: one per locus that has one.
std::vector<std::vector<std::string>> spelledAlleles(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<std::vector<std::string>> lists;
    std::string line;
    std::vector<std::string_view> fields;
    while (std::getline(in, line)) {
        // The note is found wherever it stands in the line, so what precedes it does not matter.
        // "allele frequencies: alleles 093 095" gives the list 093, 095.
        const std::size_t at = line.find(kSpellingNote);
        if (at == std::string::npos) continue;
        genotypes::splitBlanks(std::string_view(line).substr(at + kSpellingNote.size()), fields);
        // Copied to strings because the fields are views into `line`, which the next getline
        // overwrites.
        lists.emplace_back(fields.begin(), fields.end());
        // A list cut short ends in "...": it names fewer alleles than the locus has.
        if (!lists.back().empty() && lists.back().back() == "...") lists.back().pop_back();
    }
    return lists;
}

// A known name wins. Otherwise the label holds the coefficients the dyad type uses: an unnamed DD
// relationship with 0.3 and 0.1 becomes "0.3:0.1", while DH and HH give a single number.
std::string relationshipLabel(DyadType dyad, const Relationship& r) {
    for (const NamedRelationship& named : namedRelationships(dyad))
        if (identicalRelationships(named.coefficients, r, dyad)) return named.name;
    switch (dyad) {
        case DyadType::DD:
            return shortestReal(r.ibdCoefficient1) + ":" + shortestReal(r.ibdCoefficient2);
        case DyadType::DH:
            return shortestReal(r.ibdCoefficient1);
        case DyadType::HH:
            break;
    }
    return shortestReal(r.ibdCoefficient2);
}

// Dominance keeps its default of 1, and `run` and the error rates stay unset. A locus that cannot
// be used is kept with its `leftOut` reason instead of being dropped.
GivenFrequencies fromTable(const genotypes::GenotypeFile& file) {
    GivenFrequencies given;
    given.source = file.source;
    for (const genotypes::LocusEstimate& e : genotypes::tableEstimates(file.frequencyTable)) {
        GivenLocus locus;
        locus.name = e.name;
        locus.alleles = e.alleles;
        locus.frequencies = e.frequencies;
        locus.leftOut = e.leftOut;
        given.loci.push_back(std::move(locus));
    }
    return given;
}

GivenFrequencies fromInputFile(const std::string& path) {
    const InputReading reading = readInputFileAt(path, path);
    if (reading.fault) {
        std::string why;
        // Joins the diagnostics with "; " into one message and passes over the other kinds of
        // line.
        for (const InputLine& line : reading.fault->items)
            if (line.kind == InputLine::Diagnostic) why += (why.empty() ? "" : "; ") + line.text;
        genotypes::inputError(path, 0, "not a frequency table, nor an input file that reads: " + why);
    }
    GivenFrequencies given;
    given.source = path;
    given.run = reading.input.parameters;
    // Labels are added in the order of run->relationships, so the same index serves both.
    for (const Relationship& r : given.run->relationships)
        given.relationshipLabels.push_back(relationshipLabel(given.run->dyadType, r));
    const std::vector<std::vector<std::string>> spelled = spelledAlleles(path);
    // Init's comments name the alleles of every locus, or the file was written otherwise
    // and its alleles are their numbers.
    const bool spellings = spelled.size() == reading.input.loci.size();
    for (std::size_t l = 0; l < reading.input.loci.size(); ++l) {
        const LocusData& data = reading.input.loci[l];
        GivenLocus locus;
        locus.name = trimTrailingBlanks(data.name);
        locus.dominance = data.dominance;
        locus.errorRate = data.errorRate;
        locus.frequencies = data.frequencies;
        // `spellings` is tested first because spelled[l] is in range just when the two counts
        // agree. A locus with 40 frequencies whose comment spells 30 and then "..." is refused
        // below.
        const bool listed = spellings && spelled[l].size() == data.frequencies.size();
        if (spellings && !listed)
            genotypes::inputError(path, 0,
                                  "locus " + locus.name + ": its comment spells " +
                                      std::to_string(spelled[l].size()) + " of its " +
                                      std::to_string(data.frequencies.size()) +
                                      " alleles (init lists at most 30), so they cannot be "
                                      "matched to the genotypes; give a frequency table instead");
        for (std::size_t a = 0; a < data.frequencies.size(); ++a)
            locus.alleles.push_back(listed ? spelled[l][a] : std::to_string(a + 1));
        given.loci.push_back(std::move(locus));
    }
    return given;
}

}  // namespace

// `rescale` reaches the table reader alone; an input file is read without it.
GivenFrequencies readGivenFrequencies(const std::string& path, bool rescale) {
    // A run's input file fits none of the genotype formats: detection then refuses it.
    bool table = false;
    try {
        table = genotypes::detectFormat(path) == genotypes::InputFormat::FrequencyTable;
    } catch (const genotypes::GenotypeInputError&) {
        // The refusal is dropped here, so a file that is neither kind is reported by fromInputFile
        // with its own diagnostics.
        table = false;
    }
    if (table) {
        genotypes::ReaderOptions options;
        options.rescale = rescale;
        return fromTable(genotypes::readGenotypeFile(path, genotypes::InputFormat::FrequencyTable, options));
    }
    return fromInputFile(path);
}

// Two passes let an exact name further down the list beat a short name nearer the top; within a
// pass the first match wins. The pointer refers into given.loci, so it holds while `given` lives
// and its loci are not changed.
const GivenLocus* givenLocusFor(const GivenFrequencies& given, const std::string& name,
                                const std::string& shortName) {
    for (const GivenLocus& locus : given.loci)
        if (locus.name == name) return &locus;
    if (!given.run) return nullptr;
    for (const GivenLocus& locus : given.loci)
        if (locus.name == shortName) return &locus;
    return nullptr;
}

}  // namespace velkonar
