// The look for dark plates: the parts of a page that are located once more
// with dark and light exchanged when nothing on the page read. A compact
// symbol light on a dark plate, at any angle, lies inside one plate; a page
// whose ground is dark is one plate as a whole; a blank page and a page of
// print (whose bold heading darkens blocks as much as a plate does) have
// none, so they never pay for a second location. Each page is looked at
// from its sampled rows and from the blocks the active regions kept.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "location/location.h"
#include "location/symbol_pages.h"
#include "support/test_images.h"
#include "support/work_memory.h"

namespace {

// The plates of page, from its sampled rows or (kept) from the blocks that
// FindActiveRegions measured (a page under a million pixels has none kept,
// and is sampled either way).
std::vector<PageRegion> Plates(const TestPlane &page, bool kept) {
    PageRegion plates[16];
    PageBlocks blocks{};
    if (kept) {
        KeepPageBlocks keep(&blocks);
        PageRegion regions[64];
        FindActiveRegions(page.samples.data(), page.width, page.height, regions, 64);
    }
    const int32_t n = FindDarkPlates(page.samples.data(), page.width, page.height, kept ? &blocks : nullptr, plates, 16);
    return std::vector<PageRegion>(plates, plates + std::max(0, n));
}

// Dark and light exchanged inside x0..x1, y0..y1 (held to the page).
void Invert(TestPlane &page, int x0, int y0, int x1, int y1) {
    for (int y = std::max(0, y0); y <= std::min(page.height - 1, y1); ++y)
        for (int x = std::max(0, x0); x <= std::min(page.width - 1, x1); ++x)
            page.At(x, y) = static_cast<uint8_t>(255 - page.At(x, y));
}

void AddNoise(TestPlane &page, double deviation) {
    std::mt19937 random(4171);  // a fixed random start
    std::normal_distribution<double> noise(0.0, deviation);
    for (uint8_t &v : page.samples) v = static_cast<uint8_t>(std::clamp(v + noise(random), 0.0, 255.0));
}

bool Inside(const PageRegion &r, const PagePoint &p) {
    return p.x >= r.x && p.y >= r.y && p.x <= r.x + r.width && p.y <= r.y + r.height;
}

struct PlateCase {
    const char *name;  // tests/fixtures/location/<name>.txt
    int width;         // of the page
    int height;
    int moduleWidth;
    double angle;
    int margin;  // of the plate beyond the symbol's corners
};

void PrintTo(const PlateCase &c, std::ostream *os) {
    *os << c.name << " " << c.width << "x" << c.height << " at " << c.angle;
}

class DarkPlates : public testing::TestWithParam<PlateCase> {};

TEST_P(DarkPlates, LightOnDarkSymbolLiesInsideOnePlate) {
    const PlateCase &c = GetParam();
    TestPlane page = WhitePage(c.width, c.height);
    const PlacedSymbol s = PlaceSymbol(page, c.name, LoadZintDump(FixturePath(std::string("location/") + c.name + ".txt")),
                                       c.moduleWidth, 3 * c.moduleWidth, c.angle, c.width * 0.4, c.height * 0.6);
    const auto [x0, y0, x1, y1] = BoundsOf(s);
    Invert(page, static_cast<int>(x0) - c.margin, static_cast<int>(y0) - c.margin, static_cast<int>(x1) + c.margin,
           static_cast<int>(y1) + c.margin);
    AddNoise(page, 3.0);
    for (const bool kept : {false, true}) {
        const std::vector<PageRegion> plates = Plates(page, kept);
        ASSERT_EQ(plates.size(), 1u) << (kept ? "kept blocks" : "sampled rows");
        for (const PagePoint &p : s.corners) EXPECT_TRUE(Inside(plates[0], p)) << (kept ? "kept" : "sampled");
        // A part of the page, not all of it.
        EXPECT_LT(static_cast<int64_t>(plates[0].width) * plates[0].height, static_cast<int64_t>(c.width) * c.height / 4);
    }
}

const PlateCase kPlates[] = {
    {"comp_c2", 900, 700, 2, 0, 8},      {"comp_c2", 900, 700, 3, 37, 12},   {"comp_c2", 1654, 1200, 2, 200, 6},
    {"c3_ec2", 1654, 1200, 2, 300, 10},  {"c4_ec3", 900, 700, 2, 95, 14},
};

INSTANTIATE_TEST_SUITE_P(Symbols, DarkPlates, testing::ValuesIn(kPlates));

TEST(DarkPlatesPage, DarkGroundIsOnePlate) {
    TestPlane page = WhitePage(1654, 1200);
    PlaceSymbol(page, "comp_c2", LoadZintDump(FixturePath("location/comp_c2.txt")), 3, 9, 20, 800, 600);
    Invert(page, 0, 0, page.width - 1, page.height - 1);
    AddNoise(page, 3.0);
    for (const bool kept : {false, true}) {
        const std::vector<PageRegion> plates = Plates(page, kept);
        ASSERT_EQ(plates.size(), 1u);
        EXPECT_EQ(plates[0].x, 0);
        EXPECT_EQ(plates[0].y, 0);
        EXPECT_EQ(plates[0].width, page.width);
        EXPECT_EQ(plates[0].height, page.height);
    }
}

// Beside symbols already read: an ordinary symbol (dark on the paper) and a
// compact one on a dark plate. With the ordinary symbol given as read, its
// blocks are no plate's and the dark plate alone remains; given the plate
// as read too, none does; on a page dark as a whole, none either (while the
// same page looked at with nothing read is one plate).
TEST(DarkPlatesPage, BesideSymbolsReadOnlyTheOtherPlates) {
    TestPlane page = WhitePage(900, 700);
    const PlacedSymbol ordinary = PlaceSymbol(page, "c4_ec3", LoadZintDump(FixturePath("location/c4_ec3.txt")), 2, 6,
                                              0, 250, 200);
    TestPlane plate = WhitePage(900, 700);
    const PlacedSymbol compact =
        PlaceSymbol(plate, "comp_c2", LoadZintDump(FixturePath("location/comp_c2.txt")), 3, 9, 15, 650, 500);
    for (int y = 380; y < 640; ++y)
        for (int x = 480; x < 840; ++x) page.At(x, y) = static_cast<uint8_t>(255 - plate.At(x, y));
    AddNoise(page, 3.0);
    auto boxOf = [](const PlacedSymbol &s) {
        const auto [x0, y0, x1, y1] = BoundsOf(s);
        return PageRegion{static_cast<int32_t>(x0) - 32, static_cast<int32_t>(y0) - 32,
                          static_cast<int32_t>(x1 - x0) + 64, static_cast<int32_t>(y1 - y0) + 64};
    };
    const PageRegion read[2] = {boxOf(ordinary), PageRegion{470, 370, 380, 280}};
    PageRegion plates[16];
    int32_t n = FindDarkPlates(page.samples.data(), page.width, page.height, nullptr, plates, 16, 0, read, 1);
    ASSERT_EQ(n, 1);
    for (const PagePoint &p : compact.corners) EXPECT_TRUE(Inside(plates[0], p));
    for (const PagePoint &p : ordinary.corners) EXPECT_FALSE(Inside(plates[0], p));
    EXPECT_EQ(FindDarkPlates(page.samples.data(), page.width, page.height, nullptr, plates, 16, 0, read, 2), 0);

    Invert(page, 0, 0, page.width - 1, page.height - 1);
    EXPECT_EQ(FindDarkPlates(page.samples.data(), page.width, page.height, nullptr, plates, 16, 0, read, 1), 0);
    EXPECT_EQ(FindDarkPlates(page.samples.data(), page.width, page.height, nullptr, plates, 16), 1);
}

TEST(DarkPlatesPage, BlankPageAndPrintHaveNone) {
    TestPlane blank = WhitePage(1654, 1200);
    AddNoise(blank, 3.0);
    EXPECT_TRUE(Plates(blank, false).empty());
    EXPECT_TRUE(Plates(blank, true).empty());

    // The strip of print four times down a page, each a quarter block lower
    // against the blocks than the one before, so that its heading's blocks
    // are as dark as a plate's in some of them.
    const TestPlane print = ReadPnm(FixturePath("location/print.pgm"));
    ASSERT_GT(print.width, 0);
    TestPlane page = WhitePage(1654, 1200);
    for (int k = 0; k < 4; ++k)
        for (int y = 0; y < print.height; ++y)
            for (int x = 0; x < print.width; ++x) page.At(64 + x + 200 * k, 32 * (1 + 8 * k) + 8 * k + y) = print.At(x, y);
    AddNoise(page, 3.0);
    EXPECT_TRUE(Plates(page, false).empty());
    EXPECT_TRUE(Plates(page, true).empty());
}

}  // namespace
