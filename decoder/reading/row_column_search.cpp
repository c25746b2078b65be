// Row and column search.
//
// Rows: the row profile (per pixel row, how much the rows above and below
// differ) peaks at the borders between symbol rows. Peaks are collected
// above a level that moves through a schedule, with a spacing tolerance that
// widens step by step, until the peaks are evenly spaced and the first and
// last lie on the symbol's top and bottom. Columns: the signed column
// profile (light-to-dark steps going right, summed down the plane) peaks at
// the start and stop pattern bars and at every codeword's first bar, one
// codeword (17 modules) apart; a falling level is searched for peaks with
// that spacing. When no level gives a plausible column count, the count is
// estimated from the module width of the start pattern; a caller that knows
// the count (from the row indicators of a first reading) has the columns
// spread evenly across the symbol instead. The accepted grid's positions are
// then refined locally.
//
// Both profiles treat pixels outside the plane as white. The row profile
// sums absolute differences sixteen pixels at a time; the column profile is
// the difference of the column sums two columns apart, the sums taken row
// after row sixteen columns at a time (both thirty-two with AVX2). The plain
// forms, pixel by pixel, stay beside them for the tests.
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#include <immintrin.h>
#endif

#include "support/error_message.h"
#include "support/work_memory.h"
#include "reading/reading.h"
#include "support/byte_vectors.h"

namespace {

// trunc(v), held to the int32 range (NaN gives 0).
int32_t TruncClamped(double v) {
    if (!(v > -2147483648.0)) return v != v ? 0 : INT32_MIN;
    if (!(v < 2147483647.0)) return INT32_MAX;
    return static_cast<int32_t>(v);
}

int32_t Saturate(int64_t v) {
    if (v > INT32_MAX) return INT32_MAX;
    if (v < -INT32_MAX) return -INT32_MAX;
    return static_cast<int32_t>(v);
}

inline int Sample(const uint8_t *data, int32_t width, int32_t height, int64_t x, int64_t y) {
    if (x < 0 || y < 0 || x >= width || y >= height) return 255;
    return data[static_cast<size_t>(y) * width + static_cast<size_t>(x)];
}

// The scanned range of a profile of n samples around lo..hi, and the
// largest sample in it.
struct ScanRange {
    int32_t start;
    int32_t end;
    int32_t max;
    size_t listSize;  // enough entries for every peak one scan can find
};

ScanRange MakeRange(const int32_t *profile, int32_t n, int32_t lo, int32_t hi) {
    ScanRange r;
    r.start = lo - 3 <= 0 ? 0 : lo - 3;
    r.end = hi + 3 < n - 1 ? hi + 3 : n - 1;
    r.max = 0;
    for (int32_t i = r.start; i < r.end; ++i) {
        if (profile[i] > r.max) r.max = profile[i];
    }
    const int64_t span = std::llabs(static_cast<int64_t>(r.end) - r.start + 1);
    r.listSize = span < 1 ? 1 : static_cast<size_t>(span);
    return r;
}

int32_t LevelStep(int32_t max) {
    int32_t step = static_cast<int32_t>(0.01 * max);
    return step < 2 ? 2 : step;
}

// One scan of the row profile at level: the peaks' positions and their count.
int32_t ScanRowPeaks(const int32_t *v, int32_t n, int32_t start, int32_t end, int32_t level, float tolerance,
                     float *peaks) {
    int32_t count = 0;
    int32_t i = start;
    while (i < end) {
        if (v[i] <= level) {
            ++i;
            continue;
        }
        int64_t weight = v[i];
        float moment = static_cast<float>(static_cast<double>(static_cast<int64_t>(v[i]) * i));
        int32_t j = i + 1;
        for (; j < n; ++j) {
            weight += v[j];
            moment = static_cast<float>(moment + static_cast<double>(static_cast<int64_t>(v[j]) * j));
            if (v[j] > level) continue;
            // A dip of one sample inside a peak is bridged once the
            // tolerance is wide.
            if (tolerance > 4.0f && j + 1 < n && v[j + 1] > level) continue;
            break;
        }
        const float centre = weight != 0 ? moment / static_cast<float>(weight) : static_cast<float>(i);
        peaks[count++] = static_cast<float>(TruncClamped(centre + 0.5));
        i = j + 1;
        if (j >= n) break;
    }
    return count;
}

// One scan of the column profile at level (the opening sample weighs twice).
int32_t ScanColumnPeaks(const int32_t *h, int32_t n, int32_t start, int32_t end, int32_t level, float *peaks) {
    int32_t count = 0;
    int32_t i = start;
    while (i < end) {
        if (h[i] <= level) {
            ++i;
            continue;
        }
        int64_t weight = h[i];
        float moment = static_cast<float>(static_cast<double>(static_cast<int64_t>(h[i]) * i));
        int32_t j = i;
        for (; j < n && h[j] > level; ++j) {
            weight += h[j];
            moment = static_cast<float>(moment + static_cast<double>(static_cast<int64_t>(h[j]) * j));
        }
        peaks[count++] = weight != 0 ? moment / static_cast<float>(weight) : static_cast<float>(i);
        i = j + 1;
    }
    return count;
}

}  // namespace

