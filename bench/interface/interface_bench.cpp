// Whole decode calls, timed: NxPDF417Decode (the shared library) and
// zxing-cpp's ReadBarcodes restricted to PDF417, on the same grey pixels, in
// the same run. Pages: 640 x 480 with one symbol, and an A4 page at 300 dpi
// (2480 x 3508) with three symbols of 3-pixel modules.
//   build/bench/interface/interface_bench [rounds]
#include <ZXing/DecodeHints.h>
#include <ZXing/ReadBarcode.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "pages.h"
#include "bench_timing.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Timing {
    double median = 0;  // wall-clock milliseconds per call
    double cpu = 0;     // processor milliseconds of this thread per call, median
    size_t found = 0;   // symbols found whose bytes are on the page
};

template <typename Call>
Timing Time(int rounds, Call call) {
    std::vector<double> wall, cpu;
    Timing t;
    for (int i = 0; i < rounds; ++i) {
        const auto start = Clock::now();
        const double cpuStart = ThreadCpuMs();
        t.found = call();
        cpu.push_back(ThreadCpuMs() - cpuStart);
        wall.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    std::sort(wall.begin(), wall.end());
    std::sort(cpu.begin(), cpu.end());
    t.median = wall[wall.size() / 2];
    t.cpu = cpu[cpu.size() / 2];
    return t;
}

size_t Known(const TestPage &page, const std::vector<std::string> &found) {
    size_t n = 0;
    for (const std::string &bytes : found) {
        for (const PlacedSymbol &symbol : page.symbols) {
            if (symbol.bytes == bytes) {
                ++n;
                break;
            }
        }
    }
    return n;
}

void Compare(const char *name, const TestPage &page, int rounds) {
    TestBitmap bitmap = BitmapFromPlane(page.plane, 8);
    const Timing ours = Time(rounds, [&] {
        const DecodeOutcome outcome = DecodeBitmap(bitmap, NxDecodeParam{0, 0, 0, 0, 0});
        std::vector<std::string> bytes;
        for (const DecodedSymbol &s : outcome.symbols) bytes.push_back(s.bytes);
        return Known(page, bytes);
    });

    const ZXing::ImageView view(page.plane.samples.data(), page.plane.width, page.plane.height, ZXing::ImageFormat::Lum);
    auto zxing = [&](bool tryHarder) {
        ZXing::DecodeHints hints;
        hints.setFormats(ZXing::BarcodeFormat::PDF417);
        hints.setTryHarder(tryHarder);
        return Time(rounds, [&] {
            std::vector<std::string> bytes;
            for (const ZXing::Result &r : ZXing::ReadBarcodes(view, hints)) {
                bytes.emplace_back(r.bytes().begin(), r.bytes().end());
            }
            return Known(page, bytes);
        });
    };
    const Timing zx = zxing(true);
    const Timing zxFast = zxing(false);

    std::printf("%s (%d x %d, %zu symbols), %d rounds, median ms per call, wall [processor]:\n", name,
                page.plane.width, page.plane.height, page.symbols.size(), rounds);
    std::printf("  NxPDF417Decode                   %8.2f [%8.2f]  found %zu\n", ours.median, ours.cpu, ours.found);
    std::printf("  zxing-cpp PDF417                 %8.2f [%8.2f]  found %zu   zxing/ours %.2f [%.2f]\n",
                zx.median, zx.cpu, zx.found, zx.median / ours.median, zx.cpu / ours.cpu);
    std::printf("  zxing-cpp PDF417, tryHarder off  %8.2f [%8.2f]  found %zu   zxing/ours %.2f [%.2f]\n",
                zxFast.median, zxFast.cpu, zxFast.found, zxFast.median / ours.median, zxFast.cpu / ours.cpu);
}

}  // namespace

int main(int argc, char **argv) {
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 15;

    TestPage small = BlankPage(640, 480);
    PlaceSymbol(small, "ticket", 0, 320, 240);
    Compare("640 x 480, one symbol", small, rounds * 4);

    TestPage a4 = BlankPage(2480, 3508);
    PlaceSymbol(a4, "text", 0, 800, 700);
    PlaceSymbol(a4, "digits", 0, 1600, 1800);
    PlaceSymbol(a4, "bytes", 0, 900, 2900);
    Compare("A4 at 300 dpi, three symbols", a4, rounds);

    TestPage turned = BlankPage(2480, 3508);
    PlaceSymbol(turned, "text", 17, 800, 700);
    PlaceSymbol(turned, "digits", 90, 1600, 1800);
    PlaceSymbol(turned, "bytes", 200, 900, 2900);
    Compare("A4 at 300 dpi, three symbols turned 17, 90, 200 degrees", turned, rounds);
    return 0;
}
