// Internals of the page reader shared by its two parts (reading a file's
// pages, laying a picture out as a page) and by its tests and fuzz target.
#pragma once

#include <cstdint>
#include <cstdio>

#include "NxImageRW.h"

struct Pix;

// Lays the picture out as a page in the record (which is empty on entry):
// 1-bit stays 1-bit, colour tables are kept at 1, 4 or 8 bits, grey becomes
// 8-bit with a grey ramp, colour 24-bit, transparency is laid onto white.
// transparentIndex, when 0 or more, is a colour-table index that stands for
// transparent pixels (a GIF's; its entry becomes white). Returns
// NXIMAGERW_LOADED, NXIMAGERW_NO_MEMORY, or NXIMAGERW_NOT_LOADED for a pixel
// depth it does not know; on failure the record stays empty.
int32_t LayOutPage(Pix *picture, NxImage *page, int transparentIndex = -1);

// What the header of a GIF tells about its first picture, read without
// decoding it: the larger of the screen's and the picture's width and height
// (a decoder may allocate either), and the colour index that marks its
// transparent pixels (-1 for none).
struct GifHeader {
    uint32_t width = 0;
    uint32_t height = 0;
    int transparentIndex = -1;
};

// The GIF's header, or the size of a BMP's picture, read from the start of the
// stream. false when the header is not there or not well formed.
bool ReadGifHeader(std::FILE *file, GifHeader *header);
bool ReadBmpSize(std::FILE *file, uint32_t *width, uint32_t *height);

// The largest page loaded, in pixels. While an instance lives, on the thread
// that made it, the limit is the one given (the fuzz target keeps pages small
// so that every run stays fast).
uint64_t PagePixelLimit();
class PixelLimitForTesting {
public:
    explicit PixelLimitForTesting(uint64_t limit);
    ~PixelLimitForTesting();
    PixelLimitForTesting(const PixelLimitForTesting &) = delete;
    PixelLimitForTesting &operator=(const PixelLimitForTesting &) = delete;

private:
    uint64_t previous_;
};
