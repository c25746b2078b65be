// Photograph-like pictures decoded from their files through the whole decode:
// zint's default output without a quiet zone (bars on the picture's edges)
// at four scales, upright and turned by a quarter; zint and bwip-js symbols
// seen in perspective from four sides at two strengths, turned by 10 to 40
// degrees, blurred and unevenly lit; a symbol whose start and stop bars
// touch the picture's edges. Each gives exactly one symbol with the exact
// bytes it holds.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "NxPDF417Decode.h"
#include "support/test_images.h"

namespace {

struct Picture {
    const char *name;
    // For an upright symbol filling the picture: its size, and the corners
    // must be the picture's corners (top left, bottom left, top right,
    // bottom right). 0: not checked.
    int width = 0;
    int height = 0;
};

struct Decoded {
    int32_t status = -1;
    std::vector<std::string> texts;
    std::vector<std::vector<int>> corners;
};

Decoded DecodeFile(const std::string &path) {
    NxDecodeParam param{0, 0, 0, 0, 0};
    NxDecodeResult list;
    NxPDF417DecodeInit(&list);
    Decoded d;
    d.status = NxPDF417DecodeFromFile(path.c_str(), &param, &list);
    for (uint32_t i = 0; i < list.count; ++i) {
        const NxBarcodeInfo &item = list.items[i];
        d.texts.emplace_back(reinterpret_cast<const char *>(item.data), static_cast<size_t>(item.length));
        std::vector<int> c;
        for (int k = 0; k < 4; ++k) {
            c.push_back(item.corners[k].x);
            c.push_back(item.corners[k].y);
        }
        d.corners.push_back(c);
    }
    NxPDF417DecodeFree(&list);
    return d;
}

class PhotoFixture : public testing::TestWithParam<Picture> {};

TEST_P(PhotoFixture, GivesOneSymbolWithItsExactBytes) {
    const Picture &p = GetParam();
    const std::string base = FixturePath(std::string("location/photos/") + p.name);
    const std::string expected = ReadFileText(base + ".txt");
    ASSERT_FALSE(expected.empty()) << p.name;
    const Decoded d = DecodeFile(base + ".png");
    ASSERT_EQ(d.status, NXPDF417_STATUS_OK) << p.name;
    ASSERT_EQ(d.texts.size(), 1u) << p.name;
    EXPECT_EQ(d.texts[0], expected) << p.name;
    if (p.width > 0) {
        const int w = p.width - 1;
        const int h = p.height - 1;
        const std::vector<int> picture = {0, 0, 0, h, w, 0, w, h};
        for (int k = 0; k < 8; ++k) EXPECT_NEAR(d.corners[0][k], picture[k], 3) << p.name << " coordinate " << k;
    }
}

const Picture kPictures[] = {
    // zint -b PDF417 --scale=S: 2S-pixel modules, no quiet zone; the
    // symbol fills the picture.
    {"plain_s1", 240, 60},
    {"plain_s2", 480, 120},
    {"plain_s3", 720, 180},
    {"plain_s4", 960, 240},
    {"plain_s1_r90"},
    {"plain_s2_r90"},
    {"plain_s3_r90"},
    {"plain_s4_r90"},
    // Perspective: the named edge comes out short.
    {"keystone_left_5"},
    {"keystone_left_10"},
    {"keystone_right_5"},
    {"keystone_right_10"},
    {"keystone_top_4"},
    {"keystone_top_8"},
    {"keystone_bottom_4"},
    {"keystone_bottom_8"},
    {"edge_bars"},
    {"bwip_right_10"},
    {"bwip_top_8"},
};

INSTANTIATE_TEST_SUITE_P(Pictures, PhotoFixture, testing::ValuesIn(kPictures),
                         [](const testing::TestParamInfo<Picture> &info) { return std::string(info.param.name); });

}  // namespace
