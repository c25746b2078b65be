// The grey-plane entry's arguments (also run in the 32-bit build): those it
// cannot serve give their statuses and leave the records alone; plain,
// padded and upward rows of a blank page give an empty list.
#include <gtest/gtest.h>

#include <vector>

#include "NxPDF417Decode.h"

TEST(GreyEntry, ArgumentsItCannotServe) {
    std::vector<uint8_t> pixels(64 * 32, 255);
    struct Case {
        const char *what;
        const uint8_t *pixels;
        int32_t width, height, stride;
        // False passes a null pointer in place of that record.
        bool param, list;
        int32_t status;
    };
    // The negative stride starts at the last row in memory, 31 * 64 = 1984 bytes in, as upward
    // rows require, so only its size is at issue: 63 bytes cannot hold 64 pixels. 0x303 is 771,
    // distinct from the 769 for missing pixels or an empty size.
    const Case cases[] = {
        {"null param", pixels.data(), 64, 32, 64, false, true, 770},
        {"null list", pixels.data(), 64, 32, 64, true, false, 770},
        {"null pixels", nullptr, 64, 32, 64, true, true, 769},
        {"width 0", pixels.data(), 0, 32, 64, true, true, 769},
        {"negative height", pixels.data(), 64, -3, 64, true, true, 769},
        {"stride below the width", pixels.data(), 64, 32, 63, true, true, 0x303},
        {"negative stride below the width", pixels.data() + 31 * 64, 64, 32, -63, true, true, 0x303},
        {"one column", pixels.data(), 1, 32, 64, true, true, 768},
        {"one row", pixels.data(), 64, 1, 64, true, true, 768},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        NxDecodeParam param{5, 6, 7, 8, 9};
        // The address of param is just a recognisable non-null value. The list must not be passed
        // to NxPDF417DecodeFree, which would try to release stack memory.
        NxDecodeResult list{reinterpret_cast<NxBarcodeInfo *>(&param), 77};  // untouched on failure
        EXPECT_EQ(NxPDF417DecodeGray(c.pixels, c.width, c.height, c.stride, c.param ? &param : nullptr,
                                     c.list ? &list : nullptr),
                  c.status);
        EXPECT_EQ(list.count, 77u);
        EXPECT_EQ(list.items, reinterpret_cast<NxBarcodeInfo *>(&param));
        // For 768 the rectangle is left unchecked; the other statuses must keep the caller's
        // values.
        if (c.status != 768) {
            EXPECT_EQ(param.left, 5u);
            EXPECT_EQ(param.bottom, 8u);
        }
    }
}

TEST(GreyEntry, BlankPageInEveryRowLayout) {
    // Sized for the widest layout, 80 bytes a row; the 64-byte layouts use only 2048 of the 2560
    // bytes.
    std::vector<uint8_t> pixels(80 * 32, 255);
    struct Layout {
        const uint8_t *top;
        int32_t stride;
    };
    // Each layout points at the top row of the page. With stride -80 that is offset 31 * 80 =
    // 2480, and the 32nd row ends up at offset 0.
    for (const Layout layout : {Layout{pixels.data(), 64}, Layout{pixels.data(), 80},
                                Layout{pixels.data() + 31 * 80, -80}, Layout{pixels.data() + 31 * 64, -64}}) {
        SCOPED_TRACE(layout.stride);
        NxDecodeParam param{0, 0, 0, 0, 0};
        NxDecodeResult list;
        NxPDF417DecodeInit(&list);
        EXPECT_EQ(NxPDF417DecodeGray(layout.top, 64, 32, layout.stride, &param, &list), 1);
        EXPECT_EQ(list.count, 0u);
        // A blank page still yields an allocated array, so the list has to be freed even with a
        // count of 0.
        EXPECT_NE(list.items, nullptr);
        EXPECT_EQ(param.right, 63u);
        EXPECT_EQ(param.bottom, 31u);
        NxPDF417DecodeFree(&list);
    }
}
