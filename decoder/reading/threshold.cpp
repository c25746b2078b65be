// Dark/light threshold and the dark run tests.
//
// The threshold is Otsu's level over the plane's histogram: the level that
// best separates two classes, with the moments and the best value kept in
// single precision so that ties between empty levels resolve the same way
// every time. A pixel is dark at or below the level. A dark run starts at a
// dark pixel and has at least ten dark pixels among the twelve that begin at
// it in one direction; the top-edge profile records, per pixel column, the
// row where the first downward dark run begins.
//
// The fast forms give the same numbers with less work: the histogram is
// counted in two partial histograms (consecutive samples rarely wait on the
// same counter; thirty-two samples of one level, as paper and the inside of
// a bar give, at once) and merged; the downward and upward run searches go along
// sixteen columns at once (thirty-two where the processor has AVX2), row
// after row, keeping each column's count of dark pixels in the twelve rows
// ahead, the last columns of a plane whose width is no multiple of sixteen
// as part of the last sixteen; the rightward search passes sixteen light
// pixels at a time and counts the dark pixels of the runs from sixteen
// pixels together where they lie inside the row (elsewhere it tests each
// dark one by the plain rule). The plain forms stay beside them for the
// tests.
#include <cstddef>
#include <cstring>

#include "reading/reading.h"
#include "support/byte_vectors.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#include <immintrin.h>
#endif

namespace {

// Otsu's level from the histogram of total samples. The running moment is
// summed twice in the same order, once for the whole and once along the
// levels, rather than kept for every level.
uint8_t OtsuLevel(const uint32_t histogram[256], size_t total) {
    float whole = 0.0f;
    for (int i = 1; i < 256; ++i)
        whole = static_cast<float>(static_cast<double>(whole) +
                                   static_cast<double>(static_cast<int64_t>(i) * histogram[i]));

    const float n = static_cast<float>(total);
    double w0 = 0.0;
    float moment = 0.0f;
    float best = 0.0f;
    int level = 0;
    for (int i = 0; i < 256; ++i) {
        if (i > 0)
            moment = static_cast<float>(static_cast<double>(moment) +
                                        static_cast<double>(static_cast<int64_t>(i) * histogram[i]));
        w0 += histogram[i];
        if (w0 == 0.0 || w0 >= n) continue;
        const double mu0 = moment / w0;
        const float w1 = static_cast<float>(n - w0);
        const double mu1 = static_cast<double>(whole - moment) / w1;
        const double sigma = ((mu1 - mu0) * (mu1 - mu0) * w1) * w0;
        if (sigma > best) {
            best = static_cast<float>(sigma);
            level = i;
        }
    }
    return static_cast<uint8_t>(level == 0 ? 1 : level);
}

}  // namespace

uint8_t OtsuThresholdPlain(const uint8_t *data, int32_t width, int32_t height) {
    if (data == nullptr || width <= 0 || height <= 0) return 1;
    uint32_t histogram[256] = {};
    const size_t total = static_cast<size_t>(width) * static_cast<size_t>(height);
    for (size_t i = 0; i < total; ++i) ++histogram[data[i]];
    return OtsuLevel(histogram, total);
}

uint8_t OtsuThreshold(const uint8_t *data, int32_t width, int32_t height) {
    if (data == nullptr || width <= 0 || height <= 0) return 1;
    uint32_t even[256] = {};
    uint32_t odd[256] = {};
    const size_t total = static_cast<size_t>(width) * static_cast<size_t>(height);
    size_t i = 0;
    for (; i + 32 <= total; i += 32) {
        const uint8_t *d = data + i;
#if defined(__SSE2__)
        // Thirty-two samples of one level (paper, the inside of a bar) are
        // counted at once.
        const __m128i level = _mm_set1_epi8(static_cast<char>(d[0]));
        const __m128i same =
            _mm_and_si128(_mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i *>(d)), level),
                          _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i *>(d + 16)), level));
        if (_mm_movemask_epi8(same) == 0xFFFF) {
            even[d[0]] += 32;
            continue;
        }
#endif
        for (int j = 0; j < 32; j += 2) {
            ++even[d[j]];
            ++odd[d[j + 1]];
        }
    }
    for (; i + 2 <= total; i += 2) {
        ++even[data[i]];
        ++odd[data[i + 1]];
    }
    if (i < total) ++even[data[i]];
    for (int v = 0; v < 256; ++v) even[v] += odd[v];
    return OtsuLevel(even, total);
}

