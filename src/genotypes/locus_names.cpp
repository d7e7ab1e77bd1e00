#include "genotypes/locus_names.h"

#include <unordered_set>

namespace velkonar::genotypes {
namespace {

std::string tokenSafe(const std::string& name) {
    std::string safe = name;
    for (char& c : safe) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte <= 0x20 || byte == 0x7f || c == ',' || c == '"' || c == '\'') c = '_';
    }
    return safe;
}

std::string shortened(const std::string& safe) {
    if (safe.size() <= kLocusNameWidth) return safe;
    return safe.substr(0, 3) + "~" + safe.substr(safe.size() - 6);
}

}  // namespace

std::vector<std::string> shortLocusNames(const std::vector<std::string>& fullNames) {
    std::vector<std::string> bases;
    bases.reserve(fullNames.size());
    for (const std::string& name : fullNames) bases.push_back(shortened(tokenSafe(name)));
    for (std::size_t i = 0; i < bases.size(); ++i)
        if (bases[i].empty()) bases[i] = "L" + std::to_string(i + 1);

    // Names kept as they are come first: a shortened name gives way to them.
    std::unordered_set<std::string> kept;
    for (std::size_t i = 0; i < bases.size(); ++i)
        if (bases[i] == fullNames[i]) kept.insert(bases[i]);

    std::unordered_set<std::string> taken;
    std::vector<std::string> names;
    names.reserve(bases.size());
    for (std::size_t i = 0; i < bases.size(); ++i) {
        const bool ownName = bases[i] == fullNames[i];
        std::string name = bases[i];
        if (taken.contains(name) || (!ownName && kept.contains(name))) {
            for (long long k = 2;; ++k) {
                const std::string suffix = "~" + std::to_string(k);
                name = bases[i].substr(0, kLocusNameWidth - suffix.size()) + suffix;
                if (!taken.contains(name) && !kept.contains(name)) break;
            }
        }
        taken.insert(name);
        names.push_back(std::move(name));
    }
    return names;
}

}  // namespace velkonar::genotypes
