// Candidate detection on drawn bars and rendered symbols: corners, order,
// flags, limits and their messages, and every allocation that can fail.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "support/error_message.h"
#include "support/stage_contracts.h"
#include "support/work_memory.h"
#include "location/location.h"
#include "location/symbol_pages.h"

namespace {

void Bar(TestPlane &page, int x0, int y0, int x1, int y1) {
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x) page.At(x, y) = 0;
}

struct Located {
    int32_t result;
    uint32_t count;
    std::vector<SymbolCandidate> candidates;
    std::vector<std::string> messages;
};

Located Locate(TestPlane &page, int depth, uint32_t maximum = 500) {
    MessageCapture capture;
    GrayImage image = page.View(depth);
    std::vector<SymbolCandidate> candidates(maximum == 0 ? 1 : maximum);
    uint32_t count = 12345;
    const int32_t result = LocateSymbols(&image, nullptr, candidates.data(), maximum, &count);
    candidates.resize(count == 12345 ? 0 : count);
    return Located{result, count, candidates, capture.Texts()};
}

std::vector<int> Corners(const SymbolCandidate &c) { return std::vector<int>(c.corners, c.corners + 8); }

ModuleMatrix Dump(const std::string &name) { return LoadZintDump(FixturePath("location/" + name + ".txt")); }

}  // namespace

TEST(LocateSymbols, ThreeBarsMakeACandidateWhenLargeEnough) {
    struct Case {
        int width;  // of each bar
        uint32_t count;
    };
    for (const Case c : {Case{5, 1}, Case{4, 0}}) {
        TestPlane page = WhitePage(80, 100);
        for (int x0 : {20, 35, 50}) Bar(page, x0, 30, x0 + c.width - 1, 69);
        for (int depth : {1, 8}) {
            Located r = Locate(page, depth);
            ASSERT_EQ(r.result, static_cast<int32_t>(c.count)) << c.width << " depth " << depth;
            ASSERT_EQ(r.count, c.count);
            EXPECT_TRUE(r.messages.empty());
            if (c.count == 0) continue;
            // The right bar's right side, traced upward, is turned to run downward.
            EXPECT_EQ(Corners(r.candidates[0]), (std::vector<int>{20, 30, 20, 69, 54, 30, 54, 69})) << depth;
            EXPECT_EQ(r.candidates[0].truncated, 0);
            EXPECT_EQ(r.candidates[0].deskewed, 1);
        }
    }
}

TEST(LocateSymbols, NearEdgeIsTheWideBarsOuterSide) {
    // A wide bar on the left (10..33), two thin bars, a last bar ending at 300.
    TestPlane page = WhitePage(330, 150);
    Bar(page, 10, 20, 33, 119);
    Bar(page, 37, 20, 39, 119);
    Bar(page, 43, 20, 45, 119);
    Bar(page, 298, 20, 300, 119);
    Located r = Locate(page, 1);
    ASSERT_EQ(r.count, 1u);
    EXPECT_EQ(Corners(r.candidates[0]), (std::vector<int>{10, 20, 10, 119, 300, 20, 300, 119}));
    EXPECT_EQ(r.candidates[0].truncated, 1);  // no other member is half as large

    // The same turned by half a turn: the wide bar is on the right, and the
    // corners still start on its outer side.
    TestPlane turned = WhitePage(330, 150);
    for (int y = 0; y < 150; ++y)
        for (int x = 0; x < 330; ++x) turned.At(329 - x, 149 - y) = page.At(x, y);
    r = Locate(turned, 1);
    ASSERT_EQ(r.count, 1u);
    EXPECT_EQ(Corners(r.candidates[0]), (std::vector<int>{319, 129, 319, 30, 29, 129, 29, 30}));
}

