// Codeword pattern measurement.
//
// The upright plane is cut into cells, one per symbol row and codeword
// column. A cell is measured on a horizontal difference profile (each sample
// minus its left neighbour, summed over the pixel rows of the symbol row):
// bar starts give negative peaks, bar ends positive ones. The nine strongest
// edges, the last one being the next codeword's first bar start, give the
// eight element widths; these are fitted, by shrinking bars and widening
// spaces a little at a time, to 17 modules and to the cluster that the row
// requires, and written as one eight-digit number, first bar first.
//
// The fast form sums the differences of a cell straight from the plane, as
// the differences of column sums taken sixteen columns at a time, instead of
// from a plane of differences made beforehand, and skips the levels at which
// the edge search would find nothing; where a
// cell reaches past the plane's left or right side or its top or bottom it
// follows the plain rule (linear positions, differences across a row's start
// taken as 0) sample by sample. The lightest column near a cell's start is
// found from sixteen column sums taken together where they lie inside the
// plane. The plain form stays for the tests.
#include <cstddef>
#include <cstdlib>

#if defined(__SSE2__)
#include <emmintrin.h>
#include <immintrin.h>
#endif

#include "support/work_memory.h"
#include "reading/reading.h"

namespace {

constexpr float kOneSeventeenth = 0.05882353f;

// Sum of samples (or differences) at linear indexes, skipping those outside
// the plane.
inline bool InPlane(int64_t index, int64_t size) { return index >= 0 && index < size; }

// trunc(v + 0.5) as a module width: at least 1, at most 99 (wider cells match
// no codeword anyway, and the pattern number stays inside int32).
int32_t RoundWidth(float wf) {
    const double v = static_cast<double>(wf) + 0.5;
    if (!(v < 100.0)) return 99;
    if (v < 1.0) return 1;
    return static_cast<int32_t>(v);
}

int32_t PatternNumber(const int32_t w[8]) {
    int32_t pattern = 0;
    for (int m = 0; m < 8; ++m) pattern = pattern * 10 + w[m];
    return pattern;
}

}  // namespace

int32_t HorizontalDifference(const uint8_t *data, int32_t *differences, int32_t width, int32_t height) {
    for (int32_t y = 0; y < height; ++y) {
        const uint8_t *s = data + static_cast<size_t>(y) * width;
        int32_t *d = differences + static_cast<size_t>(y) * width;
        d[0] = 0;
        for (int32_t x = 1; x < width; ++x) d[x] = s[x] - s[x - 1];
    }
    return 1;
}

namespace {

template <bool kFast>
void FindCellStartAs(const uint8_t *data, int32_t width, int32_t height, int32_t y0, int32_t y1, int32_t x0,
                     const SymbolGrid *grid, int32_t *shift, int32_t *overhang) {
    const float mw = grid->moduleWidth;
    int32_t radius = 2;
    if (mw >= 3.0f) {
        const double v = mw * 0.3333333333333333 + 0.5;
        radius = v < 50.0 ? static_cast<int32_t>(v) : 50;
    }
    const int64_t size = static_cast<int64_t>(width) * height;
    int64_t best = 0;
    int32_t bestD = -radius;
#if defined(__SSE2__)
    // The columns x0 - radius .. x0 + radius inside the plane, over rows
    // inside it (at most 257, so that 16-bit sums hold them): sixteen
    // columns summed together.
    uint16_t columnSums[16];
    const int64_t left = static_cast<int64_t>(x0) - radius;
    const bool together = kFast && 2 * radius + 1 <= 16 && left >= 0 && left + 16 <= width && y0 >= 0 &&
                          y0 <= y1 && y1 < height && static_cast<int64_t>(y1) - y0 < 257;
    if (together) {
        const __m128i zero = _mm_setzero_si128();
        __m128i low = zero, high = zero;
        const uint8_t *p = data + static_cast<int64_t>(y0) * width + left;
        for (int64_t y = y0; y <= y1; ++y, p += width) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
            low = _mm_add_epi16(low, _mm_unpacklo_epi8(v, zero));
            high = _mm_add_epi16(high, _mm_unpackhi_epi8(v, zero));
        }
        _mm_storeu_si128(reinterpret_cast<__m128i *>(columnSums), low);
        _mm_storeu_si128(reinterpret_cast<__m128i *>(columnSums + 8), high);
    }
#else
    constexpr bool together = false;
    uint16_t columnSums[16] = {};
#endif
    for (int32_t d = -radius; d <= radius; ++d) {
        int64_t sum = 0;
        if (together) {
            sum = columnSums[d + radius];
        } else {
            for (int64_t y = y0; y <= y1; ++y) {
                const int64_t index = y * width + x0 + d;
                if (InPlane(index, size)) sum += data[index];
            }
        }
        if (d == -radius || sum > best) {
            best = sum;
            bestD = d;
        }
    }
    *shift = 1 + bestD;
    if (mw < 3.0f) {
        *overhang = 1;
    } else {
        const float v = mw * 0.33333334f;
        int32_t o = v < 1000000.0f ? static_cast<int32_t>(v) : 1000000;
        *overhang = o < 1 ? 1 : o;
    }
}

}  // namespace

