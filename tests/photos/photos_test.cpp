// Pictures such as a phone camera takes of printed symbols, made from real
// zint and bwip-js symbols by tests/fixtures/photos/make_fixtures.sh: keystone
// in four directions at two strengths with a turn, blur and uneven light;
// noise; odd module sizes; a JPEG round trip; zint's default output without a
// quiet zone, upright and turned; bars touching the edge; rows cut off. Each
// picture is decoded from its file, whole, and must give exactly its symbol's
// bytes (<symbol>.bin beside the pictures).
//
// A picture marked readable must decode. One not (yet) marked may give
// nothing, and is then reported as skipped, so that what is still out of
// reach stays in view; it may never give other bytes: a wrong result is
// always a failure.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "NxPDF417Decode.h"
#include "support/test_images.h"

namespace {

struct PhotoCase {
    const char *picture;  // tests/fixtures/photos/<picture>.png
    const char *symbol;   // its data: tests/fixtures/photos/<symbol>.bin
    bool expectDecode;
};

const PhotoCase kPhotos[] = {
    // Keystone: one side shortened by 12% (weak) or 30% (strong) of its
    // length, turned 10 to 40 degrees, blurred, light falling off to 55%.
    {"keystone_top_weak", "zint_text", true},
    {"keystone_top_strong", "bwip_text", true},
    {"keystone_bottom_weak", "zint_digits", true},
    {"keystone_bottom_strong", "zint_text", true},
    {"keystone_left_weak", "zint_ec5", true},
    {"keystone_left_strong", "zint_digits", true},
    {"keystone_right_weak", "bwip_text", true},
    {"keystone_right_strong", "zint_ec5", true},
    // Camera-like degradations.
    {"noise_turned_15", "zint_digits", true},
    {"resize_175", "zint_bytes", true},
    {"resize_130_turned_20", "zint_bytes", true},
    {"jpeg_q30_turned", "bwip_mixed", true},
    // zint's default output: no quiet zone, bars on all four edges.
    {"zint_default_scale1", "zint_default", true},
    {"zint_default_scale2", "zint_default", true},
    {"zint_default_scale3", "zint_default", true},
    {"zint_default_scale4", "zint_default", true},
    {"zint_default_scale1_turned90", "zint_default", true},
    {"zint_default_scale2_turned90", "zint_default", true},
    {"zint_default_scale3_turned90", "zint_default", true},
    {"zint_default_scale4_turned90", "zint_default", true},
    // Cropped to the bars: turned 4 degrees, upside down, a quarter turn.
    {"edge_tight", "zint_ec5", true},
    {"edge_tight_upside_down", "zint_text", true},
    {"edge_tight_turned_270", "zint_digits", true},
    // Two rows of a level-6 symbol cut away.
    {"rows_cut_top", "zint_rows", true},
    {"rows_cut_bottom", "zint_rows", true},
};

void PrintTo(const PhotoCase &c, std::ostream *os) { *os << c.picture; }

class Photos : public testing::TestWithParam<PhotoCase> {};

TEST_P(Photos, GiveTheirSymbolsBytesAndNoOthers) {
    const PhotoCase &c = GetParam();
    const std::string expected = ReadFileText(FixturePath(std::string("photos/") + c.symbol + ".bin"));
    ASSERT_FALSE(expected.empty()) << c.symbol;
    const std::string picture = FixturePath(std::string("photos/") + c.picture + ".png");

    NxDecodeParam param{0, 0, 0, 0, 0};
    NxDecodeResult list;
    NxPDF417DecodeInit(&list);
    const int32_t status = NxPDF417DecodeFromFile(picture.c_str(), &param, &list);
    std::vector<std::string> found;
    for (uint32_t i = 0; i < list.count; ++i) {
        found.emplace_back(reinterpret_cast<const char *>(list.items[i].data),
                           static_cast<size_t>(list.items[i].length));
    }
    NxPDF417DecodeFree(&list);

    ASSERT_EQ(status, 1);
    for (const std::string &bytes : found) EXPECT_EQ(bytes, expected) << "wrong bytes";
    EXPECT_LE(found.size(), 1u);
    if (c.expectDecode) {
        EXPECT_EQ(found.size(), 1u) << "not decoded";
    } else if (found.empty()) {
        GTEST_SKIP() << "not decoded yet";
    } else {
        std::printf("%s now decodes: it can be marked readable\n", c.picture);
    }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, Photos, testing::ValuesIn(kPhotos),
                         [](const testing::TestParamInfo<PhotoCase> &p) { return std::string(p.param.picture); });

}  // namespace