TEST(LocateSymbols, UprightSymbolAndItsTruncatedForm) {
    // Three data columns between the row indicators, modules 3 pixels wide,
    // rows 10 high: the symbol covers columns 30..389 and rows 30..119.
    const ModuleMatrix full = Dump("c3_ec2");
    ASSERT_EQ(full.width, 120);
    ASSERT_EQ(full.height, 9);
    // The stop pattern replaced by a single one-module bar.
    ModuleMatrix cut;
    cut.width = 103;
    cut.height = full.height;
    cut.dark.assign(static_cast<size_t>(cut.width) * cut.height, 0);
    for (int y = 0; y < cut.height; ++y) {
        for (int x = 0; x < 102; ++x) cut.dark[static_cast<size_t>(y) * cut.width + x] = full.Dark(x, y);
        cut.dark[static_cast<size_t>(y) * cut.width + 102] = 1;
    }
    struct Case {
        const ModuleMatrix *modules;
        std::vector<int> corners;
        int truncated;
    };
    const Case cases[] = {{&full, {30, 30, 30, 119, 389, 30, 389, 119}, 0},
                          {&cut, {30, 30, 30, 119, 338, 30, 338, 119}, 1}};
    for (const Case &c : cases) {
        TestPlane page = RenderModules(*c.modules, 3, 10, 30);
        for (int depth : {1, 8}) {
            Located r = Locate(page, depth);
            ASSERT_EQ(r.count, 1u) << c.truncated << " depth " << depth;
            EXPECT_EQ(Corners(r.candidates[0]), c.corners) << c.truncated << " depth " << depth;
            EXPECT_EQ(r.candidates[0].truncated, c.truncated) << depth;
        }
    }
}

TEST(LocateSymbols, TwoBarsAreNoSymbol) {
    TestPlane page = WhitePage(80, 100);
    Bar(page, 20, 30, 24, 69);
    Bar(page, 35, 30, 39, 69);
    Located r = Locate(page, 1);
    EXPECT_EQ(r.result, 0);
    EXPECT_EQ(r.count, 0u);
}

TEST(LocateSymbols, UnusableArgumentsGiveNoCandidate) {
    TestPlane page = WhitePage(80, 100);
    for (int x0 : {20, 35, 50}) Bar(page, x0, 30, x0 + 4, 69);
    SymbolCandidate candidates[4] = {};
    uint32_t count = 7;
    GrayImage image = page.View(1);
    GrayImage noData{nullptr, 80, 100, 1};
    GrayImage noWidth{page.samples.data(), 0, 100, 1};
    GrayImage negative{page.samples.data(), 80, -5, 1};
    const GrayImage *unusable[] = {nullptr, &noData, &noWidth, &negative};
    for (const GrayImage *g : unusable) {
        count = 7;
        EXPECT_EQ(LocateSymbols(g, nullptr, candidates, 4, &count), 0);
        EXPECT_EQ(count, 0u);
    }
    count = 7;
    EXPECT_EQ(LocateSymbols(&image, nullptr, candidates, 0, &count), 0);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(LocateSymbols(&image, nullptr, nullptr, 4, &count), 0);
    EXPECT_EQ(LocateSymbols(&image, nullptr, candidates, 4, nullptr), 1);
}

TEST(LocateSymbols, ThePageIsNotChanged) {
    TestPlane page = WhitePage(300, 200);
    PlaceSymbol(page, "c3", Dump("c3_ec2"), 2, 6, 17, 150, 100);
    const std::vector<uint8_t> before = page.samples;
    for (int depth : {8, 1}) {
        Located r = Locate(page, depth);
        EXPECT_EQ(r.count, 1u);
        EXPECT_EQ(page.samples, before);
    }
}

