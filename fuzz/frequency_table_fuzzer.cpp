// libFuzzer target: arbitrary bytes as an allele-frequency table. A GenotypeInputError is
// the expected stop; anything else, or a locus that is not a distribution, is a finding.
//
// The bytes before the first "\n%%\n" are the table; any bytes after it ask for rescaling.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "genotypes/frequency_table.h"

using velkonar::genotypes::GenotypeInputError;
using velkonar::genotypes::ReaderOptions;
using velkonar::genotypes::TableLocus;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const std::size_t split = bytes.find("\n%%\n");
    ReaderOptions options;
    options.rescale = split != std::string_view::npos;
    velkonar::genotypes::TextInput in =
        velkonar::genotypes::TextInput::fromText("fuzz.tsv", std::string(bytes.substr(0, split)));
    try {
        const std::vector<TableLocus> loci = velkonar::genotypes::readFrequencyTable(in, options);
        std::set<std::string> names;
        for (const TableLocus& locus : loci) {
            if (locus.name.empty() || !names.insert(locus.name).second) __builtin_trap();
            if (locus.alleles.empty() || locus.alleles.size() != locus.frequencies.size()) __builtin_trap();
            double sum = 0.0;
            for (std::size_t a = 0; a < locus.alleles.size(); ++a) {
                const double f = locus.frequencies[a];
                if (locus.alleles[a].empty() || !std::isfinite(f) || f <= 0.0 || f > 1.0) __builtin_trap();
                sum += f;
            }
            if (std::fabs(sum - 1.0) > 1e-6) __builtin_trap();
        }
    } catch (const GenotypeInputError&) {
    }
    return 0;
}
