// libFuzzer target: the bytes become an image file, which is decoded page by
// page through the page reader and the decoder, as a caller of
// NxPDF417DecodeFromFile would. Besides what the sanitizers catch, it checks
// what the caller relies on: a documented status, at most 500 entries, and
// every entry's 3000-byte buffer zero after its data. Pages are kept to a
// million pixels so that every run stays fast; the limit's own check is the
// same at any size.
//
// With NXPDF417_FUZZ_READER_ONLY set in the environment only the page reader
// runs (many times faster): every page is loaded and each byte of its rows
// and colour table is read, so that the sanitizer sees a page smaller than
// its layout says.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "NxImageRW.h"
#include "NxPDF417Decode.h"
#include "imagerw_internal.h"
#include "entry/decode_from_file.h"

namespace {

std::string gPath;
bool gReaderOnly = false;

void Drop(const char *, void *) {}

void Check(bool condition, const char *what) {
    if (!condition) {
        std::fprintf(stderr, "fuzz_page_reader: %s\n", what);
        std::abort();
    }
}

// Loads the first pages of the file and reads every byte of each.
void ReadPages() {
    const int32_t pages = NxImageRWGetPageCount(gPath.c_str());
    for (int32_t i = 0; i < pages && i < 8; ++i) {
        NxImage page;
        NxImageRWInit(&page);
        if (NxImageRWLoadPage(gPath.c_str(), &page, i) == NXIMAGERW_LOADED) {
            const uint32_t bits = page.bitsPerPixel;
            Check(bits == 1 || bits == 4 || bits == 8 || bits == 24, "page depth");
            Check(page.width > 0 && page.height > 0 && page.pixels, "page size");
            Check((page.palette != nullptr) == (bits != 24), "colour table");
            const size_t stride = (static_cast<size_t>(page.width) * bits + 31) / 32 * 4;
            volatile unsigned sum = 0;
            for (size_t k = 0; k < stride * page.height; ++k) sum = sum + page.pixels[k];
            if (bits != 24) {
                for (size_t k = 0; k < (size_t{4} << bits); ++k) sum = sum + page.palette[k];
            }
        }
        NxImageRWFree(&page);
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    const char *folder = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : (std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp");
    gPath = std::string(folder) + "/nxpdf417-fuzz-" + std::to_string(getpid()) + ".img";
    NxPDF417SetMessageHandler(&Drop, nullptr);
    gReaderOnly = std::getenv("NXPDF417_FUZZ_READER_ONLY") != nullptr;
    std::atexit([] { unlink(gPath.c_str()); });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::FILE *file = std::fopen(gPath.c_str(), "wb");
    if (!file) return 0;
    std::fwrite(data, 1, size, file);
    std::fclose(file);

    PixelLimitForTesting limit(1u << 20);
    if (gReaderOnly) {
        ReadPages();
        return 0;
    }
    NxDecodeParam param{};
    NxDecodeResult list;
    NxPDF417DecodeInit(&list);
    const int32_t status = NxPDF417DecodeFromFile(gPath.c_str(), &param, &list);
    Check(status == 0 || status == NXPDF417_STATUS_OK || status == NXPDF417_STATUS_NO_MEMORY ||
              status == NXPDF417_STATUS_NO_PIXELS,
          "undocumented status");
    Check(list.count <= NXPDF417_MAX_RESULTS, "more than 500 entries");
    Check(list.items || list.count == 0, "entries without an array");
    for (uint32_t i = 0; i < list.count; ++i) {
        const NxBarcodeInfo &entry = list.items[i];
        Check(entry.data && entry.length >= 0 && entry.length < kMergedDataSize, "entry length");
        for (int k = entry.length; k < kMergedDataSize; ++k) Check(entry.data[k] == 0, "buffer not zero after data");
    }
    NxPDF417DecodeFree(&list);
    return 0;
}