TEST(LocateSymbols, MaximumKeepsTheLargestBarsCandidates) {
    // Three symbols whose start bars differ in size; the largest is found
    // first whatever its place on the page.
    TestPlane page = WhitePage(900, 560);
    const PlacedSymbol small = PlaceSymbol(page, "c3", Dump("c3_ec2"), 3, 9, 0, 230, 90);
    const PlacedSymbol large = PlaceSymbol(page, "c5", Dump("c5_ec4"), 3, 9, 0, 600, 420);
    const PlacedSymbol middle = PlaceSymbol(page, "c4", Dump("c4_ec3"), 3, 9, 0, 250, 250);
    for (int depth : {1, 8}) {
        Located all = Locate(page, depth);
        ASSERT_EQ(all.count, 3u);
        EXPECT_LT(CornerError(all.candidates[0], large), 2.0);
        EXPECT_LT(CornerError(all.candidates[1], middle), 2.0);
        EXPECT_LT(CornerError(all.candidates[2], small), 2.0);
        Located one = Locate(page, depth, 1);
        ASSERT_EQ(one.result, 1);
        ASSERT_EQ(one.count, 1u);
        EXPECT_EQ(Corners(one.candidates[0]), Corners(all.candidates[0]));
    }
}

TEST(LocateSymbols, EverySymbolOfAGridIsACandidate) {
    // 31 small symbols in a grid, more than a page once gave. Neighbours in a
    // row are turned by different angles, so each symbol is a line of its own.
    const ModuleMatrix m = Dump("c1_ec0");
    TestPlane page = WhitePage(5 * 200, 7 * 110);
    std::vector<PlacedSymbol> symbols;
    for (int k = 0; k < 31; ++k) {
        const double angle = -20 + 10 * (k % 5);
        symbols.push_back(PlaceSymbol(page, "c1", m, 2, 6, angle, 100 + (k % 5) * 200, 55 + (k / 5) * 110));
    }
    Located r = Locate(page, 1, 40);
    EXPECT_EQ(r.result, 31);
    ASSERT_EQ(r.count, 31u);
    EXPECT_TRUE(r.messages.empty());
    std::vector<int> used(symbols.size(), 0);
    for (uint32_t i = 0; i < r.count; ++i) {
        const SymbolCandidate &c = r.candidates[i];
        int match = -1;
        for (size_t k = 0; k < symbols.size(); ++k)
            if (CornerError(c, symbols[k]) < 8.0) match = static_cast<int>(k);
        ASSERT_GE(match, 0);
        EXPECT_EQ(used[match]++, 0);
    }
}

TEST(LocateSymbols, LinesOfSymbolsAreCutIntoSymbols) {
    // Rows of upright symbols side by side, 8 and 20 modules apart, and rows
    // above one another: one candidate for each symbol, bounded by its own
    // start and stop patterns.
    const ModuleMatrix m = Dump("c2_ec1");
    for (int gap : {8, 20}) {
        const int module = 2;
        const int w = m.width * module;
        const int h = m.height * 6;
        TestPlane page = WhitePage(4 * (w + gap * module) + 40, 3 * (h + gap * module) + 40);
        std::vector<PlacedSymbol> symbols;
        for (int k = 0; k < 12; ++k) {
            const double cx = 20 + w / 2.0 + (k % 4) * (w + gap * module);
            const double cy = 20 + h / 2.0 + (k / 4) * (h + gap * module);
            symbols.push_back(PlaceSymbol(page, "c2", m, module, 6, 0, cx, cy));
        }
        for (int depth : {1, 8}) {
            Located r = Locate(page, depth, 40);
            ASSERT_EQ(r.count, 12u) << gap << " depth " << depth;
            std::vector<int> used(symbols.size(), 0);
            for (uint32_t i = 0; i < r.count; ++i) {
                int match = -1;
                for (size_t k = 0; k < symbols.size(); ++k)
                    if (CornerError(r.candidates[i], symbols[k]) < 8.0) match = static_cast<int>(k);
                ASSERT_GE(match, 0) << gap << " depth " << depth << " candidate " << i;
                EXPECT_EQ(used[match]++, 0);
            }
        }
    }
}

