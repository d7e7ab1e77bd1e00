// Every primitive of parallel/ at once: random trees of parallelFor, Background, Turnstile,
// FirstFailureInOrder and ReadyChain nested one to three deep, on pools of one thread to
// twice the cores, with leaves that throw now and then. Each round must give what the
// same tree gives run as plain loops: the same value, or the same exception (the one of the
// lowest index or key, as the plain run meets it first). Run under ThreadSanitizer too.
#include "parallel/ordered_failures.h"
#include "parallel/ready_chain.h"
#include "parallel/worker_pool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <exception>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace velkonar {
namespace {

std::uint64_t mix(std::uint64_t x) {
    x += 0x9e3779b97f4a7c15ULL;
    x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ULL;
    x = (x ^ (x >> 27)) * 0x94d049bb133111ebULL;
    return x ^ (x >> 31);
}

// Order matters: a value out of place changes the fold.
std::uint64_t fold(std::uint64_t h, std::uint64_t v, std::uint64_t salt) {
    return mix(h ^ mix(v + salt));
}

std::uint64_t childSeed(std::uint64_t seed, std::int64_t i) {
    return mix(seed * 31 + static_cast<std::uint64_t>(i) + 1);
}

// A leaf's failure, named by the leaf's seed.
struct Thrown {
    std::uint64_t id;
};

enum class Kind { Leaf, For, Background, Turnstile, FirstFailure, Chain };
constexpr int kKinds = 6;
const char* const kKindNames[kKinds] = {"Leaf", "For", "Background", "Turnstile", "FirstFailure",
                                        "Chain"};

// Every child of a node is its one child node, run with a seed of its own.
struct Node {
    Kind kind = Kind::Leaf;
    std::int64_t count = 2;  // children (a Background node always has 2)
    unsigned sets = 1;       // Chain: consumer sets
    unsigned maxSlots = 0;   // For: as parallelFor's
    std::unique_ptr<Node> child;
};

std::string describe(const Node& n) {
    std::string s = kKindNames[static_cast<int>(n.kind)];
    if (n.kind == Kind::Leaf) return s;
    s += "(" + std::to_string(n.count);
    if (n.kind == Kind::Chain) s += ", sets " + std::to_string(n.sets);
    if (n.kind == Kind::For) s += ", slots " + std::to_string(n.maxSlots);
    return s + ") > " + describe(*n.child);
}

// Levels of up to 64, 16 or 8 children, so that a round stays at a few hundred leaves.
std::unique_ptr<Node> randomTree(std::mt19937_64& rng, int depth, int levels) {
    auto n = std::make_unique<Node>();
    if (depth == 0) return n;
    const std::int64_t most = levels == 1 ? 64 : levels == 2 ? 16 : 8;
    n->kind = static_cast<Kind>(1 + rng() % (kKinds - 1));
    n->count = n->kind == Kind::Background ? 2 : 1 + static_cast<std::int64_t>(rng() % most);
    n->sets = 1 + static_cast<unsigned>(rng() % 3);
    n->maxSlots = static_cast<unsigned>(rng() % 4);
    n->child = randomTree(rng, depth - 1, levels);
    return n;
}

struct Round {
    std::uint64_t throwEvery = 0;  // a leaf throws about once in so many (0: never)
    std::uint64_t salt = 0;
};

std::uint64_t leaf(std::uint64_t seed, const Round& r) {
    std::uint64_t x = mix(seed ^ r.salt);
    if (r.throwEvery != 0 && x % r.throwEvery == 0) throw Thrown{seed};
    // A little work of varying length, so that threads overtake each other.
    for (std::uint64_t k = x % 97; k > 0; --k) x = mix(x);
    return x;
}

std::uint64_t combine(const Node& n, const std::vector<std::uint64_t>& values) {
    std::uint64_t h = static_cast<std::uint64_t>(n.kind);
    for (const std::uint64_t v : values) h = fold(h, v, 1);
    return h;
}

// A Chain's value: each set folds the segments in the order it consumes them.
std::uint64_t setSalt(unsigned set) { return 100 + set; }
std::uint64_t combineSets(const std::array<std::uint64_t, 3>& acc, unsigned sets) {
    std::uint64_t h = static_cast<std::uint64_t>(Kind::Chain);
    for (unsigned j = 0; j < sets; ++j) h = fold(h, acc[j], 2);
    return h;
}

// The plain run: children one after another, the first exception ends it.
std::uint64_t plain(const Node& n, std::uint64_t seed, const Round& r) {
    if (n.kind == Kind::Leaf) return leaf(seed, r);
    std::vector<std::uint64_t> values;
    for (std::int64_t i = 0; i < n.count; ++i)
        values.push_back(plain(*n.child, childSeed(seed, i), r));
    if (n.kind != Kind::Chain) return combine(n, values);
    std::array<std::uint64_t, 3> acc{};
    for (unsigned j = 0; j < n.sets; ++j)
        for (const std::uint64_t v : values) acc[j] = fold(acc[j], v, setSalt(j));
    return combineSets(acc, n.sets);
}

void lowerTo(std::atomic<std::int64_t>& lowest, std::int64_t i) {
    std::int64_t seen = lowest.load();
    while (i < seen && !lowest.compare_exchange_weak(seen, i)) {
    }
}

constexpr std::int64_t kNone = std::numeric_limits<std::int64_t>::max();

// The same tree on the pool. What only the threaded run can get wrong (an order, a skipped
// unit) is checked on the way and noted in `problem`.
class Threaded {
public:
    Threaded(WorkerPool* pool, const Round& round) : pool_(pool), round_(round) {}

