// A replaced global operator new that counts every call, for the checks that the program
// allocates nothing once it runs. Linked into the test suite and the benchmarks.
#pragma once

#include <cstdint>

namespace telvo::testing {

struct AllocationCount {
    std::uint64_t calls = 0;
    std::uint64_t bytes = 0;
};

// Every allocation through operator new in this process so far.
AllocationCount allocations_so_far();

}  // namespace telvo::testing
