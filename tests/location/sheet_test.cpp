// Sheets of many symbols, decoded from their files through the whole decode
// (tests/fixtures/location/sheets, made by make_sheets.py there): zint and
// bwip-js symbols in turn, in grids 20 and 8 modules apart, 60 small ones
// (1.5-pixel modules), a grid turned a quarter, a photographed sheet
// (keystone, a small turn, blur, uneven light), a dozen symbols of
// different sizes each turned its own way, and 120 symbols on one page.
// Every symbol is read with its exact bytes and reported once.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "NxPDF417Decode.h"
#include "entry/repeated_symbol.h"
#include "support/test_images.h"

namespace {

struct Sheet {
    const char *name;
    const char *extension;
};

std::vector<std::string> Lines(const std::string &text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

class SheetFixture : public testing::TestWithParam<Sheet> {};

TEST_P(SheetFixture, EverySymbolOnceWithItsExactBytes) {
    const Sheet &s = GetParam();
    const std::string base = FixturePath(std::string("location/sheets/") + s.name);
    std::vector<std::string> expected = Lines(ReadFileText(base + ".txt"));
    ASSERT_FALSE(expected.empty()) << s.name;

    NxDecodeParam param{0, 0, 0, 0, 0};
    NxDecodeResult list;
    NxPDF417DecodeInit(&list);
    ASSERT_EQ(NxPDF417DecodeFromFile((base + s.extension).c_str(), &param, &list), NXPDF417_STATUS_OK) << s.name;
    std::vector<std::string> texts;
    for (uint32_t i = 0; i < list.count; ++i) {
        const NxBarcodeInfo &item = list.items[i];
        texts.emplace_back(reinterpret_cast<const char *>(item.data), static_cast<size_t>(item.length));
        // Each at its own place: no two entries share a corner.
        for (uint32_t j = 0; j < i; ++j) {
            EXPECT_FALSE(item.corners[0].x == list.items[j].corners[0].x &&
                         item.corners[0].y == list.items[j].corners[0].y)
                << s.name << " entries " << j << " and " << i;
        }
    }
    NxPDF417DecodeFree(&list);
    std::sort(expected.begin(), expected.end());
    std::sort(texts.begin(), texts.end());
    EXPECT_EQ(texts, expected) << s.name;
}

const Sheet kSheets[] = {
    {"grid_6x8_gap20", ".png"}, {"grid_6x8_gap20_r90", ".png"}, {"grid_4x6_gap8", ".png"},
    {"small_60", ".png"},       {"photo_sheet", ".jpg"},        {"turned_12", ".png"},
    {"page_120", ".png"},
};

INSTANTIATE_TEST_SUITE_P(Sheets, SheetFixture, testing::ValuesIn(kSheets),
                         [](const testing::TestParamInfo<Sheet> &sheet) { return std::string(sheet.param.name); });

// The same symbol found by a second candidate: once, by the region that
// does not reach beyond it; equal bytes elsewhere on the page, or other
// bytes at the same place, are other symbols.
TEST(FoundBefore, OneSymbolOnceByItsOwnRegion) {
    uint8_t first[] = "label 1";
    NxBarcodeInfo items[1] = {};
    items[0].data = first;
    items[0].length = 7;
    const int32_t wide[8] = {10, 10, 10, 60, 700, 10, 700, 60};  // reaches into a neighbour
    for (int k = 0; k < 4; ++k) {
        items[0].corners[k].x = wide[2 * k];
        items[0].corners[k].y = wide[2 * k + 1];
    }
    NxDecodeResult list{items, 1};

    const uint8_t same[] = "label 1";
    const uint8_t other[] = "label 2";
    const int32_t tight[8] = {10, 10, 10, 60, 300, 10, 300, 60};
    const int32_t apart[8] = {800, 10, 800, 60, 1100, 10, 1100, 60};
    EXPECT_FALSE(FoundBefore(&list, other, 7, tight));
    EXPECT_FALSE(FoundBefore(&list, same, 7, apart));
    EXPECT_FALSE(FoundBefore(&list, same, 6, tight));
    EXPECT_TRUE(FoundBefore(&list, same, 7, tight));
    EXPECT_EQ(items[0].corners[2].x, 300);
    EXPECT_EQ(items[0].corners[3].x, 300);
    // Found once more by the wide region, or by one a bar short: the
    // symbol's own region stays.
    EXPECT_TRUE(FoundBefore(&list, same, 7, wide));
    EXPECT_EQ(items[0].corners[3].x, 300);
    const int32_t short_[8] = {26, 10, 26, 60, 300, 10, 300, 60};
    EXPECT_TRUE(FoundBefore(&list, same, 7, short_));
    EXPECT_EQ(items[0].corners[0].x, 10);
}

}  // namespace
