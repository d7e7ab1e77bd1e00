#include "genotypes/genepop.h"

#include <string>
#include <unordered_set>
#include <vector>

#include "genotypes/text_lines.h"

namespace velkonar::genotypes {
namespace {

bool isPopLine(std::string_view line) { return equalsIgnoringCase(trim(line), "pop"); }

bool allDigits(std::string_view text) {
    for (char c : text)
        if (c < '0' || c > '9') return false;
    return true;
}

bool allZeros(std::string_view text) { return text.find_first_not_of('0') == std::string_view::npos; }

// Adds the locus names of one line of the header: a comma-separated list, or one name.
// A trailing comma is kept by files that wrap a long list over several lines.
void addLocusNames(LineReader& reader, std::vector<LocusGenotypes>& loci,
                   std::unordered_set<std::string>& seen, std::vector<std::string_view>& fields) {
    splitOn(reader.line(), ',', fields);
    if (fields.size() > 1 && fields.back().empty()) fields.pop_back();
    for (std::string_view name : fields) {
        if (name.empty()) reader.fail("expected a locus name between commas, found an empty one");
        if (!seen.emplace(name).second) reader.fail("locus " + quoted(name) + " is named twice");
        loci.emplace_back(std::string(name), AlleleOrder::ByCode);
    }
}

// The reading of the genotypes, whose width (digits per gene) the first genotype fixes.
struct GenotypeReader {
    int digitsPerGene = 0;  // 0 until the first genotype

    // Checks one genotype and, when its individual is `counted`, adds it to the locus.
    void read(const LineReader& reader, std::string_view text, LocusGenotypes& locus, bool counted) {
        const std::size_t length = text.size();
        if (!allDigits(text) || (length != 2 && length != 3 && length != 4 && length != 6))
            reader.fail("locus " + locus.name() + ": expected a genotype of 2 or 3 digits per gene, found " +
                        quoted(text));
        if (digitsPerGene == 0) digitsPerGene = length == 2 || length == 4 ? 2 : 3;
        const auto width = static_cast<std::size_t>(digitsPerGene);
        if (length != width && length != 2 * width)
            reader.fail("locus " + locus.name() + ": expected a genotype of " + std::to_string(width) +
                        " digits per gene (" + std::to_string(2 * width) + " diploid, " +
                        std::to_string(width) + " haploid) as in the first genotype of the file, found " +
                        quoted(text));
        if (!counted) return;
        const auto gene = [&](std::string_view digits) {
            return allZeros(digits) ? kMissingGene : locus.allele(digits);
        };
        if (length == width) locus.addHaploid(gene(text));
        else locus.addDiploid(gene(text.substr(0, width)), gene(text.substr(width)));
    }
};

}  // namespace

GenotypeData readGenepop(TextInput& in, const ReaderOptions& options) {
    const std::string& fileName = in.name();
    GenotypeData data;
    data.format = GenotypeFormat::Genepop;
    LineReader reader(in);
    if (!reader.next()) inputError(fileName, 0, "the file is empty; expected a title line");

    // The locus names, up to the first Pop line.
    std::vector<std::string_view> fields;
    {
        std::unordered_set<std::string> seen;
        bool popFound = false;
        while (!popFound && reader.next()) {
            if (trim(reader.line()).empty()) continue;
            if (isPopLine(reader.line())) popFound = true;
            else addLocusNames(reader, data.loci, seen, fields);
        }
        if (!popFound)
            inputError(fileName, 0,
                       data.loci.empty() ? "expected locus names after the title line, then a Pop line"
                                         : "expected a Pop line after the locus names, found the end of the file");
        if (data.loci.empty()) reader.fail("expected locus names between the title line and the first Pop line");
    }

    // The population sections: each Pop line opens one; its name is the id of its first
    // individual.
    std::vector<std::string> firstIds;
    std::int64_t popLine = reader.number();
    std::int64_t sectionSize = 0;
    bool counted = false;
    GenotypeReader genotypes;
    const auto closeSection = [&] {
        if (sectionSize == 0)
            inputError(fileName, popLine, "empty population: expected an individual after this Pop line");
    };
    while (reader.next()) {
        const std::string_view line = reader.line();
        if (trim(line).empty()) continue;
        if (isPopLine(line)) {
            closeSection();
            popLine = reader.number();
            sectionSize = 0;
            continue;
        }
        const std::size_t comma = line.find(',');
        if (comma == std::string_view::npos)
            reader.fail("expected an individual (its id, a comma, then " + std::to_string(data.loci.size()) +
                        " genotypes) or a Pop line, found " + quoted(trim(line)));
        const std::string_view id = trim(line.substr(0, comma));
        if (sectionSize == 0) {
            firstIds.emplace_back(id);
            counted = populationWanted(options.populations, id, static_cast<std::int64_t>(firstIds.size()), true);
            if (counted) data.populations.emplace_back(id);
        }
        if (counted) {
            data.individualIds.emplace_back(id);
            data.populationOf.push_back(static_cast<std::uint32_t>(data.populations.size() - 1));
        }
        ++sectionSize;
        splitBlanks(line.substr(comma + 1), fields);
        if (fields.size() != data.loci.size())
            reader.fail("individual " + quoted(id) + ": expected " + std::to_string(data.loci.size()) +
                        " genotypes, found " + std::to_string(fields.size()));
        for (std::size_t locus = 0; locus < fields.size(); ++locus)
            genotypes.read(reader, fields[locus], data.loci[locus], counted);
    }
    closeSection();

    checkPopulationsFound(fileName, options.populations, firstIds, true);
    data.populationsInFile = std::move(firstIds);
    for (LocusGenotypes& locus : data.loci) locus.finish();
    return data;
}

}  // namespace velkonar::genotypes
