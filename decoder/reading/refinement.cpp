// Row and column refinement.
//
// The peak searches place column starts and row boundaries to within a pixel
// or two. Each position is then moved, within a window of at most three
// pixels either way, to the best local match: a column start to the pixel
// column where the symbol turns most strongly from light to dark going
// right, a row boundary to the pixel row that differs most from the row
// above. Pixels outside the plane read as white. The fast form of the row
// refinement sums a row's differences sixteen pixels at a time, that of the
// column refinement sums the eight columns around a start together, row
// after row; the plain forms, pixel by pixel, stay for the tests.
#include <cstddef>
#include <cstdlib>

#include "reading/reading.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

constexpr int kMaxRadius = 3;

inline int Sample(const uint8_t *data, int32_t width, int32_t height, int64_t x, int64_t y) {
    if (x < 0 || y < 0 || x >= width || y >= height) return 255;
    return data[static_cast<size_t>(y) * width + static_cast<size_t>(x)];
}

// trunc(v), held to the int32 range (NaN gives 0).
int32_t TruncClamped(double v) {
    if (!(v > -2147483648.0)) return v != v ? 0 : INT32_MIN;
    if (!(v < 2147483647.0)) return INT32_MAX;
    return static_cast<int32_t>(v);
}

int32_t Radius(double v) {
    int32_t r = TruncClamped(v);
    if (r < 0) r = 0;
    if (r > kMaxRadius) r = kMaxRadius;
    return r;
}

}  // namespace

namespace {

// sums[i] for i < n (at most 8): the sum of column x0 + i over rows
// yBegin .. yEnd - 1 (inside the plane), 255 a row for a column outside the
// plane. Eight columns inside the plane are summed together, in 16-bit lanes
// 257 rows at a time.
void ColumnSums(const uint8_t *data, int32_t width, int32_t height, int64_t x0, int32_t n, int32_t yBegin,
                int32_t yEnd, int64_t *sums) {
#if defined(__SSE2__)
    const int64_t rows = yEnd > yBegin ? yEnd - yBegin : 0;
    if (rows > 0 && x0 >= 0 && x0 + 8 <= width && rows <= INT32_MAX / 255) {
        const __m128i zero = _mm_setzero_si128();
        __m128i low = zero, high = zero;  // 32-bit totals of columns 0..3 and 4..7
        const uint8_t *p = data + static_cast<size_t>(yBegin) * static_cast<size_t>(width) + static_cast<size_t>(x0);
        for (int64_t y0 = 0; y0 < rows; y0 += 257) {
            const int64_t y1 = rows - y0 < 257 ? rows : y0 + 257;
            __m128i part = zero;
            for (int64_t y = y0; y < y1; ++y, p += width) {
                part = _mm_add_epi16(part, _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(p)), zero));
            }
            low = _mm_add_epi32(low, _mm_unpacklo_epi16(part, zero));
            high = _mm_add_epi32(high, _mm_unpackhi_epi16(part, zero));
        }
        int32_t lanes[8];
        _mm_storeu_si128(reinterpret_cast<__m128i *>(lanes), low);
        _mm_storeu_si128(reinterpret_cast<__m128i *>(lanes + 4), high);
        for (int32_t i = 0; i < n; ++i) sums[i] = lanes[i];
        return;
    }
#endif
    for (int32_t i = 0; i < n; ++i) {
        int64_t sum = 0;
        for (int32_t y = yBegin; y < yEnd; ++y) sum += Sample(data, width, height, x0 + i, y);
        sums[i] = sum;
    }
}

template <bool kFast>
int32_t RefineColumnStartsAs(const uint8_t *data, int32_t width, int32_t height, int32_t left, int32_t top,
                             const SymbolGrid *grid, int32_t *columnStarts, RefineMode mode) {
    const int32_t r = Radius((grid->moduleWidth + 1.0) * 0.5);
    int32_t yEnd = TruncClamped(static_cast<float>(grid->rows) * grid->rowHeight + static_cast<float>(top));
    if (yEnd > height) yEnd = height;
    const int32_t yBegin = top < 0 ? 0 : top;

    for (int32_t k = 0; k < grid->columns && k < kPositionListCapacity; ++k) {
        int64_t g;
        if (mode == RefineMode::Guided) {
            g = columnStarts[k];
        } else if (k == 0) {
            g = left;
        } else {
            g = TruncClamped(static_cast<float>(columnStarts[k - 1]) + grid->moduleWidth * 17.0f + 0.5);
        }
        int64_t score[2 * kMaxRadius + 1] = {};
        int32_t bestD = 0;
        if constexpr (kFast) {
            // The score of a position is the sum down the column before it
            // less the sum down its own column: the sums of the 2r + 2
            // columns from g - r - 1 on.
            int64_t sums[2 * kMaxRadius + 2];
            ColumnSums(data, width, height, g - r - 1, 2 * r + 2, yBegin, yEnd, sums);
            for (int32_t d = 0; d <= 2 * r; ++d) {
                score[d] = sums[d] - sums[d + 1];
                if (score[d] > score[bestD]) bestD = d;
            }
        } else {
            for (int32_t d = 0; d <= 2 * r; ++d) {
                const int64_t x = g - r + d;
                for (int32_t y = yBegin; y < yEnd; ++y) {
                    score[d] += Sample(data, width, height, x - 1, y) - Sample(data, width, height, x, y);
                }
                if (score[d] > score[bestD]) bestD = d;
            }
        }
        columnStarts[k] = TruncClamped(static_cast<double>(g - r + bestD));
    }
    return 1;
}

}  // namespace

