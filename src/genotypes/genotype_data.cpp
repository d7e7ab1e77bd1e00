/*
 * Builds the readers' diagnostics, sums up the ploidy of the typed calls, and matches the
 * populations a user asks for against those of a file. The matching rule lives in one function,
 * which the check for unknown names also calls, so a name is reported as missing exactly when it
 * would select nothing.
 */
#include "genotypes/genotype_data.h"

#include "genotypes/text_lines.h"

namespace velkonar::genotypes {

void inputError(std::string_view file, long long line, std::string_view what, long long column) {
    std::string message(file);
    if (line > 0) message += " line " + std::to_string(line);
    if (line > 0 && column > 0) message += ", column " + std::to_string(column);
    message += ": ";
    message += what;
    throw GenotypeInputError(message);
}

const char* formatName(GenotypeFormat format) {
    switch (format) {
        case GenotypeFormat::Genepop: return "GENEPOP";
        case GenotypeFormat::Structure: return "STRUCTURE";
        case GenotypeFormat::GenotypeTable: return "genotype table";
        case GenotypeFormat::Vcf: return "VCF";
        case GenotypeFormat::Bcf: return "BCF";
        case GenotypeFormat::Plink: return "PLINK";
    }
    // Reached only by a value that is none of the enumerators; the switch has no default.
    return "?";
}

PloidySummary GenotypeData::ploidySummary() const {
    PloidySummary summary;
    // A negative individual means the locus has no call of that ploidy. A filled slot is never
    // overwritten, and as loci are visited in ascending order it keeps the earliest locus.
    const auto keep = [](std::optional<CallPlace>& slot, std::size_t locus, std::int64_t individual) {
        if (individual >= 0 && !slot) slot = CallPlace{locus, static_cast<std::size_t>(individual)};
    };
    for (std::size_t l = 0; l < loci.size(); ++l) {
        const PloidyExamples examples = loci[l].ploidyExamples();
        keep(summary.haploid, l, examples.haploid);
        keep(summary.diploid, l, examples.diploid);
        keep(summary.higher, l, examples.higher);
    }
    // Each filled slot counts as 1. A haploid call at locus 0 and a diploid one at locus 3 make 2,
    // hence Mixed; the tests after that one can rely on exactly one slot being filled.
    const int kinds = summary.haploid.has_value() + summary.diploid.has_value() + summary.higher.has_value();
    summary.ploidy = kinds == 0   ? Ploidy::None
                     : kinds > 1  ? Ploidy::Mixed
                     : summary.haploid ? Ploidy::Haploid
                     : summary.diploid ? Ploidy::Diploid
                                       : Ploidy::Higher;
    return summary;
}

std::string GenotypeData::describe(const CallPlace& place) const {
    // Indices out of range are tolerated, so this can be called while reporting an error.
    // Individual 4 without an id reads "individual number 5".
    const std::string who = place.individual < individualIds.size() && !individualIds[place.individual].empty()
                                ? "individual " + quoted(individualIds[place.individual])
                                : "individual number " + std::to_string(place.individual + 1);
    return who + " at locus " + (place.locus < loci.size() ? loci[place.locus].name() : "?");
}

bool populationWanted(const std::vector<std::string>& wanted, std::string_view name,
                      std::int64_t number, bool byNumber) {
    if (wanted.empty()) return true;
    for (const std::string& w : wanted) {
        if (!byNumber) {
            if (w == name) return true;
            continue;
        }
        // A number means the place only: "2" would otherwise also pick every section whose
        // first individual happens to be named 2.
        const std::string_view asked(w);
        // The prefix is tested before the number, so "id:2" reaches a section whose first
        // individual is named 2, while a bare "2" is compared with the place alone and never falls
        // through to the name.
        if (asked.starts_with(kFirstIdPrefix)) {
            if (asked.substr(kFirstIdPrefix.size()) == name) return true;
        } else if (const std::optional<long long> place = parseInteger(asked)) {
            if (*place == number) return true;
        } else if (asked == name) {
            return true;
        }
    }
    return false;
}

void checkPopulationsFound(std::string_view file, const std::vector<std::string>& wanted,
                           const std::vector<std::string>& inFile, bool byNumber) {
    for (const std::string& w : wanted) {
        bool found = false;
        // Asking for one name at a time shows which of them matches nothing. The list passed holds
        // one element, so the rule that an empty list wants everything does not apply. Places
        // count from 1, hence i + 1.
        for (std::size_t i = 0; i < inFile.size() && !found; ++i)
            found = populationWanted({w}, inFile[i], static_cast<std::int64_t>(i) + 1, byNumber);
        if (found) continue;
        std::string list;
        for (const std::string& f : inFile) list += (list.empty() ? "" : ", ") + f;
        const std::string_view asked(w);
        // The branches follow the order in which populationWanted reads a name, so the message
        // explains the reading that failed. inputError does not return, so the first unmatched
        // name ends the check.
        if (byNumber && asked.starts_with(kFirstIdPrefix))
            inputError(file, 0, "no population whose first individual is " +
                                    quoted(asked.substr(kFirstIdPrefix.size())) + " (the file has: " + list + ")");
        // This asks whether the text is a number at all, not whether it is nonzero: "0" gets this
        // message too, as no place is 0.
        if (byNumber && parseInteger(asked)) {
            const std::size_t n = inFile.size();
            inputError(file, 0, "no population " + quoted(w) + ": a number names a population by its place, and the file has " +
                                    std::to_string(n) + " population" + (n == 1 ? "" : "s") +
                                    " (id:NAME names one by the id of its first individual)");
        }
        inputError(file, 0, "no population " + quoted(w) + " (the file has: " + list + ")");
    }
}

}  // namespace velkonar::genotypes
