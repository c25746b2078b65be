// Decoding files on Windows: the bundled examples and the multi-page TIFF
// through NxPDF417DecodeFromFile and the page reader on the Windows Imaging
// Component (run under Wine by tests/windows/run-wine-tests.sh). The bytes
// are those the Linux build decodes; the page reader's limits and reasons
// are those of the Linux reader.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "NxImageRW.h"
#include "NxPDF417Decode.h"

namespace {

// Runs the decoder and the page reader on real files and compares the outcome with tables of
// expected values. DecodeFile copies a result list into strings for the text comparison, while
// PixelColour reads single pixels out of a loaded page, to be held against small functions that
// compute the colour due at a position. Result lists and pages follow one order: Init, fill, read,
// Free. The two directories come from macros that the build has to define as string literals.
std::string Example(const std::string &name) { return std::string(NX_EXAMPLES_DIR) + "/" + name; }
std::string Fixture(const std::string &name) { return std::string(NX_FIXTURE_DIR) + "/imagerw/" + name; }

// Owns copies of the texts, so it stays valid after the library's list is freed. The status starts
// at -1 until the decode call sets it.
struct Decoded {
    int32_t status = -1;
    std::vector<std::string> texts;
};

Decoded DecodeFile(const std::string &file) {
    NxDecodeParam param = {0, 0, 0, 0, 0};
    NxDecodeResult list;
    NxPDF417DecodeInit(&list);
    Decoded d;
    d.status = NxPDF417DecodeFromFile(file.c_str(), &param, &list);
    for (uint32_t i = 0; i < list.count; ++i) {
        // The length is passed along, so a text with zero bytes inside is copied whole. The copy
        // has to happen before the list is freed below.
        d.texts.emplace_back(reinterpret_cast<const char *>(list.items[i].data),
                             static_cast<size_t>(list.items[i].length));
    }
    NxPDF417DecodeFree(&list);
    return d;
}

// The separators and the order of the fields are part of the expected bytes. The backslash of \r
// also ends the hex escape before it, which would otherwise take in any hex digits that follow.
const char kIdCard[] =
    "@\n\x1E\rANSI 636000100002DL00410185ZV02260032DLDAQD12345678\nDCSSAMPLE\nDACJANE\nDADMARIE"
    "\nDBD01152024\nDBB05151990\nDBA05152030\nDBC2\nDAYBLU\nDAU066 in\nDAG123 EXAMPLE ST"
    "\nDAIANYTOWN\nDAJVA\nDAK000000000\nDCFTEST0000FAKE\nDCGUSA\r";

}  // namespace

TEST(WindowsFileDecode, EachExampleGivesItsBytes) {
    struct Case {
        const char *file;
        std::vector<std::string> texts;  // in the order decoded
        // True where the order of the symbols is not part of the test. The texts of such a row
        // must be listed in ascending order, because the decoded ones are sorted before the
        // comparison.
        bool anyOrder;
    } cases[] = {
        {"boarding_pass.png", {"M1DOE/JANE MARIE     EXK7QPZ LHRJFKBA 0175 123Y012A0001 100"}, false},
        {"id_card.png", {kIdCard}, false},
        // Pages in page order.
        {"multipage.tif",
         {"INVOICE 2024-0117 page 1: 3 x widget 4.50 EUR", "INVOICE 2024-0117 page 2: 1 x gadget 19.90 EUR",
          "INVOICE 2024-0117 page 3: total 33.40 EUR, due 2024-02-15"},
         false},
        {"several_turned.png",
         {"Parcel 1 of 3: 12 kg, shelf A-07", "Parcel 2 of 3: 4 kg, shelf C-11", "Parcel 3 of 3: 9 kg, shelf F-02"},
         true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file);
        Decoded d = DecodeFile(Example(c.file));
        EXPECT_EQ(d.status, NXPDF417_STATUS_OK);
        // Only the decoded side is sorted; the table row is compared as written.
        if (c.anyOrder) std::sort(d.texts.begin(), d.texts.end());
        EXPECT_EQ(d.texts, c.texts);
    }
}

