// The decode entry's argument checks, statuses, result array and memory
// failures: everything that holds whether or not the page holds a symbol.
#include <gtest/gtest.h>
#include <malloc.h>

#include <optional>
#include <string>
#include <vector>

#include "NxPDF417Decode.h"
#include "bitmaps.h"
#include "support/error_message.h"
#include "support/work_memory.h"

namespace {

// A list and a parameter record filled with values that no call would write,
// so that "nothing written" can be seen.
NxBarcodeInfo gSentinelEntry{};
NxDecodeResult SentinelList() { return NxDecodeResult{&gSentinelEntry, 12345}; }

bool Untouched(const NxDecodeResult &list) { return list.items == &gSentinelEntry && list.count == 12345; }

bool SameParam(const NxDecodeParam &a, const NxDecodeParam &b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom && a.maxCount == b.maxCount;
}

TestBitmap WhitePage(uint32_t width, uint32_t height, uint16_t bits = 8) {
    TestPlane plane{static_cast<int>(width), static_cast<int>(height),
                    std::vector<uint8_t>(static_cast<size_t>(width) * height, 255)};
    return BitmapFromPlane(plane, bits);
}

}  // namespace

TEST(NxPDF417Decode, NullArgumentWritesNothing) {
    TestBitmap page = WhitePage(64, 48);
    NxImage image = page.Image();
    const NxDecodeParam callerParam{700, 10, 900, 20, 3};
    for (int missing = 0; missing < 3; ++missing) {
        NxDecodeParam param = callerParam;
        NxDecodeResult list = SentinelList();
        const int32_t status = NxPDF417Decode(missing == 0 ? nullptr : &image, missing == 1 ? nullptr : &param,
                                              missing == 2 ? nullptr : &list);
        EXPECT_EQ(status, 770) << "argument " << missing;
        EXPECT_TRUE(SameParam(param, callerParam)) << "argument " << missing;
        EXPECT_TRUE(Untouched(list)) << "argument " << missing;
    }
}

TEST(NxPDF417Decode, ImageWithoutPixelsKeepsTheCallersRectangle) {
    TestBitmap page = WhitePage(64, 48);
    const NxDecodeParam callerParam{700, 10, 900, 20, 3};
    for (int which = 0; which < 3; ++which) {
        NxImage image = page.Image();
        if (which == 0) image.pixels = nullptr;
        if (which == 1) image.width = 0;
        if (which == 2) image.height = 0;
        NxDecodeParam param = callerParam;
        NxDecodeResult list = SentinelList();
        EXPECT_EQ(NxPDF417Decode(&image, &param, &list), 769) << which;
        EXPECT_TRUE(SameParam(param, callerParam)) << which;
        EXPECT_TRUE(Untouched(list)) << which;
    }
}

TEST(NxPDF417Decode, RefusedImagesGive768WithTheListUntouched) {
    const struct {
        const char *what;
        uint32_t width, height;
        uint16_t bits;
        bool dropPalette;
        NxDecodeParam fitted;
    } cases[] = {
        {"one pixel wide", 1, 50, 8, false, {0, 0, 0, 49, 3}},
        {"one pixel high", 50, 1, 24, false, {0, 0, 49, 0, 3}},
        {"one pixel", 1, 1, 1, false, {0, 0, 0, 0, 3}},
        {"2 bits per pixel", 64, 48, 8, false, {0, 0, 63, 47, 3}},
        {"16 bits per pixel", 64, 48, 8, false, {0, 0, 63, 47, 3}},
        {"32 bits per pixel", 64, 48, 8, false, {0, 0, 63, 47, 3}},
        {"1 bit without colour table", 64, 48, 1, true, {0, 0, 63, 47, 3}},
        {"4 bits without colour table", 64, 48, 4, true, {0, 0, 63, 47, 3}},
        {"8 bits without colour table", 64, 48, 8, true, {0, 0, 63, 47, 3}},
    };
    for (const auto &c : cases) {
        TestBitmap page = WhitePage(c.width, c.height, c.bits);
        // The buffer holds enough bytes for the claimed depths, too.
        page.pixels.resize(static_cast<size_t>(c.width) * 4 * c.height, 0xFF);
        NxImage image = page.Image();
        const std::string what = c.what;
        if (what == "2 bits per pixel") image.bitsPerPixel = 2;
        if (what == "16 bits per pixel") image.bitsPerPixel = 16;
        if (what == "32 bits per pixel") image.bitsPerPixel = 32;
        if (c.dropPalette) image.palette = nullptr;
        NxDecodeParam param{0, 0, 0, 0, 3};
        NxDecodeResult list = SentinelList();
        EXPECT_EQ(NxPDF417Decode(&image, &param, &list), 768) << c.what;
        EXPECT_TRUE(SameParam(param, c.fitted)) << c.what;
        EXPECT_TRUE(Untouched(list)) << c.what;
    }
}

