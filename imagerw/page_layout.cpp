// Laying a decoded picture out as a page.
//
// The picture comes as 32-bit words per row in Leptonica's layout (pixels
// packed from the most significant bit, 1, 2, 4, 8, 16 or 32 bits each, maybe
// with a colour table), from Leptonica or from our own readers. The page is a device-independent bitmap: rows bottom-up, each
// padded to 4 bytes, a colour table of 2^bits entries (blue, green, red, 0).
// Two-level pictures stay 1 bit a pixel and pictures with a colour table keep
// it (2-bit indices widen to 4 bits), so the decoder sees the picture's own
// levels; grey pictures become 8-bit indices into a grey ramp; colour becomes
// 24 bits a pixel. Every colour with an alpha value is blended onto white, a
// colour-table entry once, a pixel one by one.
#include <leptonica/allheaders.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include "imagerw_internal.h"

namespace {

struct Rgb {
    uint8_t r, g, b;
};

// c over white with opacity alpha (0 transparent .. 255 opaque).
uint8_t OntoWhite(int c, int alpha) { return static_cast<uint8_t>((c * alpha + 255 * (255 - alpha) + 127) / 255); }

// The value of pixel x of a Leptonica row of depth bits per pixel (1..16).
uint32_t Sample(const l_uint32 *line, uint32_t x, int depth) {
    uint64_t bit = static_cast<uint64_t>(x) * depth;
    uint32_t word = line[bit >> 5];
    int shift = 32 - depth - static_cast<int>(bit & 31);
    return (word >> shift) & ((1u << depth) - 1);
}

// Page memory: rows of stride bytes and a colour table of tableEntries.
bool AllocatePage(NxImage *page, uint32_t width, uint32_t height, int bits, int tableEntries) {
    uint64_t stride = (static_cast<uint64_t>(width) * bits + 31) / 32 * 4;
    auto *pixels = static_cast<unsigned char *>(std::calloc(stride * height, 1));
    unsigned char *table = nullptr;
    if (tableEntries > 0) table = static_cast<unsigned char *>(std::calloc(tableEntries, 4));
    if (!pixels || (tableEntries > 0 && !table)) {
        std::free(pixels);
        std::free(table);
        return false;
    }
    page->width = width;
    page->height = height;
    page->pixels = pixels;
    page->palette = table;
    page->bitsPerPixel = static_cast<uint16_t>(bits);
    page->reserved = 0;
    return true;
}

uint32_t Stride(const NxImage *page) {
    return static_cast<uint32_t>((static_cast<uint64_t>(page->width) * page->bitsPerPixel + 31) / 32 * 4);
}

// Start of the page row that shows picture row y.
unsigned char *PageRow(NxImage *page, uint32_t y) {
    return page->pixels + static_cast<size_t>(Stride(page)) * (page->height - 1 - y);
}

void SetTableEntry(NxImage *page, int index, Rgb colour) {
    unsigned char *entry = page->palette + 4 * index;
    entry[0] = colour.b;
    entry[1] = colour.g;
    entry[2] = colour.r;
    entry[3] = 0;
}

// The picture's colour table, blended onto white, in entries 0.. of the
// page's table; the entries past the picture's colours, and the entry of the
// transparent index, are white.
void CopyColourTable(const PictureView &picture, int transparentIndex, NxImage *page) {
    int entries = 1 << page->bitsPerPixel;
    int colours = std::min(picture.tableSize, entries);
    for (int i = 0; i < entries; ++i) {
        Rgb colour{255, 255, 255};
        if (i < colours && i != transparentIndex) {
            const Colour &c = picture.table[i];
            colour = Rgb{OntoWhite(c.r, c.a), OntoWhite(c.g, c.a), OntoWhite(c.b, c.a)};
        }
        SetTableEntry(page, i, colour);
    }
}

void GreyRamp(NxImage *page) {
    for (int i = 0; i < 256; ++i) {
        auto v = static_cast<uint8_t>(i);
        SetTableEntry(page, i, Rgb{v, v, v});
    }
}

// Rows whose page depth equals the picture's (1, 4 or 8 bits): the bytes of
// each Leptonica row in order, the padding after the last pixel cleared.
void CopyPackedRows(const PictureView &picture, NxImage *page) {
    const l_uint32 *data = picture.words;
    const size_t wpl = picture.wordsPerLine;
    const uint64_t usedBits = static_cast<uint64_t>(page->width) * page->bitsPerPixel;
    const uint32_t fullBytes = static_cast<uint32_t>(usedBits / 8);
    const int spareBits = static_cast<int>(usedBits % 8);
    for (uint32_t y = 0; y < page->height; ++y) {
        const l_uint32 *line = data + static_cast<size_t>(y) * wpl;
        unsigned char *row = PageRow(page, y);
        for (uint32_t k = 0; k < fullBytes; ++k) {
            row[k] = static_cast<unsigned char>(line[k >> 2] >> (24 - 8 * (k & 3)));
        }
        if (spareBits) {
            auto last = static_cast<unsigned char>(line[fullBytes >> 2] >> (24 - 8 * (fullBytes & 3)));
            row[fullBytes] = static_cast<unsigned char>(last & (0xFF << (8 - spareBits)));
        }
    }
}

// 2-bit colour indices widened to 4 bits a pixel.
void WidenTwoBitRows(const PictureView &picture, NxImage *page) {
    const l_uint32 *data = picture.words;
    const size_t wpl = picture.wordsPerLine;
    for (uint32_t y = 0; y < page->height; ++y) {
        const l_uint32 *line = data + static_cast<size_t>(y) * wpl;
        unsigned char *row = PageRow(page, y);
        for (uint32_t x = 0; x < page->width; ++x) {
            uint32_t v = Sample(line, x, 2);
            row[x / 2] |= static_cast<unsigned char>((x & 1) ? v : v << 4);
        }
    }
}

// Grey samples of 2, 4, 8 or 16 bits scaled to 0..255.
void GreyRows(const PictureView &picture, NxImage *page, int depth) {
    const l_uint32 *data = picture.words;
    const size_t wpl = picture.wordsPerLine;
    for (uint32_t y = 0; y < page->height; ++y) {
        const l_uint32 *line = data + static_cast<size_t>(y) * wpl;
        unsigned char *row = PageRow(page, y);
        for (uint32_t x = 0; x < page->width; ++x) {
            uint32_t v = Sample(line, x, depth);
            switch (depth) {
                case 2: v *= 85; break;
                case 4: v *= 17; break;
                case 16: v >>= 8; break;
                default: break;
            }
            row[x] = static_cast<unsigned char>(v);
        }
    }
}

// 32-bit red, green, blue (and alpha when the picture has 4 samples a pixel)
// as 24-bit blue, green, red.
void ColourRows(const PictureView &picture, NxImage *page) {
    const l_uint32 *data = picture.words;
    const size_t wpl = picture.wordsPerLine;
    const bool alpha = picture.alpha;
    for (uint32_t y = 0; y < page->height; ++y) {
        const l_uint32 *line = data + static_cast<size_t>(y) * wpl;
        unsigned char *row = PageRow(page, y);
        for (uint32_t x = 0; x < page->width; ++x) {
            l_uint32 p = line[x];
            int r = (p >> L_RED_SHIFT) & 0xFF;
            int g = (p >> L_GREEN_SHIFT) & 0xFF;
            int b = (p >> L_BLUE_SHIFT) & 0xFF;
            if (alpha) {
                int a = (p >> L_ALPHA_SHIFT) & 0xFF;
                r = OntoWhite(r, a);
                g = OntoWhite(g, a);
                b = OntoWhite(b, a);
            }
            row[3 * x] = static_cast<unsigned char>(b);
            row[3 * x + 1] = static_cast<unsigned char>(g);
            row[3 * x + 2] = static_cast<unsigned char>(r);
        }
    }
}

}  // namespace

