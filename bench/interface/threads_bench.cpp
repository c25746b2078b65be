// Pages per second of NxPDF417Decode with 1, 2 and 4 threads, each thread
// decoding pages of its own (a copy of the bitmap each, the calls' lists
// freed as they come) for a fixed wall-clock time after one untimed call.
// Pages: 470 x 115 with one symbol, 640 x 480 with one symbol, 1600 x 1200
// with three, an A4 page at 300 dpi with one symbol (the threads take the
// pages in turn, each from its own place in the round). The ratio to one
// thread is the scaling: on a machine with two idle cores, two threads
// should give nearly twice one thread's pages. The load average before the
// run and the processor seconds per wall second of the whole process are
// printed beside the figures: a busy machine shows as a load above the
// thread count and as fewer busy cores. The processor time per page shows
// contention between the threads (locks, page faults, shared lines) even on
// a busy machine: without any it stays as with one thread. The page faults a
// page (of the whole process, in the timed run) show blocks mapped afresh.
// To tell the machine from the library, run the same loop in two processes
// of one thread each at once, and one thread pinned to each core: cores of a
// virtual machine need not be equally fast, so the ratio to one thread
// depends on the core that thread ran on. --per-core does the latter: each
// round runs one thread on each core in turn, then as many threads as cores
// unpinned, and gives their pages a second against the mean of one core
// (all cores used fully: the sum of what each gives alone, a ratio of the
// core count).
//
//   threads_bench [--seconds S] [--threads 1,2,4] [--page small|640|three|a4|mix|NAME,NAME...] [--repeat N]
//   threads_bench --per-core [--seconds S] [--page ...] [--repeat N]
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "pages.h"

namespace {

struct Page {
    std::string name;
    TestPage page;
};

// which: one page's name, a list of names (small,a4), or mix (all four).
bool Wants(const std::string &which, const char *name) {
    if (which == "mix") return true;
    const std::size_t n = std::strlen(name);
    for (std::size_t at = 0; at <= which.size();) {
        std::size_t end = which.find(',', at);
        if (end == std::string::npos) end = which.size();
        if (end - at == n && which.compare(at, n, name) == 0) return true;
        at = end + 1;
    }
    return false;
}

std::vector<Page> BuildPages(const std::string &which) {
    std::vector<Page> pages;
    if (Wants(which, "small")) {
        TestPage page = BlankPage(470, 115);
        PlaceSymbol(page, "ticket", 0, 235, 57.5, 3, 12);
        pages.push_back({"small", page});
    }
    if (Wants(which, "640")) {
        TestPage page = BlankPage(640, 480);
        PlaceSymbol(page, "ticket", 0, 320, 240);
        pages.push_back({"640", page});
    }
    if (Wants(which, "three")) {
        TestPage page = BlankPage(1600, 1200);
        PlaceSymbol(page, "text", 0, 420, 300);
        PlaceSymbol(page, "digits", 180, 1200, 600);
        PlaceSymbol(page, "bytes", 0, 500, 900);
        pages.push_back({"three", page});
    }
    if (Wants(which, "a4")) {
        TestPage page = BlankPage(2480, 3508);
        PlaceSymbol(page, "text", 0, 1240, 900);
        pages.push_back({"a4", page});
    }
    return pages;
}

// Page faults the process has taken (minor: without reading from disk).
long ProcessMinorFaults() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt;
}

double ProcessCpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

double LoadAverage() {
    double load = -1;
    if (std::FILE *f = std::fopen("/proc/loadavg", "r")) {
        if (std::fscanf(f, "%lf", &load) != 1) load = -1;
        std::fclose(f);
    }
    return load;
}

struct Run {
    double pagesPerSecond;
    double busyCores;
    double cpuMsPerPage;  // processor time of the process per page
    double faultsPerPage;  // minor page faults of the process per page
    long wrong;  // calls whose symbol count differed from the page's
};