TEST(WindowsFileDecode, FilesWithoutPagesGiveStatusZeroAndAnEmptyList) {
    // Three ways to have no page: a missing file, the examples folder itself (the empty name
    // leaves just the path and a slash), and a file that exists but is no picture.
    for (const std::string &file : {Example("no such file.png"), Example(""), Example("make_examples.sh")}) {
        SCOPED_TRACE(file);
        NxDecodeParam param = {0, 0, 0, 0, 0};
        NxDecodeResult list;
        NxPDF417DecodeInit(&list);
        EXPECT_EQ(NxPDF417DecodeFromFile(file.c_str(), &param, &list), 0);
        // A null pointer is expected here, not merely a count of zero.
        EXPECT_EQ(list.items, nullptr);
        NxPDF417DecodeFree(&list);
    }
}

TEST(WindowsPageReader, PageCountsAndReasons) {
    EXPECT_EQ(NxImageRWGetPageCount(Example("multipage.tif").c_str()), 3);
    EXPECT_EQ(NxImageRWGetPageCount(Fixture("pages.tif").c_str()), 3);
    EXPECT_EQ(NxImageRWGetPageCount(Fixture("grey.png").c_str()), 1);
    EXPECT_EQ(NxImageRWGetPageCount(Fixture("colour.jpg").c_str()), 1);
    EXPECT_EQ(NxImageRWGetPageCount(Fixture("bits8.bmp").c_str()), 1);
    EXPECT_EQ(NxImageRWGetPageCount(Fixture("marker_colour.gif").c_str()), 1);

    EXPECT_EQ(NxImageRWGetPageCount(Example("no such file.png").c_str()), -1);
    // The reason belongs to the latest call, so it is compared before the next call on the reader
    // can replace it.
    EXPECT_STREQ(NxImageRWLastReason(), "the file cannot be opened as a regular file");
    EXPECT_EQ(NxImageRWGetPageCount(NX_EXAMPLES_DIR), -1);  // a folder
    EXPECT_STREQ(NxImageRWLastReason(), "the file cannot be opened as a regular file");
    EXPECT_EQ(NxImageRWGetPageCount(Example("make_examples.sh").c_str()), -1);
    EXPECT_STREQ(NxImageRWLastReason(), "not an image file that can be read");

    struct Case {
        // A std::string and not a pointer, because Fixture returns a temporary whose characters
        // would be gone once the table is built.
        std::string file;
        // Counted from 0, so index 3 of the three-page pages.tif is the first one past the end.
        // Index 1 of a one-page file has a reason of its own, while -1 gives the general one.
        int32_t index;
        int32_t result;
        const char *reason;
    } cases[] = {
        {Fixture("grey.png"), 1, NXIMAGERW_NOT_LOADED, "the file has one page"},
        {Fixture("pages.tif"), 3, NXIMAGERW_NOT_LOADED, "no such page"},
        {Fixture("grey.png"), -1, NXIMAGERW_NOT_LOADED, "no such page"},
        {Fixture("huge.png"), 0, NXIMAGERW_TOO_LARGE, "the page has too many pixels"},
        {Fixture("huge.jpg"), 0, NXIMAGERW_TOO_LARGE, "the page has too many pixels"},
        {Fixture("huge.tif"), 0, NXIMAGERW_TOO_LARGE, "the page has too many pixels"},
        {Fixture("huge.gif"), 0, NXIMAGERW_TOO_LARGE, "the page has too many pixels"},
        {Fixture("huge.bmp"), 0, NXIMAGERW_TOO_LARGE, "the page has too many pixels"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file + " page " + std::to_string(c.index));
        NxImage page;
        NxImageRWInit(&page);
        EXPECT_EQ(NxImageRWLoadPage(c.file.c_str(), &page, c.index), c.result);
        EXPECT_STREQ(NxImageRWLastReason(), c.reason);
        // A refused load must leave the page without pixels, and freeing it afterwards must still
        // work.
        EXPECT_EQ(page.pixels, nullptr);
        NxImageRWFree(&page);
    }
}

