// Memory of whole decode calls: how many blocks a call asks for, how many
// bytes, and how many minor page faults it takes, on the first call of the
// process and in steady state, with the processor time per call.
//
// The program counts allocations by standing in for malloc, calloc, realloc,
// aligned_alloc, posix_memalign and memalign itself (every caller in the
// process, the library and the C++ runtime's operator new included, reaches
// these definitions before the C library's) and passing each on to the C
// library's own entry points (__libc_malloc and friends). Only calls made on
// the measuring thread while a call is measured are counted. Page faults are
// the thread's minor faults (getrusage RUSAGE_THREAD) over the call.
//   build/bench/memory/memory_bench [rounds]
#include <malloc.h>
#include <sys/resource.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "bench_timing.h"
#include "pages.h"

extern "C" {
void *__libc_malloc(size_t);
void *__libc_calloc(size_t, size_t);
void *__libc_realloc(void *, size_t);
void *__libc_memalign(size_t, size_t);
void __libc_free(void *);
}

namespace {

struct Counts {
    long blocks = 0;
    unsigned long long bytes = 0;
};

thread_local bool tCounting = false;
thread_local Counts tCounts;

inline void Count(size_t bytes) {
    if (!tCounting) return;
    ++tCounts.blocks;
    tCounts.bytes += bytes;
}

}  // namespace

extern "C" {
void *malloc(size_t bytes) {
    Count(bytes);
    return __libc_malloc(bytes);
}
void *calloc(size_t count, size_t size) {
    Count(count * size);
    return __libc_calloc(count, size);
}
void *realloc(void *block, size_t bytes) {
    Count(bytes);
    return __libc_realloc(block, bytes);
}
void free(void *block) { __libc_free(block); }
void *memalign(size_t alignment, size_t bytes) {
    Count(bytes);
    return __libc_memalign(alignment, bytes);
}
void *aligned_alloc(size_t alignment, size_t bytes) {
    Count(bytes);
    return __libc_memalign(alignment, bytes);
}
int posix_memalign(void **out, size_t alignment, size_t bytes) {
    Count(bytes);
    void *block = __libc_memalign(alignment, bytes);
    if (!block) return ENOMEM;
    *out = block;
    return 0;
}
}

namespace {

// The process's resident memory, in MB (VmRSS).
double ResidentMb() {
    std::FILE *status = std::fopen("/proc/self/status", "r");
    if (!status) return -1;
    char line[256];
    double kb = -1;
    while (std::fgets(line, sizeof line, status))
        if (std::sscanf(line, "VmRSS: %lf kB", &kb) == 1) break;
    std::fclose(status);
    return kb / 1024;
}

long MinorFaults() {
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    return usage.ru_minflt;
}

struct CallMeasure {
    Counts counts;
    long faults = 0;
    double ms = 0;
    size_t symbols = 0;
    int32_t status = 0;
};

CallMeasure Measure(TestBitmap &bitmap) {
    NxImage image = bitmap.Image();
    NxDecodeParam param{0, 0, 0, 0, 0};
    NxDecodeResult list;
    NxPDF417DecodeInit(&list);
    CallMeasure m;
    tCounts = Counts{};
    const long faults = MinorFaults();
    const double start = ThreadCpuMs();
    tCounting = true;
    m.status = NxPDF417Decode(&image, &param, &list);
    tCounting = false;
    m.ms = ThreadCpuMs() - start;
    m.faults = MinorFaults() - faults;
    m.counts = tCounts;
    m.symbols = list.count;
    NxPDF417DecodeFree(&list);
    return m;
}

void Report(const char *name, const TestPage &page, int rounds) {
    TestBitmap bitmap = BitmapFromPlane(page.plane, 8);
    const CallMeasure first = Measure(bitmap);
    std::vector<CallMeasure> later;
    for (int i = 0; i < rounds; ++i) later.push_back(Measure(bitmap));
    auto median = [&](auto key) {
        std::vector<double> v;
        for (const CallMeasure &m : later) v.push_back(static_cast<double>(key(m)));
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    };
    std::printf("%s (%d x %d), status %d, %zu symbols\n", name, page.plane.width, page.plane.height, first.status,
                first.symbols);
    std::printf("  first call:   %6ld blocks %10.3f MB %7ld faults %9.2f ms\n", first.counts.blocks,
                first.counts.bytes / 1e6, first.faults, first.ms);
    std::printf("  steady (median of %d): %6.0f blocks %10.3f MB %7.0f faults %9.2f ms\n", rounds,
                median([](const CallMeasure &m) { return m.counts.blocks; }),
                median([](const CallMeasure &m) { return m.counts.bytes; }) / 1e6,
                median([](const CallMeasure &m) { return m.faults; }), median([](const CallMeasure &m) { return m.ms; }));
    std::printf("  resident after the calls: %.1f MB (the page and its bitmap: %.1f MB)\n", ResidentMb(),
                2.0 * page.plane.samples.size() / (1 << 20));
}

}  // namespace

int main(int argc, char **argv) {
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 9;

    TestPage small = BlankPage(640, 480);
    PlaceSymbol(small, "ticket", 0, 320, 240);
    Report("640 x 480, one symbol", small, rounds * 4);

    TestPage a4 = BlankPage(2480, 3508);
    PlaceSymbol(a4, "text", 0, 800, 700);
    Report("A4 at 300 dpi, one symbol", a4, rounds);

    TestPage large = BlankPage(4960, 7016);
    PlaceSymbol(large, "text", 0, 1600, 1400);
    Report("4960 x 7016, one symbol", large, std::max(3, rounds / 3));
    return 0;
}
