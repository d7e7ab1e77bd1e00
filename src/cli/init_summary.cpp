#include "cli/init_summary.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ostream>

#include "input_file/input_writer.h"

namespace velkonar::initcmd {
namespace {

using genotypes::InputFormat;
using genotypes::LocusEstimate;

std::string populationNote(const genotypes::GenotypeData& data) {
    const auto inFile = static_cast<std::int64_t>(data.populationsInFile.size());
    if (inFile == 0) return "";
    if (static_cast<std::int64_t>(data.populations.size()) == inFile)
        return inFile == 1 ? "one population" : "all " + std::to_string(inFile) + " populations pooled";
    std::string names;
    for (const std::string& p : data.populations) names += (names.empty() ? "" : ", ") + p;
    return "population" + std::string(data.populations.size() == 1 ? " " : "s ") + names + " of " +
           std::to_string(inFile);
}

std::string fixedOrNa(double value) {
    if (std::isnan(value)) return "NA";
    char text[32];
    std::snprintf(text, sizeof text, "%.4f", value);
    return text;
}

std::string countOrNa(const LocusEstimate& locus, std::int64_t value) {
    return locus.fromGenotypes ? std::to_string(value) : "NA";
}

}  // namespace

std::string sampleNote(const genotypes::GenotypeFile& file) {
    if (!file.genotypes) return "";
    const genotypes::GenotypeData& data = *file.genotypes;
    const bool samples = file.format == InputFormat::Vcf;
    std::string note = std::to_string(data.individualCount()) + (samples ? " samples" : " individuals");
    const std::string populations = populationNote(data);
    if (!populations.empty()) note += ", " + populations;
    return note;
}

void writeSummaryTsv(std::ostream& out, const std::vector<LocusEstimate>& loci,
                     const std::vector<std::string>& shortNames) {
    out << "locus\tname\ttyped\tmissing_share\talleles\tobserved_heterozygosity\t"
           "expected_heterozygosity\tstatus\n";
    const auto real = [](double v) { return std::isnan(v) ? std::string("NA") : shortestReal(v); };
    for (std::size_t i = 0; i < loci.size(); ++i) {
        const LocusEstimate& l = loci[i];
        out << l.name << '\t' << shortNames[i] << '\t' << countOrNa(l, l.typedIndividuals) << '\t'
            << real(genotypes::missingShare(l)) << '\t' << l.alleles.size() << '\t'
            << real(genotypes::observedHeterozygosity(l)) << '\t'
            << real(genotypes::expectedHeterozygosity(l)) << '\t'
            << (l.leftOut ? "left out: " + *l.leftOut : std::string("kept")) << '\n';
    }
}

void writeSummaryTable(std::ostream& err, const std::vector<LocusEstimate>& loci,
                       const std::vector<std::string>& shortNames) {
    std::size_t width = 5;
    for (const LocusEstimate& l : loci) width = std::max(width, l.name.size());
    char line[256];
    std::snprintf(line, sizeof line, "%-*s  %-10s  %8s  %7s  %7s  %6s  %6s\n",
                  static_cast<int>(std::min<std::size_t>(width, 40)), "locus", "name", "typed",
                  "missing", "alleles", "Ho", "He");
    err << line;
    for (std::size_t i = 0; i < loci.size(); ++i) {
        const LocusEstimate& l = loci[i];
        std::snprintf(line, sizeof line, "%-*s  %-10s  %8s  %7s  %7zu  %6s  %6s",
                      static_cast<int>(std::min<std::size_t>(width, 40)), l.name.c_str(),
                      shortNames[i].empty() ? "-" : shortNames[i].c_str(),
                      countOrNa(l, l.typedIndividuals).c_str(),
                      fixedOrNa(genotypes::missingShare(l)).c_str(), l.alleles.size(),
                      fixedOrNa(genotypes::observedHeterozygosity(l)).c_str(),
                      fixedOrNa(genotypes::expectedHeterozygosity(l)).c_str());
        err << line << (l.leftOut ? "  left out" : "") << '\n';
    }
}

}  // namespace velkonar::initcmd
