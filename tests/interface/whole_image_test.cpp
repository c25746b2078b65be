// The whole-rectangle attempt's own parts: the contrast test against its
// plain form on random and real planes, and the rule that a plain white
// image is not read as a whole, which rests on the grid reader finding
// nothing in white.
#include <gtest/gtest.h>

#include <climits>
#include <random>
#include <string>
#include <vector>

#include "entry/whole_image.h"
#include "pages.h"
#include "support/work_memory.h"

namespace {

void ExpectSameContrast(TestPlane &plane, int32_t step) {
    const GrayImage view = plane.View(8);
    const PlaneContrast fast = MeasureContrast(view, step);
    const PlaneContrast plain = MeasureContrastPlain(view, step);
    EXPECT_EQ(fast.contrast, plain.contrast) << plane.width << " x " << plane.height << " step " << step;
    EXPECT_EQ(fast.white, plain.white) << plane.width << " x " << plane.height << " step " << step;
    EXPECT_EQ(fast.darkGround, plain.darkGround) << plane.width << " x " << plane.height << " step " << step;
}

}  // namespace

TEST(WholeImageContrast, MatchesThePlainCountOnRandomAndRealPlanes) {
    std::mt19937 rng(1729);
    // Random planes: sizes around the four-sample unrolling, each step from
    // 1 to 6, samples noisy around a level, two-level, or white with a few
    // dark samples (where the tails decide).
    int contrasted = 0, white = 0;
    for (int trial = 0; trial < 300; ++trial) {
        TestPlane plane;
        plane.width = 1 + static_cast<int>(rng() % 70);
        plane.height = 1 + static_cast<int>(rng() % 40);
        plane.samples.resize(static_cast<size_t>(plane.width) * plane.height);
        const int kind = trial % 4;
        const int level = static_cast<int>(rng() % 256);
        for (uint8_t &v : plane.samples) {
            if (kind == 0) v = static_cast<uint8_t>(std::min(255, std::max(0, level + static_cast<int>(rng() % 41) - 20)));
            if (kind == 1) v = rng() % 2 ? 255 : 0;
            if (kind == 2) v = rng() % 50 == 0 ? static_cast<uint8_t>(rng() % 256) : 255;
            if (kind == 3) v = 255;
        }
        const int32_t step = 1 + trial % 6;
        ExpectSameContrast(plane, step);
        contrasted += MeasureContrast(plane.View(8), step).contrast;
        white += MeasureContrast(plane.View(8), step).white;
    }
    EXPECT_GT(contrasted, 50);
    EXPECT_GT(white, 50);
    // Real pages of zint symbols.
    TestPage four = FourSymbolPage();
    TestPage crop = ShortSymbolCrop();
    for (int32_t step : {1, 2, 3, 5}) {
        ExpectSameContrast(four.plane, step);
        ExpectSameContrast(crop.plane, step);
    }
}

TEST(WholeImageContrast, WhiteOnlyWhenEverySampleSeenIsWhite) {
    TestPage page = BlankPage(101, 37);
    EXPECT_TRUE(MeasureContrast(page.plane.View(8), 1).white);
    EXPECT_FALSE(MeasureContrast(page.plane.View(8), 1).contrast);
    page.plane.At(100, 36) = 254;
    EXPECT_FALSE(MeasureContrast(page.plane.View(8), 1).white);
    // Not seen at step 2 (column 100 is, row 36 is, but the sample at
    // (100, 36) is counted only when both are multiples of the step).
    page.plane.At(100, 36) = 255;
    page.plane.At(99, 35) = 0;
    EXPECT_TRUE(MeasureContrast(page.plane.View(8), 2).white);
    EXPECT_FALSE(MeasureContrast(page.plane.View(8), 1).white);
}