namespace {

struct Rgb {
    int r, g, b;
};

// Picture pixel (x, y), y from the top, read as the decoder reads a page.
Rgb PixelColour(const NxImage &page, uint32_t x, uint32_t y) {
    const uint32_t bits = page.bitsPerPixel;
    // Rows are padded to a multiple of 4 bytes. A 7 pixel row at 24 bits has 168 bits: (168 + 31)
    // / 32 = 6 words, so 24 bytes, of which 21 carry pixels.
    const uint32_t stride = (page.width * bits + 31) / 32 * 4;
    // Rows are stored bottom first. In a page 3 high, y = 0 is the third stored row, two strides
    // into the buffer.
    const unsigned char *row = page.pixels + static_cast<size_t>(stride) * (page.height - 1 - y);
    const unsigned char *colour;
    if (bits == 24) {
        colour = row + 3 * x;
    } else {
        uint32_t index = 0;
        // The leftmost pixel is the highest bit. For x = 10 this takes byte 1 and shifts it by 7 -
        // 2 = 5.
        if (bits == 1) index = (row[x / 8] >> (7 - x % 8)) & 1;
        // Two pixels share a byte: even x is the high half, odd x the low half.
        if (bits == 4) index = (x % 2) ? row[x / 2] & 15 : row[x / 2] >> 4;
        if (bits == 8) index = row[x];
        // Palette entries are 4 bytes apart, with the colour in the first three.
        colour = page.palette + 4 * index;
    }
    // Both pixels and palette entries hold blue, green, red, so the order is turned round here.
    return Rgb{colour[2], colour[1], colour[0]};
}

// The marker pictures of tests/fixtures/imagerw/make_fixtures.sh.
Rgb Mono(int x, int y) { return (x * x + y) % 3 == 0 ? Rgb{0, 0, 0} : Rgb{255, 255, 255}; }
// Gives each of the 7 x 3 pixels its own level, from 5 at the top left to 5 + 12 * 20 = 245 at the
// bottom right, so a flipped or shifted picture cannot match.
Rgb Grey(int x, int y) { return Rgb{5 + 12 * (7 * y + x), 5 + 12 * (7 * y + x), 5 + 12 * (7 * y + x)}; }
Rgb Levels4(int x, int y) {
    // Gives the four levels 0, 85, 170 and 255. Pixel (3, 0) is 3 * 85 = 255, and (1, 1) is 8 % 4
    // = 0, black.
    const int v = (x + 7 * y) % 4 * 85;
    return Rgb{v, v, v};
}
// Red depends on x alone and green on y alone, so no two pixels are alike. Values stay within a
// byte for 7 x 3: (0, 0) is 20, 40, 250 and (6, 2) is 200, 160, 70.
Rgb Colour(int x, int y) { return Rgb{20 + 30 * x, 40 + 60 * y, 250 - 20 * x - 30 * y}; }
Rgb Four(int x, int y) {
    const Rgb colours[4] = {{255, 255, 255}, {0, 0, 0}, {200, 30, 30}, {30, 30, 200}};
    return colours[(x + 2 * y) % 4];
}
// Columns repeat white, black and mid grey, the same in every row.
Rgb Alpha(int x, int) {
    const Rgb colours[3] = {{255, 255, 255}, {0, 0, 0}, {127, 127, 127}};
    return colours[x % 3];
}
Rgb Cutout(int x, int) { return x % 3 == 0 ? Rgb{255, 255, 255} : Rgb{0, 0, 0}; }

}  // namespace

