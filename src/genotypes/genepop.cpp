#include "genotypes/genepop.h"

#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "genotypes/individual_ids.h"
#include "genotypes/text_lines.h"

namespace velkonar::genotypes {

bool isGenepopPopLine(std::string_view line) {
    line = trim(line);
    if (line.size() < 3 || !equalsIgnoringCase(line.substr(0, 3), "pop")) return false;
    if (line.size() == 3) return true;
    if (line[3] != ' ' && line[3] != '\t') return false;
    // One word after it, never an individual ("id, genotypes") nor a locus list.
    const std::string_view word = trim(line.substr(3));
    return word.find_first_of(" \t,") == std::string_view::npos;
}

namespace {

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

// A number asked for names a section by its place; where another section opens with an
// individual of that name, the user may have meant that one.
void notePlacesNamedLikeIds(std::string_view file, const std::vector<std::string>& wanted,
                            const std::vector<std::string>& firstIds, std::vector<std::string>& notes) {
    for (const std::string& w : wanted) {
        const std::optional<long long> place = parseInteger(w);
        if (!place) continue;
        for (std::size_t s = 0; s < firstIds.size(); ++s) {
            if (firstIds[s] != w || static_cast<long long>(s) + 1 == *place) continue;
            notes.push_back(std::string(file) + ": population " + quoted(w) + " is Pop section " + w +
                            ", by its place; section " + std::to_string(s + 1) + " opens with individual " +
                            quoted(w) + ", which id:" + w + " would select");
            break;
        }
    }
}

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
            if (isGenepopPopLine(reader.line())) popFound = true;
            else addLocusNames(reader, data.loci, seen, fields);
        }
        if (!popFound)
            inputError(fileName, 0,
                       data.loci.empty() ? "expected locus names after the title line, then a Pop line"
                                         : "expected a Pop line after the locus names, found the end of the file");
        if (data.loci.empty()) reader.fail("expected locus names between the title line and the first Pop line");
    }

    // The population sections: each Pop line opens one; its name is the id of its first
    // individual. Files that name every individual by its population give the same id to a
    // whole section: when the first two individuals of a section share their id, that id is
    // the section's label, and no individual id. (A first individual counted once only as a
    // repeat of an earlier individual stays left out should its section turn out labelled.)
    std::vector<std::string> firstIds;
    std::int64_t popLine = reader.number();
    std::int64_t sectionSize = 0;
    bool sectionCounted = false;
    bool labelled = false;      // the section's first two individuals share their id
    bool firstIdNoted = false;  // the section's first id was noted as an individual's
    std::unordered_set<std::string> labels;
    IndividualIds ids;
    GenotypeReader genotypes;
    const auto closeSection = [&] {
        if (sectionSize == 0)
            inputError(fileName, popLine, "empty population: expected an individual after this Pop line");
    };
    while (reader.next()) {
        const std::string_view line = reader.line();
        if (trim(line).empty()) continue;
        if (isGenepopPopLine(line)) {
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
        bool isLabel = false;
        if (sectionSize == 0) {
            firstIds.emplace_back(id);
            sectionCounted =
                populationWanted(options.populations, id, static_cast<std::int64_t>(firstIds.size()), true);
            if (sectionCounted) data.populations.emplace_back(id);
            labelled = false;
            isLabel = labels.contains(std::string(id));
        } else if (sectionSize == 1 && id == firstIds.back()) {
            labelled = isLabel = true;
            labels.emplace(id);
            if (firstIdNoted) ids.forget(id);
        } else {
            isLabel = labelled && id == firstIds.back();
        }
        bool counted = sectionCounted;
        if (counted && !isLabel) {
            const bool first = ids.add(id, reader.number());
            if (sectionSize == 0) firstIdNoted = first;
            counted = first || !options.uniqueIndividuals;
        } else if (sectionSize == 0) {
            firstIdNoted = false;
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
    if (std::optional<std::string> note = ids.note(fileName, options.uniqueIndividuals))
        data.notes.push_back(std::move(*note));
    notePlacesNamedLikeIds(fileName, options.populations, firstIds, data.notes);
    data.populationsInFile = std::move(firstIds);
    for (LocusGenotypes& locus : data.loci) locus.finish();
    return data;
}

}  // namespace velkonar::genotypes