TEST(NxPDF417Decode, RectangleTooLargeForAPlaneGives768WithoutReadingPixels) {
    // 2 x width x height wraps round in 32 bits to a small size for these;
    // the caller's pixels (a few bytes here) must not be read at all.
    std::vector<uint8_t> pixels(16, 255);
    std::vector<uint8_t> palette = {0, 0, 0, 0, 255, 255, 255, 0};
    const struct {
        uint32_t width, height;
        uint16_t bits;
    } cases[] = {{65536, 32769, 8}, {65536, 65536, 1}, {0x80000001u, 4, 24}, {300000, 300000, 8}, {4, 0xFFFFFFFFu, 1}};
    for (const auto &c : cases) {
        NxImage image{c.width, c.height, pixels.data(), palette.data(), c.bits, 0};
        NxDecodeParam param{0, 0, 0, 0, 0};
        NxDecodeResult list = SentinelList();
        EXPECT_EQ(NxPDF417Decode(&image, &param, &list), 768) << c.width << " x " << c.height;
        EXPECT_EQ(param.right, c.width - 1);
        EXPECT_EQ(param.bottom, c.height - 1);
        EXPECT_TRUE(Untouched(list));
    }
}

TEST(NxPDF417Decode, SuccessFillsA500SlotArrayEvenWhenNothingIsFound) {
    TestBitmap page = WhitePage(640, 480);
    NxImage image = page.Image();
    for (uint32_t maxCount : {0u, 1u, 4294967295u}) {
        NxDecodeParam param{0, 0, 0, 0, maxCount};
        NxDecodeResult list;
        ASSERT_EQ(NxPDF417DecodeInit(&list), &list);
        ASSERT_EQ(NxPDF417Decode(&image, &param, &list), 1);
        EXPECT_EQ(param.left, 0u);
        EXPECT_EQ(param.top, 0u);
        EXPECT_EQ(param.right, 639u);
        EXPECT_EQ(param.bottom, 479u);
        EXPECT_EQ(param.maxCount, maxCount);
        ASSERT_NE(list.items, nullptr);
        EXPECT_EQ(list.count, 0u);
        EXPECT_GE(malloc_usable_size(list.items), 500 * sizeof(NxBarcodeInfo));
        // Every slot is writable (the sanitizer build checks the bounds).
        for (int i = 0; i < 500; ++i) list.items[i].length = i;
        NxPDF417DecodeFree(&list);
        EXPECT_EQ(list.items, nullptr);
        EXPECT_EQ(list.count, 0u);
    }
}

TEST(NxPDF417Decode, NoMemoryForThePagePlaneLeavesTheListUntouched) {
    // 24 bits a pixel: copied into a page plane (a small 8-bit grey image is
    // read in place and has none).
    TestBitmap page = WhitePage(64, 48, 24);
    NxImage image = page.Image();
    NxDecodeParam param{300, 400, 10, 5, 0};
    NxDecodeResult list = SentinelList();
    {
        AllocationFailureForTesting failing(0, 1);
        EXPECT_EQ(NxPDF417Decode(&image, &param, &list), 768);
    }
    EXPECT_EQ(param.left, 10u);
    EXPECT_EQ(param.top, 5u);
    EXPECT_EQ(param.right, 63u);
    EXPECT_EQ(param.bottom, 47u);
    EXPECT_TRUE(Untouched(list));
}

