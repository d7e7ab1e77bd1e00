// The two random streams of a run: uniform deviates (xorshift combined with the
// Park-Miller minimal standard generator, single precision) and single random bits (an
// 18-bit primitive-polynomial shift register). Both are exactly reproducible from the seed,
// so a run's simulated values are reproducible from its input.
#pragma once

#include <cstdint>

namespace velkonar {

// State of both streams. The run owns one and passes it by reference to every simulation;
// nothing resets it, so later simulations continue the sequence of earlier ones.
struct RandomStreams {
    // Uniform generator. It initialises itself on its first draw (iy < 0) from |seed|.
    std::int32_t seed = 0;
    std::int32_t iy = -1;
    std::uint32_t ix = 0;
    float scale = 0.0f;
    // Bit generator; always starts at 12345, whatever the seed.
    std::uint32_t bitRegister = 12345;
};

// Streams for the run parameter randomSeed. A negative seed gives the stream of its absolute
// value. INT_MIN has no 32-bit absolute value; it is taken as 2147483647 (so it gives the
// stream of INT_MAX).
RandomStreams makeRandomStreams(int randomSeed);

// Next uniform deviate u, 0 < u <= 1 - 2^-24, in single precision.
float uniformDeviate(RandomStreams& streams);

// Next random bit, 0 or 1.
int randomBit(RandomStreams& streams);

}  // namespace velkonar