TEST(LocateSymbols, BarTableHolds20000Bars) {
    // Bars 3 x 32 (area 95: too small to start a cluster), 100 to a row.
    for (int bars : {19999, 20000, 20001}) {
        TestPlane page = WhitePage(100 * 6 + 10, 201 * 36 + 10);
        for (int k = 0; k < bars; ++k) {
            const int x0 = 5 + (k % 100) * 6;
            const int y0 = 5 + (k / 100) * 36;
            Bar(page, x0, y0, x0 + 2, y0 + 31);
        }
        Located r = Locate(page, 1);
        EXPECT_EQ(r.count, 0u);
        EXPECT_EQ(r.messages, bars >= 20000 ? std::vector<std::string>{"too many block"} : std::vector<std::string>{})
            << bars;
    }
}

TEST(LocateSymbols, TooManyClusterMembers) {
    // 1010 equal bars side by side: the first cluster stops at 1000 members.
    TestPlane page = WhitePage(1010 * 8 + 20, 80);
    for (int k = 0; k < 1010; ++k) Bar(page, 10 + 8 * k, 10, 10 + 8 * k + 4, 69);
    Located r = Locate(page, 1);
    ASSERT_GE(r.count, 1u);
    EXPECT_EQ(r.messages.front(), "too many cluster");
    // So far beyond 28.65 times its height, the far edge keeps its traced
    // (upward) order.
    EXPECT_EQ(Corners(r.candidates[0]), (std::vector<int>{10, 10, 10, 69, 10 + 8 * 999 + 4, 69, 10 + 8 * 999 + 4, 10}));
}

TEST(LocateSymbols, MemoryFailures) {
    TestPlane page = WhitePage(300, 200);
    PlaceSymbol(page, "c3", Dump("c3_ec2"), 2, 6, 25, 150, 100);
    GrayImage image = page.View(8);
    SymbolCandidate candidates[10] = {};
    uint32_t count = 12345;

    long total = 0;
    {
        AllocationFailureForTesting none(1 << 30);
        ASSERT_EQ(LocateSymbols(&image, nullptr, candidates, 10, &count), 1);
        total = none.Allocations();
    }
    ASSERT_GE(total, 4);

    {
        // The work block.
        MessageCapture messages;
        AllocationFailureForTesting failure(0, 1);
        count = 12345;
        EXPECT_EQ(LocateSymbols(&image, nullptr, candidates, 10, &count), 768);
        EXPECT_EQ(count, 12345u);
        EXPECT_TRUE(messages.Texts().empty());
    }
    {
        // The list of a cluster's sides, the last allocation of all.
        MessageCapture messages;
        AllocationFailureForTesting failure(total - 1, 1);
        count = 12345;
        EXPECT_EQ(LocateSymbols(&image, nullptr, candidates, 10, &count), 768);
        EXPECT_EQ(count, 12345u);
        EXPECT_EQ(messages.Texts(), std::vector<std::string>{"mem alloc error for pLine"});
    }
    // Any one allocation failing: a valid outcome, and nothing leaks. The
    // tables made once the contours are traced (the bar table among them)
    // end the detection as out of memory, with the count untouched.
    int outOfMemory = 0;
    for (long k = 0; k < total; ++k) {
        MessageCapture messages;
        AllocationFailureForTesting failure(k, 1);
        count = 12345;
        const int32_t result = LocateSymbols(&image, nullptr, candidates, 10, &count);
        if (k == 0 || k == total - 1) {
            EXPECT_EQ(result, 768) << k;
        } else if (result == 768) {
            EXPECT_EQ(count, 12345u) << k;
            ++outOfMemory;
        } else {
            // A contour that could not be kept may cost the candidate, and
            // may leave bars beside it looking like a lone wide bar and a
            // stop's last bars: late candidates, after the others.
            EXPECT_EQ(count, static_cast<uint32_t>(result)) << k;
            int32_t early = 0;
            while (early < result && !candidates[early].late) ++early;
            EXPECT_TRUE(early == 0 || early == 1) << k;
            for (int32_t m = early; m < result; ++m) EXPECT_EQ(candidates[m].late, 1) << k;
        }
    }
    EXPECT_GE(outOfMemory, 1);
}

