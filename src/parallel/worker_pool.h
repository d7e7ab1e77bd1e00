// The run's threads: one pool kept for the whole run, and the few ways the analyses use it.
//
//  - parallelFor(pool, count, body): body(index, slot) for every index < count, on the
//    calling thread and whichever pool threads are idle. Indices are handed out in
//    ascending order; slot < slotCount(pool) is unique among the threads of one call, so it
//    can index per-thread scratch. Calls nest: a body may call parallelFor itself, and idle
//    threads help the inner call, as does a caller whose own indices are all taken while it
//    waits for the others to finish theirs (the caller always works on its own call, so
//    nesting cannot deadlock).
//  - Background: one task started on an idle thread while the caller goes on, joined later
//    (run by the caller at join time if no thread took it).
//  - Turnstile: an ordered hand-off; the holder of ticket t waits for t - 1 to pass, so work
//    done by several threads can still be consumed in a fixed order.
//
// Waits spin for a few microseconds and then sleep, so threads that outnumber the cores do
// not starve the thread they wait for (in a pool with more threads than processors the
// pool's own waits yield the processor while they spin). No value depends on which thread
// runs what.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <utility>

namespace velkonar {

// Processors this process may run on (its affinity mask), at least 1.
unsigned runnableProcessors();

// The one rule for the run's thread count: `requested` threads (0: every processor the
// process may run on), never more than it may run at once.
unsigned threadsToUse(unsigned requested);

namespace detail {

// One call's work: indices [0, count) handed out in order.
struct PoolJob {
    void (*call)(void* body, std::int64_t index, unsigned slot) = nullptr;
    void* body = nullptr;
    std::int64_t count = 0;
    unsigned maxSlots = 1;
    std::atomic<std::int64_t> next{0};
    std::atomic<std::int64_t> finished{0};
    std::atomic<unsigned> slots{0};
    std::atomic<bool> failed{false};
    // The exception of the lowest failing index: the one a plain loop would have met first.
    std::int64_t failedIndex = -1;
    std::exception_ptr failure;
    std::mutex failureLock;
    // Threads working on the job; join waits for them to leave.
    std::atomic<int> visitors{0};
    // The job whose index the posting thread was running (null at the top): while a join
    // waits for the threads on its job, it helps the inner calls made by them.
    PoolJob* parent = nullptr;
};

}  // namespace detail

class WorkerPool {
public:
    // `threads` counts the calling thread: 1 makes a pool with no threads of its own. Exactly
    // this many, whatever the machine (tests use it to drive every path); the run sizes its
    // pool with threadsToUse.
    explicit WorkerPool(unsigned threads);
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    unsigned threads() const { return threads_; }

    // Makes the job's indices available to idle threads.
    void post(detail::PoolJob& job);
    // Works on the job until every index is claimed, waits for the claimed ones to finish
    // (helping the calls nested in them meanwhile), withdraws it and rethrows its failure,
    // if any.
    void join(detail::PoolJob& job);

private:
    struct Shared;
    void serve();
    void stop();
    void awaitVisitors(detail::PoolJob& job);

    unsigned threads_;
    std::unique_ptr<Shared> shared_;
};

namespace detail {

// Runs the indices of `job` it can claim, on this thread. Returns when none are left.
void workOn(PoolJob& job);

template <typename Body>
void callBody(void* body, std::int64_t index, unsigned slot) {
    (*static_cast<Body*>(body))(index, slot);
}

template <typename Body>
void prepare(PoolJob& job, Body& body, std::int64_t count, unsigned maxSlots) {
    job.call = &callBody<Body>;
    job.body = &body;
    job.count = count;
    job.maxSlots = maxSlots;
}

}  // namespace detail

// Threads a call on `pool` may use at once (slots), at least 1; a null pool runs on the
// calling thread alone.
inline unsigned slotCount(const WorkerPool* pool) { return pool ? pool->threads() : 1; }

// body(index, slot) for every 0 <= index < count; see the top of this file. A body that
// throws stops the handing out of further indices; the exception of the lowest failing
// index is rethrown here once the running ones are done. `maxSlots` caps the threads of this
// call (0: all of the pool).
template <typename Body>
void parallelFor(WorkerPool* pool, std::int64_t count, Body&& body, unsigned maxSlots = 0) {
    if (count <= 0) return;
    const unsigned slots = maxSlots == 0 ? slotCount(pool) : std::min(maxSlots, slotCount(pool));
    if (!pool || slots <= 1 || count == 1) {
        for (std::int64_t i = 0; i < count; ++i) body(i, 0u);
        return;
    }
    detail::PoolJob job;
    detail::prepare(job, body, count, slots);
    pool->post(job);
    pool->join(job);
}

// One task beside the caller's own work: start(task) offers task() to an idle pool thread;
// join() runs it on the calling thread if none took it, waits for it and rethrows what it
// threw. Without a pool (or a pool of one thread) start runs it at once. The destructor
// joins (and drops a failure: call join() to see it).
class Background {
public:
    explicit Background(WorkerPool* pool) : pool_(pool && pool->threads() > 1 ? pool : nullptr) {}
    ~Background() {
        try {
            join();
        } catch (...) {
        }
    }
    Background(const Background&) = delete;
    Background& operator=(const Background&) = delete;

    template <typename Task>
    void start(Task& task) {
        join();
        if (!pool_) {
            try {
                task();
            } catch (...) {
                failure_ = std::current_exception();
            }
            return;
        }
        job_ = std::make_unique<detail::PoolJob>();
        callTask_ = [](void* t) { (*static_cast<Task*>(t))(); };
        task_ = &task;
        detail::prepare(*job_, *this, 1, 1);
        pool_->post(*job_);
    }
    // Waits for the task started last; rethrows its exception.
    void join() {
        if (job_) {
            const std::unique_ptr<detail::PoolJob> job = std::move(job_);
            pool_->join(*job);
        }
        if (failure_) std::rethrow_exception(std::exchange(failure_, nullptr));
    }
    // The pool's entry point (index 0, slot 0).
    void operator()(std::int64_t, unsigned) { callTask_(task_); }

private:
    WorkerPool* pool_;
    std::unique_ptr<detail::PoolJob> job_;
    void (*callTask_)(void*) = nullptr;
    void* task_ = nullptr;
    std::exception_ptr failure_;
};

// An ordered hand-off: await(t) returns once pass(t - 1) has been called (at once for the
// first ticket), pass(t) lets the holder of t + 1 go. Kept on a cache line of its own,
// since waiting threads read it all the time.
class alignas(64) Turnstile {
public:
    explicit Turnstile(std::int64_t first = 0) : next_(first) {}
    void await(std::int64_t ticket) const;
    void pass(std::int64_t ticket);

private:
    std::atomic<std::int64_t> next_;
};

}  // namespace velkonar
