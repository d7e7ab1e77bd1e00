#include "genotypes/genotype_table.h"

#include <algorithm>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "genotypes/delimited_fields.h"
#include "genotypes/text_lines.h"

namespace velkonar::genotypes {
namespace {

bool isSeparator(char c) { return c == '_' || c == '.' || c == '-'; }

// The suffix that marks the first (1) or second (2) column of a locus, or 0.
int suffixRank(char c) {
    if (c == '1' || c == 'a' || c == 'A') return 1;
    if (c == '2' || c == 'b' || c == 'B') return 2;
    return 0;
}

bool sameSuffixKind(char first, char second) {
    const auto digit = [](char c) { return c == '1' || c == '2'; };
    return digit(first) == digit(second);
}

// The locus two adjacent header cells name, if they are the two columns of one: the same
// name twice, a name and an empty cell (GenAlEx), or one stem with the suffixes 1 and 2, or
// a and b, after an optional separator. Only a suffix pair is stripped, so that a locus
// whose own name ends in a digit or a letter keeps it.
std::optional<std::string> pairedLocus(std::string_view first, std::string_view second) {
    if (first.empty()) return std::nullopt;
    if (second.empty() || first == second) return std::string(first);
    if (first.size() != second.size() || first.size() < 2) return std::nullopt;
    const char a = first.back();
    const char b = second.back();
    if (suffixRank(a) != 1 || suffixRank(b) != 2 || !sameSuffixKind(a, b)) return std::nullopt;
    std::string_view stem = first.substr(0, first.size() - 1);
    if (stem != second.substr(0, second.size() - 1)) return std::nullopt;
    if (isSeparator(stem.back())) stem.remove_suffix(1);
    if (stem.empty()) return std::nullopt;
    return std::string(stem);
}

struct HeaderLayout {
    std::size_t firstLocusColumn = 0;
    std::vector<std::string> loci;
};

// The locus columns are the longest run of pairs that ends the header (the id column never
// among them): pairs are forced from the last column backwards, and the columns between the
// id and the first pair are population columns. No loci when the last two columns do not pair.
HeaderLayout layoutFrom(const std::vector<std::string>& cells) {
    HeaderLayout layout;
    std::size_t start = cells.size();
    while (start >= 3) {
        std::optional<std::string> locus = pairedLocus(cells[start - 2], cells[start - 1]);
        if (!locus) break;
        layout.loci.push_back(std::move(*locus));
        start -= 2;
    }
    layout.firstLocusColumn = start;
    std::reverse(layout.loci.begin(), layout.loci.end());
    return layout;
}

Delimiter headerDelimiter(const LineReader& lines) {
    const std::string_view header = lines.line();
    if (header.find('\t') != std::string_view::npos) return Delimiter::Tab;
    if (header.find(',') != std::string_view::npos) return Delimiter::Comma;
    if (header.find(';') != std::string_view::npos) return Delimiter::Semicolon;
    lines.fail("the header has no tab, comma or semicolon between its columns "
               "(a genotype table has an id column, then two columns per locus)");
}

std::string columnList(const std::vector<std::string>& cells, std::size_t from, std::size_t to) {
    std::string list;
    for (std::size_t c = from; c < to; ++c)
        list += (list.empty() ? "" : ", ") + quoted(cells[c]) + " (column " + std::to_string(c + 1) + ")";
    return list;
}

HeaderLayout readLayout(const LineReader& lines, std::vector<std::string>& cells) {
    // A trailing delimiter leaves an empty last cell, which could also be the second column
    // of a GenAlEx locus. It is dropped when the header pairs without it: with GenAlEx
    // columns the cell before it is an empty one, which pairs with nothing.
    if (cells.size() > 3 && cells.back().empty()) {
        std::vector<std::string> shorter(cells.begin(), cells.end() - 1);
        HeaderLayout layout = layoutFrom(shorter);
        if (!layout.loci.empty()) {
            cells = std::move(shorter);
            return layout;
        }
    }
    HeaderLayout layout = layoutFrom(cells);
    if (!layout.loci.empty()) return layout;
    if (cells.size() < 3)
        lines.fail("the header has " + std::to_string(cells.size()) +
                   " column(s); a genotype table has an id column, then two columns per locus");
    lines.fail("the last columns of the header, " + columnList(cells, cells.size() - 2, cells.size()) +
               ", do not name one locus (a locus takes two adjacent columns: LOC_1 and LOC_2, "
               "LOC.a and LOC.b, LOC twice, or LOC and an empty cell)");
}

bool allEmpty(const std::vector<std::string>& fields) {
    for (const std::string& f : fields)
        if (!f.empty()) return false;
    return true;
}

}  // namespace

GenotypeData readGenotypeTable(TextInput& in, const ReaderOptions& options) {
    const std::string& fileName = in.name();
    LineReader lines(in);
    while (lines.next() && trim(lines.line()).empty()) {
    }
    if (trim(lines.line()).empty()) inputError(fileName, 0, "no header row: the file is empty");

    const Delimiter delimiter = headerDelimiter(lines);
    std::vector<std::string> cells;
    splitDelimited(lines, delimiter, cells);
    const HeaderLayout layout = readLayout(lines, cells);
    const std::size_t width = cells.size();
    const bool hasPopulation = layout.firstLocusColumn > 1;
    {
        std::unordered_map<std::string_view, std::size_t> seen;
        for (std::size_t l = 0; l < layout.loci.size(); ++l) {
            const auto [where, added] = seen.try_emplace(layout.loci[l], l);
            if (!added)
                lines.fail("locus " + quoted(layout.loci[l]) + " has columns " +
                           std::to_string(layout.firstLocusColumn + 2 * where->second + 1) + " and " +
                           std::to_string(layout.firstLocusColumn + 2 * l + 1) + "; a locus takes one pair");
        }
    }
    if (!options.populations.empty() && !hasPopulation)
        lines.fail("populations were asked for, but the table has no population column "
                   "(a column between the id and the first locus)");

    GenotypeData data;
    data.format = GenotypeFormat::GenotypeTable;
    data.loci.reserve(layout.loci.size());
    for (const std::string& name : layout.loci) data.loci.emplace_back(name, AlleleOrder::ByCode);

    const std::optional<long long> missingNumber =
        options.missing ? parseInteger(*options.missing) : std::nullopt;
    const auto gene = [&](LocusGenotypes& locus, const std::string& code) {
        if (code.empty() || code == "?" || equalsIgnoringCase(code, "NA")) return kMissingGene;
        const std::optional<long long> number = parseInteger(code);
        if (number && (*number == 0 || *number == -9)) return kMissingGene;
        if (options.missing && (code == *options.missing || (number && number == missingNumber)))
            return kMissingGene;
        return locus.allele(code);
    };

    std::vector<std::string> inFile;
    // By population: its index among those read, or -1.
    std::unordered_map<std::string, std::int64_t> populationIndex;
    std::vector<std::string> fields;
    while (lines.next()) {
        if (trim(lines.line()).empty()) continue;
        splitDelimited(lines, delimiter, fields);
        // Spreadsheets export rows of bare delimiters below the data.
        if (allEmpty(fields)) continue;
        const std::size_t used = usedFieldCount(fields, width);
        if (used != width)
            lines.fail("individual " + quoted(fields.front()) + " has " + std::to_string(used) +
                       " fields; the header has " + std::to_string(width));
        if (hasPopulation) {
            const std::string& population = fields[1];
            if (population.empty())
                lines.fail("individual " + quoted(fields.front()) + " has no " + quoted(cells[1]) + " value");
            const auto [where, added] = populationIndex.try_emplace(population, -1);
            if (added) {
                inFile.push_back(population);
                if (populationWanted(options.populations, population, 0, false)) {
                    where->second = static_cast<std::int64_t>(data.populations.size());
                    data.populations.push_back(population);
                }
            }
            if (where->second < 0) continue;
            data.populationOf.push_back(static_cast<std::uint32_t>(where->second));
        }
        data.individualIds.push_back(fields.front());
        for (std::size_t l = 0; l < data.loci.size(); ++l) {
            LocusGenotypes& locus = data.loci[l];
            const std::size_t column = layout.firstLocusColumn + 2 * l;
            const int first = gene(locus, fields[column]);
            locus.addDiploid(first, gene(locus, fields[column + 1]));
        }
    }
    checkPopulationsFound(fileName, options.populations, inFile, false);
    data.populationsInFile = std::move(inFile);
    for (LocusGenotypes& locus : data.loci) locus.finish();
    return data;
}

}  // namespace velkonar::genotypes
