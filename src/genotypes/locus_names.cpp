#include "genotypes/locus_names.h"

#include <unordered_set>

#include "common/text.h"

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

bool isUtf8(const std::string& name) { return validUtf8(name) == name; }

// The first `bytes` bytes of `name`, fewer when they would end inside a UTF-8 character.
std::string head(const std::string& name, std::size_t bytes, bool utf8) {
    return std::string(utf8 ? utf8Prefix(name, bytes) : std::string_view(name).substr(0, bytes));
}

// The last `bytes` bytes of `name`, fewer when they would begin inside a UTF-8 character.
std::string tail(const std::string& name, std::size_t bytes, bool utf8) {
    std::size_t start = name.size() > bytes ? name.size() - bytes : 0;
    if (utf8)
        while (start < name.size() && (static_cast<unsigned char>(name[start]) & 0xC0) == 0x80) ++start;
    return name.substr(start);
}

std::string shortened(const std::string& safe) {
    if (safe.size() <= kLocusNameWidth) return safe;
    const bool utf8 = isUtf8(safe);
    const std::string first = head(safe, 3, utf8);
    // A head cut short before a character leaves its bytes to the tail.
    return first + "~" + tail(safe, kLocusNameWidth - 1 - first.size(), utf8);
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
                name = head(bases[i], kLocusNameWidth - suffix.size(), isUtf8(bases[i])) + suffix;
                if (!taken.contains(name) && !kept.contains(name)) break;
            }
        }
        taken.insert(name);
        names.push_back(std::move(name));
    }
    return names;
}

}  // namespace velkonar::genotypes
