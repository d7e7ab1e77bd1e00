#include "numeric/random.h"

#include <bit>
#include <climits>
#include <cstdint>

namespace velkonar {

RandomStreams makeRandomStreams(int randomSeed) {
    RandomStreams s;
    s.seed = randomSeed;
    return s;
}

float uniformDeviate(RandomStreams& s) {
    if (s.seed <= 0 || s.iy < 0) {
        // (1 - 2^-24) / (2^31 - 1) rounded to single precision.
        s.scale = std::bit_cast<float>(std::uint32_t{0x2FFFFFFF});
        const std::int32_t a = s.seed == INT_MIN ? INT_MAX : (s.seed < 0 ? -s.seed : s.seed);
        s.iy = (a ^ 888889999) | 1;
        s.ix = static_cast<std::uint32_t>(a) ^ 777755555u;
        // The stored seed only has to be positive from now on; INT_MAX + 1 would not be.
        s.seed = a == INT_MAX ? INT_MAX : a + 1;
    }
    s.ix ^= s.ix << 13;
    s.ix ^= s.ix >> 17;
    s.ix ^= s.ix << 5;
    // iy * 16807 mod (2^31 - 1), the value of Schrage's method for every iy in 0..2^31 - 1,
    // in 64 bits: x = hi 2^31 + lo is hi + lo modulo 2^31 - 1 (below twice that), without
    // the division, which would lengthen the chain from one deviate to the next.
    const std::uint64_t product = static_cast<std::uint64_t>(s.iy) * 16807u;
    std::uint64_t reduced = (product & 0x7FFFFFFFu) + (product >> 31);
    if (reduced >= 0x7FFFFFFFu) reduced -= 0x7FFFFFFFu;
    s.iy = static_cast<std::int32_t>(reduced);
    const std::uint32_t m = ((s.ix ^ static_cast<std::uint32_t>(s.iy)) & 0x7FFFFFFFu) | 1u;
    return static_cast<float>(m) * s.scale;
}

int randomBit(RandomStreams& s) {
    const std::uint32_t r = s.bitRegister;
    const std::uint32_t b = ((r >> 17) ^ (r >> 4) ^ (r >> 1) ^ r) & 1u;
    s.bitRegister = (r << 1) | b;
    return static_cast<int>(b);
}

}  // namespace velkonar
