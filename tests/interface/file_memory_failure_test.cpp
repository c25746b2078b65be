// Memory of whole file decodes: every single allocation of a decode through
// NxPDF417DecodeFromFile -- the page reader, libtiff, Leptonica, libpng,
// libjpeg, the decoder -- made to fail in turn, each in a fresh child process
// whose first call it is (so that the first use of every per-thread and
// per-process state is among them). Each run ends with every symbol, or as
// out of memory (768, "alloc mem error" once, the entries a part of the
// normal decode's in page order), or with the file's page not read (0) where
// the failure cannot be told apart from a damaged file; never as a success
// with symbols missing, and never with a crash in our code. A crash inside a
// dependency is counted with its site and reported, not failed.
//
// This program interposes malloc, calloc, realloc and the aligned forms for
// every library of the process; the sanitizer build, whose runtime owns
// them, leaves it out.
#include <dlfcn.h>
#include <execinfo.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <ucontext.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "NxImageRW.h"
#include "NxPDF417Decode.h"
#include "support/test_images.h"

extern "C" {
void *__libc_malloc(size_t bytes);
void *__libc_calloc(size_t count, size_t bytes);
void *__libc_realloc(void *block, size_t bytes);
void *__libc_memalign(size_t alignment, size_t bytes);
}

namespace {

// The failure window of this thread: allocation number tFailAt fails.
__thread bool tArmed = false;
__thread long tSeen = 0;
__thread long tFailAt = -1;

bool NextFails() {
    if (!tArmed) return false;
    return tSeen++ == tFailAt;
}

}  // namespace

extern "C" void *malloc(size_t bytes) {
    if (NextFails()) {
        errno = ENOMEM;
        return nullptr;
    }
    return __libc_malloc(bytes);
}
extern "C" void *calloc(size_t count, size_t bytes) {
    if (NextFails()) {
        errno = ENOMEM;
        return nullptr;
    }
    return __libc_calloc(count, bytes);
}
extern "C" void *realloc(void *block, size_t bytes) {
    if (bytes != 0 && NextFails()) {
        errno = ENOMEM;
        return nullptr;
    }
    return __libc_realloc(block, bytes);
}
extern "C" int posix_memalign(void **out, size_t alignment, size_t bytes) {
    if (NextFails()) return ENOMEM;
    void *block = __libc_memalign(alignment, bytes);
    if (!block) return ENOMEM;
    *out = block;
    return 0;
}
extern "C" void *aligned_alloc(size_t alignment, size_t bytes) {
    if (NextFails()) {
        errno = ENOMEM;
        return nullptr;
    }
    return __libc_memalign(alignment, bytes);
}
extern "C" void *memalign(size_t alignment, size_t bytes) { return aligned_alloc(alignment, bytes); }

