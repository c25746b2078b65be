/* An allocator that fails one chosen allocation of a process, for the
 * allocation-failure test of pdf417decode (loaded with LD_PRELOAD).
 *   NX_FAIL_ALLOCATION=k     malloc, calloc, realloc, aligned_alloc,
 *                            posix_memalign and memalign call number k
 *                            (from 1, counted over all threads once the
 *                            library is set up) returns null; 0: none
 *   NX_ALLOCATION_COUNT=FILE the number of calls is written there at exit
 *   NX_CRASH_TRACE=FILE      on SIGSEGV, SIGBUS, SIGFPE, SIGILL or SIGABRT,
 *                            the call stack (module(function+offset) lines)
 *                            is written there before the signal ends the
 *                            process as it would have
 * The calls go on to glibc's own entry points (__libc_malloc and friends). */
#define _GNU_SOURCE
#include <errno.h>
#include <execinfo.h>
#include <fcntl.h>
#include <signal.h>
#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

void *__libc_malloc(size_t);
void *__libc_calloc(size_t, size_t);
void *__libc_realloc(void *, size_t);
void *__libc_memalign(size_t, size_t);

static atomic_long calls;
static long failing;
static int armed;
static char countFile[512];
static int traceFd = -1;

static int Fails(void) {
    if (!armed) return 0;
    long n = atomic_fetch_add(&calls, 1) + 1;
    return n == failing;
}

void *malloc(size_t size) { return Fails() ? (errno = ENOMEM, NULL) : __libc_malloc(size); }
void *calloc(size_t n, size_t size) { return Fails() ? (errno = ENOMEM, NULL) : __libc_calloc(n, size); }
void *realloc(void *p, size_t size) { return Fails() ? (errno = ENOMEM, NULL) : __libc_realloc(p, size); }
void *memalign(size_t a, size_t size) { return Fails() ? (errno = ENOMEM, NULL) : __libc_memalign(a, size); }
void *aligned_alloc(size_t a, size_t size) { return memalign(a, size); }
int posix_memalign(void **out, size_t a, size_t size) {
    if (Fails()) return ENOMEM;
    void *p = __libc_memalign(a, size);
    if (!p) return ENOMEM;
    *out = p;
    return 0;
}

static void Crashed(int sig) {
    void *frames[64];
    int n = backtrace(frames, 64);
    if (traceFd >= 0) {
        backtrace_symbols_fd(frames, n, traceFd);
        close(traceFd);
    }
    signal(sig, SIG_DFL);
    raise(sig);
}

static void WriteCount(void) {
    armed = 0;
    if (!countFile[0]) return;
    int fd = open(countFile, O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0) return;
    char text[32];
    int len = snprintf(text, sizeof text, "%ld\n", atomic_load(&calls));
    if (write(fd, text, (size_t)len) < 0) {}
    close(fd);
}

__attribute__((constructor)) static void SetUp(void) {
    const char *k = getenv("NX_FAIL_ALLOCATION");
    failing = k ? atol(k) : 0;
    const char *count = getenv("NX_ALLOCATION_COUNT");
    if (count) snprintf(countFile, sizeof countFile, "%s", count);
    const char *trace = getenv("NX_CRASH_TRACE");
    if (trace) {
        traceFd = open(trace, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        void *frames[2];
        backtrace(frames, 2); /* loads the unwinder now, not in the handler */
        const int signals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
        for (size_t i = 0; i < sizeof signals / sizeof signals[0]; ++i) signal(signals[i], Crashed);
    }
    atexit(WriteCount);
    armed = 1;
}
