// One first call, as a program that decodes one picture sees it: this
// process reads a grey PGM page, builds an 8-bit bottom-up bitmap with a grey
// palette, then (ours) loads the decoding library with dlopen and times its
// one NxPDF417Decode call by the wall clock, or (zxing) times one call of
// zxing-cpp's ReadBarcodes (PDF417, tryHarder) on the same grey pixels.
// Prints "ms found faults": wall milliseconds of the call, symbols found,
// and the thread's page faults during the call (minor and major; pages the
// library asks the system to bring in at once count as faults too). Run by
// interface_bench; the library is not linked, so its loading is fresh.
//
//   first_call_wall LIBRARY PAGE.pgm ours|zxing
#include <ZXing/DecodeHints.h>
#include <ZXing/ReadBarcode.h>
#include <dlfcn.h>
#include <sys/resource.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <string>
#include <vector>

namespace {

// The public records, declared here: the library is reached through dlsym.
struct Image {
    uint32_t width, height;
    void *pixels;
    void *palette;
    uint16_t bitsPerPixel, reserved;
};
struct Param {
    uint32_t left, top, right, bottom, maxCount;
};
struct Entry {
    int32_t corners[8];
    unsigned char *data;
    int32_t length;
};
struct List {
    Entry *items;
    uint32_t count;
};

double WallMs() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

long Faults() {
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    return usage.ru_minflt + usage.ru_majflt;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s LIBRARY PAGE.pgm ours|zxing\n", argv[0]);
        return 2;
    }
    const std::string reader = argv[3];
    std::ifstream in(argv[2], std::ios::binary);
    std::string magic;
    int width = 0, height = 0, maxValue = 0;
    in >> magic >> width >> height >> maxValue;
    in.get();
    if (magic != "P5" || width <= 0 || height <= 0) return 2;
    std::vector<uint8_t> grey(static_cast<size_t>(width) * height);
    in.read(reinterpret_cast<char *>(grey.data()), static_cast<std::streamsize>(grey.size()));
    if (!in) return 2;

    if (reader == "zxing") {
        ZXing::ImageView view(grey.data(), width, height, ZXing::ImageFormat::Lum);
        ZXing::DecodeHints hints;
        hints.setFormats(ZXing::BarcodeFormat::PDF417);
        hints.setTryHarder(true);
        const long faults = Faults();
        const double start = WallMs();
        const ZXing::Results results = ZXing::ReadBarcodes(view, hints);
        const double ms = WallMs() - start;
        std::printf("%.4f %zu %ld\n", ms, results.size(), Faults() - faults);
        return 0;
    }
    if (reader != "ours") return 2;

    const size_t stride = (static_cast<size_t>(width) + 3) / 4 * 4;
    std::vector<uint8_t> pixels(stride * height);
    for (int y = 0; y < height; ++y)
        std::memcpy(&pixels[stride * (height - 1 - y)], &grey[static_cast<size_t>(y) * width], width);
    std::vector<uint8_t> palette(256 * 4, 0);
    for (int i = 0; i < 256; ++i) palette[4 * i] = palette[4 * i + 1] = palette[4 * i + 2] = static_cast<uint8_t>(i);

    void *library = dlopen(argv[1], RTLD_NOW);
    if (!library) {
        std::fprintf(stderr, "dlopen: %s\n", dlerror());
        return 2;
    }
    auto init = reinterpret_cast<List *(*)(List *)>(dlsym(library, "NxPDF417DecodeInit"));
    auto decode = reinterpret_cast<int32_t (*)(const Image *, Param *, List *)>(dlsym(library, "NxPDF417Decode"));
    auto release = reinterpret_cast<void (*)(List *)>(dlsym(library, "NxPDF417DecodeFree"));
    if (!init || !decode || !release) return 2;
    Image image{static_cast<uint32_t>(width), static_cast<uint32_t>(height), pixels.data(), palette.data(), 8, 0};
    Param param{0, 0, 0, 0, 0};
    List list;
    init(&list);
    const long faults = Faults();
    const double start = WallMs();
    decode(&image, &param, &list);
    const double ms = WallMs() - start;
    std::printf("%.4f %u %ld\n", ms, list.count, Faults() - faults);
    release(&list);
    return 0;
}
