// The symbol reader on planes rendered from real zint symbols: the pattern
// matrix must hold, cell for cell, the patterns of the symbol's modules.
#include <gtest/gtest.h>

#include <array>

#include "reading/reading.h"
#include "reading/symbol_planes.h"

namespace {

// Renders each listed symbol dump to a pixel plane, runs the whole reader on it and compares the
// result with what the dump's modules predict. One ModuleMatrix feeds both the expected patterns
// and the plane, so any difference comes from the reading side or the two helpers.
struct ReadCase {
    const char *dump;
    bool truncated;
    int moduleWidth;  // pixels
    int rowModules;   // row height in modules
};

class ReadSymbolOnRenderedPlanes : public testing::TestWithParam<ReadCase> {};

TEST_P(ReadSymbolOnRenderedPlanes, FindsEveryPatternAndTheCorners) {
    const ReadCase &c = GetParam();
    const ModuleMatrix modules = ReadingDump(c.dump);
    ASSERT_GT(modules.height, 0);
    const ExpectedGrid expected = ExpectedPatterns(modules, c.truncated);
    const int margin = 12;
    TestPlane plane = RenderModules(modules, c.moduleWidth, c.moduleWidth * c.rowModules, margin);
    GrayImage image = plane.View();

    SymbolGrid grid{};
    grid.truncated = c.truncated ? 1 : 0;
    std::array<int32_t, kPatternMatrixSize> matrix{};
    SymbolCandidate record{};
    // Asks for the narrow skew search, as the rendered plane is upright.
    record.deskewed = 1;
    ASSERT_EQ(ReadSymbol(&image, &grid, matrix.data(), &record), 1);
    EXPECT_EQ(grid.rows, expected.rows);
    // Fatal, unlike the row check: cells are packed row by row, so another column count would
    // shift every later comparison.
    ASSERT_EQ(grid.columns, expected.columns);
    int wrong = 0;
    for (int i = 0; i < expected.rows * expected.columns; ++i) {
        if (matrix[i] != expected.patterns[i]) {
            ++wrong;
            ADD_FAILURE() << "row " << i / expected.columns << " column " << i % expected.columns << ": "
                          << matrix[i] << " instead of " << expected.patterns[i];
            // Stops at the sixth wrong cell, so one bad grid does not flood the log.
            if (wrong > 5) break;
        }
    }
    // Corners are inclusive pixels, hence the -1: 137 modules of 5 pixels after margin 12 end at
    // 696.
    const int right = margin + modules.width * c.moduleWidth - 1;
    const int bottom = margin + modules.height * c.moduleWidth * c.rowModules - 1;
    // As x, y pairs: top left, bottom left, top right, bottom right.
    const std::array<int32_t, 8> corners = {margin, margin, margin, bottom, right, margin, right, bottom};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(record.corners[i], corners[i]) << "corner value " << i;
}

const ReadCase kReadCases[] = {
    {"r4_c1_ec0", false, 2, 3},
    {"r3_c30_ec4", false, 3, 4},
    {"c2_ec1", false, 4, 2},
    {"c4_ec2", false, 5, 3},
    {"c10_ec3", false, 2, 4},
    {"r90_c2_ec5", false, 2, 2},
    {"c20_ec8", false, 3, 3},
    {"c3_ec6_binary", false, 6, 2},
    {"c5_ec7_numeric", false, 3, 5},
    {"comp_c1", true, 3, 3},
    {"comp_c3_ec2", true, 2, 5},
};

INSTANTIATE_TEST_SUITE_P(Symbols, ReadSymbolOnRenderedPlanes, testing::ValuesIn(kReadCases),
                         [](const testing::TestParamInfo<ReadCase> &p) {
                             // Gives names such as r4_c1_ec0_m2_r3; gtest needs them unique.
                             return std::string(p.param.dump) + "_m" + std::to_string(p.param.moduleWidth) +
                                    "_r" + std::to_string(p.param.rowModules);
                         });

}  // namespace
