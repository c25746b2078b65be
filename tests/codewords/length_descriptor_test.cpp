// The symbol decode accepts a correction only when its length descriptor
// fits the symbol: a sequence whose error correction checks out but whose
// descriptor claims more codewords than the grid holds would otherwise expand
// error-correction codewords and padding as data.
#include <gtest/gtest.h>

#include <string>

#include "support/stage_contracts.h"
#include "support/test_images.h"
#include "symbol_builder.h"

namespace {

// Lays a pattern matrix out as modules: every pattern's digits are element
// widths, bar first (the stop pattern's ninth digit is its last bar).
ModuleMatrix ModulesOf(const BuiltSymbol &symbol) {
    ModuleMatrix m;
    m.height = symbol.grid.rows;
    std::vector<std::vector<uint8_t>> rows(m.height);
    for (int r = 0; r < m.height; ++r) {
        for (int c = 0; c < symbol.grid.columns; ++c) {
            const std::string digits = std::to_string(symbol.patterns[r * symbol.grid.columns + c]);
            for (size_t e = 0; e < digits.size(); ++e) rows[r].insert(rows[r].end(), digits[e] - '0', e % 2 == 0);
        }
        m.width = static_cast<int>(rows[r].size());
    }
    for (const auto &row : rows) m.dark.insert(m.dark.end(), row.begin(), row.end());
    return m;
}

int DecodeRendered(const std::vector<int32_t> &data, std::string &text) {
    const std::vector<int32_t> codewords = WithErrorCorrection(data, 2);
    const BuiltSymbol symbol = BuildSymbol(codewords, 3, 2, 0, false);
    TestPlane plane = RenderModules(ModulesOf(symbol), 3, 9, 20);
    GrayImage image = plane.View();
    SymbolCandidate record{};
    record.deskewed = 1;
    uint8_t buffer[kTextBufferSize] = {};
    NxBarcodeInfo output{};
    output.data = buffer;
    const int result = DecodeSymbol(&image, &record, &output);
    text.assign(reinterpret_cast<const char *>(buffer), static_cast<size_t>(output.length));
    return result;
}

}  // namespace

TEST(LengthDescriptor, FittingDescriptorDecodes) {
    std::string text;
    EXPECT_EQ(DecodeRendered({4, 1, 2, 3}, text), 1);
    EXPECT_EQ(text, "ABACAD");
}

TEST(LengthDescriptor, DescriptorBeyondTheSymbolIsRejected) {
    std::string text;
    EXPECT_EQ(DecodeRendered({50, 1, 2, 3}, text), 0);
    EXPECT_EQ(text, "");
}
