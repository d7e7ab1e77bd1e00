/*
 * Turns a finished simulation check into up to four files and a console summary, and converts map
 * or base-pair positions of the loci into Morgans. The files are written in a fixed order, and the
 * first failure ends the writing. The summary picks its lines from the check's rows by table and
 * quantity. Ids come from one function, so the truth table and the genotype file name the same
 * individuals; both walk the groups in request order, and the simulated individuals have to come
 * in that order too.
 */
#include "cli/simulate_output.h"

#include <cmath>
#include <cstdio>
#include <ostream>

#include "cli/output_file.h"
#include "common/number_text.h"
#include "common/stop.h"
#include "genetics/relationship_names.h"
#include "genotypes/genetic_map.h"
#include "genotypes/genotype_data.h"
#include "genotypes/genotype_writer.h"
#include "genotypes/text_lines.h"
#include "measures/measures.h"
#include "report/simulate_page.h"
#include "report/simulate_tsv.h"

namespace velkonar {
namespace {

// Undefined or infinite values print as a dash, which keeps nan and inf out of the tables. Text
// longer than the buffer is cut by snprintf, not written past it.
std::string fixed(double v, int decimals) {
    if (!std::isfinite(v)) return "-";
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, v);
    return text;
}

// Centimorgans become Morgans, so 250 cM is stored as 2.5. Order is kept, since a position belongs
// to its locus by index.
std::vector<LocusPosition> positionsOf(const std::vector<genotypes::MapPosition>& places) {
    std::vector<LocusPosition> positions;
    for (const genotypes::MapPosition& p : places) positions.push_back({p.chromosomeIndex, p.centimorgans / 100.0});
    return positions;
}

// A spelling VCF takes as an allele: bases, or a <symbolic> name.
bool vcfAllele(const std::string& a) {
    // The length test keeps the empty name <> out: it falls through to the base check, where < is
    // not an accepted character.
    if (a.size() > 2 && a.front() == '<' && a.back() == '>') return true;
    return !a.empty() && a.find_first_not_of("ACGTNacgtn*") == std::string::npos;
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
    std::vector<std::string> names;
    for (const SourceLocus& l : source.loci) names.push_back(l.name);
    return positionsOf(genotypes::positionsOnMap(genotypes::readGeneticMap(path), names));
}

std::vector<LocusPosition> physicalPositions(const SimulationSource& source, double cmPerMb) {
    // Checked first, because loci without known positions could otherwise pass as lying at the
    // default position 0. The OptionError becomes the usage status when the stage runs under
    // runSubcommandStages.
    if (!source.positionsKnown)
        throw OptionError("--cM-per-Mb: " + source.source +
                          " gives no positions (a VCF source does; else give --map)");
    std::vector<std::string> chromosomes;
    std::vector<std::int64_t> basePairs;
    for (const SourceLocus& l : source.loci) {
        chromosomes.push_back(l.chromosome);
        basePairs.push_back(l.position);
    }
    return positionsOf(genotypes::positionsFromBasePairs(chromosomes, basePairs, cmPerMb));
}

// Files go out in the order TSV, page, genotypes, truth. On a failure the later ones are not
// attempted and those already written are kept, as nothing here removes them. A body is handed on
// only for a path that was given, so the genotypes are not generated unless asked for.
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
    // Counts are of pairs, not individuals. Groups of 500 PO and 2000 U give a total of 2500 and
    // the text PO 500, U 2000.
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
        if (r.table != "calls" || r.quantity != "called_1") continue;
        // The strings made inside the argument list live until the end of the statement, so their
        // c_str pointers hold for the whole snprintf call. A dash in predictedBy drops the
        // bracket.
        std::snprintf(line, sizeof line, "  %-12s  %-8s %6lld  %9s %6s  %s%s\n", r.relationship.c_str(),
                      r.linkage.c_str(), static_cast<long long>(r.pairs), fixed(r.observed, 4).c_str(),
                      fixed(r.standardError, 4).c_str(), fixed(r.predicted, 4).c_str(),
                      r.predictedBy == "-" ? "" : (" (" + r.predictedBy + ")").c_str());
        out << line;
    }
    out << "log LR, mean and SD (exact for " << first << " and " << second << " in brackets):\n";
    for (const CheckRow& r : check.rows) {
        if (r.table != "calls" || r.quantity != "mean_log_lr") continue;
        // Mean and SD are separate rows, joined here by linkage and relationship. Should several
        // match, the last one is used; with none, both SD values print as a dash.
        const CheckRow* sd = nullptr;
        for (const CheckRow& s : check.rows)
            if (s.table == "calls" && s.quantity == "sd_log_lr" && s.linkage == r.linkage &&
                s.relationship == r.relationship)
                sd = &s;
        std::snprintf(line, sizeof line, "  %-12s  %-8s mean %8s (%s)  sd %7s (%s)\n", r.relationship.c_str(),
                      r.linkage.c_str(), fixed(r.observed, 4).c_str(), fixed(r.predicted, 4).c_str(),
                      sd ? fixed(sd->observed, 4).c_str() : "-", sd ? fixed(sd->predicted, 4).c_str() : "-");
        out << line;
    }
    // k1/2 + k2 is the relatedness of a diploid pair: full siblings with k1 0.5 and k2 0.25 give
    // 0.25 + 0.25 = 0.5, as do parent and offspring with k1 1 and k2 0.
    out << "Estimates against k1/2 + k2 (predicted by the exact moments in brackets):\n";
    for (const CheckRow& r : check.rows) {
        if (r.table != "estimates" || r.quantity != "mean") continue;
        // The estimator joins the match here, because rows of one relationship can differ in it
        // alone; without it the RMSE of another estimator could be shown.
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
    // A long panel's loci table flags a few by chance (0.27 % of rows at three errors); the
    // TSV has them all.
    constexpr std::int64_t kListed = 20;
    std::int64_t listed = 0;
    for (const CheckRow& r : check.rows) {
        if (!r.off()) continue;
        // The count includes the current row, so with 23 flagged rows the first 20 are printed and
        // the 21st brings the line "and 3 more". With exactly 20, the loop ends without that line.
        if (++listed > kListed) {
            out << "  and " << off - kListed << " more (the TSV's rows with off yes)\n";
            break;
        }
        out << "  " << r.table << " " << r.linkage << " " << r.relationship;
        if (r.estimator != "-") out << " " << r.estimator;
        if (r.locus != "-") out << " " << r.locus;
        out << " " << r.quantity << ": " << checkNumber(r.observed) << " against " << r.predictedBy << " "
            << checkNumber(r.predicted) << " (z " << fixed(r.z, 1) << ")\n";
    }
}