namespace {

// What a child reports through its pipe.
struct RunRecord {
    int32_t status = -1;
    uint32_t count = 0;
    long allocations = 0;
    int allocMem = 0;
    int other = 0;
    char texts[8][64] = {};  // the first entries' bytes
    // Crash: the signal and the object and function where it happened.
    int signal = 0;
    char site[200] = {};
    char reason[200] = {};  // the page reader's last reason
};

int gPipe = -1;
RunRecord gRecord;

bool IsSystemObject(const char *path) {
    return std::strstr(path, "/libc.so") || std::strstr(path, "/libstdc++") || std::strstr(path, "/libgcc_s") ||
           std::strstr(path, "linux-vdso");
}

// The crash site: the faulting instruction, or for an abort the first frame
// outside the C and C++ runtime.
void OnCrash(int signal, siginfo_t *, void *context) {
    gRecord.signal = signal;
    void *where = nullptr;
#if defined(__x86_64__)
    where = reinterpret_cast<void *>(static_cast<ucontext_t *>(context)->uc_mcontext.gregs[REG_RIP]);
#else
    (void)context;
#endif
    Dl_info info{};
    if (signal == SIGABRT || !where || (dladdr(where, &info) && info.dli_fname && IsSystemObject(info.dli_fname))) {
        void *frames[64];
        const int n = backtrace(frames, 64);
        for (int i = 1; i < n; ++i) {
            if (dladdr(frames[i], &info) && info.dli_fname && !IsSystemObject(info.dli_fname)) {
                where = frames[i];
                break;
            }
        }
    }
    if (where && dladdr(where, &info) && info.dli_fname) {
        const char *object = std::strrchr(info.dli_fname, '/');
        std::snprintf(gRecord.site, sizeof gRecord.site, "%s %s", object ? object + 1 : info.dli_fname,
                      info.dli_sname ? info.dli_sname : "?");
    } else {
        std::snprintf(gRecord.site, sizeof gRecord.site, "unknown");
    }
    if (write(gPipe, &gRecord, sizeof gRecord) != static_cast<ssize_t>(sizeof gRecord)) _exit(98);
    _exit(99);
}

void CountMessage(const char *text, void *) {
    ++(std::strcmp(text, "alloc mem error") == 0 ? gRecord.allocMem : gRecord.other);
}

// Decodes the file in a child process with allocation failAt failing (-1:
// none); the child's first call into the libraries is this one.
RunRecord RunInChild(const std::string &file, long failAt) {
    // NX_SWEEP_IN_PROCESS=k: allocation k fails in this process (for a debugger).
    if (const char *only = std::getenv("NX_SWEEP_IN_PROCESS")) {
        failAt = std::atol(only);
        NxDecodeParam param{0, 0, 0, 0, 0};
        NxDecodeResult list;
        NxPDF417DecodeInit(&list);
        tSeen = 0;
        tFailAt = failAt;
        tArmed = true;
        NxPDF417DecodeFromFile(file.c_str(), &param, &list);
        tArmed = false;
        std::_Exit(0);
    }
    int fds[2];
    if (pipe(fds) != 0) return RunRecord{};
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child == 0) {
        close(fds[0]);
        gPipe = fds[1];
        struct sigaction action {};
        action.sa_sigaction = &OnCrash;
        action.sa_flags = SA_SIGINFO;
        for (int s : {SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL}) sigaction(s, &action, nullptr);
        NxPDF417SetMessageHandler(&CountMessage, nullptr);
        NxDecodeParam param{0, 0, 0, 0, 0};
        NxDecodeResult list;
        NxPDF417DecodeInit(&list);
        tSeen = 0;
        tFailAt = failAt;
        tArmed = true;
        gRecord.status = NxPDF417DecodeFromFile(file.c_str(), &param, &list);
        tArmed = false;
        gRecord.allocations = tSeen;
        std::snprintf(gRecord.reason, sizeof gRecord.reason, "%s", NxImageRWLastReason());
        gRecord.count = list.count;
        for (uint32_t i = 0; i < list.count && i < 8; ++i) {
            std::snprintf(gRecord.texts[i], sizeof gRecord.texts[i], "%.*s", static_cast<int>(list.items[i].length),
                          reinterpret_cast<const char *>(list.items[i].data));
        }
        NxPDF417DecodeFree(&list);
        if (write(gPipe, &gRecord, sizeof gRecord) != static_cast<ssize_t>(sizeof gRecord)) _exit(98);
        _exit(0);
    }
    close(fds[1]);
    RunRecord record;
    record.status = -2;  // no record: the child ended some other way
    size_t got = 0;
    while (got < sizeof record) {
        const ssize_t n = read(fds[0], reinterpret_cast<char *>(&record) + got, sizeof record - got);
        if (n <= 0) break;
        got += static_cast<size_t>(n);
    }
    close(fds[0]);
    int how = 0;
    waitpid(child, &how, 0);
    if (got != sizeof record) {
        record = RunRecord{};
        record.status = -2;
        record.signal = WIFSIGNALED(how) ? WTERMSIG(how) : -WEXITSTATUS(how);
        std::snprintf(record.site, sizeof record.site, "no report from the child");
    }
    return record;
}