namespace {

// The shared rule of the three run tests: (x, y) dark, and at least ten dark
// pixels among the twelve from (x, y) in steps of (dx, dy), inside the plane.
int32_t IsDarkRun(const uint8_t *data, int32_t width, int32_t height, int32_t x, int32_t y, int dx, int dy,
                  uint8_t threshold) {
    if (data == nullptr || x < 0 || y < 0 || x >= width || y >= height) return 0;
    if (data[static_cast<size_t>(y) * width + x] > threshold) return 0;
    int dark = 0;
    for (int i = 0; i < 12; ++i) {
        const int32_t px = x + dx * i;
        const int32_t py = y + dy * i;
        if (px < 0 || py < 0 || px >= width || py >= height) break;
        if (data[static_cast<size_t>(py) * width + px] <= threshold) ++dark;
    }
    return dark >= 10 ? 1 : 0;
}

}  // namespace

int32_t IsDarkRunRight(const uint8_t *data, int32_t width, int32_t height, int32_t x, int32_t y, uint8_t threshold) {
    return IsDarkRun(data, width, height, x, y, 1, 0, threshold);
}

int32_t IsDarkRunDown(const uint8_t *data, int32_t width, int32_t height, int32_t x, int32_t y, uint8_t threshold) {
    return IsDarkRun(data, width, height, x, y, 0, 1, threshold);
}

int32_t IsDarkRunUp(const uint8_t *data, int32_t width, int32_t height, int32_t x, int32_t y, uint8_t threshold) {
    return IsDarkRun(data, width, height, x, y, 0, -1, threshold);
}

int32_t TopEdgeProfilePlain(const uint8_t *data, int32_t width, int32_t height, int32_t *profile,
                            uint8_t threshold) {
    for (int32_t x = 0; x < width; ++x) profile[x] = -1;
    for (int32_t x = 0; x < width; ++x) {
        for (int32_t y = 0; y < height; ++y) {
            if (IsDarkRunDown(data, width, height, x, y, threshold)) {
                profile[x] = y;
                break;
            }
        }
    }
    return 1;
}

namespace {

inline bool Any(Bytes v) {
    uint64_t half[2];
    std::memcpy(half, &v, sizeof half);
    return (half[0] | half[1]) != 0;
}

// 0xFF in the lanes at or below the threshold.
inline Bytes DarkLanes(const uint8_t *p, Bytes threshold) { return reinterpret_cast<Bytes>(Load(p) <= threshold); }

}  // namespace

void FirstRunsAlongColumns(const uint8_t *data, int32_t width, int32_t height, int32_t x0, uint8_t threshold,
                           bool upward, int32_t *first) {
    for (int l = 0; l < kLanes; ++l) first[l] = -1;
    if (data == nullptr || width < kLanes || height <= 0 || x0 < 0 || x0 > width - kLanes) return;
    // The row met i-th in the direction of the search is at begin + i * step.
    const ptrdiff_t step = upward ? -static_cast<ptrdiff_t>(width) : static_cast<ptrdiff_t>(width);
    const uint8_t *begin =
        data + static_cast<size_t>(upward ? height - 1 : 0) * static_cast<size_t>(width) + static_cast<size_t>(x0);
    const int32_t yStart = upward ? height - 1 : 0;
    const int32_t yStep = upward ? -1 : 1;
#if defined(__SSE2__)
    // A lane is dark when min(sample, level) is the sample; the counts of
    // dark pixels (0..12) compare as signed bytes. The lanes still searched
    // are the set bits of open.
    const __m128i level = _mm_set1_epi8(static_cast<char>(threshold));
    const __m128i nine = _mm_set1_epi8(9);
    auto dark = [&](const uint8_t *p) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
        return _mm_cmpeq_epi8(_mm_min_epu8(v, level), v);
    };
    __m128i count = _mm_setzero_si128();
    for (int32_t i = 0; i < 12 && i < height; ++i) count = _mm_sub_epi8(count, dark(begin + i * step));
    uint32_t open = 0xFFFF;
    const uint8_t *p = begin;
    int32_t i = 0;
    // Rows with a twelfth row ahead inside the plane, then the last ones.
    for (; i + 12 < height; ++i, p += step) {
        const __m128i d = dark(p);
        const uint32_t hit = static_cast<uint32_t>(_mm_movemask_epi8(_mm_and_si128(d, _mm_cmpgt_epi8(count, nine)))) & open;
        if (hit != 0) {
            for (uint32_t m = hit; m != 0; m &= m - 1) first[__builtin_ctz(m)] = yStart + yStep * i;
            open &= ~hit;
            if (open == 0) return;
        }
        count = _mm_sub_epi8(_mm_add_epi8(count, d), dark(p + 12 * step));
    }
    for (; i < height; ++i, p += step) {
        const __m128i d = dark(p);
        const uint32_t hit = static_cast<uint32_t>(_mm_movemask_epi8(_mm_and_si128(d, _mm_cmpgt_epi8(count, nine)))) & open;
        if (hit != 0) {
            for (uint32_t m = hit; m != 0; m &= m - 1) first[__builtin_ctz(m)] = yStart + yStep * i;
            open &= ~hit;
            if (open == 0) return;
        }
        count = _mm_add_epi8(count, d);
    }
