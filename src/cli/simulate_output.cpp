#include "cli/simulate_output.h"

#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <ostream>

#include "cli/output_file.h"
#include "common/number_text.h"
#include "common/stop.h"
#include "genetics/relationship_names.h"
#include "genotypes/genotype_data.h"
#include "genotypes/text_lines.h"
#include "measures/measures.h"
#include "report/simulate_page.h"
#include "report/simulate_tsv.h"

namespace velkonar {
namespace {

std::string trimmed(std::string name) {
    while (!name.empty() && name.back() == ' ') name.pop_back();
    return name;
}

std::string fixed(double v, int decimals) {
    if (!std::isfinite(v)) return "-";
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, v);
    return text;
}

// Chromosomes by name, numbered in the order they are met.
int chromosomeNumber(std::map<std::string, int>& numbers, const std::string& name) {
    const auto found = numbers.find(name);
    if (found != numbers.end()) return found->second;
    const int n = static_cast<int>(numbers.size());
    numbers.emplace(name, n);
    return n;
}

void writeTruth(std::ostream& out, const CheckRequest& request) {
    out << "id1\tid2\trelationship\tk1\tk2\n";
    for (const PairGroup& g : request.groups)
        for (std::int64_t k = 1; k <= g.count; ++k)
            out << simulatedId(g.pedigree.name, k, false) << '\t' << simulatedId(g.pedigree.name, k, true)
                << '\t' << g.pedigree.name << '\t' << checkNumber(g.pedigree.coefficients.ibdCoefficient1)
                << '\t' << checkNumber(g.pedigree.coefficients.ibdCoefficient2) << '\n';
}

}  // namespace

std::string simulatedId(const std::string& relationship, std::int64_t pair, bool second) {
    return relationship + "_" + std::to_string(pair) + (second ? "_b" : "_a");
}

std::vector<LocusPosition> mapPositions(const std::string& path, const SimulationSource& source) {
    std::ifstream in(path, std::ios::binary);
    if (!in) genotypes::inputError(path, 0, "cannot be read");
    std::map<std::string, LocusPosition> byName;
    std::map<std::string, int> chromosomes;
    std::vector<std::string_view> fields;
    std::string line;
    long long number = 0;
    bool first = true;
    while (std::getline(in, line)) {
        ++number;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const std::string_view text = genotypes::trim(line);
        if (text.empty() || text.front() == '#') continue;
        genotypes::splitBlanks(text, fields);
        if (fields.size() < 3)
            genotypes::inputError(path, number, "expected 'locus chromosome position_cM'");
        const RealConversion cm = toReal(fields[2]);
        if (cm.status != ConversionStatus::Ok || !std::isfinite(cm.value) || cm.value < 0.0) {
            if (first) {  // a header line
                first = false;
                continue;
            }
            genotypes::inputError(path, number, "position \"" + std::string(fields[2]) +
                                                    "\" is not a number of cM at least 0");
        }
        first = false;
        LocusPosition p;
        p.chromosome = chromosomeNumber(chromosomes, std::string(fields[1]));
        p.morgans = cm.value / 100.0;
        byName[std::string(fields[0])] = p;
    }
    std::vector<LocusPosition> positions;
    for (const SourceLocus& l : source.loci) {
        auto found = byName.find(l.name);
        if (found == byName.end()) found = byName.find(trimmed(l.data.name));
        if (found == byName.end()) genotypes::inputError(path, 0, "no position for locus " + l.name);
        positions.push_back(found->second);
    }
    return positions;
}

std::vector<LocusPosition> physicalPositions(const SimulationSource& source, double cmPerMb) {
    if (!source.positionsKnown)
        throw OptionError("--cM-per-Mb: " + source.source +
                          " gives no positions (a VCF source does; else give --map)");
    std::map<std::string, int> chromosomes;
    std::vector<LocusPosition> positions;
    for (const SourceLocus& l : source.loci) {
        LocusPosition p;
        p.chromosome = chromosomeNumber(chromosomes, l.chromosome);
        p.morgans = static_cast<double>(l.position) / 1e6 * cmPerMb / 100.0;
        positions.push_back(p);
    }
    return positions;
}

