// Candidate cut-out: size and margin, exact copies of upright candidates,
// half turns, the page's edge, candidates that cannot be cut out, and the
// fast form against the plain one.
#include <gtest/gtest.h>

#include <climits>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "location/location.h"
#include "support/stage_contracts.h"
#include "support/work_memory.h"
#include "location/symbol_pages.h"

namespace {

SymbolCandidate Candidate(std::vector<int> corners, int truncated = 0, int deskewed = 1) {
    SymbolCandidate c{};
    for (int k = 0; k < 8; ++k) c.corners[k] = corners[k];
    c.truncated = truncated;
    c.deskewed = deskewed;
    return c;
}

// Runs the cut-out; the plane is released when the result goes.
struct CutOut {
    GrayImage image{};
    SymbolCandidate record{};
    CutOut(const GrayImage &page, const SymbolCandidate &candidate) { CutOutSymbol(&page, &candidate, &image, &record); }
    ~CutOut() { WorkFree(image.data); }
    uint8_t At(int k, int r) const { return image.data[static_cast<size_t>(r) * image.width + k]; }
};

TestPlane RandomPage(int width, int height, unsigned tag) {
    std::mt19937 rng(tag);
    TestPlane page = WhitePage(width, height);
    for (auto &v : page.samples) v = static_cast<uint8_t>(rng() % 256);
    return page;
}

bool SameRecord(const SymbolCandidate &a, const SymbolCandidate &b) {
    for (int k = 0; k < 8; ++k)
        if (a.corners[k] != b.corners[k]) return false;
    return a.truncated == b.truncated && a.deskewed == b.deskewed;
}

}  // namespace

TEST(CutOutSymbol, UprightCandidateIsCopiedPixelForPixel) {
    TestPlane page = RandomPage(450, 200, 1);
    const SymbolCandidate candidate = Candidate({30, 30, 30, 119, 389, 30, 389, 119}, 1, 1);
    for (int depth : {1, 8}) {
        CutOut cut(page.View(depth), candidate);
        ASSERT_NE(cut.image.data, nullptr);
        EXPECT_EQ(cut.image.width, 388);
        EXPECT_EQ(cut.image.height, 118);
        EXPECT_EQ(cut.image.depth, depth);
        EXPECT_TRUE(SameRecord(cut.record, candidate));
        int wrong = 0;
        for (int r = 0; r < 118; ++r)
            for (int k = 0; k < 388; ++k) wrong += cut.At(k, r) != page.At(k + 15, r + 15);
        EXPECT_EQ(wrong, 0) << "depth " << depth;
    }
}

TEST(CutOutSymbol, SwappedEdgesGiveTheRegionTurnedByHalfATurn) {
    // A smooth page, so that sampling half a pixel off changes little.
    TestPlane page = WhitePage(450, 200);
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 450; ++x) page.At(x, y) = static_cast<uint8_t>((x + y) * 0.35);
    const SymbolCandidate candidate = Candidate({389, 30, 389, 119, 30, 30, 30, 119});
    for (int depth : {1, 8}) {
        CutOut cut(page.View(depth), candidate);
        ASSERT_EQ(cut.image.width, 388);
        ASSERT_EQ(cut.image.height, 118);
        int worst = 0;
        for (int r = 0; r < 118; ++r) {
            for (int k = 0; k < 388; ++k) {
                // Output (k, r) lies at page (403.5 - k, 133.5 - r).
                const int expected = static_cast<int>(((403.5 - k) + (133.5 - r)) * 0.35);
                worst = std::max(worst, std::abs(cut.At(k, r) - expected));
            }
        }
        EXPECT_LE(worst, 1) << "depth " << depth;
    }
}

