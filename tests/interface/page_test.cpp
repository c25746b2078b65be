// End to end through NxPDF417Decode on pages of real zint symbols: several
// turned symbols, every pixel depth, the whole-rectangle attempt, search
// rectangles, the maximum count and memory failures while entries are made.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "support/error_message.h"
#include "entry/interface.h"
#include "support/work_memory.h"
#include "pages.h"
#include "same_outcome.h"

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

// The work allocations a decode makes before and beside the detection's:
// the page plane, the result array and the room for the candidates.
constexpr long kEntryAllocations = 3;
// The same for an 8-bit grey image, read from the caller's rows: no plane.
constexpr long kInPlaceEntryAllocations = 2;

// The number of work allocations a decode of the page makes.
long AllocationsOfADecode(const TestPage &page, NxDecodeParam param = NxDecodeParam{0, 0, 0, 0, 0}) {
    AllocationFailureForTesting counting(LONG_MAX);
    DecodePage(page, param);
    return counting.Allocations();
}

// The page's picture turned clockwise by quarter quarter turns, exactly
// (pixels moved, not resampled), its symbols' corners with it.
TestPage TurnedQuarters(const TestPage &page, int quarter) {
    TestPage turned = page;
    for (int q = 0; q < quarter; ++q) {
        const TestPage from = turned;
        const int w = from.plane.width, h = from.plane.height;
        turned.plane = TestPlane{h, w, std::vector<uint8_t>(from.plane.samples.size())};
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) turned.plane.At(h - 1 - y, x) = from.plane.At(x, y);
        for (PlacedSymbol &symbol : turned.symbols) {
            for (auto &corner : symbol.corners) {
                const double x = corner[0], y = corner[1];
                corner[0] = h - y;
                corner[1] = x;
            }
        }
    }
    return turned;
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

TEST(DecodePages, TightCropTurnedByQuarterTurnsDecodesAsAWhole) {
    // The symbol reader straightens only symbols within 45 degrees of
    // upright; the whole-rectangle attempt also reads the plane turned by a
    // quarter, a half and three quarters of a turn, and reports the corners
    // in the caller's picture.
    const TestPage crop = ShortSymbolCrop();
    for (int quarter = 0; quarter < 4; ++quarter) {
        SCOPED_TRACE(quarter * 90);
        TestPage turned = TurnedQuarters(crop, quarter);
        ASSERT_EQ(LocatedCount(turned), 0u);
        ExpectSymbols(DecodePage(turned), turned.symbols);
        // A two-level picture as well.
        TestBitmap bitmap = BitmapFromPlane(turned.plane, 1);
        ExpectSymbols(DecodeBitmap(bitmap, NxDecodeParam{0, 0, 0, 0, 0}), turned.symbols);
    }
}

TEST(DecodePages, WholeRectangleAttemptOnLargerImagesWhenNothingIsLocated) {
    // The short symbol is never found by the detection; only the attempt on
    // the whole rectangle reads it. Under 150000 pixels (counted on the
    // caller's image) the attempt is always made; on larger images when the
    // detection proposed at most one candidate (none here).
    const TestPage crop = ShortSymbolCrop();
    const struct {
        int width, height, quarter;
        bool aroundSymbol;
    } cases[] = {
        {499, 300, 0, false}, {500, 299, 0, false}, {500, 300, 0, false}, {640, 480, 0, false},
        {640, 480, 0, true},  {640, 480, 1, false}, {480, 640, 3, true},  {630, 620, 2, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height) + ", turned " +
                     std::to_string(c.quarter * 90));
        const TestPage symbol = TurnedQuarters(crop, c.quarter);
        TestPage page = BlankPage(c.width, c.height);
        const int x0 = (c.width - symbol.plane.width) / 2, y0 = (c.height - symbol.plane.height) / 2;
        for (int y = 0; y < symbol.plane.height; ++y)
            for (int x = 0; x < symbol.plane.width; ++x) page.plane.At(x0 + x, y0 + y) = symbol.plane.At(x, y);
        ASSERT_EQ(LocatedCount(page), 0u);
        NxDecodeParam param{0, 0, 0, 0, 0};
        if (c.aroundSymbol) {
            param = NxDecodeParam{static_cast<uint32_t>(x0), static_cast<uint32_t>(y0),
                                  static_cast<uint32_t>(x0 + symbol.plane.width - 1),
                                  static_cast<uint32_t>(y0 + symbol.plane.height - 1), 0};
        }
        const DecodeOutcome outcome = DecodePage(page, param);
        EXPECT_EQ(outcome.status, 1);
        ASSERT_EQ(outcome.symbols.size(), 1u);
        EXPECT_EQ(outcome.symbols[0].bytes, FixtureBytes("ticket"));
    }
}

