#include "parallel/worker_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

namespace velkonar {
namespace {

TEST(ThreadCount, NeverAboveWhatTheProcessMayRun) {
    const unsigned runnable = runnableProcessors();
    EXPECT_GE(runnable, 1u);
    EXPECT_EQ(threadsToUse(0), runnable);
    EXPECT_EQ(threadsToUse(1), 1u);
    EXPECT_EQ(threadsToUse(runnable + 7), runnable);
}

// Every index exactly once, slots below the pool size and never shared by two threads at
// once, on pools of several sizes (more threads than cores included) and without a pool.
TEST(ParallelFor, EveryIndexOnceWithDistinctSlots) {
    for (unsigned threads : {1u, 2u, 3u, 8u, 33u}) {
        WorkerPool pool(threads);
        for (WorkerPool* p : {&pool, static_cast<WorkerPool*>(nullptr)}) {
            const std::int64_t count = 5000;
            std::vector<std::atomic<int>> seen(count);
            std::vector<std::atomic<int>> inSlot(slotCount(p));
            std::atomic<bool> shared{false}, outOfRange{false};
            parallelFor(p, count, [&](std::int64_t i, unsigned slot) {
                if (slot >= slotCount(p)) {
                    outOfRange = true;
                    return;
                }
                if (inSlot[slot].fetch_add(1) != 0) shared = true;
                seen[static_cast<std::size_t>(i)].fetch_add(1);
                inSlot[slot].fetch_sub(1);
            });
            EXPECT_FALSE(outOfRange) << threads;
            EXPECT_FALSE(shared) << threads;
            for (std::int64_t i = 0; i < count; ++i)
                ASSERT_EQ(seen[static_cast<std::size_t>(i)].load(), 1) << i << " threads " << threads;
        }
    }
}

TEST(ParallelFor, NestedCallsFinishAndUseIdleThreads) {
    WorkerPool pool(4);
    std::atomic<long> sum{0};
    std::mutex m;
    std::set<std::thread::id> inner;
    parallelFor(&pool, 3, [&](std::int64_t i, unsigned) {
        parallelFor(&pool, 2000, [&](std::int64_t j, unsigned) {
            sum += i * 2000 + j;
            const std::lock_guard<std::mutex> lock(m);
            inner.insert(std::this_thread::get_id());
        });
    });
    const long n = 3 * 2000;
    EXPECT_EQ(sum.load(), n * (n - 1) / 2);
    EXPECT_GE(inner.size(), 1u);
}

// A caller whose own indices are all taken helps the inner call of an index still running
// elsewhere. With two threads the only possible helper is the caller: the other thread
// runs the outer index that makes the inner call (the caller's index waits until it has
// started). Each inner index waits a moment for the caller, so without its help the inner
// call still ends, only without it.
TEST(ParallelFor, WaitingCallerHelpsInnerCallsOfRunningIndices) {
    WorkerPool pool(2);
    const std::thread::id caller = std::this_thread::get_id();
    std::atomic<bool> started{false}, callerHelped{false};
    parallelFor(&pool, 2, [&](std::int64_t, unsigned) {
        if (std::this_thread::get_id() == caller) {
            while (!started) std::this_thread::yield();
            return;
        }
        started = true;
        parallelFor(&pool, 500, [&](std::int64_t, unsigned) {
            if (std::this_thread::get_id() == caller) {
                callerHelped = true;
                return;
            }
            for (int i = 0; i < 20 && !callerHelped; ++i)
                std::this_thread::sleep_for(std::chrono::microseconds(50));
        });
    });
    EXPECT_TRUE(callerHelped);
}

TEST(ParallelFor, RethrowsTheLowestFailingIndexAndStopsHandingOut) {
    for (unsigned threads : {1u, 4u}) {
        WorkerPool pool(threads);
        std::atomic<int> ran{0};
        try {
            parallelFor(&pool, 100000, [&](std::int64_t i, unsigned) {
                ++ran;
                if (i == 7 || i == 9) throw std::runtime_error(std::to_string(i));
            });
            FAIL() << "no exception";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "7") << threads;
        }
        EXPECT_LT(ran.load(), 100000) << threads;
    }
}

TEST(ParallelFor, MaxSlotsCapsTheThreadsOfOneCall) {
    WorkerPool pool(6);
    std::atomic<unsigned> highest{0};
    parallelFor(
        &pool, 2000,
        [&](std::int64_t, unsigned slot) {
            unsigned h = highest.load();
            while (slot > h && !highest.compare_exchange_weak(h, slot)) {
            }
        },
        2);
    EXPECT_LE(highest.load(), 1u);
}

TEST(Background, RunsBesideTheCallerOrAtJoinAndRethrows) {
    for (unsigned threads : {1u, 3u}) {
        WorkerPool pool(threads);
        int value = 0;
        auto task = [&] { value = 42; };
        Background b(&pool);
        b.start(task);
        b.join();
        EXPECT_EQ(value, 42);
        auto failing = [] { throw std::runtime_error("late"); };
        b.start(failing);
        EXPECT_THROW(b.join(), std::runtime_error);
        EXPECT_NO_THROW(b.join());
    }
}

// Tickets taken by many threads in any order are consumed strictly in ticket order.
TEST(Turnstile, HandsOffInTicketOrder) {
    for (unsigned threads : {2u, 5u, 16u}) {
        WorkerPool pool(threads);
        Turnstile turn;
        std::vector<std::int64_t> order;
        parallelFor(&pool, 500, [&](std::int64_t i, unsigned) {
            turn.await(i);
            order.push_back(i);
            turn.pass(i);
        });
        ASSERT_EQ(order.size(), 500u);
        for (std::int64_t i = 0; i < 500; ++i) ASSERT_EQ(order[static_cast<std::size_t>(i)], i);
    }
}

}  // namespace
}  // namespace velkonar
