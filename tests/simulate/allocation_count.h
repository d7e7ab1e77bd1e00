// The number of allocations the test program has made so far: operator new is replaced in
// allocation_count.cpp, a file of its own so that no caller sees the replacement inlined.
#pragma once

namespace velkonar::testing {

long allocationCount();

}  // namespace velkonar::testing
