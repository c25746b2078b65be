// End to end through NxPDF417Decode on pages of real zint symbols: several
// turned symbols, every pixel depth, the whole-rectangle attempt, search
// rectangles, the maximum count and memory failures while entries are made.
#include <gtest/gtest.h>
#include <sys/mman.h>

#include <climits>
#include <string>
#include <vector>

#include "interface/error_message.h"
#include "interface/interface.h"
#include "interface/work_memory.h"
#include "pages.h"

namespace {

// Corner points may differ from the drawn ones by the edge blur and the
// detector's fit: well under one codeword (17 modules) on these symbols.
constexpr double kCornerTolerance = 8;

// Every expected symbol is found exactly once, with its bytes and corners
// (relative to offsetX, offsetY), and nothing else is found.
void ExpectSymbols(const DecodeOutcome &outcome, const std::vector<PlacedSymbol> &expected, double offsetX = 0,
                   double offsetY = 0) {
    EXPECT_EQ(outcome.status, 1);
    ASSERT_EQ(outcome.symbols.size(), expected.size());
    std::vector<bool> used(outcome.symbols.size(), false);
    for (const PlacedSymbol &symbol : expected) {
        bool matched = false;
        for (size_t i = 0; i < outcome.symbols.size() && !matched; ++i) {
            if (used[i] || outcome.symbols[i].bytes != symbol.bytes) continue;
            used[i] = matched = true;
            EXPECT_LE(CornerError(outcome.symbols[i], symbol, offsetX, offsetY), kCornerTolerance) << symbol.bytes;
        }
        EXPECT_TRUE(matched) << "not decoded: " << symbol.bytes;
    }
}

// The number of candidates the detection proposes on the page's plane.
uint32_t LocatedCount(TestPage &page) {
    GrayImage plane = page.plane.View(8);
    std::vector<SymbolCandidate> candidates(NXPDF417_MAX_RESULTS);
    uint32_t count = 0;
    LocateSymbols(&plane, nullptr, candidates.data(), NXPDF417_MAX_RESULTS, &count);
    return count;
}

// The number of work allocations a decode of the page makes.
long AllocationsOfADecode(const TestPage &page, NxDecodeParam param = NxDecodeParam{0, 0, 0, 0, 0}) {
    AllocationFailureForTesting counting(LONG_MAX);
    DecodePage(page, param);
    return counting.Allocations();
}

}  // namespace

TEST(DecodePages, SeveralTurnedSymbolsDecodeWithTheirCorners) {
    ExpectSymbols(DecodePage(FourSymbolPage()), FourSymbolPage().symbols);
    for (double base : {0.0, 23.0, 41.0, 90.0, 137.0}) {
        SCOPED_TRACE(base);
        const TestPage page = TurnedSymbolPage(base);
        const DecodeOutcome outcome = DecodePage(page);
        ExpectSymbols(outcome, page.symbols);
        EXPECT_EQ(outcome.param.right, 1499u);
        EXPECT_EQ(outcome.param.bottom, 1099u);
    }
}

TEST(DecodePages, OnePageAtEveryDepthGivesTheSameBytes) {
    // Turned edges are grey; the 1-bit page holds them thresholded.
    const TestPage page = FourSymbolPage();
    for (uint16_t bits : {1, 4, 8, 24}) {
        SCOPED_TRACE(bits);
        TestBitmap bitmap = BitmapFromPlane(page.plane, bits);
        ExpectSymbols(DecodeBitmap(bitmap, NxDecodeParam{0, 0, 0, 0, 0}), page.symbols);
    }
}

TEST(DecodePages, ZeroBytesInsideTheDataAreKept) {
    TestPage page = BlankPage(500, 400);
    PlaceSymbol(page, "bytes", 0, 250, 200);
    TestBitmap bitmap = BitmapFromPlane(page.plane, 8);
    NxImage image = bitmap.Image();
    NxDecodeParam param{0, 0, 0, 0, 0};
    NxDecodeResult list;
    NxPDF417DecodeInit(&list);
    ASSERT_EQ(NxPDF417Decode(&image, &param, &list), 1);
    ASSERT_EQ(list.count, 1u);
    const std::string expected = FixtureBytes("bytes");
    ASSERT_EQ(list.items[0].length, static_cast<int32_t>(expected.size()));
    EXPECT_EQ(std::string(reinterpret_cast<char *>(list.items[0].data), expected.size()), expected);
    EXPECT_EQ(list.items[0].data[expected.size()], 0);
    NxPDF417DecodeFree(&list);
}

