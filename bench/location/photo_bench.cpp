// Whole decodes of single pictures: NxPDF417Decode on each PGM picture given
// (for instance a photograph converted with `convert photo.png -colorspace
// gray -depth 8 photo.pgm`) and on a blank A4 page at 300 dpi (2480 x 3508),
// which has no symbol. Prints the median and the fastest wall-clock time of
// the runs and the number of symbols found.
//   build/bench/location/photo_bench [runs] [picture.pgm...]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "NxPDF417Decode.h"
#include "interface/bitmaps.h"
#include "support/test_images.h"

namespace {

using Clock = std::chrono::steady_clock;

void Time(const std::string &what, const TestPlane &plane, int runs) {
    TestBitmap bitmap = BitmapFromPlane(plane, 8);
    NxImage image = bitmap.Image();
    std::vector<double> ms;
    uint32_t found = 0;
    for (int k = 0; k < runs; ++k) {
        NxDecodeParam param{0, 0, 0, 0, 0};
        NxDecodeResult list;
        NxPDF417DecodeInit(&list);
        const auto t0 = Clock::now();
        NxPDF417Decode(&image, &param, &list);
        ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
        found = list.count;
        NxPDF417DecodeFree(&list);
    }
    std::sort(ms.begin(), ms.end());
    std::printf("%-40s %4d x %4d: median %8.2f ms, fastest %8.2f ms, %u symbol(s)\n", what.c_str(), plane.width,
                plane.height, ms[ms.size() / 2], ms[0], found);
}

}  // namespace

int main(int argc, char **argv) {
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 11;
    for (int i = 2; i < argc; ++i) {
        const TestPlane plane = ReadPnm(argv[i]);
        if (plane.width == 0) {
            std::fprintf(stderr, "%s: no PGM picture\n", argv[i]);
            continue;
        }
        Time(argv[i], plane, runs);
    }
    TestPlane blank;
    blank.width = 2480;
    blank.height = 3508;
    blank.samples.assign(static_cast<size_t>(blank.width) * blank.height, 235);
    Time("blank A4 page", blank, runs);
    return 0;
}
