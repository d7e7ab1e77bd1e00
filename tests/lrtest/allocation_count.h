// A count of the heap blocks a program holds, for holding memory estimates against: the
// program's allocation functions are replaced by ones that count the usable size of every
// block. Defines the replacements: include it in one file of a program only.
#pragma once

#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <new>

namespace velkonar::testing::allocation {

// Usable bytes of the blocks now held. Constant initialization sets it before any constructor of a
// static object runs, so allocations made there are counted too.
inline std::atomic<long long> heldBytes{0};
// Only rises, except when peakBytesOf sets it back to the bytes held at that moment.
inline std::atomic<long long> peakBytes{0};

// Passes null through uncounted, which leaves the caller to decide how a failure is reported. The
// usable size can exceed the request, but uncounted asks for the same figure, so additions and
// subtractions match.
inline void* counted(void* p) {
    if (!p) return p;
    const auto size = static_cast<long long>(malloc_usable_size(p));
    const long long now = heldBytes.fetch_add(size) + size;
    long long peak = peakBytes.load();
    // A failed exchange loads the current peak into peak, so the loop ends once another thread has
    // stored a value at least as high.
    while (now > peak && !peakBytes.compare_exchange_weak(peak, now)) {
    }
    return p;
}

inline void uncounted(void* p) {
    if (!p) return;
    // The size has to be read before the block is freed.
    heldBytes.fetch_sub(static_cast<long long>(malloc_usable_size(p)));
    std::free(p);
}

// malloc(0) may return null, which would look like a failure, so an empty request asks for one
// byte.
inline void* tryAllocate(std::size_t n) { return counted(std::malloc(n == 0 ? 1 : n)); }

inline void* allocate(std::size_t n) {
    void* p = tryAllocate(n);
    if (!p) throw std::bad_alloc();
    return p;
}

inline void* allocateAligned(std::size_t n, std::align_val_t a) {
    const auto align = static_cast<std::size_t>(a);
    // Rounds up to a multiple of the alignment for aligned_alloc: 100 bytes at alignment 64 become
    // (100 + 63) / 64 * 64 = 128, and 0 bytes become 64.
    const std::size_t size = (std::max<std::size_t>(n, 1) + align - 1) / align * align;
    void* p = counted(std::aligned_alloc(align, size));
    if (!p) throw std::bad_alloc();
    return p;
}

// The most bytes held at once while work() runs, beyond those held before it.
template <typename Work>
double peakBytesOf(Work&& work) {
    const long long before = heldBytes.load();
    // Restarts the shared peak at the present level, so calls must not be nested or overlap: an
    // inner call would lower the outer one's peak. Blocks taken by other threads during work()
    // count as well.
    peakBytes.store(before);
    work();
    return static_cast<double>(peakBytes.load() - before);
}

}  // namespace velkonar::testing::allocation

// Replacements must stand in the global namespace and may not be inline, unlike the helpers above.
void* operator new(std::size_t n) { return velkonar::testing::allocation::allocate(n); }
void* operator new[](std::size_t n) { return velkonar::testing::allocation::allocate(n); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
    return velkonar::testing::allocation::tryAllocate(n);
}
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept {
    return velkonar::testing::allocation::tryAllocate(n);
}
void* operator new(std::size_t n, std::align_val_t a) {
    return velkonar::testing::allocation::allocateAligned(n, a);
}
void* operator new[](std::size_t n, std::align_val_t a) {
    return velkonar::testing::allocation::allocateAligned(n, a);
}
void operator delete(void* p) noexcept { velkonar::testing::allocation::uncounted(p); }
void operator delete[](void* p) noexcept { velkonar::testing::allocation::uncounted(p); }
// The size passed in is ignored, since uncounted asks malloc for it.
void operator delete(void* p, std::size_t) noexcept { velkonar::testing::allocation::uncounted(p); }
void operator delete[](void* p, std::size_t) noexcept { velkonar::testing::allocation::uncounted(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept {
    velkonar::testing::allocation::uncounted(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept {
    velkonar::testing::allocation::uncounted(p);
}
// Blocks from aligned_alloc are released with free like the others, so the alignment is not needed
// either.
void operator delete(void* p, std::align_val_t) noexcept {
    velkonar::testing::allocation::uncounted(p);
}
void operator delete[](void* p, std::align_val_t) noexcept {
    velkonar::testing::allocation::uncounted(p);
}
void operator delete(void* p, std::size_t, std::align_val_t) noexcept {
    velkonar::testing::allocation::uncounted(p);
}
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept {
    velkonar::testing::allocation::uncounted(p);
}
