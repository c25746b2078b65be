// Fitting the search rectangle and turning caller images into grey planes.
#include <gtest/gtest.h>

#include <climits>
#include <vector>

#include "bitmaps.h"
#include "entry/interface.h"

namespace {

// Checks the two steps that come before decoding: fitting a caller's search rectangle and result
// limit to what is allowed, and turning packed pixels of 1, 4, 8 or 24 bits into one grey byte per
// pixel. The clamp and limit tests are plain tables of input and expected output. The conversion
// tests build a bitmap whose bottom row comes first in memory, pass it mostly through Convert, and
// compare the returned samples with values worked out by hand or taken from the source picture.
// Rectangles include their right and bottom edges throughout, and expected samples are listed from
// the top picture row down.
struct Rect {
    uint32_t left, top, right, bottom;
};

// One row of the clamp table: the rectangle in is fitted to an image of width x height and must
// become out; what labels a failure.
struct ClampCase {
    const char *what;
    Rect in;
    uint32_t width, height;
    Rect out;
};

}  // namespace

// Each bound is first limited to the last column or row, then reversed pairs are swapped, and a
// pair that ends up equal is widened to the full extent. For example, 700..900 on a width of 640
// becomes 639..639 and so 0..639, while 10..20 on the other axis stays.
TEST(ClampSearchRect, FitsTheRectangleToTheImage) {
    const ClampCase cases[] = {
        {"zeros ask for the whole image", {0, 0, 0, 0}, 640, 480, {0, 0, 639, 479}},
        {"beyond the right edge collapses, then widens", {700, 10, 900, 20}, 640, 480, {0, 10, 639, 20}},
        {"reversed bounds are swapped", {300, 400, 100, 50}, 640, 480, {100, 50, 300, 400}},
        {"one column and one row inside widen", {100, 0, 100, 0}, 640, 480, {0, 0, 639, 479}},
        {"inside stays as it is", {10, 20, 30, 40}, 640, 480, {10, 20, 30, 40}},
        {"last column and row are kept", {0, 0, 639, 479}, 640, 480, {0, 0, 639, 479}},
        {"negative coordinates count as very large", {0xFFFFFFFFu, 5, 0xFFFFFFF0u, 0xFFFFFFFFu}, 640, 480,
         {0, 5, 639, 479}},
        {"bottom past the image is pulled to the last row", {5, 400, 50, 10000}, 640, 480, {5, 400, 50, 479}},
        {"one-pixel-wide image", {3, 3, 7, 9}, 1, 20, {0, 3, 0, 9}},
        {"one-pixel image", {9, 9, 9, 9}, 1, 1, {0, 0, 0, 0}},
    };
    for (const ClampCase &c : cases) {
        // The 17 is only a marker: clamping must change the four bounds and leave maxCount alone.
        NxDecodeParam param{c.in.left, c.in.top, c.in.right, c.in.bottom, 17};
        ClampSearchRect(&param, c.width, c.height);
        EXPECT_EQ(param.left, c.out.left) << c.what;
        EXPECT_EQ(param.top, c.out.top) << c.what;
        EXPECT_EQ(param.right, c.out.right) << c.what;
        EXPECT_EQ(param.bottom, c.out.bottom) << c.what;
        EXPECT_EQ(param.maxCount, 17u) << c.what;
    }
}

TEST(ResultLimit, ZeroAndAnythingAbove500Mean500) {
    // 0x80000000 and 0xFFFFFFFF would be negative as signed numbers, so they show that the
    // comparison with 500 is unsigned.
    const struct {
        uint32_t maxCount, limit;
    } cases[] = {{0, 500}, {1, 1}, {3, 3}, {499, 499}, {500, 500}, {501, 500}, {0x80000000u, 500}, {0xFFFFFFFFu, 500}};
    for (const auto &c : cases) EXPECT_EQ(ResultLimit(c.maxCount), c.limit) << c.maxCount;
}

