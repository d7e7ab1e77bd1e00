#include "genotypes/genotype_data.h"

#include <algorithm>
#include <numeric>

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

LocusTally::LocusTally(std::string name, AlleleOrder order) : name_(std::move(name)), order_(order) {}

int LocusTally::allele(std::string_view code) {
    const std::optional<long long> number = parseInteger(code);
    if (number) {
        const auto [where, added] = byNumber_.try_emplace(*number, static_cast<int>(labels_.size()));
        if (!added) return where->second;
    } else {
        const auto [where, added] = byText_.try_emplace(std::string(code), static_cast<int>(labels_.size()));
        if (!added) return where->second;
    }
    labels_.emplace_back(code);
    copies_.push_back(0);
    numeric_.push_back(number.has_value());
    numericValue_.push_back(number.value_or(0));
    return static_cast<int>(labels_.size()) - 1;
}

void LocusTally::addHaploid(int gene) {
    if (gene == kMissingGene) {
        ++missingIndividuals_;
        return;
    }
    ++copies_[static_cast<std::size_t>(gene)];
    ++typedCopies_;
    ++typedIndividuals_;
}

void LocusTally::addDiploid(int first, int second) {
    const int typed = (first != kMissingGene) + (second != kMissingGene);
    if (typed == 0) {
        ++missingIndividuals_;
        return;
    }
    ++typedIndividuals_;
    typedCopies_ += typed;
    if (first != kMissingGene) ++copies_[static_cast<std::size_t>(first)];
    if (second != kMissingGene) ++copies_[static_cast<std::size_t>(second)];
    if (typed == 2) {
        ++completeDiploids_;
        if (first != second) ++heterozygotes_;
    }
}

void LocusTally::addHaploid(int gene, std::int64_t times) {
    if (gene == kMissingGene) {
        missingIndividuals_ += times;
        return;
    }
    copies_[static_cast<std::size_t>(gene)] += times;
    typedCopies_ += times;
    typedIndividuals_ += times;
}

void LocusTally::addDiploid(int first, int second, std::int64_t times) {
    const int typed = (first != kMissingGene) + (second != kMissingGene);
    if (typed == 0) {
        missingIndividuals_ += times;
        return;
    }
    typedIndividuals_ += times;
    typedCopies_ += typed * times;
    if (first != kMissingGene) copies_[static_cast<std::size_t>(first)] += times;
    if (second != kMissingGene) copies_[static_cast<std::size_t>(second)] += times;
    if (typed == 2) {
        completeDiploids_ += times;
        if (first != second) heterozygotes_ += times;
    }
}

void LocusTally::addGenotype(std::span<const int> genes) {
    if (genes.size() == 1) return addHaploid(genes[0]);
    if (genes.size() == 2) return addDiploid(genes[0], genes[1]);
    // Higher ploidy: typed copies counted, no heterozygosity.
    int typed = 0;
    for (int gene : genes) {
        if (gene == kMissingGene) continue;
        ++copies_[static_cast<std::size_t>(gene)];
        ++typed;
    }
    typedCopies_ += typed;
    if (typed > 0) ++typedIndividuals_;
    else ++missingIndividuals_;
}

std::vector<int> LocusTally::orderedAlleles() const {
    std::vector<int> alleles(labels_.size());
    std::iota(alleles.begin(), alleles.end(), 0);
    if (order_ == AlleleOrder::AsListed) return alleles;
    std::stable_sort(alleles.begin(), alleles.end(), [this](int a, int b) {
        const auto ia = static_cast<std::size_t>(a);
        const auto ib = static_cast<std::size_t>(b);
        if (numeric_[ia] != numeric_[ib]) return bool(numeric_[ia]);
        if (numeric_[ia]) return numericValue_[ia] < numericValue_[ib];
        return labels_[ia] < labels_[ib];
    });
    return alleles;
}

bool populationWanted(const std::vector<std::string>& wanted, std::string_view name,
                      std::int64_t number, bool byNumber) {
    if (wanted.empty()) return true;
    for (const std::string& w : wanted) {
        if (w == name) return true;
        if (byNumber && parseInteger(w) == number) return true;
    }
    return false;
}

void checkPopulationsFound(std::string_view file, const std::vector<std::string>& wanted,
                           const std::vector<std::string>& inFile, bool byNumber) {
    for (const std::string& w : wanted) {
        bool found = false;
        for (std::size_t i = 0; i < inFile.size() && !found; ++i)
            found = populationWanted({w}, inFile[i], static_cast<std::int64_t>(i) + 1, byNumber);
        if (found) continue;
        std::string list;
        for (const std::string& f : inFile) list += (list.empty() ? "" : ", ") + f;
        inputError(file, 0, "no population " + quoted(w) + " (the file has: " + list + ")");
    }
}

}  // namespace velkonar::genotypes