int32_t RefineColumnStarts(const uint8_t *data, int32_t width, int32_t height, int32_t left, int32_t top,
                           const SymbolGrid *grid, int32_t *columnStarts, RefineMode mode) {
    return RefineColumnStartsAs<true>(data, width, height, left, top, grid, columnStarts, mode);
}

int32_t RefineColumnStartsPlain(const uint8_t *data, int32_t width, int32_t height, int32_t left, int32_t top,
                                const SymbolGrid *grid, int32_t *columnStarts, RefineMode mode) {
    return RefineColumnStartsAs<false>(data, width, height, left, top, grid, columnStarts, mode);
}

int32_t RefineRowBoundaries(const uint8_t *data, int32_t width, int32_t height, int32_t left, int32_t top,
                            const SymbolGrid *grid, int32_t *rowBoundaries) {
    const int32_t r = Radius(grid->rowHeight * 0.3333333333333333 + 0.5);
    int32_t xEnd = TruncClamped(static_cast<float>(grid->columns) * grid->moduleWidth * 17.0f +
                                static_cast<float>(left));
    if (xEnd > width) xEnd = width;
    const int32_t xBegin = left < 0 ? 0 : left;
    const size_t n = xEnd > xBegin ? static_cast<size_t>(xEnd - xBegin) : 0;
    // Row y from xBegin on, or null (white) outside the plane.
    auto row = [&](int64_t y) -> const uint8_t * {
        if (y < 0 || y >= height) return nullptr;
        return data + static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(xBegin);
    };

    // Entry rows, the end of the last row, stays where the search put it.
    for (int32_t k = 0; k < grid->rows && k < kPositionListCapacity; ++k) {
        const int64_t g = rowBoundaries[k];
        int64_t score[2 * kMaxRadius + 1] = {};
        int32_t bestD = 0;
        for (int32_t d = 0; d <= 2 * r; ++d) {
            const int64_t y = g - r + d;
            if (n > 0) score[d] = SumOfAbsoluteDifferences(row(y - 1), row(y), n);
            if (score[d] > score[bestD]) bestD = d;
        }
        rowBoundaries[k] = TruncClamped(static_cast<double>(g - r + bestD));
    }
    return 1;
}

int32_t RefineRowBoundariesPlain(const uint8_t *data, int32_t width, int32_t height, int32_t left, int32_t top,
                            const SymbolGrid *grid, int32_t *rowBoundaries) {
    const int32_t r = Radius(grid->rowHeight * 0.3333333333333333 + 0.5);
    int32_t xEnd = TruncClamped(static_cast<float>(grid->columns) * grid->moduleWidth * 17.0f +
                                static_cast<float>(left));
    if (xEnd > width) xEnd = width;
    const int32_t xBegin = left < 0 ? 0 : left;

    // Entry rows, the end of the last row, stays where the search put it.
    for (int32_t k = 0; k < grid->rows && k < kPositionListCapacity; ++k) {
        const int64_t g = rowBoundaries[k];
        int64_t score[2 * kMaxRadius + 1] = {};
        int32_t bestD = 0;
        for (int32_t d = 0; d <= 2 * r; ++d) {
            const int64_t y = g - r + d;
            for (int32_t x = xBegin; x < xEnd; ++x) {
                score[d] += std::abs(Sample(data, width, height, x, y - 1) - Sample(data, width, height, x, y));
            }
            if (score[d] > score[bestD]) bestD = d;
        }
        rowBoundaries[k] = TruncClamped(static_cast<double>(g - r + bestD));
    }
    return 1;
}
