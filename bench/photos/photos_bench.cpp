// Whole decode calls, timed: photo-like pictures (tests/fixtures/photos, or
// the files given) and pages without any symbol: white, and covered with
// lines of dark word-like blocks (a text page). Prints the median processor
// time of one NxPDF417Decode call of this thread and the symbols found.
//   build/bench/photos/photos_bench [rounds] [picture...]
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <random>
#include <string>
#include <vector>

#include "NxImageRW.h"
#include "NxPDF417Decode.h"
#include "bench_timing.h"

namespace {

// A grey picture as an 8-bit bitmap with a grey-ramp colour table, rows
// bottom-up, padded to 4 bytes.
struct GreyBitmap {
    uint32_t width = 0, height = 0;
    std::vector<uint8_t> pixels;
    std::vector<uint8_t> palette;
    GreyBitmap(uint32_t w, uint32_t h, uint8_t level) : width(w), height(h) {
        pixels.assign(static_cast<size_t>((w + 3) / 4 * 4) * h, level);
        for (int i = 0; i < 256; ++i) palette.insert(palette.end(), {uint8_t(i), uint8_t(i), uint8_t(i), 0});
    }
    uint8_t &At(uint32_t x, uint32_t y) { return pixels[static_cast<size_t>(height - 1 - y) * ((width + 3) / 4 * 4) + x]; }
    NxImage Image() { return NxImage{width, height, pixels.data(), palette.data(), 8, 0}; }
};

// Lines of word-like dark blocks on white, drawn the same on every run.
GreyBitmap TextPage(uint32_t width, uint32_t height) {
    GreyBitmap page(width, height, 255);
    std::mt19937 random(417);
    const uint32_t line = height / 60, glyph = line * 2 / 3;
    for (uint32_t y = line * 3; y + line < height - line * 3; y += line) {
        for (uint32_t x = width / 12; x < width - width / 12;) {
            const uint32_t word = glyph * (2 + random() % 8);
            for (uint32_t yy = y; yy < y + glyph; ++yy)
                for (uint32_t xx = x; xx < std::min(x + word, width - width / 12); ++xx)
                    if (random() % 3 != 0) page.At(xx, yy) = 30;
            x += word + glyph;
        }
    }
    return page;
}

void Time(const char *name, NxImage image, int rounds) {
    uint32_t found = 0;
    const double ms = MedianMs(rounds, [&] {
        NxDecodeParam param{0, 0, 0, 0, 0};
        NxDecodeResult list;
        NxPDF417DecodeInit(&list);
        NxPDF417Decode(&image, &param, &list);
        found = list.count;
        NxPDF417DecodeFree(&list);
    });
    std::printf("  %-44s %5u x %-5u %9.2f ms  found %u\n", name, image.width, image.height, ms, found);
}

}  // namespace

int main(int argc, char **argv) {
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 15;
    std::vector<std::string> pictures;
    for (int i = 2; i < argc; ++i) pictures.push_back(argv[i]);
    if (pictures.empty()) {
        for (const char *name : {"noise_turned_15", "jpeg_q30_turned", "zint_default_scale4_turned90",
                                 "edge_tight_upside_down", "keystone_left_weak", "rows_cut_top"}) {
            pictures.push_back(std::string(NX_FIXTURE_DIR) + "/photos/" + name + ".png");
        }
    }

    std::printf("median processor ms of one decode, %d rounds\n", rounds);
    for (const std::string &file : pictures) {
        NxImage image;
        NxImageRWInit(&image);
        if (NxImageRWLoadPage(file.c_str(), &image, 0) != 1) {
            std::printf("  %s: cannot be loaded\n", file.c_str());
            continue;
        }
        Time(file.substr(file.find_last_of('/') + 1).c_str(), image, rounds);
        NxImageRWFree(&image);
    }

    GreyBitmap blankVga(640, 480, 255), blankA4(2480, 3508, 255);
    Time("white page", blankVga.Image(), rounds);
    Time("white page, A4 at 300 dpi", blankA4.Image(), std::max(3, rounds / 3));
    GreyBitmap textVga = TextPage(640, 480), textA4 = TextPage(2480, 3508);
    Time("text page", textVga.Image(), rounds);
    Time("text page, A4 at 300 dpi", textA4.Image(), std::max(3, rounds / 3));
    return 0;
}