namespace {

// Converts the rectangle of bitmap into a fresh plane; the samples are empty
// when the conversion refuses.
std::vector<uint8_t> Convert(TestBitmap &bitmap, int32_t left, int32_t top, int32_t right, int32_t bottom,
                             GrayImage *planeOut = nullptr) {
    // Sized for the whole image, so a rectangle inside it cannot fail for lack of room; the 0xAB
    // fill makes a sample left unwritten stand out.
    std::vector<uint8_t> buffer(static_cast<size_t>(bitmap.width) * bitmap.height, 0xAB);
    GrayImage plane{buffer.data(), 0, 0, bitmap.bitsPerPixel};
    NxImage image = bitmap.Image();
    const int32_t ok = ConvertToGrayPlane(&plane, static_cast<int32_t>(buffer.size()), &image, left, top, right, bottom);
    // Copied before the result is examined, so that a caller can also check the sizes after a
    // refusal. Callers read only width and height from it.
    if (planeOut) *planeOut = plane;
    if (ok != 1) return {};
    // Samples are packed without row padding, so the first width * height bytes are the whole
    // result.
    buffer.resize(static_cast<size_t>(plane.width) * plane.height);
    return buffer;
}

// Builds colour-table entries of four bytes, three equal components and a zero. With step 10,
// entry 13 is grey 130; i * step has to stay within 255 or the cast wraps.
std::vector<uint8_t> GreyPalette(int entries, int step) {
    std::vector<uint8_t> palette;
    for (int i = 0; i < entries; ++i) {
        const uint8_t g = static_cast<uint8_t>(i * step);
        palette.insert(palette.end(), {g, g, g, 0});
    }
    return palette;
}

}  // namespace

TEST(ConvertToGrayPlane, OneBitPlaneColumnZeroIsPictureColumnLeft) {
    // 12 x 2: row 0 lights only column 3, row 1 lights columns 0..7 but 3.
    std::vector<uint32_t> values(24, 0);
    // Values run row by row from the top, so index 3 is column 3 of row 0 and index 12 + x is
    // column x of row 1.
    values[3] = 1;
    for (int x = 0; x < 8; ++x) values[12 + x] = x == 3 ? 0 : 1;
    TestBitmap bitmap = PackBitmap(1, 12, 2, values, {0, 0, 0, 0, 255, 255, 255, 0});
    // The leftmost pixel is the highest bit: columns 0..7 without column 3 give 1110 1111.
    ASSERT_EQ(bitmap.pixels[0], 0xEF);  // row 1 is first in memory
    // Twelve 1-bit pixels need two bytes, but rows are padded to four, so row 0 starts at byte 4.
    ASSERT_EQ(bitmap.pixels[4], 0x10);  // row 0: bit 3 from the top

    GrayImage plane{};
    // Starting at column 3 begins in the middle of a byte and runs into the next one; 3..11
    // inclusive is 9 columns.
    const std::vector<uint8_t> samples = Convert(bitmap, 3, 0, 11, 1, &plane);
    ASSERT_EQ(plane.width, 9);
    ASSERT_EQ(plane.height, 2);
    // Picture column 3 comes first: lit in row 0 and dark in row 1, where columns 4..7 follow as
    // 255 and 8..11 as 0.
    const std::vector<uint8_t> expected = {255, 0, 0, 0, 0, 0, 0, 0, 0,  //
                                           0, 255, 255, 255, 255, 0, 0, 0, 0};
    EXPECT_EQ(samples, expected);
}

TEST(ConvertToGrayPlane, FourBitsTakeTheLowNibbleForOddColumns) {
    // 5 x 2, index = 3 * x + y; colour-table entry i is grey 10 * i.
    std::vector<uint32_t> values;
    for (uint32_t y = 0; y < 2; ++y)
        for (uint32_t x = 0; x < 5; ++x) values.push_back(3 * x + y);
    TestBitmap bitmap = PackBitmap(4, 5, 2, values, GreyPalette(16, 10));
    // Column 1 is the low nibble of the first byte, so the read starts on an odd column. Row 0 has
    // indices 3, 6, 9, 12 and row 1 has 4, 7, 10, 13, each times 10.
    const std::vector<uint8_t> samples = Convert(bitmap, 1, 0, 4, 1);
    const std::vector<uint8_t> expected = {30, 60, 90, 120, 40, 70, 100, 130};
    EXPECT_EQ(samples, expected);
}

TEST(ConvertToGrayPlane, GreyIsTheMeanOfTheThreeColourComponents) {
    // The fourth byte of each entry is 9 so that counting it in the mean would change the results.
    const std::vector<uint8_t> palette = {255, 255, 255, 9,  0, 0, 0, 9,  255, 0, 0, 9,
                                          255, 255, 254, 9,  0, 0, 255, 9, 1, 1, 0, 9};
    std::vector<uint8_t> full(256 * 4, 0);
    std::copy(palette.begin(), palette.end(), full.begin());
    // The second row mirrors the first, so reading the rows in the wrong order would give a
    // different result.
    TestBitmap indexed = PackBitmap(8, 6, 2, {0, 1, 2, 3, 4, 5, 5, 4, 3, 2, 1, 0}, full);
    TestBitmap direct = PackBitmap(24, 6, 2,
                                   {0xFFFFFF, 0x000000, 0xFF0000, 0xFFFFFE, 0x0000FF, 0x010100,  //
                                    0x010100, 0x0000FF, 0xFFFFFE, 0xFF0000, 0x000000, 0xFFFFFF},
                                   {});
    // The mean is rounded down: 255 / 3 is 85, (255 + 255 + 254) / 3 is 254 and (1 + 1 + 0) / 3 is
    // 0.
    const std::vector<uint8_t> expected = {255, 0, 85, 254, 85, 0, 0, 85, 254, 85, 0, 255};
    EXPECT_EQ(Convert(indexed, 0, 0, 5, 1), expected);
    EXPECT_EQ(Convert(direct, 0, 0, 5, 1), expected);
}

