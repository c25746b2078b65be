// Image preparation: the caller's search rectangle is fitted to the image,
// and the caller's image inside it (a device-independent bitmap of 1, 4, 8 or
// 24 bits per pixel, rows bottom-up, each padded to 4 bytes) becomes one grey
// plane, top row first, one byte a pixel. A pixel's grey level is the plain
// mean of its three colour components (those of its colour-table entry for
// the indexed depths), remainder dropped. The indexed depths go through a
// grey table made once per call from the colour table; an 8-bit image whose
// table is the plain grey ramp has its rows copied as they are. Row offsets
// and strides are computed in 64 bits so that no image size wraps them.
#include <cstddef>
#include <cstring>
#include <utility>

#include "entry/interface.h"

void ClampSearchRect(NxDecodeParam *param, uint32_t width, uint32_t height) {
    const uint32_t lastColumn = width - 1;
    const uint32_t lastRow = height - 1;
    uint32_t left = param->left;
    uint32_t top = param->top;
    uint32_t right = param->right;
    uint32_t bottom = param->bottom;

    if (left > lastColumn) left = lastColumn;
    if (right > lastColumn) right = lastColumn;
    if (top > lastRow) top = lastRow;
    if (bottom > lastRow) bottom = lastRow;

    if (left == right) {
        left = 0;
        right = lastColumn;
    }
    if (top == bottom) {
        top = 0;
        bottom = lastRow;
    }

    if (right < left) std::swap(left, right);
    if (bottom < top) std::swap(top, bottom);

    param->left = left;
    param->top = top;
    param->right = right;
    param->bottom = bottom;
}

uint32_t ResultLimit(uint32_t maxCount) {
    if (maxCount == 0 || maxCount > NXPDF417_MAX_RESULTS) return NXPDF417_MAX_RESULTS;
    return maxCount;
}

namespace {

bool IsIndexed(uint32_t bitsPerPixel) { return bitsPerPixel == 1 || bitsPerPixel == 4 || bitsPerPixel == 8; }

uint8_t MeanOfThree(const uint8_t *components) {
    return static_cast<uint8_t>((components[0] + components[1] + components[2]) / 3);
}

}  // namespace

bool IsGreyRampImage(const NxImage *image) {
    if (!image || image->bitsPerPixel != 8 || !image->palette) return false;
    for (uint32_t i = 0; i < 256; ++i) {
        if (MeanOfThree(image->palette + 4 * i) != i) return false;
    }
    return true;
}

int32_t ConvertToGrayPlane(GrayImage *plane, int32_t capacity, const NxImage *image, int32_t left,
                           int32_t top, int32_t right, int32_t bottom) {
    if (!plane || !image || !plane->data || !image->pixels) return 0;
    if (image->width == 0 || image->height == 0) return 0;
    if (left < 0 || top < 0 || left >= right || top >= bottom) return 0;
    if (static_cast<int64_t>(right) > static_cast<int64_t>(image->width) - 1 ||
        static_cast<int64_t>(bottom) > static_cast<int64_t>(image->height) - 1) {
        return 0;
    }
    const uint32_t bits = image->bitsPerPixel;
    if (!IsIndexed(bits) && bits != 24) return 0;
    if (IsIndexed(bits) && !image->palette) return 0;

    // right and left both lie in 0 .. INT32_MAX, so the sizes fit in 32 bits.
    const int64_t width = static_cast<int64_t>(right) - left + 1;
    const int64_t height = static_cast<int64_t>(bottom) - top + 1;
    if (width > INT32_MAX || height > INT32_MAX) return 0;
    plane->width = static_cast<int32_t>(width);
    plane->height = static_cast<int32_t>(height);
    if (capacity < 0 || width * height > capacity) return 0;

    uint8_t grey[256] = {};
    bool greyRamp = bits == 8;  // entry i is grey level i: rows copy unchanged
    if (IsIndexed(bits)) {
        const uint32_t entries = 1u << bits;
        for (uint32_t i = 0; i < entries; ++i) {
            grey[i] = MeanOfThree(image->palette + 4 * i);
            greyRamp = greyRamp && grey[i] == i;
        }
    }

    const uint64_t stride = (static_cast<uint64_t>(image->width) * bits + 31) / 32 * 4;
    const uint32_t lastRow = image->height - 1;
    uint8_t *out = plane->data;
    for (int64_t r = 0; r < height; ++r, out += width) {
        const uint64_t pictureRow = static_cast<uint64_t>(top) + static_cast<uint64_t>(r);
        const uint8_t *row = image->pixels + static_cast<size_t>(stride * (lastRow - pictureRow));
        switch (bits) {
        case 1:
            for (int64_t c = 0; c < width; ++c) {
                const uint64_t x = static_cast<uint64_t>(left) + c;
                out[c] = grey[(row[x >> 3] >> (7 - (x & 7))) & 1];
            }
            break;
        case 4:
            for (int64_t c = 0; c < width; ++c) {
                const uint64_t x = static_cast<uint64_t>(left) + c;
                const uint8_t pair = row[x >> 1];
                out[c] = grey[(x & 1) ? (pair & 0x0F) : (pair >> 4)];
            }
            break;
        case 8: {
            const uint8_t *source = row + left;
            if (greyRamp) {
                std::memcpy(out, source, static_cast<size_t>(width));
            } else {
                for (int64_t c = 0; c < width; ++c) out[c] = grey[source[c]];
            }
            break;
        }
        default: {  // 24
            const uint8_t *source = row + static_cast<size_t>(left) * 3;
            for (int64_t c = 0; c < width; ++c, source += 3) out[c] = MeanOfThree(source);
            break;
        }
        }
    }
    return 1;
}
