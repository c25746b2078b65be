// The symbol decode on planes of real zint symbols: exact bytes and the
// symbol's corners, for clean, turned, blurred, noisy, faded and two-level
// planes, with the truncation guess right and wrong.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <stdexcept>
#include <string>

#include "codewords/codewords.h"
#include "support/stage_contracts.h"
#include "reading/reading.h"
#include "reading/symbol_planes.h"

namespace {

using namespace std::string_literals;

// The defaults mean that nothing usable came out: bytes stays empty and terminated stays false
// unless Decode finds a length that fits inside the buffer.
struct Decoded {
    int32_t result = 0;
    std::string bytes;
    SymbolCandidate record{};
    int32_t length = -7;
    bool terminated = false;
};

// Runs DecodeSymbol on a view of the plane and gathers what the tests compare. The truncation and
// deskew hints go in through the candidate record and the corners come back in that same record,
// which is why the whole record is part of the result.
Decoded Decode(TestPlane &plane, int32_t truncated, int32_t deskewed, int depth = 8) {
    std::array<uint8_t, kTextBufferSize> buffer;
    // With the buffer full of 0xAA, a zero found right after the text must have been written
    // during the decode. A zeroed buffer would let the terminator check pass by itself.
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
    // The length must stay below kTextBufferSize, not just reach it, because the terminator is
    // read at buffer[length]. A zero, negative or too large length leaves bytes empty, so the test
    // fails on the comparison instead of reading out of bounds.
    if (output.length > 0 && output.length < kTextBufferSize) {
        // The length is passed explicitly because the data may hold zero bytes: c3_ec6_binary
        // begins with one, and a plain C string copy would end there.
        d.bytes.assign(reinterpret_cast<const char *>(buffer.data()), static_cast<size_t>(output.length));
        d.terminated = buffer[static_cast<size_t>(output.length)] == 0;
    }
    return d;
}

struct Symbol {
    const char *dump;
    bool truncated;
    // A std::string rather than a C string, so that the binary symbol keeps its leading zero byte
    // in the expected data.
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

// Looks a symbol up by its dump name. A name missing from the table throws, so a mistyped case
// fails loudly rather than running against the wrong data. The reference points into the constant
// table and stays valid.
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
    // Row height counted in modules, not pixels: with moduleWidth 2 and rowModules 3 each row is
    // drawn 6 pixels high.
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
    // The inequality of two flags acts as an exclusive or. A full symbol with guessWrong set is
    // passed as truncated (1), and a truncated one with guessWrong set is passed as full (0);
    // without guessWrong the true value goes in.
    const int32_t guess = symbol.truncated != c.guessWrong ? 1 : 0;
    const Decoded d = Decode(plane, guess, 1, c.depth);
    // A failed decode ends the test here, since the bytes and corners would only add meaningless
    // failures.
    ASSERT_EQ(d.result, 1);
    EXPECT_EQ(d.bytes, symbol.data);
    EXPECT_TRUE(d.terminated);
    // The far corners are the last dark pixels, not the first ones beyond them, hence the minus
    // one. A symbol 120 modules wide at 3 pixels a module with margin 10 ends at x = 10 + 360 - 1
    // = 369.
    const int right = margin + modules.width * c.moduleWidth - 1;
    const int bottom = margin + modules.height * c.moduleWidth * c.rowModules - 1;
    // The record holds x, y pairs in the order top left, bottom left, top right, bottom right. The
    // turned and picture tests index the corners by this same order.
    const std::array<int32_t, 8> corners = {margin, margin, margin, bottom, right, margin, right, bottom};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(d.record.corners[i], corners[i]) << "corner value " << i;
}

// comp_c1 is listed twice at the same size and depth with only the guess changed, so a failure of
// just one of the two points at the handling of the guess.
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
                             // Test names must be unique and may hold only letters, digits and
                             // underscores. The first case becomes r4_c1_ec0_m2_r3_depth8; without
                             // the wrongguess part the two comp_c1 cases would share a name.
                             return std::string(p.param.dump) + "_m" + std::to_string(p.param.moduleWidth) + "_r" +
                                    std::to_string(p.param.rowModules) + (p.param.guessWrong ? "_wrongguess" : "") +
                                    "_depth" + std::to_string(p.param.depth);
                         });

// --- Turned planes: turned in test code about their centre; the corners
// must be the symbol's corners in the turned plane.
struct TurnedCase {
    const char *dump;
    int moduleWidth;
    int rowModules;
    // Positive angles turn clockwise as the plane is seen, since y grows downward: the right end
    // of a row moves down.
    double degrees;
    // In the table below, 1 goes with turns of up to 3 degrees and 0 with turns of 10 degrees and
    // more.
    int32_t deskewed;
    int depth;
    int margin;  // white pixels around the turned symbol
};

class DecodeTurnedSymbol : public testing::TestWithParam<TurnedCase> {};