void RowDifferenceProfilePlain(const uint8_t *data, int32_t width, int32_t height, int32_t *profile) {
    for (int32_t y = 0; y < height; ++y) {
        int64_t sum = 0;
        for (int32_t x = 0; x < width; ++x) {
            sum += std::abs(Sample(data, width, height, x, y + 1) - Sample(data, width, height, x, y - 1));
        }
        profile[y] = Saturate(sum);
    }
}

void ColumnStepProfilePlain(const uint8_t *data, int32_t width, int32_t height, int32_t *profile) {
    for (int32_t x = 0; x < width; ++x) {
        int64_t sum = 0;
        for (int32_t y = 0; y < height; ++y) {
            sum += Sample(data, width, height, x - 1, y) - Sample(data, width, height, x + 1, y);
        }
        profile[x] = Saturate(sum);
    }
}

#if defined(__SSE2__)
namespace {

// The absolute differences of n >= 16 samples of a and of b (null: white),
// sixteen at a time; the last samples as the sixteen that end the row, the
// lanes counted already cleared in both.
template <bool kWhiteA, bool kWhiteB>
int64_t SumOfAbsoluteDifferencesSse2(const uint8_t *a, const uint8_t *b, size_t n) {
    const __m128i white = _mm_set1_epi8(static_cast<char>(0xFF));
    auto load = [&](const uint8_t *row, bool isWhite, size_t x) {
        return isWhite ? white : _mm_loadu_si128(reinterpret_cast<const __m128i *>(row + x));
    };
    __m128i acc = _mm_setzero_si128();
    size_t k = 0;
    for (; k + 16 <= n; k += 16) acc = _mm_add_epi64(acc, _mm_sad_epu8(load(a, kWhiteA, k), load(b, kWhiteB, k)));
    if (k < n) {
        alignas(16) static constexpr uint8_t kTailMask[32] = {
            0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,
            0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
        // Lanes 16 - (n - k) .. 15 of the last sixteen are new.
        const __m128i keep = _mm_loadu_si128(reinterpret_cast<const __m128i *>(kTailMask + (n - k)));
        acc = _mm_add_epi64(acc, _mm_sad_epu8(_mm_and_si128(keep, load(a, kWhiteA, n - 16)),
                                              _mm_and_si128(keep, load(b, kWhiteB, n - 16))));
    }
    uint64_t halves[2];
    std::memcpy(halves, &acc, sizeof halves);
    return static_cast<int64_t>(halves[0] + halves[1]);
}

}  // namespace
#endif

int64_t SumOfAbsoluteDifferences(const uint8_t *a, const uint8_t *b, size_t n) {
#if defined(__SSE2__)
    if (n >= 16) {
        if (a != nullptr && b != nullptr) return SumOfAbsoluteDifferencesSse2<false, false>(a, b, n);
        if (a != nullptr) return SumOfAbsoluteDifferencesSse2<false, true>(a, b, n);
        if (b != nullptr) return SumOfAbsoluteDifferencesSse2<true, false>(a, b, n);
        return 0;
    }
#endif
    // A white row stands in for a missing one, piece by piece.
    uint8_t whiteRow[256];
    if (a == nullptr || b == nullptr) std::memset(whiteRow, 255, sizeof whiteRow);
    int64_t sum = 0;
    size_t x = 0;
    while (x < n) {
        const size_t m = n - x < sizeof whiteRow ? n - x : sizeof whiteRow;
        const uint8_t *pa = a ? a + x : whiteRow;
        const uint8_t *pb = b ? b + x : whiteRow;
        for (size_t k = 0; k < m; ++k) sum += std::abs(static_cast<int>(pa[k]) - static_cast<int>(pb[k]));
        x += m;
    }
    return sum;
}

#if defined(__SSE2__) && (defined(__x86_64__) || defined(__i386__))
namespace {

// SumOfAbsoluteDifferences of two rows (neither null, n >= 32), thirty-two
// samples at a time, the last ones as the thirty-two that end the rows with
// the lanes counted already cleared.
__attribute__((target("avx2"))) int64_t SumOfAbsoluteDifferencesWide(const uint8_t *a, const uint8_t *b, size_t n) {
    __m256i acc = _mm256_setzero_si256();
    size_t k = 0;
    for (; k + 32 <= n; k += 32) {
        acc = _mm256_add_epi64(acc, _mm256_sad_epu8(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(a + k)),
                                                    _mm256_loadu_si256(reinterpret_cast<const __m256i *>(b + k))));
    }
    if (k < n) {
        alignas(32) static constexpr uint8_t kTailMask[64] = {
            0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,
            0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,
            0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
            0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
        // Lanes 32 - (n - k) .. 31 of the last thirty-two are new.
        const __m256i keep = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(kTailMask + (n - k)));
        const __m256i va = _mm256_and_si256(keep, _mm256_loadu_si256(reinterpret_cast<const __m256i *>(a + n - 32)));
        const __m256i vb = _mm256_and_si256(keep, _mm256_loadu_si256(reinterpret_cast<const __m256i *>(b + n - 32)));
        acc = _mm256_add_epi64(acc, _mm256_sad_epu8(va, vb));
    }
    uint64_t quarters[4];
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(quarters), acc);
    return static_cast<int64_t>(quarters[0] + quarters[1] + quarters[2] + quarters[3]);
}

}  // namespace
#define NXPDF417_SAD_WIDE 1
#endif

