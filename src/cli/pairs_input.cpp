/*
 * Turns the contents of a genotype file into the ids and allele numbers that the pair scan works
 * on. The ids are settled first, since setLocusCalls looks them up by file position for its
 * messages. It then handles one locus per call, matching the file's alleles to the run's through
 * alleleKey and storing the results in the shared PairGenotypes. untypedIndividuals reads the
 * typed masks of that object, so it has to come after the last locus is set. Bad data ends in an
 * input error, not in a return value.
 */
#include "cli/pairs_input.h"

#include <algorithm>
#include <map>
#include <stdexcept>
#include <unordered_map>

#include "genetics/relationship_names.h"

namespace velkonar {

// Repeats are looked for in the finished ids, so a name made up here can clash too: an unnamed
// third individual becomes "3" and collides with a real id "3". With `numbered`, a made-up name
// gets no second number.
std::vector<std::string> checkedIndividualIds(const genotypes::GenotypeData& data,
                                              const std::string& source, bool numbered) {
    std::vector<std::string> ids = data.individualIds;
    for (std::size_t i = 0; i < ids.size(); ++i) {
        if (ids[i].empty()) ids[i] = std::to_string(i + 1);
        else if (numbered) ids[i] += "_" + std::to_string(i + 1);
    }
    std::unordered_map<std::string, std::size_t> first;
    // An ordered map, so that the message lists the repeated ids in file order.
    std::map<std::size_t, std::vector<std::size_t>> repeated;  // by first occurrence
    for (std::size_t i = 0; i < ids.size(); ++i) {
        const auto [where, added] = first.try_emplace(ids[i], i);
        // `first` keeps the earliest index of an id, and the list here takes just the later ones.
        if (!added) repeated[where->second].push_back(i);
    }
    if (repeated.empty()) return ids;
    std::string list;
    std::size_t shown = 0;
    // Positions are shown from 1. An id at indexes 0, 4, 7, 8 and 9 reads "(individuals 1, 5, 8, 9
    // and 1 more)". After ten ids the list ends in "...", while the count in the message still
    // covers them all.
    for (const auto& [at, others] : repeated) {
        if (++shown > 10) {
            list += ", ...";
            break;
        }
        list += (list.empty() ? "" : ", ") + ids[at] + " (individuals " + std::to_string(at + 1);
        constexpr std::size_t kNumbersShown = 3;
        for (std::size_t k = 0; k < others.size() && k < kNumbersShown; ++k)
            list += ", " + std::to_string(others[k] + 1);
        if (others.size() > kNumbersShown)
            list += " and " + std::to_string(others.size() - kNumbersShown) + " more";
        list += ")";
    }
    genotypes::inputError(source, 0,
                          std::to_string(repeated.size()) +
                              (repeated.size() == 1 ? " id is" : " ids are") +
                              " given to more than one individual, so their pairs could not be "
                              "told apart: " + list +
                              "; --number-ids names each individual by its id and its number in "
                              "the file (ID_N)");
}

// Works on the text, so a long code cannot overflow a number. "093" gives "93", "000" gives "0",
// and "A09" or an empty code comes back unchanged.
std::string alleleKey(std::string_view code) {
    const bool numeric = !code.empty() && std::all_of(code.begin(), code.end(), [](char c) {
        return c >= '0' && c <= '9';
    });
    if (!numeric) return std::string(code);
    const std::size_t nonZero = code.find_first_not_of('0');
    return nonZero == std::string_view::npos ? std::string("0") : std::string(code.substr(nonZero));
}

namespace {

const char* ploidyWord(int ploidy) { return ploidy == 1 ? "haploid" : "diploid"; }

}  // namespace

// `ids` must have an entry for each individual of `from`, in the same order. Calls are stored as
// they are met, so an error part way leaves the earlier ones of this locus in `genotypes`.
void setLocusCalls(PairGenotypes& genotypes, int runLocus, const genotypes::LocusGenotypes& from,
                   const std::vector<std::string>& alleles, const std::vector<std::string>& ids,
                   const std::string& source, const std::string& frequenciesSource) {
    std::unordered_map<std::string, std::uint16_t> numberOfKey;
    // Numbers start at 1, which keeps 0 free to mean "no frequency". If two spellings share a key,
    // emplace keeps the number of the first.
    for (std::size_t a = 0; a < alleles.size(); ++a)
        numberOfKey.emplace(alleleKey(alleles[a]), static_cast<std::uint16_t>(a + 1));
    // The run's number of each allele the file names; 0 for one without a frequency, an
    // error only once a call shows it.
    std::vector<std::uint16_t> number(from.alleleCount(), 0);
    // Matching spellings once per allele leaves a plain array lookup for each call.
    for (std::size_t a = 0; a < from.alleleCount(); ++a) {
        const auto found = numberOfKey.find(alleleKey(from.label(static_cast<int>(a))));
        if (found != numberOfKey.end()) number[a] = found->second;
    }
    const auto numbered = [&](int gene, std::size_t individual) -> std::uint16_t {
        // Tested before the lookup because the missing marker is not an index into `number`.
        if (gene == genotypes::kMissingGene) return kUntypedGene;
        const std::uint16_t n = number[static_cast<std::size_t>(gene)];
        if (n == 0)
            genotypes::inputError(source, 0,
                                  "locus " + from.name() + ": allele " + from.label(gene) +
                                      " of individual " + ids[individual] +
                                      " has no frequency (or frequency 0) in " + frequenciesSource);
        return n;
    };
    const DyadType dyad = genotypes.dyad();
    for (std::size_t i = 0; i < from.individualCount(); ++i) {
        const genotypes::Call call = from.call(i);
        if (call.ploidy > 2)
            genotypes::inputError(source, 0,
                                  "individual " + ids[i] + " at locus " + from.name() +
                                      ": a call of " + std::to_string(call.ploidy) +
                                      " gene copies; pairs take haploid and diploid calls");
        GenotypeCall g;
        if (call.ploidy == 1) {
            // Skipped before the dyad check, so a missing haploid call raises no error even in a
            // DD run.
            if (call.first == genotypes::kMissingGene) continue;
            g = {numbered(call.first, i), kHaploidCall};
        } else {
            // A call with one missing gene is passed on with kUntypedGene in its place; with both
            // missing it is skipped. Braces evaluate left to right, so if neither allele has a
            // frequency the message names the first.
            g = {numbered(call.first, i), numbered(call.second, i)};
            if (g.first == kUntypedGene && g.second == kUntypedGene) continue;
        }
        const bool haploid = call.ploidy == 1;
        // DD refuses haploid calls and HH refuses diploid ones; DH takes both.
        if ((haploid && dyad == DyadType::DD) || (!haploid && dyad == DyadType::HH))
            genotypes::inputError(source, 0,
                                  "individual " + ids[i] + " at locus " + from.name() + ": a " +
                                      ploidyWord(call.ploidy) + " call, which " + dyadName(dyad) +
                                      " dyads cannot take (--dyad " +
                                      (haploid ? "DH or HH" : "DD or DH") + ")");
        try {
            genotypes.setCall(static_cast<std::int64_t>(i), runLocus, g);
        } catch (const std::invalid_argument& e) {
            // The exception's text is kept, with the individual and locus put in front of it.
            genotypes::inputError(source, 0,
                                  "individual " + ids[i] + " at locus " + from.name() + ": " + e.what());
        }
    }
}

// An individual counts as typed once a bit is set in either mask at any word. The result holds
// indexes from 0 in file order, not the numbers from 1 that messages show.
std::vector<std::int64_t> untypedIndividuals(const PairGenotypes& genotypes) {
    std::vector<std::int64_t> untyped;
    const int words = genotypes.maskWords();
    for (std::int64_t i = 0; i < genotypes.individuals(); ++i) {
        const std::uint64_t* d = genotypes.diploidTyped(i);
        const std::uint64_t* h = genotypes.haploidTyped(i);
        bool any = false;
        for (int w = 0; w < words && !any; ++w) any = (d[w] | h[w]) != 0;
        if (!any) untyped.push_back(i);
    }
    return untyped;
}

}  // namespace velkonar