// A wide bar whose thin bars blur joined to it, and far across it the last
// two bars of a stop pattern (a thin bar with a wider one, three merged
// modules, beside it toward the wide bar): a late candidate from the wide
// bar's outer side to the thin bar's, after every other candidate; none when
// the far bars are not such a stop's last bars or lie too near.
TEST(LocateSymbols, LoneWideBarAndFarThinBarMakeALateCandidate) {
    struct Case {
        const char *what;
        int companion;  // first column of the 5 px bar beside the thin bar, or -1
        int thin;       // first column of the 2 px thin bar
        int thinWidth;
        int beyond;     // first column of a 2 px bar beyond it, or -1
        int thinLength;
        int farEdge;  // column of the late candidate's far edge, or -1: none
    };
    const Case cases[] = {
        {"wide bar and a stop's last bars", 250, 260, 2, -1, 50, 261},
        {"without the bar beside the thin one", -1, 260, 2, -1, 50, -1},
        {"a bar beyond: the outermost one", 250, 260, 2, 266, 50, 267},
        {"far bar 4 modules wide", 250, 260, 7, -1, 50, -1},
        {"far bars a third shorter", 250, 260, 2, -1, 33, -1},
        {"30 modules apart", 80, 90, 2, -1, 50, -1},
    };
    for (const Case &c : cases) {
        TestPlane page = WhitePage(320, 110);
        Bar(page, 40, 30, 52, 79);  // 8 modules of 1.6 px
        const int top = 30 + (50 - c.thinLength) / 2;
        const int bottom = top + c.thinLength - 1;
        if (c.companion >= 0) Bar(page, c.companion, top, c.companion + 4, bottom);
        Bar(page, c.thin, top, c.thin + c.thinWidth - 1, bottom);
        if (c.beyond >= 0) Bar(page, c.beyond, top, c.beyond + 1, bottom);
        Located r = Locate(page, 8);
        int late = 0;
        for (uint32_t k = 0; k < r.count; ++k) {
            const SymbolCandidate &candidate = r.candidates[k];
            if (!candidate.late) {
                EXPECT_EQ(late, 0) << c.what << ": a late candidate before another";
                continue;
            }
            ++late;
            // The near edge on the wide bar's outer side, the far edge on the
            // thin bar's, their ends facing.
            EXPECT_NEAR(candidate.corners[0], 40, 1) << c.what;
            EXPECT_NEAR(candidate.corners[2], 40, 1) << c.what;
            EXPECT_NEAR(candidate.corners[4], c.farEdge, 1) << c.what;
            EXPECT_NEAR(candidate.corners[6], c.farEdge, 1) << c.what;
            EXPECT_NEAR(candidate.corners[1], candidate.corners[5], 2) << c.what;
            EXPECT_NEAR(candidate.corners[3], candidate.corners[7], 2) << c.what;
            EXPECT_EQ(candidate.truncated, 0) << c.what;
        }
        EXPECT_EQ(late, c.farEdge >= 0 ? 1 : 0) << c.what;
    }
}

// ------------------------------------------------ start and stop pairing

namespace {

// A pattern whose bars stand at angle degrees from the vertical, centred at
// (x, y), its thin bars toward +x turned by the same angle (toward -x when
// facingLeft), with a wide bar of the given width and length.
BarPattern Pattern(double x, double y, double degrees, double width, double length, bool facingLeft = false) {
    const double a = degrees * 3.14159265358979 / 180.0;
    BarPattern p{};
    p.centreX = x;
    p.centreY = y;
    p.alongX = -std::sin(a);
    p.alongY = std::cos(a);
    p.towardX = std::cos(a) * (facingLeft ? -1 : 1);
    p.towardY = std::sin(a) * (facingLeft ? -1 : 1);
    p.length = length;
    p.width = width;
    return p;
}

struct PairCase {
    const char *what;
    BarPattern stop;
    int expected;
};

}  // namespace

