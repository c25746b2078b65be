// The symbol decode on planes of real zint symbols: exact bytes and the
// symbol's corners, for clean, turned, blurred, noisy, faded and two-level
// planes, with the truncation guess right and wrong.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>

#include "codewords/codewords.h"
#include "interface/stage_contracts.h"
#include "reading/reading.h"
#include "reading/symbol_planes.h"

namespace {

using namespace std::string_literals;

struct Decoded {
    int32_t result = 0;
    std::string bytes;
    SymbolCandidate record{};
    int32_t length = -7;
    bool terminated = false;
};

Decoded Decode(TestPlane &plane, int32_t truncated, int32_t deskewed, int depth = 8) {
    std::array<uint8_t, kTextBufferSize> buffer;
    buffer.fill(0xAA);
    NxBarcodeInfo output{};
    output.data = buffer.data();
    output.length = 0;
    Decoded d;
    d.record.truncated = truncated;
    d.record.deskewed = deskewed;
    GrayImage image = plane.View(depth);
    d.result = DecodeSymbol(&image, &d.record, &output);
    d.length = output.length;
    if (output.length > 0 && output.length < kTextBufferSize) {
        d.bytes.assign(reinterpret_cast<const char *>(buffer.data()), static_cast<size_t>(output.length));
        d.terminated = buffer[static_cast<size_t>(output.length)] == 0;
    }
    return d;
}

struct Symbol {
    const char *dump;
    bool truncated;
    std::string data;
};

// The symbols of tests/fixtures/reading/make_fixtures.sh and their data.
const Symbol kSymbols[] = {
    {"r4_c1_ec0", false, "AB"},
    {"r3_c30_ec4", false, "Thirty_columns"},
    {"c2_ec1", false, "Hello, world!"},
    {"c4_ec2", false, "PDF417 reading test 0123456789"},
    {"c10_ec3", false,
     "Ten data columns: The quick brown fox jumps over the lazy dog. 0123456789 PACK MY BOX WITH FIVE DOZEN "
     "LIQUOR JUGS; pack my box with five dozen liquor jugs!"},
    {"r90_c2_ec5", false, "Ninety rows"},
    {"c20_ec8", false, "Level eight"},
    {"c3_ec6_binary", false, "\x00\x01\xfe\xff"s "binary\x80"s},
    {"c5_ec7_numeric", false, "01234567890123456789012345678901234567890123456789"},
    {"comp_c1", true, "Compact"},
    {"comp_c3_ec2", true, "Compact symbol, three columns"},
};

const Symbol &SymbolNamed(const std::string &dump) {
    for (const Symbol &s : kSymbols) {
        if (dump == s.dump) return s;
    }
    throw std::runtime_error("no symbol " + dump);
}

// --- Upright rendered planes: every symbol, module widths 2..6 pixels, rows
// 2..5 modules high, the truncation guess right and wrong.
struct RenderedCase {
    const char *dump;
    int moduleWidth;
    int rowModules;
    bool guessWrong;
    int depth;
};

class DecodeRenderedSymbol : public testing::TestWithParam<RenderedCase> {};

TEST_P(DecodeRenderedSymbol, GivesTheExactBytesAndTheBounds) {
    const RenderedCase &c = GetParam();
    const Symbol &symbol = SymbolNamed(c.dump);
    const ModuleMatrix modules = ReadingDump(c.dump);
    const int margin = 10;
    TestPlane plane = RenderModules(modules, c.moduleWidth, c.moduleWidth * c.rowModules, margin);
    const int32_t guess = symbol.truncated != c.guessWrong ? 1 : 0;
    const Decoded d = Decode(plane, guess, 1, c.depth);
    ASSERT_EQ(d.result, 1);
    EXPECT_EQ(d.bytes, symbol.data);
    EXPECT_TRUE(d.terminated);
    const int right = margin + modules.width * c.moduleWidth - 1;
    const int bottom = margin + modules.height * c.moduleWidth * c.rowModules - 1;
    const std::array<int32_t, 8> corners = {margin, margin, margin, bottom, right, margin, right, bottom};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(d.record.corners[i], corners[i]) << "corner value " << i;
}

const RenderedCase kRenderedCases[] = {
    {"r4_c1_ec0", 2, 3, false, 8},      {"r4_c1_ec0", 6, 2, true, 1},
    {"r3_c30_ec4", 3, 4, false, 8},     {"r3_c30_ec4", 2, 2, true, 8},
    {"c2_ec1", 4, 2, false, 1},         {"c2_ec1", 5, 5, false, 8},
    {"c4_ec2", 5, 3, false, 8},         {"c4_ec2", 2, 5, true, 8},
    {"c10_ec3", 2, 4, false, 8},        {"c10_ec3", 3, 3, false, 1},
    {"r90_c2_ec5", 2, 2, false, 8},     {"r90_c2_ec5", 3, 3, true, 1},
    {"c20_ec8", 3, 3, false, 8},        {"c20_ec8", 2, 2, false, 8},
    {"c3_ec6_binary", 6, 2, false, 8},  {"c3_ec6_binary", 4, 4, false, 1},
    {"c5_ec7_numeric", 3, 5, false, 8}, {"c5_ec7_numeric", 2, 3, false, 8},
    {"comp_c1", 3, 3, false, 8},        {"comp_c1", 3, 3, true, 8},
    {"comp_c3_ec2", 2, 5, true, 8},     {"comp_c3_ec2", 6, 4, false, 1},
};

INSTANTIATE_TEST_SUITE_P(Symbols, DecodeRenderedSymbol, testing::ValuesIn(kRenderedCases),
                         [](const testing::TestParamInfo<RenderedCase> &p) {
                             return std::string(p.param.dump) + "_m" + std::to_string(p.param.moduleWidth) + "_r" +
                                    std::to_string(p.param.rowModules) + (p.param.guessWrong ? "_wrongguess" : "") +
                                    "_depth" + std::to_string(p.param.depth);
                         });

}  // namespace
