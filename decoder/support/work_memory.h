// Work memory of one call.
//
// Every buffer whose allocation may fail in a defined way is taken from here:
// the allocation never throws, it returns an empty pointer, and the caller
// follows the failure path it documents. The result list's array and data
// buffers come from WorkAlloc too, and NxPDF417DecodeFree gives them back with
// WorkFree. Tests make chosen allocations fail with AllocationFailureForTesting.
#pragma once

#include <cstddef>
#include <cstring>
#include <memory>
#include <type_traits>

// malloc-like; null on failure, on a size of 0 bytes, or when a test asked
// for this allocation to fail.
void *WorkAlloc(std::size_t bytes);
void WorkFree(void *block);

struct WorkDeleter {
    void operator()(void *block) const { WorkFree(block); }
};

template <typename T>
using WorkPtr = std::unique_ptr<T[], WorkDeleter>;

// count elements of a trivial type T, uninitialised; null when count is 0,
// when count * sizeof(T) overflows, or when the memory is not there.
template <typename T>
WorkPtr<T> AllocateWork(std::size_t count) {
    static_assert(std::is_trivial_v<T>, "work memory holds plain values");
    if (count == 0 || count > static_cast<std::size_t>(-1) / sizeof(T)) return WorkPtr<T>();
    return WorkPtr<T>(static_cast<T *>(WorkAlloc(count * sizeof(T))));
}

// As AllocateWork, every byte set to zero.
template <typename T>
WorkPtr<T> AllocateZeroed(std::size_t count) {
    WorkPtr<T> p = AllocateWork<T>(count);
    if (p) std::memset(static_cast<void *>(p.get()), 0, count * sizeof(T));
    return p;
}

// While it lives, on the thread that made it: the allocations numbered
// failFrom, failFrom + 1, ... (counting from 0) fail; with failCount set, only
// that many of them fail. Allocations() tells how many were asked for.
class AllocationFailureForTesting {
public:
    explicit AllocationFailureForTesting(long failFrom, long failCount = -1);
    ~AllocationFailureForTesting();
    AllocationFailureForTesting(const AllocationFailureForTesting &) = delete;
    AllocationFailureForTesting &operator=(const AllocationFailureForTesting &) = delete;
    long Allocations() const;
};
