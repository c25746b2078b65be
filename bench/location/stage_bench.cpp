// The location's steps one by one on three grey pages, each with one zint
// symbol: 640 x 480 (modules 2 pixels wide), an A4 page at 300 dpi
// (2480 x 3508, modules 6 wide, turned 37 degrees) and one at 600 dpi
// (4960 x 7016, modules 12 wide). Prints the median processor time of this
// thread per step: the framed edge map, the contour tracing, the bar sides,
// and LocateSymbols as a whole.
//   build/bench/location/stage_bench [runs] [page number 1..3, all by default]
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "bench_timing.h"
#include "location/location.h"
#include "location/symbol_pages.h"
#include "support/stage_contracts.h"

namespace {

struct Page {
    const char *name;
    TestPlane plane;
};

}  // namespace

int main(int argc, char **argv) {
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 9;
    const int only = argc > 2 ? std::atoi(argv[2]) : 0;
    std::vector<Page> pages;
    {
        TestPlane p = WhitePage(640, 480);
        PlaceSymbol(p, "c3", LoadZintDump(FixturePath("location/c3_ec2.txt")), 2, 6, 0, 320, 240);
        pages.push_back({"640x480", p});
        TestPlane a4 = WhitePage(2480, 3508);
        PlaceSymbol(a4, "c4", LoadZintDump(FixturePath("location/c4_ec3.txt")), 6, 18, 37, 1200, 1700);
        pages.push_back({"2480x3508", a4});
        TestPlane big = WhitePage(4960, 7016);
        PlaceSymbol(big, "c5", LoadZintDump(FixturePath("location/c5_ec4.txt")), 12, 36, 0, 2480, 3000);
        pages.push_back({"4960x7016", big});
    }
    std::printf("%-10s %10s %10s %10s %10s   (median processor ms of %d runs)\n", "page", "edge map", "contours",
                "bar sides", "locate", runs);
    for (std::size_t k = 0; k < pages.size(); ++k) {
        if (only > 0 && static_cast<std::size_t>(only) != k + 1) continue;
        Page &page = pages[k];
        const int w = page.plane.width + 2;
        const int h = page.plane.height + 2;
        const std::size_t framed = static_cast<std::size_t>(w) * h;
        std::vector<uint8_t> padded(framed), edges(framed), marked(framed), chain(framed);
        const double edgeMs = MedianMs(runs, [&] {
            MarkPageEdges(page.plane.samples.data(), page.plane.width, page.plane.height, 8, 0.1, padded.data(),
                          edges.data());
        });
        marked = edges;
        const double traceMs = MedianMs(runs, [&] {
            std::memcpy(edges.data(), marked.data(), framed);
            FreeContours(TraceContours(edges.data(), chain.data(), w, h, 24, 24, 1));
        });
        const double copyMs = MedianMs(runs, [&] { std::memcpy(edges.data(), marked.data(), framed); });
        std::vector<double> sides;
        for (int run = 0; run < runs; ++run) {
            std::memcpy(edges.data(), marked.data(), framed);
            Contour *list = TraceContours(edges.data(), chain.data(), w, h, 24, 24, 1);
            const double t0 = ThreadCpuMs();
            FindBarSides(list, 15, 30);
            sides.push_back(ThreadCpuMs() - t0);
            FreeContours(list);
        }
        std::sort(sides.begin(), sides.end());
        GrayImage image = page.plane.View(8);
        SymbolCandidate candidates[64];
        uint32_t count = 0;
        const double locateMs = MedianMs(runs, [&] { LocateSymbols(&image, nullptr, candidates, 64, &count); });
        std::printf("%-10s %10.2f %10.2f %10.2f %10.2f   %u candidate(s)\n", page.name, edgeMs, traceMs - copyMs,
                    sides[sides.size() / 2], locateMs, count);
    }
    return 0;
}