void RowDifferenceProfile(const uint8_t *data, int32_t width, int32_t height, int32_t *profile) {
    if (width <= 0 || height <= 0) return;
    const size_t w = static_cast<size_t>(width);
#if defined(NXPDF417_SAD_WIDE)
    if (w >= 32 && height >= 3 && ReadingWideVectors()) {
        // The first and last rows have a white neighbour.
        profile[0] = Saturate(SumOfAbsoluteDifferences(data + w, nullptr, w));
        for (int32_t y = 1; y + 1 < height; ++y) {
            const uint8_t *above = data + static_cast<size_t>(y - 1) * w;
            profile[y] = Saturate(SumOfAbsoluteDifferencesWide(above + 2 * w, above, w));
        }
        profile[height - 1] = Saturate(SumOfAbsoluteDifferences(nullptr, data + static_cast<size_t>(height - 2) * w, w));
        return;
    }
#endif
    for (int32_t y = 0; y < height; ++y) {
        const uint8_t *below = y + 1 < height ? data + static_cast<size_t>(y + 1) * w : nullptr;
        const uint8_t *above = y >= 1 ? data + static_cast<size_t>(y - 1) * w : nullptr;
        profile[y] = Saturate(SumOfAbsoluteDifferences(below, above, w));
    }
}