int writeSimulationOutputs(const SimulateOptions& o, const SimulationSource& source,
                           const CheckRequest& request, const RunResults& results,
                           const SimulationCheck& check, const ExecutionSettings& execution,
                           std::ostream& err) {
    auto write = [&](const std::string& path, const std::function<void(std::ostream&)>& body) {
        if (path.empty()) return true;
        const std::string failure = writeFileAtomically(path, body);
        if (failure.empty()) return true;
        err << "velkonar simulate: cannot write " << path << ": " << failure << "\n";
        return false;
    };
    if (!write(o.tsv, [&](std::ostream& out) { writeSimulationTsv(out, check); })) return kExitOutputError;
    if (!write(o.html, [&](std::ostream& out) {
            SimulationPageContext context;
            context.source = source.source;
            context.relationshipLabels = source.settings.relationshipLabels;
            context.seed = request.simulation.seed;
            writeSimulationPage(out, results, check, context);
        }))
        return kExitOutputError;
    if (!write(o.genotypes, [&](std::ostream& out) { writeSimulatedGenotypes(out, o, source, request, execution); }))
        return kExitOutputError;
    if (!write(o.truth, [&](std::ostream& out) { writeTruth(out, request); })) return kExitOutputError;
    return 0;
}

void writeSimulationSummary(std::ostream& out, const SimulationSource& source,
                            const CheckRequest& request, const RunResults& results,
                            const SimulationCheck& check) {
    const RunParameters& run = results.parameters;
    const std::vector<std::string>& labels = source.settings.relationshipLabels;
    std::int64_t total = 0;
    std::string groups;
    for (const PairGroup& g : request.groups) {
        total += g.count;
        groups += (groups.empty() ? "" : ", ") + g.pedigree.name + " " + std::to_string(g.count);
    }
    out << "Simulated " << total << " pairs at " << results.loci.size() << " loci (seed "
        << request.simulation.seed << (request.simulation.positions.empty() ? "" : "; unlinked and linked")
        << "): " << groups << "\n";
    const std::string first = labels.size() > 0 ? labels[0] : "relationship 1";
    const std::string second = labels.size() > 1 ? labels[1] : "relationship 2";
    out << "Test of " << first << " against " << second << " at log LR > " << fixed(check.logThreshold, 4)
        << " (significance " << checkNumber(run.significanceLevel) << ")\n";
    out << "  relationship  linkage   pairs  called " << first << "     se  predicted\n";
    char line[256];
    for (const CheckRow& r : check.rows) {
        if (r.table != "calls") continue;
        std::snprintf(line, sizeof line, "  %-12s  %-8s %6lld  %9s %6s  %s%s\n", r.relationship.c_str(),
                      r.linkage.c_str(), static_cast<long long>(r.pairs), fixed(r.observed, 4).c_str(),
                      fixed(r.standardError, 4).c_str(), fixed(r.predicted, 4).c_str(),
                      r.predictedBy == "-" ? "" : (" (" + r.predictedBy + ")").c_str());
        out << line;
    }
    out << "Estimates against k1/2 + k2 (predicted by the exact moments in brackets):\n";
    for (const CheckRow& r : check.rows) {
        if (r.table != "estimates" || r.quantity != "mean") continue;
        const CheckRow* rmse = nullptr;
        for (const CheckRow& s : check.rows)
            if (s.table == "estimates" && s.quantity == "rmse" && s.linkage == r.linkage &&
                s.relationship == r.relationship && s.estimator == r.estimator)
                rmse = &s;
        std::snprintf(line, sizeof line, "  %-12s  %-8s %-3s mean %8s (%s)  rmse %7s (%s)\n",
                      r.relationship.c_str(), r.linkage.c_str(), r.estimator.c_str(),
                      fixed(r.observed, 4).c_str(), fixed(r.predicted, 4).c_str(),
                      rmse ? fixed(rmse->observed, 4).c_str() : "-",
                      rmse ? fixed(rmse->predicted, 4).c_str() : "-");
        out << line;
    }
    std::int64_t locusRows = 0;
    for (const CheckRow& r : check.rows) locusRows += r.table == "loci";
    if (locusRows > 0)
        out << "Loci: " << locusRows << " single-locus precisions over " << request.locusPairs
            << " pairs each, their coefficients drawn from the prior, against RMSD_*\n";
    std::int64_t off = 0;
    for (const CheckRow& r : check.rows) off += r.off();
    if (off == 0) {
        out << "Every prediction is within three standard errors of what the pairs show.\n";
        return;
    }
    out << off << (off == 1 ? " prediction is" : " predictions are")
        << " off by more than three standard errors:\n";
    for (const CheckRow& r : check.rows) {
        if (!r.off()) continue;
        out << "  " << r.table << " " << r.linkage << " " << r.relationship;
        if (r.estimator != "-") out << " " << r.estimator;
        if (r.locus != "-") out << " " << r.locus;
        out << " " << r.quantity << ": " << checkNumber(r.observed) << " against " << r.predictedBy << " "
            << checkNumber(r.predicted) << " (z " << fixed(r.z, 1) << ")\n";
    }
}

}  // namespace velkonar