TEST(ConvertToGrayPlane, TwentyFourBitRowsAreReadWithThePaddedStride) {
    // 3 pixels are 9 bytes, stored in rows of 12; the padding is 0x77.
    std::vector<uint32_t> values;
    // Multiplying by 0x010101 puts the same value in all three components, so the grey is v * 20,
    // at most 220.
    for (uint32_t v = 0; v < 12; ++v) values.push_back(v * 20 * 0x010101);
    TestBitmap bitmap = PackBitmap(24, 3, 4, values, {}, 0x77);
    ASSERT_EQ(bitmap.Stride(), 12u);
    ASSERT_EQ(bitmap.pixels.size(), 48u);
    // The top picture row is the last row in memory.
    ASSERT_EQ(bitmap.pixels[36], 0);
    // Picture row 3 starts with v = 9, hence 180.
    ASSERT_EQ(bitmap.pixels[0], 180);

    const std::vector<uint8_t> expected = {0, 20, 40, 60, 80, 100, 120, 140, 160, 180, 200, 220};
    EXPECT_EQ(Convert(bitmap, 0, 0, 2, 3), expected);
    // Columns 1..2 of rows 1..2 are v = 4, 5, 7, 8. A stride of 9 instead of 12 would shift these
    // and bring in padding.
    const std::vector<uint8_t> inner = {80, 100, 140, 160};
    EXPECT_EQ(Convert(bitmap, 1, 1, 2, 2), inner);
}

TEST(ConvertToGrayPlane, EveryDepthShowsTheSamePicture) {
    // A 37 x 23 picture of 16 grey levels that each depth carries exactly
    // (the 1-bit one only black and white), read through several rectangles.
    TestPlane picture;
    picture.width = 37;
    picture.height = 23;
    for (int y = 0; y < picture.height; ++y)
        for (int x = 0; x < picture.width; ++x) picture.samples.push_back(static_cast<uint8_t>(17 * ((x * 7 + y * 3) % 16)));
    TestPlane twoLevel = picture;
    // The levels are multiples of 17, so the threshold falls between 119, which turns black, and
    // 136, which turns white.
    for (uint8_t &s : twoLevel.samples) s = s >= 128 ? 255 : 0;

    const struct {
        int32_t left, top, right, bottom;
    } rects[] = {{0, 0, 36, 22}, {1, 2, 35, 20}, {5, 7, 6, 8}, {9, 0, 33, 22}, {0, 21, 36, 22}};
    // At 37 pixels a row needs padding at every one of these depths, so each one also exercises
    // its stride.
    for (uint16_t bits : {1, 4, 8, 24}) {
        const TestPlane &source = bits == 1 ? twoLevel : picture;
        TestBitmap bitmap = BitmapFromPlane(source, bits);
        for (const auto &r : rects) {
            std::vector<uint8_t> expected;
            for (int y = r.top; y <= r.bottom; ++y)
                for (int x = r.left; x <= r.right; ++x) expected.push_back(source.At(x, y));
            EXPECT_EQ(Convert(bitmap, r.left, r.top, r.right, r.bottom), expected)
                << bits << " bits, rectangle " << r.left << "," << r.top << "," << r.right << "," << r.bottom;
        }
    }
}

