#include "parallel/worker_pool.h"

#include <chrono>
#include <condition_variable>
#include <thread>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__linux__)
#include <sched.h>
#endif

namespace velkonar {

unsigned runnableProcessors() {
#if defined(__linux__)
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0) return std::max(1, CPU_COUNT(&set));
#endif
    const unsigned hardware = std::thread::hardware_concurrency();
    return hardware > 0 ? hardware : 1;
}

unsigned threadsToUse(unsigned requested) {
    const unsigned runnable = runnableProcessors();
    return requested == 0 ? runnable : std::min(requested, runnable);
}

namespace {

inline void relax() {
#if defined(__SSE2__)
    _mm_pause();
#else
    std::this_thread::yield();
#endif
}

// The spin of a wait, bounded by time rather than by a count (a pause lasts from a few to
// over a hundred cycles, depending on the processor): long enough to catch a hand-off that
// is about to happen, short enough not to matter when the thread waited for is not running.
// Past it the wait sleeps, so threads that outnumber the cores do not keep them busy. About
// the length of the count-bounded spin it replaces on a current x86-64: shorter spins made
// the 1000-SNP combination on 15 threads about 1.4 times slower (hand-offs then sleep).
constexpr std::chrono::microseconds kSpinTime{120};

// The clock is read every so many pauses (reading it costs about as much as a few of
// them), and at every yield, since a yield may give the processor away for long.
constexpr unsigned kPausesPerClockRead = 16;

class BoundedSpin {
public:
    // `yields`: yield the processor at each spin instead of pausing.
    explicit BoundedSpin(bool yields = false) : yields_(yields) {}

    // One spin, or false once the time is up: the caller then sleeps. The time starts at
    // the first clock read, so a wait that ends within a few spins never reads it.
    bool spin() {
        if (over_) return false;
        if (++spins_ % (yields_ ? 1 : kPausesPerClockRead) == 0) {
            const auto now = std::chrono::steady_clock::now();
            if (!started_) {
                end_ = now + kSpinTime;
                started_ = true;
            } else if (now >= end_) {
                over_ = true;
                return false;
            }
        }
        if (yields_) std::this_thread::yield();
        else relax();
        return true;
    }
    // A fresh spin, after the wait made progress.
    void restart() {
        spins_ = 0;
        started_ = over_ = false;
    }

private:
    bool yields_;
    bool started_ = false;
    bool over_ = false;
    unsigned spins_ = 0;
    std::chrono::steady_clock::time_point end_{};
};

}  // namespace

struct WorkerPool::Shared {
    std::mutex mutex;
    std::condition_variable posted;
    std::condition_variable left;  // a thread stopped visiting a job
    std::vector<detail::PoolJob*> jobs;  // in the order posted
    std::atomic<unsigned> generation{0};  // counts posts, for idle threads' spin
    // More threads than processors: a spinning thread may keep the one it waits for off its
    // processor, so spins yield it instead of pausing.
    bool crowded = false;
    bool stopping = false;
    std::vector<std::thread> workers;
};

namespace {

// The job whose index this thread is running, if any: the parent of the jobs it posts.
thread_local detail::PoolJob* tRunning = nullptr;

struct Running {
    explicit Running(detail::PoolJob* job) : outer(std::exchange(tRunning, job)) {}
    ~Running() { tRunning = outer; }
    Running(const Running&) = delete;
    Running& operator=(const Running&) = delete;
    detail::PoolJob* outer;
};

}  // namespace

namespace detail {

void workOn(PoolJob& job) {
    const unsigned slot = job.slots.fetch_add(1, std::memory_order_relaxed);
    if (slot >= job.maxSlots) return;
    const Running running(&job);
    for (;;) {
        if (job.failed.load(std::memory_order_relaxed)) return;
        const std::int64_t i = job.next.fetch_add(1, std::memory_order_relaxed);
        if (i >= job.count) return;
        try {
            job.call(job.body, i, slot);
        } catch (...) {
            const std::lock_guard<std::mutex> lock(job.failureLock);
            if (job.failedIndex < 0 || i < job.failedIndex) {
                job.failedIndex = i;
                job.failure = std::current_exception();
            }
            job.failed.store(true, std::memory_order_relaxed);
        }
    }
}

}  // namespace detail

namespace {

bool open(const detail::PoolJob& job) {
    return !job.failed.load(std::memory_order_relaxed) &&
           job.next.load(std::memory_order_relaxed) < job.count &&
           job.slots.load(std::memory_order_relaxed) < job.maxSlots;
}

// True when `job` was posted, directly or further in, by an index of `outer`. Under the
// pool's lock: a posted job's ancestors are alive, since each is running the index that
// posted the next.
bool within(const detail::PoolJob& job, const detail::PoolJob& outer) {
    for (const detail::PoolJob* p = job.parent; p != nullptr; p = p->parent)
        if (p == &outer) return true;
    return false;
}

}  // namespace

