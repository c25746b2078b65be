// Non-throwing allocation over malloc, with a per-thread failure switch for
// tests (a counter of allocations and a window of numbers that fail), a
// per-thread note of failed allocations, and a per-thread set of kept large
// blocks.
//
// The kept blocks are a small table of the thread's large blocks, each with
// its capacity and whether it is lent out. A request of kKeptBlockBytes or
// more takes the smallest waiting block that holds it without having been
// made for more than twice its size, or else a new block that joins the
// table (a full table evicts a waiting block first; with none waiting the
// new block stays a plain one). A request from kBorrowBytes up to
// kKeptBlockBytes inside a decode call first looks for a waiting block that
// the call has used already (lent before, given back since) and that came
// from malloc: the smallest that holds it is lent again. A block the call
// has not used is never borrowed, so borrowing keeps no block for the next
// call that would not have been kept anyway. Any smaller request inside a
// call that finds no such block is then served from the unused end of a
// block that the call holds lent for less than its capacity (the cut-out of
// a symbol in the block the location has left), up to kTailSlots at once:
// on a first call that end has mostly been touched already, where fresh
// heap memory would be faulted in page by page. Such a piece goes back with
// WorkFree; a block with pieces out is neither lent again nor released until
// they are all back. WorkFree of a lent block makes
// it wait again; any other block goes back to free. When the outermost call
// ends, the waiting blocks that it and the calls before it, kKeptIdleCalls
// in all, did not use are released, and then, while the thread holds more
// than kKeptBytesBetweenCalls, the waiting ones unused the longest and the
// largest among those. In a sanitizer build a
// waiting block, and the part of a lent block beyond the request, are
// poisoned, so that a use after WorkFree or past the end is still caught.
//
// A kept block of kHugeBlockBytes (512 KB) or more is mapped on its own,
// aligned to and sized in 2 MB steps, and offered to the system for large
// pages: the first touch of such a page brings 2 MB at once instead of 512
// faults of 4 KB, which is most of a large page's first decode on some
// machines. Such a block never leaves the table while the thread lives
// (WorkFree on the thread makes it wait again); where the mapping is not
// there, the block comes from malloc as any other. Sanitizer builds keep to
// malloc.
#include "support/work_memory.h"

#include <pthread.h>

#include <cstdint>
#include <cstdlib>

#if defined(__linux__) && !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
#include <sys/mman.h>
#if defined(MADV_HUGEPAGE)
#define NX_HUGE_BLOCKS 1
#endif
#if defined(MADV_POPULATE_WRITE)
#define NX_POPULATE 1
#endif
#endif

#include "support/error_message.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#define NX_POISON(p, n) ASAN_POISON_MEMORY_REGION((p), (n))
#define NX_UNPOISON(p, n) ASAN_UNPOISON_MEMORY_REGION((p), (n))
#else
#define NX_POISON(p, n) ((void)(p), (void)(n))
#define NX_UNPOISON(p, n) ((void)(p), (void)(n))
#endif

