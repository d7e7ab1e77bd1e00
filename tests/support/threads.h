// Execution settings with a pool of a given number of threads, for the tests that check that
// no value depends on the thread count.
#pragma once

#include "common/records.h"
#include "parallel/worker_pool.h"

namespace velkonar::testing {

class PoolOf {
public:
    explicit PoolOf(unsigned threads) : pool_(threads) { settings_.pool = &pool_; }
    PoolOf(const PoolOf&) = delete;
    PoolOf& operator=(const PoolOf&) = delete;
    const ExecutionSettings& settings() const { return settings_; }
    operator const ExecutionSettings&() const { return settings_; }

private:
    WorkerPool pool_;
    ExecutionSettings settings_;
};

}  // namespace velkonar::testing