TEST(DecodePages, BlankPageCostsNoMoreThanTheDetection) {
    // A plane without anything dark enough to be a bar is not read as a
    // whole, except upright on an image under 150000 pixels (as it always
    // was). Seen in the work allocations: the result array, the candidates'
    // room and the detection's (the 8-bit page is read in place, and its
    // rows are not copied for an attempt that is not made), and more only
    // where the attempt is made.
    const struct {
        int width, height;
        uint8_t grey;
        bool upright;
    } cases[] = {{300, 200, 255, true}, {300, 200, 140, true}, {640, 480, 255, false}, {640, 480, 90, false},
                 {1240, 1754, 255, false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
        TestPage page = BlankPage(c.width, c.height);
        std::fill(page.plane.samples.begin(), page.plane.samples.end(), c.grey);
        // Faint noise, far below a bar's contrast.
        for (size_t i = 0; i < page.plane.samples.size(); i += 7) page.plane.samples[i] = c.grey - (i % 5) * 3;
        long located = 0;
        {
            AllocationFailureForTesting counting(LONG_MAX);
            LocatedCount(page);
            located = counting.Allocations();
        }
        if (c.upright) {
            EXPECT_GT(AllocationsOfADecode(page), kInPlaceEntryAllocations + located);
        } else {
            EXPECT_EQ(AllocationsOfADecode(page), kInPlaceEntryAllocations + located);
        }
        EXPECT_EQ(DecodePage(page).symbols.size(), 0u);
    }
}

TEST(DecodePages, WholeRectangleRulesCountTheImageWithoutWrapping) {
    // A 1-bit picture of 65536 x 65537 pixels: 2^32 + 65536, which a 32-bit
    // product takes for 65536, an image under 150000 pixels. The pixel memory
    // is a sparse mapping that reads as zeros (colour-table entry 0, white)
    // where nothing is drawn; the short symbol sits in its top-left corner.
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
    auto decode = [&](NxDecodeParam param, long *allocations) {
        NxDecodeResult list;
        NxPDF417DecodeInit(&list);
        AllocationFailureForTesting counting(LONG_MAX);
        EXPECT_EQ(NxPDF417Decode(&image, &param, &list), 1);
        *allocations = counting.Allocations();
        EXPECT_NE(list.items, nullptr);
        std::vector<std::string> found;
        for (uint32_t i = 0; i < list.count; ++i)
            found.emplace_back(reinterpret_cast<char *>(list.items[i].data), list.items[i].length);
        NxPDF417DecodeFree(&list);
        return found;
    };

    // The rectangle holds just the symbol: nothing is located, so the image
    // is read as a whole although it is large.
    long allocations = 0;
    const NxDecodeParam aroundSymbol{0, 0, static_cast<uint32_t>(crop.plane.width - 1),
                                     static_cast<uint32_t>(crop.plane.height - 1), 0};
    EXPECT_EQ(decode(aroundSymbol, &allocations), std::vector<std::string>{FixtureBytes("ticket")});

    // A white rectangle of the same size: no attempt on the whole, as on a
    // large image and unlike a small one.
    const NxDecodeParam white{1000, 1000, 1000 + aroundSymbol.right, 1000 + aroundSymbol.bottom, 0};
    EXPECT_TRUE(decode(white, &allocations).empty());
    TestPage blank = BlankPage(crop.plane.width, crop.plane.height);
    AllocationFailureForTesting counting(LONG_MAX);
    LocatedCount(blank);
    EXPECT_EQ(allocations, kEntryAllocations + counting.Allocations());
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

TEST(DecodePages, NoMemoryForAnEntryKeepsTheEntriesMadeSoFarAndGives768) {
    // The data of the last entry is the last allocation of a decode that
    // finds its symbols through the detection. The call says it ran out of
    // memory (768, "alloc mem error" once) and ends there: no whole-rectangle
    // attempt reads the symbol again.
    const struct {
        const char *what;
        TestPage page;
        size_t entries;  // with that allocation failing
    } cases[] = {
        // The memory failure ends the decode: a single symbol whose entry
        // failed is not read again by the whole-rectangle attempt, on a
        // small page or a larger one.
        {"large page, one symbol", [] {
             TestPage p = BlankPage(640, 480);
             PlaceSymbol(p, "ticket", 20, 320, 240);
             return p;
         }(), 0},
        {"four symbols", FourSymbolPage(), 3},
        {"small page, one symbol", [] {
             TestPage p = BlankPage(480, 300);
             PlaceSymbol(p, "ticket", 20, 240, 150);
             return p;
         }(), 0},
        // Found only by the whole-rectangle attempt, whose entry then has
        // no memory.
        {"tight crop", ShortSymbolCrop(), 0},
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
        EXPECT_EQ(outcome.status, 768);
        EXPECT_EQ(outcome.symbols.size(), c.entries);
        EXPECT_EQ(messages.Texts(), std::vector<std::string>{"alloc mem error"});
        for (const DecodedSymbol &found : outcome.symbols) {
            bool known = false;
            for (const PlacedSymbol &symbol : c.page.symbols) known = known || symbol.bytes == found.bytes;
            EXPECT_TRUE(known) << found.bytes;
        }
    }
}

namespace {

// Bytes that the decode may only read, with a page the decode may not touch
// right before and right after them (any read outside the bytes, or any
// write, ends the test).
class ReadOnlyBytes {
public:
    explicit ReadOnlyBytes(const std::vector<uint8_t> &bytes) {
        const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
        const size_t inside = (bytes.size() + page - 1) / page * page;
        size_ = inside + 2 * page;
        void *mapped = mmap(nullptr, size_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        EXPECT_NE(mapped, MAP_FAILED);
        if (mapped == MAP_FAILED) return;
        base_ = static_cast<uint8_t *>(mapped);
        data_ = base_ + page + inside - bytes.size();
        std::memcpy(data_, bytes.data(), bytes.size());
        EXPECT_EQ(mprotect(base_, page, PROT_NONE), 0);
        EXPECT_EQ(mprotect(base_ + page, inside, PROT_READ), 0);
        EXPECT_EQ(mprotect(base_ + page + inside, page, PROT_NONE), 0);
    }
    ~ReadOnlyBytes() {
        if (base_) munmap(base_, size_);
    }
    ReadOnlyBytes(const ReadOnlyBytes &) = delete;
    ReadOnlyBytes &operator=(const ReadOnlyBytes &) = delete;
    const uint8_t *data() const { return data_; }

private:
    uint8_t *base_ = nullptr;
    uint8_t *data_ = nullptr;
    size_t size_ = 0;
};

// What a list holds, copied out, and the list freed.
DecodeOutcome TakeOutcome(int32_t status, const NxDecodeParam &param, NxDecodeResult &list) {
    DecodeOutcome outcome;
    outcome.status = status;
    outcome.param = param;
    for (uint32_t i = 0; i < list.count; ++i) {
        DecodedSymbol symbol;
        symbol.bytes.assign(reinterpret_cast<const char *>(list.items[i].data),
                            static_cast<size_t>(list.items[i].length));
        std::copy(list.items[i].corners, list.items[i].corners + 4, symbol.corners);
        outcome.symbols.push_back(symbol);
    }
    NxPDF417DecodeFree(&list);
    return outcome;
}

// The page's 8-bit bitmap (rows bottom-up, padded to four bytes with black)
// decoded from read-only memory.
DecodeOutcome DecodeReadOnlyBitmap(const TestPage &page, NxDecodeParam param) {
    TestBitmap bitmap = BitmapFromPlane(page.plane, 8);
    const ReadOnlyBytes pixels(bitmap.pixels);
    NxImage image = bitmap.Image();
    image.pixels = const_cast<unsigned char *>(pixels.data());
    NxDecodeResult list;
    NxPDF417DecodeInit(&list);
    const int32_t status = NxPDF417Decode(&image, &param, &list);
    return TakeOutcome(status, param, list);
}

// The page's grey samples decoded by NxPDF417DecodeGray from read-only
// memory, rows padding bytes apart (dark padding, which must not be read as
// picture), going down in memory when upward is false, else up.
DecodeOutcome DecodeReadOnlyGrey(const TestPage &page, NxDecodeParam param, size_t padding, bool upward) {
    const size_t width = static_cast<size_t>(page.plane.width);
    const size_t height = static_cast<size_t>(page.plane.height);
    const size_t stride = width + padding;
    std::vector<uint8_t> rows(stride * height, 3);
    for (size_t y = 0; y < height; ++y) {
        const size_t row = upward ? height - 1 - y : y;
        std::memcpy(&rows[row * stride], &page.plane.samples[y * width], width);
    }
    const ReadOnlyBytes pixels(rows);
    const uint8_t *top = pixels.data() + (upward ? (height - 1) * stride : 0);
    const int32_t step = upward ? -static_cast<int32_t>(stride) : static_cast<int32_t>(stride);
    NxDecodeResult list;
    NxPDF417DecodeInit(&list);
    const int32_t status = NxPDF417DecodeGray(top, page.plane.width, page.plane.height, step, &param, &list);
    return TakeOutcome(status, param, list);
}

// Dark and light exchanged over the page's first symbol and margin pixels
// round it: the symbol light on a dark plate.
void InvertAroundFirstSymbol(TestPage &page, int margin) {
    double x0 = 1e9, y0 = 1e9, x1 = -1e9, y1 = -1e9;
    for (const auto &c : page.symbols[0].corners) {
        x0 = std::min(x0, c[0]), y0 = std::min(y0, c[1]), x1 = std::max(x1, c[0]), y1 = std::max(y1, c[1]);
    }
    for (int y = static_cast<int>(y0) - margin; y <= static_cast<int>(y1) + margin; ++y)
        for (int x = static_cast<int>(x0) - margin; x <= static_cast<int>(x1) + margin; ++x)
            page.plane.At(x, y) = static_cast<uint8_t>(255 - page.plane.At(x, y));
}

}  // namespace

// A small 8-bit grey-ramp image is read from the caller's rows without a
// copy of the page: for every rectangle (whole, inner, reversed, reaching
// past the image, a single row) it gives exactly what the same page as a
// 24-bit image gives, which is copied into a plane first; the whole-plane
// reading (the short crop, which the detection misses) and the dark plates
// included.
TEST(DecodePages, GreyRampImageReadInPlaceGivesTheCopiedPlanesResult) {
    TestPage small = BlankPage(470, 115);
    PlaceSymbol(small, "ticket", 0, 235, 57.5, 3, 12);
    TestPage turned = BlankPage(600, 400);
    PlaceSymbol(turned, "text", 17, 300, 200, 2, 6);
    // A compact symbol light on a dark plate: read only from the plate's
    // copy with dark and light exchanged, after nothing else read.
    TestPage plate = BlankPage(602, 400);
    PlaceSymbol(plate, "compact", 20, 301, 200, 3, 9);
    InvertAroundFirstSymbol(plate, 12);
    const TestPage pages[] = {small, turned, ShortSymbolCrop(), plate};
    for (const TestPage &page : pages) {
        const uint32_t w = static_cast<uint32_t>(page.plane.width), h = static_cast<uint32_t>(page.plane.height);
        const NxDecodeParam rectangles[] = {
            {0, 0, 0, 0, 0},          {3, 2, w - 4, h - 3, 0}, {w - 1, h - 1, 0, 0, 0},
            {0, 0, w + 50, h + 9, 0}, {0, 5, w - 1, 5, 0},     {0, 0, 1, h - 1, 0},
        };
        for (const NxDecodeParam &param : rectangles) {
            SCOPED_TRACE(testing::Message() << w << " x " << h << " rectangle " << param.left << "," << param.top
                                            << " " << param.right << "," << param.bottom);
            TestBitmap colour = BitmapFromPlane(page.plane, 24);
            const DecodeOutcome copied = DecodeBitmap(colour, param);
            const DecodeOutcome inPlace = DecodeReadOnlyBitmap(page, param);
            ExpectSameOutcome(inPlace, copied);
        }
        // The whole image gives its symbols.
        const DecodeOutcome whole = DecodeReadOnlyBitmap(page, NxDecodeParam{0, 0, 0, 0, 0});
        ASSERT_EQ(whole.symbols.size(), page.symbols.size());
        for (size_t i = 0; i < whole.symbols.size(); ++i) EXPECT_EQ(whole.symbols[i].bytes, page.symbols[i].bytes);
    }
}

// Pages of a million pixels and more are read from the caller's rows as
// well: an 8-bit bitmap (bottom-up, rows padded) and grey samples with rows
// going down or up in memory, padded or not, all in memory the decode may
// only read, give exactly what the same page as a 24-bit image gives, which
// is copied into a plane first. The pages reach the active regions, the
// dark plates and the whole-page reading with dark and light exchanged.
TEST(DecodePages, LargeGreyPagesReadInPlaceGiveTheCopiedPlanesResult) {
    // Three symbols far apart (located in regions of the page).
    TestPage regions = BlankPage(2401, 1203);
    PlaceSymbol(regions, "text", 0, 300, 200, 2, 6);
    PlaceSymbol(regions, "digits", 180, 2100, 1000, 2, 6);
    PlaceSymbol(regions, "bytes", 8, 1200, 650, 2, 6);
    // Three symbols close together (the page located whole).
    TestPage whole = BlankPage(1601, 1199);
    PlaceSymbol(whole, "text", 0, 420, 300);
    PlaceSymbol(whole, "digits", 180, 1200, 600);
    PlaceSymbol(whole, "bytes", 0, 500, 900);
    // A compact symbol light on a dark plate: read only from the plate's
    // copy with dark and light exchanged, after nothing else read.
    TestPage plate = BlankPage(1203, 1001);
    PlaceSymbol(plate, "compact", 20, 700, 400, 3, 9);
    // A symbol light on a dark page: the whole page with dark and light
    // exchanged.
    TestPage dark = BlankPage(1103, 1000);
    PlaceSymbol(dark, "ticket", 4, 550, 500, 3, 9);
    for (uint8_t &v : dark.plane.samples) v = static_cast<uint8_t>(255 - v);
    InvertAroundFirstSymbol(plate, 12);
    const struct {
        const char *what;
        const TestPage &page;
    } pages[] = {{"regions", regions}, {"whole", whole}, {"plate", plate}, {"dark", dark}};
    for (const auto &p : pages) {
        SCOPED_TRACE(p.what);
        const TestPage &page = p.page;
        ASSERT_GE(static_cast<int64_t>(page.plane.width) * page.plane.height, 1 << 20);
        const uint32_t w = static_cast<uint32_t>(page.plane.width), h = static_cast<uint32_t>(page.plane.height);
        const NxDecodeParam rectangles[] = {{0, 0, 0, 0, 0}, {5, 3, w - 2, h - 7, 0}};
        for (const NxDecodeParam &param : rectangles) {
            SCOPED_TRACE(testing::Message() << "rectangle " << param.left << "," << param.top << " " << param.right
                                            << "," << param.bottom);
            TestBitmap colour = BitmapFromPlane(page.plane, 24);
            const DecodeOutcome copied = DecodeBitmap(colour, param);
            {
                SCOPED_TRACE("bitmap");
                ExpectSameOutcome(DecodeReadOnlyBitmap(page, param), copied);
            }
            const struct {
                size_t padding;
                bool upward;
            } layouts[] = {{0, false}, {0, true}, {13, false}, {13, true}};
            for (const auto &l : layouts) {
                SCOPED_TRACE(testing::Message() << "grey, padding " << l.padding << (l.upward ? ", upward" : ""));
                ExpectSameOutcome(DecodeReadOnlyGrey(page, param, l.padding, l.upward), copied);
            }
        }
        // The whole image gives its symbols.
        const DecodeOutcome found = DecodeReadOnlyBitmap(page, NxDecodeParam{0, 0, 0, 0, 0});
        ASSERT_EQ(found.symbols.size(), page.symbols.size());
        for (size_t i = 0; i < found.symbols.size(); ++i) {
            bool known = false;
            for (const PlacedSymbol &symbol : page.symbols) known = known || symbol.bytes == found.symbols[i].bytes;
            EXPECT_TRUE(known) << found.symbols[i].bytes;
        }
    }
}
