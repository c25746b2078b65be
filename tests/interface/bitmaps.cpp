/*
 * Builds bitmaps in memory from pictures given top row first, storing the rows bottom-up.
 * BitmapFromPlane turns grey samples into table indices or packed colours, adds the matching grey
 * table and passes both to PackBitmap, which lays out the bytes. The values must cover width *
 * height pixels, and the depth must be 1, 4, 8 or 24.
 */
#include "bitmaps.h"

TestBitmap PackBitmap(uint16_t bitsPerPixel, uint32_t width, uint32_t height, const std::vector<uint32_t> &values,
                      const std::vector<uint8_t> &palette, uint8_t padByte) {
    TestBitmap b;
    b.width = width;
    b.height = height;
    b.bitsPerPixel = bitsPerPixel;
    b.palette = palette;
    // Stride() reads the width and depth, so both must be set by now.
    const uint32_t stride = b.Stride();
    b.pixels.assign(static_cast<size_t>(stride) * height, padByte);
    for (uint32_t y = 0; y < height; ++y) {
        uint8_t *row = b.pixels.data() + static_cast<size_t>(stride) * (height - 1 - y);
        // Clear the bytes that hold pixels, so that only the padding keeps padByte.
        const uint32_t used = (width * bitsPerPixel + 7) / 8;
        for (uint32_t i = 0; i < used; ++i) row[i] = 0;
        for (uint32_t x = 0; x < width; ++x) {
            const uint32_t v = values[static_cast<size_t>(y) * width + x];
            switch (bitsPerPixel) {
            case 1:
                // The OR can set bits but not clear them, so it relies on the zeroing above.
                row[x / 8] |= static_cast<uint8_t>((v & 1) << (7 - x % 8));
                break;
            case 4:
                row[x / 2] |= static_cast<uint8_t>((v & 15) << (x % 2 ? 0 : 4));
                break;
            case 8:
                row[x] = static_cast<uint8_t>(v);
                break;
            case 24:
                // The high byte goes first: 0xC81E1E is stored as C8, 1E, 1E.
                row[3 * x] = static_cast<uint8_t>(v >> 16);
                row[3 * x + 1] = static_cast<uint8_t>(v >> 8);
                row[3 * x + 2] = static_cast<uint8_t>(v);
                break;
            }
        }
    }
    return b;
}

TestBitmap BitmapFromPlane(const TestPlane &plane, uint16_t bitsPerPixel) {
    std::vector<uint32_t> values(plane.samples.size());
    std::vector<uint8_t> palette;
    auto addGrey = [&palette](int level) {
        palette.insert(palette.end(), {static_cast<uint8_t>(level), static_cast<uint8_t>(level),
                                       static_cast<uint8_t>(level), 0});
    };
    for (size_t i = 0; i < values.size(); ++i) {
        const uint32_t s = plane.samples[i];
        switch (bitsPerPixel) {
        case 1: values[i] = s >= 128 ? 1 : 0; break;
        // Sample 100 gives index 5, which the table below shows as grey 85.
        case 4: values[i] = s / 17; break;
        case 8: values[i] = s; break;
        default: values[i] = s << 16 | s << 8 | s; break;
        }
    }
    if (bitsPerPixel == 1) {
        addGrey(0);
        addGrey(255);
    } else if (bitsPerPixel == 4) {
        for (int i = 0; i < 16; ++i) addGrey(17 * i);
    } else if (bitsPerPixel == 8) {
        for (int i = 0; i < 256; ++i) addGrey(i);
    }
    // For 24 bits the table is still empty here.
    return PackBitmap(bitsPerPixel, static_cast<uint32_t>(plane.width), static_cast<uint32_t>(plane.height), values,
                      palette);
}
