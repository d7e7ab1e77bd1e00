// Relationships by name, for the command line: the usual pedigree relationships of each dyad
// type with their IBD coefficients; and the wording of dyads, priors and relationships that
// every output shares.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/records.h"

namespace velkonar {

struct NamedRelationship {
    const char* name;
    Relationship coefficients;
    const char* meaning;  // what it is and why it has these coefficients
};

// The names known for a dyad type, in the order the help lists them.
std::span<const NamedRelationship> namedRelationships(DyadType dyad);

struct ParsedRelationships {
    std::vector<Relationship> relationships;
    std::vector<std::string> labels;  // the name, or the numbers as given
    std::string error;                // empty when all were understood
};

// A comma-separated list of names (any case) or numbers: "K1:K2" (or "K1/K2") for DD, one
// number for DH (IBD1) and HH (IBD2). Each coefficient must lie in [0, 1], and for DD their
// sum too.
ParsedRelationships parseRelationships(std::string_view list, DyadType dyad);

// "DD", "DH", "HH".
const char* dyadName(DyadType dyad);
// "two diploids (DD)", ...
const char* dyadInWords(DyadType dyad);
// The prior in words, e.g. "Dirichlet(1, 1, 1) over (k2, k1, k0)".
std::string priorInWords(const RunParameters& run);
// The relationship in words with its coefficients, e.g. "full sibs (k1 0.5, k2 0.25)".
std::string relationshipInWords(DyadType dyad, const Relationship& r);

}  // namespace velkonar
