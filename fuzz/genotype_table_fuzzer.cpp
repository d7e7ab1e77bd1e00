// libFuzzer target: arbitrary bytes as a genotype table. A GenotypeInputError is the
// expected stop; anything else, or tallies that do not add up, is a finding.
//
// The bytes before the first "\n%%\n" are the table; the lines after it are the options:
// the first a missing-data code (empty: none), the others the populations asked for.
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>
#include <string_view>

#include "genotype_checks.h"
#include "genotypes/genotype_table.h"

using velkonar::genotypes::GenotypeData;
using velkonar::genotypes::GenotypeInputError;
using velkonar::genotypes::AlleleTally;
using velkonar::genotypes::LocusGenotypes;
using velkonar::genotypes::ReaderOptions;
using velkonar::genotypes::TextInput;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const std::size_t split = bytes.find("\n%%\n");
    ReaderOptions options;
    if (split != std::string_view::npos) {
        std::istringstream lines{std::string(bytes.substr(split + 4))};
        std::string line;
        if (std::getline(lines, line) && !line.empty()) options.missing = line;
        while (std::getline(lines, line)) options.populations.push_back(line);
    }
    TextInput in = TextInput::fromText("fuzz.csv", std::string(bytes.substr(0, split)));
    try {
        const GenotypeData table = velkonar::genotypes::readGenotypeTable(in, options);
        // A table of only a header has no individual, so only the loci are checked.
        velkonar::fuzz::trapUnlessLociConsistent(table);
        if (table.individualIds.size() != table.individualCount()) __builtin_trap();
        for (const LocusGenotypes& locus : table.loci) {
            if (locus.name().empty()) __builtin_trap();
            for (std::size_t a = 0; a < locus.alleleCount(); ++a)
                if (locus.label(static_cast<int>(a)).empty()) __builtin_trap();
            // Every entry is diploid: complete ones give two copies, half-typed ones one.
            const AlleleTally tally = locus.tally();
            if (tally.typedCopies != tally.typedIndividuals + tally.completeDiploids) __builtin_trap();
            for (std::size_t i = 0; i < locus.individualCount(); ++i)
                if (locus.ploidy(i) != 2) __builtin_trap();
        }
    } catch (const GenotypeInputError&) {
    }
    return 0;
}
