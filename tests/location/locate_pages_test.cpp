// Real pages: zint symbols turned by any angle and placed anywhere, on grey
// and two-level pages. Every symbol gives one candidate, largest start bar
// first, with corners close to the symbol's true corners in the order
// top-left, bottom-left, top-right, bottom-right of the symbol as printed,
// and its cut-out shows the symbol upright with the start pattern on the left.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "support/stage_contracts.h"
#include "support/work_memory.h"
#include "location/symbol_pages.h"

namespace {

ModuleMatrix Dump(const std::string &name) { return LoadZintDump(FixturePath("location/" + name + ".txt")); }

struct Placement {
    const char *name;
    int moduleWidth;
    int rowHeight;
    double angle;
    double centreX;
    double centreY;
};

// Corners may be off along an edge where a side's straight run starts a few
// codes late; across the edges they are within a pixel or two.
constexpr double kCornerTolerance = 8.0;

// The cut-out's middle rows: the first dark run is the start pattern's
// 8-module bar; the last one is the stop pattern's closing 1-module bar, and
// the widest run of the stop pattern (the last 18 modules) its 7-module bar.
void ExpectUpright(const GrayImage &page, const SymbolCandidate &candidate, int moduleWidth, const std::string &what) {
    GrayImage cut{};
    SymbolCandidate record{};
    CutOutSymbol(&page, &candidate, &cut, &record);
    ASSERT_NE(cut.data, nullptr) << what;
    EXPECT_EQ(cut.depth, page.depth);
    const double module = moduleWidth;
    for (int k = -2; k <= 2; ++k) {
        const int row = cut.height / 2 + k * cut.height / 12;
        const std::vector<Run> runs = DarkRuns(cut, row);
        ASSERT_GE(runs.size(), 10u) << what << " row " << row;
        EXPECT_NEAR(runs.front().length, 8 * module, module) << what << " row " << row;
        EXPECT_LE(runs.back().length, 2.5 * module) << what << " row " << row;
        const int stopStart = runs.back().start + runs.back().length - static_cast<int>(18.5 * module);
        int widest = 0;
        for (const Run &r : runs)
            if (r.start >= stopStart) widest = std::max(widest, r.length);
        EXPECT_NEAR(widest, 7 * module, 1.5 * module) << what << " row " << row;
        // Margins on both sides.
        EXPECT_GT(runs.front().start, 0) << what;
        EXPECT_LT(runs.back().start + runs.back().length, cut.width) << what;
    }
    WorkFree(cut.data);
}

// Locates the symbols of the page and checks candidates against symbols
// sorted by the size of their start bar.
void ExpectSymbols(TestPlane &page, int depth, std::vector<PlacedSymbol> symbols, const std::vector<int> &moduleWidths,
                   const std::string &what) {
    std::vector<int> order(symbols.size());
    for (size_t k = 0; k < order.size(); ++k) order[k] = static_cast<int>(k);
    std::stable_sort(order.begin(), order.end(),
                     [&](int a, int b) { return symbols[a].widestBarArea > symbols[b].widestBarArea; });
    GrayImage image = page.View(depth);
    SymbolCandidate candidates[40] = {};
    uint32_t count = 0;
    const int32_t result = LocateSymbols(&image, nullptr, candidates, 40, &count);
    ASSERT_EQ(result, static_cast<int32_t>(symbols.size())) << what;
    ASSERT_EQ(count, symbols.size()) << what;
    for (size_t k = 0; k < symbols.size(); ++k) {
        const PlacedSymbol &s = symbols[order[k]];
        const std::string name = what + " " + s.name;
        EXPECT_LE(CornerError(candidates[k], s), kCornerTolerance)
            << name << ": candidate " << candidates[k].corners[0] << "," << candidates[k].corners[1] << " "
            << candidates[k].corners[2] << "," << candidates[k].corners[3] << " " << candidates[k].corners[4] << ","
            << candidates[k].corners[5] << " " << candidates[k].corners[6] << "," << candidates[k].corners[7];
        EXPECT_EQ(candidates[k].truncated, 0) << name;
        EXPECT_EQ(candidates[k].deskewed, 1) << name;
        ExpectUpright(image, candidates[k], moduleWidths[order[k]], name);
    }
}

void CheckPage(int width, int height, const std::vector<Placement> &placements, const std::string &what) {
    TestPlane page = WhitePage(width, height);
    std::vector<PlacedSymbol> symbols;
    std::vector<int> modules;
    for (const Placement &p : placements) {
        symbols.push_back(
            PlaceSymbol(page, p.name, Dump(p.name), p.moduleWidth, p.rowHeight, p.angle, p.centreX, p.centreY));
        modules.push_back(p.moduleWidth);
    }
    ExpectSymbols(page, 8, symbols, modules, what + " grey");
    MakeTwoLevel(page);
    ExpectSymbols(page, 1, symbols, modules, what + " two-level");
}

}  // namespace

