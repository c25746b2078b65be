// Times the scan-line reader: a decode of a photo-like plane (a 6-column
// symbol, modules 2.4 pixels, on unevenly lit paper, turned 3 degrees,
// blurred and noisy, 480 x 240) and of a small print (modules 1.2 pixels,
// rows 3 pixels), and its cost on an A4 page at 300 dpi without a symbol
// (lines of text-like marks): the four axis directions read by the scan-line
// reader beside one whole NxPDF417Decode call on the page. Prints medians
// of the processor time of a number of runs.
//   build/bench/scanlines/scanlines_bench [runs]
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <random>
#include <string>
#include <vector>

#include "NxPDF417Decode.h"
#include "bitmaps.h"
#include "scanlines/scanline_planes.h"
#include "scanlines/scanlines.h"
#include "bench_timing.h"

namespace {

// Processor milliseconds of this thread: other work on a shared machine
// does not count.
int32_t ReadByLines(TestPlane &plane, std::string *bytes) {
    std::array<uint8_t, kTextBufferSize> buffer{};
    NxBarcodeInfo output{};
    output.data = buffer.data();
    SymbolCandidate record{};
    GrayImage image = plane.View();
    const int32_t r = DecodeSymbolByLines(&image, &record, &output);
    if (r == 1 && bytes != nullptr) bytes->assign(reinterpret_cast<char *>(buffer.data()), output.length);
    return r;
}

TestPlane PhotoLike() {
    const TestPlane symbol = RenderScaled(ScanlineDump("c6_ec4"), 2.4, 7, 0);
    TestPlane page;
    page.width = 480;
    page.height = 240;
    page.samples.resize(static_cast<size_t>(page.width) * page.height);
    const int x0 = (page.width - symbol.width) / 2, y0 = (page.height - symbol.height) / 2;
    for (int y = 0; y < page.height; ++y) {
        for (int x = 0; x < page.width; ++x) {
            const double light = 200.0 - 70.0 * x / page.width + 20.0 * y / page.height;
            const int sx = x - x0, sy = y - y0;
            const double ink = sx >= 0 && sy >= 0 && sx < symbol.width && sy < symbol.height ? symbol.At(sx, sy) / 255.0 : 1.0;
            page.At(x, y) = static_cast<uint8_t>(std::lround(light * (0.25 + 0.75 * ink)));
        }
    }
    page = Blur(TurnPlane(page, 3.0));
    AddNoise(page, 12, 1);
    return page;
}

// Lines of text-like marks (short strokes of random widths) on white.
TestPlane TextPage(int width, int height) {
    TestPlane page;
    page.width = width;
    page.height = height;
    page.samples.assign(static_cast<size_t>(width) * height, 245);
    std::mt19937 rng(7u);
    for (int line = 150; line + 40 < height - 150; line += 60) {
        for (int x = 150; x + 30 < width - 150;) {
            const int w = 3 + static_cast<int>(rng() % 20), h = 20 + static_cast<int>(rng() % 20);
            for (int y = line; y < line + h; ++y)
                for (int dx = 0; dx < w; dx += 1 + static_cast<int>(rng() % 2)) page.At(x + dx, y) = 30;
            x += w + 4 + static_cast<int>(rng() % 15);
        }
    }
    return page;
}

}  // namespace

int main(int argc, char **argv) {
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 15;

    TestPlane photo = PhotoLike();
    TestPlane small = RenderScaled(ScanlineDump("c4_ec3"), 1.2, 3, 10);
    std::string bytes;
    std::printf("photo-like plane 480 x 240: %s\n", ReadByLines(photo, &bytes) == 1 ? bytes.c_str() : "(not read)");
    std::printf("  decode by lines   median %8.3f ms\n", MedianMs(runs, [&] { ReadByLines(photo, nullptr); }));
    std::printf("small print %d x %d: %s\n", small.width, small.height,
                ReadByLines(small, &bytes) == 1 ? bytes.c_str() : "(not read)");
    std::printf("  decode by lines   median %8.3f ms\n", MedianMs(runs, [&] { ReadByLines(small, nullptr); }));

    // The page without a symbol: the whole library call, and the four axis
    // directions through the scan-line reader (turning not counted).
    TestPlane page = TextPage(2480, 3508);
    TestPlane turned[4];
    for (int q = 0; q < 4; ++q) turned[q] = TurnQuarters(page, q);
    TestBitmap bitmap;
    bitmap.width = static_cast<uint32_t>(page.width);
    bitmap.height = static_cast<uint32_t>(page.height);
    bitmap.bitsPerPixel = 8;
    bitmap.pixels.resize(static_cast<size_t>(bitmap.Stride()) * bitmap.height);
    for (int y = 0; y < page.height; ++y)
        std::copy_n(&page.samples[static_cast<size_t>(y) * page.width], page.width,
                    &bitmap.pixels[static_cast<size_t>(page.height - 1 - y) * bitmap.Stride()]);
    bitmap.palette.resize(1024);
    for (int i = 0; i < 256; ++i) bitmap.palette[4 * i] = bitmap.palette[4 * i + 1] = bitmap.palette[4 * i + 2] = static_cast<uint8_t>(i);
    const int pageRuns = std::max(3, runs / 3);
    NxPDF417SetMessageHandler([](const char *, void *) {}, nullptr);  // quiet: limits hit on text
    int found = 0;
    const double call = MedianMs(pageRuns, [&] {
        NxDecodeParam param{0, 0, 0, 0, 0};
        NxDecodeResult list;
        NxPDF417DecodeInit(&list);
        NxImage image = bitmap.Image();
        NxPDF417Decode(&image, &param, &list);
        found = static_cast<int>(list.count);
        NxPDF417DecodeFree(&list);
    });
    int32_t read = 0;
    const double lines = MedianMs(pageRuns, [&] {
        for (TestPlane &t : turned) read += ReadByLines(t, nullptr);
    });
    std::printf("A4 page at 300 dpi without a symbol (%d found by the call, %d by lines)\n", found, read);
    std::printf("  NxPDF417Decode    median %8.3f ms\n", call);
    std::printf("  by lines, 4 turns median %8.3f ms  (%.0f%% of the call)\n", lines, 100.0 * lines / call);
    return 0;
}
