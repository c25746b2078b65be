// The scan-line reader on real zint symbols: modules of 1.2 to 2 pixels in
// rows 2 or 3 pixels high, rows cut off, white lines between rows, a stroke
// across the bars, a symbol of 30 data columns; each also upside down, turned
// a quarter (read as the page reader would, in the four axis directions) and
// keystoned. Every decode asserts the exact bytes.
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <functional>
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

Outcome ReadByLines(TestPlane &plane) {
    std::array<uint8_t, kTextBufferSize> buffer{};
    NxBarcodeInfo output{};
    output.data = buffer.data();
    Outcome o;
    GrayImage image = plane.View();
    o.result = DecodeSymbolByLines(&image, &o.record, &output);
    if (o.result == 1) o.bytes.assign(reinterpret_cast<char *>(buffer.data()), output.length);
    return o;
}

const std::string kSmallPrint = "Scan lines 1.2 px: PDF417 small print";
const std::string kDamaged = "Rows cut off, white lines and strokes: 0123456789 ABCDEFGHIJ";
const std::string kThirty =
    "Thirty data columns at two pixels per module. The quick brown fox jumps over the lazy dog 0123456789.";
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

}  // namespace