std::vector<std::string> Texts(const RunRecord &r) {
    std::vector<std::string> texts;
    for (uint32_t i = 0; i < r.count && i < 8; ++i) texts.emplace_back(r.texts[i]);
    return texts;
}

// Every allocation of the file's decode made to fail in turn; the outcomes
// counted and printed.
void SweepFile(const std::string &name, const std::vector<std::string> &symbols) {
    SCOPED_TRACE(name);
    const std::string file = FixturePath("imagerw/" + name);
    // The backtrace machinery is loaded before any child needs it.
    void *frame[1];
    backtrace(frame, 1);
    const RunRecord normal = RunInChild(file, -1);
    ASSERT_EQ(normal.status, NXPDF417_STATUS_OK);
    ASSERT_EQ(Texts(normal), symbols);
    ASSERT_GT(normal.allocations, 10);
    std::map<std::string, int> outcomes;
    long mostAllocations = 0;
    const long first = std::getenv("NX_SWEEP_FROM") ? std::atol(std::getenv("NX_SWEEP_FROM")) : 0;
    for (long k = first; k < normal.allocations; ++k) {
        SCOPED_TRACE("allocation " + std::to_string(k) + " of " + std::to_string(normal.allocations));
        const RunRecord r = RunInChild(file, k);
        const std::vector<std::string> texts = Texts(r);
        if (std::getenv("NX_SWEEP_VERBOSE")) {
            std::printf("%ld: status %d, %u symbols, %ld allocations, %d+%d messages, signal %d %s [%s]\n", k,
                        r.status, r.count, r.allocations, r.allocMem, r.other, r.signal, r.site, r.reason);
        }
        mostAllocations = std::max(mostAllocations, r.allocations);
        if (r.signal != 0) {
            const std::string site = r.site;
            // Our code is linked into this program.
            const bool ours = site.rfind("file_memory_failure_tests", 0) == 0 || site.rfind("libNx", 0) == 0;
            EXPECT_FALSE(ours) << "crash (signal " << r.signal << ") in our code: " << site;
            ++outcomes["crash in a dependency (signal " + std::to_string(r.signal) + "): " + site];
            continue;
        }
        // Every entry is one of the file's symbols, in page order.
        ASSERT_LE(texts.size(), symbols.size());
        EXPECT_EQ(texts, std::vector<std::string>(symbols.begin(), symbols.begin() + static_cast<long>(texts.size())));
        if (r.status == NXPDF417_STATUS_OK) {
            EXPECT_EQ(texts, symbols) << "a success with symbols missing";
            EXPECT_EQ(r.allocMem, 0);
            ++outcomes["1, every symbol"];
        } else if (r.status == NXPDF417_STATUS_NO_MEMORY) {
            // No message only for the merged list's array (the list empty).
            EXPECT_EQ(r.allocMem, k == 0 ? 0 : 1);
            ++outcomes["768, alloc mem error"];
        } else {
            // Only where the page reader cannot tell memory from a bad file.
            EXPECT_EQ(r.status, 0);
            EXPECT_EQ(r.allocMem, 0);
            ++outcomes["0, a page not read (" + std::to_string(texts.size()) + " symbols kept)"];
        }
    }
    std::printf("%s: %ld allocations in a normal decode (at most %ld in a failing one)\n", name.c_str(),
                normal.allocations, mostAllocations);
    for (const auto &[what, count] : outcomes) std::printf("  %5d  %s\n", count, what.c_str());
}

}  // namespace

TEST(FileMemoryFailures, EveryAllocationOfAThreePageTiffDecode) {
    SweepFile("pages.tif", {"TIFF page 1 grey", "TIFF page 2 colour", "TIFF page 3 fax"});
}

TEST(FileMemoryFailures, EveryAllocationOfAPngDecode) { SweepFile("grey.png", {"grey PNG"}); }

TEST(FileMemoryFailures, EveryAllocationOfAJpegDecode) { SweepFile("colour.jpg", {"colour JPEG"}); }
