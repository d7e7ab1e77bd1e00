// libFuzzer target: arbitrary bytes as a STRUCTURE file and its reading options. Malformed
// input must end in a GenotypeInputError; anything else (a crash, a sanitizer report,
// another exception, a hang, counts that disagree) is a finding.
//
// The bytes after a first "\n%%\n" are options, one a line: the leading columns (comma
// separated), the rows per individual (0, 1 or 2), the missing code, then the populations
// asked for.
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "genotype_checks.h"
#include "genotypes/structure.h"
#include "genotypes/text_lines.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace velkonar::genotypes;
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const std::size_t split = bytes.find("\n%%\n");
    ReaderOptions options;
    if (split != std::string_view::npos) {
        std::istringstream lines{std::string(bytes.substr(split + 4))};
        std::string line;
        if (std::getline(lines, line) && !line.empty()) {
            std::vector<std::string_view> columns;
            splitOn(line, ',', columns);
            options.structureColumns.assign(columns.begin(), columns.end());
        }
        // As the command line allows: 1, 2, or else told from the data.
        if (std::getline(lines, line) && !line.empty()) options.structureRows = line[0] == '1' ? 1 : line[0] == '2' ? 2 : 0;
        if (std::getline(lines, line) && !line.empty()) options.missing = line;
        while (std::getline(lines, line)) options.populations.push_back(line);
    }
    TextInput in = TextInput::fromText("fuzz.str", std::string(bytes.substr(0, split)));
    try {
        const GenotypeData read = readStructure(in, options);
        if (read.format != GenotypeFormat::Structure) __builtin_trap();
        velkonar::fuzz::trapUnlessConsistent(read);
    } catch (const GenotypeInputError&) {
    }
    return 0;
}
