// libFuzzer target: arbitrary bytes as a GENEPOP file. Malformed input must end in a
// GenotypeInputError; anything else (a crash, a sanitizer report, another exception, a
// hang, counts that disagree) is a finding.
//
// The bytes after a first "\n%%\n" are the populations asked for, one a line.
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>
#include <string_view>

#include "genotype_checks.h"
#include "genotypes/genepop.h"
#include "genotypes/text_lines.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace velkonar::genotypes;
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const std::size_t split = bytes.find("\n%%\n");
    ReaderOptions options;
    if (split != std::string_view::npos) {
        std::istringstream wanted{std::string(bytes.substr(split + 4))};
        for (std::string name; std::getline(wanted, name);) options.populations.push_back(name);
    }
    TextInput in = TextInput::fromText("fuzz.gen", std::string(bytes.substr(0, split)));
    try {
        const GenotypeData read = readGenepop(in, options);
        if (read.format != GenotypeFormat::Genepop) __builtin_trap();
        // Every GENEPOP section has an individual.
        if (read.individualCount() < read.populations.size()) __builtin_trap();
        velkonar::fuzz::trapUnlessConsistent(read);
    } catch (const GenotypeInputError&) {
    }
    return 0;
}