#if defined(__SSE2__) && (defined(__x86_64__) || defined(__i386__))
namespace {

// out[0..31]: the sums of the 32 columns from data + x down height rows of
// w samples (height below 8 421 505), in 16-bit lanes 257 rows at a time.
__attribute__((target("avx2"))) void ThirtyTwoColumnSums(const uint8_t *data, size_t w, int32_t height, size_t x,
                                                         int32_t *out) {
    const __m256i zero = _mm256_setzero_si256();
    // Lanes of low: columns 0..7 and 16..23; of high: 8..15 and 24..31.
    __m256i t0 = zero, t1 = zero, t2 = zero, t3 = zero;
    const uint8_t *p = data + x;
    for (int32_t y0 = 0; y0 < height; y0 += 257) {
        const int32_t y1 = height - y0 < 257 ? height : y0 + 257;
        __m256i low = zero, high = zero;
        for (int32_t y = y0; y < y1; ++y, p += w) {
            const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p));
            low = _mm256_add_epi16(low, _mm256_unpacklo_epi8(v, zero));
            high = _mm256_add_epi16(high, _mm256_unpackhi_epi8(v, zero));
        }
        t0 = _mm256_add_epi32(t0, _mm256_cvtepu16_epi32(_mm256_castsi256_si128(low)));
        t1 = _mm256_add_epi32(t1, _mm256_cvtepu16_epi32(_mm256_castsi256_si128(high)));
        t2 = _mm256_add_epi32(t2, _mm256_cvtepu16_epi32(_mm256_extracti128_si256(low, 1)));
        t3 = _mm256_add_epi32(t3, _mm256_cvtepu16_epi32(_mm256_extracti128_si256(high, 1)));
    }
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(out), t0);
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(out + 8), t1);
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(out + 16), t2);
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(out + 24), t3);
}

}  // namespace
#define NXPDF417_COLUMN_SUMS_WIDE 1
#endif

void ColumnStepProfile(const uint8_t *data, int32_t width, int32_t height, int32_t *profile, int32_t *columnSums) {
    if (width <= 0 || height <= 0) return;
    // Column sums stay inside int32 up to 8 421 504 rows.
    if (height > INT32_MAX / 255) {
        ColumnStepProfilePlain(data, width, height, profile);
        return;
    }
    const size_t w = static_cast<size_t>(width);
    for (size_t x = 0; x < w; ++x) columnSums[x] = 0;
    // Sixteen columns at a time, in 16-bit sums over at most 257 rows, then
    // added to the full sums.
    typedef uint16_t Words __attribute__((vector_size(32)));
    typedef int32_t Ints __attribute__((vector_size(64)));
    size_t x0 = 0;
#if defined(__SSE2__)
    // The same sums in SSE2 words; the columns past the last whole sixteen
    // as part of the sixteen that end the row.
    auto sixteen = [&](size_t x, int32_t *out) {
        const __m128i zero = _mm_setzero_si128();
        __m128i t0 = zero, t1 = zero, t2 = zero, t3 = zero;
        const uint8_t *p = data + x;
        for (int32_t y0 = 0; y0 < height; y0 += 257) {
            const int32_t y1 = height - y0 < 257 ? height : y0 + 257;
            __m128i low = zero, high = zero;
            for (int32_t y = y0; y < y1; ++y, p += w) {
                const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
                low = _mm_add_epi16(low, _mm_unpacklo_epi8(v, zero));
                high = _mm_add_epi16(high, _mm_unpackhi_epi8(v, zero));
            }
            t0 = _mm_add_epi32(t0, _mm_unpacklo_epi16(low, zero));
            t1 = _mm_add_epi32(t1, _mm_unpackhi_epi16(low, zero));
            t2 = _mm_add_epi32(t2, _mm_unpacklo_epi16(high, zero));
            t3 = _mm_add_epi32(t3, _mm_unpackhi_epi16(high, zero));
        }
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out), t0);
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out + 4), t1);
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out + 8), t2);
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out + 12), t3);
    };
#if defined(NXPDF417_COLUMN_SUMS_WIDE)
    if (ReadingWideVectors()) {
        for (; x0 + 32 <= w; x0 += 32) ThirtyTwoColumnSums(data, w, height, x0, columnSums + x0);
    }
#endif
    for (; x0 + kLanes <= w; x0 += kLanes) sixteen(x0, columnSums + x0);
    if (x0 < w && w >= static_cast<size_t>(kLanes)) {
        int32_t last[kLanes];
        sixteen(w - kLanes, last);
        for (; x0 < w; ++x0) columnSums[x0] = last[x0 - (w - kLanes)];
    }
