// LocateSymbols on an A4 page at 300 dpi (2480 x 3508) with three symbols,
// turned by 0, 37 and 200 degrees, modules 6 pixels wide (0.5 mm) and rows
// 18 high. Prints the median and the fastest of the runs for the grey page
// and for the same page as a two-level plane, and the time of each step
// (wall-clock time and this thread's processor time).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "support/stage_contracts.h"
#include "support/work_memory.h"
#include "location/location.h"
#include "location/symbol_pages.h"

namespace {

using Clock = std::chrono::steady_clock;

double Milliseconds(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// Processor time of the program (it runs one thread): on a busy machine it
// leaves out the time spent waiting for a processor.
double ThreadMilliseconds() { return 1e3 * static_cast<double>(std::clock()) / CLOCKS_PER_SEC; }

template <typename F>
void Time(const char *what, int runs, F f) {
    std::vector<double> wall, cpu;
    for (int k = 0; k < runs; ++k) {
        const auto t0 = Clock::now();
        const double c0 = ThreadMilliseconds();
        f();
        cpu.push_back(ThreadMilliseconds() - c0);
        wall.push_back(Milliseconds(Clock::now() - t0));
    }
    std::sort(wall.begin(), wall.end());
    std::sort(cpu.begin(), cpu.end());
    std::printf("%-32s wall median %7.2f ms, fastest %7.2f ms; processor median %7.2f ms, fastest %7.2f ms\n", what,
                wall[wall.size() / 2], wall[0], cpu[cpu.size() / 2], cpu[0]);
}

}  // namespace

int main(int argc, char **argv) {
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 15;
    TestPlane page = WhitePage(2480, 3508);
    PlaceSymbol(page, "c5", LoadZintDump(FixturePath("location/c5_ec4.txt")), 6, 18, 0, 1240, 600);
    PlaceSymbol(page, "c4", LoadZintDump(FixturePath("location/c4_ec3.txt")), 6, 18, 37, 1200, 1700);
    PlaceSymbol(page, "c3", LoadZintDump(FixturePath("location/c3_ec2.txt")), 6, 18, 200, 1300, 2900);
    TestPlane twoLevel = page;
    MakeTwoLevel(twoLevel);

    SymbolCandidate candidates[500];
    for (int depth : {8, 1}) {
        GrayImage image = depth == 1 ? twoLevel.View(1) : page.View(8);
        uint32_t count = 0;
        LocateSymbols(&image, nullptr, candidates, 500, &count);
        std::printf("%s page: %u candidates\n", depth == 1 ? "two-level" : "grey", count);
        for (uint32_t k = 0; k < count; ++k) {
            const int32_t *c = candidates[k].corners;
            std::printf("  (%d, %d) (%d, %d) (%d, %d) (%d, %d)\n", c[0], c[1], c[2], c[3], c[4], c[5], c[6], c[7]);
        }
        Time(depth == 1 ? "LocateSymbols, two-level" : "LocateSymbols, grey", runs,
             [&] { LocateSymbols(&image, nullptr, candidates, 500, &count); });
    }

    // The steps of the grey detection one by one.
    const std::size_t pixels = page.samples.size();
    std::vector<uint8_t> copy(pixels), edges(pixels), chain(pixels);
    Time("  copy + MarkEdgesGrey", runs, [&] {
        std::memcpy(copy.data(), page.samples.data(), pixels);
        MarkEdgesGrey(copy.data(), page.width, page.height, 0.1, edges.data());
    });
    std::vector<uint8_t> marked = edges;
    Time("  TraceContours", runs, [&] {
        std::memcpy(edges.data(), marked.data(), pixels);
        FreeContours(TraceContours(edges.data(), chain.data(), page.width, page.height, 24, 24, 1));
    });
    Time("  (copy of the edge map alone)", runs, [&] { std::memcpy(edges.data(), marked.data(), pixels); });
    Time("  MarkEdgesTwoLevel", runs,
         [&] { MarkEdgesTwoLevel(twoLevel.samples.data(), page.width, page.height, edges.data()); });
    return 0;
}
