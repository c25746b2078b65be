// The grey-plane entry beside NxPDF417Decode on an A4 page at 300 dpi
// (2480 x 3508) with one symbol: the same grey pixels handed over as a plain
// grey plane (NxPDF417DecodeGray, decoded in place), as a grey plane read
// through a flipped view (negative stride: one row copy), as an 8-bit
// bitmap with a grey ramp (NxPDF417Decode: rows copied into the page
// plane), and as a 24-bit bitmap (NxPDF417Decode: each pixel's mean
// computed). Also the blank page, where the conversion is a larger part of
// the call. Median processor milliseconds of this thread per call.
//
//   gray_entry_bench [--rounds N]
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench_timing.h"
#include "pages.h"

namespace {

struct Timed {
    double ms;
    uint32_t found;
};

Timed TimeGrey(const uint8_t *top, int32_t width, int32_t height, int32_t stride, int rounds) {
    uint32_t found = 0;
    const double ms = MedianMs(rounds, [&] {
        NxDecodeParam param{0, 0, 0, 0, 0};
        NxDecodeResult list;
        NxPDF417DecodeInit(&list);
        NxPDF417DecodeGray(top, width, height, stride, &param, &list);
        found = list.count;
        NxPDF417DecodeFree(&list);
    });
    return {ms, found};
}

Timed TimeBitmap(TestBitmap &bitmap, int rounds) {
    uint32_t found = 0;
    NxImage image = bitmap.Image();
    const double ms = MedianMs(rounds, [&] {
        NxDecodeParam param{0, 0, 0, 0, 0};
        NxDecodeResult list;
        NxPDF417DecodeInit(&list);
        NxPDF417Decode(&image, &param, &list);
        found = list.count;
        NxPDF417DecodeFree(&list);
    });
    return {ms, found};
}

void Run(const char *name, const TestPage &page, int rounds) {
    const TestPlane &plane = page.plane;
    std::vector<uint8_t> upward(plane.samples.size());
    for (int y = 0; y < plane.height; ++y) {
        std::memcpy(&upward[static_cast<size_t>(plane.height - 1 - y) * plane.width],
                    &plane.samples[static_cast<size_t>(y) * plane.width], static_cast<size_t>(plane.width));
    }
    TestBitmap grey8 = BitmapFromPlane(plane, 8);
    TestBitmap rgb24 = BitmapFromPlane(plane, 24);
    // Warm up each path once (first-call costs are another benchmark's).
    TimeGrey(plane.samples.data(), plane.width, plane.height, plane.width, 1);
    TimeBitmap(grey8, 1);
    TimeBitmap(rgb24, 1);

    const Timed inPlace = TimeGrey(plane.samples.data(), plane.width, plane.height, plane.width, rounds);
    const Timed flipped = TimeGrey(upward.data() + static_cast<size_t>(plane.height - 1) * plane.width, plane.width,
                                   plane.height, -plane.width, rounds);
    const Timed bitmap8 = TimeBitmap(grey8, rounds);
    const Timed bitmap24 = TimeBitmap(rgb24, rounds);
    std::printf("%s (%d x %d), median of %d calls:\n", name, plane.width, plane.height, rounds);
    std::printf("  NxPDF417DecodeGray, plain rows (in place)   %8.1f ms  %u symbols\n", inPlace.ms, inPlace.found);
    std::printf("  NxPDF417DecodeGray, rows upward (copied)    %8.1f ms  %u symbols\n", flipped.ms, flipped.found);
    std::printf("  NxPDF417Decode, 8-bit grey-ramp bitmap      %8.1f ms  %u symbols\n", bitmap8.ms, bitmap8.found);
    std::printf("  NxPDF417Decode, 24-bit bitmap               %8.1f ms  %u symbols\n", bitmap24.ms, bitmap24.found);
    std::printf("  saved against the 24-bit bitmap: %.1f ms (%.0f%%), against the 8-bit: %.1f ms\n",
                bitmap24.ms - inPlace.ms, 100.0 * (bitmap24.ms - inPlace.ms) / bitmap24.ms, bitmap8.ms - inPlace.ms);
}

}  // namespace

int main(int argc, char **argv) {
    int rounds = 15;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--rounds") == 0 && i + 1 < argc) {
            rounds = std::atoi(argv[++i]);
        } else {
            std::fprintf(stderr, "usage: gray_entry_bench [--rounds N]\n");
            return 2;
        }
    }
    TestPage a4 = BlankPage(2480, 3508);
    PlaceSymbol(a4, "text", 0, 1240, 900);
    Run("A4 300 dpi, one symbol", a4, rounds);
    Run("A4 300 dpi, blank", BlankPage(2480, 3508), rounds);
    return 0;
}
