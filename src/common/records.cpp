/*
 * Settles how many threads to run: the number set, else the hardware's, at least 1.
 */
#include "common/records.h"

#include <thread>

namespace velkonar {

unsigned workerThreads(const ExecutionSettings& settings) {
    if (settings.threads > 0) return settings.threads;
    const unsigned hardware = std::thread::hardware_concurrency();
    return hardware > 0 ? hardware : 1;
}

}  // namespace velkonar
