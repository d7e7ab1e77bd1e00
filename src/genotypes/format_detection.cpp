#include "genotypes/format_detection.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <vector>

#include "genotypes/genotype_data.h"
#include "genotypes/text_lines.h"

namespace velkonar::genotypes {
namespace {

// GENEPOP files name every locus before their first Pop line, so a SNP panel may need
// many lines before it.
constexpr std::int64_t kLinesLookedAt = 200000;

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

InputFormat detectFormat(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) inputError(path, 0, std::string("cannot open the file (") + std::strerror(errno) + ")");
    char magic[3] = {};
    in.read(magic, 3);
    if (in.gcount() >= 2 && static_cast<unsigned char>(magic[0]) == 0x1f &&
        static_cast<unsigned char>(magic[1]) == 0x8b)
        return InputFormat::Vcf;
    if (in.gcount() == 3 && std::memcmp(magic, "BCF", 3) == 0) return InputFormat::Vcf;
    in.clear();
    in.seekg(0);

    LineReader lines(in, path);
    std::string first, second;
    bool haveFirst = false, haveSecond = false;
    while (lines.number() < kLinesLookedAt && lines.next()) {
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
    if (!haveFirst) inputError(path, 0, "the file is empty");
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

}  // namespace velkonar::genotypes
