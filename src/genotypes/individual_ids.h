// The individual ids a text reader meets, so that ids given to more than one individual are
// told: by a note, or by counting only the first individual of each (--unique-ids).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace velkonar::genotypes {

class IndividualIds {
public:
    // Notes one use of `id`, on line `line`; true when no individual had it before. Empty ids
    // are no ids: always true, and not noted.
    bool add(std::string_view id, std::int64_t line);
    // Takes back the only use of `id` (GENEPOP: an id that turns out to label a section).
    void forget(std::string_view id);

    // The note on the ids used more than once, naming the first few; none when there are
    // none. `unique`: only the first individual of each counted.
    std::optional<std::string> note(std::string_view file, bool unique) const;

private:
    struct Uses {
        std::int64_t count = 0;
        std::vector<std::int64_t> lines;  // the first few
    };
    std::unordered_map<std::string, Uses> uses_;
    std::vector<std::string> repeated_;  // in the order of their second use
};

}  // namespace velkonar::genotypes
