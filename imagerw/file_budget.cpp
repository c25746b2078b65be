// What decoding every page of a file may cost, and the pages not worth a
// decode.
//
// A few kilobytes of TIFF can hold dozens of 10000 x 10000 fax pages, and
// each page costs its decode a second or more: the pixels a whole-file
// decode loads are therefore bounded by a budget that grows with the file's
// size, a fixed allowance (two of the largest pages) plus so many pixels for
// every byte of the file. Real documents stay far inside it: a scanned page
// compresses to far fewer pixels a byte, and the allowance alone holds
// dozens of ordinary pages.
//
// A page whose every pixel holds the same value -- a blank sheet -- can hold
// no symbol; a file decode skips its decode. The test compares each row,
// padding left out, with a row built from the first pixel.
#include <sys/stat.h>

#include <cstring>
#include <vector>

#include "NxImageRW.h"

extern "C" NXIMAGERW_API uint64_t NxImageRWFilePixelBudget(const char *fileName) {
    uint64_t budget = NXIMAGERW_FILE_BASE_PIXELS;
    struct stat info;
    if (fileName && stat(fileName, &info) == 0 && info.st_size > 0) {
        const uint64_t bytes = static_cast<uint64_t>(info.st_size);
        // No file is large enough for the product to leave 64 bits.
        budget += bytes * NXIMAGERW_FILE_PIXELS_PER_BYTE;
    }
    return budget;
}

extern "C" NXIMAGERW_API int32_t NxImageRWPageIsBlank(const NxImage *page) try {
    // Only a page the decode would read: two rows and two columns at least,
    // a known depth, a colour table where it needs one.
    if (!page || !page->pixels || page->width < 2 || page->height < 2) return 0;
    const uint32_t bits = page->bitsPerPixel;
    if (bits != 1 && bits != 4 && bits != 8 && bits != 24) return 0;
    if (bits != 24 && !page->palette) return 0;
    const uint64_t rowBits = static_cast<uint64_t>(page->width) * bits;
    const size_t stride = static_cast<size_t>((rowBits + 31) / 32 * 4);
    const size_t wholeBytes = static_cast<size_t>(rowBits / 8);
    const unsigned tailBits = static_cast<unsigned>(rowBits % 8);
    const unsigned char *first = page->pixels;

    // The row every row must equal: the first pixel's value repeated.
    std::vector<unsigned char> model(wholeBytes + 1);
    if (bits == 24) {
        for (size_t k = 0; k < wholeBytes; ++k) model[k] = first[k % 3];
    } else {
        const unsigned value = bits == 8 ? first[0] : first[0] >> (8 - bits);
        unsigned byte = 0;
        for (unsigned k = 0; k < 8; k += bits) byte = byte << bits | value;
        std::memset(model.data(), static_cast<int>(byte & 0xFF), model.size());
    }
    const unsigned char tailMask = static_cast<unsigned char>(0xFF00u >> tailBits);
    for (uint32_t y = 0; y < page->height; ++y) {
        const unsigned char *row = first + stride * y;
        if (std::memcmp(row, model.data(), wholeBytes) != 0) return 0;
        if (tailBits && ((row[wholeBytes] ^ model[wholeBytes]) & tailMask) != 0) return 0;
    }
    return 1;
} catch (...) {
    return 0;  // no memory for the model row: the page is decoded as usual
}
