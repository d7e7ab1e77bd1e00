// The ordered hand-offs on one thread, where every step can be placed exactly; the thrash
// test drives them from many threads.
#include "parallel/ordered_failures.h"
#include "parallel/ready_chain.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace velkonar {
namespace {

// Units run in a given order, some failing: which ran, what run() said, what is rethrown.
TEST(FirstFailureInOrder, SkipsWhatFollowsAFailureAndRethrowsTheLowestKey) {
    struct Case {
        std::vector<std::int64_t> order;  // of running
        std::set<std::int64_t> failing;
        std::string ran;  // per key, in key order: 'y' ran and succeeded, 'f' threw, '-' skipped
        std::string rethrown;  // empty: nothing
    };
    const Case cases[] = {
        {{0, 1, 2, 3}, {}, "yyyy", ""},
        {{3, 1, 4, 0, 5, 2}, {1, 4}, "yf-y--", "1"},  // 2, 4, 5 come after key 1 failed
        {{4, 1, 0, 2, 3}, {4, 1}, "yf--f", "1"},      // a lower failure replaces a higher one
        {{2, 1, 0}, {2, 0}, "fyf", "0"},              // 1 ran: only the failure of 2 was known
    };
    for (const Case& c : cases) {
        FirstFailureInOrder failures(c.ran.size());
        std::string ran(c.ran.size(), '-');
        for (const std::int64_t key : c.order) {
            const std::size_t k = static_cast<std::size_t>(key);
            const bool ok = failures.run(key, [&] {
                ran[k] = 'f';
                if (c.failing.count(key)) throw std::runtime_error(std::to_string(key));
                ran[k] = 'y';
            });
            EXPECT_EQ(ok, ran[k] == 'y') << c.ran << " key " << key;
        }
        EXPECT_EQ(ran, c.ran);
        try {
            failures.rethrowFirst();
            EXPECT_EQ(c.rethrown, "") << c.ran;
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(e.what(), c.rethrown) << c.ran;
        }
    }
}

// A unit that started before a lower one failed and fails after it (here the lower one runs
// inside it, as another thread would meanwhile) does not take its place.
TEST(FirstFailureInOrder, ALaterFailureOfAHigherKeyKeepsTheLowerOne) {
    FirstFailureInOrder failures(4);
    EXPECT_FALSE(failures.run(3, [&] {
        EXPECT_FALSE(failures.run(1, [] { throw std::runtime_error("1"); }));
        throw std::runtime_error("3");
    }));
    EXPECT_EQ(failures.firstFailed(), 1);
    try {
        failures.rethrowFirst();
        FAIL() << "nothing rethrown";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "1");
    }
}

// What each consumer set has seen, in order.
struct Logs {
    std::vector<std::int64_t> sets[2];
};

TEST(ReadyChain, EachSetConsumesTheReadySegmentsInOrder) {
    ReadyChain chain;
    chain.reset(4, 2);
    Logs logs;
    const auto drain = [&](unsigned set) {
        chain.drain(set, [&](std::int64_t s) { logs.sets[set].push_back(s); });
    };
    chain.markReady(2);
    drain(0);
    EXPECT_TRUE(logs.sets[0].empty());  // 0 is not ready
    chain.markReady(0);
    drain(0);
    EXPECT_EQ(logs.sets[0], (std::vector<std::int64_t>{0}));
    chain.markReady(1);
    chain.markReady(3);
    drain(0);
    EXPECT_EQ(logs.sets[0], (std::vector<std::int64_t>{0, 1, 2, 3}));
    EXPECT_TRUE(logs.sets[1].empty());  // sets go at their own pace
    drain(1);
    EXPECT_EQ(logs.sets[1], (std::vector<std::int64_t>{0, 1, 2, 3}));
    EXPECT_EQ(chain.consumed(0), 4);
    EXPECT_EQ(chain.consumed(1), 4);

    // Used again, with fewer segments and another set: nothing is ready, every set at 0.
    chain.reset(2, 1);
    EXPECT_EQ(chain.segments(), 2);
    EXPECT_EQ(chain.consumed(0), 0);
    logs = {};
    drain(0);
    EXPECT_TRUE(logs.sets[0].empty());
}

// A producer that finds the set held leaves its segment to the holder, which consumes it
// before letting go: here the producer is the consumer of segment 0 itself.
TEST(ReadyChain, AHeldSetIsLeftToItsHolder) {
    ReadyChain chain;
    chain.reset(3, 1);
    std::vector<std::int64_t> log;
    const auto consume = [&](std::int64_t s) {
        log.push_back(s);
        if (s == 0) {
            chain.markReady(1);
            chain.drain(0, [&](std::int64_t) { log.push_back(-1); });  // held: returns at once
        }
    };
    chain.markReady(0);
    chain.drain(0, consume);
    EXPECT_EQ(log, (std::vector<std::int64_t>{0, 1}));
}

// A consume that throws lets the set go, its segment counted as consumed.
TEST(ReadyChain, AThrowingConsumeReleasesTheSet) {
    ReadyChain chain;
    chain.reset(3, 1);
    for (std::int64_t s = 0; s < 3; ++s) chain.markReady(s);
    std::vector<std::int64_t> log;
    const auto consume = [&](std::int64_t s) {
        if (s == 1 && log.size() == 1) throw std::runtime_error("walk");
        log.push_back(s);
    };
    EXPECT_THROW(chain.drain(0, consume), std::runtime_error);
    EXPECT_EQ(chain.consumed(0), 2);
    chain.drain(0, consume);
    EXPECT_EQ(log, (std::vector<std::int64_t>{0, 2}));
}

}  // namespace
}  // namespace velkonar