void OwnPicture::Create(uint32_t w, uint32_t h, int bits) {
    width = w;
    height = h;
    depth = bits;
    alpha = false;
    wordsPerLine = static_cast<size_t>((static_cast<uint64_t>(w) * static_cast<unsigned>(bits) + 31) / 32);
    if (h != 0 && wordsPerLine > SIZE_MAX / sizeof(uint32_t) / h) throw std::bad_alloc();
    words.assign(wordsPerLine * h, 0);
    hasTable = false;
    table.clear();
}

PictureView OwnPicture::View() const {
    PictureView view;
    view.width = width;
    view.height = height;
    view.depth = depth;
    view.alpha = alpha;
    view.wordsPerLine = wordsPerLine;
    view.words = words.data();
    view.hasTable = hasTable;
    view.table = table.data();
    view.tableSize = static_cast<int>(table.size());
    return view;
}

PictureView ViewOfPix(Pix *picture, std::vector<Colour> *table) {
    PictureView view;
    const l_int32 w = pixGetWidth(picture), h = pixGetHeight(picture);
    if (w <= 0 || h <= 0 || !pixGetData(picture)) return view;
    view.width = static_cast<uint32_t>(w);
    view.height = static_cast<uint32_t>(h);
    view.depth = pixGetDepth(picture);
    view.alpha = pixGetSpp(picture) == 4;
    view.wordsPerLine = static_cast<size_t>(pixGetWpl(picture));
    view.words = pixGetData(picture);
    if (PIXCMAP *map = pixGetColormap(picture)) {
        const int count = std::max(0, pixcmapGetCount(map));
        table->assign(static_cast<size_t>(count), Colour{255, 255, 255, 255});
        for (int i = 0; i < count; ++i) {
            l_int32 r, g, b, a;
            if (pixcmapGetRGBA(map, i, &r, &g, &b, &a) == 0) {
                (*table)[static_cast<size_t>(i)] = Colour{static_cast<uint8_t>(r), static_cast<uint8_t>(g),
                                                          static_cast<uint8_t>(b), static_cast<uint8_t>(a)};
            }
        }
        view.hasTable = true;
        view.table = table->data();
        view.tableSize = count;
    }
    return view;
}