void FindCellStart(const uint8_t *data, int32_t width, int32_t height, int32_t y0, int32_t y1, int32_t x0,
                   const SymbolGrid *grid, int32_t *shift, int32_t *overhang) {
    FindCellStartAs<true>(data, width, height, y0, y1, x0, grid, shift, overhang);
}

void FindCellStartPlain(const uint8_t *data, int32_t width, int32_t height, int32_t y0, int32_t y1, int32_t x0,
                        const SymbolGrid *grid, int32_t *shift, int32_t *overhang) {
    FindCellStartAs<false>(data, width, height, y0, y1, x0, grid, shift, overhang);
}

namespace {

#if defined(__SSE2__) && (defined(__x86_64__) || defined(__i386__))
// The largest and smallest of p[0 .. count - 1], with 0.
__attribute__((target("avx2"))) void ExtremesWide(const int32_t *p, int32_t count, int32_t *highest,
                                                  int32_t *lowest) {
    __m256i high = _mm256_setzero_si256(), low = _mm256_setzero_si256();
    int32_t k = 0;
    for (; k + 8 <= count; k += 8) {
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p + k));
        high = _mm256_max_epi32(high, v);
        low = _mm256_min_epi32(low, v);
    }
    int32_t h[8], l[8];
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(h), high);
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(l), low);
    int32_t a = 0, b = 0;
    for (int i = 0; i < 8; ++i) {
        a = h[i] > a ? h[i] : a;
        b = l[i] < b ? l[i] : b;
    }
    for (; k < count; ++k) {
        a = p[k] > a ? p[k] : a;
        b = p[k] < b ? p[k] : b;
    }
    *highest = a;
    *lowest = b;
}

// sums[i] for i < 32: the sum of the samples at p + i down rows rows (at
// most 257) of width samples, in 16-bit lanes.
__attribute__((target("avx2"))) void ThirtyTwoColumnSums(const uint8_t *p, int32_t width, int64_t rows,
                                                         uint16_t *sums) {
    const __m256i zero = _mm256_setzero_si256();
    // Lanes of low: columns 0..7 and 16..23; of high: 8..15 and 24..31.
    __m256i low = zero, high = zero;
    for (int64_t y = 0; y < rows; ++y, p += width) {
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p));
        low = _mm256_add_epi16(low, _mm256_unpacklo_epi8(v, zero));
        high = _mm256_add_epi16(high, _mm256_unpackhi_epi8(v, zero));
    }
    _mm_storeu_si128(reinterpret_cast<__m128i *>(sums), _mm256_castsi256_si128(low));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(sums + 8), _mm256_castsi256_si128(high));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(sums + 16), _mm256_extracti128_si256(low, 1));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(sums + 24), _mm256_extracti128_si256(high, 1));
}

#define NXPDF417_MEASURE_WIDE 1
#endif