namespace {

constexpr int kKeptSlots = 32;
constexpr int kTailSlots = 16;
// Pieces start where malloc would align them.
constexpr std::size_t kTailAlign = alignof(std::max_align_t);
constexpr int kThreadEndSlots = 8;
// Kept blocks of this size and more are mapped for large pages: one large
// page costs less than faulting in a quarter of it in small pages.
constexpr std::size_t kHugeBlockBytes = std::size_t{512} << 10;
constexpr std::size_t kHugePage = std::size_t{2} << 20;

struct KeptBlock {
    unsigned char *block;
    std::size_t capacity;
    bool lent;
    bool used;    // lent during the current outermost call
    bool mapped;  // from MapHugeBlock, capacity bytes
    std::size_t asked;  // the request it was made for (below capacity when mapped)
    int idle;           // outermost calls in a row that ended without using it
    std::size_t lentBytes;  // the request it is (or was last) lent for
    std::size_t tailTop;    // the end of the highest piece lent from its unused end; 0: none
    int tails;              // pieces of it lent out
};

// A piece lent from the unused end of a kept block.
struct TailPiece {
    unsigned char *at;
    unsigned char *block;  // the kept block it lies in
    std::size_t end;       // offset of its end in that block
};

// A block of at least bytes, aligned to and sized in large pages, offered to
// the system for large pages; null when the mapping fails. *capacity is the
// mapped size.
void *MapHugeBlock(std::size_t bytes, std::size_t *capacity) {
#if defined(NX_HUGE_BLOCKS)
    if (bytes > SIZE_MAX - 2 * kHugePage) return nullptr;
    const std::size_t size = (bytes + kHugePage - 1) / kHugePage * kHugePage;
    void *map = mmap(nullptr, size + kHugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (map == MAP_FAILED) return nullptr;
    const auto start = reinterpret_cast<uintptr_t>(map);
    const uintptr_t aligned = (start + kHugePage - 1) / kHugePage * kHugePage;
    if (aligned > start) munmap(map, aligned - start);
    const uintptr_t end = aligned + size;
    if (start + size + kHugePage > end) munmap(reinterpret_cast<void *>(end), start + size + kHugePage - end);
    madvise(reinterpret_cast<void *>(aligned), size, MADV_HUGEPAGE);
    *capacity = size;
    return reinterpret_cast<void *>(aligned);
#else
    (void)bytes;
    (void)capacity;
    return nullptr;
#endif
}

void ReleaseBlock(const KeptBlock &k) {
#if defined(NX_HUGE_BLOCKS)
    if (k.mapped) {
        munmap(k.block, k.capacity);
        return;
    }
#endif
    std::free(k.block);
}

// Trivially destructible, so that it stays usable while other thread-local
// objects are destroyed at the thread's end.
struct ThreadWork {
    // The failure window of AllocationFailureForTesting.
    bool windowActive;
    long seen;
    long failFrom;
    long failCount;
    // Decode calls running on the thread, and what happened in them.
    int calls;
    int pageCalls;
    bool failed;
    bool reported;
    // Kept blocks; closed once the thread has released them.
    bool closed;
    // True once the thread's first outermost decode call has ended.
    bool settled;
    // What runs when the thread ends; armed once the thread has asked.
    bool endArmed;
    int endCount;
    void (*ends[kThreadEndSlots])();
    int keptCount;
    KeptBlock kept[kKeptSlots];
    int tailCount;
    TailPiece tailPieces[kTailSlots];
};

thread_local ThreadWork tWork;

// Brings in the pages that the first filled bytes of a new block of bytes
// bytes reach (those lying wholly inside the block) at once, where the
// system can: one request costs much less than a fault for each page on
// first touch. Only during the thread's first decode call, whose blocks are
// most likely fresh memory; later calls mostly get back memory the thread
// has used, where the request would only walk pages that are there. A
// system without the request leaves the pages to be faulted in.
// room: the bytes from block on that are the caller's to touch (a piece of
// a kept block may bring in the page its end lies in).
void Populate(void *block, std::size_t bytes, std::size_t filled, std::size_t room = 0) {
#if defined(NX_POPULATE)
    if (tWork.settled || filled == 0) return;
    constexpr uintptr_t kPage = 4096;
    const auto at = reinterpret_cast<uintptr_t>(block);
    const uintptr_t start = (at + kPage - 1) & ~(kPage - 1);
    const uintptr_t reach = (at + filled + kPage - 1) & ~(kPage - 1);
    const uintptr_t inside = (at + (room > bytes ? room : bytes)) & ~(kPage - 1);
    const uintptr_t end = reach < inside ? reach : inside;
    if (end > start + kPage) madvise(reinterpret_cast<void *>(start), end - start, MADV_POPULATE_WRITE);
#else
    (void)block;
    (void)bytes;
    (void)filled;
    (void)room;
#endif
}

// Brings in the stack pages that the stages' frames reach below the
// caller's, at once, during the thread's first decode call (as Populate
// does for new blocks). Pages already there cost nothing; where the range
// is not all mapped (a main thread's stack that has not grown so far) the
// request does nothing and the pages are faulted in as they are reached.
// The reach covers the deepest the first call of a page with one to three
// symbols, or a sheet of sixty, goes (about 7 KB, the threshold's frames
// under the reader's): a page more would mostly be brought in for nothing.
__attribute__((noinline)) void PopulateStack() {
#if defined(NX_POPULATE)
    if (tWork.settled) return;
    constexpr uintptr_t kPage = 4096;
    constexpr uintptr_t kReach = 8 * 1024;
    volatile char here = 0;
    const uintptr_t top = reinterpret_cast<uintptr_t>(&here) & ~(kPage - 1);
    if (top <= kReach) return;
    madvise(reinterpret_cast<void *>(top - kReach), kReach, MADV_POPULATE_WRITE);
#endif
}

// The end of a thread: the functions registered with ReleaseAtThreadEnd,
// the last first, then the thread's waiting blocks. Blocks lent out then
// belong to their holders, who give them back with WorkFree (free); the
// thread keeps no block after this.
void ThreadEnds() {
    tWork.endArmed = false;
    while (tWork.endCount > 0) tWork.ends[--tWork.endCount]();
    for (int i = 0; i < tWork.keptCount; ++i) {
        KeptBlock &k = tWork.kept[i];
        if (k.lent || k.tails > 0) continue;
        NX_UNPOISON(k.block, k.capacity);
        ReleaseBlock(k);
    }
    tWork.keptCount = 0;
    tWork.closed = true;
}

// The thread's end is seen through a key of the threads library: its value
// is set once the thread has something to release, and its destructor runs
// when the thread ends, after the thread's C++ thread-local objects are
// gone. Setting a key costs a first call far less than a thread-local
// object with a destructor would on its first use. The key is made once per
// process. The shared library stays loaded once loaded (it is linked so),
// so the key's destructor is there for every thread that ends; when the
// process ends, the ending thread releases what it holds, as the other
// threads do when they end.
pthread_key_t gThreadEndKey;
pthread_once_t gThreadEndOnce = PTHREAD_ONCE_INIT;
bool gThreadEndKeyMade = false;

void ThreadEndsFromKey(void *) { ThreadEnds(); }

void MakeThreadEndKey() { gThreadEndKeyMade = pthread_key_create(&gThreadEndKey, ThreadEndsFromKey) == 0; }

struct ThreadEndKeyOwner {
    ~ThreadEndKeyOwner() {
        if (tWork.endArmed) ThreadEnds();
        if (gThreadEndKeyMade) pthread_key_delete(gThreadEndKey);
        gThreadEndKeyMade = false;
    }
} gThreadEndKeyOwner;

// Where no key could be made: a thread-local object whose destructor does
// the same.
struct ThreadEndObject {
    bool armed = false;
    ~ThreadEndObject() {
        if (armed) ThreadEnds();
    }
};

thread_local ThreadEndObject tThreadEndObject;

void ArmThreadEnd() {
    if (tWork.endArmed) return;
    tWork.endArmed = true;
    pthread_once(&gThreadEndOnce, MakeThreadEndKey);
    if (gThreadEndKeyMade && pthread_setspecific(gThreadEndKey, &tWork) == 0) return;
    tThreadEndObject.armed = true;
}

bool WindowSaysFail() {
    if (!tWork.windowActive) return false;
    const long number = tWork.seen++;
    return number >= tWork.failFrom && (tWork.failCount < 0 || number < tWork.failFrom + tWork.failCount);
}

void RemoveKept(int i) {
    tWork.kept[i] = tWork.kept[tWork.keptCount - 1];
    --tWork.keptCount;
}

void *TakeKept(std::size_t bytes) {
    int best = -1;
    for (int i = 0; i < tWork.keptCount; ++i) {
        const KeptBlock &k = tWork.kept[i];
        if (k.lent || k.tails > 0 || k.capacity < bytes || k.asked / 2 > bytes) continue;
        if (best < 0 || k.capacity < tWork.kept[best].capacity) best = i;
    }
    if (best < 0) return nullptr;
    KeptBlock &k = tWork.kept[best];
    k.lent = true;
    k.used = true;
    k.lentBytes = bytes;
    NX_UNPOISON(k.block, bytes);
    return k.block;
}

// A waiting block that the current call has used, for a smaller request:
// the smallest that holds it; null when there is none. Mapped blocks are not
// lent this way: a block from malloc stays a plain heap block for whoever
// holds it.
void *BorrowKept(std::size_t bytes) {
    int best = -1;
    for (int i = 0; i < tWork.keptCount; ++i) {
        const KeptBlock &k = tWork.kept[i];
        if (k.lent || k.tails > 0 || !k.used || k.mapped || k.capacity < bytes) continue;
        if (best < 0 || k.capacity < tWork.kept[best].capacity) best = i;
    }
    if (best < 0) return nullptr;
    KeptBlock &k = tWork.kept[best];
    k.lent = true;
    k.lentBytes = bytes;
    NX_UNPOISON(k.block, bytes);
    return k.block;
}

// A piece of bytes from the unused end of a block that the current call
// holds lent: the first block whose end past its request and the pieces
// already lent from it holds it; null when there is none or every piece
// slot is taken.
void *LendTail(std::size_t bytes, std::size_t *room) {
    if (tWork.tailCount == kTailSlots) return nullptr;
    for (int i = 0; i < tWork.keptCount; ++i) {
        KeptBlock &k = tWork.kept[i];
        if (!k.lent || !k.used) continue;
        const std::size_t end = k.tailTop > k.lentBytes ? k.tailTop : k.lentBytes;
        const std::size_t start = (end + kTailAlign - 1) / kTailAlign * kTailAlign;
        if (start > k.capacity || k.capacity - start < bytes) continue;
        unsigned char *at = k.block + start;
        tWork.tailPieces[tWork.tailCount++] = TailPiece{at, k.block, start + bytes};
        k.tailTop = start + bytes;
        ++k.tails;
        NX_UNPOISON(at, bytes);
        *room = k.capacity - start;
        return at;
    }
    return nullptr;
}

// Takes back a piece lent by LendTail; false when block is no such piece.
bool ReturnTail(void *block) {
    for (int t = 0; t < tWork.tailCount; ++t) {
        if (tWork.tailPieces[t].at != block) continue;
        const TailPiece piece = tWork.tailPieces[t];
        tWork.tailPieces[t] = tWork.tailPieces[--tWork.tailCount];
        for (int i = 0; i < tWork.keptCount; ++i) {
            KeptBlock &k = tWork.kept[i];
            if (k.block != piece.block) continue;
            --k.tails;
            // The end falls back to the highest piece still out of this block.
            std::size_t top = 0;
            for (int u = 0; u < tWork.tailCount; ++u)
                if (tWork.tailPieces[u].block == k.block && tWork.tailPieces[u].end > top) top = tWork.tailPieces[u].end;
            k.tailTop = top;
            NX_POISON(piece.at, piece.end - static_cast<std::size_t>(piece.at - k.block));
            break;
        }
        return true;
    }
    return false;
}

// Makes room for one more entry in the table by releasing a waiting block
// when it is full; false when every entry is lent out.
bool RoomInKept() {
    if (tWork.keptCount < kKeptSlots) return true;
    for (int i = 0; i < tWork.keptCount; ++i) {
        if (tWork.kept[i].lent || tWork.kept[i].tails > 0) continue;
        NX_UNPOISON(tWork.kept[i].block, tWork.kept[i].capacity);
        ReleaseBlock(tWork.kept[i]);
        RemoveKept(i);
        return true;
    }
    return false;
}

// Enters a new block of capacity bytes, lent out, into the table if there is
// room (made by releasing a waiting block when the table is full).
void EnterKept(void *block, std::size_t capacity, bool mapped = false, std::size_t asked = 0) {
    // An entry of the same address is stale: its block was lent out and then
    // released by another thread with free.
    for (int i = 0; i < tWork.keptCount; ++i) {
        if (tWork.kept[i].block == block) {
            RemoveKept(i);
            break;
        }
    }
    if (!RoomInKept()) return;
    tWork.kept[tWork.keptCount++] = KeptBlock{static_cast<unsigned char *>(block), capacity, true, true, mapped,
                                               mapped ? asked : capacity, 0, mapped ? asked : capacity, 0, 0};
}

// Releases waiting blocks, those unused the longest first and among them
// the largest, until the thread keeps at most kKeptBytesBetweenCalls bytes
// (blocks lent out count too, and stay).
void BoundKept() {
    std::size_t total = 0;
    for (int i = 0; i < tWork.keptCount; ++i) total += tWork.kept[i].capacity;
    while (total > kKeptBytesBetweenCalls) {
        int first = -1;
        for (int i = 0; i < tWork.keptCount; ++i) {
            const KeptBlock &k = tWork.kept[i];
            if (k.lent || k.tails > 0) continue;
            const KeptBlock *f = first < 0 ? nullptr : &tWork.kept[first];
            if (!f || k.idle > f->idle || (k.idle == f->idle && k.capacity > f->capacity)) first = i;
        }
        if (first < 0) return;
        total -= tWork.kept[first].capacity;
        NX_UNPOISON(tWork.kept[first].block, tWork.kept[first].capacity);
        ReleaseBlock(tWork.kept[first]);
        RemoveKept(first);
    }
}

// Settles the table when the outermost call ends: blocks still lent pass to
// their holders, waiting blocks that kKeptIdleCalls calls in a row (this
// one the last) did not use are released, and what is left is bounded.
void SettleKept() {
    tWork.settled = true;
    for (int i = 0; i < tWork.keptCount;) {
        KeptBlock &k = tWork.kept[i];
        k.idle = k.used ? 0 : k.idle + 1;
        if (k.lent && !k.mapped && k.tails == 0) {
            NX_UNPOISON(k.block, k.capacity);
            RemoveKept(i);
        } else if (!k.lent && k.tails == 0 && k.idle >= kKeptIdleCalls) {
            NX_UNPOISON(k.block, k.capacity);
            ReleaseBlock(k);
            RemoveKept(i);
        } else {
            k.used = false;
            ++i;
        }
    }
    BoundKept();
}

}  // namespace

void *WorkAlloc(std::size_t bytes, std::size_t filled) {
    if (bytes == 0) return nullptr;
    if (filled > bytes) filled = bytes;
    if (WindowSaysFail()) {
        NoteAllocationFailure();
        return nullptr;
    }
    const bool keep = bytes >= kKeptBlockBytes && !tWork.closed;
    if (!keep && tWork.calls > 0) {
        if (bytes >= kBorrowBytes) {
            if (void *block = BorrowKept(bytes)) return block;
        }
        std::size_t room = 0;
        if (void *piece = LendTail(bytes, &room)) {
            Populate(piece, bytes, filled, room);
            return piece;
        }
    }
    if (keep) {
        ArmThreadEnd();  // the thread's kept blocks are released at its end
        if (void *block = TakeKept(bytes)) return block;
        std::size_t capacity = 0;
        if (bytes >= kHugeBlockBytes && RoomInKept()) {
            if (void *block = MapHugeBlock(bytes, &capacity)) {
                EnterKept(block, capacity, true, bytes);
                Populate(block, capacity, filled);
                return block;
            }
        }
    }
    void *block = std::malloc(bytes);
    if (!block) {
        NoteAllocationFailure();
        return nullptr;
    }
    if (keep) EnterKept(block, bytes);
    Populate(block, bytes, filled);
    return block;
}

void *WorkAllocResult(std::size_t bytes, std::size_t filled) {
    if (bytes == 0) return nullptr;
    if (WindowSaysFail()) {
        NoteAllocationFailure();
        return nullptr;
    }
    void *block = std::malloc(bytes);
    if (!block) {
        NoteAllocationFailure();
        return nullptr;
    }
    Populate(block, bytes, filled < bytes ? filled : bytes);
    return block;
}

void WorkFree(void *block) {
    if (!block) return;
    if (tWork.tailCount > 0 && ReturnTail(block)) return;
    for (int i = 0; i < tWork.keptCount; ++i) {
        KeptBlock &k = tWork.kept[i];
        if (k.block != block || !k.lent) continue;
        k.lent = false;
        // Pieces still out of its end stay usable.
        NX_POISON(k.block, k.tails > 0 ? (k.lentBytes + kTailAlign - 1) / kTailAlign * kTailAlign : k.capacity);
        return;
    }
    std::free(block);
}

bool ReleaseAtThreadEnd(void (*release)()) {
    for (int i = 0; i < tWork.endCount; ++i)
        if (tWork.ends[i] == release) return true;
    if (tWork.endCount == kThreadEndSlots) return false;
    tWork.ends[tWork.endCount++] = release;
    ArmThreadEnd();
    return true;
}

void NoteAllocationFailure() { tWork.failed = true; }

void ReportAllocationFailure() {
    NoteAllocationFailure();
    if (tWork.calls > 0) {
        if (tWork.reported) return;
        tWork.reported = true;
    }
    ShowErrorMessage("alloc mem error");
}

WorkCall::WorkCall(bool pageDecode) : pageDecode_(pageDecode) {
    if (tWork.calls++ == 0) {
        tWork.failed = false;
        tWork.reported = false;
        PopulateStack();
    }
    if (pageDecode_) ++tWork.pageCalls;
}

WorkCall::~WorkCall() {
    if (pageDecode_) --tWork.pageCalls;
    if (--tWork.calls == 0) SettleKept();
}

bool WorkCall::AllocationFailed() const { return tWork.failed; }

bool AllocationFailedInCall() { return tWork.calls > 0 && tWork.failed; }

AllocationFailureForTesting::AllocationFailureForTesting(long failFrom, long failCount) {
    tWork.windowActive = true;
    tWork.seen = 0;
    tWork.failFrom = failFrom;
    tWork.failCount = failCount;
}

AllocationFailureForTesting::~AllocationFailureForTesting() {
    tWork.windowActive = false;
    tWork.seen = 0;
    tWork.failFrom = 0;
    tWork.failCount = -1;
}

long AllocationFailureForTesting::Allocations() const { return tWork.seen; }

bool NextAllocationFailsForTesting() { return WindowSaysFail(); }

bool InPageDecodeForTesting() { return tWork.pageCalls > 0; }

std::size_t KeptBlocksForTesting(std::size_t *bytes) {
    std::size_t total = 0;
    for (int i = 0; i < tWork.keptCount; ++i) total += tWork.kept[i].capacity;
    if (bytes) *bytes = total;
    return static_cast<std::size_t>(tWork.keptCount);
}
