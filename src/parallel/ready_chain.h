// Segments produced by any thread in any order, consumed in order by whichever thread finds
// the next one ready, with no thread waiting.
//
// A producer calls markReady(s) once segment s is in place, then drain(set, consume) for
// each consumer set. Each set takes the segments in order, one thread at a time: a drain
// that finds its set free holds it and calls consume(s) for every ready segment from the
// set's next on; a drain that finds it held returns at once, since the holder will see
// what is ready. Every segment is consumed by every set once all producers have drained
// it. Consumers of one set run one after another, whatever the threads, so what a set
// computes does not depend on who ran it.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace velkonar {

class ReadyChain {
public:
    // For `segments` segments and `sets` consumer sets: none ready, every set at segment 0.
    // Storage is kept from one use to the next (it grows only when a use needs more). Only
    // while no thread uses the chain.
    void reset(std::int64_t segments, unsigned sets) {
        const auto n = static_cast<std::size_t>(std::max<std::int64_t>(segments, 0));
        if (readyCapacity_ < n) {
            ready_ = std::make_unique<std::atomic<bool>[]>(n);
            readyCapacity_ = n;
        }
        if (turnCapacity_ < sets) {
            turns_ = std::make_unique<Turn[]>(sets);
            turnCapacity_ = sets;
        }
        for (std::size_t s = 0; s < n; ++s) ready_[s].store(false, std::memory_order_relaxed);
        for (unsigned t = 0; t < sets; ++t) {
            turns_[t].held.store(false, std::memory_order_relaxed);
            turns_[t].next = 0;
        }
        segments_ = static_cast<std::int64_t>(n);
        sets_ = sets;
    }

    std::int64_t segments() const { return segments_; }
    unsigned sets() const { return sets_; }

    // Segment s (< segments()) is in place: what its producer wrote before is seen by its
    // consumers. Sequentially consistent, as the holder's release in drain: of a producer
    // that marks while a holder releases, at least one sees the other.
    void markReady(std::int64_t s) { ready_[static_cast<std::size_t>(s)].store(true); }

    // consume(s) for each ready segment in order from the set's next, while holding the set;
    // returns at once when another thread holds it. A consume that throws releases the set
    // with its segment counted as consumed and passes the exception on; segments marked
    // ready meanwhile are left to the next drain of the set.
    template <class Consume>
    void drain(unsigned set, Consume&& consume) {
        Turn& turn = turns_[set];
        for (;;) {
            if (turn.held.exchange(true)) return;  // its holder will see what is ready
            std::int64_t s = turn.next;
            try {
                for (; s < segments_ && ready(s, std::memory_order_acquire); ++s) consume(s);
            } catch (...) {
                turn.next = s + 1;
                turn.held.store(false);
                throw;
            }
            turn.next = s;
            turn.held.store(false);
            // A segment marked ready after the loop looked was seen by its producer while the
            // set was held; it is consumed here then (both orders are sequentially consistent).
            if (s == segments_ || !ready(s, std::memory_order_seq_cst)) return;
        }
    }

    // Segments the set has consumed; read once the threads that drained it are joined.
    std::int64_t consumed(unsigned set) const { return turns_[set].next; }

private:
    bool ready(std::int64_t s, std::memory_order order) const {
        return ready_[static_cast<std::size_t>(s)].load(order);
    }

    // Each on a cache line of its own: producers of every thread read and write it.
    struct alignas(64) Turn {
        std::atomic<bool> held{false};
        std::int64_t next = 0;  // the next segment to consume; changed only by the holder
    };

    std::unique_ptr<std::atomic<bool>[]> ready_;  // per segment
    std::size_t readyCapacity_ = 0;
    std::unique_ptr<Turn[]> turns_;  // per consumer set
    unsigned turnCapacity_ = 0;
    std::int64_t segments_ = 0;
    unsigned sets_ = 0;
};

}  // namespace velkonar
