// Work memory of one call.
//
// Every buffer whose allocation may fail in a defined way is taken from here:
// the allocation never throws, it returns an empty pointer, and the caller
// follows the failure path it documents. The result list's array and data
// buffers come from WorkAlloc too, and NxPDF417DecodeFree gives them back with
// WorkFree. Tests make chosen allocations fail with AllocationFailureForTesting.
//
// Blocks of kKeptBlockBytes and more are kept by the thread that asked for
// them: given back with WorkFree they wait for the thread's next request of
// a similar size instead of going back to the C library, so that a page
// decoded again and again does not map (and page-fault) its large planes
// afresh every call. Within a call, a smaller request may borrow a kept block
// the call has already used and given back (the cut-out of a symbol takes
// the memory the location has left), and a request that finds none may take
// a piece of the unused end of a block the call holds lent (the readers'
// lists past the cut-out), so that a first call touches fewer fresh pages. When the outermost decode call of the thread ends, the kept
// blocks that the last kKeptIdleCalls calls did not use are released, then
// more while the thread keeps over kKeptBytesBetweenCalls, and blocks still
// out become their holder's plain heap blocks. The thread's kept blocks are
// released when the thread ends. Blocks that leave the call (the result
// list) come from WorkAllocResult and are never kept blocks.
//
// Every allocation that fails during a decode call (WorkAlloc's empty pointer,
// std::bad_alloc caught in a stage, a failed nothrow new) is noted on the
// thread; the decode entry sees it when the call ends and reports the call as
// out of memory, so that no symbol is lost silently.
#pragma once

#include <cstddef>
#include <cstring>
#include <memory>
#include <type_traits>

// malloc-like; null on failure, on a size of 0 bytes, or when a test asked
// for this allocation to fail. A failure (not a size of 0) is noted.
// filled: how many bytes from the start the caller is about to write. When
// the block is newly taken from the system allocator, those pages are
// brought in with one request instead of a page fault each (a kept block
// taken again already has its pages).
void *WorkAlloc(std::size_t bytes, std::size_t filled = 0);
void WorkFree(void *block);
// For blocks that outlive the call (the result list's array, the entries'
// data and details): as WorkAlloc, but never one of the thread's kept
// blocks, so that any thread may give it back with WorkFree.
void *WorkAllocResult(std::size_t bytes, std::size_t filled = 0);

// Blocks of at least this many bytes are kept per thread between calls.
constexpr std::size_t kKeptBlockBytes = 64 * 1024;
// A waiting block that this many outermost calls in a row have not used is
// released when the last of them ends: a thread that decodes pages of a few
// sizes in turn keeps the blocks of each, and one that has gone on to other
// pages gives up the blocks of the earlier ones.
constexpr int kKeptIdleCalls = 4;
// What a thread keeps between calls is at most this many bytes of blocks
// waiting for its next call: when a call ends with more, the waiting blocks
// unused the longest, and the largest among those, are released until the
// rest is within it. Every block of
// a page of up to about 20 million pixels (an A4 page at 300 dpi, 2480 x
// 3508, keeps about 30 MB) fits, so repeated pages of one such size keep
// all their blocks; of a larger page the thread keeps the smaller blocks
// (after a 4960 x 7016 page, the page plane) and maps the others afresh on
// its next call.
constexpr std::size_t kKeptBytesBetweenCalls = std::size_t{64} << 20;
// A request of at least this many bytes (and below kKeptBlockBytes) made
// during a decode call may borrow a kept block that the same call has used
// and given back, instead of touching fresh memory.
constexpr std::size_t kBorrowBytes = 4 * 1024;

struct WorkDeleter {
    void operator()(void *block) const { WorkFree(block); }
};

template <typename T>
using WorkPtr = std::unique_ptr<T[], WorkDeleter>;

// Registers release to run once when the calling thread ends, after the
// thread's C++ thread-local objects are destroyed and before its kept blocks
// are released: for per-thread areas kept between calls. A function is
// registered once however often it is given. False when the thread's few
// slots are taken (the area is then not released).
bool ReleaseAtThreadEnd(void (*release)());

// Notes that an allocation failed on this thread (for the stages that catch
// std::bad_alloc or use a nothrow new).
void NoteAllocationFailure();

// Notes it and shows "alloc mem error", once per decode call (every time
// outside one).
void ReportAllocationFailure();

// True inside a decode call on this thread once an allocation of the call
// has failed: the call ends as out of memory, so a stage tries no further
// reading.
bool AllocationFailedInCall();

// count elements of a trivial type T, uninitialised; null when count is 0,
// when count * sizeof(T) overflows (noted as a failure), or when the memory
// is not there.
// filledCount: as WorkAlloc's filled, in elements.
template <typename T>
WorkPtr<T> AllocateWork(std::size_t count, std::size_t filledCount = 0) {
    static_assert(std::is_trivial_v<T>, "work memory holds plain values");
    if (count == 0) return WorkPtr<T>();
    if (count > static_cast<std::size_t>(-1) / sizeof(T)) {
        NoteAllocationFailure();
        return WorkPtr<T>();
    }
    const std::size_t filled = filledCount < count ? filledCount : count;
    return WorkPtr<T>(static_cast<T *>(WorkAlloc(count * sizeof(T), filled * sizeof(T))));
}

// As AllocateWork, every byte set to zero.
template <typename T>
WorkPtr<T> AllocateZeroed(std::size_t count) {
    WorkPtr<T> p = AllocateWork<T>(count);
    if (p) std::memset(static_cast<void *>(p.get()), 0, count * sizeof(T));
    return p;
}

// One decode call on this thread, for as long as it lives (calls nest: a
// file decode runs a page decode for each page). The outermost one starts
// with no failure noted and, when it ends, settles the kept blocks.
// pageDecode marks the body of a page decode (see InPageDecodeForTesting).
class WorkCall {
public:
    explicit WorkCall(bool pageDecode = false);
    ~WorkCall();
    WorkCall(const WorkCall &) = delete;
    WorkCall &operator=(const WorkCall &) = delete;
    // True when an allocation failed since the outermost call began.
    bool AllocationFailed() const;

private:
    bool pageDecode_;
};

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

// For a test's replacement of operator new: counts one allocation in the
// window of AllocationFailureForTesting and tells whether it is to fail.
bool NextAllocationFailsForTesting();
// True inside the body of a page decode (NxPDF417Decode) on this thread.
bool InPageDecodeForTesting();
// The number of blocks this thread keeps now (lent out or waiting), and
// their bytes (as mapped or allocated: at least what they hold resident).
std::size_t KeptBlocksForTesting(std::size_t *bytes = nullptr);
