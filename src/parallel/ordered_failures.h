// Work keyed in a plain order, run in any order and side by side, that fails as the plain
// sequential run would: a unit is skipped once a unit before it in the plain order has
// failed, and after every unit the failure of the lowest key is the one rethrown.
//
// Skipping is best effort (a unit may start just before a lower one fails), but the
// rethrown failure is always that of the lowest failing key: a key below it is never
// skipped, since only a failure below a key skips it.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <limits>
#include <utility>
#include <vector>

namespace velkonar {

class FirstFailureInOrder {
public:
    // Keys 0 .. keys - 1, each run at most once.
    explicit FirstFailureInOrder(std::size_t keys) : failures_(keys) {}
    FirstFailureInOrder(const FirstFailureInOrder&) = delete;
    FirstFailureInOrder& operator=(const FirstFailureInOrder&) = delete;

    // Runs work() unless a lower key has failed already, from any thread. True when work ran
    // and returned; false when it was skipped or threw (the exception is kept for
    // rethrowFirst). A success costs one relaxed load: no lock.
    template <class Work>
    bool run(std::int64_t key, Work&& work) {
        if (key > first_.load(std::memory_order_relaxed)) return false;
        try {
            std::forward<Work>(work)();
        } catch (...) {
            // Only this key's runner writes its entry; rethrowFirst reads it after every
            // unit, once the caller has joined the threads that ran them.
            failures_[static_cast<std::size_t>(key)] = std::current_exception();
            std::int64_t seen = first_.load(std::memory_order_relaxed);
            while (key < seen && !first_.compare_exchange_weak(seen, key)) {
            }
            return false;
        }
        return true;
    }

    // The lowest key that failed so far (std::numeric_limits<std::int64_t>::max() if none).
    std::int64_t firstFailed() const { return first_.load(std::memory_order_relaxed); }

    // After every unit (and the joins of the threads that ran them): rethrows the exception
    // of the lowest failing key, the one a plain sequential run would have met first.
    void rethrowFirst() const {
        const std::int64_t first = first_.load(std::memory_order_relaxed);
        if (first != kNone) std::rethrow_exception(failures_[static_cast<std::size_t>(first)]);
    }

private:
    static constexpr std::int64_t kNone = std::numeric_limits<std::int64_t>::max();
    std::vector<std::exception_ptr> failures_;  // by key
    std::atomic<std::int64_t> first_{kNone};
};

}  // namespace velkonar