TEST(LocatePages, OneSymbolAtAnyAngle) {
    for (int angle = 0; angle < 360; angle += 7) {
        CheckPage(500, 500, {{"c3_ec2", 3, 9, angle + 0.4 * (angle % 3), 240.0 + angle % 29, 260.0 - angle % 17}},
                  "angle " + std::to_string(angle));
    }
}

TEST(LocatePages, SeveralSymbolsAnywhere) {
    struct Page {
        int width, height;
        std::vector<Placement> symbols;
    };
    const Page pages[] = {
        {900, 500, {{"c3_ec2", 3, 9, 33, 220, 250}, {"c5_ec4", 3, 9, 250, 640, 250}}},
        {1000, 800, {{"c3_ec2", 3, 9, 120, 250, 200}, {"c4_ec3", 3, 9, 301, 700, 220}, {"c5_ec4", 3, 9, 189, 500, 580}}},
        {1100,
         1000,
         {{"c3_ec2", 3, 9, 14, 260, 180},
          {"c4_ec3", 3, 9, 77, 820, 300},
          {"c5_ec4", 3, 9, 333, 300, 600},
          {"c4_ec3", 4, 12, 215, 810, 770}}},
        {1300,
         1100,
         {{"c5_ec4", 4, 12, 3, 650, 200},
          {"c3_ec2", 3, 9, 95, 180, 250},
          {"c4_ec3", 3, 9, 268, 1150, 330},
          {"c5_ec4", 3, 9, 45, 440, 660},
          {"c4_ec3", 4, 12, 160, 950, 800}}},
    };
    for (const Page &p : pages) {
        CheckPage(p.width, p.height, p.symbols, std::to_string(p.symbols.size()) + " symbols");
    }
}

TEST(LocatePages, ImageMagickPages) {
    // Pages composed and turned by ImageMagick (see make_fixtures.sh), with
    // the true corners its script computed.
    struct Fixture {
        const char *page;
        const char *corners;
        int depth;
        int moduleWidth;
    };
    const Fixture fixtures[] = {{"location/page_twolevel.pbm", "location/page_twolevel.corners", 1, 3},
                                {"location/page_grey.pgm", "location/page_grey.corners", 8, 2}};
    for (const Fixture &f : fixtures) {
        TestPlane page = ReadPnm(FixturePath(f.page));
        ASSERT_GT(page.width, 0) << f.page;
        std::vector<PlacedSymbol> symbols = ReadCorners(FixturePath(f.corners));
        ASSERT_EQ(symbols.size(), 2u) << f.corners;
        // On both pages the second symbol has the larger start bar.
        for (size_t k = 0; k < symbols.size(); ++k) symbols[k].widestBarArea = static_cast<int>(k + 1);
        ExpectSymbols(page, f.depth, symbols, std::vector<int>(symbols.size(), f.moduleWidth), f.page);
    }
}