#endif
    for (; x0 + kLanes <= w; x0 += kLanes) {
        Ints total{};
        for (int32_t y0 = 0; y0 < height; y0 += 257) {
            const int32_t y1 = height - y0 < 257 ? height : y0 + 257;
            Words part{};
            for (int32_t y = y0; y < y1; ++y) {
                part += __builtin_convertvector(Load(data + static_cast<size_t>(y) * w + x0), Words);
            }
            total += __builtin_convertvector(part, Ints);
        }
        std::memcpy(columnSums + x0, &total, sizeof total);
    }
    for (int32_t y = 0; y < height && x0 < w; ++y) {
        const uint8_t *row = data + static_cast<size_t>(y) * w;
        for (size_t x = x0; x < w; ++x) columnSums[x] += row[x];
    }
    const int64_t white = static_cast<int64_t>(255) * height;
    for (int32_t x = 0; x < width; ++x) {
        const int64_t leftSum = x >= 1 ? columnSums[x - 1] : white;
        const int64_t rightSum = x + 1 < width ? columnSums[x + 1] : white;
        profile[x] = Saturate(leftSum - rightSum);
    }
}

int32_t EvenlySpaced(const float *positions, float tolerance, int32_t count) {
    if (count < 4) return 0;
    const float d = positions[1] - positions[0];
    for (int32_t k = 1; k < count; ++k) {
        if (!(std::fabs(positions[k] - positions[k - 1] - d) < tolerance)) return 0;
    }
    return 1;
}

int32_t ColumnSpacingValid(const float *positions, float tolerance, int32_t count, const SymbolGrid *grid) {
    const float *p = positions;
    if (grid->truncated == 0) {
        if (count < 12) return 0;
        const float d = p[4] - p[0];
        if (!(std::fabs(p[count - 1] - p[count - 5] - d) <= tolerance)) return 0;
        for (int32_t k = 5; k <= count - 5; ++k) {
            if (!(std::fabs(p[k] - p[k - 1] - d) <= tolerance)) return 0;
        }
        return 1;
    }
    if (count < 8) return 0;
    const float d = p[4] - p[0];
    for (int32_t k = 5; k <= count - 1; ++k) {
        if (!(std::fabs(p[k] - p[k - 1] - d) <= tolerance)) return 0;
    }
    return 1;
}

void FindRowBoundaries(const int32_t *profile, int32_t height, int32_t top, int32_t bottom, SymbolGrid *grid,
                       int32_t *rowBoundaries, int32_t capacity, RowSchedule schedule) {
    const ScanRange range = MakeRange(profile, height, top, bottom);
    const int32_t max = range.max;
    const int32_t step = LevelStep(max);
    WorkPtr<float> peaks = AllocateWork<float>(range.listSize);
    if (!peaks) {
        grid->rows = -1;
        return;
    }
    const bool rising = schedule == RowSchedule::Rising;
    const double ceiling = 0.6 * max;

    int32_t count = 0;
    bool passed = false;
    int32_t level = 0;
    for (float tolerance = 1.0f; tolerance < 15.0f && !passed; tolerance += 1.0f) {
        level = rising ? static_cast<int32_t>(0.15 * max) : static_cast<int32_t>(ceiling);
        while (rising ? level <= ceiling : level > 0) {
            count = ScanRowPeaks(profile, height, range.start, range.end, level, tolerance, peaks.get());
            grid->rows = count;
            const float *p = peaks.get();
            if (count >= 4 && EvenlySpaced(p, tolerance, count) && std::fabs(p[0] - top) <= 1.5f &&
                std::fabs(p[count - 1] - 1.0f - bottom) <= 1.5f) {
                passed = true;
                break;
            }
            level = rising ? level + step : level - step;
        }
    }

    const int32_t stored = count < capacity ? count : capacity;
    for (int32_t k = 0; k < stored; ++k) rowBoundaries[k] = TruncClamped(peaks[k] + 0.5);
    grid->rows = count - 1;
    // A pass at exactly 0.6 * max is outside the rising schedule's bound.
    const bool inside = rising ? level < ceiling : level > 0;
    if (!passed || !inside) grid->rows = -1;
    if (count > capacity) {
        ShowErrorMessage("too many rows");
        grid->rows = -1;
    }
}

