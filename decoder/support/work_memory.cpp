// Non-throwing allocation over malloc, with a per-thread failure switch for
// tests (a counter of allocations and a window of numbers that fail).
#include "support/work_memory.h"

#include <cstdlib>

namespace {

struct FailureWindow {
    bool active = false;
    long seen = 0;
    long failFrom = 0;
    long failCount = -1;
};

thread_local FailureWindow tWindow;

}  // namespace

void *WorkAlloc(std::size_t bytes) {
    if (bytes == 0) return nullptr;
    if (tWindow.active) {
        long number = tWindow.seen++;
        if (number >= tWindow.failFrom &&
            (tWindow.failCount < 0 || number < tWindow.failFrom + tWindow.failCount)) {
            return nullptr;
        }
    }
    return std::malloc(bytes);
}

void WorkFree(void *block) { std::free(block); }

AllocationFailureForTesting::AllocationFailureForTesting(long failFrom, long failCount) {
    tWindow = FailureWindow{true, 0, failFrom, failCount};
}

AllocationFailureForTesting::~AllocationFailureForTesting() { tWindow = FailureWindow{}; }

long AllocationFailureForTesting::Allocations() const { return tWindow.seen; }
