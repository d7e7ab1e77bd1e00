/*
 * Runs parseRelationships over tables of lists and checks either the coefficients it returns or
 * the error text it reports; the dyad type passed with a list decides which names and number forms
 * are accepted.
 */
#include "genetics/relationship_names.h"

#include <gtest/gtest.h>

namespace velkonar {
namespace {

TEST(RelationshipNames, NamesAndNumbersForEachDyadType) {
    struct Case {
        const char* list;
        DyadType dyad;
        std::vector<Relationship> expected;
    };
    // A DD number needs both coefficients, as in 0.5:0.25 or 0/0, while DH and HH take one: DH
    // puts it in ibdCoefficient1, HH in ibdCoefficient2, so "1,0" for HH gives {0, 1} and {0, 0}.
    const Case cases[] = {
        {"FS,U,HS", DyadType::DD, {{0.5, 0.25}, {0, 0}, {0.5, 0}}},
        {"po, mz", DyadType::DD, {{1, 0}, {0, 1}}},
        {"0.5:0.25,0/0", DyadType::DD, {{0.5, 0.25}, {0, 0}}},
        {"AV,FC,GP", DyadType::DD, {{0.5, 0}, {0.25, 0}, {0.5, 0}}},
        {"SB,U,MS", DyadType::DH, {{0.5, 0}, {0, 0}, {1, 0}}},
        {"0.5,0.25", DyadType::DH, {{0.5, 0}, {0.25, 0}}},
        {"BR,u", DyadType::HH, {{0, 0.5}, {0, 0}}},
        {"1,0", DyadType::HH, {{0, 1}, {0, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.list);
        const ParsedRelationships p = parseRelationships(c.list, c.dyad);
        ASSERT_EQ(p.error, "");
        // Stops here on a wrong count, because the loop below indexes both lists by the same i.
        ASSERT_EQ(p.relationships.size(), c.expected.size());
        for (std::size_t i = 0; i < c.expected.size(); ++i) {
            EXPECT_EQ(p.relationships[i].ibdCoefficient1, c.expected[i].ibdCoefficient1);
            EXPECT_EQ(p.relationships[i].ibdCoefficient2, c.expected[i].ibdCoefficient2);
        }
    }
}

TEST(RelationshipNames, RejectsWhatIsNotARelationship) {
    struct Case {
        const char* list;
        DyadType dyad;
        const char* fragment;
    };
    const Case cases[] = {
        {"FS", DyadType::DD, "at least two"},
        {"FS,XX", DyadType::DD, "\"XX\""},
        {"FS,", DyadType::DD, "empty"},
        {"0.7:0.5,U", DyadType::DD, "sum to more than 1"},
        {"0.5,U", DyadType::DD, "K1:K2"},
        {"1.5,U", DyadType::DH, "[0, 1]"},
        {"FS,U", DyadType::HH, "\"FS\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.list);
        const ParsedRelationships p = parseRelationships(c.list, c.dyad);
        // An accepted list has an empty error, in which no fragment is found, so it fails here
        // too.
        EXPECT_NE(p.error.find(c.fragment), std::string::npos) << p.error;
    }
}

}  // namespace
}  // namespace velkonar
