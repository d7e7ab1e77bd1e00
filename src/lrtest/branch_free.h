// Help for loops written without data-dependent branches.
#pragma once

#include <cstdint>

namespace velkonar::detail {

// Hides a value from the optimiser, so that a select written as arithmetic stays so instead
// of becoming a branch that the data would mispredict.
inline void opaque(std::uint64_t& x) {
#if defined(__GNUC__)
    __asm__("" : "+r"(x));
#else
    (void)x;
#endif
}

}  // namespace velkonar::detail
