// Times NxPDF417Decode on the first page of each file given, beside zxing-cpp
// (PDF417 only, try-harder on) on the same grey pixels, and tells which of the
// two found the bytes of a NAME.txt or NAME.bin beside the file, when there is
// one. Processor time of this thread, median of the rounds, first call apart.
//   files_bench [-r ROUNDS] FILE...
#include <ZXing/DecodeHints.h>
#include <ZXing/ReadBarcode.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "NxImageRW.h"
#include "NxPDF417Decode.h"
#include "bench_timing.h"

namespace {

// The expected bytes beside a picture, or "" with found false.
std::string Expected(const std::string &picture, bool *found) {
    const std::string base = picture.substr(0, picture.find_last_of('.'));
    // The .bin file wins when both exist, since the first one that opens is returned.
    for (const char *ext : {".bin", ".txt"}) {
        std::ifstream in(base + ext, std::ios::binary);
        if (in) {
            *found = true;
            // Read in binary mode and whole, so a trailing newline in the file counts as part of
            // the expected bytes.
            return std::string(std::istreambuf_iterator<char>(in), {});
        }
    }
    *found = false;
    return {};
}

// The grey value of pixel (x, y), top row first, of a loaded page.
uint8_t Grey(const NxImage &page, uint32_t x, uint32_t y) {
    const uint32_t bits = page.bitsPerPixel;
    // Rows are padded to a multiple of four bytes: 10 pixels of 24 bits are 240 bits, (240 + 31) /
    // 32 = 8 words, so 32 bytes.
    const size_t stride = ((static_cast<size_t>(page.width) * bits + 31) / 32) * 4;
    // Rows are stored bottom first, so y = 0 reads the last one in memory.
    const uint8_t *row = page.pixels + (page.height - 1 - y) * stride;
    // A plain mean of the three bytes, so their colour order makes no difference.
    if (bits == 24) return static_cast<uint8_t>((row[3 * x] + row[3 * x + 1] + row[3 * x + 2]) / 3);
    uint32_t index = 0;
    if (bits == 8) index = row[x];
    // The left pixel of each pair is in the high half of the byte.
    if (bits == 4) index = (row[x / 2] >> (x % 2 ? 0 : 4)) & 15;
    // The leftmost pixel is the top bit: x = 10 is in byte 1, shifted down by 5.
    if (bits == 1) index = (row[x / 8] >> (7 - x % 8)) & 1;
    // Palette entries take four bytes, of which the fourth is ignored.
    const uint8_t *entry = page.palette + 4 * index;
    return static_cast<uint8_t>((entry[0] + entry[1] + entry[2]) / 3);
}

}  // namespace

int main(int argc, char **argv) {
    int rounds = 9;
    int first = 1;
    if (argc > 2 && std::strcmp(argv[1], "-r") == 0) {
        rounds = std::max(1, std::atoi(argv[2]));
        first = 3;
    }
    double oursTotal = 0, zxingTotal = 0;
    int oursFound = 0, zxingFound = 0, known = 0;
    std::printf("%-28s %10s %10s %10s  %s\n", "file", "first ms", "ours ms", "zxing ms", "found (ours zxing)");
    for (int a = first; a < argc; ++a) {
        NxImage page;
        NxImageRWInit(&page);
        if (NxImageRWLoadPage(argv[a], &page, 0) != NXIMAGERW_LOADED) {
            std::printf("%-28s not loaded\n", argv[a]);
            continue;
        }
        bool haveExpected = false;
        const std::string want = Expected(argv[a], &haveExpected);
        known += haveExpected;

        // Reset in each call, so after the rounds it tells what the last call found.
        bool oursHit = false;
        auto ours = [&] {
            NxDecodeParam param{0, 0, 0, 0, 0};
            NxDecodeResult list;
            NxPDF417DecodeInit(&list);
            NxPDF417Decode(&page, &param, &list);
            oursHit = false;
            for (uint32_t i = 0; i < list.count; ++i) {
                const NxBarcodeInfo &e = list.items[i];
                // Built from pointer and length, so zero bytes inside the data are compared too.
                // This must come before the list is freed.
                if (std::string(reinterpret_cast<const char *>(e.data), e.length) == want) oursHit = true;
            }
            NxPDF417DecodeFree(&list);
        };
        // Only for the first page loaded is this the first decode of the process; later pages find
        // the library already used.
        const double firstMs = MedianMs(1, ours);
        const double oursMs = MedianMs(rounds, ours);

        // The grey plane is made outside the timed call, so zxing's time leaves out this
        // conversion, while ours starts from the bitmap itself.
        std::vector<uint8_t> grey(static_cast<size_t>(page.width) * page.height);
        for (uint32_t y = 0; y < page.height; ++y)
            for (uint32_t x = 0; x < page.width; ++x) grey[static_cast<size_t>(y) * page.width + x] = Grey(page, x, y);
        // The view only points into grey, which has to stay alive and unchanged through the
        // rounds.
        const ZXing::ImageView view(grey.data(), page.width, page.height, ZXing::ImageFormat::Lum);
        ZXing::DecodeHints hints;
        hints.setFormats(ZXing::BarcodeFormat::PDF417);
        hints.setTryHarder(true);
        bool zxingHit = false;
        const double zxingMs = MedianMs(rounds, [&] {
            zxingHit = false;
            for (const ZXing::Result &r : ZXing::ReadBarcodes(view, hints))
                if (std::string(r.bytes().begin(), r.bytes().end()) == want) zxingHit = true;
        });
        NxImageRWFree(&page);

        oursTotal += oursMs;
        zxingTotal += zxingMs;
        // Without an expected file want is empty, so a hit counts only when haveExpected is set.
        oursFound += haveExpected && oursHit;
        zxingFound += haveExpected && zxingHit;
        const char *name = std::strrchr(argv[a], '/') ? std::strrchr(argv[a], '/') + 1 : argv[a];
        std::printf("%-28s %10.2f %10.2f %10.2f  %s\n", name, firstMs, oursMs, zxingMs,
                    haveExpected ? (std::string(oursHit ? "yes " : "no  ") + (zxingHit ? "yes" : "no")).c_str() : "-");
    }
    // The ratio is printed as 0.00 when no page was loaded, which avoids dividing by zero.
    std::printf("total ms: ours %.2f, zxing %.2f (ours/zxing %.2f); found of %d known: ours %d, zxing %d\n", oursTotal,
                zxingTotal, zxingTotal > 0 ? oursTotal / zxingTotal : 0.0, known, oursFound, zxingFound);
    return 0;
}
