// The byte layout of the records that cross the library boundary, checked at
// run time: with 4-byte pointers the sizes are 20, 20, 40 and 8 bytes; with
// wider pointers the pointer fields widen and the fields after them move.
#include <gtest/gtest.h>

#include <cstddef>

#include "NxPDF417Decode.h"

namespace {
constexpr size_t P = sizeof(void *);
}

TEST(RecordLayout, NxImage) {
    EXPECT_EQ(offsetof(NxImage, width), 0u);
    EXPECT_EQ(offsetof(NxImage, height), 4u);
    EXPECT_EQ(offsetof(NxImage, pixels), 8u);
    EXPECT_EQ(offsetof(NxImage, palette), 8 + P);
    EXPECT_EQ(offsetof(NxImage, bitsPerPixel), 8 + 2 * P);
    EXPECT_EQ(offsetof(NxImage, reserved), 10 + 2 * P);
    EXPECT_EQ(sizeof(NxImage), P == 4 ? 20u : 32u);
    EXPECT_EQ(sizeof(NxImage::bitsPerPixel), 2u);
}

TEST(RecordLayout, NxDecodeParam) {
    EXPECT_EQ(offsetof(NxDecodeParam, left), 0u);
    EXPECT_EQ(offsetof(NxDecodeParam, top), 4u);
    EXPECT_EQ(offsetof(NxDecodeParam, right), 8u);
    EXPECT_EQ(offsetof(NxDecodeParam, bottom), 12u);
    EXPECT_EQ(offsetof(NxDecodeParam, maxCount), 16u);
    EXPECT_EQ(sizeof(NxDecodeParam), 20u);
}

TEST(RecordLayout, NxBarcodeInfo) {
    EXPECT_EQ(offsetof(NxBarcodeInfo, corners), 0u);
    EXPECT_EQ(sizeof(NxBarcodeInfo::corners), 32u);
    EXPECT_EQ(offsetof(NxBarcodeInfo, corners[1].x), 8u);
    EXPECT_EQ(offsetof(NxBarcodeInfo, corners[3].y), 28u);
    EXPECT_EQ(offsetof(NxBarcodeInfo, data), 32u);
    EXPECT_EQ(offsetof(NxBarcodeInfo, length), 32 + P);
    EXPECT_EQ(sizeof(NxBarcodeInfo), P == 4 ? 40u : 48u);
}

TEST(RecordLayout, NxDecodeResult) {
    EXPECT_EQ(offsetof(NxDecodeResult, items), 0u);
    EXPECT_EQ(offsetof(NxDecodeResult, count), P);
    EXPECT_EQ(sizeof(NxDecodeResult), P == 4 ? 8u : 16u);
}