// The same layouts as on Linux: two-level stays 1-bit, tables are kept (2-bit
// indices widen to 4 bits), grey becomes 8-bit, colour 24-bit, transparency
// is laid onto white.
TEST(WindowsPageReader, PagesAreLaidOutAsOnLinux) {
    struct Case {
        const char *file;
        uint32_t width, height;
        int bits;
        Rgb (*expected)(int, int);
        // Largest difference allowed per channel. The alpha pictures get 1, so their 127 may also
        // arrive as 126 or 128; the others must match exactly.
        int tolerance;
    } cases[] = {
        {"marker_mono.bmp", 11, 3, 1, Mono, 0},     {"marker_mono.tif", 11, 3, 1, Mono, 0},
        {"marker_mono.png", 11, 3, 1, Mono, 0},     {"marker_grey.png", 7, 3, 8, Grey, 0},
        {"marker_grey.tif", 7, 3, 8, Grey, 0},      {"marker_grey16.tif", 7, 3, 8, Grey, 0},
        {"marker_levels2.png", 7, 3, 8, Levels4, 0}, {"marker_colour.bmp", 7, 3, 8, Colour, 0},
        {"marker_colour.png", 7, 3, 8, Colour, 0},  {"marker_colour.gif", 7, 3, 8, Colour, 0},
        {"marker_four.bmp", 7, 3, 4, Four, 0},      {"marker_four.png", 7, 3, 4, Four, 0},
        {"marker_four4.png", 7, 3, 4, Four, 0},     {"marker_colour24.bmp", 7, 3, 24, Colour, 0},
        {"marker_colour.tif", 7, 3, 24, Colour, 0}, {"marker_alpha.png", 7, 3, 24, Alpha, 1},
        {"marker_alpha.tif", 7, 3, 24, Alpha, 1},   {"marker_cutout.gif", 7, 3, 1, Cutout, 0},
        {"marker_cutout.png", 7, 3, 24, Cutout, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file);
        NxImage page;
        NxImageRWInit(&page);
        // A failed load ends the whole test here, since the checks below read through the page's
        // pointers.
        ASSERT_EQ(NxImageRWLoadPage(Fixture(c.file).c_str(), &page, 0), NXIMAGERW_LOADED) << NxImageRWLastReason();
        EXPECT_EQ(page.width, c.width);
        EXPECT_EQ(page.height, c.height);
        EXPECT_EQ(page.bitsPerPixel, c.bits);
        // A palette must be present for the indexed depths and absent at 24 bits.
        EXPECT_EQ(page.palette == nullptr, c.bits == 24);
        // EXPECT does not stop the test, so the depth is tested again here: with an unexpected
        // depth the pixels are skipped instead of being read by the wrong layout.
        for (uint32_t y = 0; y < c.height && page.bitsPerPixel == c.bits; ++y) {
            for (uint32_t x = 0; x < c.width; ++x) {
                const Rgb got = PixelColour(page, x, y), want = c.expected(static_cast<int>(x), static_cast<int>(y));
                EXPECT_TRUE(std::abs(got.r - want.r) <= c.tolerance && std::abs(got.g - want.g) <= c.tolerance &&
                            std::abs(got.b - want.b) <= c.tolerance)
                    << "pixel (" << x << ", " << y << "): " << got.r << "," << got.g << "," << got.b;
            }
        }
        NxImageRWFree(&page);
    }
    // pages.tif: a grey, a colour and a two-level page.
    const int depths[3] = {8, 24, 1};
    // The three depths differ, so loading the wrong page for an index shows up in the depth alone.
    for (int i = 0; i < 3; ++i) {
        NxImage page;
        NxImageRWInit(&page);
        ASSERT_EQ(NxImageRWLoadPage(Fixture("pages.tif").c_str(), &page, i), NXIMAGERW_LOADED) << "page " << i;
        EXPECT_EQ(page.bitsPerPixel, depths[i]) << "page " << i;
        NxImageRWFree(&page);
    }
}
