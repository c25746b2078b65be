// The location in active regions: on a large page whose bars lie in a few
// parts of it, only those parts are marked and traced. Each page is located
// twice, in its regions and as a whole, and the candidates must agree to the
// last field; then every candidate is cut out and read, and the symbols give
// their exact bytes. The pages hold what the regions could lose: modules of
// one pixel at a low contrast, symbols running into the page's edge, several
// symbols turned by odd angles, a two-level page and a page of faint noise.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "support/stage_contracts.h"
#include "support/work_memory.h"
#include "location/location.h"
#include "location/symbol_pages.h"

namespace {

const std::map<std::string, std::string> &Bytes() {
    static const std::map<std::string, std::string> bytes = {
        {"text", "Invoice 2024-117, Nordhafen GmbH"},
        {"digits", "40123456789012345678901234567890"},
        {"ticket", "TICKET 8841 SEAT 14C GATE B7"},
    };
    return bytes;
}

struct Symbol {
    const char *name;
    int moduleWidth;
    int rowHeight;
    double angle;
    double centreX;
    double centreY;
};

struct PageCase {
    const char *what;
    int width;
    int height;
    std::vector<Symbol> symbols;
    int dark;      // grey level of the bars (0: black)
    double noise;  // standard deviation of the paper's noise
    bool twoLevel;
    bool print;    // strokes like print on the symbols' rows and columns, a few hundred pixels off
};

TestPlane MakePage(const PageCase &c) {
    TestPlane page = WhitePage(c.width, c.height);
    for (const Symbol &s : c.symbols) {
        PlaceSymbol(page, s.name, LoadZintDump(FixturePath(std::string("interface/") + s.name + ".txt")),
                    s.moduleWidth, s.rowHeight, s.angle, s.centreX, s.centreY);
    }
    std::mt19937 random(4170);  // a fixed random start
    if (c.print) {
        // Strokes a few pixels wide and up to twenty high, in a band left
        // of each symbol and one above it.
        std::uniform_int_distribution<int> size(2, 20);
        for (const Symbol &s : c.symbols) {
            const int cx = static_cast<int>(s.centreX), cy = static_cast<int>(s.centreY);
            for (int k = 0; k < 300; ++k) {
                const bool left = k % 2 == 0;
                const int x = left ? cx - 700 + static_cast<int>(random() % 200) : cx - 300 + static_cast<int>(random() % 600);
                const int y = left ? cy - 200 + static_cast<int>(random() % 400) : cy - 650 + static_cast<int>(random() % 150);
                const int w = size(random) / 4 + 1, h = size(random);
                for (int yy = y; yy < y + h; ++yy)
                    for (int xx = x; xx < x + w; ++xx)
                        if (xx >= 0 && yy >= 0 && xx < page.width && yy < page.height) page.At(xx, yy) = 40;
            }
        }
    }
    std::normal_distribution<double> noise(0.0, c.noise > 0 ? c.noise : 1.0);
    for (uint8_t &v : page.samples) {
        double level = 255.0 - (255.0 - v) * (255.0 - c.dark) / 255.0;
        if (c.noise > 0) level += noise(random);
        v = static_cast<uint8_t>(std::clamp(std::lround(level), 0L, 255L));
    }
    if (c.twoLevel) MakeTwoLevel(page);
    return page;
}

std::vector<SymbolCandidate> Locate(GrayImage page) {
    SymbolCandidate candidates[40] = {};
    uint32_t count = 0;
    LocateSymbols(&page, nullptr, candidates, 40, &count);
    return std::vector<SymbolCandidate>(candidates, candidates + count);
}

// The bytes of every candidate that reads, in candidate order.
std::vector<std::string> Read(GrayImage page, const std::vector<SymbolCandidate> &candidates) {
    std::vector<std::string> found;
    for (const SymbolCandidate &candidate : candidates) {
        GrayImage cut{};
        SymbolCandidate record{};
        CutOutSymbol(&page, &candidate, &cut, &record);
        uint8_t text[kTextBufferSize] = {};
        NxBarcodeInfo output{};
        output.data = text;
        DecodeSymbol(&cut, &record, &output);
        WorkFree(cut.data);
        if (output.length > 0) found.emplace_back(reinterpret_cast<const char *>(text), output.length);
    }
    return found;
}

const std::vector<PageCase> &Cases() {
    static const std::vector<PageCase> cases = {
        {"modules of one pixel, faint, on a blank A4 page", 2480, 3508,
         {{"text", 1, 4, 0, 1240, 1700}}, 150, 0, false, false},
        {"modules of one pixel, fainter, near the right edge", 2480, 3508,
         {{"text", 1, 4, 0, 2250, 2600}}, 185, 0, false, false},
        {"symbols touching the left, top and bottom edges", 4960, 7016,
         {{"ticket", 2, 6, 0, 309, 3000}, {"text", 2, 6, 90, 3000, 309}, {"digits", 2, 6, 180, 1900, 7016 - 45}},
         0, 0, false, false},
        {"several symbols turned by odd angles", 4960, 7016,
         {{"text", 2, 6, 15, 1000, 1000}, {"digits", 2, 6, 180, 3800, 3700}, {"ticket", 3, 9, 233, 1200, 6200}}, 0, 0,
         false, false},
        {"several symbols on a two-level page", 4960, 7016,
         {{"text", 2, 6, 0, 1000, 1000}, {"digits", 3, 9, 90, 3800, 3700}, {"ticket", 2, 6, 200, 1200, 6200}}, 0, 0,
         true, false},
        {"one symbol on paper of faint noise", 2480, 3508, {{"digits", 2, 6, 37, 1500, 1200}}, 40, 2.0, false, false},
        {"symbols with print on their rows and columns", 4960, 7016,
         {{"text", 2, 6, 7, 1500, 1500}, {"digits", 2, 7, 183, 3400, 5500}}, 0, 0, false, true},
    };
    return cases;
}

class ActiveRegions : public ::testing::TestWithParam<size_t> {};

TEST_P(ActiveRegions, FindTheSymbolsTheWholePageFindsAndTheyReadExactly) {
    const PageCase &c = Cases()[GetParam()];
    TestPlane page = MakePage(c);
    const int depth = c.twoLevel ? 1 : 8;

    // The page is looked at in regions, not whole.
    PageRegion regions[64];
    const int32_t regionCount = FindActiveRegions(page.samples.data(), page.width, page.height, regions, 64);
    ASSERT_GE(regionCount, 1) << c.what;

    const std::vector<SymbolCandidate> inRegions = Locate(page.View(depth));
    std::vector<SymbolCandidate> whole;
    {
        WholePageLocationForTesting wholePage;
        whole = Locate(page.View(depth));
    }
    ASSERT_EQ(inRegions.size(), whole.size()) << c.what;
    for (size_t k = 0; k < whole.size(); ++k) {
        EXPECT_EQ(std::memcmp(&inRegions[k], &whole[k], sizeof(SymbolCandidate)), 0)
            << c.what << ": candidate " << k << " at " << inRegions[k].corners[0] << "," << inRegions[k].corners[1]
            << " against " << whole[k].corners[0] << "," << whole[k].corners[1];
    }

    std::vector<std::string> expected;
    for (const Symbol &s : c.symbols) expected.push_back(Bytes().at(s.name));
    std::vector<std::string> found = Read(page.View(depth), inRegions);
    std::sort(expected.begin(), expected.end());
    std::sort(found.begin(), found.end());
    found.erase(std::unique(found.begin(), found.end()), found.end());
    EXPECT_EQ(found, expected) << c.what;
}

INSTANTIATE_TEST_SUITE_P(Pages, ActiveRegions, ::testing::Range<size_t>(0, 7));

// The regions themselves: none on a blank page, the whole page on a small
// one and on one full of texture, and around a symbol a rectangle that holds
// it with the margin on every side the page allows.
TEST(FindActiveRegions, BlankSmallTexturedAndOneSymbol) {
    PageRegion regions[64];
    TestPlane blank = WhitePage(2480, 3508);
    EXPECT_EQ(FindActiveRegions(blank.samples.data(), blank.width, blank.height, regions, 64), 0);
    EXPECT_TRUE(Locate(blank.View()).empty());

    TestPlane small = WhitePage(900, 700);
    PlaceSymbol(small, "text", LoadZintDump(FixturePath("interface/text.txt")), 2, 6, 0, 450, 350);
    EXPECT_EQ(FindActiveRegions(small.samples.data(), small.width, small.height, regions, 64), -1);

    TestPlane textured = WhitePage(2000, 1500);
    std::mt19937 random(4170);
    std::uniform_int_distribution<int> level(100, 255);
    for (uint8_t &v : textured.samples) v = static_cast<uint8_t>(level(random));
    EXPECT_EQ(FindActiveRegions(textured.samples.data(), textured.width, textured.height, regions, 64), -1);
    // More regions than room for them: the whole page.
    TestPlane dotted = WhitePage(4000, 4000);
    for (int y = 16; y < 4000; y += 600)
        for (int x = 16; x < 4000; x += 600) dotted.At(x, y) = 0;
    EXPECT_EQ(FindActiveRegions(dotted.samples.data(), dotted.width, dotted.height, regions, 4), -1);

    // One dark dot whose region, grown, is exactly half the page: a region;
    // on a page a little narrower, more than half: the whole page (decided
    // as soon as the dot's block is seen).
    for (const int width : {2112, 2100}) {
        TestPlane dot = WhitePage(width, 1056);
        dot.At(1050, 520) = 0;
        EXPECT_EQ(FindActiveRegions(dot.samples.data(), dot.width, dot.height, regions, 64), width == 2112 ? 1 : -1)
            << width;
    }

    TestPlane one = WhitePage(2480, 3508);
    const PlacedSymbol placed =
        PlaceSymbol(one, "ticket", LoadZintDump(FixturePath("interface/ticket.txt")), 2, 6, 30, 600, 3300);
    ASSERT_EQ(FindActiveRegions(one.samples.data(), one.width, one.height, regions, 64), 1);
    const auto [x0, y0, x1, y1] = BoundsOf(placed);
    const int margin = kRegionMargin * kRegionBlock;
    const PageRegion &r = regions[0];
    EXPECT_LE(r.x, std::max(0.0, x0 - margin));
    EXPECT_LE(r.y, std::max(0.0, y0 - margin));
    EXPECT_GE(r.x + r.width, std::min<double>(one.width, x1 + margin));
    EXPECT_EQ(r.y + r.height, one.height);  // the symbol lies within the margin of the bottom edge
    EXPECT_LT(static_cast<int64_t>(r.width) * r.height, static_cast<int64_t>(one.width) * one.height / 4);
}

// The page's rows as a caller may hold them: bottom-up in memory (as a
// bitmap stores them) or top-down, each padded to a wider row. The regions,
// the blocks kept for the dark plates, the paper and the candidates are
// those of the plane itself, on a page whose width and height are not whole
// blocks (the last column and row of blocks are partial) and on a blank one.
TEST(FindActiveRegions, RowsStoredUpwardOrPaddedGiveThePlanesRegions) {
    TestPlane symbols = WhitePage(4010, 2530);
    PlaceSymbol(symbols, "ticket", LoadZintDump(FixturePath("interface/ticket.txt")), 2, 6, 30, 600, 2300);
    PlaceSymbol(symbols, "text", LoadZintDump(FixturePath("interface/text.txt")), 2, 6, 0, 3400, 400);
    for (int y = 2400; y < 2530; ++y)
        for (int x = 3880; x < 4010; ++x) symbols.At(x, y) = 30;  // a dark corner, to the page's edge
    TestPlane blank = WhitePage(4010, 2530);
    for (TestPlane *page : {&symbols, &blank}) {
        const std::size_t w = static_cast<std::size_t>(page->width);
        PageRegion plainRegions[64];
        PageBlocks plainBlocks{};
        int32_t plainCount;
        {
            KeepPageBlocks keep(&plainBlocks);
            plainCount = FindActiveRegions(page->samples.data(), page->width, page->height, plainRegions, 64);
        }
        if (page == &symbols) {
            ASSERT_GE(plainCount, 2);
            ASSERT_NE(plainBlocks.means, nullptr);
        } else {
            ASSERT_EQ(plainCount, 0);
        }
        const uint8_t plainPaper = PagePaper(page->samples.data(), page->width, page->height, 8);
        const std::vector<SymbolCandidate> plainCandidates = Locate(page->View());
        if (page == &symbols) ASSERT_GE(plainCandidates.size(), 2u);
        const std::size_t blocks = static_cast<std::size_t>((page->width + kRegionBlock - 1) / kRegionBlock) *
                                   static_cast<std::size_t>((page->height + kRegionBlock - 1) / kRegionBlock);

        for (const bool upward : {true, false}) {
            SCOPED_TRACE(upward ? "rows stored upward" : "rows padded");
            const std::size_t rowBytes = w + 36;
            std::vector<uint8_t> stored(rowBytes * static_cast<std::size_t>(page->height), 77);
            for (int y = 0; y < page->height; ++y) {
                const std::size_t at = static_cast<std::size_t>(upward ? page->height - 1 - y : y) * rowBytes;
                std::memcpy(stored.data() + at, page->samples.data() + static_cast<std::size_t>(y) * w, w);
            }
            uint8_t *top = stored.data() + (upward ? static_cast<std::size_t>(page->height - 1) * rowBytes : 0);
            const std::ptrdiff_t stride = upward ? -static_cast<std::ptrdiff_t>(rowBytes) : static_cast<std::ptrdiff_t>(rowBytes);

            PageRegion regions[64];
            PageBlocks kept{};
            int32_t count;
            {
                KeepPageBlocks keep(&kept);
                count = FindActiveRegions(top, page->width, page->height, regions, 64, stride);
            }
            ASSERT_EQ(count, plainCount);
            for (int32_t k = 0; k < count; ++k) {
                EXPECT_EQ(regions[k].x, plainRegions[k].x);
                EXPECT_EQ(regions[k].y, plainRegions[k].y);
                EXPECT_EQ(regions[k].width, plainRegions[k].width);
                EXPECT_EQ(regions[k].height, plainRegions[k].height);
            }
            EXPECT_EQ(kept.ink, plainBlocks.ink);
            EXPECT_EQ(kept.light, plainBlocks.light);
            ASSERT_EQ(kept.means != nullptr, plainBlocks.means != nullptr);
            if (kept.means) EXPECT_EQ(std::memcmp(kept.means.get(), plainBlocks.means.get(), blocks), 0);
            EXPECT_EQ(PagePaper(top, page->width, page->height, 8, stride), plainPaper);

            GrayImage view{top, page->width, page->height, 8, stride};
            const std::vector<SymbolCandidate> candidates = Locate(view);
            ASSERT_EQ(candidates.size(), plainCandidates.size());
            for (size_t k = 0; k < candidates.size(); ++k)
                EXPECT_EQ(std::memcmp(&candidates[k], &plainCandidates[k], sizeof(SymbolCandidate)), 0) << k;
        }
    }
}

}  // namespace
