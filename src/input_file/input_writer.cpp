/*
 * Writes a run as an input file, one statement per line, with the values first and a descriptive
 * comment after them. The comments are harmless on reading because a statement takes a known
 * number of values and the rest of its line is dropped. The order of the statement calls is
 * therefore the file format: moving, adding or leaving out one shifts the meaning of what follows.
 * The dyad type, written early, decides how many coefficients and priors appear later.
 */
#include "input_file/input_writer.h"

#include <charconv>
#include <ostream>

namespace velkonar {
namespace {

// Comments start in the column the bundled examples use.
constexpr std::size_t kCommentColumn = 22;

void statement(std::ostream& out, const std::string& values, const std::string& comment) {
    out << values;
    // Eight characters of values get 14 blanks, so the comment starts after column 22. Values of
    // 22 characters or more get two blanks, which keeps the comment from running into the last
    // value.
    const std::size_t pad = values.size() < kCommentColumn ? kCommentColumn - values.size() : 2;
    out << std::string(pad, ' ') << comment << '\n';
}

// The bounds check lets a notes list be empty or shorter than the items it describes; those
// without a note keep the plain text.
std::string withNote(std::string text, const std::vector<std::string>& notes, std::size_t i) {
    if (i < notes.size() && !notes[i].empty()) text += ": " + notes[i];
    return text;
}

}  // namespace

std::string shortestReal(double value) {
    char digits[32];
    // Without a precision argument, to_chars yields the fewest digits that read back as the same
    // double, whatever the locale; 32 characters hold the longest such form.
    const auto [end, ec] =
        std::to_chars(digits, digits + sizeof digits, value, std::chars_format::general);
    return std::string(digits, ec == std::errc() ? end : digits);
}

void writeRunInput(std::ostream& out, const RunParameters& run, const std::vector<LocusData>& loci,
                   const InputFileNotes& notes) {
    const auto real = shortestReal;
    std::string results = run.outputFileName;
    while (!results.empty() && results.back() == ' ') results.pop_back();
    statement(out, results, "name of the results file");
    statement(out, std::to_string(static_cast<int>(run.dyadType)),
              "dyad type: 4 = DD, 3 = DH, 2 = HH");
    // The count comes from the list itself, so it matches the number of lines the loop below
    // writes.
    statement(out, std::to_string(run.relationships.size()), "number of relationships");
    for (std::size_t r = 0; r < run.relationships.size(); ++r) {
        const Relationship& rel = run.relationships[r];
        const std::string label = "relationship " + std::to_string(r + 1);
        switch (run.dyadType) {
            case DyadType::DD:
                statement(out, real(rel.ibdCoefficient1) + " " + real(rel.ibdCoefficient2),
                          withNote(label + " (IBD1 IBD2)", notes.relationships, r));
                break;
            case DyadType::DH:
                statement(out, real(rel.ibdCoefficient1),
                          withNote(label + " (IBD1)", notes.relationships, r));
                break;
            case DyadType::HH:
                // This type stores its one coefficient in ibdCoefficient2, while DH uses
                // ibdCoefficient1; swapping them would write a field the type does not use.
                statement(out, real(rel.ibdCoefficient2),
                          withNote(label + " (IBD2)", notes.relationships, r));
                break;
        }
    }
    switch (run.dyadType) {
        case DyadType::DD:
            // The priors run from IBD2 down to no IBD, the reverse of the relationship lines,
            // which give IBD1 before IBD2.
            statement(out, real(run.priorIbd2) + " " + real(run.priorIbd1) + " " + real(run.priorNoIbd),
                      "prior: priorIbd2 priorIbd1 priorNoIbd");
            break;
        case DyadType::DH:
            statement(out, real(run.priorIbd1) + " " + real(run.priorNoIbd),
                      "prior: priorIbd1 priorNoIbd");
            break;
        case DyadType::HH:
            statement(out, real(run.priorIbd2) + " " + real(run.priorNoIbd),
                      "prior: priorIbd2 priorNoIbd");
            break;
    }
    statement(out, real(run.significanceLevel), "significance level");
    statement(out, real(run.binWidthTolerance), "bin width tolerance");
    statement(out, std::to_string(run.maxTablePoints), "max. likelihood-ratio table points");
    statement(out, std::to_string(run.simulationReplicates), "simulation replicates");
    statement(out, std::to_string(run.randomSeed), "random seed");
    statement(out, std::to_string(loci.size()),
              "number of loci" + (notes.loci.empty() ? std::string() : " (" + notes.loci + ")"));
    statement(out, std::to_string(run.maxAlleleCount), "max. number of alleles of a locus");
    for (std::size_t i = 0; i < loci.size(); ++i) {
        const LocusData& locus = loci[i];
        std::string name = locus.name;
        while (!name.empty() && name.back() == ' ') name.pop_back();
        statement(out, name, withNote("locus " + std::to_string(i + 1), notes.locusNames, i));
        statement(out, std::to_string(locus.dominance),
                  locus.dominance == 1 ? "codominant" : "dominant");
        statement(out, real(locus.errorRate), "typing error rate");
        // Taken from the frequencies actually written, not from a stored count, so the number
        // always agrees with the values on the next line.
        statement(out, std::to_string(locus.frequencies.size()), "number of alleles");
        std::string values;
        // The blank goes before every value but the first: 0.25 and 0.75 become "0.25 0.75".
        for (double f : locus.frequencies) values += (values.empty() ? "" : " ") + real(f);
        statement(out, values, withNote("allele frequencies", notes.frequencies, i));
    }
    for (const std::string& line : notes.trailer) out << line << '\n';
}

}  // namespace velkonar