TEST(CutOutSymbol, SourcesOffThePageAreWhite) {
    // Near edge on the right, far edge on the page's left edge (a half turn):
    // output column k samples page column 47.25 - k.
    TestPlane page = WhitePage(100, 80);
    for (int y = 0; y < 80; ++y) {
        page.At(0, y) = 0;
        for (int x = 1; x < 100; ++x) page.At(x, y) = 200;
    }
    const SymbolCandidate candidate = Candidate({41, 10, 40, 49, 0, 10, 0, 49});
    {
        CutOut cut(page.View(1), candidate);
        ASSERT_EQ(cut.image.width, 54);
        ASSERT_EQ(cut.image.height, 52);
        // Nearest sample: 0.25 and -0.75 both truncate (after adding 0.5) to
        // column 0; -1.75 is off the page.
        EXPECT_EQ(cut.At(46, 20), 200);
        EXPECT_EQ(cut.At(47, 20), 0);
        EXPECT_EQ(cut.At(48, 20), 0);
        EXPECT_EQ(cut.At(49, 20), 255);
        EXPECT_EQ(cut.At(53, 20), 255);
    }
    {
        CutOut cut(page.View(8), candidate);
        // Bilinear: 0.25 between columns 0 and 1; -0.75 is off the page.
        EXPECT_EQ(cut.At(47, 20), 50);
        EXPECT_EQ(cut.At(48, 20), 255);
        EXPECT_EQ(cut.At(46, 20), 200);
    }
}

TEST(CutOutSymbol, SizeAndMargin) {
    TestPlane page = WhitePage(400, 300);
    struct Case {
        std::vector<int> corners;
        int width, height;
    };
    const Case cases[] = {
        {{10, 10, 10, 209, 300, 10, 300, 209}, 340, 249},  // margin 66 lowered to 50
        {{30, 30, 30, 119, 389, 30, 389, 119}, 388, 118},  // margin 29
        {{50, 50, 50, 52, 60, 50, 60, 52}, 10, 2},         // margin 0
        // Turned by 90 degrees: the near edge runs along x.
        {{200, 20, 110, 20, 200, 280, 110, 280}, 290, 120},
    };
    for (const Case &c : cases) {
        CutOut cut(page.View(8), Candidate(c.corners));
        EXPECT_EQ(cut.image.width, c.width) << c.corners[0] << "," << c.corners[1];
        EXPECT_EQ(cut.image.height, c.height) << c.corners[0] << "," << c.corners[1];
    }
}

TEST(CutOutSymbol, CandidatesThatCannotBeCutOut) {
    TestPlane page = WhitePage(400, 300);
    const SymbolCandidate good = Candidate({30, 30, 30, 119, 389, 30, 389, 119});
    struct Case {
        const char *what;
        SymbolCandidate candidate;
        long failFrom;  // the allocation made to fail, -1 none
    };
    const Case cases[] = {
        {"allocation fails", good, 0},
        {"all corners equal", Candidate({70, 70, 70, 70, 70, 70, 70, 70}), -1},
        {"huge coordinates", Candidate({INT_MIN, INT_MIN, INT_MIN, INT_MAX, INT_MAX, INT_MIN, INT_MAX, INT_MAX}), -1},
        {"far beyond the page", Candidate({0, 0, 0, 100, 5000, 0, 5000, 100}), -1},
    };
    for (const Case &c : cases) {
        AllocationFailureForTesting failure(c.failFrom < 0 ? 1 << 30 : c.failFrom, 1);
        GrayImage image{};
        SymbolCandidate record{};
        GrayImage view = page.View(8);
        CutOutSymbol(&view, &c.candidate, &image, &record);
        EXPECT_EQ(image.data, nullptr) << c.what;
        EXPECT_EQ(image.width, 0) << c.what;
        EXPECT_EQ(image.height, 0) << c.what;
        EXPECT_EQ(image.depth, 0) << c.what;
        EXPECT_TRUE(SameRecord(record, SymbolCandidate{})) << c.what;
        if (c.failFrom < 0) {
            EXPECT_EQ(failure.Allocations(), 0) << c.what;
        }
        WorkFree(image.data);
    }
}