WorkerPool::WorkerPool(unsigned threads)
    : threads_(std::max(threads, 1u)), shared_(std::make_unique<Shared>()) {
    shared_->crowded = threads_ > runnableProcessors();
    shared_->workers.reserve(threads_ - 1);
    try {
        for (unsigned t = 1; t < threads_; ++t) shared_->workers.emplace_back([this] { serve(); });
    } catch (...) {
        stop();
        throw;
    }
}

WorkerPool::~WorkerPool() { stop(); }

void WorkerPool::stop() {
    {
        const std::lock_guard<std::mutex> lock(shared_->mutex);
        shared_->stopping = true;
    }
    shared_->posted.notify_all();
    for (std::thread& t : shared_->workers) t.join();
    shared_->workers.clear();
}

void WorkerPool::post(detail::PoolJob& job) {
    // Only parallelFor calls (more than one slot) count as nested: they end before the index
    // that made them, while a Background task may outlive it.
    job.parent = job.maxSlots > 1 ? tRunning : nullptr;
    {
        const std::lock_guard<std::mutex> lock(shared_->mutex);
        shared_->jobs.push_back(&job);
        // Under the lock, so that a thread about to sleep sees it or is woken.
        shared_->generation.fetch_add(1, std::memory_order_release);
    }
    if (job.maxSlots > 2) shared_->posted.notify_all();
    else shared_->posted.notify_one();
    if (job.parent != nullptr) shared_->left.notify_all();  // a joiner may help it
}

void WorkerPool::join(detail::PoolJob& job) {
    detail::workOn(job);
    {
        const std::lock_guard<std::mutex> lock(shared_->mutex);
        std::erase(shared_->jobs, &job);
    }
    awaitVisitors(job);
    if (job.failure) std::rethrow_exception(job.failure);
}

// No thread can start visiting the job now; waits for those inside to finish their indices,
// meanwhile working on the calls nested in them. A visitor's last access to the job is its
// decrement, made under the pool's lock.
void WorkerPool::awaitVisitors(detail::PoolJob& job) {
    Shared& s = *shared_;
    if (job.visitors.load(std::memory_order_acquire) == 0) return;
    unsigned seen = s.generation.load(std::memory_order_acquire) - 1;  // look at least once
    BoundedSpin spin(s.crowded);
    while (job.visitors.load(std::memory_order_acquire) != 0) {
        const unsigned now = s.generation.load(std::memory_order_acquire);
        if (now != seen) {
            // Jobs only ever close, so only a post can bring one worth looking at.
            seen = now;
            detail::PoolJob* inner = nullptr;
            {
                const std::lock_guard<std::mutex> lock(s.mutex);
                for (detail::PoolJob* j : s.jobs)
                    if (open(*j) && within(*j, job)) {
                        inner = j;
                        inner->visitors.fetch_add(1, std::memory_order_relaxed);
                        break;
                    }
            }
            if (inner == nullptr) continue;
            detail::workOn(*inner);
            {
                const std::lock_guard<std::mutex> lock(s.mutex);
                inner->visitors.fetch_sub(1, std::memory_order_release);
            }
            s.left.notify_all();
            seen = now - 1;  // it may have posted more
            spin.restart();
        } else if (!spin.spin()) {
            std::unique_lock<std::mutex> lock(s.mutex);
            s.left.wait(lock, [&] {
                return job.visitors.load(std::memory_order_acquire) == 0 ||
                       s.generation.load(std::memory_order_acquire) != seen;
            });
        }
    }
}

void WorkerPool::serve() {
    Shared& s = *shared_;
    unsigned seen = s.generation.load(std::memory_order_acquire);
    for (;;) {
        detail::PoolJob* job = nullptr;
        {
            std::unique_lock<std::mutex> lock(s.mutex);
            for (;;) {
                if (s.stopping) return;
                for (detail::PoolJob* j : s.jobs)
                    if (open(*j)) {
                        job = j;
                        break;
                    }
                if (job) break;
                // Nothing to do: spin a moment for the next post, then sleep.
                seen = s.generation.load(std::memory_order_acquire);
                lock.unlock();
                BoundedSpin spin(s.crowded);
                bool spent = false;
                while (!spent && s.generation.load(std::memory_order_acquire) == seen)
                    spent = !spin.spin();
                lock.lock();
                if (spent)
                    s.posted.wait(lock, [&] {
                        return s.stopping || s.generation.load(std::memory_order_acquire) != seen;
                    });
            }
            job->visitors.fetch_add(1, std::memory_order_relaxed);
        }
        detail::workOn(*job);
        {
            const std::lock_guard<std::mutex> lock(s.mutex);
            job->visitors.fetch_sub(1, std::memory_order_release);
        }
        s.left.notify_all();
    }
}

void Turnstile::await(std::int64_t ticket) const {
    BoundedSpin spin;
    while (next_.load(std::memory_order_acquire) != ticket)
        if (!spin.spin()) break;
    for (std::int64_t now; (now = next_.load(std::memory_order_acquire)) != ticket;)
        next_.wait(now, std::memory_order_acquire);
}

void Turnstile::pass(std::int64_t ticket) {
    next_.store(ticket + 1, std::memory_order_release);
    next_.notify_all();
}

}  // namespace velkonar
