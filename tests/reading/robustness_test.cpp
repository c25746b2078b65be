// The reader and the symbol decode on planes that hold no readable symbol,
// on symbols read upside down or out of reach, and without work memory:
// the result is simply 0 (or -1 from the reader), never a read or write
// outside an array (checked under the sanitizer build).
#include <gtest/gtest.h>

#include <array>
#include <cctype>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "codewords/codewords.h"
#include "support/error_message.h"
#include "support/work_memory.h"
#include "reading/reading.h"
#include "reading/symbol_planes.h"

namespace {

struct Outcome {
    int32_t result;
    int32_t length;
    std::string bytes;
};

Outcome DecodePlane(TestPlane &plane, int32_t truncated, int32_t deskewed, int depth = 8) {
    std::array<uint8_t, kTextBufferSize> buffer{};
    NxBarcodeInfo output{};
    output.data = buffer.data();
    SymbolCandidate record{};
    record.truncated = truncated;
    record.deskewed = deskewed;
    GrayImage image = plane.View(depth);
    Outcome o;
    o.result = DecodeSymbol(&image, &record, &output);
    o.length = output.length;
    if (output.length > 0) o.bytes.assign(reinterpret_cast<char *>(buffer.data()), output.length);
    return o;
}

TestPlane Filled(int w, int h, const std::function<uint8_t(int, int)> &f) {
    TestPlane p;
    p.width = w;
    p.height = h;
    p.samples.resize(static_cast<size_t>(w) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) p.At(x, y) = f(x, y);
    return p;
}

TEST(DecodeSymbol, RejectsAnEmptyImageWithoutTouchingTheOutput) {
    std::array<uint8_t, kTextBufferSize> buffer;
    buffer.fill(0xAA);
    NxBarcodeInfo output{};
    output.data = buffer.data();
    output.length = 0;
    SymbolCandidate record{};
    record.corners[0] = 77;
    uint8_t sample = 0;
    const GrayImage images[] = {{&sample, 0, 1, 8}, {&sample, 1, 0, 8}, {nullptr, 10, 10, 8}, {&sample, -1, 5, 8}};
    for (const GrayImage &image : images) {
        EXPECT_EQ(DecodeSymbol(&image, &record, &output), 0);
        EXPECT_EQ(output.length, 0);
        EXPECT_EQ(buffer[0], 0xAA);
        EXPECT_EQ(record.corners[0], 77);
    }
}

TEST(ReadSymbol, AllWhiteAndAllBlackPlanesGiveNoGrid) {
    SymbolGrid grid{};
    std::array<int32_t, kPatternMatrixSize> matrix{};
    SymbolCandidate record{};
    // All white: no column has a dark run, the vote wins at 0 degrees, the
    // plane is turned a quarter and no side is found.
    TestPlane white = Filled(120, 80, [](int, int) { return 255; });
    GrayImage w = white.View();
    EXPECT_EQ(ReadSymbol(&w, &grid, matrix.data(), &record), -1);
    EXPECT_EQ(grid.threshold & 0xFF, 1u);
    // All black: sides at the plane's edges, but no row borders.
    TestPlane black = Filled(200, 200, [](int, int) { return 0; });
    GrayImage b = black.View();
    EXPECT_EQ(ReadSymbol(&b, &grid, matrix.data(), &record), -1);
}

TEST(DecodeSymbol, SymbolReadUpsideDownDecodesThroughTheRowReversal) {
    // The plane flipped top to bottom: rows reach the matrix last row first.
    const TestPlane upright = RenderModules(ReadingDump("c4_ec2"), 3, 9, 10);
    TestPlane flipped = upright;
    for (int y = 0; y < upright.height; ++y)
        for (int x = 0; x < upright.width; ++x) flipped.At(x, y) = upright.At(x, upright.height - 1 - y);

    // Read as it is, the codewords do not correct...
    TestPlane copy = flipped;
    GrayImage image = copy.View();
    SymbolGrid grid{};
    std::array<int32_t, kPatternMatrixSize> matrix{};
    SymbolCandidate record{};
    record.deskewed = 1;
    ASSERT_EQ(ReadSymbol(&image, &grid, matrix.data(), &record), 1);
    std::array<int32_t, kCodewordSequenceSize> sequence{};
    EXPECT_EQ(CorrectCodewords(&grid, matrix.data(), sequence.data()), -1);

    // ...and the decode takes the rows in reverse order.
    const Outcome o = DecodePlane(flipped, 0, 1);
    EXPECT_EQ(o.result, 1);
    EXPECT_EQ(o.bytes, "PDF417 reading test 0123456789");
}

TEST(DecodeSymbol, ClockwiseTurnedSymbolNearTheTopOfAWidePlane) {
    // The top edge, descending to the right by 3 degrees, meets the plane's
    // left border above the plane: its line lies above the origin.
    const TestPlane symbol = RenderModules(ReadingDump("c2_ec1"), 3, 9, 2);
    TestPlane wide = Filled(symbol.width + 300, symbol.height + 40, [](int, int) { return 255; });
    for (int y = 0; y < symbol.height; ++y)
        for (int x = 0; x < symbol.width; ++x) wide.At(x + 300, y) = symbol.At(x, y);
    TestPlane turned = TurnPlane(wide, 3.0);
    const Outcome o = DecodePlane(turned, 0, 1);
    EXPECT_EQ(o.result, 1);
    EXPECT_EQ(o.bytes, "Hello, world!");
}

struct Adversarial {
    const char *name;
    std::function<TestPlane()> make;
    int depth;
    bool wideSearch = true;  // also with deskewed = 0 (a slow vote on wide planes)
};

uint32_t Hash(uint32_t v) {
    v ^= v >> 16;
    v *= 0x7feb352dU;
    v ^= v >> 15;
    v *= 0x846ca68bU;
    return v ^ (v >> 16);
}

TestPlane Cropped(const TestPlane &p, int x0, int y0, int w, int h) {
    return Filled(w, h, [&](int x, int y) { return p.At(x0 + x, y0 + y); });
}

const TestPlane &SymbolPlane() {
    static const TestPlane plane = RenderModules(ReadingDump("c4_ec2"), 3, 9, 10);
    return plane;
}

const Adversarial kAdversarial[] = {
    {"all black", [] { return Filled(200, 200, [](int, int) { return 0; }); }, 8},
    {"all white", [] { return Filled(150, 90, [](int, int) { return 255; }); }, 8},
    {"one pixel", [] { return Filled(1, 1, [](int, int) { return 0; }); }, 8},
    {"1 x 600 dark", [] { return Filled(1, 600, [](int, int) { return 0; }); }, 8},
    {"600 x 1 stripes", [] { return Filled(600, 1, [](int x, int) { return x % 6 < 3 ? 0 : 255; }); }, 8},
    {"2 x 300 mixed", [] { return Filled(2, 300, [](int x, int y) { return (x + y) % 3 ? 0 : 255; }); }, 1},
    {"vertical stripes 2", [] { return Filled(300, 120, [](int x, int) { return x % 4 < 2 ? 0 : 255; }); }, 8},
    {"vertical stripes 17", [] { return Filled(400, 100, [](int x, int) { return x % 17 < 5 ? 0 : 255; }); }, 1},
    {"horizontal stripes", [] { return Filled(200, 400, [](int, int y) { return y % 2 ? 0 : 255; }); }, 8},
    {"checkerboard", [] { return Filled(240, 240, [](int x, int y) { return (x / 3 + y / 3) % 2 ? 0 : 255; }); },
     8},
    {"diagonal stripes", [] { return Filled(300, 300, [](int x, int y) { return (x + 2 * y) % 14 < 6 ? 0 : 255; }); },
     8},
    {"random noise", [] { return Filled(320, 200, [](int x, int y) { return Hash(x * 7919u + y) & 0xFF; }); }, 8},
    {"random blocks",
     [] { return Filled(360, 180, [](int x, int y) { return Hash((x / 6) * 131u + y / 9) & 1 ? 0 : 255; }); }, 1},
    {"very wide modules", [] { return Filled(1800, 40, [](int x, int) { return (x / 300) % 2 ? 255 : 0; }); }, 8},
    {"a symbol of 60-pixel modules",
     [] {
         ModuleMatrix m = ReadingDump("r4_c1_ec0");
         return RenderModules(m, 60, 12, 4);
     },
     1, false},
    {"left half of a symbol", [] { return Cropped(SymbolPlane(), 0, 0, SymbolPlane().width / 2, SymbolPlane().height); }, 8},
    {"two rows of a symbol", [] { return Cropped(SymbolPlane(), 0, 10, SymbolPlane().width, 18); }, 8},
    {"start pattern alone", [] { return Cropped(SymbolPlane(), 0, 0, 70, SymbolPlane().height); }, 8},
};

class PlaneWithoutASymbol : public testing::TestWithParam<Adversarial> {};

TEST_P(PlaneWithoutASymbol, DecodesToZero) {
    const Adversarial &c = GetParam();
    MessageCapture capture;  // internal limits may be reported; they are no failure
    // Each decode reads under both truncation guesses; the skew search is
    // narrow or wide.
    for (int32_t deskewed : {0, 1}) {
        if (deskewed == 0 && !c.wideSearch) continue;
        TestPlane plane = c.make();
        const Outcome o = DecodePlane(plane, deskewed, deskewed, c.depth);
        EXPECT_EQ(o.result, 0);
        EXPECT_EQ(o.length, 0);
    }
    for (const std::string &text : capture.Texts()) {
        EXPECT_TRUE(text == "too many rows" || text == "too many cols") << text;
    }
}

INSTANTIATE_TEST_SUITE_P(Planes, PlaneWithoutASymbol, testing::ValuesIn(kAdversarial),
                         [](const testing::TestParamInfo<Adversarial> &p) {
                             std::string name;
                             for (const char *c = p.param.name; *c; ++c) {
                                 name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
                             }
                             return name;
                         });

TEST(DecodeSymbol, EveryFailedAllocationEndsTheReadCleanly) {
    const TestPlane symbol = TurnPlane(RenderModules(ReadingDump("c2_ec1"), 3, 9, 10), 2.0);
    long allocations = 0;
    {
        AllocationFailureForTesting count(1L << 30);
        TestPlane plane = symbol;
        const Outcome o = DecodePlane(plane, 0, 1);
        ASSERT_EQ(o.result, 1);
        allocations = count.Allocations();
    }
    ASSERT_GT(allocations, 5);
    MessageCapture capture;
    for (long n = 0; n < allocations; ++n) {
        for (long span : {1L, -1L}) {
            AllocationFailureForTesting fail(n, span);
            TestPlane plane = symbol;
            const Outcome o = DecodePlane(plane, 0, 1);
            // A failed rotation leaves the plane skewed, a failed buffer ends
            // the read; whatever still decodes gives the exact bytes.
            if (o.result == 1) {
                EXPECT_EQ(o.bytes, "Hello, world!") << n;
            } else {
                EXPECT_EQ(o.result, 0) << n;
                EXPECT_EQ(o.length, 0) << n;
            }
        }
    }
    for (const std::string &text : capture.Texts()) EXPECT_EQ(text, "mem alloc error for project");
}

// The plane as it came is kept for the scan-line reader only when the grid
// reader turns it, and the turn then reads that copy instead of a work plane
// of its own: a symbol the grid reader reads costs the driver no more
// allocations than the grid reader alone, turned or not.
TEST(DecodeSymbol, ASymbolTheGridReaderReadsCostsNoCopy) {
    struct Case {
        const char *what;
        double degrees;
    };
    for (const Case c : {Case{"upright", 0.0}, Case{"turned 2 degrees", 2.0}}) {
        const TestPlane symbol = c.degrees == 0.0 ? RenderModules(ReadingDump("c2_ec1"), 3, 9, 10)
                                                  : TurnPlane(RenderModules(ReadingDump("c2_ec1"), 3, 9, 10), c.degrees);
        long byGrid = 0, byDriver = 0;
        TestPlane gridPlane = symbol;
        {
            AllocationFailureForTesting count(1L << 30);
            std::array<uint8_t, kTextBufferSize> buffer{};
            NxBarcodeInfo output{};
            output.data = buffer.data();
            SymbolCandidate record{};
            GrayImage image = gridPlane.View(8);
            ASSERT_EQ(DecodeSymbolByGrid(&image, &record, &output), 1) << c.what;
            byGrid = count.Allocations();
        }
        TestPlane driverPlane = symbol;
        {
            AllocationFailureForTesting count(1L << 30);
            const Outcome o = DecodePlane(driverPlane, 0, 0);
            ASSERT_EQ(o.result, 1) << c.what;
            EXPECT_EQ(o.bytes, "Hello, world!") << c.what;
            byDriver = count.Allocations();
        }
        EXPECT_EQ(byDriver, byGrid) << c.what;
        // Both leave the plane turned the same way.
        EXPECT_EQ(driverPlane.samples, gridPlane.samples) << c.what;
        EXPECT_EQ(c.degrees == 0.0, driverPlane.samples == symbol.samples) << c.what;
    }
}

TEST(DecodeSymbol, ThreadsDecodingDifferentPlanesAtOnce) {
    struct Job {
        const char *dump;
        double degrees;
        const char *data;
    };
    const Job jobs[] = {{"c2_ec1", 20.0, "Hello, world!"},
                        {"c4_ec2", -2.0, "PDF417 reading test 0123456789"},
                        {"comp_c1", 0.0, "Compact"},
                        {"r4_c1_ec0", -15.0, "AB"}};
    std::vector<TestPlane> planes;
    for (const Job &job : jobs) {
        planes.push_back(TurnPlane(RenderModules(ReadingDump(job.dump), 3, 9, 10), job.degrees, 30));
    }
    std::vector<Outcome> outcomes(4 * 3);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int round = 0; round < 3; ++round) {
                TestPlane plane = planes[(t + round) % 4];
                const Job &job = jobs[(t + round) % 4];
                outcomes[t * 3 + round] = DecodePlane(plane, job.dump[0] == 'c' && job.dump[1] == 'o', 0);
            }
        });
    }
    for (std::thread &t : threads) t.join();
    for (int t = 0; t < 4; ++t) {
        for (int round = 0; round < 3; ++round) {
            const Outcome &o = outcomes[t * 3 + round];
            EXPECT_EQ(o.result, 1);
            EXPECT_EQ(o.bytes, jobs[(t + round) % 4].data);
        }
    }
}

}  // namespace