// The edges are found by passes over the profile at a level that falls by
// step from the largest sample: each pass takes every sample still above the
// level, with its same-signed neighbours, as an edge and clears them. A pass
// that takes nothing changes nothing; with kSkip the falling level passes
// over such passes at once, to the first level below a bound of the
// magnitudes left (a pass at a level at or above all of them takes nothing).
template <bool kSkip>
int32_t MeasureCodewordAs(int32_t *profile, int32_t count, const SymbolGrid *grid, int32_t row, int32_t *pattern) {
    if (count < 0) count = 0;
    if (count > kCellProfileSize) count = kCellProfileSize;
    int32_t *p = profile;

    int32_t level = 0;
    // An upper bound of the magnitudes left: at first the largest one, then
    // the largest one a pass did not take (some of those may have been
    // cleared after it looked at them).
    int32_t lowest = 0;
#if defined(NXPDF417_MEASURE_WIDE)
    // The largest and smallest samples eight at a time with AVX2 (in the
    // fast form).
    const bool wide = kSkip && ReadingWideVectors();
#else
    const bool wide = false;
#endif
    if (wide) {
#if defined(NXPDF417_MEASURE_WIDE)
        ExtremesWide(p, count, &level, &lowest);
#endif
    } else {
        for (int32_t k = 0; k < count; ++k) {
            if (p[k] > level) level = p[k];
            if constexpr (kSkip) lowest = p[k] < lowest ? p[k] : lowest;
        }
    }
    int64_t most = -static_cast<int64_t>(lowest) > level ? -static_cast<int64_t>(lowest) : level;
    int32_t step = level / 100;
    if (step < 1) step = 1;

    float edges[kCellEdgeCapacity];
    int found = 0;
    while (level > 0) {
        if constexpr (kSkip) {
            if (most <= level) {
                // The passes at level, level - step, ... down to most.
                const int64_t passes = (level - most) / step + 1;
                const int64_t next = level - passes * step;
                if (next <= 0) break;
                level = static_cast<int32_t>(next);
            }
        }
        int64_t untaken = 0;
        for (int32_t k = 0; k < count; ++k) {
            const int64_t m = std::llabs(static_cast<int64_t>(p[k]));
            if (m <= level) {
                if constexpr (kSkip) untaken = m > untaken ? m : untaken;
                continue;
            }
            const bool positive = p[k] > 0;
            const auto sameSign = [positive](int32_t v) { return positive ? v > 0 : v < 0; };
            const int64_t left = k >= 1 && sameSign(p[k - 1]) ? p[k - 1] : 0;
            const int64_t right = k + 1 < count && sameSign(p[k + 1]) ? p[k + 1] : 0;
            const int64_t numerator = (k - 1) * left + static_cast<int64_t>(k) * p[k] + (k + 1) * right;
            const int64_t denominator = left + p[k] + right;
            // Edges past the list's capacity are dropped: the edges that the
            // widths need are the first nine in position order of a cell that
            // has so many, and such a cell matches no codeword anyway.
            if (found < kCellEdgeCapacity) {
                edges[found++] = static_cast<float>(static_cast<double>(numerator) / static_cast<double>(denominator));
            }
            if (left != 0) p[k - 1] = 0;
            if (right != 0) p[k + 1] = 0;
            p[k] = 0;
        }
        if constexpr (kSkip) most = untaken;
        if (found > 8) break;
        level -= step;
    }

    if (found < 9) {
        // Too few edges for eight widths: the cell counts as not read.
        *pattern = UnreadPatternValue;
        return -1;
    }

    for (int i = 0; i < found - 1; ++i) {
        for (int j = 0; j < found - 1 - i; ++j) {
            if (edges[j] > edges[j + 1]) {
                const float t = edges[j];
                edges[j] = edges[j + 1];
                edges[j + 1] = t;
            }
        }
    }

    const float mw = grid->moduleWidth;
    float wf[8];
    int32_t first[8];
    for (int m = 0; m < 8; ++m) {
        wf[m] = (edges[m + 1] - edges[m]) / mw;
        first[m] = RoundWidth(wf[m]);
    }

    int32_t w[8];
    const int32_t cluster = 3 * (row % 3);
    for (double t = 0.0; t < 0.5; t += static_cast<double>(0.033333335f)) {
        int32_t sum = 0;
        for (int m = 0; m < 8; ++m) {
            wf[m] = static_cast<float>(m % 2 == 0 ? wf[m] - t : wf[m] + t);
            w[m] = RoundWidth(wf[m]);
            sum += w[m];
        }
        if (sum == 17 && (w[0] - w[2] + w[4] - w[6] + 9) % 9 == cluster) {
            *pattern = PatternNumber(w);
            return 1;
        }
    }
    *pattern = PatternNumber(first);
    return -1;
}

}  // namespace

int32_t MeasureCodeword(int32_t *profile, int32_t count, const SymbolGrid *grid, int32_t row, int32_t *pattern) {
    return MeasureCodewordAs<true>(profile, count, grid, row, pattern);
}

int32_t MeasureCodewordPlain(int32_t *profile, int32_t count, const SymbolGrid *grid, int32_t row,
                             int32_t *pattern) {
    return MeasureCodewordAs<false>(profile, count, grid, row, pattern);
}

