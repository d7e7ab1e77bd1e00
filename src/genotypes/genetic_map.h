// Where loci lie on the chromosomes: a genetic map file of lines `locus chromosome
// position_cM`, or base-pair positions converted with one recombination rate.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace velkonar::genotypes {

struct MapEntry {
    std::string locus;
    std::string chromosome;
    double centimorgans = 0.0;
};

// The map as read, in file order.
struct GeneticMap {
    std::string source;  // as diagnostics name the file
    std::vector<MapEntry> entries;
};

// Lines of three fields separated by blanks or tabs; `#` starts a comment to the end of the
// line; blank lines are skipped. A first line whose position is no number is a header and
// skipped. Throws GenotypeInputError "FILE line N: ..." for a line of another number of
// fields, a position that is no finite number of 0 or more, or a locus named twice.
GeneticMap parseGeneticMap(std::string_view text, std::string_view source);
// Reads the file at `path`; an unreadable file is a GenotypeInputError naming it.
GeneticMap readGeneticMap(const std::string& path);

// A locus's place: its chromosome as named, the chromosome's number (0, 1, ... in the order
// the chromosomes first appear) and its position in centimorgans.
struct MapPosition {
    std::string chromosome;
    int chromosomeIndex = 0;
    double centimorgans = 0.0;
};

// The places of the loci named, by name from the map. A locus the map does not give is a
// GenotypeInputError naming it and the map.
std::vector<MapPosition> positionsOnMap(const GeneticMap& map, std::span<const std::string> loci);

// The places of loci at base-pair positions (`chromosomes[i]`, `basePairs[i]`, as a VCF
// gives them) at `centimorgansPerMegabase` everywhere: position_cM = bp / 10^6 x rate.
// The two lists must be as long.
std::vector<MapPosition> positionsFromBasePairs(std::span<const std::string> chromosomes,
                                                std::span<const std::int64_t> basePairs,
                                                double centimorgansPerMegabase);

}  // namespace velkonar::genotypes
