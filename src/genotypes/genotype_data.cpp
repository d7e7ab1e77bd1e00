#include "genotypes/genotype_data.h"

#include "genotypes/text_lines.h"

namespace velkonar::genotypes {

void inputError(std::string_view file, long long line, std::string_view what, long long column) {
    std::string message(file);
    if (line > 0) message += " line " + std::to_string(line);
    if (line > 0 && column > 0) message += ", column " + std::to_string(column);
    message += ": ";
    message += what;
    throw GenotypeInputError(message);
}

const char* formatName(GenotypeFormat format) {
    switch (format) {
        case GenotypeFormat::Genepop: return "GENEPOP";
        case GenotypeFormat::Structure: return "STRUCTURE";
        case GenotypeFormat::GenotypeTable: return "genotype table";
        case GenotypeFormat::Vcf: return "VCF";
        case GenotypeFormat::Bcf: return "BCF";
    }
    return "?";
}

bool populationWanted(const std::vector<std::string>& wanted, std::string_view name,
                      std::int64_t number, bool byNumber) {
    if (wanted.empty()) return true;
    for (const std::string& w : wanted) {
        if (w == name) return true;
        if (byNumber && parseInteger(w) == number) return true;
    }
    return false;
}

void checkPopulationsFound(std::string_view file, const std::vector<std::string>& wanted,
                           const std::vector<std::string>& inFile, bool byNumber) {
    for (const std::string& w : wanted) {
        bool found = false;
        for (std::size_t i = 0; i < inFile.size() && !found; ++i)
            found = populationWanted({w}, inFile[i], static_cast<std::int64_t>(i) + 1, byNumber);
        if (found) continue;
        std::string list;
        for (const std::string& f : inFile) list += (list.empty() ? "" : ", ") + f;
        inputError(file, 0, "no population " + quoted(w) + " (the file has: " + list + ")");
    }
}

}  // namespace velkonar::genotypes
