// The grey-plane entry NxPDF417DecodeGray against NxPDF417Decode on the same
// pages of real zint symbols: every row layout (plain, padded, rows going
// upward) and search rectangle gives the same list, fitted rectangle and
// status; pixels the caller may not write are decoded in place.
#include <gtest/gtest.h>
#include <sys/mman.h>

#include <cstring>
#include <vector>

#include "pages.h"
#include "same_outcome.h"

namespace {

enum class Rows { Plain, Padded, Upward };

// The page's samples laid out as asked, and what the entry is handed.
struct GreyLayout {
    std::vector<uint8_t> buffer;
    const uint8_t *top = nullptr;
    int32_t stride = 0;
};

GreyLayout Lay(const TestPlane &plane, Rows rows) {
    GreyLayout layout;
    const size_t width = static_cast<size_t>(plane.width), height = static_cast<size_t>(plane.height);
    const size_t stride = rows == Rows::Padded ? width + 13 : width;
    layout.buffer.assign(stride * height, 7);  // padding the decode must not read as picture
    for (size_t y = 0; y < height; ++y) {
        const size_t row = rows == Rows::Upward ? height - 1 - y : y;
        std::memcpy(&layout.buffer[row * stride], &plane.samples[y * width], width);
    }
    if (rows == Rows::Upward) {
        layout.top = layout.buffer.data() + (height - 1) * stride;
        layout.stride = -static_cast<int32_t>(stride);
    } else {
        layout.top = layout.buffer.data();
        layout.stride = static_cast<int32_t>(stride);
    }
    return layout;
}

DecodeOutcome DecodeGrey(const uint8_t *top, int32_t width, int32_t height, int32_t stride, NxDecodeParam param) {
    DecodeOutcome outcome;
    NxDecodeResult list;
    NxPDF417DecodeInit(&list);
    outcome.status = NxPDF417DecodeGray(top, width, height, stride, &param, &list);
    outcome.param = param;
    for (uint32_t i = 0; i < list.count; ++i) {
        DecodedSymbol symbol;
        symbol.bytes.assign(reinterpret_cast<const char *>(list.items[i].data), static_cast<size_t>(list.items[i].length));
        std::copy(list.items[i].corners, list.items[i].corners + 4, symbol.corners);
        outcome.symbols.push_back(symbol);
        NxSymbolDetails details{};
        details.size = sizeof details;
        EXPECT_EQ(NxPDF417GetSymbolDetails(&list, i, &details), 1);
        EXPECT_GE(details.rows, 3);
    }
    NxPDF417DecodeFree(&list);
    return outcome;
}

}  // namespace

TEST(GreyEntry, EveryRowLayoutAndRectangleGivesTheBitmapsResult) {
    const TestPage pages[] = {FourSymbolPage(), ShortSymbolCrop()};
    const NxDecodeParam params[] = {
        {0, 0, 0, 0, 0},          // whole page
        {0, 0, 0, 0, 2},          // at most two
        {550, 0, 1199, 899, 0},   // the right part: whole rows not spanned
        {0, 300, 0, 0, 0},        // whole rows from 300 to the end (left == right widens)
        {4000, 10, 3000, 20, 0},  // beyond the page: fitted as the bitmap's
    };
    for (const TestPage &page : pages) {
        for (const NxDecodeParam &param : params) {
            const DecodeOutcome bitmap = DecodePage(page, param);
            for (Rows rows : {Rows::Plain, Rows::Padded, Rows::Upward}) {
                SCOPED_TRACE(testing::Message() << page.plane.width << "x" << page.plane.height << " rect "
                                                << param.left << "," << param.top << "," << param.right << ","
                                                << param.bottom << " max " << param.maxCount << " rows "
                                                << static_cast<int>(rows));
                const GreyLayout layout = Lay(page.plane, rows);
                ExpectSameOutcome(DecodeGrey(layout.top, page.plane.width, page.plane.height, layout.stride, param),
                                  bitmap);
            }
        }
    }
    // The pages are read at all: the whole four-symbol page gives four.
    EXPECT_EQ(DecodePage(FourSymbolPage()).symbols.size(), 4u);
    EXPECT_EQ(DecodePage(ShortSymbolCrop()).symbols.size(), 1u);
}

TEST(GreyEntry, PlainRowsAreDecodedInPlaceAndOnlyRead) {
    const TestPage page = FourSymbolPage();
    const size_t size = page.plane.samples.size();
    void *mapped = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(mapped, MAP_FAILED);
    std::memcpy(mapped, page.plane.samples.data(), size);
    ASSERT_EQ(mprotect(mapped, size, PROT_READ), 0);  // a write would end the test
    const DecodeOutcome grey = DecodeGrey(static_cast<const uint8_t *>(mapped), page.plane.width,
                                          page.plane.height, page.plane.width, NxDecodeParam{0, 0, 0, 0, 0});
    ExpectSameOutcome(grey, DecodePage(page));
    EXPECT_EQ(grey.symbols.size(), 4u);
    munmap(mapped, size);
}
