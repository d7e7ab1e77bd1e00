/*
 * Turns relationship text into IBD coefficients and coefficients back into words, both from one
 * table per dyad type. parseRelationships tries each list entry as a name from the table, then as
 * numbers, and stops at the first entry it cannot read. relationshipInWords searches the same
 * table by coefficients, so table order decides which name wins when several share them. The
 * functions keep no state, and the spans returned refer to constant tables that live as long as
 * the program.
 */
#include "genetics/relationship_names.h"

#include <cmath>

#include <cmath>
#include <cstdio>

#include "common/number_text.h"

namespace velkonar {
namespace {

// Coefficients typed as decimals may miss a sum of 1, or a named relationship's values, by
// the rounding of the decimals alone.
constexpr double kCoefficientSlack = 1e-12;

// Names must be upper case, since parseRelationships compares them with upper(item). Each meaning
// must open with the short phrase to print, because relationshipInWords cuts it at the first
// colon, comma or opening parenthesis. The coefficients are {k1, k2}; those of DFC follow from two
// independent links, each shared with probability 1/4: k2 = 1/16 = 0.0625 and k1 = 2 * 1/4 * 3/4 =
// 0.375.
constexpr NamedRelationship kDiploidPairs[] = {
    {"PO", {1.0, 0.0}, "parent and offspring: the offspring has exactly one gene of the parent"},
    {"FS", {0.5, 0.25}, "full sibs: each parent's gene shared with probability 1/2"},
    {"HS", {0.5, 0.0}, "half sibs: one gene from the common parent, shared with probability 1/2"},
    {"GP", {0.5, 0.0}, "grandparent and grandchild: the grandchild's gene from its parent "
                       "comes from the grandparent with probability 1/2"},
    {"AV", {0.5, 0.0}, "aunt or uncle and niece or nephew: as half sibs"},
    {"FC", {0.25, 0.0}, "first cousins: one gene shared with probability 1/4"},
    {"DFC", {0.375, 0.0625}, "double first cousins: two pairs of first-cousin links"},
    {"U", {0.0, 0.0}, "unrelated"},
    {"MZ", {0.0, 1.0}, "monozygotic twins, or one individual typed twice"},
};

// A diploid and a haploid: IBD1 is the chance that the haploid's gene is IBD with one of
// the diploid's two genes, twice the kinship of the diploid and the haploid's parent.
constexpr NamedRelationship kDiploidHaploidPairs[] = {
    {"MS", {1.0, 0.0}, "mother and son (haplodiploid): the son's gene is one of his mother's"},
    {"FD", {1.0, 0.0}, "father and daughter (haplodiploid): the daughter has her father's gene"},
    {"AN", {0.75, 0.0}, "aunt and nephew (haplodiploid): his mother's sister shares her "
                        "father's gene and half her mother's genes"},
    {"SB", {0.5, 0.0}, "sister and brother of one mother (haplodiploid): his gene is one of "
                       "his mother's two, which she passed on with probability 1/2"},
    {"GS", {0.5, 0.0}, "grandmother and grandson through his mother (haplodiploid)"},
    {"U", {0.0, 0.0}, "unrelated"},
};

// Two haploids: IBD2 is the chance that their two genes are IBD.
constexpr NamedRelationship kHaploidPairs[] = {
    {"CL", {0.0, 1.0}, "one haploid genome twice (clones, or a duplicate sample)"},
    {"BR", {0.0, 0.5}, "brothers of one mother (haplodiploid), or two gametes of one diploid: "
                       "the same maternal gene with probability 1/2"},
    {"GF", {0.0, 0.5}, "maternal grandfather and grandson (haplodiploid): the grandson has "
                       "his grandfather's gene with probability 1/2"},
    {"U", {0.0, 0.0}, "unrelated"},
};

// Only ASCII letters change, whatever the locale; other bytes pass through.
std::string upper(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return out;
}

std::optional<double> coefficient(std::string_view text) {
    const RealConversion r = toReal(text);
    // The range test is written as a negation so that NaN, for which both comparisons are false,
    // is refused too.
    if (r.status != ConversionStatus::Ok || !(r.value >= 0.0 && r.value <= 1.0)) return std::nullopt;
    return r.value;
}

}  // namespace

std::span<const NamedRelationship> namedRelationships(DyadType dyad) {
    switch (dyad) {
        case DyadType::DD: return kDiploidPairs;
        case DyadType::DH: return kDiploidHaploidPairs;
        case DyadType::HH: return kHaploidPairs;
    }
    return {};
}

ParsedRelationships parseRelationships(std::string_view list, DyadType dyad) {
    ParsedRelationships parsed;
    std::size_t start = 0;
    // The <= lets the text after a last comma count as an entry: in "FS," start reaches 3, the
    // size, and the empty entry is refused. An empty list fails the same way.
    while (start <= list.size()) {
        std::size_t end = list.find(',', start);
        if (end == std::string_view::npos) end = list.size();
        std::string_view item = list.substr(start, end - start);
        while (!item.empty() && item.front() == ' ') item.remove_prefix(1);
        while (!item.empty() && item.back() == ' ') item.remove_suffix(1);
        start = end + 1;
        // Returns a copy of parsed that still holds the entries read before the bad one, so error
        // has to be checked before the vectors are used.
        const auto fail = [&](const std::string& why) {
            parsed.error = "\"" + std::string(item) + "\": " + why;
            return parsed;
        };
        if (item.empty()) return fail("an empty entry");
        bool named = false;
        for (const NamedRelationship& known : namedRelationships(dyad)) {
            // Names are tried before numbers, and the label takes the table's spelling: fs is
            // labelled FS.
            if (upper(item) != known.name) continue;
            parsed.relationships.push_back(known.coefficients);
            parsed.labels.push_back(known.name);
            named = true;
        }
        if (named) continue;
        Relationship r;
        if (dyad == DyadType::DD) {
            const std::size_t split = item.find_first_of(":/");
            if (split == std::string_view::npos)
                return fail("neither a known name nor two coefficients K1:K2");
            const auto k1 = coefficient(item.substr(0, split));
            const auto k2 = coefficient(item.substr(split + 1));
            if (!k1 || !k2) return fail("coefficients must be numbers in [0, 1]");
            // The pair is stored as typed, not rescaled, so an accepted sum may exceed 1 by up to
            // the slack.
            if (*k1 + *k2 > 1.0 + kCoefficientSlack) return fail("the coefficients sum to more than 1");
            r = {*k1, *k2};
        } else {
            const auto k = coefficient(item);
            if (!k) return fail("neither a known name nor a coefficient in [0, 1]");
            // relationshipProbability reads only k1 for DH and only k2 for HH, so the single
            // number has to go into that field.
            if (dyad == DyadType::DH) r.ibdCoefficient1 = *k;
            else r.ibdCoefficient2 = *k;
        }
        parsed.relationships.push_back(r);
        parsed.labels.emplace_back(item);
    }
    // Counts entries, not distinct relationships, so "FS,FS" passes.
    if (parsed.relationships.size() < 2) parsed.error = "at least two relationships are needed";
    return parsed;
}

namespace {

// The %g format keeps six significant digits and drops trailing zeros: 1.0 prints as 1, and 1/3 as
// 0.333333.
std::string printedG(double v) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", v);
    return text;
}

}  // namespace