TEST(DecodePages, TightCropThatTheDetectionMissesDecodesAsAWhole) {
    TestPage crop = ShortSymbolCrop();
    ASSERT_LT(crop.plane.width * crop.plane.height, 150000);
    ASSERT_EQ(LocatedCount(crop), 0u);
    // The corners are the symbol reader's: the upright symbol's top-left,
    // bottom-left, top-right and bottom-right.
    ExpectSymbols(DecodePage(crop), crop.symbols);
}

TEST(DecodePages, WholeRectangleAttemptOnlyForImagesUnder150000Pixels) {
    // The short symbol is never found by the detection; only the attempt on
    // the whole rectangle reads it. The limit is on the caller's image,
    // whatever the rectangle.
    const TestPage crop = ShortSymbolCrop();
    const struct {
        int width, height;
        bool aroundSymbol;
        size_t entries;
    } cases[] = {
        {499, 300, false, 1}, {500, 299, false, 1}, {500, 300, false, 0}, {640, 480, false, 0}, {640, 480, true, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
        TestPage page = BlankPage(c.width, c.height);
        const int x0 = (c.width - crop.plane.width) / 2, y0 = (c.height - crop.plane.height) / 2;
        for (int y = 0; y < crop.plane.height; ++y)
            for (int x = 0; x < crop.plane.width; ++x) page.plane.At(x0 + x, y0 + y) = crop.plane.At(x, y);
        ASSERT_EQ(LocatedCount(page), 0u);
        NxDecodeParam param{0, 0, 0, 0, 0};
        if (c.aroundSymbol) {
            param = NxDecodeParam{static_cast<uint32_t>(x0), static_cast<uint32_t>(y0),
                                  static_cast<uint32_t>(x0 + crop.plane.width - 1),
                                  static_cast<uint32_t>(y0 + crop.plane.height - 1), 0};
        }
        const DecodeOutcome outcome = DecodePage(page, param);
        EXPECT_EQ(outcome.status, 1);
        ASSERT_EQ(outcome.symbols.size(), c.entries);
        if (c.entries) {
            EXPECT_EQ(outcome.symbols[0].bytes, FixtureBytes("ticket"));
        }
    }
}

TEST(DecodePages, WholeRectangleLimitCountsTheImageWithoutWrapping) {
    // A 1-bit picture of 65536 x 65537 pixels: 2^32 + 65536, which a 32-bit
    // product takes for 65536. The short symbol sits in its top-left corner
    // and the rectangle holds just that symbol. The pixel memory is a sparse
    // mapping that reads as zeros (colour-table entry 0, white) where
    // nothing is drawn.
    TestPage crop = ShortSymbolCrop();
    TestBitmap alone = BitmapFromPlane(crop.plane, 1);
    ASSERT_EQ(DecodeBitmap(alone, NxDecodeParam{0, 0, 0, 0, 0}).symbols.size(), 1u);

    const uint32_t width = 65536, height = 65537;
    const size_t stride = width / 8, bytes = stride * height;
    void *memory = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    ASSERT_NE(memory, MAP_FAILED);
    auto *pixels = static_cast<unsigned char *>(memory);
    for (int y = 0; y < crop.plane.height; ++y) {
        unsigned char *row = pixels + stride * (height - 1 - y);
        for (int x = 0; x < crop.plane.width; ++x) {
            if (crop.plane.At(x, y) < 128) row[x / 8] |= static_cast<unsigned char>(0x80 >> (x % 8));
        }
    }
    unsigned char palette[8] = {255, 255, 255, 0, 0, 0, 0, 0};
    NxImage image{width, height, pixels, palette, 1, 0};
    NxDecodeParam param{0, 0, static_cast<uint32_t>(crop.plane.width - 1), static_cast<uint32_t>(crop.plane.height - 1), 0};
    NxDecodeResult list;
    NxPDF417DecodeInit(&list);
    EXPECT_EQ(NxPDF417Decode(&image, &param, &list), 1);
    EXPECT_NE(list.items, nullptr);
    EXPECT_EQ(list.count, 0u);
    NxPDF417DecodeFree(&list);
    munmap(memory, bytes);
}

TEST(DecodePages, SearchRectangleAroundOneSymbolReturnsJustThatOne) {
    const TestPage page = FourSymbolPage();
    for (const PlacedSymbol &symbol : page.symbols) {
        SCOPED_TRACE(symbol.bytes);
        double minX = 1e9, minY = 1e9, maxX = -1e9, maxY = -1e9;
        for (const auto &c : symbol.corners) {
            minX = std::min(minX, c[0]);
            maxX = std::max(maxX, c[0]);
            minY = std::min(minY, c[1]);
            maxY = std::max(maxY, c[1]);
        }
        const uint32_t left = static_cast<uint32_t>(minX) - 15, top = static_cast<uint32_t>(minY) - 15;
        const uint32_t right = static_cast<uint32_t>(maxX) + 15, bottom = static_cast<uint32_t>(maxY) + 15;
        // Given the right way round and reversed: the same rectangle.
        for (const NxDecodeParam &param : {NxDecodeParam{left, top, right, bottom, 0},
                                           NxDecodeParam{right, bottom, left, top, 0}}) {
            const DecodeOutcome outcome = DecodePage(page, param);
            EXPECT_EQ(outcome.param.left, left);
            EXPECT_EQ(outcome.param.top, top);
            ExpectSymbols(outcome, {symbol}, left, top);
        }
    }
}

TEST(DecodePages, MaxCountCapsTheEntries) {
    const TestPage page = FourSymbolPage();
    const struct {
        uint32_t maxCount;
        size_t entries;
    } cases[] = {{0, 4}, {1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 4}, {500, 4}, {501, 4}, {4294967295u, 4}};
    for (const auto &c : cases) {
        const DecodeOutcome outcome = DecodePage(page, NxDecodeParam{0, 0, 0, 0, c.maxCount});
        EXPECT_EQ(outcome.status, 1) << c.maxCount;
        EXPECT_EQ(outcome.symbols.size(), c.entries) << c.maxCount;
        EXPECT_EQ(outcome.param.maxCount, c.maxCount);
        for (const DecodedSymbol &found : outcome.symbols) {
            bool known = false;
            for (const PlacedSymbol &symbol : page.symbols) known = known || symbol.bytes == found.bytes;
            EXPECT_TRUE(known) << found.bytes;
        }
    }
}

TEST(DecodePages, NoMemoryForAnEntryKeepsTheEntriesMadeSoFar) {
    // The data of the last entry is the last allocation of a decode that
    // finds its symbols through the detection.
    const struct {
        const char *what;
        TestPage page;
        size_t entries;  // with that allocation failing
        int messages;
    } cases[] = {
        {"large page, one symbol", [] {
             TestPage p = BlankPage(640, 480);
             PlaceSymbol(p, "ticket", 20, 320, 240);
             return p;
         }(), 0, 1},
        {"four symbols", FourSymbolPage(), 3, 1},
        // Under 150000 pixels the whole-rectangle attempt reads the symbol
        // again after the failure.
        {"small page, one symbol", [] {
             TestPage p = BlankPage(480, 300);
             PlaceSymbol(p, "ticket", 20, 240, 150);
             return p;
         }(), 1, 1},
        // Found only by the whole-rectangle attempt: no message.
        {"tight crop", ShortSymbolCrop(), 0, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const long total = AllocationsOfADecode(c.page);
        MessageCapture messages;
        DecodeOutcome outcome;
        {
            AllocationFailureForTesting failing(total - 1, 1);
            outcome = DecodePage(c.page);
        }
        EXPECT_EQ(outcome.status, 1);
        EXPECT_EQ(outcome.symbols.size(), c.entries);
        EXPECT_EQ(messages.Count("alloc mem error"), c.messages);
        EXPECT_EQ(static_cast<int>(messages.Texts().size()), c.messages);
        for (const DecodedSymbol &found : outcome.symbols) {
            bool known = false;
            for (const PlacedSymbol &symbol : c.page.symbols) known = known || symbol.bytes == found.bytes;
            EXPECT_TRUE(known) << found.bytes;
        }
    }
}