    std::uint64_t run(const Node& n, std::uint64_t seed) {
        switch (n.kind) {
            case Kind::Leaf: return leaf(seed, round_);
            case Kind::For: return forEach(n, seed);
            case Kind::Background: return beside(n, seed);
            case Kind::Turnstile: return inTurn(n, seed);
            case Kind::FirstFailure: return firstFailure(n, seed);
            case Kind::Chain: return chain(n, seed);
        }
        return 0;
    }

    std::string problem() {
        const std::lock_guard<std::mutex> lock(mutex_);
        return problem_;
    }

private:
    void note(const std::string& what) {
        const std::lock_guard<std::mutex> lock(mutex_);
        if (problem_.empty()) problem_ = what;
    }

    std::uint64_t forEach(const Node& n, std::uint64_t seed) {
        std::vector<std::uint64_t> values(static_cast<std::size_t>(n.count));
        parallelFor(
            pool_, n.count,
            [&](std::int64_t i, unsigned) {
                values[static_cast<std::size_t>(i)] = run(*n.child, childSeed(seed, i));
            },
            n.maxSlots);
        return combine(n, values);
    }

    // The task is first in the plain order: its failure wins over the caller's.
    std::uint64_t beside(const Node& n, std::uint64_t seed) {
        std::vector<std::uint64_t> values(2);
        auto task = [&] { values[0] = run(*n.child, childSeed(seed, 0)); };
        Background background(pool_);
        background.start(task);
        try {
            values[1] = run(*n.child, childSeed(seed, 1));
        } catch (...) {
            background.join();
            throw;
        }
        background.join();
        return combine(n, values);
    }

    // Children computed side by side, logged in ticket order.
    std::uint64_t inTurn(const Node& n, std::uint64_t seed) {
        std::vector<std::uint64_t> values(static_cast<std::size_t>(n.count));
        std::vector<std::int64_t> order;  // only between await and pass
        std::atomic<std::int64_t> lowestFailed{kNone};
        Turnstile turn;
        const auto checkOrder = [&] {
            const std::int64_t below = std::min(lowestFailed.load(), n.count);
            bool ok = static_cast<std::int64_t>(order.size()) >= below;
            for (std::size_t k = 0; ok && k < order.size(); ++k)
                ok = k < static_cast<std::size_t>(below) ? order[k] == static_cast<std::int64_t>(k)
                                                         : k == 0 || order[k] > order[k - 1];
            if (!ok) note("turnstile order broken");
        };
        try {
            parallelFor(pool_, n.count, [&](std::int64_t i, unsigned) {
                std::exception_ptr failure;
                try {
                    values[static_cast<std::size_t>(i)] = run(*n.child, childSeed(seed, i));
                } catch (...) {
                    failure = std::current_exception();
                    lowerTo(lowestFailed, i);
                }
                turn.await(i);
                if (!failure) order.push_back(i);
                turn.pass(i);
                if (failure) std::rethrow_exception(failure);
            });
        } catch (...) {
            checkOrder();
            throw;
        }
        checkOrder();
        return combine(n, values);
    }

    // Every third key in order on a Background (as the run's simulations), the others in a
    // shuffled order on parallelFor.
    std::uint64_t firstFailure(const Node& n, std::uint64_t seed) {
        const auto count = static_cast<std::size_t>(n.count);
        std::vector<std::uint64_t> values(count);
        std::vector<char> ran(count, 0);  // each entry written by its key's runner only
        FirstFailureInOrder failures(count);
        const auto unit = [&](std::int64_t key) {
            const auto k = static_cast<std::size_t>(key);
            ran[k] = failures.run(key, [&] { values[k] = run(*n.child, childSeed(seed, key)); });
        };
        std::vector<std::int64_t> others;
        for (std::int64_t key = 0; key < n.count; ++key)
            if (key % 3 != 0) others.push_back(key);
        std::mt19937_64 rng(seed);
        std::shuffle(others.begin(), others.end(), rng);
        auto inOrder = [&] {
            for (std::int64_t key = 0; key < n.count; key += 3) unit(key);
        };
        Background background(pool_);
        background.start(inOrder);
        parallelFor(pool_, static_cast<std::int64_t>(others.size()),
                    [&](std::int64_t i, unsigned) { unit(others[static_cast<std::size_t>(i)]); });
        background.join();
        const std::int64_t first = failures.firstFailed();
        const auto ranKey = [&](std::int64_t key) { return ran[static_cast<std::size_t>(key)]; };
        for (std::int64_t key = 0; key < std::min(first, n.count); ++key)
            if (!ranKey(key)) note("a key before the first failure did not run");
        if (first < n.count && ranKey(first)) note("a failure counted as run");
        failures.rethrowFirst();
        if (first != kNone) note("a failure was not rethrown");
        return combine(n, values);
    }

