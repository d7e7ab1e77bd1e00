/*
 * Counts the uses of each individual id and words a note about the repeated ones. add() keeps
 * counts and first line numbers in a map and lists an id separately at its second use; note()
 * walks that list and looks the details up in the map.
 */
#include "genotypes/individual_ids.h"

#include <algorithm>

#include "genotypes/text_lines.h"

namespace velkonar::genotypes {
namespace {

constexpr std::size_t kIdsNamed = 5;
constexpr std::size_t kLinesNamed = 3;

}  // namespace

bool IndividualIds::add(std::string_view id, std::int64_t line) {
    if (id.empty()) return true;
    Uses& uses = uses_[std::string(id)];
    // Testing for exactly 2 lists an id once, however many uses follow.
    if (++uses.count == 2) repeated_.emplace_back(id);
    if (uses.lines.size() < kLinesNamed) uses.lines.push_back(line);
    return uses.count == 1;
}

void IndividualIds::forget(std::string_view id) {
    const auto at = uses_.find(std::string(id));
    // An id with a second use must stay: repeated_ names it, and note() fetches it with at(),
    // which throws when the key is gone.
    if (at != uses_.end() && at->second.count == 1) uses_.erase(at);
}

std::optional<std::string> IndividualIds::note(std::string_view file, bool unique) const {
    if (repeated_.empty()) return std::nullopt;
    const std::size_t n = repeated_.size();
    std::string text = std::string(file) + ": " + std::to_string(n) + " individual id" + (n == 1 ? " is" : "s are") +
                       " used more than once" +
                       (unique ? "; only the first individual of each counts: "
                               : ", and each use counts as an individual (--unique-ids counts only the first): ");
    for (std::size_t k = 0; k < std::min(n, kIdsNamed); ++k) {
        const Uses& uses = uses_.at(repeated_[k]);
        const std::int64_t more = uses.count - static_cast<std::int64_t>(uses.lines.size());
        text += (k ? ", " : "") + quoted(repeated_[k]) + " (lines ";
        for (std::size_t l = 0; l < uses.lines.size(); ++l) {
            const bool last = l + 1 == uses.lines.size() && more == 0;
            text += (l == 0 ? "" : last ? " and " : ", ") + std::to_string(uses.lines[l]);
        }
        if (more > 0) text += " and " + std::to_string(more) + " more";
        text += ")";
    }
    if (n > kIdsNamed) text += ", ...";
    return text;
}

}  // namespace velkonar::genotypes