TEST_P(DecodeTurnedSymbol, GivesTheExactBytesAndTheTurnedCorners) {
    const TurnedCase &c = GetParam();
    const Symbol &symbol = SymbolNamed(c.dump);
    const ModuleMatrix modules = ReadingDump(c.dump);
    const int margin = 10;
    const TestPlane upright = RenderModules(modules, c.moduleWidth, c.moduleWidth * c.rowModules, margin);
    TestPlane plane = TurnPlane(upright, c.degrees, c.margin);
    if (c.depth == 1) {
        // A one-bit case needs pure black and white, so whatever grey the turn leaves is cut at
        // 128: 127 becomes 0 and 128 becomes 255.
        for (uint8_t &v : plane.samples) v = v < 128 ? 0 : 255;
    }
    const Decoded d = Decode(plane, symbol.truncated ? 1 : 0, c.deskewed, c.depth);
    ASSERT_EQ(d.result, 1);
    EXPECT_EQ(d.bytes, symbol.data);

    // Where TurnPlane puts the upright corner pixels.
    const double a = c.degrees * M_PI / 180.0;
    // Maps a pixel of the upright plane to its place in the turned one. The half pixel moves to
    // the pixel's centre and back again; the turn is about the centre of the upright plane, and
    // the result is placed around the centre of the turned plane, whose size may differ. At 0
    // degrees and equal sizes a pixel maps to itself.
    const auto turned = [&](double x, double y, double *tx, double *ty) {
        const double dx = x + 0.5 - upright.width / 2.0, dy = y + 0.5 - upright.height / 2.0;
        *tx = dx * std::cos(a) - dy * std::sin(a) + plane.width / 2.0 - 0.5;
        *ty = dx * std::sin(a) + dy * std::cos(a) + plane.height / 2.0 - 0.5;
    };
    const int right = margin + modules.width * c.moduleWidth - 1;
    const int bottom = margin + modules.height * c.moduleWidth * c.rowModules - 1;
    const int upright_corners[4][2] = {{margin, margin}, {margin, bottom}, {right, margin}, {right, bottom}};
    for (int i = 0; i < 4; ++i) {
        double tx, ty;
        turned(upright_corners[i][0], upright_corners[i][1], &tx, &ty);
        // Four pixels is about one module at the 3 to 5 pixel widths used here, which leaves room
        // for the resampling of the turn.
        EXPECT_NEAR(d.record.corners[2 * i], tx, 4.0) << "corner " << i;
        EXPECT_NEAR(d.record.corners[2 * i + 1], ty, 4.0) << "corner " << i;
    }
}

const TurnedCase kTurnedCases[] = {
    {"c4_ec2", 4, 3, 3.0, 1, 8, 0},    {"c4_ec2", 4, 3, -3.0, 1, 8, 0},   {"c4_ec2", 4, 3, 10.0, 0, 8, 20},
    {"c4_ec2", 4, 3, -25.0, 0, 8, 40}, {"c4_ec2", 3, 3, 40.0, 0, 8, 50},  {"c4_ec2", 3, 3, -40.0, 0, 8, 50},
    {"c10_ec3", 3, 4, -2.0, 1, 8, 0},  {"c10_ec3", 3, 4, 15.0, 0, 8, 40}, {"comp_c3_ec2", 4, 4, -30.0, 0, 8, 40},
    {"c2_ec1", 5, 3, 2.5, 1, 1, 0},    {"c20_ec8", 3, 3, 1.0, 1, 8, 0},   {"r90_c2_ec5", 3, 2, -35.0, 0, 8, 0},
};

// Writes the angle in whole tenths with the sign spelled out, because a minus sign or a decimal
// point is not allowed in a test name: -3.0 degrees gives minus30tenths. Rounding keeps 2.5 at
// exactly 25.
std::string TurnedName(const testing::TestParamInfo<TurnedCase> &p) {
    const int tenths = static_cast<int>(std::lround(p.param.degrees * 10));
    return std::string(p.param.dump) + (tenths < 0 ? "_minus" : "_plus") + std::to_string(std::abs(tenths)) +
           "tenths_deskewed" + std::to_string(p.param.deskewed) + "_depth" + std::to_string(p.param.depth);
}

INSTANTIATE_TEST_SUITE_P(Symbols, DecodeTurnedSymbol, testing::ValuesIn(kTurnedCases), TurnedName);

// --- Pictures made with ImageMagick: turned, blurred, noisy, faded.
struct PictureCase {
    const char *file;
    int modules;  // modules across the symbol, drawn 3 pixels wide
    int32_t truncated;
    int32_t deskewed;
    int depth;
    const char *data;
};

class DecodePicture : public testing::TestWithParam<PictureCase> {};

