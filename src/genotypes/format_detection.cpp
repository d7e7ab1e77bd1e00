#include "genotypes/format_detection.h"

#include <cstdlib>
#include <cstring>
#include <vector>

#include "genotypes/genotype_data.h"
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

bool isNumber(std::string_view text) {
    if (parseInteger(text)) return true;
    char* end = nullptr;
    const std::string copy(text);
    std::strtod(copy.c_str(), &end);
    return !copy.empty() && end == copy.c_str() + copy.size();
}

void splitHeader(std::string_view line, std::vector<std::string_view>& cells) {
    if (line.find('\t') != std::string_view::npos) splitOn(line, '\t', cells);
    else if (line.find(',') != std::string_view::npos) splitOn(line, ',', cells);
    else splitBlanks(line, cells);
}

bool isFrequencyHeader(std::string_view line) {
    std::vector<std::string_view> cells;
    splitHeader(line, cells);
    if (cells.empty()) return false;
    const auto bare = [](std::string_view cell) {
        if (cell.size() >= 2 && cell.front() == '"' && cell.back() == '"')
            cell = cell.substr(1, cell.size() - 2);
        return lowered(cell);
    };
    if (bare(cells.front()) == "allele") return true;
    bool locus = false, allele = false, frequency = false;
    for (std::string_view cell : cells) {
        const std::string name = bare(cell);
        locus = locus || name == "locus";
        allele = allele || name == "allele";
        frequency = frequency || name == "frequency" || name == "freq";
    }
    return locus && allele && frequency;
}

// What a file that is neither VCF nor GENEPOP is, by its first two lines.
InputFormat formatOfTable(const std::string& first, const std::string& second, bool haveSecond) {
    if (isFrequencyHeader(first)) return InputFormat::FrequencyTable;
    if (first.find(',') != std::string::npos || first.find(';') != std::string::npos)
        return InputFormat::GenotypeTable;
    if (first.find('\t') != std::string::npos && haveSecond) {
        std::vector<std::string_view> header, row;
        splitOn(first, '\t', header);
        splitOn(second, '\t', row);
        bool named = false;
        for (std::size_t i = 1; i < header.size(); ++i) named = named || !isNumber(header[i]);
        if (header.size() == row.size() && named) return InputFormat::GenotypeTable;
    }
    return InputFormat::Structure;
}

}  // namespace

std::optional<InputFormat> formatNamed(std::string_view name) {
    const std::string n = lowered(name);
    if (n == "genepop") return InputFormat::Genepop;
    if (n == "structure") return InputFormat::Structure;
    if (n == "table" || n == "csv" || n == "tsv") return InputFormat::GenotypeTable;
    if (n == "vcf" || n == "bcf") return InputFormat::Vcf;
    if (n == "frequencies" || n == "freq") return InputFormat::FrequencyTable;
    return std::nullopt;
}

const char* formatName(InputFormat format) {
    switch (format) {
        case InputFormat::Genepop: return "GENEPOP";
        case InputFormat::Structure: return "STRUCTURE";
        case InputFormat::GenotypeTable: return "genotype table";
        case InputFormat::Vcf: return "VCF";
        case InputFormat::FrequencyTable: return "frequency table";
    }
    return "?";
}

InputFormat detectFormat(TextInput& input) {
    if (input.holdsVariantData()) return InputFormat::Vcf;
    input.keepLines();
    LineReader lines(input);
    std::string first, second;
    bool haveFirst = false, haveSecond = false;
    std::size_t bytes = 0;
    const InputFormat format = [&] {
        while (lines.number() < kLinesLookedAt && bytes < kBytesLookedAt && lines.next()) {
            bytes += lines.line().size() + 1;
            const std::string_view line = trim(lines.line());
            if (line.empty()) continue;
            if (!haveFirst) {
                if (line.starts_with("##fileformat=VCF") || line.starts_with("#CHROM"))
                    return InputFormat::Vcf;
                first = line;
                haveFirst = true;
                continue;
            }
            if (equalsIgnoringCase(line, "pop")) return InputFormat::Genepop;
            if (!haveSecond) {
                second = line;
                haveSecond = true;
            }
        }
        if (!haveFirst) inputError(input.name(), 0, "the file is empty");
        return formatOfTable(first, second, haveSecond);
    }();
    input.rewind();
    return format;
}

InputFormat detectFormat(const std::string& path) {
    TextInput input = TextInput::open(path);
    return detectFormat(input);
}

}  // namespace velkonar::genotypes