void FindColumnStarts(const int32_t *profile, int32_t width, int32_t left, int32_t right, SymbolGrid *grid,
                      int32_t *columnStarts, int32_t capacity) {
    const ScanRange range = MakeRange(profile, width, left, right);
    const int32_t step = LevelStep(range.max);
    WorkPtr<float> peaks = AllocateWork<float>(range.listSize);
    if (!peaks) {
        grid->columns = -1;
        return;
    }
    int32_t count = 0;
    int32_t level = static_cast<int32_t>(0.95 * range.max);
    bool scanned = false;
    while (level > 0) {
        scanned = true;
        count = ScanColumnPeaks(profile, width, range.start, range.end, level, peaks.get());
        grid->columns = count;
        if (ColumnSpacingValid(peaks.get(), 5.0f, count, grid) && std::fabs(peaks[0] - left) <= 1.5f) break;
        level -= step;
    }
    if (!scanned) {
        grid->columns = -1;
        return;
    }

    const float *p = peaks.get();
    int32_t columns = grid->truncated == 0 ? count - 7 : count - 3;
    if (columns > 0) {
        const int32_t stored = columns < capacity ? columns : capacity;
        if (stored > 0) columnStarts[0] = TruncClamped(p[0] + 0.5);
        for (int32_t k = 1; k < stored; ++k) columnStarts[k] = TruncClamped(p[k + 3] + 0.5);
        if (columns > capacity) {
            ShowErrorMessage("too many cols");
            columns = -1;
        }
    }
    if (level <= 0) columns = -1;
    grid->columns = columns;
}

void EstimateColumnStarts(const int32_t *profile, int32_t width, int32_t left, int32_t right, SymbolGrid *grid,
                          int32_t *columnStarts, int32_t capacity) {
    const ScanRange range = MakeRange(profile, width, left, right);
    const int32_t level = static_cast<int32_t>(0.5 * range.max);
    const int32_t *h = profile;

    float p[5];
    int found = 0;
    int32_t i = range.start;
    while (i < range.end && found < 5) {
        if (h[i] <= level) {
            ++i;
            continue;
        }
        int64_t weight = h[i];
        float moment = static_cast<float>(static_cast<double>(static_cast<int64_t>(h[i]) * i));
        int32_t j = i + 1;
        if (j < width) {
            weight += h[j];
            moment = static_cast<float>(moment + static_cast<double>(static_cast<int64_t>(h[j]) * j));
            ++j;
            for (; j < width && h[j] > level; ++j) {
                weight += h[j];
                moment = static_cast<float>(moment + static_cast<double>(static_cast<int64_t>(h[j]) * j));
            }
        }
        p[found++] = weight != 0 ? moment / static_cast<float>(weight) : static_cast<float>(i);
        i = j + 1;
    }
    // Without the start pattern's four bars and the next column's first bar
    // there is no module width to estimate from: no grid.
    if (found < 5) {
        grid->columns = -1;
        return;
    }

    grid->moduleWidth = (p[4] - p[0]) * 0.05882353f;
    if (!(grid->moduleWidth > 0.0f)) {
        grid->columns = -1;
        return;
    }
    const float modules = static_cast<float>(right - left + 1) / grid->moduleWidth;
    const double estimate = grid->truncated == 0 ? (modules - 1.0) * 0.058823529411764705 + 0.5
                                                 : (modules + 16.0) * 0.058823529411764705 + 0.5;
    int32_t columns = TruncClamped(estimate);
    grid->columns = columns;
    if (columns <= 0) return;
    const int32_t stored = columns < capacity ? columns : capacity;
    for (int32_t k = 0; k < stored; ++k) {
        columnStarts[k] = TruncClamped(left + static_cast<double>(grid->moduleWidth * static_cast<float>(k) * 17.0f) +
                                       0.5);
    }
    if (columns > capacity) {
        ShowErrorMessage("too many cols");
        grid->columns = -1;
    }
}