namespace {

// profile[k] for k < count: the sum over rows yFirst..yLast of the horizontal
// difference at linear position y * width + x0 + k, 0 outside the plane.
void CellProfile(const uint8_t *data, int32_t width, int32_t height, int64_t x0, int64_t count, int64_t yFirst,
                 int64_t yLast, int32_t *profile) {
    const int64_t size = static_cast<int64_t>(width) * height;
    const int64_t rows = yLast - yFirst + 1;
    const bool inside = x0 >= 1 && x0 + count <= width && yFirst >= 0 && yLast < height;
#if defined(__SSE2__)
    // The sum of the differences down a column is the column's sum less its
    // left neighbour's: the sums of columns x0 - 1 .. x0 + count - 1, sixteen
    // (with AVX2 thirty-two) at a time in 16-bit lanes (at most 257 rows of
    // 255 fit), the last sixteen ending at the cell's last column.
    if (inside && rows >= 1 && rows <= 257 && count + 1 >= 16) {
        uint16_t sums[kCellProfileSize + 1];
        const int64_t columns = count + 1;
        const uint8_t *top = data + yFirst * width + x0 - 1;
        const __m128i zero = _mm_setzero_si128();
        int64_t c = 0;
#if defined(NXPDF417_MEASURE_WIDE)
        if (columns >= 32 && ReadingWideVectors()) {
            for (; c < columns; c += 32) {
                const int64_t at = c + 32 <= columns ? c : columns - 32;
                ThirtyTwoColumnSums(top + at, width, rows, sums + at);
            }
        }
#endif
        for (; c < columns; c += 16) {
            const int64_t at = c + 16 <= columns ? c : columns - 16;
            const uint8_t *s = top + at;
            __m128i low = zero, high = zero;
            for (int64_t y = 0; y < rows; ++y, s += width) {
                const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(s));
                low = _mm_add_epi16(low, _mm_unpacklo_epi8(v, zero));
                high = _mm_add_epi16(high, _mm_unpackhi_epi8(v, zero));
            }
            _mm_storeu_si128(reinterpret_cast<__m128i *>(sums + at), low);
            _mm_storeu_si128(reinterpret_cast<__m128i *>(sums + at + 8), high);
        }
        int64_t k = 0;
        for (; k + 8 <= count; k += 8) {
            const __m128i right = _mm_loadu_si128(reinterpret_cast<const __m128i *>(sums + k + 1));
            const __m128i left = _mm_loadu_si128(reinterpret_cast<const __m128i *>(sums + k));
            _mm_storeu_si128(reinterpret_cast<__m128i *>(profile + k),
                             _mm_sub_epi32(_mm_unpacklo_epi16(right, zero), _mm_unpacklo_epi16(left, zero)));
            _mm_storeu_si128(reinterpret_cast<__m128i *>(profile + k + 4),
                             _mm_sub_epi32(_mm_unpackhi_epi16(right, zero), _mm_unpackhi_epi16(left, zero)));
        }
        for (; k < count; ++k) profile[k] = static_cast<int32_t>(sums[k + 1]) - sums[k];
        return;
    }
#endif
    if (inside && rows <= INT32_MAX / 255) {
        for (int64_t k = 0; k < count; ++k) profile[k] = 0;
        for (int64_t y = yFirst; y <= yLast; ++y) {
            const uint8_t *s = data + y * width + x0;
            for (int64_t k = 0; k < count; ++k) profile[k] += s[k] - s[k - 1];
        }
        return;
    }
    for (int64_t k = 0; k < count; ++k) {
        int64_t sum = 0;
        for (int64_t y = yFirst; y <= yLast; ++y) {
            const int64_t index = y * width + x0 + k;
            if (InPlane(index, size) && index % width != 0) sum += data[index] - data[index - 1];
        }
        if (sum > INT32_MAX) sum = INT32_MAX;
        if (sum < -INT32_MAX) sum = -INT32_MAX;
        profile[k] = static_cast<int32_t>(sum);
    }
}

}  // namespace

int32_t ExtractPatterns(const uint8_t *data, int32_t width, int32_t height, const int32_t *rowBoundaries,
                        const int32_t *columnStarts, SymbolGrid *grid, int32_t *matrix) {
    int32_t profile[kCellProfileSize];
    return ExtractPatternsIn(data, width, height, rowBoundaries, columnStarts, grid, matrix, profile);
}

