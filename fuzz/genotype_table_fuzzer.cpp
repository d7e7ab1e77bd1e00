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

#include "genotypes/genotype_table.h"

using velkonar::genotypes::GenotypeData;
using velkonar::genotypes::GenotypeInputError;
using velkonar::genotypes::LocusTally;
using velkonar::genotypes::ReaderOptions;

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
    std::istringstream in{std::string(bytes.substr(0, split))};
    try {
        const GenotypeData table = velkonar::genotypes::readGenotypeTable(in, "fuzz.csv", options);
        if (table.loci.empty()) __builtin_trap();
        if (static_cast<std::int64_t>(table.populations.size()) > table.populationsInFile) __builtin_trap();
        for (const LocusTally& locus : table.loci) {
            if (locus.name().empty()) __builtin_trap();
            std::int64_t copies = 0;
            for (std::size_t a = 0; a < locus.alleleCount(); ++a) {
                const int allele = static_cast<int>(a);
                if (locus.label(allele).empty() || locus.copies(allele) <= 0) __builtin_trap();
                copies += locus.copies(allele);
            }
            if (copies != locus.typedCopies()) __builtin_trap();
            if (locus.typedIndividuals() + locus.missingIndividuals() != table.individuals) __builtin_trap();
            // Every entry is diploid: complete ones give two copies, half-typed ones one.
            if (locus.typedCopies() != locus.typedIndividuals() + locus.completeDiploids()) __builtin_trap();
            if (locus.heterozygotes() > locus.completeDiploids()) __builtin_trap();
            if (locus.completeDiploids() > locus.typedIndividuals()) __builtin_trap();
        }
    } catch (const GenotypeInputError&) {
    }
    return 0;
}
