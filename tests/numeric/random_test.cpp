#include "numeric/random.h"

#include <gtest/gtest.h>

#include <bit>
#include <climits>
#include <cstdint>
#include <vector>

#include "support/compare.h"

namespace velkonar {
namespace {

std::vector<float> firstDeviates(int seed, int count) {
    RandomStreams s = makeRandomStreams(seed);
    std::vector<float> out;
    for (int i = 0; i < count; ++i) out.push_back(uniformDeviate(s));
    return out;
}

TEST(UniformDeviate, FirstValuesOfKnownSeeds) {
    struct Case {
        int seed;
        std::vector<float> expected;
    };
    const std::vector<Case> cases{
        {1, {0.2251862f, 0.3256385f, 0.5471682f, 0.7211351f}},
        {0, {0.2253044f, 0.3566441f, 0.7169557f, 0.6102201f}},
    };
    for (const Case& c : cases) {
        const std::vector<float> got = firstDeviates(c.seed, 4);
        for (int i = 0; i < 4; ++i)
            EXPECT_NEAR(got[i], c.expected[i], testing::kQuotedFloatDeviate)
                << "seed " << c.seed << " draw " << i;
    }
}

TEST(UniformDeviate, InitialisationFromTheSeed) {
    RandomStreams s = makeRandomStreams(0);
    uniformDeviate(s);
    EXPECT_EQ(s.seed, 1);
    EXPECT_EQ(std::bit_cast<std::uint32_t>(s.scale), 0x2FFFFFFFu);
    // The state after one step from ix = 777755555, iy = 888889999, recomputed here plainly.
    std::uint32_t ix = 777755555u;
    ix ^= ix << 13;
    ix ^= ix >> 17;
    ix ^= ix << 5;
    EXPECT_EQ(s.ix, ix);
    EXPECT_EQ(s.iy, static_cast<std::int32_t>(888889999LL * 16807 % 2147483647));
}

TEST(UniformDeviate, NegativeSeedsGiveTheStreamOfTheirAbsoluteValue) {
    for (int seed : {1, 7, 123456, INT_MAX})
        EXPECT_EQ(firstDeviates(-seed, 50), firstDeviates(seed, 50)) << "seed " << seed;
    // No 32-bit absolute value: taken as INT_MAX.
    EXPECT_EQ(firstDeviates(INT_MIN, 50), firstDeviates(INT_MAX, 50));
    EXPECT_NE(firstDeviates(2, 50), firstDeviates(1, 50));
}

// The generator must not re-initialise after its first draw, even for the largest seed
// (whose stored seed would overflow), and every value stays strictly inside (0, 1).
TEST(UniformDeviate, StaysInsideTheOpenIntervalAndKeepsRunning) {
    for (int seed : {0, 5, INT_MAX}) {
        RandomStreams s = makeRandomStreams(seed);
        const float first = uniformDeviate(s);
        double sum = 0.0;
        bool repeatsFirst = true;
        constexpr int kDraws = 200000;
        for (int i = 0; i < kDraws; ++i) {
            const float u = uniformDeviate(s);
            ASSERT_GT(u, 0.0f) << "seed " << seed;
            ASSERT_LE(u, 1.0f - 0x1p-24f) << "seed " << seed;
            if (u != first) repeatsFirst = false;
            sum += u;
        }
        EXPECT_FALSE(repeatsFirst) << "seed " << seed;
        EXPECT_NEAR(sum / kDraws, 0.5, testing::kMonteCarloMean) << "seed " << seed;
    }
}

TEST(RandomBit, FirstBitsAndRegisterFrom12345) {
    RandomStreams s = makeRandomStreams(99);  // the seed does not touch the bit stream
    const std::vector<int> bits{0, 0, 0, 0, 0, 1, 1, 0, 1, 1};
    std::uint32_t expected = 12345;
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(randomBit(s), bits[i]) << "bit " << i;
        expected = expected * 2 + static_cast<std::uint32_t>(bits[i]);
        EXPECT_EQ(s.bitRegister, expected) << "bit " << i;
    }
    EXPECT_EQ(s.bitRegister, 12641307u);
    RandomStreams t = makeRandomStreams(99);
    randomBit(t);
    EXPECT_EQ(t.bitRegister, 24690u);
    randomBit(t);
    EXPECT_EQ(t.bitRegister, 49380u);
    randomBit(t);
    EXPECT_EQ(t.bitRegister, 98760u);
}

// Feedback from bits 17, 4, 1, 0: a register with only one of those bits set yields 1,
// with two of them 0; other bits do not count; the top bit is shifted out.
TEST(RandomBit, FeedbackTaps) {
    struct Case {
        std::uint32_t reg;
        int bit;
    };
    const std::vector<Case> cases{{1u << 17, 1}, {1u << 4, 1}, {1u << 1, 1}, {1u, 1},
                                  {(1u << 17) | 1u, 0}, {1u << 2, 0}, {1u << 31, 0},
                                  {(1u << 17) | (1u << 4) | 2u, 1}};
    for (const Case& c : cases) {
        RandomStreams s;
        s.bitRegister = c.reg;
        EXPECT_EQ(randomBit(s), c.bit) << "register " << c.reg;
        EXPECT_EQ(s.bitRegister, (c.reg << 1) | static_cast<std::uint32_t>(c.bit));
    }
}

}  // namespace
}  // namespace velkonar
