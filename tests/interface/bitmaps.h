// Caller images for the interface tests: device-independent bitmaps of 1, 4,
// 8 or 24 bits per pixel, packed here from a picture given top row first.
#pragma once

#include <cstdint>
#include <vector>

#include "NxPDF417Decode.h"
#include "support/test_images.h"

struct TestBitmap {
    uint32_t width = 0;
    uint32_t height = 0;
    uint16_t bitsPerPixel = 0;
    std::vector<uint8_t> pixels;   // exactly stride * height bytes
    std::vector<uint8_t> palette;  // 4 bytes an entry; empty for 24 bits

    // The record a caller passes; it points into this bitmap's buffers.
    NxImage Image() {
        return NxImage{width, height, pixels.data(), palette.empty() ? nullptr : palette.data(), bitsPerPixel, 0};
    }
    uint32_t Stride() const { return (width * bitsPerPixel + 31) / 32 * 4; }
};

// values[y * width + x] is picture pixel (x, y), y from the top: a colour-table
// index for 1, 4 and 8 bits, 0xRRGGBB for 24 bits (stored as the bytes
// R, G, B). Padding bytes at the end of each row are set to padByte.
TestBitmap PackBitmap(uint16_t bitsPerPixel, uint32_t width, uint32_t height, const std::vector<uint32_t> &values,
                      const std::vector<uint8_t> &palette, uint8_t padByte = 0);

// A grey picture as a bitmap of the given depth with a grey colour table:
// 1 bit thresholds at 128, 4 bits keeps 16 levels (index = sample / 17,
// entry i = 17 * i), 8 bits is exact, 24 bits stores each sample three times.
TestBitmap BitmapFromPlane(const TestPlane &plane, uint16_t bitsPerPixel);