TEST(NxPDF417Decode, NoMemoryForTheResultArrayLeavesTheListEmpty) {
    // The result array comes after the page plane of a 24-bit image; a small
    // 8-bit grey image has no plane, and the array is its first allocation.
    const struct {
        uint16_t bits;
        long allocation;
    } cases[] = {{24, 1}, {8, 0}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.bits);
        TestBitmap page = WhitePage(64, 48, c.bits);
        NxImage image = page.Image();
        NxDecodeParam param{0, 0, 0, 0, 0};
        NxDecodeResult list = SentinelList();
        MessageCapture messages;
        {
            AllocationFailureForTesting failing(c.allocation, 1);
            EXPECT_EQ(NxPDF417Decode(&image, &param, &list), 768);
        }
        EXPECT_EQ(list.items, nullptr);
        EXPECT_EQ(list.count, 0u);
        EXPECT_TRUE(messages.Texts().empty());
    }
}

TEST(NxPDF417DecodeFree, IsRightAfterEveryStatus) {
    // Each call starts from a list set up by NxPDF417DecodeInit and ends with
    // NxPDF417DecodeFree; the sanitizer build checks that nothing leaks and
    // nothing is released twice.
    TestBitmap page = WhitePage(64, 48);
    TestBitmap thin = WhitePage(1, 48);
    const struct {
        const char *what;
        bool nullImage;
        bool noPixels;
        bool onePixelWide;
        long failFrom;
        int32_t status;
    } cases[] = {
        {"null image", true, false, false, -1, 770},
        {"no pixels", false, true, false, -1, 769},
        {"refused rectangle", false, false, true, -1, 768},
        {"no memory for the plane", false, false, false, 0, 768},
        {"no memory for the array", false, false, false, 1, 768},
        {"success", false, false, false, -1, 1},
    };
    for (const auto &c : cases) {
        NxImage image = c.onePixelWide ? thin.Image() : page.Image();
        if (c.noPixels) image.pixels = nullptr;
        NxDecodeParam param{0, 0, 0, 0, 0};
        NxDecodeResult list;
        NxPDF417DecodeInit(&list);
        int32_t status;
        {
            std::optional<AllocationFailureForTesting> failing;
            if (c.failFrom >= 0) failing.emplace(c.failFrom, 1);
            status = NxPDF417Decode(c.nullImage ? nullptr : &image, &param, &list);
        }
        EXPECT_EQ(status, c.status) << c.what;
        NxPDF417DecodeFree(&list);
        EXPECT_EQ(list.items, nullptr) << c.what;
        EXPECT_EQ(list.count, 0u) << c.what;
        NxPDF417DecodeFree(&list);
        EXPECT_EQ(list.items, nullptr) << c.what;
    }
}

TEST(NxPDF417DecodeInit, SetsUpAnEmptyListAndIgnoresNull) {
    EXPECT_EQ(NxPDF417DecodeInit(nullptr), nullptr);
    NxPDF417DecodeFree(nullptr);
    NxDecodeResult list = SentinelList();
    EXPECT_EQ(NxPDF417DecodeInit(&list), &list);
    EXPECT_EQ(list.items, nullptr);
    EXPECT_EQ(list.count, 0u);
    NxPDF417DecodeFree(&list);
    EXPECT_EQ(list.items, nullptr);
    EXPECT_EQ(list.count, 0u);
}

TEST(NxPDF417DecodeFree, ReleasesEveryEntryAndTheArray) {
    // A list as a decode leaves it: the array and the data from the
    // library's allocator, including data with a zero byte inside.
    NxDecodeResult list;
    NxPDF417DecodeInit(&list);
    list.items = AllocateZeroed<NxBarcodeInfo>(500).release();
    ASSERT_NE(list.items, nullptr);
    const char text[] = "ab\0cd";
    for (int i = 0; i < 3; ++i) {
        list.items[i].data = AllocateZeroed<unsigned char>(sizeof text).release();
        std::copy(text, text + sizeof text, list.items[i].data);
        list.items[i].length = 5;
    }
    list.count = 3;
    NxPDF417DecodeFree(&list);
    EXPECT_EQ(list.items, nullptr);
    EXPECT_EQ(list.count, 0u);
}
