// Pictures no reader read before: small scans of real zint and bwip-js
// symbols (tests/fixtures/hard, 1.5 pixels a module) placed on pages the way
// a user meets them. Each decode must give exactly the symbol's bytes, and a
// page may never give other bytes.
//
// A symbol running off the edge of a large page: an A4 page scanned at 200
// dpi (1654 x 2339) with light noise, the symbol's stop pattern and right row
// indicator beyond the right edge (or, upside down, beyond the left edge).
// The detection finds the start side alone, which it cannot read; the whole
// page is then read along its lines, although the symbol darkens far less
// than a percent of it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "pages.h"
#include "support/test_images.h"

namespace {

// A fixture symbol (tests/fixtures/hard/<name>.pgm) and its bytes.
struct HardSymbol {
    TestPlane plane;
    std::string bytes;
};

HardSymbol LoadHardSymbol(const std::string &name) {
    return HardSymbol{ReadPnm(FixturePath("hard/" + name + ".pgm")), ReadFileText(FixturePath("hard/" + name + ".bin"))};
}

// The plane turned by half a turn.
TestPlane UpsideDown(const TestPlane &plane) {
    TestPlane turned = plane;
    std::reverse(turned.samples.begin(), turned.samples.end());
    return turned;
}

// Light scanner noise: each sample darkened by a small amount, the same for
// every run (a fixed linear congruential sequence).
void AddLightNoise(TestPlane &plane, uint32_t seed) {
    uint32_t state = seed;
    for (uint8_t &v : plane.samples) {
        int sum = 0;
        for (int k = 0; k < 3; ++k) {
            state = state * 1664525u + 1013904223u;
            sum += static_cast<int>(state >> 27);  // 0..31
        }
        // Centred on 0, about 9 levels either way; light ground clipped.
        const int noisy = v + (sum - 46) / 3;
        v = static_cast<uint8_t>(std::clamp(noisy, 0, 255));
    }
}

// The symbol drawn with its top-left pixel at (x, y) of the page; what falls
// outside the page is lost.
void Paste(TestPlane &page, const TestPlane &symbol, int x, int y) {
    for (int sy = 0; sy < symbol.height; ++sy)
        for (int sx = 0; sx < symbol.width; ++sx) {
            const int px = x + sx, py = y + sy;
            if (px >= 0 && px < page.width && py >= 0 && py < page.height) page.At(px, py) = symbol.At(sx, sy);
        }
}

std::vector<std::string> DecodeTexts(const TestPage &page) {
    const DecodeOutcome outcome = DecodePage(page);
    EXPECT_EQ(outcome.status, 1);
    std::vector<std::string> texts;
    for (const DecodedSymbol &s : outcome.symbols) texts.push_back(s.bytes);
    return texts;
}

struct OffEdgeCase {
    const char *symbol;
    int lostPixels;   // pixels of the symbol's stop side beyond the page's edge
    bool upsideDown;  // start pattern on the right, the stop side off the left edge
};

void PrintTo(const OffEdgeCase &c, std::ostream *os) {
    *os << c.symbol << " lost " << c.lostPixels << (c.upsideDown ? " upside down" : "");
}

class OffTheEdge : public testing::TestWithParam<OffEdgeCase> {};

// The stop pattern (18 modules, 27 pixels) and the right row indicator (17
// modules) lie beyond the edge, in part or whole; the layout comes from the
// left row indicators.
TEST_P(OffTheEdge, SymbolRunningOffALargePageIsRead) {
    const OffEdgeCase &c = GetParam();
    HardSymbol symbol = LoadHardSymbol(c.symbol);
    ASSERT_GT(symbol.plane.width, 0) << c.symbol;
    ASSERT_FALSE(symbol.bytes.empty());
    const TestPlane drawn = c.upsideDown ? UpsideDown(symbol.plane) : symbol.plane;

    TestPage page = BlankPage(1654, 2339);
    const int x = c.upsideDown ? -c.lostPixels : page.plane.width - drawn.width + c.lostPixels;
    const int y = 900;
    Paste(page.plane, drawn, x, y);
    AddLightNoise(page.plane, 4711);
    EXPECT_EQ(DecodeTexts(page), std::vector<std::string>{symbol.bytes}) << "whole page";

    // The page cropped around the symbol, and the whole symbol in the middle
    // of the page, as before.
    const int cropX = c.upsideDown ? 0 : page.plane.width - 500;
    EXPECT_EQ(DecodeTexts(Crop(page, cropX, y - 100, cropX + 499, y + 299)), std::vector<std::string>{symbol.bytes})
        << "crop";
    TestPage middle = BlankPage(1654, 2339);
    Paste(middle.plane, drawn, 700, y);
    AddLightNoise(middle.plane, 4711);
    EXPECT_EQ(DecodeTexts(middle), std::vector<std::string>{symbol.bytes}) << "middle";
}

const OffEdgeCase kOffEdge[] = {
    {"zint_ticket", 54, false}, {"zint_ticket", 30, true}, {"zint_digits", 40, false},
    {"zint_digits", 54, true},  {"bwip_part", 54, false},  {"bwip_part", 45, true},
    {"bwip_five", 30, false},   {"bwip_five", 54, true},
};

INSTANTIATE_TEST_SUITE_P(Pages, OffTheEdge, testing::ValuesIn(kOffEdge),
                         [](const testing::TestParamInfo<OffEdgeCase> &p) {
                             return std::string(p.param.symbol) + "_lost" + std::to_string(p.param.lostPixels) +
                                    (p.param.upsideDown ? "_upside_down" : "");
                         });

}  // namespace