// The start pattern: module 2 (wide bar 16 px), bars 200 px long, at (100, 100).
TEST(PatternsFaceEachOther, AcceptsKeystoneAndRejectsWhatIsNoSymbol) {
    const BarPattern start = Pattern(100, 100, 0, 16, 200);
    const PairCase cases[] = {
        {"upright, 200 modules apart", Pattern(500, 100, 0, 14, 200), 1},
        {"converging by 20 degrees", Pattern(500, 100, 20, 14, 200), 1},
        {"far end 20 percent shorter", Pattern(500, 100, 0, 14, 160), 1},
        {"far end 20 percent longer", Pattern(500, 100, 0, 14, 250), 1},
        {"converging by 30 degrees", Pattern(500, 100, 30, 14, 200), 1},
        {"stop turned 40 degrees from the line to it", Pattern(500, 100, 40, 14, 200), 0},
        {"far end 30 percent shorter", Pattern(500, 100, 0, 14, 140), 0},
        {"stop on the other side of the start", Pattern(-300, 100, 0, 14, 200), 0},
        {"stop turning its thin bars back", Pattern(500, 100, 0, 14, 200, true), 0},
        {"stop straight below the start", Pattern(100, 500, 0, 14, 200), 0},
        {"modules of 2 and 5 pixels", Pattern(500, 100, 0, 35, 200), 0},
        {"20 modules apart", Pattern(140, 100, 0, 14, 200), 0},
        {"800 modules apart", Pattern(1700, 100, 0, 14, 200), 0},
    };
    for (const PairCase &c : cases) {
        EXPECT_EQ(PatternsFaceEachOther(start, c.stop), c.expected) << c.what;
    }
    // A start pattern never pairs with itself.
    EXPECT_EQ(PatternsFaceEachOther(start, start), 0);
}

// Strong keystone on a wide symbol: both ends lean toward each other, by
// degrees each, so that the bars converge by twice that. Up to about 70
// degrees in all (each end within about 35 degrees of square to the line
// between them) they pair.
TEST(PatternsFaceEachOther, BothEndsLeaningInStrongKeystone) {
    for (const auto &[degrees, expected] : {std::pair{10.0, 1}, {25.0, 1}, {32.0, 1}, {34.0, 1}, {37.0, 0}, {45.0, 0}}) {
        const BarPattern start = Pattern(100, 100, -degrees, 16, 200);
        const BarPattern stop = Pattern(500, 100, degrees, 14, 180);
        EXPECT_EQ(PatternsFaceEachOther(start, stop), expected) << degrees;
        EXPECT_EQ(PatternsFaceEachOther(stop, start), 0) << degrees;
    }
}

// Beyond that, up to about 95 degrees in all, they face each other steeply
// (the late candidates of the strongest keystone); a pair that faces the
// ordinary way does not, nor one leaning further, turned back or too near.
TEST(PatternsFaceEachOther, SteeplyOnlyBeyondTheOrdinaryLimit) {
    for (const auto &[degrees, expected] :
         {std::pair{20.0, 0}, {34.0, 0}, {37.0, 1}, {42.0, 1}, {46.0, 1}, {52.0, 0}, {60.0, 0}}) {
        const BarPattern start = Pattern(100, 100, -degrees, 16, 200);
        const BarPattern stop = Pattern(500, 100, degrees, 14, 180);
        EXPECT_EQ(PatternsFaceEachOtherSteeply(start, stop), expected) << degrees;
        EXPECT_EQ(PatternsFaceEachOtherSteeply(stop, start), 0) << degrees;
    }
    const BarPattern start = Pattern(100, 100, -42, 16, 200);
    EXPECT_EQ(PatternsFaceEachOtherSteeply(start, Pattern(500, 100, 42, 14, 200, true)), 0);
    EXPECT_EQ(PatternsFaceEachOtherSteeply(start, Pattern(140, 100, 42, 14, 200)), 0);
    EXPECT_EQ(PatternsFaceEachOtherSteeply(start, Pattern(500, 100, 42, 14, 120)), 0);
}