    // Segments produced side by side, folded in order by each set.
    std::uint64_t chain(const Node& n, std::uint64_t seed) {
        std::vector<std::uint64_t> values(static_cast<std::size_t>(n.count));
        std::array<std::uint64_t, 3> acc{};
        std::array<std::int64_t, 3> next{};  // what each set should consume next
        std::atomic<std::int64_t> lowestFailed{kNone};
        ReadyChain ready;
        ready.reset(n.count, n.sets);
        const auto checkConsumed = [&] {
            const std::int64_t want = std::min(lowestFailed.load(), n.count);
            for (unsigned j = 0; j < n.sets; ++j)
                if (ready.consumed(j) != want || next[j] != want)
                    note("a chain stopped short or ran past a missing segment");
        };
        try {
            parallelFor(pool_, n.count, [&](std::int64_t s, unsigned) {
                try {
                    values[static_cast<std::size_t>(s)] = run(*n.child, childSeed(seed, s));
                } catch (...) {
                    lowerTo(lowestFailed, s);
                    throw;
                }
                ready.markReady(s);
                for (unsigned j = 0; j < n.sets; ++j)
                    ready.drain(j, [&](std::int64_t t) {
                        if (t != next[j]) note("chain out of order");
                        ++next[j];
                        acc[j] = fold(acc[j], values[static_cast<std::size_t>(t)], setSalt(j));
                    });
            });
        } catch (...) {
            checkConsumed();
            throw;
        }
        checkConsumed();
        return combineSets(acc, n.sets);
    }

    WorkerPool* pool_;
    const Round& round_;
    std::mutex mutex_;
    std::string problem_;
};

// A value, or the id of the exception that came out.
struct Outcome {
    std::optional<std::uint64_t> value;
    std::uint64_t thrown = 0;
    bool operator==(const Outcome&) const = default;
};

std::string show(const Outcome& o) {
    return o.value ? "value " + std::to_string(*o.value)
                   : "exception of leaf " + std::to_string(o.thrown);
}

template <typename Run>
Outcome outcomeOf(Run&& run) {
    try {
        return {run(), 0};
    } catch (const Thrown& t) {
        return {std::nullopt, t.id};
    }
}

TEST(ParallelThrash, RandomNestingGivesWhatThePlainRunGives) {
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    constexpr int kRounds = 1000, kRoundsPerPool = 10;
    std::mt19937_64 rng(20240611);
    std::unique_ptr<WorkerPool> pool;
    int thrown = 0;
    std::array<int, kKinds> kinds{};
    for (int round = 0; round < kRounds; ++round) {
        if (round % kRoundsPerPool == 0) {
            pool.reset();
            pool = std::make_unique<WorkerPool>(1 + static_cast<unsigned>(rng() % (2 * cores)));
        }
        const int levels = 1 + static_cast<int>(rng() % 3);
        const std::unique_ptr<Node> tree = randomTree(rng, levels, levels);
        for (const Node* n = tree.get(); n; n = n->child.get())
            ++kinds[static_cast<std::size_t>(n->kind)];
        const std::uint64_t every[] = {0, 0, 8, 64, 512};
        const Round r{every[rng() % 5], rng()};
        const std::uint64_t seed = rng();

        const Outcome want = outcomeOf([&] { return plain(*tree, seed, r); });
        Threaded threaded(pool.get(), r);
        const Outcome got = outcomeOf([&] { return threaded.run(*tree, seed); });
        ASSERT_TRUE(got == want && threaded.problem().empty())
            << "round " << round << ", " << pool->threads() << " threads, " << describe(*tree)
            << ", throw every " << r.throwEvery << ": got " << show(got) << ", want " << show(want)
            << "; " << threaded.problem();
        thrown += want.value ? 0 : 1;
    }
    // Both ends of every round were met, and every primitive.
    EXPECT_GT(thrown, kRounds / 10);
    EXPECT_LT(thrown, kRounds - kRounds / 10);
    for (int k = 0; k < kKinds; ++k)
        EXPECT_GT(kinds[static_cast<std::size_t>(k)], 50) << kKindNames[k];
}

}  // namespace
}  // namespace velkonar
