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
//
// A lost start side: the start pattern and the left row indicators (and a
// part of the first data column) beyond the page's left edge, or, upside
// down, its right edge. The stop pattern and the right row indicators give
// the rows, the columns and the level; the missing cells are erasures. On
// a busy page (two Code 128 symbols besides), which is not read whole, the
// band of rows through the stop side is read from the page's edge.
//
// Labels on a bottle: symbols wrapped 60 to 80 degrees round a cylinder and
// seen from the front, the columns narrowing towards both sides, the light
// falling off towards the edges. The grid reader finds one column or more
// too many; it reads the symbol again with the data columns the row
// indicators give, each column start taken from the one before.
//
// Light on dark: zint symbols (and a bwip-js one) turned by any angle, light
// bars on a dark page or on a dark plate on a white page. The location takes
// their dark spaces for bars; the cut-out, whose frame is dark, is read with
// dark and light exchanged, and so is the whole page when nothing is found;
// a compact symbol, whose single stop bar the detection misses, is found on
// its dark plate (or the dark page) with dark and light exchanged, also
// beside an ordinary symbol that reads on the page.
//
// Photo-like pictures (tests/fixtures/hard/make_photos.sh): motion blur of 5
// to 8 pixels, small prints of a pixel a module enlarged by nearest
// neighbour, strong keystone with a turn, and labels wrapped 100 to 140
// degrees round a bottle. The tables pin which read today; random smears and
// aliased prints never give other bytes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <random>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "pages.h"
#include "reading/reading.h"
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
void AddLightNoise(TestPlane &plane, uint32_t start) {
    uint32_t state = start;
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

class StartSideLost : public testing::TestWithParam<OffEdgeCase> {};

TEST_P(StartSideLost, IsReadFromTheStopSide) {
    const OffEdgeCase &c = GetParam();
    HardSymbol symbol = LoadHardSymbol(c.symbol);
    ASSERT_GT(symbol.plane.width, 0) << c.symbol;
    const TestPlane drawn = c.upsideDown ? UpsideDown(symbol.plane) : symbol.plane;
    // A small picture, and a large noisy page.
    for (const int width : {600, 1654}) {
        const int height = width == 600 ? 300 : 2339;
        TestPage page = BlankPage(width, height);
        const int x = c.upsideDown ? width - drawn.width + c.lostPixels : -c.lostPixels;
        Paste(page.plane, drawn, x, height / 3);
        if (width > 600) AddLightNoise(page.plane, 815);
        EXPECT_EQ(DecodeTexts(page), std::vector<std::string>{symbol.bytes}) << width << " x " << height;
    }
}

// The start pattern is 17 modules (25.5 pixels), the row indicator 17 more.
const OffEdgeCase kStartLost[] = {
    {"zint_ticket", 52, false}, {"zint_ticket", 30, true}, {"zint_digits", 40, false},
    {"zint_digits", 52, true},  {"bwip_part", 20, false},  {"bwip_part", 45, true},
    {"bwip_five", 52, false},   {"bwip_five", 30, true},
};

INSTANTIATE_TEST_SUITE_P(Pages, StartSideLost, testing::ValuesIn(kStartLost),
                         [](const testing::TestParamInfo<OffEdgeCase> &p) {
                             return std::string(p.param.symbol) + "_lost" + std::to_string(p.param.lostPixels) +
                                    (p.param.upsideDown ? "_upside_down" : "");
                         });

// A lost start side on a busy page: an A4 page with light noise that holds
// two Code 128 symbols besides the PDF417 symbol whose start side runs off
// its left edge (or, upside down, its right edge). The page is too busy to be
// read whole; the detection finds the stop side alone, whose cut-out cannot
// be read: the band of rows through it is read from the page's edge. A
// symbol that lost more columns than its level covers gives nothing.
struct BusyLostCase {
    const char *symbol;
    int lostPixels;   // pixels of the start side beyond the page's edge
    bool upsideDown;  // start pattern on the right, beyond the right edge
    bool reads;
};

void PrintTo(const BusyLostCase &c, std::ostream *os) {
    *os << c.symbol << " lost " << c.lostPixels << (c.upsideDown ? " upside down" : "");
}

class StartSideLostOnABusyPage : public testing::TestWithParam<BusyLostCase> {};

TEST_P(StartSideLostOnABusyPage, IsReadFromTheStopSideOrNotAtAll) {
    const BusyLostCase &c = GetParam();
    HardSymbol symbol = LoadHardSymbol(c.symbol);
    const TestPlane code128 = ReadPnm(FixturePath("hard/code128_order.pgm"));
    ASSERT_GT(symbol.plane.width, 0) << c.symbol;
    ASSERT_GT(code128.width, 0);
    const TestPlane drawn = c.upsideDown ? UpsideDown(symbol.plane) : symbol.plane;
    TestPage page = BlankPage(1654, 2339);
    const int x = c.upsideDown ? page.plane.width - drawn.width + c.lostPixels : -c.lostPixels;
    Paste(page.plane, drawn, x, 800);
    Paste(page.plane, code128, 700, 300);
    Paste(page.plane, code128, 900, 1700);
    AddLightNoise(page.plane, 2026);
    const std::vector<std::string> texts = DecodeTexts(page);
    for (const std::string &t : texts) EXPECT_EQ(t, symbol.bytes) << "wrong bytes";
    EXPECT_EQ(texts.size(), c.reads ? 1u : 0u);
}

// The start pattern and a row indicator are 34 modules (51 pixels); a data
// column 17 more. The ticket (six columns, level 4) covers the loss of two
// data columns and not of three; the digits (three columns, level 3) not of
// two.
const BusyLostCase kBusyLost[] = {
    {"zint_ticket", 52, false, true},   {"zint_ticket", 45, true, true},   {"zint_digits", 52, false, true},
    {"bwip_five", 52, false, true},     {"bwip_part", 40, true, true},     {"zint_ticket", 100, false, true},
    {"zint_ticket", 155, false, false}, {"zint_digits", 110, false, false},
};

INSTANTIATE_TEST_SUITE_P(Pages, StartSideLostOnABusyPage, testing::ValuesIn(kBusyLost),
                         [](const testing::TestParamInfo<BusyLostCase> &p) {
                             return std::string(p.param.symbol) + "_lost" + std::to_string(p.param.lostPixels) +
                                    (p.param.upsideDown ? "_upside_down" : "");
                         });

struct CurvedCase {
    const char *picture;  // tests/fixtures/hard/curved_<picture>.pgm
    const char *symbol;   // its bytes: tests/fixtures/hard/<symbol>.bin
    bool gridReads;       // the grid reader alone reads it
    bool pageReads;       // the whole decode reads it
};

void PrintTo(const CurvedCase &c, std::ostream *os) { *os << c.picture; }

class CurvedLabel : public testing::TestWithParam<CurvedCase> {};

TEST_P(CurvedLabel, GridReaderTakesTheIndicatorsColumns) {
    const CurvedCase &c = GetParam();
    TestPlane plane = ReadPnm(FixturePath(std::string("hard/curved_") + c.picture + ".pgm"));
    ASSERT_GT(plane.width, 0) << c.picture;
    const std::string bytes = ReadFileText(FixturePath(std::string("hard/") + c.symbol + ".bin"));
    ASSERT_FALSE(bytes.empty());

    {
        TestPlane copy = plane;
        GrayImage image = copy.View();
        std::vector<uint8_t> text(kTextBufferSize, 0);
        NxBarcodeInfo output{};
        output.data = text.data();
        SymbolCandidate record{};
        const int32_t result = DecodeSymbolByGrid(&image, &record, &output);
        if (result == 1) {
            EXPECT_EQ(std::string(reinterpret_cast<char *>(text.data()), static_cast<size_t>(output.length)), bytes);
        }
        EXPECT_EQ(result == 1, c.gridReads) << "grid reader";
    }

    TestPage page;
    page.plane = plane;
    const std::vector<std::string> texts = DecodeTexts(page);
    for (const std::string &t : texts) EXPECT_EQ(t, bytes) << "wrong bytes";
    EXPECT_EQ(texts.size(), c.pageReads ? 1u : 0u) << "whole decode";
}

// Read before: 60 degrees of the zint labels and of the bwip-js label; the
// rest only since the grid reader takes the indicators' columns. The ten
// columns at 80 degrees: the first grid's row indicator column misses the
// indicators (no column vote), so nothing says how many columns to take;
// the scan-line reader reads it, and the wide wraps, by following each
// line's codewords from both patterns. At 140 degrees the modules beside
// the patterns are about a pixel wide and change by a third within the
// start pattern, which passes only as a bent pattern.
const CurvedCase kCurved[] = {
    {"zint_label6_70", "zint_label6", true, true},     {"zint_label6_80", "zint_label6", true, true},
    {"zint_label14_60", "zint_label14", true, true},   {"zint_label14_70", "zint_label14", true, true},
    {"zint_label10_60", "zint_label10", true, true},   {"zint_label10_80", "zint_label10", false, true},
    {"bwip_label_60", "bwip_label", true, true},       {"bwip_label_70", "bwip_label", true, true},
    // Wide wraps (tests/fixtures/hard/make_photos.sh).
    {"zint_label6_100", "zint_label6", false, true},   {"zint_label6_140", "zint_label6", false, true},
    {"zint_label10_120", "zint_label10", false, true}, {"zint_label14_100", "zint_label14", false, true},
    {"zint_label14_140", "zint_label14", false, true}, {"zint_ticket_120", "zint_ticket", false, true},
    {"bwip_label_120", "bwip_label", false, true},     {"bwip_five_140", "bwip_five", false, true},
    // Other contents, sizes and levels, 3- and 4-pixel modules.
    {"zint_bottle_130", "zint_bottle", false, true},   {"zint_tin_120", "zint_tin", false, true},
    {"bwip_wine_110", "bwip_wine", false, true},       {"bwip_vial_130", "bwip_vial", false, true},
};

INSTANTIATE_TEST_SUITE_P(Labels, CurvedLabel, testing::ValuesIn(kCurved),
                         [](const testing::TestParamInfo<CurvedCase> &p) { return std::string(p.param.picture); });

// The plane wrapped wrapDegrees round a cylinder and seen from the front, as
// tests/fixtures/hard/cylinder.py does it (without the light fall-off).
TestPlane Wrap(const TestPlane &flat, double wrapDegrees) {
    const double wrap = wrapDegrees * 3.14159265358979 / 180.0;
    const double radius = (flat.width / 2.0) / (wrap / 2.0);
    TestPlane out;
    out.width = static_cast<int>(2.0 * radius * std::sin(wrap / 2.0)) + 1;
    out.height = flat.height;
    out.samples.resize(static_cast<size_t>(out.width) * out.height);
    for (int x = 0; x < out.width; ++x) {
        const double t = std::asin(std::clamp((x - out.width / 2.0 + 0.5) / radius, -1.0, 1.0));
        const double sx = flat.width / 2.0 + radius * t - 0.5;
        const int x0 = std::clamp(static_cast<int>(std::floor(sx)), 0, flat.width - 1);
        const int x1 = std::min(x0 + 1, flat.width - 1);
        const double f = sx - std::floor(sx);
        for (int y = 0; y < out.height; ++y)
            out.At(x, y) = static_cast<uint8_t>(flat.At(x0, y) * (1 - f) + flat.At(x1, y) * f + 0.5);
    }
    return out;
}

// Random curves (the same on every run): the interface's zint symbols
// wrapped 30 to 110 degrees, with spots of ink and of white. Whatever the grid
// reader decodes gives exactly the symbol's bytes.
TEST(CurvedLabel, RandomCurvesNeverMisdecode) {
    const char *names[] = {"text", "digits", "bytes", "ticket"};
    std::mt19937 rng(20261217u);
    int decoded = 0;
    constexpr int kTrials = 200;
    for (int trial = 0; trial < kTrials; ++trial) {
        const std::string name = names[trial % 4];
        const ModuleMatrix modules = LoadZintDump(FixturePath("interface/" + name + ".txt"));
        TestPlane plane = Wrap(RenderModules(modules, 3, 9, 10), 30.0 + static_cast<double>(rng() % 81));
        const int spots = static_cast<int>(rng() % 6);
        for (int k = 0; k < spots; ++k) {
            const int w = 1 + static_cast<int>(rng() % 10), h = 1 + static_cast<int>(rng() % 10);
            const int x0 = static_cast<int>(rng() % plane.width), y0 = static_cast<int>(rng() % plane.height);
            const uint8_t ink = rng() % 2 ? 0 : 255;
            for (int y = y0; y < std::min(plane.height, y0 + h); ++y)
                for (int x = x0; x < std::min(plane.width, x0 + w); ++x) plane.At(x, y) = ink;
        }
        GrayImage image = plane.View();
        std::vector<uint8_t> text(kTextBufferSize, 0);
        NxBarcodeInfo output{};
        output.data = text.data();
        SymbolCandidate record{};
        if (DecodeSymbolByGrid(&image, &record, &output) != 1) continue;
        ++decoded;
        EXPECT_EQ(std::string(reinterpret_cast<char *>(text.data()), static_cast<size_t>(output.length)),
                  FixtureBytes(name))
            << "trial " << trial;
    }
    std::printf("curves: %d of %d decoded by the grid reader\n", decoded, kTrials);
}

// Random wide wraps (the same on every run): the interface's zint symbols
// wrapped 90 to 140 degrees, the light falling off towards the sides, with
// up to 12 spots of ink and of white, decoded whole. Whatever decodes gives exactly
// the symbol's bytes; most of them decode (the codewords followed from both
// patterns).
TEST(CurvedLabel, RandomWideWrapsNeverMisdecode) {
    const char *names[] = {"text", "digits", "bytes", "ticket"};
    std::mt19937 rng(20261218u);
    int decoded = 0;
    constexpr int kTrials = 120;
    for (int trial = 0; trial < kTrials; ++trial) {
        const std::string name = names[trial % 4];
        const ModuleMatrix modules = LoadZintDump(FixturePath("interface/" + name + ".txt"));
        const double wrap = 90.0 + static_cast<double>(rng() % 51);
        TestPlane plane = Wrap(RenderModules(modules, 3, 9, 10), wrap);
        const double half = wrap * 3.14159265358979 / 360.0, radius = (plane.width / 2.0) / std::sin(half);
        for (int x = 0; x < plane.width; ++x) {
            const double t = std::asin(std::clamp((x - plane.width / 2.0 + 0.5) / radius, -1.0, 1.0));
            for (int y = 0; y < plane.height; ++y)
                plane.At(x, y) = static_cast<uint8_t>(plane.At(x, y) * (0.55 + 0.45 * std::cos(t)));
        }
        const int spots = static_cast<int>(rng() % 13);
        for (int k = 0; k < spots; ++k) {
            const int w = 1 + static_cast<int>(rng() % 14), h = 1 + static_cast<int>(rng() % 14);
            const int x0 = static_cast<int>(rng() % plane.width), y0 = static_cast<int>(rng() % plane.height);
            const uint8_t ink = rng() % 2 ? 0 : 255;
            for (int y = y0; y < std::min(plane.height, y0 + h); ++y)
                for (int x = x0; x < std::min(plane.width, x0 + w); ++x) plane.At(x, y) = ink;
        }
        TestPage page;
        page.plane = plane;
        const std::vector<std::string> texts = DecodeTexts(page);
        for (const std::string &t : texts) EXPECT_EQ(t, FixtureBytes(name)) << "trial " << trial;
        EXPECT_LE(texts.size(), 1u) << "trial " << trial;
        decoded += texts.empty() ? 0 : 1;
    }
    std::printf("wide wraps: %d of %d decoded\n", decoded, kTrials);
    EXPECT_GE(decoded, kTrials / 2);
}

// Photo-like pictures of tests/fixtures/hard/make_photos.sh: motion blur,
// aliased small prints, strong keystone. Each is decoded whole; what decodes
// gives exactly its symbol's bytes, and the rows marked false are not read
// yet (and never as other bytes), so that the counts stay pinned.
struct PhotoCase {
    const char *picture;  // tests/fixtures/hard/<picture>.pgm
    const char *symbol;   // its bytes: tests/fixtures/hard/<symbol>.bin
    bool reads;
};

void PrintTo(const PhotoCase &c, std::ostream *os) { *os << c.picture; }

class PhotoLike : public testing::TestWithParam<PhotoCase> {};

TEST_P(PhotoLike, GivesItsSymbolsBytesAndNoOthers) {
    const PhotoCase &c = GetParam();
    TestPage page;
    page.plane = ReadPnm(FixturePath(std::string("hard/") + c.picture + ".pgm"));
    ASSERT_GT(page.plane.width, 0) << c.picture;
    const std::string bytes = ReadFileText(FixturePath(std::string("hard/") + c.symbol + ".bin"));
    ASSERT_FALSE(bytes.empty());
    const std::vector<std::string> texts = DecodeTexts(page);
    for (const std::string &t : texts) EXPECT_EQ(t, bytes) << "wrong bytes";
    EXPECT_EQ(texts.size(), c.reads ? 1u : 0u);
}

std::string PhotoName(const testing::TestParamInfo<PhotoCase> &p) {
    std::string name = p.param.picture;
    std::replace(name.begin(), name.end(), '-', 'm');
    return name;
}

// Motion blur of 5 to 8 pixels along the rows or across them, with a slight
// defocus; modules of 4 and 5 pixels. A smear along the rows (across the
// bars) leaves the one-module bars and spaces a faint ripple: the cut-out is
// read again with its rows sharpened. A smear of 6 or 7 pixels joins the
// thin bars of the start and stop patterns to their wide bars, so that the
// location finds no candidate (or one that misses the start's wide bar):
// when nothing read, the page is located and read again with its rows
// sharpened (or its columns, for a symbol on its side). Smears of 8 pixels
// or more of 4-pixel modules still fail unless the symbol's codewords hold
// out (the digits of 5-pixel modules).
const PhotoCase kMotionBlur[] = {
    {"blur_zint_ticket_along5", "zint_ticket", true},
    {"blur_zint_label6_across6", "zint_label6", true},
    {"blur_zint_digits_along8_turned12", "zint_digits", true},
    {"blur_zint_label14_across7_turned-20", "zint_label14", true},
    {"blur_zint_label6_along7", "zint_label6", true},
    {"blur_bwip_five_across8", "bwip_five", true},
    {"blur_bwip_label_along6_turned-8", "bwip_label", true},
    // Other contents, levels and turns, read only on the sharpened page.
    {"blur_zint_tin_along7_turned5", "zint_tin", true},
    {"blur_bwip_five_along6_turned-10", "bwip_five", true},
    {"blur_zint_ticket_along7_turned-85", "zint_ticket", true},
};

INSTANTIATE_TEST_SUITE_P(MotionBlur, PhotoLike, testing::ValuesIn(kMotionBlur), PhotoName);

// Small prints of 1 pixel a module enlarged by nearest neighbour by 1.1 to
// 1.5, unequally across and along the rows: modules of one pixel and of two
// in an uneven order. A codeword's pair sums may round to another pattern
// there; the scan-line reader takes the pattern whose module boundaries lie
// within a pixel of all the edges. Not read yet: the ticket enlarged 1.1
// across and 1.4 along. Every line of a row sees the same pixels, so the
// lines never outvote a misreading: four row indicators read as those of
// other rows (rows 17, 6, 37 and 40 of a symbol of 12), which puts a whole
// row's codewords into another row and leaves others empty, and about a
// dozen codewords fit a neighbouring pattern (one or two modules moved) as
// well as their own or better, some as exact patterns. Even with the stray
// indicators dropped and the doubtful codewords erased first, the wrong
// ones left exceed what the error correction may take.
const PhotoCase kAliased[] = {
    {"alias_zint_ticket_110x140", "zint_ticket", false},
    {"alias_zint_label6_130x120", "zint_label6", true},
    {"alias_zint_digits_150x110", "zint_digits", true},
    {"alias_zint_label14_125x150", "zint_label14", true},
    {"alias_zint_label6_145x135", "zint_label6", true},
    {"alias_bwip_five_140x130", "bwip_five", true},
    {"alias_bwip_label_115x125", "bwip_label", true},
};

INSTANTIATE_TEST_SUITE_P(Aliased, PhotoLike, testing::ValuesIn(kAliased), PhotoName);

// One side shortened by 30%, turned 25 to 40 degrees, blurred, the light
// falling to 55% across the picture. The bwip-js label's ends converge by
// about 85 degrees and its wide bars are sheared about 45 degrees against the
// rows: its patterns are found along the rows' slant and pair steeply, as a
// late candidate. Not read yet: label10, whose bars are shorter than the 30
// pixels a bar's side needs; label14, whose start bars blur joined into one
// sheared shape with the wide bar (no start pattern, no lone wide bar) and
// whose stop bars lie almost along the rows.
const PhotoCase kStrongKeystone[] = {
    {"keystone_zint_label6_top_30", "zint_label6", true},
    {"keystone_zint_ticket_bottom_-35", "zint_ticket", true},
    {"keystone_zint_label10_right_-25", "zint_label10", false},
    {"keystone_zint_digits_left_40", "zint_digits", true},
    {"keystone_zint_label14_bottom_27", "zint_label14", false},
    {"keystone_bwip_five_left_-30", "bwip_five", true},
    {"keystone_bwip_label_top_-40", "bwip_label", true},
};

INSTANTIATE_TEST_SUITE_P(StrongKeystone, PhotoLike, testing::ValuesIn(kStrongKeystone), PhotoName);

// The plane smeared by a camera's motion: each sample the mean of length
// samples behind it along x (across the bars, alongRows) or along y, then a
// 3 x 3 defocus.
TestPlane Smear(const TestPlane &in, int length, bool alongRows) {
    TestPlane out = in;
    for (int y = 0; y < in.height; ++y)
        for (int x = 0; x < in.width; ++x) {
            int sum = 0;
            for (int k = 0; k < length; ++k) {
                const int sx = alongRows ? std::max(0, x - k) : x, sy = alongRows ? y : std::max(0, y - k);
                sum += in.At(sx, sy);
            }
            out.At(x, y) = static_cast<uint8_t>((sum + length / 2) / length);
        }
    TestPlane soft = out;
    for (int y = 1; y + 1 < out.height; ++y)
        for (int x = 1; x + 1 < out.width; ++x) {
            int sum = 4 * out.At(x, y);
            for (const auto &[dx, dy] : {std::pair{-1, 0}, std::pair{1, 0}, std::pair{0, -1}, std::pair{0, 1}})
                sum += 2 * out.At(x + dx, y + dy);
            for (const auto &[dx, dy] : {std::pair{-1, -1}, std::pair{1, -1}, std::pair{-1, 1}, std::pair{1, 1}})
                sum += out.At(x + dx, y + dy);
            soft.At(x, y) = static_cast<uint8_t>((sum + 8) / 16);
        }
    return soft;
}

// The plane enlarged by nearest neighbour, by fx across and fy along.
TestPlane NearestResize(const TestPlane &in, double fx, double fy) {
    TestPlane out;
    out.width = static_cast<int>(in.width * fx);
    out.height = static_cast<int>(in.height * fy);
    out.samples.resize(static_cast<size_t>(out.width) * out.height);
    for (int y = 0; y < out.height; ++y)
        for (int x = 0; x < out.width; ++x)
            out.At(x, y) = in.At(std::min(in.width - 1, static_cast<int>((x + 0.5) / fx)),
                                 std::min(in.height - 1, static_cast<int>((y + 0.5) / fy)));
    return out;
}

// Random smears and aliased small prints (the same on every run), read as
// whole pictures: the interface's symbols of 3 to 5 pixels a module smeared
// 5 to 8 pixels along or across the rows, and symbols of 1 pixel a module
// enlarged by nearest neighbour by 1.1 to 1.5 (unequally across and along),
// some upside down, some with spots of ink and of white. Whatever decodes
// gives exactly the symbol's bytes.
TEST(PhotoLike, RandomSmearsAndAliasedPrintsNeverMisdecode) {
    const char *names[] = {"text", "digits", "bytes", "ticket", "compact"};
    std::mt19937 rng(20261219u);
    auto uniform = [&](double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(rng); };
    constexpr int kTrials = 60;
    int decodedSmears = 0, decodedAliased = 0;
    for (int trial = 0; trial < kTrials; ++trial) {
        const std::string name = names[trial % 5];
        const ModuleMatrix modules = LoadZintDump(FixturePath("interface/" + name + ".txt"));
        const bool aliased = trial % 2 == 1;
        TestPage page;
        if (aliased) {
            page.plane = NearestResize(RenderModules(modules, 1, 3, 6), uniform(1.1, 1.5), uniform(1.1, 1.5));
        } else {
            const int module = 3 + static_cast<int>(rng() % 3);
            const int length = 5 + static_cast<int>(rng() % 4);
            page.plane = Smear(RenderModules(modules, module, 3 * module, 12), length, rng() % 2 == 0);
        }
        const int spots = static_cast<int>(rng() % 4);
        for (int k = 0; k < spots; ++k) {
            const int w = 1 + static_cast<int>(rng() % 6), h = 1 + static_cast<int>(rng() % 6);
            const int x0 = static_cast<int>(rng() % page.plane.width), y0 = static_cast<int>(rng() % page.plane.height);
            const uint8_t ink = rng() % 2 ? 0 : 255;
            for (int y = y0; y < std::min(page.plane.height, y0 + h); ++y)
                for (int x = x0; x < std::min(page.plane.width, x0 + w); ++x) page.plane.At(x, y) = ink;
        }
        if (rng() % 3 == 0) page.plane = UpsideDown(page.plane);
        const std::vector<std::string> texts = DecodeTexts(page);
        for (const std::string &t : texts)
            EXPECT_EQ(t, FixtureBytes(name)) << "trial " << trial << (aliased ? " aliased" : " smeared");
        if (!texts.empty()) ++(aliased ? decodedAliased : decodedSmears);
    }
    std::printf("smears: %d of %d decoded; aliased prints: %d of %d decoded\n", decodedSmears, kTrials / 2,
                decodedAliased, kTrials / 2);
    EXPECT_GE(decodedSmears, kTrials / 4);
    EXPECT_GE(decodedAliased, kTrials / 4);
}

// Dark and light exchanged inside x0..x1, y0..y1 (held to the page).
void Invert(TestPlane &plane, int x0, int y0, int x1, int y1) {
    for (int y = std::max(0, y0); y <= std::min(plane.height - 1, y1); ++y)
        for (int x = std::max(0, x0); x <= std::min(plane.width - 1, x1); ++x)
            plane.At(x, y) = static_cast<uint8_t>(255 - plane.At(x, y));
}

// The box round a placed symbol's corners, widened by margin.
void PlateOf(const PlacedSymbol &s, int margin, int *x0, int *y0, int *x1, int *y1) {
    double lx = 1e9, ly = 1e9, hx = -1e9, hy = -1e9;
    for (const auto &c : s.corners) {
        lx = std::min(lx, c[0]);
        ly = std::min(ly, c[1]);
        hx = std::max(hx, c[0]);
        hy = std::max(hy, c[1]);
    }
    *x0 = static_cast<int>(lx) - margin;
    *y0 = static_cast<int>(ly) - margin;
    *x1 = static_cast<int>(hx) + margin;
    *y1 = static_cast<int>(hy) + margin;
}

struct LightOnDarkCase {
    const char *symbol;  // tests/fixtures/interface/<symbol>.txt
    double degrees;
    bool plate;  // a dark plate on a white page; else the whole page dark
    int moduleWidth;
    bool reads;  // false: not read yet (and never as other bytes)
};

void PrintTo(const LightOnDarkCase &c, std::ostream *os) {
    *os << c.symbol << " " << c.degrees << (c.plate ? " plate" : " dark page");
}

class LightOnDark : public testing::TestWithParam<LightOnDarkCase> {};

TEST_P(LightOnDark, IsReadWithDarkAndLightExchanged) {
    const LightOnDarkCase &c = GetParam();
    TestPage page = BlankPage(900, 700);
    PlaceSymbol(page, c.symbol, c.degrees, 450, 350, c.moduleWidth, 3 * c.moduleWidth);
    if (c.plate) {
        int x0, y0, x1, y1;
        PlateOf(page.symbols[0], 4 * c.moduleWidth, &x0, &y0, &x1, &y1);
        Invert(page.plane, x0, y0, x1, y1);
    } else {
        Invert(page.plane, 0, 0, page.plane.width - 1, page.plane.height - 1);
    }
    const std::vector<std::string> texts = DecodeTexts(page);
    for (const std::string &t : texts) EXPECT_EQ(t, FixtureBytes(c.symbol)) << "wrong bytes";
    EXPECT_EQ(texts.size(), c.reads ? 1u : 0u);
}

// A compact symbol ends in a single light bar on the dark ground, and its
// dark spaces run into that ground, so the detection proposes nothing for
// it: the dark plate (or the dark page) is located again with dark and
// light exchanged. Two zint compact symbols: four data columns, and two
// columns of eighteen rows.
const LightOnDarkCase kLightOnDark[] = {
    {"text", 0, false, 3, true},          {"text", 17, true, 3, true},           {"digits", 45, false, 3, true},
    {"digits", 90, true, 2, true},        {"bytes", 160, false, 2, true},        {"bytes", 250, true, 3, true},
    {"ticket", -30, true, 3, true},       {"ticket", 200, false, 2, true},       {"compact", 10, true, 3, true},
    {"compact", 300, false, 3, true},     {"compact", 300, true, 3, true},       {"compact_lot", 0, true, 2, true},
    {"compact_lot", 62, true, 3, true},   {"compact_lot", 135, false, 2, true},  {"compact_lot", 205, true, 2, true},
};

INSTANTIATE_TEST_SUITE_P(Symbols, LightOnDark, testing::ValuesIn(kLightOnDark),
                         [](const testing::TestParamInfo<LightOnDarkCase> &p) {
                             std::string name = std::string(p.param.symbol) + "_" +
                                                std::to_string(static_cast<int>(p.param.degrees + 360) % 360) +
                                                (p.param.plate ? "_plate" : "_dark_page");
                             return name;
                         });

// A bwip-js symbol of 1.5-pixel modules as a small light-on-dark crop: too
// small for the location, read as a whole with dark and light exchanged.
TEST(LightOnDark, SmallCropOfASecondEncodersSymbol) {
    HardSymbol symbol = LoadHardSymbol("bwip_part");
    ASSERT_GT(symbol.plane.width, 0);
    TestPage page = BlankPage(symbol.plane.width + 24, symbol.plane.height + 24);
    Paste(page.plane, symbol.plane, 12, 12);
    Invert(page.plane, 0, 0, page.plane.width - 1, page.plane.height - 1);
    EXPECT_EQ(DecodeTexts(page), std::vector<std::string>{symbol.bytes});
}

// A bwip-js compact symbol of 2-pixel modules, light on a dark plate on a
// white page or on a dark page, upright and upside down: its stop side is a
// single light bar, which the detection (taking dark spaces for bars) does
// not see, so it is found on its plate (or the dark page) with dark and
// light exchanged.
TEST(LightOnDark, CompactSymbolOfASecondEncoder) {
    HardSymbol symbol = LoadHardSymbol("bwip_compact");
    ASSERT_GT(symbol.plane.width, 0);
    for (const bool plate : {true, false}) {
        for (const bool upsideDown : {false, true}) {
            const TestPlane placed = upsideDown ? UpsideDown(symbol.plane) : symbol.plane;
            TestPage page = BlankPage(900, 700);
            const int x = (page.plane.width - placed.width) / 2, y = (page.plane.height - placed.height) / 2;
            Paste(page.plane, placed, x, y);
            if (plate) {
                Invert(page.plane, x - 10, y - 10, x + placed.width + 9, y + placed.height + 9);
            } else {
                Invert(page.plane, 0, 0, page.plane.width - 1, page.plane.height - 1);
            }
            EXPECT_EQ(DecodeTexts(page), std::vector<std::string>{symbol.bytes})
                << (plate ? "plate" : "dark page") << (upsideDown ? " upside down" : "");
        }
    }
}

// A compact light-on-dark symbol (bwip-js, on a dark plate) beside an
// ordinary symbol (zint) that reads, on an A4 page at 200 dpi (whose blocks
// the detection keeps): the plate is located again beside the
// symbol read, and both give their bytes. The page without the plate gives
// the ordinary symbol alone.
TEST(LightOnDark, CompactSymbolBesideAnOrdinaryOne) {
    HardSymbol compact = LoadHardSymbol("bwip_compact");
    HardSymbol ordinary = LoadHardSymbol("zint_ticket");
    ASSERT_GT(compact.plane.width, 0);
    ASSERT_GT(ordinary.plane.width, 0);
    for (const bool upsideDown : {false, true}) {
        const TestPlane placed = upsideDown ? UpsideDown(compact.plane) : compact.plane;
        TestPage page = BlankPage(1654, 2339);
        Paste(page.plane, ordinary.plane, 160, 180);
        const int x = 1100, y = 1600;
        Paste(page.plane, placed, x, y);
        Invert(page.plane, x - 10, y - 10, x + placed.width + 9, y + placed.height + 9);
        std::vector<std::string> texts = DecodeTexts(page);
        std::sort(texts.begin(), texts.end());
        std::vector<std::string> expected{compact.bytes, ordinary.bytes};
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(texts, expected) << (upsideDown ? "upside down" : "upright");
    }
    TestPage plain = BlankPage(1654, 2339);
    Paste(plain.plane, ordinary.plane, 160, 180);
    EXPECT_EQ(DecodeTexts(plain), std::vector<std::string>{ordinary.bytes});
}

// Random light-on-dark pages (the same on every run): symbols turned by any
// angle on a dark page or plate, with spots of ink and of white and noise.
// Whatever decodes gives exactly the symbol's bytes.
TEST(LightOnDark, RandomInvertedPagesNeverMisdecode) {
    const char *names[] = {"text", "digits", "bytes", "ticket", "compact"};
    std::mt19937 rng(20261218u);
    int decoded = 0;
    constexpr int kTrials = 40;
    for (int trial = 0; trial < kTrials; ++trial) {
        const std::string name = names[trial % 5];
        TestPage page = BlankPage(640, 520);
        PlaceSymbol(page, name, static_cast<double>(rng() % 360), 320, 260, 2 + static_cast<int>(rng() % 2),
                    6 + static_cast<int>(rng() % 4));
        const int spots = static_cast<int>(rng() % 12);
        for (int k = 0; k < spots; ++k) {
            const int w = 1 + static_cast<int>(rng() % 12), h = 1 + static_cast<int>(rng() % 12);
            const int x0 = 150 + static_cast<int>(rng() % 340), y0 = 150 + static_cast<int>(rng() % 220);
            const uint8_t ink = rng() % 2 ? 0 : 255;
            for (int y = y0; y < y0 + h; ++y)
                for (int x = x0; x < x0 + w; ++x) page.plane.At(x, y) = ink;
        }
        if (rng() % 2 == 0) {
            int x0, y0, x1, y1;
            PlateOf(page.symbols[0], 6 + static_cast<int>(rng() % 10), &x0, &y0, &x1, &y1);
            Invert(page.plane, x0, y0, x1, y1);
        } else {
            Invert(page.plane, 0, 0, page.plane.width - 1, page.plane.height - 1);
        }
        if (rng() % 2 == 0) AddLightNoise(page.plane, static_cast<uint32_t>(trial));
        const std::vector<std::string> texts = DecodeTexts(page);
        for (const std::string &t : texts) EXPECT_EQ(t, FixtureBytes(name)) << "trial " << trial;
        decoded += texts.empty() ? 0 : 1;
    }
    std::printf("inverted pages: %d of %d decoded\n", decoded, kTrials);
    EXPECT_GE(decoded, kTrials / 2);
}

}  // namespace

