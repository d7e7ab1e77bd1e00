/*
 * Turns map text or base-pair positions into the chromosome and centimorgan position of each
 * locus. A map is first parsed into entries in file order, each locus at most once, and then
 * looked up by locus name; base pairs need no map and are scaled directly. Both ways number the
 * chromosomes through the same helper, so an index means something only within the result of one
 * call.
 */
#include "genotypes/genetic_map.h"

#include <cmath>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <unordered_map>

#include "common/number_text.h"
#include "genotypes/genotype_data.h"
#include "genotypes/text_lines.h"

namespace velkonar::genotypes {
namespace {

// Numbers the chromosomes in the order they first appear.
struct ChromosomeNumbers {
    std::map<std::string, int, std::less<>> numbers;
    // The size before the insertion is the next free number: with "2" and "X" already numbered 0
    // and 1, a new "5" gets 2. Names are compared as text, so "1" and "chr1" are two chromosomes.
    int of(std::string_view name) {
        const auto found = numbers.find(name);
        if (found != numbers.end()) return found->second;
        const int next = static_cast<int>(numbers.size());
        numbers.emplace(std::string(name), next);
        return next;
    }
};

}  // namespace

GeneticMap parseGeneticMap(std::string_view text, std::string_view source) {
    GeneticMap map;
    map.source = std::string(source);
    std::unordered_map<std::string, long long> lineOf;
    std::vector<std::string_view> fields;
    long long number = 0;
    bool anyLine = false;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        // A newline at the very end leaves an empty rest and ends the loop, so it does not count
        // as another line.
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        ++number;
        line = line.substr(0, line.find('#'));
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        splitBlanks(line, fields);
        if (fields.empty()) continue;
        // The first line with any fields may be the header, so comments and blank lines can stand
        // above it. The header still needs three fields, since the count is checked before its
        // position.
        const bool first = !anyLine;
        anyLine = true;
        if (fields.size() != 3)
            inputError(source, number, "expected three fields (locus, chromosome, position in cM), found " +
                                           std::to_string(fields.size()));
        const RealConversion position = toReal(fields[2]);
        if (position.status == ConversionStatus::NotANumber && first) continue;  // a header
        if (position.status != ConversionStatus::Ok || position.value < 0.0)
            inputError(source, number, "expected a position in cM of 0 or more, found " + quoted(fields[2]));
        const std::string locus(fields[0]);
        // emplace leaves an existing entry alone, so on a repeat `previous` still holds the line
        // of the first placing, which the message quotes.
        const auto [previous, added] = lineOf.emplace(locus, number);
        if (!added)
            inputError(source, number, "locus " + quoted(locus) + " is placed twice (first on line " +
                                           std::to_string(previous->second) + ")");
        map.entries.push_back({locus, std::string(fields[1]), position.value});
    }
    return map;
}

GeneticMap readGeneticMap(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) inputError(path, 0, "cannot open the genetic map");
    std::ostringstream text;
    // Inserting nothing from an empty file sets the fail bit of `text`, not of `in`, so an empty
    // file gives a map without entries rather than an error.
    text << in.rdbuf();
    if (in.bad()) inputError(path, 0, "cannot read the genetic map");
    return parseGeneticMap(text.str(), path);
}

std::vector<MapPosition> positionsOnMap(const GeneticMap& map, std::span<const std::string> loci) {
    // The keys are views into the strings of `map.entries`, which must stay unchanged while this
    // index is in use.
    std::unordered_map<std::string_view, std::size_t> entryOf;
    for (std::size_t i = 0; i < map.entries.size(); ++i) entryOf.emplace(map.entries[i].locus, i);
    ChromosomeNumbers numbers;
    // Numbering every chromosome of the map beforehand makes the indices independent of the loci
    // asked for: on a map that lists chromosome 1 and then 2, a locus on 2 gets index 1 even when
    // asked for alone.
    for (const MapEntry& entry : map.entries) numbers.of(entry.chromosome);
    std::vector<MapPosition> positions;
    positions.reserve(loci.size());
    for (const std::string& locus : loci) {
        const auto found = entryOf.find(locus);
        if (found == entryOf.end())
            inputError(map.source, 0, "locus " + quoted(locus) + " is not on the map");
        const MapEntry& entry = map.entries[found->second];
        positions.push_back({entry.chromosome, numbers.of(entry.chromosome), entry.centimorgans});
    }
    return positions;
}

std::vector<MapPosition> positionsFromBasePairs(std::span<const std::string> chromosomes,
                                                std::span<const std::int64_t> basePairs,
                                                double centimorgansPerMegabase) {
    if (chromosomes.size() != basePairs.size())
        throw std::invalid_argument("positionsFromBasePairs: one chromosome per position");
    ChromosomeNumbers numbers;
    std::vector<MapPosition> positions;
    positions.reserve(basePairs.size());
    // Indices follow the order of `chromosomes` here. At a rate of 1.2, position 2500000 becomes
    // 2.5 megabases and so 3 cM.
    for (std::size_t i = 0; i < basePairs.size(); ++i)
        positions.push_back({chromosomes[i], numbers.of(chromosomes[i]),
                             static_cast<double>(basePairs[i]) / 1e6 * centimorgansPerMegabase});
    return positions;
}

}  // namespace velkonar::genotypes