#else
    const Bytes level = Bytes{} + threshold;
    auto rowAt = [&](int32_t i) { return begin + i * step; };
    // Per column, the dark pixels among the twelve rows from row i on (those
    // inside the plane): subtracting a dark lane (0xFF) adds one.
    Bytes count{};
    for (int32_t i = 0; i < 12 && i < height; ++i) count -= DarkLanes(rowAt(i), level);
    const Bytes nine = Bytes{} + static_cast<uint8_t>(9);
    Bytes open = Bytes{} + static_cast<uint8_t>(0xFF);
    for (int32_t i = 0; i < height; ++i) {
        const Bytes dark = DarkLanes(rowAt(i), level);
        const Bytes hit = dark & reinterpret_cast<Bytes>(count > nine) & open;
        if (Any(hit)) {
            for (int l = 0; l < kLanes; ++l) {
                if (hit[l] != 0) first[l] = yStart + yStep * i;
            }
            open &= ~hit;
            if (!Any(open)) return;
        }
        count += dark;
        if (i + 12 < height) count -= DarkLanes(rowAt(i + 12), level);
    }
#endif
}

namespace {

thread_local int narrowReadingForTesting = 0;

#if defined(__SSE2__) && (defined(__x86_64__) || defined(__i386__))
// 0xFF in the lanes of the 32 samples at p at or below level.
__attribute__((target("avx2"))) inline __m256i DarkWide(const uint8_t *p, __m256i level) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p));
    return _mm256_cmpeq_epi8(_mm256_min_epu8(v, level), v);
}

// The downward or upward search along thirty-two columns at once, as
// FirstRunsAlongColumns does along sixteen (x0 + 32 <= width).
__attribute__((target("avx2"))) void FirstRunsAlongColumnsWide(const uint8_t *data, int32_t width, int32_t height,
                                                               int32_t x0, uint8_t threshold, bool upward,
                                                               int32_t *first) {
    for (int l = 0; l < 32; ++l) first[l] = -1;
    const ptrdiff_t step = upward ? -static_cast<ptrdiff_t>(width) : static_cast<ptrdiff_t>(width);
    const uint8_t *begin =
        data + static_cast<size_t>(upward ? height - 1 : 0) * static_cast<size_t>(width) + static_cast<size_t>(x0);
    const int32_t yStart = upward ? height - 1 : 0;
    const int32_t yStep = upward ? -1 : 1;
    const __m256i level = _mm256_set1_epi8(static_cast<char>(threshold));
    const __m256i nine = _mm256_set1_epi8(9);
    __m256i count = _mm256_setzero_si256();
    for (int32_t i = 0; i < 12 && i < height; ++i) count = _mm256_sub_epi8(count, DarkWide(begin + i * step, level));
    uint32_t open = 0xFFFFFFFFu;
    const uint8_t *p = begin;
    int32_t i = 0;
    for (; i + 12 < height; ++i, p += step) {
        const __m256i d = DarkWide(p, level);
        const uint32_t hit =
            static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_and_si256(d, _mm256_cmpgt_epi8(count, nine)))) & open;
        if (hit != 0) {
            for (uint32_t m = hit; m != 0; m &= m - 1) first[__builtin_ctz(m)] = yStart + yStep * i;
            open &= ~hit;
            if (open == 0) return;
        }
        count = _mm256_sub_epi8(_mm256_add_epi8(count, d), DarkWide(p + 12 * step, level));
    }
    for (; i < height; ++i, p += step) {
        const __m256i d = DarkWide(p, level);
        const uint32_t hit =
            static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_and_si256(d, _mm256_cmpgt_epi8(count, nine)))) & open;
        if (hit != 0) {
            for (uint32_t m = hit; m != 0; m &= m - 1) first[__builtin_ctz(m)] = yStart + yStep * i;
            open &= ~hit;
            if (open == 0) return;
        }
        count = _mm256_add_epi8(count, d);
    }
}
#define NXPDF417_READING_WIDE 1
#endif

}  // namespace

