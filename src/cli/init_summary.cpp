/*
 * Turns a genotype file and its loci's estimates into the text that init reports: a short note on
 * individuals and populations, a tab-separated summary and an aligned table. Both summaries walk
 * the loci in order and take the short name at the same index without a check, so shortNames must
 * be at least as long as loci. The TSV prints reals through shortestReal, the table with four
 * decimals to suit its columns, and both show NaN as NA. Nothing is kept between calls.
 */
#include "cli/init_summary.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ostream>

#include "common/text.h"
#include "input_file/input_writer.h"

namespace velkonar::initcmd {
namespace {

using genotypes::InputFormat;
using genotypes::LocusEstimate;

// Equal sizes of the two lists mean that all populations were taken; otherwise the ones taken are
// named, as in "populations A, B of 17". A file without populations gives an empty text, which
// sampleNote leaves out together with its comma.
std::string populationNote(const genotypes::GenotypeData& data) {
    const auto inFile = static_cast<std::int64_t>(data.populationsInFile.size());
    if (inFile == 0) return "";
    if (static_cast<std::int64_t>(data.populations.size()) == inFile)
        return inFile == 1 ? "one population" : "all " + std::to_string(inFile) + " populations pooled";
    std::string names;
    for (const std::string& p : data.populations) names += (names.empty() ? "" : ", ") + p;
    return "population" + std::string(data.populations.size() == 1 ? " " : "s ") + names + " of " +
           std::to_string(inFile);
}

std::string fixedOrNa(double value) {
    if (std::isnan(value)) return "NA";
    char text[32];
    std::snprintf(text, sizeof text, "%.4f", value);
    return text;
}

// A locus whose frequencies did not come from genotypes has no individuals to count, so NA
// replaces whatever number the field holds.
std::string countOrNa(const LocusEstimate& locus, std::int64_t value) {
    return locus.fromGenotypes ? std::to_string(value) : "NA";
}

// Characters as a terminal shows them: a UTF-8 character counts one, so that names in other
// scripts keep the columns in line; bytes when the text is not UTF-8.
std::size_t characterCount(const std::string& text) {
    if (validUtf8(text) != text) return text.size();
    std::size_t characters = 0;
    // UTF-8 continuation bytes have 10 as their top bits, so counting the other bytes counts
    // characters: "é" is C3 A9, and only C3 adds one.
    for (char c : text) characters += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return characters;
}

// Pads by characters, where a printf width would count bytes. Text as wide as the column or wider
// comes back whole, so a long name shifts its own row instead of being cut.
std::string paddedColumn(const std::string& text, std::size_t width) {
    const std::size_t characters = characterCount(text);
    return characters >= width ? text : text + std::string(width - characters, ' ');
}

}  // namespace

std::string sampleNote(const genotypes::GenotypeFile& file) {
    if (!file.genotypes) return "";
    const genotypes::GenotypeData& data = *file.genotypes;
    const bool samples = file.format == InputFormat::Vcf;
    std::string note = std::to_string(data.individualCount()) + (samples ? " samples" : " individuals");
    const std::string populations = populationNote(data);
    if (!populations.empty()) note += ", " + populations;
    return note;
}

void writeSummaryTsv(std::ostream& out, const std::vector<LocusEstimate>& loci,
                     const std::vector<std::string>& shortNames) {
    out << "locus\tname\ttyped\tmissing_share\talleles\tobserved_heterozygosity\t"
           "expected_heterozygosity\tstatus\tf_is\n";
    const auto real = [](double v) { return std::isnan(v) ? std::string("NA") : shortestReal(v); };
    for (std::size_t i = 0; i < loci.size(); ++i) {
        // A locus left out keeps its row in the file, with the reason in the status column.
        const LocusEstimate& l = loci[i];
        out << l.name << '\t' << shortNames[i] << '\t' << countOrNa(l, l.typedIndividuals) << '\t'
            << real(genotypes::missingShare(l)) << '\t' << l.alleles.size() << '\t'
            << real(genotypes::observedHeterozygosity(l)) << '\t'
            << real(genotypes::expectedHeterozygosity(l)) << '\t'
            << (l.leftOut ? "left out: " + *l.leftOut : std::string("kept")) << '\t'
            << real(genotypes::inbreedingCoefficient(l)) << '\n';
    }
}

void writeSummaryTable(std::ostream& err, const std::vector<LocusEstimate>& loci,
                       const std::vector<std::string>& shortNames) {
    // Starts at the width of the heading "locus", grows to the longest name and stops at 40: names
    // of 3 and 12 characters give 12, while one of 60 gives 40 and overruns its column.
    std::size_t width = 5;
    for (const LocusEstimate& l : loci) width = std::max(width, characterCount(l.name));
    width = std::min<std::size_t>(width, 40);
    char line[256];
    std::snprintf(line, sizeof line, "  %8s  %7s  %7s  %6s  %6s  %7s\n", "typed", "missing", "alleles",
                  "Ho", "He", "F_IS");
    err << paddedColumn("locus", width) << "  " << paddedColumn("name", 10) << line;
    for (std::size_t i = 0; i < loci.size(); ++i) {
        const LocusEstimate& l = loci[i];
        // No newline here, unlike in the heading, because the "left out" mark may still follow on
        // the same row.
        std::snprintf(line, sizeof line, "  %8s  %7s  %7zu  %6s  %6s  %7s",
                      countOrNa(l, l.typedIndividuals).c_str(),
                      fixedOrNa(genotypes::missingShare(l)).c_str(), l.alleles.size(),
                      fixedOrNa(genotypes::observedHeterozygosity(l)).c_str(),
                      fixedOrNa(genotypes::expectedHeterozygosity(l)).c_str(),
                      fixedOrNa(genotypes::inbreedingCoefficient(l)).c_str());
        err << paddedColumn(l.name, width) << "  "
            << paddedColumn(shortNames[i].empty() ? "-" : shortNames[i], 10) << line
            << (l.leftOut ? "  left out" : "") << '\n';
    }
}

std::string pathAsGiven(const std::string& path) {
    if (path == "-") return "standard input";
    std::string shown;
    for (char c : path) {
        // Where char is signed, a byte of a UTF-8 name would be negative and be taken for a
        // control character below.
        const auto byte = static_cast<unsigned char>(c);
        // Bytes from 0x80 up pass unchanged, so names in other scripts stay readable; a newline,
        // 0x0A, becomes \x0A.
        if (byte >= 0x20 && byte != 0x7f) {
            shown += c;
            continue;
        }
        char escaped[8];
        std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
        shown += escaped;
    }
    return shown;
}

}  // namespace velkonar::initcmd