// Row i of the calls, id i and simulated individual i must mean the same individual, and locus l
// must be the same one in request and source, since they are matched by index alone.
void writeSimulatedGenotypes(std::ostream& out, const SimulateOptions& o, const SimulationSource& source,
                             const CheckRequest& request, const ExecutionSettings& execution) {
    const PairGenotypes simulated = simulatedGenotypes(request, execution);
    const DyadType dyad = request.simulation.dyad;
    const std::vector<LocusData>& loci = request.simulation.loci;
    bool biallelic = true;
    genotypes::WrittenGenotypes written;
    for (const SourceLocus& l : source.loci) {
        // One locus with a third allele, or with a spelling vcfAllele refuses, turns the whole
        // file to GENEPOP unless a format was given.
        biallelic = biallelic && l.alleles.size() == 2 && vcfAllele(l.alleles[0]) && vcfAllele(l.alleles[1]);
        written.loci.push_back({l.name, l.alleles, l.chromosome, l.position});
    }
    // With 2 pairs in the first group, ids 0 to 3 are its a and b members in turn, and id 4 opens
    // the second group.
    for (const PairGroup& g : request.groups)
        for (std::int64_t k = 1; k <= g.count; ++k) {
            written.individualIds.push_back(simulatedId(g.pedigree.name, k, false));
            written.individualIds.push_back(simulatedId(g.pedigree.name, k, true));
        }
    written.calls.assign(static_cast<std::size_t>(simulated.individuals()),
                         std::vector<genotypes::WrittenCall>(loci.size()));
    for (std::int64_t i = 0; i < simulated.individuals(); ++i)
        for (std::size_t l = 0; l < loci.size(); ++l) {
            const int state = simulated.state(i, static_cast<int>(l));
            // State 0 is not decoded into alleles, so the call keeps the default value it got from
            // assign.
            if (state == 0) continue;
            const StateAlleles a = allelesOfState(dyad, loci[l], state);
            // A haploid individual has one allele, and the marker in the second place tells the
            // writers so. Allele numbers are narrowed to 16 bits, which hold up to 65535.
            written.calls[static_cast<std::size_t>(i)][l] = {
                static_cast<std::uint16_t>(a.first),
                a.haploid ? genotypes::kWrittenHaploid : static_cast<std::uint16_t>(a.second)};
        }
    if (o.genotypesFormat.empty() ? biallelic : o.genotypesFormat == "vcf")
        genotypes::writeVcf(out, written);
    else
        genotypes::writeGenepop(out, written, "velkonar simulate: pairs of known relationship from " + source.source);
}

}  // namespace velkonar