TEST(WholeImage, GridReaderReadsNothingInWhite) {
    // The rule that skips the attempt on a white image: the grid reader,
    // upright on a white plane (as the attempt would give it, white margin
    // included), reports nothing, for planes narrow, wide, tall and square,
    // grey and two-level.
    const int sizes[][2] = {{1, 1}, {8, 8}, {60, 9}, {9, 60}, {300, 200}, {487, 307}};
    for (const auto &size : sizes) {
        for (int depth : {1, 8}) {
            TestPage page = BlankPage(size[0], size[1]);
            GrayImage plane = page.plane.View(depth);
            std::vector<uint8_t> text(kTextBufferSize, 0);
            NxBarcodeInfo output{};
            output.data = text.data();
            SymbolCandidate record{};
            EXPECT_EQ(DecodeSymbolByGrid(&plane, &record, &output), 0) << size[0] << " x " << size[1];
            EXPECT_EQ(output.length, 0);
        }
    }
}

TEST(WholeImage, PlainWhiteSmallImageIsNotReadAsAWhole) {
    // A white image under 150000 pixels: the decode allocates the page
    // plane (none for an 8-bit grey image, read in place, and its rows are
    // not copied for the attempt either), the result array, the candidates'
    // room and what the detection needs, and reports nothing. One dark
    // sample brings the upright attempt back.
    for (int depth : {1, 8, 24}) {
        TestPage page = BlankPage(400, 300);
        TestBitmap bitmap = BitmapFromPlane(page.plane, static_cast<uint16_t>(depth));
        long located = 0, decode = 0;
        {
            AllocationFailureForTesting counting(LONG_MAX);
            GrayImage plane = page.plane.View(8);
            std::vector<SymbolCandidate> candidates(NXPDF417_MAX_RESULTS);
            uint32_t count = 0;
            LocateSymbols(&plane, nullptr, candidates.data(), NXPDF417_MAX_RESULTS, &count);
            EXPECT_EQ(count, 0u);
            located = counting.Allocations();
        }
        DecodeOutcome outcome;
        {
            AllocationFailureForTesting counting(LONG_MAX);
            outcome = DecodeBitmap(bitmap, NxDecodeParam{0, 0, 0, 0, 0});
            decode = counting.Allocations();
        }
        EXPECT_EQ(outcome.status, 1);
        EXPECT_EQ(outcome.symbols.size(), 0u);
        EXPECT_EQ(decode, (depth == 8 ? 2 : 3) + located) << depth << " bits";

        page.plane.At(200, 150) = 0;
        long withDark = 0;
        {
            AllocationFailureForTesting counting(LONG_MAX);
            outcome = DecodePage(page);
            withDark = counting.Allocations();
        }
        EXPECT_EQ(outcome.status, 1);
        EXPECT_EQ(outcome.symbols.size(), 0u);
        EXPECT_GT(withDark, decode);
    }
}

TEST(WholeImage, TurnedCopiesMatchThePlainForm) {
    // Every quarter, on random planes whose sizes lie on and around the
    // 16-sample blocks, and on real pages; the whole output, margin included.
    auto expectSame = [](TestPlane &plane, const std::string &what) {
        const GrayImage source = plane.View(8);
        const size_t size = WorkSamples(plane.width, plane.height);
        for (int quarter = 0; quarter < 4; ++quarter) {
            std::vector<uint8_t> fast(size, 7), plain(size, 9);
            const GrayImage a = TurnPlane(source, quarter, fast.data());
            const GrayImage b = TurnPlanePlain(source, quarter, plain.data());
            ASSERT_EQ(a.width, b.width) << what << " quarter " << quarter;
            ASSERT_EQ(a.height, b.height) << what << " quarter " << quarter;
            ASSERT_EQ(static_cast<size_t>(a.width) * a.height, size);
            ASSERT_EQ(fast, plain) << what << " quarter " << quarter;
        }
    };
    std::mt19937 rng(4960);
    const int lengths[] = {1, 2, 15, 16, 17, 31, 32, 33, 47, 64};
    for (int width : lengths) {
        for (int height : lengths) {
            TestPlane plane;
            plane.width = width;
            plane.height = height;
            plane.samples.resize(static_cast<size_t>(width) * height);
            for (uint8_t &v : plane.samples) v = static_cast<uint8_t>(rng() % 256);
            expectSame(plane, std::to_string(width) + " x " + std::to_string(height));
        }
    }
    TestPage four = FourSymbolPage();
    expectSame(four.plane, "four symbols");
    TestPage crop = ShortSymbolCrop();
    expectSame(crop.plane, "short symbol");
}
