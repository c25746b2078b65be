// The scan-line reader on real zint symbols: modules of 1.2 to 2 pixels in
// rows 2 or 3 pixels high, rows cut off, white lines between rows, a stroke
// across the bars, a symbol of 30 data columns; each also upside down, turned
// a quarter (read as the page reader would, in the four axis directions) and
// keystoned. Every decode asserts the exact bytes.
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <functional>
#include <random>
#include <string>
#include <tuple>

#include "scanlines/scanline_planes.h"
#include "scanlines/scanlines.h"

namespace {

struct Outcome {
    int32_t result = 0;
    std::string bytes;
    SymbolCandidate record{};
};

Outcome ReadByLines(TestPlane &plane, bool whole = false) {
    std::array<uint8_t, kTextBufferSize> buffer{};
    NxBarcodeInfo output{};
    output.data = buffer.data();
    Outcome o;
    GrayImage image = plane.View();
    o.result = whole ? DecodeWholeByLines(&image, &o.record, &output) : DecodeSymbolByLines(&image, &o.record, &output);
    if (o.result == 1) o.bytes.assign(reinterpret_cast<char *>(buffer.data()), output.length);
    return o;
}

const std::string kSmallPrint = "Scan lines 1.2 px: PDF417 small print";
const std::string kDamaged = "Rows cut off, white lines and strokes: 0123456789 ABCDEFGHIJ";
const std::string kThirty =
    "Thirty data columns at two pixels per module. The quick brown fox jumps over the lazy dog 0123456789.";
const std::string kMacro = "Macro segment two of three";
const std::string kCompact = "Compact, read from the left";
const std::string kBinary("\x00\x01\xfe\xff" "bytes\x80", 10);

struct SymbolCase {
    const char *name;
    const char *dump;
    const std::string *bytes;
    std::function<TestPlane(const ModuleMatrix &)> make;
};

TestPlane WithStroke(const ModuleMatrix &m) {
    TestPlane p = RenderScaled(m, 2.0, 4, 10);
    DrawStroke(p, 0, p.height * 0.2, p.width - 1, p.height * 0.8, 2.0);
    return p;
}

TestPlane CutRows(const ModuleMatrix &m, int top, int bottom) {
    const int rowHeight = 3, margin = 8;
    TestPlane p = RenderScaled(m, 1.6, rowHeight, margin);
    return CropRows(p, top > 0 ? margin + top * rowHeight : 0,
                    bottom > 0 ? p.height - margin - bottom * rowHeight : p.height);
}

const SymbolCase kCases[] = {
    {"modules 1.2, rows 3", "c4_ec3", &kSmallPrint, [](const ModuleMatrix &m) { return RenderScaled(m, 1.2, 3, 8); }},
    {"modules 1.4, rows 2", "c4_ec3", &kSmallPrint, [](const ModuleMatrix &m) { return RenderScaled(m, 1.4, 2, 8); }},
    {"modules 1.6, rows 3", "c4_ec3", &kSmallPrint, [](const ModuleMatrix &m) { return RenderScaled(m, 1.6, 3, 8); }},
    {"modules 1.8, rows 2", "c4_ec3", &kSmallPrint, [](const ModuleMatrix &m) { return RenderScaled(m, 1.8, 2, 8); }},
    {"modules 2.0, rows 3", "c4_ec3", &kSmallPrint, [](const ModuleMatrix &m) { return RenderScaled(m, 2.0, 3, 8); }},
    {"binary, modules 1.5, blurred", "c3_ec2_binary", &kBinary,
     [](const ModuleMatrix &m) { return Blur(RenderScaled(m, 1.5, 3, 8)); }},
    {"two rows cut off at the top", "c6_ec4", &kDamaged, [](const ModuleMatrix &m) { return CutRows(m, 2, 0); }},
    {"two rows cut off at the bottom", "c6_ec4", &kDamaged, [](const ModuleMatrix &m) { return CutRows(m, 0, 2); }},
    {"white lines between rows", "c6_ec4", &kDamaged, [](const ModuleMatrix &m) { return RenderScaled(m, 2.0, 3, 8, 2); }},
    {"a stroke across the bars", "c6_ec4", &kDamaged, WithStroke},
    {"macro segment, modules 1.5", "c4_ec3_macro", &kMacro,
     [](const ModuleMatrix &m) { return RenderScaled(m, 1.5, 3, 8); }},
    {"compact, modules 1.4", "comp_c3_ec3", &kCompact,
     [](const ModuleMatrix &m) { return RenderScaled(m, 1.4, 3, 8); }},
    {"30 data columns, modules 2", "c30_ec5", &kThirty, [](const ModuleMatrix &m) { return RenderScaled(m, 2.0, 4, 8); }},
};

// How the symbol reaches the reader.
enum class Variant { Upright, UpsideDown, QuarterTurn, Keystone, Turned };

struct VariantCase {
    Variant variant;
    const char *name;
};

const VariantCase kVariants[] = {
    {Variant::Upright, "upright"},
    {Variant::UpsideDown, "upside_down"},
    {Variant::QuarterTurn, "quarter_turn"},
    {Variant::Keystone, "keystone_8_degrees"},
    {Variant::Turned, "turned_4_degrees"},
};

void PrintTo(const SymbolCase &c, std::ostream *os) { *os << c.name; }
void PrintTo(const VariantCase &v, std::ostream *os) { *os << v.name; }

class DecodeByLines : public ::testing::TestWithParam<std::tuple<SymbolCase, VariantCase>> {};

TEST_P(DecodeByLines, GivesTheExactBytes) {
    const SymbolCase &c = std::get<0>(GetParam());
    const Variant variant = std::get<1>(GetParam()).variant;
    const TestPlane plane = c.make(ScanlineDump(c.dump));
    if (variant == Variant::QuarterTurn) {
        // As the page reader does on a page without located symbols: the
        // plane in each of the four axis directions. The one that puts the
        // bars upright decodes, no other misdecodes.
        const TestPlane turned = TurnQuarters(plane, 1);
        int decoded = 0;
        for (int q = 0; q < 4; ++q) {
            TestPlane back = TurnQuarters(turned, q);
            const Outcome o = ReadByLines(back);
            if (o.result != 1) continue;
            ++decoded;
            EXPECT_EQ(o.bytes, *c.bytes) << "turn " << q;
        }
        EXPECT_GE(decoded, 1);
        return;
    }
    TestPlane input = plane;
    if (variant == Variant::UpsideDown) input = TurnQuarters(plane, 2);
    if (variant == Variant::Keystone) input = Keystone(plane, 8.0);
    if (variant == Variant::Turned) input = TurnPlane(plane, 4.0, 4);
    const Outcome o = ReadByLines(input);
    EXPECT_EQ(o.result, 1);
    EXPECT_EQ(o.bytes, *c.bytes);
}

std::string CaseName(const ::testing::TestParamInfo<std::tuple<SymbolCase, VariantCase>> &param) {
    std::string name;
    for (const char *p = std::get<0>(param.param).name; *p; ++p)
        name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
    return name + "_" + std::get<1>(param.param).name;
}

INSTANTIATE_TEST_SUITE_P(Symbols, DecodeByLines, ::testing::Combine(::testing::ValuesIn(kCases), ::testing::ValuesIn(kVariants)),
                         CaseName);

TEST(DecodeByLines, CornersAreTheEdgesEndsWithRowZeroFirst) {
    // Modules of 2 pixels, rows of 3, a margin of 8: the start pattern's
    // outer edge is x = 8 and the stop pattern's x = 8 + 2 * width, over the
    // rows 8 .. 8 + 3 * rows.
    const ModuleMatrix modules = ScanlineDump("c4_ec3");
    TestPlane upright = RenderScaled(modules, 2.0, 3, 8);
    const int left = 8, right = 8 + 2 * modules.width, top = 8, bottom = 8 + 3 * modules.height - 1;
    Outcome o = ReadByLines(upright);
    ASSERT_EQ(o.result, 1);
    const int expected[8] = {left, top, left, bottom, right, top, right, bottom};
    for (int i = 0; i < 8; ++i) EXPECT_NEAR(o.record.corners[i], expected[i], 3) << "corner value " << i;
    // Upside down, row 0 is at the bottom right.
    TestPlane turned = TurnQuarters(upright, 2);
    o = ReadByLines(turned);
    ASSERT_EQ(o.result, 1);
    const int w = turned.width - 1, h = turned.height - 1;
    const int flipped[8] = {w - left, h - top, w - left, h - bottom, w - right, h - top, w - right, h - bottom};
    for (int i = 0; i < 8; ++i) EXPECT_NEAR(o.record.corners[i], flipped[i], 3) << "corner value " << i;
}

// Planes without a symbol: nothing is decoded.
TEST(DecodeByLines, PlanesWithoutASymbolGiveNothing) {
    struct Blank {
        const char *name;
        int width, height;
        std::function<uint8_t(int, int)> sample;
    };
    const Blank blanks[] = {
        {"white", 300, 200, [](int, int) { return 255; }},
        {"black", 300, 200, [](int, int) { return 0; }},
        {"noise", 400, 300, [](int x, int y) { return static_cast<uint8_t>((x * 2654435761u ^ y * 40503u) >> 13); }},
        {"vertical stripes", 400, 100, [](int x, int) { return static_cast<uint8_t>((x * 7919 % 13) < 6 ? 20 : 230); }},
        {"checkerboard", 256, 256, [](int x, int y) { return static_cast<uint8_t>(((x / 2 + y / 3) % 2) * 255); }},
        {"one pixel high", 300, 1, [](int x, int) { return static_cast<uint8_t>(x % 5 < 2 ? 0 : 255); }},
        {"narrow", 15, 300, [](int x, int) { return static_cast<uint8_t>(x % 2 ? 0 : 255); }},
        // Start and stop patterns side by side over the whole plane (modules
        // of 2 pixels), without row indicators between them.
        {"patterns everywhere", 1200, 900, [](int x, int) {
             static const char kModules[] = "11111111010101000" "111111101000101001" "0";
             return static_cast<uint8_t>(kModules[(x / 2) % 36] == '1' ? 0 : 255);
         }},
    };
    for (const Blank &b : blanks) {
        TestPlane p;
        p.width = b.width;
        p.height = b.height;
        p.samples.resize(static_cast<size_t>(b.width) * b.height);
        for (int y = 0; y < b.height; ++y)
            for (int x = 0; x < b.width; ++x) p.At(x, y) = b.sample(x, y);
        EXPECT_EQ(ReadByLines(p).result, 0) << b.name;
    }
    // Null and empty arguments.
    std::array<uint8_t, kTextBufferSize> buffer{};
    NxBarcodeInfo output{};
    output.data = buffer.data();
    SymbolCandidate record{};
    uint8_t sample = 0;
    const GrayImage bad[] = {{nullptr, 10, 10, 8}, {&sample, 0, 1, 8}, {&sample, 1, -1, 8}};
    for (const GrayImage &image : bad) EXPECT_EQ(DecodeSymbolByLines(&image, &record, &output), 0);
    TestPlane plane = RenderScaled(ScanlineDump("c4_ec3"), 2.0, 3, 8);
    GrayImage image = plane.View();
    EXPECT_EQ(DecodeSymbolByLines(nullptr, &record, &output), 0);
    EXPECT_EQ(DecodeSymbolByLines(&image, nullptr, &output), 0);
    EXPECT_EQ(DecodeSymbolByLines(&image, &record, nullptr), 0);
    NxBarcodeInfo noBuffer{};
    EXPECT_EQ(DecodeSymbolByLines(&image, &record, &noBuffer), 0);
}

// Random damage (the same on every run): small modules, spots of ink and of white,
// strokes, noise and blur, in a mild and in a heavy amount. Whatever decodes
// gives exactly the symbol's bytes; under mild damage most decode.
TEST(DecodeByLines, RandomDamageNeverMisdecodes) {
    struct Source {
        const char *dump;
        const std::string *bytes;
    };
    const Source sources[] = {{"c4_ec3", &kSmallPrint}, {"c6_ec4", &kDamaged}, {"c3_ec2_binary", &kBinary}};
    struct Amount {
        const char *name;
        int spots;     // up to this many spots
        int spotSize;  // of up to this many pixels a side
        int strokes;
        int minimumDecoded;  // of 90
    };
    const Amount amounts[] = {{"mild", 6, 12, 1, 45}, {"heavy", 30, 20, 3, 0}};
    std::mt19937 rng(20261216u);
    auto uniform = [&](double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(rng); };
    for (const Amount &amount : amounts) {
        int decoded = 0;
        for (int trial = 0; trial < 90; ++trial) {
            const Source &src = sources[trial % 3];
            TestPlane plane =
                RenderScaled(ScanlineDump(src.dump), uniform(1.2, 2.6), 2 + static_cast<int>(rng() % 4), 6);
            const int spots = static_cast<int>(rng() % (amount.spots + 1));
            for (int k = 0; k < spots; ++k) {
                const int w = 1 + static_cast<int>(rng() % amount.spotSize);
                const int h = 1 + static_cast<int>(rng() % amount.spotSize);
                const int x0 = static_cast<int>(rng() % plane.width), y0 = static_cast<int>(rng() % plane.height);
                const uint8_t ink = rng() % 2 ? 0 : 255;
                for (int y = y0; y < std::min(plane.height, y0 + h); ++y)
                    for (int x = x0; x < std::min(plane.width, x0 + w); ++x) plane.At(x, y) = ink;
            }
            const int strokes = static_cast<int>(rng() % (amount.strokes + 2)) - 1;
            for (int k = 0; k < strokes; ++k)
                DrawStroke(plane, uniform(0, plane.width), 0, uniform(0, plane.width), plane.height - 1, uniform(1, 3));
            if (rng() % 2 == 0) AddNoise(plane, 20 + static_cast<int>(rng() % 60), static_cast<uint32_t>(trial));
            if (rng() % 3 == 0) plane = Blur(plane);
            if (rng() % 2 == 0) plane = TurnQuarters(plane, 2);
            const Outcome o = ReadByLines(plane);
            if (o.result != 1) continue;
            ++decoded;
            EXPECT_EQ(o.bytes, *src.bytes) << amount.name << " trial " << trial;
        }
        EXPECT_GE(decoded, amount.minimumDecoded) << amount.name;
        std::printf("%s damage: %d of 90 decoded\n", amount.name, decoded);
    }
}

// Random cuts (the same on every run), read as a whole picture: the
// symbol's stop side or its start side cut off by the picture's edge, from nothing to four codewords past
// the row indicator, with noise and blur, the right way up or upside down.
// Whatever decodes gives exactly the symbol's bytes; a cut through the
// pattern and the row indicator alone mostly decodes.
TEST(DecodeByLines, RandomCutsNeverMisdecode) {
    struct Source {
        const char *dump;
        const std::string *bytes;
    };
    const Source sources[] = {{"c4_ec3", &kSmallPrint}, {"c6_ec4", &kDamaged}, {"c3_ec2_binary", &kBinary}};
    std::mt19937 rng(20261217u);
    auto uniform = [&](double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(rng); };
    int decoded = 0, decodedWithinIndicator = 0, withinIndicator = 0;
    constexpr int kTrials = 120;
    for (int trial = 0; trial < kTrials; ++trial) {
        const Source &src = sources[trial % 3];
        const double module = uniform(1.3, 2.6);
        const int margin = 6;
        TestPlane plane = RenderScaled(ScanlineDump(src.dump), module, 2 + static_cast<int>(rng() % 3), margin);
        // Modules lost: up to the stop pattern and the indicator (35) and
        // four data codewords more.
        const double lost = uniform(0, 35 + 4 * 17);
        const bool startSide = rng() % 2 == 0;
        const int keep = plane.width - margin - static_cast<int>(lost * module);
        const int from = startSide ? plane.width - keep : 0;
        TestPlane cut;
        cut.width = keep;
        cut.height = plane.height;
        for (int y = 0; y < plane.height; ++y)
            for (int x = from; x < from + keep; ++x) cut.samples.push_back(plane.At(x, y));
        if (rng() % 2 == 0) AddNoise(cut, 20 + static_cast<int>(rng() % 40), static_cast<uint32_t>(trial));
        if (rng() % 3 == 0) cut = Blur(cut);
        if (rng() % 2 == 0) cut = TurnQuarters(cut, 2);
        const Outcome o = ReadByLines(cut, true);
        if (lost <= 35) ++withinIndicator;
        if (o.result != 1) continue;
        ++decoded;
        if (lost <= 35) ++decodedWithinIndicator;
        EXPECT_EQ(o.bytes, *src.bytes) << "trial " << trial << " lost " << lost << " modules"
                                       << (startSide ? " of the start side" : " of the stop side");
    }
    EXPECT_GE(decodedWithinIndicator * 4, withinIndicator * 3);
    std::printf("cuts: %d of %d decoded (%d of %d cut within a row indicator)\n", decoded, kTrials,
                decodedWithinIndicator, withinIndicator);
}

}  // namespace