TEST_P(DecodePicture, GivesTheExactBytesAndCornersOnTheSymbol) {
    const PictureCase &c = GetParam();
    TestPlane plane = ReadingPicture(c.file);
    // An empty plane ends the case here, before the decoder is given a picture without pixels.
    ASSERT_GT(plane.width, 0) << c.file;
    const Decoded d = Decode(plane, c.truncated, c.deskewed, c.depth);
    ASSERT_EQ(d.result, 1);
    EXPECT_EQ(d.bytes, c.data);
    // The top and bottom edges span the symbol, from the left edge of its
    // first pixel column to the last; the corners lie on the plane.
    const double width = c.modules * 3 - 1;
    // Corner values 0, 1 and 4, 5 are the two top corners, and 2, 3 and 6, 7 the two bottom ones.
    // The straight-line distance does not depend on the turn, so one expected width serves every
    // angle: 120 modules give 359 pixels, 86 give 257.
    const double top = std::hypot(d.record.corners[4] - d.record.corners[0], d.record.corners[5] - d.record.corners[1]);
    const double foot = std::hypot(d.record.corners[6] - d.record.corners[2], d.record.corners[7] - d.record.corners[3]);
    EXPECT_NEAR(top, width, 6.0);
    EXPECT_NEAR(foot, width, 6.0);
    for (int i = 0; i < 4; ++i) {
        EXPECT_GE(d.record.corners[2 * i], 0);
        EXPECT_LT(d.record.corners[2 * i], plane.width);
        EXPECT_GE(d.record.corners[2 * i + 1], 0);
        EXPECT_LT(d.record.corners[2 * i + 1], plane.height);
    }
}

const PictureCase kPictureCases[] = {
    {"turned_p3.pgm", 120, 0, 1, 8, "Turned symbol 1234"},
    {"turned_m3.pgm", 120, 0, 1, 8, "Turned symbol 1234"},
    {"turned_p20.pgm", 120, 0, 0, 8, "Turned symbol 1234"},
    {"comp_turned_m35.pgm", 86, 1, 0, 8, "Compact turned"},
    {"comp_turned_p2.pgm", 86, 1, 1, 8, "Compact turned"},
    {"blurred.pgm", 120, 0, 1, 8, "Turned symbol 1234"},
    {"noisy.pgm", 120, 0, 1, 8, "Turned symbol 1234"},
    {"low_contrast.pgm", 120, 1, 1, 8, "Turned symbol 1234"},  // truncation guessed wrong
    {"blurred_noisy_turned.pgm", 120, 0, 1, 8, "Turned symbol 1234"},
    {"twolevel_turned_p2.pbm", 120, 0, 1, 1, "Turned symbol 1234"},
};

INSTANTIATE_TEST_SUITE_P(Pictures, DecodePicture, testing::ValuesIn(kPictureCases),
                         [](const testing::TestParamInfo<PictureCase> &p) {
                             std::string name = p.param.file;
                             // The extension is cut off because a dot is not allowed in a test
                             // name.
                             return name.substr(0, name.find('.'));
                         });

// --- Degraded in test code: noise, faded contrast, blur, on several symbols.
enum class Damage { Noise, Fade, Blur, FadeAndNoise, BlurAndNoise };

struct DamagedCase {
    const char *dump;
    int moduleWidth;
    int rowModules;
    Damage damage;
};

class DecodeDamagedSymbol : public testing::TestWithParam<DamagedCase> {};

TEST_P(DecodeDamagedSymbol, GivesTheExactBytes) {
    const DamagedCase &c = GetParam();
    const Symbol &symbol = SymbolNamed(c.dump);
    TestPlane plane = RenderModules(ReadingDump(c.dump), c.moduleWidth, c.moduleWidth * c.rowModules, 10);
    // In the combined cases noise comes last. Blurring afterwards would smooth it out, and fading
    // afterwards would shrink it along with the contrast.
    switch (c.damage) {
        case Damage::Noise: AddNoise(plane, 70, 3); break;
        case Damage::Fade: FadeContrast(plane, 100, 160); break;
        case Damage::Blur: plane = Blur(plane); break;
        case Damage::FadeAndNoise:
            FadeContrast(plane, 80, 180);
            AddNoise(plane, 25, 5);
            break;
        case Damage::BlurAndNoise:
            plane = Blur(plane);
            AddNoise(plane, 40, 9);
            break;
    }
    const Decoded d = Decode(plane, symbol.truncated ? 1 : 0, 1);
    ASSERT_EQ(d.result, 1);
    EXPECT_EQ(d.bytes, symbol.data);
}

const DamagedCase kDamagedCases[] = {
    {"c4_ec2", 3, 3, Damage::Noise},          {"c10_ec3", 3, 3, Damage::Fade},
    {"c3_ec6_binary", 4, 3, Damage::Blur},    {"comp_c3_ec2", 3, 4, Damage::FadeAndNoise},
    {"c20_ec8", 3, 3, Damage::BlurAndNoise},  {"c5_ec7_numeric", 2, 4, Damage::Fade},
};

std::string DamagedName(const testing::TestParamInfo<DamagedCase> &p) {
    // Indexed by the value of Damage, so the names must keep the order of the enumeration, and a
    // new kind of damage needs a name here or the lookup runs past the array.
    static const char *const kNames[] = {"noise", "fade", "blur", "fade_noise", "blur_noise"};
    return std::string(p.param.dump) + "_" + kNames[static_cast<int>(p.param.damage)];
}

INSTANTIATE_TEST_SUITE_P(Symbols, DecodeDamagedSymbol, testing::ValuesIn(kDamagedCases), DamagedName);

}  // namespace