// The fast cut-out against the plain one, pixel by pixel: random candidates
// (upright, not turned at all, turned by quarter turns, nearly rectangles,
// any quadrilateral, with and without exact corners, partly off the page)
// on a random page, and the candidates the location finds on pages of real
// symbols; both kinds of page.
namespace {

void ExpectSameCutOutNow(const GrayImage &page, const SymbolCandidate &candidate, const std::string &what) {
    GrayImage fast{}, plain{};
    SymbolCandidate fastRecord{}, plainRecord{};
    CutOutSymbol(&page, &candidate, &fast, &fastRecord);
    CutOutSymbolPlain(&page, &candidate, &plain, &plainRecord);
    EXPECT_EQ(fast.width, plain.width) << what;
    EXPECT_EQ(fast.height, plain.height) << what;
    EXPECT_EQ(fast.depth, plain.depth) << what;
    EXPECT_TRUE(SameRecord(fastRecord, plainRecord)) << what;
    EXPECT_EQ(fastRecord.exact, plainRecord.exact) << what;
    ASSERT_EQ(fast.data == nullptr, plain.data == nullptr) << what;
    if (fast.data != nullptr && fast.width == plain.width && fast.height == plain.height) {
        const size_t n = static_cast<size_t>(fast.width) * fast.height;
        size_t wrong = 0;
        for (size_t i = 0; i < n; ++i) wrong += fast.data[i] != plain.data[i];
        EXPECT_EQ(wrong, 0u) << what;
    }
    WorkFree(fast.data);
    WorkFree(plain.data);
}

// With the widest vectors the processor has and with 128-bit ones.
void ExpectSameCutOut(const GrayImage &page, const SymbolCandidate &candidate, const std::string &what) {
    for (int narrow = 0; narrow < 2; ++narrow) {
        std::unique_ptr<NarrowVectorsForTesting> sixteen;
        if (narrow) sixteen = std::make_unique<NarrowVectorsForTesting>();
        ExpectSameCutOutNow(page, candidate, what + (narrow ? ", 128-bit vectors" : ""));
    }
}

}  // namespace

TEST(CutOutSymbol, FastFormMatchesThePlainForm) {
    const TestPlane random = RandomPage(230, 170, 7);
    std::mt19937 rng(1216);
    auto any = [&](int lo, int hi) { return lo + static_cast<int>(rng() % static_cast<unsigned>(hi - lo + 1)); };
    for (int n = 0; n < 400; ++n) {
        // A rectangle of random size and place, partly off the page at times,
        // with its near edge on any of the four sides.
        const int x = any(-30, 200), y = any(-30, 150), w = any(2, 160), h = any(2, 90);
        std::vector<int> c;
        switch (n % 4) {
            case 0: c = {x, y, x, y + h, x + w, y, x + w, y + h}; break;              // upright
            case 1: c = {x + w, y, x + w, y + h, x, y, x, y + h}; break;              // half turn
            case 2: c = {x + h, y, x, y, x + h, y + w, x, y + w}; break;              // a quarter turn
            default: c = {x, y + w, x + h, y + w, x, y, x + h, y}; break;             // three quarters
        }
        // Now and then a corner moved by a pixel or a few: near rectangles and
        // other quadrilaterals, and the angle off the axes.
        if (n % 3 == 1) c[any(0, 7)] += any(-1, 1);
        if (n % 5 == 2) {
            for (int &v : c) v += any(-6, 6);
        }
        SymbolCandidate candidate = Candidate(c, n % 2, n % 3 == 0 ? 0 : 1);
        if (n % 7 == 3) {
            candidate.exact = 1;
            for (int k = 0; k < 8; ++k) candidate.exactCorners[k] = static_cast<float>(c[k]) + any(-40, 40) / 97.0f;
        }
        TestPlane copy = random;
        for (int depth : {1, 8}) {
            ExpectSameCutOut(copy.View(depth), candidate, "random " + std::to_string(n) + " depth " + std::to_string(depth));
        }
    }
}

TEST(CutOutSymbol, FastFormMatchesThePlainFormOnLocatedSymbols) {
    TestPlane page = WhitePage(900, 700);
    PlaceSymbol(page, "c5", LoadZintDump(FixturePath("location/c5_ec4.txt")), 3, 9, 0, 300, 150);
    PlaceSymbol(page, "c4", LoadZintDump(FixturePath("location/c4_ec3.txt")), 3, 9, 17, 600, 350);
    PlaceSymbol(page, "c3", LoadZintDump(FixturePath("location/c3_ec2.txt")), 2, 6, 200, 250, 550);
    PlaceSymbol(page, "c3 side", LoadZintDump(FixturePath("location/c3_ec2.txt")), 2, 6, 90, 750, 580);
    TestPlane twoLevel = page;
    MakeTwoLevel(twoLevel);
    for (int depth : {8, 1}) {
        GrayImage view = depth == 1 ? twoLevel.View(1) : page.View(8);
        SymbolCandidate candidates[64];
        uint32_t count = 0;
        LocateSymbols(&view, nullptr, candidates, 64, &count);
        EXPECT_GE(count, 4u) << "depth " << depth;
        for (uint32_t i = 0; i < count && i < 64; ++i) {
            ExpectSameCutOut(view, candidates[i], "candidate " + std::to_string(i) + " depth " + std::to_string(depth));
        }
    }
}
