// libFuzzer target: arbitrary bytes as a PLINK fileset. Malformed input must end in a
// GenotypeInputError; anything else (a crash, a sanitizer report, another exception, a
// hang, counts that disagree) is a finding.
//
// The bytes are four parts split at "\n%%\n": the populations asked for (one a line; a line
// "!unique" asks for --unique-ids instead), the .fam, the .bim, and the .bed (the rest,
// binary).
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>
#include <string_view>

#include "genotype_checks.h"
#include "genotypes/plink.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace velkonar::genotypes;
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    constexpr std::string_view kSplit = "\n%%\n";
    std::string_view parts[3];
    for (std::string_view& part : parts) {
        const std::size_t split = bytes.find(kSplit);
        if (split == std::string_view::npos) return 0;
        part = bytes.substr(0, split);
        bytes.remove_prefix(split + kSplit.size());
    }
    ReaderOptions options;
    std::istringstream wanted{std::string(parts[0])};
    for (std::string name; std::getline(wanted, name);) {
        if (name == "!unique") options.uniqueIndividuals = true;
        else options.populations.push_back(name);
    }
    TextInput fam = TextInput::fromText("fuzz.fam", std::string(parts[1]));
    TextInput bim = TextInput::fromText("fuzz.bim", std::string(parts[2]));
    try {
        const GenotypeData read = readPlink(fam, bim, "fuzz.bed", bytes, options);
        if (read.format != GenotypeFormat::Plink) __builtin_trap();
        // Every call is diploid.
        for (const LocusGenotypes& locus : read.loci)
            for (std::size_t i = 0; i < locus.individualCount(); ++i)
                if (locus.ploidy(i) != 2) __builtin_trap();
        velkonar::fuzz::trapUnlessConsistent(read);
    } catch (const GenotypeInputError&) {
    }
    return 0;
}