NarrowReadingVectorsForTesting::NarrowReadingVectorsForTesting() { ++narrowReadingForTesting; }

NarrowReadingVectorsForTesting::~NarrowReadingVectorsForTesting() { --narrowReadingForTesting; }

bool ReadingWideVectors() {
#if defined(NXPDF417_READING_WIDE)
    // The processor's features are read when the library is loaded.
    return __builtin_cpu_supports("avx2") && narrowReadingForTesting == 0;
#else
    return false;
#endif
}

void FirstRunsAcrossPlane(const uint8_t *data, int32_t width, int32_t height, uint8_t threshold, bool upward,
                          int32_t *first) {
    int32_t x = 0;
#if defined(NXPDF417_READING_WIDE)
    if (data != nullptr && height > 0 && ReadingWideVectors()) {
        for (; x + 32 <= width; x += 32) FirstRunsAlongColumnsWide(data, width, height, x, threshold, upward, first + x);
    }
#endif
    for (; x + kLanes <= width; x += kLanes) FirstRunsAlongColumns(data, width, height, x, threshold, upward, first + x);
    if (x == width) return;
    if (width >= kLanes) {
        // The last sixteen columns, of which the first were searched already:
        // each column's search is its own.
        int32_t last[kLanes];
        FirstRunsAlongColumns(data, width, height, width - kLanes, threshold, upward, last);
        for (; x < width; ++x) first[x] = last[x - (width - kLanes)];
        return;
    }
    for (; x < width; ++x) {
        first[x] = -1;
        if (upward) {
            for (int32_t y = height - 1; y >= 0; --y) {
                if (IsDarkRunUp(data, width, height, x, y, threshold)) {
                    first[x] = y;
                    break;
                }
            }
        } else {
            for (int32_t y = 0; y < height; ++y) {
                if (IsDarkRunDown(data, width, height, x, y, threshold)) {
                    first[x] = y;
                    break;
                }
            }
        }
    }
}

int32_t FirstRunRight(const uint8_t *data, int32_t width, int32_t height, int32_t y, uint8_t threshold) {
    if (data == nullptr || y < 0 || y >= height || width <= 0) return -1;
    const uint8_t *row = data + static_cast<size_t>(y) * static_cast<size_t>(width);
#if !defined(__SSE2__)
    const Bytes level = Bytes{} + threshold;
#endif
    int32_t x = 0;
    for (; x + kLanes <= width; x += kLanes) {
#if defined(__SSE2__)
        const __m128i t = _mm_set1_epi8(static_cast<char>(threshold));
        auto dark = [&](const uint8_t *p) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
            return _mm_cmpeq_epi8(_mm_min_epu8(v, t), v);
        };
        const __m128i first = dark(row + x);
        if (_mm_movemask_epi8(first) == 0) continue;
        if (x + kLanes + 11 <= width) {
            // The twelve pixels from each of the sixteen lie inside the row:
            // their dark counts, sixteen at a time.
            __m128i count = _mm_sub_epi8(_mm_setzero_si128(), first);
            for (int32_t i = 1; i < 12; ++i) count = _mm_sub_epi8(count, dark(row + x + i));
            const int hits = _mm_movemask_epi8(_mm_and_si128(first, _mm_cmpgt_epi8(count, _mm_set1_epi8(9))));
            if (hits != 0) return x + __builtin_ctz(static_cast<unsigned>(hits));
            continue;
        }
#else
        if (!Any(DarkLanes(row + x, level))) continue;
#endif
        for (int32_t k = x; k < x + kLanes; ++k) {
            if (row[k] <= threshold && IsDarkRunRight(data, width, height, k, y, threshold)) return k;
        }
    }
    for (; x < width; ++x) {
        if (IsDarkRunRight(data, width, height, x, y, threshold)) return x;
    }
    return -1;
}

int32_t TopEdgeProfile(const uint8_t *data, int32_t width, int32_t height, int32_t *profile, uint8_t threshold) {
    FirstRunsAcrossPlane(data, width, height, threshold, false, profile);
    return 1;
}
