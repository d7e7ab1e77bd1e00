#include "numeric/simd.h"

namespace velkonar {

bool hasAvx2() {
#if defined(__x86_64__) || defined(__i386__)
    // Asked once: the answer cannot change while the program runs.
    static const bool avx2 = __builtin_cpu_supports("avx2") != 0;
    return avx2;
#else
    return false;
#endif
}

}  // namespace velkonar