// threads threads decode for seconds of wall-clock time; with core at 0 or
// more, each runs on that core alone.
Run RunThreads(const std::vector<Page> &pages, int threads, double seconds, int core = -1) {
    std::atomic<bool> go{false}, stop{false};
    std::atomic<int> ready{0};
    std::vector<long> done(static_cast<size_t>(threads) * 16, 0);  // one cache line apart
    std::atomic<long> wrong{0};
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([&, t] {
            if (core >= 0) {
                cpu_set_t set;
                CPU_ZERO(&set);
                CPU_SET(core, &set);
                pthread_setaffinity_np(pthread_self(), sizeof set, &set);
            }
            std::vector<TestBitmap> bitmaps;
            for (const Page &p : pages) bitmaps.push_back(BitmapFromPlane(p.page.plane, 8));
            // One untimed call per page: the thread's first call is not
            // what is measured.
            for (TestBitmap &b : bitmaps) DecodeBitmap(b, NxDecodeParam{0, 0, 0, 0, 0});
            ++ready;
            while (!go.load()) std::this_thread::yield();
            long n = 0;
            size_t k = static_cast<size_t>(t) % bitmaps.size();
            while (!stop.load(std::memory_order_relaxed)) {
                NxImage image = bitmaps[k].Image();
                NxDecodeParam param{0, 0, 0, 0, 0};
                NxDecodeResult list;
                NxPDF417DecodeInit(&list);
                NxPDF417Decode(&image, &param, &list);
                if (list.count != pages[k].page.symbols.size()) ++wrong;
                NxPDF417DecodeFree(&list);
                ++n;
                k = (k + 1) % bitmaps.size();
            }
            done[static_cast<size_t>(t) * 16] = n;
        });
    }
    while (ready.load() < threads) std::this_thread::yield();
    const double cpu0 = ProcessCpuSeconds();
    const long faults0 = ProcessMinorFaults();
    const auto t0 = std::chrono::steady_clock::now();
    go = true;
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    stop = true;
    for (std::thread &w : workers) w.join();
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    const double cpu = ProcessCpuSeconds() - cpu0;
    const long faults = ProcessMinorFaults() - faults0;
    long total = 0;
    for (int t = 0; t < threads; ++t) total += done[static_cast<size_t>(t) * 16];
    return {total / wall, cpu / wall, total > 0 ? 1e3 * cpu / total : 0,
            total > 0 ? static_cast<double>(faults) / total : 0, wrong.load()};
}

}  // namespace

int main(int argc, char **argv) {
    double seconds = 2;
    int repeat = 1;
    std::string which = "mix";
    std::vector<int> counts{1, 2, 4};
    bool perCore = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--per-core") {
            perCore = true;
        } else if (arg == "--seconds" && i + 1 < argc) {
            seconds = std::max(0.1, std::atof(argv[++i]));
        } else if (arg == "--repeat" && i + 1 < argc) {
            repeat = std::max(1, std::atoi(argv[++i]));
        } else if (arg == "--page" && i + 1 < argc) {
            which = argv[++i];
        } else if (arg == "--threads" && i + 1 < argc) {
            counts.clear();
            for (const char *p = argv[++i]; *p;) {
                counts.push_back(std::max(1, std::atoi(p)));
                while (*p && *p != ',') ++p;
                if (*p == ',') ++p;
            }
        } else {
            std::fprintf(stderr,
                         "usage: %s [--per-core] [--seconds S] [--threads 1,2,4] [--page small|640|three|a4|mix|NAME,NAME...] "
                         "[--repeat N]\n",
                         argv[0]);
            return 2;
        }
    }
    const std::vector<Page> pages = BuildPages(which);
    if (pages.empty()) {
        std::fprintf(stderr, "no page named %s\n", which.c_str());
        return 2;
    }
    std::printf("Pages per second, %s pages, %.1f s a run, %u cores\n\n", which.c_str(), seconds,
                std::thread::hardware_concurrency());
    if (perCore) {
        const int cores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
        std::printf("| round | one thread on each core, pages/s | sum | %d threads, pages/s | x mean of one core | "
                    "processor ms a page, one / %d | wrong counts |\n",
                    cores, cores);
        std::printf("|---|---|---|---|---|---|---|\n");
        for (int r = 0; r < repeat; ++r) {
            std::string each;
            double sum = 0, msOne = 0;
            long wrong = 0;
            for (int c = 0; c < cores; ++c) {
                const Run run = RunThreads(pages, 1, seconds, c);
                each += (c ? " / " : "") + std::to_string(run.pagesPerSecond).substr(0, 6);
                sum += run.pagesPerSecond;
                msOne += run.cpuMsPerPage / cores;
                wrong += run.wrong;
            }
            const Run all = RunThreads(pages, cores, seconds);
            std::printf("| %d | %s | %.1f | %.1f | %.2f | %.3f / %.3f | %ld |\n", r + 1, each.c_str(), sum,
                        all.pagesPerSecond, all.pagesPerSecond / (sum / cores), msOne, all.cpuMsPerPage,
                        wrong + all.wrong);
            std::fflush(stdout);
        }
        return 0;
    }
    std::printf("| round | threads | load before | pages/s | x one thread | busy cores | processor ms a page | page faults a page | wrong counts |\n");
    std::printf("|---|---|---|---|---|---|---|---|---|\n");
    for (int r = 0; r < repeat; ++r) {
        double one = 0;
        for (int threads : counts) {
            const double load = LoadAverage();
            const Run run = RunThreads(pages, threads, seconds);
            if (threads == 1) one = run.pagesPerSecond;
            std::printf("| %d | %d | %.2f | %.1f | %s | %.2f | %.3f | %.1f | %ld |\n", r + 1, threads, load,
                        run.pagesPerSecond,
                        one > 0 ? std::to_string(run.pagesPerSecond / one).substr(0, 4).c_str() : "-", run.busyCores,
                        run.cpuMsPerPage, run.faultsPerPage, run.wrong);
            std::fflush(stdout);
        }
    }
    return 0;
}