const char* dyadName(DyadType dyad) {
    switch (dyad) {
        case DyadType::DD: return "DD";
        case DyadType::DH: return "DH";
        case DyadType::HH: break;
    }
    return "HH";
}

const char* dyadInWords(DyadType dyad) {
    switch (dyad) {
        case DyadType::DD: return "two diploids (DD)";
        case DyadType::DH: return "a diploid and a haploid (DH)";
        case DyadType::HH: return "two haploids (HH)";
    }
    return "";
}

std::string priorInWords(const RunParameters& p) {
    switch (p.dyadType) {
        case DyadType::DD:
            return "Dirichlet(" + printedG(p.priorIbd2) + ", " + printedG(p.priorIbd1) + ", " +
                   printedG(p.priorNoIbd) + ") over (k2, k1, k0)";
        case DyadType::DH:
            return "Beta(" + printedG(p.priorIbd1) + ", " + printedG(p.priorNoIbd) + ") over k1";
        case DyadType::HH:
            return "Beta(" + printedG(p.priorIbd2) + ", " + printedG(p.priorNoIbd) + ") over k2";
    }
    return "";
}

std::string relationshipInWords(DyadType dyad, const Relationship& r) {
    const std::string coefficients =
        dyad == DyadType::DD ? "k1 " + printedG(r.ibdCoefficient1) + ", k2 " + printedG(r.ibdCoefficient2)
        : dyad == DyadType::DH ? "k1 " + printedG(r.ibdCoefficient1)
                               : "k2 " + printedG(r.ibdCoefficient2);
    std::string names;
    for (const NamedRelationship& known : namedRelationships(dyad)) {
        const Relationship& k = known.coefficients;
        // Both coefficients are compared for every dyad type, so a DH relationship gets a name
        // only if its k2 is also about 0, as in the table.
        const bool same = std::fabs(k.ibdCoefficient1 - r.ibdCoefficient1) < kCoefficientSlack &&
                          std::fabs(k.ibdCoefficient2 - r.ibdCoefficient2) < kCoefficientSlack;
        if (!same) continue;
        std::string meaning = known.meaning;
        // Keeps the opening phrase: "mother and son (haplodiploid)" becomes "mother and son " and
        // the loop below drops the blank. Without such a mark find_first_of gives npos and the
        // whole text stays, as for "unrelated".
        meaning = meaning.substr(0, meaning.find_first_of(":,("));
        while (!meaning.empty() && meaning.back() == ' ') meaning.pop_back();
        names = meaning;
        break;  // the first name of these coefficients, as the help lists them
    }
    if (names.empty()) return "the relationship " + coefficients;
    return names + " (" + coefficients + ")";
}

}  // namespace velkonar
