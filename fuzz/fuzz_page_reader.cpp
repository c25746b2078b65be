// libFuzzer target: the bytes become an image file, which is decoded page by
// page through the page reader and the decoder, as a caller of
// NxPDF417DecodeFromFile would. Besides what the sanitizers catch, it checks
// what the caller relies on: a documented status, at most 500 entries, and
// every entry's 3000-byte buffer zero after its data. Pages are kept to a
// million pixels so that every run stays fast; the limit's own check is the
// same at any size.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "NxImageRW.h"
#include "NxPDF417Decode.h"
#include "imagerw_internal.h"
#include "interface/decode_from_file.h"

namespace {

std::string gPath;

void Drop(const char *, void *) {}

void Check(bool condition, const char *what) {
    if (!condition) {
        std::fprintf(stderr, "fuzz_page_reader: %s\n", what);
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    const char *folder = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : (std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp");
    gPath = std::string(folder) + "/nxpdf417-fuzz-" + std::to_string(getpid()) + ".img";
    NxPDF417SetMessageHandler(&Drop, nullptr);
    std::atexit([] { unlink(gPath.c_str()); });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::FILE *file = std::fopen(gPath.c_str(), "wb");
    if (!file) return 0;
    std::fwrite(data, 1, size, file);
    std::fclose(file);

    PixelLimitForTesting limit(1u << 20);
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