// The 8 x 6 image has last column 7 and last row 5, so a right of 8 or a bottom of 6 is already
// outside. Left must be strictly less than right and top less than bottom: even a single column or
// row is refused.
TEST(ConvertToGrayPlane, RefusesWithoutWritingASample) {
    TestBitmap grey = BitmapFromPlane(TestPlane{8, 6, std::vector<uint8_t>(48, 100)}, 8);
    const struct {
        const char *what;
        int32_t left, top, right, bottom;
    } rects[] = {
        {"negative left", -1, 0, 7, 5},     {"negative top", 0, -1, 7, 5},     {"single column", 3, 0, 3, 5},
        {"single row", 0, 2, 7, 2},         {"left after right", 5, 0, 4, 5}, {"top after bottom", 0, 4, 7, 3},
        {"right past the image", 0, 0, 8, 5}, {"bottom past the image", 0, 0, 7, 6},
    };
    for (const auto &r : rects) {
        GrayImage plane{};
        EXPECT_TRUE(Convert(grey, r.left, r.top, r.right, r.bottom, &plane).empty()) << r.what;
        EXPECT_EQ(plane.width, 0) << r.what;
        EXPECT_EQ(plane.height, 0) << r.what;
    }

    std::vector<uint8_t> buffer(48, 0xAB);
    const std::vector<uint8_t> untouched = buffer;
    NxImage image = grey.Image();
    GrayImage plane{buffer.data(), 0, 0, 8};
    // From here each call spoils one argument of an otherwise valid conversion, so the refusal can
    // only come from that argument.
    EXPECT_EQ(ConvertToGrayPlane(nullptr, 48, &image, 0, 0, 7, 5), 0);
    EXPECT_EQ(ConvertToGrayPlane(&plane, 48, nullptr, 0, 0, 7, 5), 0);
    GrayImage noData{nullptr, 0, 0, 8};
    EXPECT_EQ(ConvertToGrayPlane(&noData, 48, &image, 0, 0, 7, 5), 0);
    NxImage noPixels = image;
    noPixels.pixels = nullptr;
    EXPECT_EQ(ConvertToGrayPlane(&plane, 48, &noPixels, 0, 0, 7, 5), 0);
    NxImage noWidth = image;
    noWidth.width = 0;
    EXPECT_EQ(ConvertToGrayPlane(&plane, 48, &noWidth, 0, 0, 7, 5), 0);
    NxImage noHeight = image;
    noHeight.height = 0;
    EXPECT_EQ(ConvertToGrayPlane(&plane, 48, &noHeight, 0, 0, 7, 5), 0);
    // The same plane went through the refusals above, so zero here means that none of them stored
    // a size.
    EXPECT_EQ(plane.width, 0);
    EXPECT_EQ(buffer, untouched);

    // Too small a buffer: the sizes are written, no sample is.
    EXPECT_EQ(ConvertToGrayPlane(&plane, 47, &image, 0, 0, 7, 5), 0);
    // The rectangle needs 8 * 6 = 48 bytes and the call offered 47; the sizes stored let a caller
    // work out the room required.
    EXPECT_EQ(plane.width, 8);
    EXPECT_EQ(plane.height, 6);
    EXPECT_EQ(buffer, untouched);
}

TEST(ConvertToGrayPlane, RefusesUnknownDepthsAndIndexedImagesWithoutColourTable) {
    // The pixel buffer is large enough for any depth up to 32 bits.
    std::vector<uint8_t> pixels(8 * 4 * 6, 0x40);
    std::vector<uint8_t> palette(256 * 4, 0x40);
    std::vector<uint8_t> buffer(48, 0xAB);
    const std::vector<uint8_t> untouched = buffer;
    // The colour table, pixels and buffer are all present here, leaving the depth as the only
    // reason to refuse.
    for (uint16_t bits : {0, 2, 3, 16, 32, 0xFFFF}) {
        NxImage image{8, 6, pixels.data(), palette.data(), bits, 0};
        GrayImage plane{buffer.data(), 0, 0, bits};
        EXPECT_EQ(ConvertToGrayPlane(&plane, 48, &image, 0, 0, 7, 5), 0) << bits << " bits";
    }
    for (uint16_t bits : {1, 4, 8}) {
        NxImage image{8, 6, pixels.data(), nullptr, bits, 0};
        GrayImage plane{buffer.data(), 0, 0, bits};
        EXPECT_EQ(ConvertToGrayPlane(&plane, 48, &image, 0, 0, 7, 5), 0) << bits << " bits, no colour table";
        // Supplying the table makes the same call succeed, which shows that its absence was the
        // sole cause of the refusal.
        image.palette = palette.data();
        EXPECT_EQ(ConvertToGrayPlane(&plane, 48, &image, 0, 0, 7, 5), 1) << bits << " bits";
        // The indexed conversions fill the buffer with 0x40, the value expected at the end;
        // without this reset the last check could pass on their leftovers.
        buffer = untouched;
    }
    NxImage direct{8, 6, pixels.data(), nullptr, 24, 0};
    GrayImage plane{buffer.data(), 0, 0, 24};
    EXPECT_EQ(ConvertToGrayPlane(&plane, 48, &direct, 0, 0, 7, 5), 1) << "24 bits need no colour table";
    EXPECT_EQ(buffer, std::vector<uint8_t>(48, 0x40));
}