int32_t FindRowsAndColumns(const uint8_t *data, int32_t width, int32_t height, int32_t left, int32_t top,
                           int32_t right, int32_t bottom, SymbolGrid *grid, int32_t *rowBoundaries,
                           int32_t *columnStarts, int32_t capacity, int32_t forcedColumns) {
    const int32_t longest = width > height ? width : height;
    // The profile, then the column sums.
    WorkPtr<int32_t> buffer =
        AllocateWork<int32_t>(longest > 0 && width > 0 ? static_cast<size_t>(longest) + static_cast<size_t>(width) : 0);
    if (!buffer) {
        ShowErrorMessage("mem alloc error for project");
        return -1;
    }
    int32_t *profile = buffer.get();

    RowDifferenceProfile(data, width, height, profile);
    FindRowBoundaries(profile, height, top, bottom, grid, rowBoundaries, capacity, RowSchedule::Rising);
    if (grid->rows < 1 || static_cast<int64_t>(bottom) - top + 1 < 3 * static_cast<int64_t>(grid->rows)) {
        FindRowBoundaries(profile, height, top, bottom, grid, rowBoundaries, capacity, RowSchedule::Falling);
    }

    ColumnStepProfile(data, width, height, profile, buffer.get() + longest);
    const int32_t truncated = grid->truncated;
    RefineMode mode = RefineMode::Guided;
    if (forcedColumns > 0) {
        // The count the row indicators give: each start the strongest step
        // of the profile within three modules of where the spacing so far
        // puts it, the spacing following the last two starts (columns that
        // narrow towards one side, as on a curved label).
        grid->columns = forcedColumns;
        const double module = truncated == 0 ? (static_cast<double>(right) - left + 1) / (17.0 * forcedColumns + 1)
                                             : (static_cast<double>(right) - left + 1) / (17.0 * forcedColumns - 16);
        const int32_t stored = forcedColumns < capacity ? forcedColumns : capacity;
        const double even = 17.0 * module;
        const int32_t reach = static_cast<int32_t>(3.0 * module) + 1;
        double spacing = even;
        if (stored > 0) columnStarts[0] = left;
        for (int32_t k = 1; k < stored; ++k) {
            const int32_t expected = TruncClamped(columnStarts[k - 1] + spacing + 0.5);
            int32_t best = expected;
            for (int32_t x = expected - reach; x <= expected + reach; ++x) {
                if (x < 0 || x >= width) continue;
                if (best < 0 || best >= width || profile[x] > profile[best]) best = x;
            }
            if (best < 0 || best >= width || profile[best] <= 0) best = expected;
            columnStarts[k] = best;
            if (k >= 2) {
                const double seen = static_cast<double>(best) - columnStarts[k - 1];
                spacing = seen < 0.75 * even ? 0.75 * even : seen > 1.25 * even ? 1.25 * even : seen;
            }
        }
        if (forcedColumns > capacity) grid->columns = -1;
    } else {
        FindColumnStarts(profile, width, left, right, grid, columnStarts, capacity);
    }
    if (forcedColumns <= 0 && (grid->columns < 5 - truncated || grid->columns > 34 - truncated)) {
        EstimateColumnStarts(profile, width, left, right, grid, columnStarts, capacity);
        mode = RefineMode::Chained;
    }

    if (grid->columns < 5 - truncated || grid->columns > 34 - truncated || grid->rows < 3 || grid->rows > 90) {
        return -1;
    }
    const double pixelsWide = static_cast<double>(right) - left + 1;
    grid->rowHeight = static_cast<float>((static_cast<double>(bottom) - top + 1) / grid->rows);
    grid->moduleWidth = static_cast<float>(
        truncated == 0 ? pixelsWide / (17.0 * grid->columns + 1) : pixelsWide / (17.0 * grid->columns - 16));
    buffer.reset();
    RefineColumnStarts(data, width, height, left, top, grid, columnStarts, mode);
    RefineRowBoundaries(data, width, height, left, top, grid, rowBoundaries);
    return 1;
}
