#include "genotypes/locus_names.h"

#include <gtest/gtest.h>

#include <random>
#include <set>

namespace velkonar::genotypes {
namespace {

TEST(LocusNames, ShortensSanitisesAndKeepsThemUnique) {
    struct Case {
        std::vector<std::string> full;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {{"fca8", "INRA63"}, {"fca8", "INRA63"}},
        {{"rs12345678901"}, {"rs1~678901"}},
        {{"A", "A", "A"}, {"A", "A~2", "A~3"}},
        // Positions on one chromosome differ at their ends.
        {{"22:15516658", "22:25516659"}, {"22:~516658", "22:~516659"}},
        {{"22:15516658", "22:25516658"}, {"22:~516658", "22:~5166~2"}},
        // A name that fits is kept, and a shortened one gives way to it even when it comes first.
        {{"abcdefghijklmnop", "abc~klmnop"}, {"abc~klmn~2", "abc~klmnop"}},
        {{"a b,c\"d'e"}, {"a_b_c_d_e"}},
        {{"", "x"}, {"L1", "x"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.full.front());
        EXPECT_EQ(shortLocusNames(c.full), c.expected);
    }
}

// The input file keeps 10 bytes of a name; a UTF-8 name is cut between its characters,
// never inside one, and a name that is not UTF-8 byte by byte as before.
TEST(LocusNames, UtfEightNamesAreCutBetweenCharacters) {
    struct Case {
        std::vector<std::string> full;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {{"αβγδεζηθ"}, {"α~ζηθ"}},                 // 2 + 1 + 6 bytes: the head's third byte goes to no one
        {{"αβγδεζηθικ"}, {"α~θικ"}},
        {{"αβγδε"}, {"αβγδε"}},                    // 10 bytes fit
        {{"abαβγδεζηθ"}, {"ab~ζηθ"}},              // "ab" and half of α: the head stops at 2
        {{"ab€cdefghij"}, {"ab~defghij"}},         // the tail takes the byte the head left
        {{"ααααααααα1", "ααααααααα2"}, {"α~ααα1", "α~ααα2"}},
        {{"ααααααααα", "ααααα"}, {"α~ααα", "ααααα"}},
        {{"aαααα", "aαααα"}, {"aαααα", "aααα~2"}},  // "~2" after whole characters
        {{"\xff\xfe\xfd" "abcdefghij"}, {"\xff\xfe\xfd" "~efghij"}},  // not UTF-8: bytes as before
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.full.front());
        const std::vector<std::string> names = shortLocusNames(c.full);
        EXPECT_EQ(names, c.expected);
        for (const std::string& n : names) EXPECT_LE(n.size(), kLocusNameWidth) << n;
    }
}

TEST(LocusNames, ManyCollidingNamesStayUniqueTokensOfTenCharacters) {
    std::mt19937 gen(7);
    std::vector<std::string> full;
    for (int i = 0; i < 3000; ++i) {
        // Few distinct heads and tails, so that shortened names collide often.
        full.push_back("chr" + std::to_string(gen() % 3) + ":" + std::to_string(gen() % 40) +
                       std::string(gen() % 8, 'x') + std::to_string(gen() % 50));
        if (i % 7 == 0) full.push_back(full.back().substr(0, 1 + gen() % 10));
    }
    const std::vector<std::string> names = shortLocusNames(full);
    ASSERT_EQ(names.size(), full.size());
    std::set<std::string> distinct;
    for (std::size_t i = 0; i < names.size(); ++i) {
        EXPECT_LE(names[i].size(), kLocusNameWidth) << names[i];
        EXPECT_FALSE(names[i].empty());
        EXPECT_EQ(names[i].find_first_of(" \t,'\""), std::string::npos) << names[i];
        EXPECT_TRUE(distinct.insert(names[i]).second) << "duplicate " << names[i];
        if (i == 0) {
            EXPECT_EQ(names[i], full[i].size() <= kLocusNameWidth ? full[i] : names[i]);
        }
    }
}

}  // namespace
}  // namespace velkonar::genotypes
