#include "genotypes/format_detection.h"

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "genotypes/genepop.h"
#include "genotypes/genotype_data.h"
#include "genotypes/genotype_table.h"
#include "genotypes/plink.h"
#include "genotypes/text_lines.h"

namespace velkonar::genotypes {
namespace {

// GENEPOP files name every locus before their first Pop line, so a SNP panel may need
// many lines before it.
constexpr std::int64_t kLinesLookedAt = 200000;
// And the bytes, which detection keeps for the reader when the input is read only once.
constexpr std::size_t kBytesLookedAt = std::size_t{32} << 20;

std::string lowered(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

void splitHeader(std::string_view line, std::vector<std::string_view>& cells) {
    if (line.find('\t') != std::string_view::npos) splitOn(line, '\t', cells);
    else if (line.find(',') != std::string_view::npos) splitOn(line, ',', cells);
    else splitBlanks(line, cells);
}

std::string bareCell(std::string_view cell) {
    if (cell.size() >= 2 && cell.front() == '"' && cell.back() == '"') cell = cell.substr(1, cell.size() - 2);
    return lowered(cell);
}

// Whether a header names the columns of a frequency table: allele first (wide), or locus,
// allele and frequency or count (long). `partly`: locus and allele, but neither of the others.
bool isFrequencyHeader(std::string_view line, bool* partly = nullptr) {
    std::vector<std::string_view> cells;
    splitHeader(line, cells);
    if (cells.empty()) return false;
    if (bareCell(cells.front()) == "allele") return true;
    bool locus = false, allele = false, frequency = false, count = false;
    for (std::string_view cell : cells) {
        const std::string name = bareCell(cell);
        locus = locus || name == "locus";
        allele = allele || name == "allele";
        frequency = frequency || name == "frequency" || name == "freq";
        count = count || name == "count";
    }
    if (partly) *partly = locus && allele && !frequency && !count;
    return locus && allele && (frequency || count);
}

// A GENEPOP individual: an id, a comma, then genotypes of 2 to 6 digits.
bool isGenepopIndividual(std::string_view line) {
    const std::size_t comma = line.find(',');
    if (comma == std::string_view::npos) return false;
    std::vector<std::string_view> fields;
    splitBlanks(line.substr(comma + 1), fields);
    if (fields.empty()) return false;
    for (std::string_view f : fields)
        if (f.size() < 2 || f.size() > 6 || f.find_first_not_of("0123456789") != std::string_view::npos) return false;
    return true;
}

// What detection saw of the start of a file.
struct Seen {
    std::string first, second, third;  // the first non-empty lines, trimmed
    std::int64_t lines = 0;            // non-empty lines looked at
    std::int64_t popLine = 0;          // the first Pop line after the first line; 0: none
    std::int64_t genepopIndividual = 0;  // the first line that reads as a GENEPOP individual
    std::int64_t delimiterLine = 0;    // the first line with a comma or semicolon
};

// Why the start of the file is no STRUCTURE file; none when it is one: rows of blank-separated
// fields without commas, the first data row (after a header shorter than it) ending in an
// allele code.
std::optional<std::string> structureProblem(const Seen& seen) {
    if (seen.delimiterLine)
        return "line " + std::to_string(seen.delimiterLine) + " has a comma or semicolon";
    std::vector<std::string_view> first, second;
    splitBlanks(seen.first, first);
    splitBlanks(seen.second, second);
    bool header = false;
    for (std::string_view f : first) header = header || (!seen.second.empty() && !parseInteger(f));
    header = header && first.size() < second.size();
    const std::vector<std::string_view>& row = header ? second : first;
    const char* which = header ? "its first row after the header" : "its first line";
    if (row.size() < 2) return std::string(which) + " has " + std::to_string(row.size()) + " field, no genotypes";
    if (!parseInteger(row.back()))
        return std::string(which) + " ends in " + quoted(row.back()) + ", which is no allele code";
    return std::nullopt;
}

[[noreturn]] void formatUnclear(const std::string& file, const std::vector<std::string>& candidates) {
    std::string message = "cannot tell the format of the file";
    if (candidates.empty()) {
        message += ": it is not clearly GENEPOP, STRUCTURE, a genotype table, VCF or a frequency table";
    } else {
        message += ": it may be ";
        for (std::size_t c = 0; c < candidates.size(); ++c)
            message += (c == 0 ? "" : c + 1 == candidates.size() ? ", or " : ", ") + candidates[c];
    }
    inputError(file, 0, message + "; give --format genepop, structure, table, vcf or frequencies");
}

InputFormat formatOf(const std::string& file, const Seen& seen) {
    if (seen.popLine) return InputFormat::Genepop;
    bool partlyFrequencies = false;
    if (isFrequencyHeader(seen.first, &partlyFrequencies)) return InputFormat::FrequencyTable;
    const std::optional<std::string> tableProblem = genotypeTableProblem(seen.first, seen.second, seen.third);
    if (!tableProblem) return InputFormat::GenotypeTable;
    const std::optional<std::string> structure = structureProblem(seen);
    if (!structure) return InputFormat::Structure;

    std::vector<std::string> candidates;
    if (seen.genepopIndividual)
        candidates.push_back("GENEPOP (line " + std::to_string(seen.genepopIndividual) +
                             " reads as an individual, but no Pop line opens a population)");
    if (partlyFrequencies)
        candidates.push_back("a frequency table (its header names locus and allele, but no frequency or count column)");
    const bool delimited = seen.first.find_first_of("\t,;") != std::string::npos;
    if (delimited) candidates.push_back("a genotype table (" + *tableProblem + ")");
    if (!seen.delimiterLine) candidates.push_back("STRUCTURE (" + *structure + ")");
    formatUnclear(file, candidates);
}

}  // namespace

std::optional<InputFormat> formatNamed(std::string_view name) {
    const std::string n = lowered(name);
    if (n == "genepop") return InputFormat::Genepop;
    if (n == "structure") return InputFormat::Structure;
    if (n == "table" || n == "csv" || n == "tsv") return InputFormat::GenotypeTable;
    if (n == "vcf" || n == "bcf") return InputFormat::Vcf;
    if (n == "frequencies" || n == "freq") return InputFormat::FrequencyTable;
    if (n == "plink" || n == "bed") return InputFormat::Plink;
    return std::nullopt;
}

const char* formatName(InputFormat format) {
    switch (format) {
        case InputFormat::Genepop: return "GENEPOP";
        case InputFormat::Structure: return "STRUCTURE";
        case InputFormat::GenotypeTable: return "genotype table";
        case InputFormat::Vcf: return "VCF";
        case InputFormat::FrequencyTable: return "frequency table";
        case InputFormat::Plink: return "PLINK";
    }
    return "?";
}

InputFormat detectFormat(TextInput& input) {
    if (input.holdsVariantData()) return InputFormat::Vcf;
    // A .bed is binary: its lines mean nothing, and the first may be the whole file.
    if (startsLikeBed(input.peek(kBedMagic.size()))) return InputFormat::Plink;
    input.keepLines();
    LineReader lines(input);
    Seen seen;
    std::size_t bytes = 0;
    // VCF is told by the first line; GENEPOP by a Pop line, which ends the looking.
    const std::optional<InputFormat> vcf = [&]() -> std::optional<InputFormat> {
        while (lines.number() < kLinesLookedAt && bytes < kBytesLookedAt && lines.next()) {
            bytes += lines.line().size() + 1;
            const std::string_view line = trim(lines.line());
            if (line.empty()) continue;
            ++seen.lines;
            if (seen.lines == 1 && (line.starts_with("##fileformat=VCF") || line.starts_with("#CHROM")))
                return InputFormat::Vcf;
            if (seen.lines == 1) seen.first = line;
            else if (seen.lines == 2) seen.second = line;
            else if (seen.lines == 3) seen.third = line;
            if (!seen.delimiterLine && line.find_first_of(",;") != std::string_view::npos)
                seen.delimiterLine = lines.number();
            if (seen.lines > 1 && isGenepopPopLine(line)) {
                seen.popLine = lines.number();
                return std::nullopt;
            }
            if (!seen.genepopIndividual && seen.lines > 1 && isGenepopIndividual(line))
                seen.genepopIndividual = lines.number();
        }
        return std::nullopt;
    }();
    if (!seen.lines) inputError(input.name(), 0, "the file is empty");
    input.rewind();
    return vcf ? *vcf : formatOf(input.name(), seen);
}

InputFormat detectFormat(const std::string& path) {
    TextInput input = TextInput::open(path);
    return detectFormat(input);
}

}  // namespace velkonar::genotypes