int32_t ExtractPatternsIn(const uint8_t *data, int32_t width, int32_t height, const int32_t *rowBoundaries,
                          const int32_t *columnStarts, SymbolGrid *grid, int32_t *matrix, int32_t *profile) {
    const int32_t rows = grid->rows;
    const int32_t columns = grid->columns;
    const int32_t rh = static_cast<int32_t>(grid->rowHeight);
    if (grid->moduleWidth * 17.0f >= 1000.0f) return -1;
    if (rows < 1 || rows > kMaxRows || columns < 2 || columns > kMaxColumns) return -1;

    const int32_t trim = rh > 7 ? 1 : 0;
    int32_t shift = 0;
    int32_t overhang = 0;

    for (int32_t i = 0; i < columns; ++i) {
        for (int32_t j = 0; j < rows; ++j) {
            int32_t &cell = matrix[j * columns + i];
            if (i == 0) {
                cell = StartPatternValue;
                continue;
            }
            if (i == columns - 1) {
                cell = StopPatternValue;
                continue;
            }
            if (j % 4 == 0 && j + 4 < rows) {
                FindCellStart(data, width, height, rowBoundaries[j], rowBoundaries[j + 4], columnStarts[i], grid,
                              &shift, &overhang);
            } else if (j == 0 && rows <= 4) {
                FindCellStart(data, width, height, rowBoundaries[0], rowBoundaries[rows], columnStarts[i], grid,
                              &shift, &overhang);
            }
            const int64_t span = static_cast<int64_t>(columnStarts[i + 1]) - columnStarts[i];
            int64_t count = span - shift + overhang + 1;
            if (count < 0) count = 0;
            if (count > kCellProfileSize) count = kCellProfileSize;
            const int64_t x0 = static_cast<int64_t>(columnStarts[i]) + shift;
            const int64_t yFirst = static_cast<int64_t>(rowBoundaries[j]) + trim;
            const int64_t yLast = static_cast<int64_t>(rowBoundaries[j]) + rh - trim - 1;
            CellProfile(data, width, height, x0, count, yFirst, yLast, profile);
            grid->moduleWidth = static_cast<float>(span) * kOneSeventeenth;
            MeasureCodeword(profile, static_cast<int32_t>(count), grid, j, &cell);
        }
    }
    return 1;
}

int32_t ExtractPatternsPlain(const uint8_t *data, int32_t width, int32_t height, const int32_t *rowBoundaries,
                        const int32_t *columnStarts, SymbolGrid *grid, int32_t *matrix) {
    const int32_t rows = grid->rows;
    const int32_t columns = grid->columns;
    const int32_t rh = static_cast<int32_t>(grid->rowHeight);
    if (grid->moduleWidth * 17.0f >= 1000.0f) return -1;
    if (rows < 1 || rows > kMaxRows || columns < 2 || columns > kMaxColumns) return -1;

    const int64_t size = static_cast<int64_t>(width) * height;
    WorkPtr<int32_t> differences = AllocateWork<int32_t>(static_cast<size_t>(size));
    if (!differences) return -1;
    HorizontalDifference(data, differences.get(), width, height);
    const int32_t *diff = differences.get();

    const int32_t trim = rh > 7 ? 1 : 0;
    int32_t shift = 0;
    int32_t overhang = 0;
    int32_t profile[kCellProfileSize];

    for (int32_t i = 0; i < columns; ++i) {
        for (int32_t j = 0; j < rows; ++j) {
            int32_t &cell = matrix[j * columns + i];
            if (i == 0) {
                cell = StartPatternValue;
                continue;
            }
            if (i == columns - 1) {
                cell = StopPatternValue;
                continue;
            }
            if (j % 4 == 0 && j + 4 < rows) {
                FindCellStartPlain(data, width, height, rowBoundaries[j], rowBoundaries[j + 4], columnStarts[i], grid,
                              &shift, &overhang);
            } else if (j == 0 && rows <= 4) {
                // Three or four rows hold no band of four rows below a
                // further row: one band over the whole symbol instead.
                FindCellStartPlain(data, width, height, rowBoundaries[0], rowBoundaries[rows], columnStarts[i], grid,
                              &shift, &overhang);
            }
            const int64_t span = static_cast<int64_t>(columnStarts[i + 1]) - columnStarts[i];
            int64_t count = span - shift + overhang + 1;
            if (count < 0) count = 0;
            if (count > kCellProfileSize) count = kCellProfileSize;
            const int64_t x0 = static_cast<int64_t>(columnStarts[i]) + shift;
            const int64_t yFirst = static_cast<int64_t>(rowBoundaries[j]) + trim;
            const int64_t yLast = static_cast<int64_t>(rowBoundaries[j]) + rh - trim - 1;
            for (int64_t k = 0; k < count; ++k) {
                int64_t sum = 0;
                for (int64_t y = yFirst; y <= yLast; ++y) {
                    const int64_t index = y * width + x0 + k;
                    if (InPlane(index, size)) sum += diff[index];
                }
                // Only a row height of millions of pixels could leave int32.
                if (sum > INT32_MAX) sum = INT32_MAX;
                if (sum < -INT32_MAX) sum = -INT32_MAX;
                profile[k] = static_cast<int32_t>(sum);
            }
            grid->moduleWidth = static_cast<float>(span) * kOneSeventeenth;
            MeasureCodewordPlain(profile, static_cast<int32_t>(count), grid, j, &cell);
        }
    }
    return 1;
}