namespace velkonar {

void writeSimulatedGenotypes(std::ostream& out, const SimulateOptions& o, const SimulationSource& source,
                             const CheckRequest& request, const ExecutionSettings& execution) {
    const PairGenotypes genotypes = simulatedGenotypes(request, execution);
    const DyadType dyad = request.simulation.dyad;
    bool biallelic = true;
    for (const SourceLocus& l : source.loci) biallelic = biallelic && l.alleles.size() == 2;
    const bool vcf = o.genotypesFormat.empty() ? biallelic : o.genotypesFormat == "vcf";
    std::vector<std::string> ids;
    for (const PairGroup& g : request.groups)
        for (std::int64_t k = 1; k <= g.count; ++k) {
            ids.push_back(simulatedId(g.pedigree.name, k, false));
            ids.push_back(simulatedId(g.pedigree.name, k, true));
        }
    const std::vector<LocusData>& loci = request.simulation.loci;
    if (vcf) {
        out << "##fileformat=VCFv4.2\n##source=velkonar simulate\n"
               "##FORMAT=<ID=GT,Number=1,Type=String,Description=\"Genotype\">\n"
               "#CHROM\tPOS\tID\tREF\tALT\tQUAL\tFILTER\tINFO\tFORMAT";
        for (const std::string& id : ids) out << '\t' << id;
        out << '\n';
        std::string line;
        for (std::size_t l = 0; l < loci.size(); ++l) {
            const SourceLocus& s = source.loci[l];
            line = s.chromosome.empty() ? std::string("1") : s.chromosome;
            line += '\t' + std::to_string(s.position > 0 ? s.position : static_cast<std::int64_t>(l + 1)) + '\t' +
                    s.name + '\t' + s.alleles[0] + '\t';
            for (std::size_t a = 1; a < s.alleles.size(); ++a) line += (a > 1 ? "," : "") + s.alleles[a];
            line += "\t.\tPASS\t.\tGT";
            for (std::int64_t i = 0; i < genotypes.individuals(); ++i) {
                const int state = genotypes.state(i, static_cast<int>(l));
                line += '\t';
                if (state == 0) {
                    line += "./.";
                    continue;
                }
                const StateAlleles a = allelesOfState(dyad, loci[l], state);
                line += std::to_string(a.first - 1);
                if (!a.haploid) line += '/' + std::to_string(a.second - 1);
            }
            out << line << '\n';
        }
        return;
    }
    // GENEPOP takes numbers of up to three digits.
    bool numeric = true;
    for (const SourceLocus& l : source.loci)
        for (const std::string& a : l.alleles) {
            const IntegerConversion n = toInteger(a);
            numeric = numeric && n.status == ConversionStatus::Ok && n.value >= 1 && n.value <= 999;
        }
    out << "velkonar simulate: pairs of known relationship from " << source.source << '\n';
    for (const SourceLocus& l : source.loci) out << l.name << '\n';
    out << "Pop\n";
    char gene[8];
    const auto code = [&](std::size_t l, int allele) {
        const int value = numeric ? static_cast<int>(toInteger(source.loci[l].alleles[static_cast<std::size_t>(allele - 1)]).value)
                                  : allele;
        std::snprintf(gene, sizeof gene, "%03d", value);
        return std::string(gene);
    };
    for (std::int64_t i = 0; i < genotypes.individuals(); ++i) {
        out << ids[static_cast<std::size_t>(i)] << " ,";
        for (std::size_t l = 0; l < loci.size(); ++l) {
            const int state = genotypes.state(i, static_cast<int>(l));
            out << ' ';
            if (state == 0) {
                out << "000000";
                continue;
            }
            const StateAlleles a = allelesOfState(dyad, loci[l], state);
            out << code(l, a.first);
            if (!a.haploid) out << code(l, a.second);
        }
        out << '\n';
    }
}

}  // namespace velkonar