int32_t LayOutPage(const PictureView &picture, NxImage *page, int transparentIndex) {
    const int depth = picture.depth;
    if (picture.width == 0 || picture.height == 0 || !picture.words) return NXIMAGERW_NOT_LOADED;
    const uint32_t width = picture.width, height = picture.height;
    const bool map = picture.hasTable;

    int bits;
    if (depth == 1) {
        bits = 1;
    } else if ((depth == 2 || depth == 4) && map) {
        bits = 4;
    } else if (depth == 2 || depth == 4 || depth == 8 || depth == 16) {
        bits = 8;
    } else if (depth == 32) {
        bits = 24;
    } else {
        return NXIMAGERW_NOT_LOADED;
    }
    if (!AllocatePage(page, width, height, bits, bits == 24 ? 0 : 1 << bits)) return NXIMAGERW_NO_MEMORY;

    if (bits == 24) {
        ColourRows(picture, page);
    } else if (map) {
        CopyColourTable(picture, transparentIndex, page);
        if (depth == 2) {
            WidenTwoBitRows(picture, page);
        } else {
            CopyPackedRows(picture, page);
        }
    } else if (depth == 1) {
        // Without a colour table Leptonica's 1 is black.
        SetTableEntry(page, 0, Rgb{255, 255, 255});
        SetTableEntry(page, 1, Rgb{0, 0, 0});
        CopyPackedRows(picture, page);
    } else {
        GreyRamp(page);
        if (depth == 8) {
            CopyPackedRows(picture, page);
        } else {
            GreyRows(picture, page, depth);
        }
    }
    return NXIMAGERW_LOADED;
}
