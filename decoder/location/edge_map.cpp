// Edge map: the one-pixel ring of boundary pixels around every dark region.
//
// A two-level plane needs no background estimate: a pixel is a boundary pixel
// when 4c - up - down - left - right is negative. A grey plane is first
// smoothed into a background estimate by a first-order recursive filter run
// left to right, right to left, top to bottom and bottom to top; each step
// adds factor * difference (a 512-entry table) to the smoothed neighbour and
// truncates. With the location's factor 0.1 that step is an integer quotient,
// worked sixteen pixels at a time (thirty-two where the processor has
// 256-bit vectors): as many rows side by side along the rows (each block of
// 16 x 16 pixels transposed), the top-down step band by band while the band
// is in the cache, and the bottom-up step in one sweep with the dark test
// and the boundary marking. On even paper a step truncates to the value it
// starts from once the smoothing has come to rest (up to nine levels below
// the paper): with 256-bit vectors a block of even paper whose steps would
// change nothing along the rows is filled instead of stepped. Any other factor takes the step from a
// 256 x 256 table of all pairs. A pixel is dark when it is darker than that
// background, and a dark pixel with a non-dark four-neighbour is a boundary
// pixel. Both producers leave the outermost rows and columns at 0, so a
// tracer following the rings never has to look outside the plane.
//
// A page is read as lying on paper: it is framed by one pixel on every side
// (on a grey page band by band as the smoothing reaches it), each the
// lighter of its neighbour on the page and the paper (white on a two-level
// page, the light pixels of the page's edge on a grey one). The smoothing
// passes then start from paper, and a dark pixel on the page's first or last
// row or column has a light neighbour, so a bar printed up to the edge of the
// picture still gets a closed ring of boundary pixels (and the frame keeps
// the outermost rows and columns free of them).
//
// The location makes a page's edge map in the banded form, which touches
// little memory besides the edge map itself: the framed page is made one
// band at a time in the edge map's own rows and smoothed there (the edge
// map holds the background estimate on the way down), and on the way up the
// final values of the row below are kept in a row of their own and the
// unsmoothed values of a row are framed from the page again.
#include <cstring>

#include "location/location.h"
#include "support/byte_vectors.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#include <immintrin.h>
#endif

namespace {

std::size_t PixelCount(int32_t width, int32_t height) {
    if (width <= 0 || height <= 0) return 0;
    return static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
}

// Sixteen pixels at a time for the steps that compare and select (the byte
// vectors of the shared support), eight 16-bit lanes for the smoothing.
typedef uint16_t Words __attribute__((vector_size(16)));
typedef uint8_t HalfBytes __attribute__((vector_size(8)));
inline Words LoadWords(const uint8_t *p) {
    HalfBytes v;
    std::memcpy(&v, p, sizeof v);
    return __builtin_convertvector(v, Words);
}

// One smoothing step for every pair (smoothed neighbour, own value): the sum
// neighbour + table[value - neighbour + 256] in double precision, truncated
// toward zero. Worked out once from the table, so that each step of a pass
// is a single lookup with exactly the table's result.
using StepTable = uint8_t[256][256];

void FillSteps(const double *table, StepTable &steps) {
    for (int n = 0; n < 256; ++n) {
        for (int v = 0; v < 256; ++v) steps[n][v] = static_cast<uint8_t>(static_cast<int>(n + table[v - n + 256]));
    }
}

// The smoothing on the way down: every row left to right and right to left,
// then top to bottom, row after row. A step along a row depends on the one
// before it, so eight rows at a time are run side by side to keep the
// processor busy (each row still sees only its own smoothed values); the
// column step of a row needs only the row above, already final for this
// pass, and runs while the band is fresh in the cache.
void SmoothDown(uint8_t *plane, int32_t width, int32_t height, const StepTable &steps) {
    constexpr int kBand = 8;
    const std::size_t w = static_cast<std::size_t>(width);
    for (int32_t y = 0; y < height; y += kBand) {
        const int band = height - y < kBand ? height - y : kBand;
        uint8_t *rows[kBand];
        for (int r = 0; r < band; ++r) rows[r] = plane + (static_cast<std::size_t>(y) + r) * w;
        if (band == kBand) {
            for (int32_t x = 1; x < width; ++x) {
                for (int r = 0; r < kBand; ++r) rows[r][x] = steps[rows[r][x - 1]][rows[r][x]];
            }
            for (int32_t x = width - 2; x >= 0; --x) {
                for (int r = 0; r < kBand; ++r) rows[r][x] = steps[rows[r][x + 1]][rows[r][x]];
            }
        } else {
            for (int r = 0; r < band; ++r) {
                uint8_t *row = rows[r];
                for (int32_t x = 1; x < width; ++x) row[x] = steps[row[x - 1]][row[x]];
                for (int32_t x = width - 2; x >= 0; --x) row[x] = steps[row[x + 1]][row[x]];
            }
        }
        for (int r = y == 0 ? 1 : 0; r < band; ++r) {
            const uint8_t *above = rows[r] - w;
            uint8_t *row = rows[r];
            for (int32_t x = 0; x < width; ++x) row[x] = steps[above[x]][row[x]];
        }
    }
}

// The step with factor 0.1 in integers: n + 0.1 (v - n) in double precision,
// truncated, is floor((9n + v) / 10) for every pair of bytes (the tests check
// all 65,536), and for 9n + v <= 2550 that quotient is (x * 6554) >> 16.
inline uint8_t StepTenth(unsigned n, unsigned v) { return static_cast<uint8_t>(((9 * n + v) * 6554) >> 16); }

// One row smoothed left to right and right to left.
void SmoothRowTenth(uint8_t *row, int32_t width) {
    unsigned n = row[0];
    for (int32_t x = 1; x < width; ++x) row[x] = static_cast<uint8_t>(n = StepTenth(n, row[x]));
    n = row[width - 1];
    for (int32_t x = width - 2; x >= 0; --x) row[x] = static_cast<uint8_t>(n = StepTenth(n, row[x]));
}

#if defined(__SSE2__)
// Sixteen steps at once: two halves of eight 16-bit lanes, 9n + v by a shift
// and two additions, the division by the high half of a product.
inline __m128i StepWordsTenth(__m128i n, __m128i v) {
    const __m128i x = _mm_add_epi16(_mm_slli_epi16(n, 3), _mm_add_epi16(n, v));
    return _mm_mulhi_epu16(x, _mm_set1_epi16(6554));
}

inline __m128i StepBytesTenth(__m128i n, __m128i v) {
    const __m128i z = _mm_setzero_si128();
    return _mm_packus_epi16(StepWordsTenth(_mm_unpacklo_epi8(n, z), _mm_unpacklo_epi8(v, z)),
                            StepWordsTenth(_mm_unpackhi_epi8(n, z), _mm_unpackhi_epi8(v, z)));
}

inline __m128i LoadBlockRow(const uint8_t *p) { return _mm_loadu_si128(reinterpret_cast<const __m128i *>(p)); }
inline void StoreBlockRow(uint8_t *p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i *>(p), v); }

// Transposes a block of 16 x 16 bytes held as 16 rows: four rounds of
// interleaving row i with row i + 8 move every byte from (r, c) to (c, r).
__attribute__((always_inline)) inline void Interleave16(const __m128i *in, __m128i *out) {
#pragma GCC unroll 8
    for (int i = 0; i < 8; ++i) {
        out[2 * i] = _mm_unpacklo_epi8(in[i], in[i + 8]);
        out[2 * i + 1] = _mm_unpackhi_epi8(in[i], in[i + 8]);
    }
}

__attribute__((always_inline)) inline void Transpose16(__m128i m[16]) {
    __m128i t[16];
    Interleave16(m, t);
    Interleave16(t, m);
    Interleave16(m, t);
    Interleave16(t, m);
}

// The left and right passes of sixteen rows side by side. On the way right
// each block of 16 x 16 pixels is transposed in registers, so that a column
// of the band is one vector, its sixteen columns are stepped, and the block
// is kept transposed in the same place of the edge map's rows (column x at
// row x % 16 of its block). On the way back each block is stepped from
// there, transposed again into the plane, and the unsmoothed values it
// replaces go to the edge map. The columns after the last whole block are
// stepped one row at a time from the lanes' values.
//
// InBand: the band is rows of its own (p, rows of width bytes; they may be
// the edge map's rows e themselves, or e its last outRows rows), which hold
// the transposed blocks in between; the first outRows smoothed rows go to e
// (the others are smoothed and dropped) and the unsmoothed values are not
// kept.
template <bool InBand>
void SmoothBandTenthOf(uint8_t *p, uint8_t *e, int32_t width, int32_t height, int32_t y0, int outRows = 16) {
    const std::size_t w = static_cast<std::size_t>(width);
    uint8_t *const between = InBand ? p : e;
    const int32_t whole = width & ~15;
    const __m128i z = _mm_setzero_si128();
    __m128i m[16];
    __m128i lo = z;
    __m128i hi = z;
    if (!InBand) {
        for (int r = 0; r < 16; ++r) std::memcpy(e + r * w + whole, p + r * w + whole, w - whole);
    }

    // Left to right. The next band of the plane and of the edge map is
    // fetched into the cache meanwhile.
    const uint8_t *next = p + 16 * w;
    const uint8_t *nextEdges = e + 16 * w;
    const int nextRows = InBand ? 0 : y0 + 32 <= height ? 16 : height - y0 - 16;
    for (int32_t x = 0; x < whole; x += 16) {
        if ((x & 63) == 0) {
            for (int r = 0; r < nextRows; ++r) {
                _mm_prefetch(reinterpret_cast<const char *>(next + r * w + x), _MM_HINT_T0);
                _mm_prefetch(reinterpret_cast<const char *>(nextEdges + r * w + x), _MM_HINT_T0);
            }
        }
        for (int r = 0; r < 16; ++r) m[r] = LoadBlockRow(p + r * w + x);
        Transpose16(m);
        int c = 0;
        if (x == 0) {
            lo = _mm_unpacklo_epi8(m[0], z);
            hi = _mm_unpackhi_epi8(m[0], z);
            c = 1;
        }
        for (; c < 16; ++c) {
            lo = StepWordsTenth(lo, _mm_unpacklo_epi8(m[c], z));
            hi = StepWordsTenth(hi, _mm_unpackhi_epi8(m[c], z));
            m[c] = _mm_packus_epi16(lo, hi);
        }
        for (int r = 0; r < 16; ++r) StoreBlockRow(between + r * w + x, m[r]);
    }
    if (whole < width) {
        alignas(16) uint8_t lanes[16];
        _mm_store_si128(reinterpret_cast<__m128i *>(lanes), _mm_packus_epi16(lo, hi));
        for (int r = 0; r < 16; ++r) {
            uint8_t *row = p + r * w;
            unsigned n = lanes[r];
            for (int32_t x = whole; x < width; ++x) row[x] = static_cast<uint8_t>(n = StepTenth(n, row[x]));
            n = row[width - 1];
            for (int32_t x = width - 2; x >= whole; --x) row[x] = static_cast<uint8_t>(n = StepTenth(n, row[x]));
            lanes[r] = static_cast<uint8_t>(n);
        }
        const __m128i v = _mm_load_si128(reinterpret_cast<const __m128i *>(lanes));
        lo = _mm_unpacklo_epi8(v, z);
        hi = _mm_unpackhi_epi8(v, z);
    }

    // Right to left, from the last column's final values (the last column
    // itself stays as the way right left it).
    for (int32_t x = whole - 16; x >= 0; x -= 16) {
        for (int r = 0; r < 16; ++r) m[r] = LoadBlockRow(between + r * w + x);
        const int last = whole == width && x == whole - 16 ? 14 : 15;
        for (int c = last; c >= 0; --c) {
            lo = StepWordsTenth(lo, _mm_unpacklo_epi8(m[c], z));
            hi = StepWordsTenth(hi, _mm_unpackhi_epi8(m[c], z));
            m[c] = _mm_packus_epi16(lo, hi);
        }
        Transpose16(m);
        for (int r = 0; r < 16; ++r) {
            if (InBand) {
                if (r < outRows) StoreBlockRow(e + r * w + x, m[r]);
            } else {
                const __m128i original = LoadBlockRow(p + r * w + x);
                StoreBlockRow(p + r * w + x, m[r]);
                StoreBlockRow(e + r * w + x, original);
            }
        }
    }
    // The last rows first: e may lie over the band's last rows (a short
    // band in the edge map's last rows), and no row is then written before
    // it is read.
    if (InBand && e != p) {
        for (int r = outRows - 1; r >= 0; --r) std::memcpy(e + r * w + whole, p + r * w + whole, w - whole);
    }
}

void SmoothBandTenth(uint8_t *plane, uint8_t *edges, int32_t width, int32_t height, int32_t y0) {
    const std::size_t at = static_cast<std::size_t>(y0) * static_cast<std::size_t>(width);
    SmoothBandTenthOf<false>(plane + at, edges + at, width, height, y0);
}
#endif

#if defined(__SSE2__)
// Thirty-two pixels at a time where the processor has 256-bit vectors (the
// same steps as the sixteen-pixel forms below; each returns the column it
// stopped at, for those to go on from).
thread_local int narrowForTesting = 0;

// The processor's features are read when the library is loaded; asking is
// one load, with no guard for a first call to take.
bool HasWideVectors() { return __builtin_cpu_supports("avx2") && narrowForTesting == 0; }

__attribute__((target("avx2"))) inline __m256i StepWordsTenthWide(__m256i n, __m256i v) {
    const __m256i x = _mm256_add_epi16(_mm256_slli_epi16(n, 3), _mm256_add_epi16(n, v));
    return _mm256_mulhi_epu16(x, _mm256_set1_epi16(6554));
}

// Of bytes: each pair (n, v) side by side, 9n + v by one multiply-add.
__attribute__((target("avx2"))) inline __m256i StepBytesTenthWide(__m256i n, __m256i v) {
    const __m256i weights = _mm256_set1_epi16(0x0109);
    const __m256i tenth = _mm256_set1_epi16(6554);
    const __m256i lo = _mm256_maddubs_epi16(_mm256_unpacklo_epi8(n, v), weights);
    const __m256i hi = _mm256_maddubs_epi16(_mm256_unpackhi_epi8(n, v), weights);
    return _mm256_packus_epi16(_mm256_mulhi_epu16(lo, tenth), _mm256_mulhi_epu16(hi, tenth));
}

__attribute__((target("avx2"))) inline __m256i LoadWide(const uint8_t *p) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p));
}
__attribute__((target("avx2"))) inline void StoreWide(uint8_t *p, __m256i v) {
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(p), v);
}

// A row of at least thirty-two whose width is no multiple of them ends with
// a piece overlapping the one before, read before any is written.
__attribute__((target("avx2"))) int32_t StepRowTenthWide(const uint8_t *from, uint8_t *row, int32_t width) {
    int32_t x = 0;
    const bool overlap = width >= 32 && width % 32 != 0;
    const __m256i last = overlap ? StepBytesTenthWide(LoadWide(from + width - 32), LoadWide(row + width - 32))
                                 : _mm256_setzero_si256();
    for (; x + 32 <= width; x += 32) StoreWide(row + x, StepBytesTenthWide(LoadWide(from + x), LoadWide(row + x)));
    if (overlap) {
        StoreWide(row + width - 32, last);
        x = width;
    }
    return x;
}

// The inputs of one piece of UpRowTenthWide: read all before any is
// written, so that a last piece overlapping the one before it gives the
// same values as the pieces before it.
struct UpPieceWide {
    __m256i below, row, orig, cur, under, left, right;
};

__attribute__((target("avx2"), always_inline)) inline UpPieceWide LoadUpPieceWide(
    const uint8_t *below, const uint8_t *row, const uint8_t *orig, const uint8_t *mid, const uint8_t *low,
    int32_t x) {
    UpPieceWide in{};
    in.row = LoadWide(row + x);
    if (below != nullptr) in.below = LoadWide(below + x);
    in.orig = LoadWide(orig + x);
    if (mid != nullptr) {
        in.cur = LoadWide(mid + x);
        in.under = LoadWide(low + x);
        in.left = LoadWide(mid + x - 1);
        in.right = LoadWide(mid + x + 1);
    }
    return in;
}

// Returns what it wrote to low (0 when it wrote nothing there).
__attribute__((target("avx2"), always_inline)) inline __m256i StoreUpPieceWide(
    const UpPieceWide &in, bool stepped, const uint8_t *row, uint8_t *rowOut, uint8_t *dark, uint8_t *mid,
    uint8_t *low, int32_t x) {
    const __m256i zero = _mm256_setzero_si256();
    const __m256i ones = _mm256_set1_epi8(-1);
    const __m256i mark = _mm256_set1_epi8(static_cast<char>(128));
    const __m256i s = stepped ? StepBytesTenthWide(in.below, in.row) : in.row;
    if (stepped || rowOut != row) StoreWide(rowOut + x, s);
    const __m256i light = _mm256_cmpeq_epi8(_mm256_subs_epu8(s, in.orig), zero);
    StoreWide(dark + x, _mm256_xor_si256(light, ones));
    if (mid == nullptr) return zero;
    const __m256i open = _mm256_or_si256(_mm256_or_si256(light, _mm256_cmpeq_epi8(in.under, zero)),
                                         _mm256_or_si256(_mm256_cmpeq_epi8(in.left, zero),
                                                         _mm256_cmpeq_epi8(in.right, zero)));
    const __m256i marked = _mm256_andnot_si256(_mm256_cmpeq_epi8(in.cur, zero), open);
    StoreWide(mid + x, _mm256_blendv_epi8(in.cur, mark, marked));
    const __m256i mapped = _mm256_cmpeq_epi8(in.under, mark);
    StoreWide(low + x, mapped);
    return mapped;
}

// UpRowTenthOf thirty-two pixels at a time; a row of at least thirty-two
// whose width is no multiple of them ends with a piece overlapping the one
// before, read before the others are written. Returns the column it
// stopped at; *lowAny becomes 1 when it mapped a boundary pixel in low.
__attribute__((target("avx2"))) int32_t UpRowTenthWide(const uint8_t *below, const uint8_t *row, uint8_t *rowOut,
                                                        const uint8_t *orig, uint8_t *dark, uint8_t *mid,
                                                        uint8_t *low, int32_t width, const uint8_t *fetchPlane,
                                                        const uint8_t *fetchEdges, uint8_t *lowAny) {
    const bool stepped = below != nullptr;
    const bool overlap = width >= 32 && width % 32 != 0;
    const UpPieceWide last = overlap ? LoadUpPieceWide(below, row, orig, mid, low, width - 32) : UpPieceWide{};
    int32_t x = 0;
    // The left neighbours of a piece after the first come from the piece
    // before it as it was read (its marks, just stored, have the same zero
    // test): a load overlapping that store would wait for it.
    __m256i before = _mm256_setzero_si256();
    __m256i any = _mm256_setzero_si256();
    for (; x + 32 <= width; x += 32) {
        if (fetchPlane != nullptr && (x & 63) == 0) {
            _mm_prefetch(reinterpret_cast<const char *>(fetchPlane + x), _MM_HINT_T0);
            _mm_prefetch(reinterpret_cast<const char *>(fetchEdges + x), _MM_HINT_T0);
        }
        UpPieceWide in = LoadUpPieceWide(below, row, orig, x == 0 ? mid : nullptr, low, x);
        if (mid != nullptr && x != 0) {
            in.cur = LoadWide(mid + x);
            in.under = LoadWide(low + x);
            in.right = LoadWide(mid + x + 1);
            in.left = _mm256_alignr_epi8(in.cur, _mm256_permute2x128_si256(before, in.cur, 0x21), 15);
        }
        before = in.cur;
        any = _mm256_or_si256(any, StoreUpPieceWide(in, stepped, row, rowOut, dark, mid, low, x));
    }
    if (overlap) {
        any = _mm256_or_si256(any, StoreUpPieceWide(last, stepped, row, rowOut, dark, mid, low, width - 32));
        x = width;
    }
    if (!_mm256_testz_si256(any, any)) *lowAny = 1;
    return x;
}
#endif

#if defined(__SSE2__)
__attribute__((target("avx2"), always_inline)) inline void Interleave16Wide(const __m256i *in, __m256i *out) {
#pragma GCC unroll 8
    for (int i = 0; i < 8; ++i) {
        out[2 * i] = _mm256_unpacklo_epi8(in[i], in[i + 8]);
        out[2 * i + 1] = _mm256_unpackhi_epi8(in[i], in[i + 8]);
    }
}

__attribute__((target("avx2"), always_inline)) inline void Transpose16Wide(__m256i m[16]) {
    __m256i t[16];
    Interleave16Wide(m, t);
    Interleave16Wide(t, m);
    Interleave16Wide(m, t);
    Interleave16Wide(t, m);
}

// Two pieces of sixteen bytes as one vector: a in the low half, b in the high.
__attribute__((target("avx2"))) inline __m256i LoadPair(const uint8_t *a, const uint8_t *b) {
    return _mm256_inserti128_si256(_mm256_castsi128_si256(LoadBlockRow(a)), LoadBlockRow(b), 1);
}
__attribute__((target("avx2"))) inline void StorePair(uint8_t *a, uint8_t *b, __m256i v) {
    StoreBlockRow(a, _mm256_castsi256_si128(v));
    StoreBlockRow(b, _mm256_extracti128_si256(v, 1));
}

// The lanes' values (lo, hi: 16-bit words of the thirty-two rows) stay as
// they are through a step onto the column v (bytes of the same rows).
__attribute__((target("avx2"), always_inline)) inline bool StaysWide(__m256i lo, __m256i hi, __m256i v) {
    const __m256i z = _mm256_setzero_si256();
    const __m256i same = _mm256_and_si256(_mm256_cmpeq_epi16(StepWordsTenthWide(lo, _mm256_unpacklo_epi8(v, z)), lo),
                                          _mm256_cmpeq_epi16(StepWordsTenthWide(hi, _mm256_unpackhi_epi8(v, z)), hi));
    return _mm256_movemask_epi8(same) == -1;
}

// A block of the way right (its rows m, sixteen columns each, not yet
// transposed) whose pixels all hold one value that the lanes step onto
// without changing: even paper, once the smoothing has come to its values
// there (a step truncates, so it comes to rest up to nine levels below the
// paper). Each of its columns then comes out as the lanes' values.
__attribute__((target("avx2"), always_inline)) inline bool EvenBlockWide(const __m256i m[16], __m256i lo,
                                                                           __m256i hi) {
    const __m256i v = _mm256_broadcastb_epi8(_mm256_castsi256_si128(m[0]));
    __m256i same = _mm256_cmpeq_epi8(m[0], v);
#pragma GCC unroll 15
    for (int r = 1; r < 16; ++r) same = _mm256_and_si256(same, _mm256_cmpeq_epi8(m[r], v));
    return _mm256_movemask_epi8(same) == -1 && StaysWide(lo, hi, v);
}

// A block of the way back (its columns m, as the way right left them) whose
// columns are all one and which the lanes step onto without changing.
__attribute__((target("avx2"), always_inline)) inline bool SteadyColumnsWide(const __m256i m[16], __m256i lo,
                                                                               __m256i hi) {
    __m256i same = _mm256_cmpeq_epi8(m[1], m[0]);
#pragma GCC unroll 14
    for (int c = 2; c < 16; ++c) same = _mm256_and_si256(same, _mm256_cmpeq_epi8(m[c], m[0]));
    return _mm256_movemask_epi8(same) == -1 && StaysWide(lo, hi, m[0]);
}

// SmoothBandTenth for thirty-two rows side by side: each half of a 256-bit
// vector holds a block of sixteen rows, transposed and stepped as there.
// A block whose steps would change nothing (even paper, once the smoothing
// has come to rest on it) is filled with the lanes' values instead.
// InBand and outRows as for SmoothBandTenthOf.
template <bool InBand>
__attribute__((target("avx2"))) void SmoothBandTenthWideOf(uint8_t *p, uint8_t *e, int32_t width, int32_t height,
                                                            int32_t y0, int outRows = 32) {
    const std::size_t w = static_cast<std::size_t>(width);
    const std::size_t half = 16 * w;
    uint8_t *const between = InBand ? p : e;
    const int32_t whole = width & ~15;
    const __m256i z = _mm256_setzero_si256();
    __m256i m[16];
    __m256i lo = z;
    __m256i hi = z;
    if (!InBand) {
        for (int r = 0; r < 32; ++r) std::memcpy(e + r * w + whole, p + r * w + whole, w - whole);
    }

    const uint8_t *next = p + 32 * w;
    const uint8_t *nextEdges = e + 32 * w;
    const int nextRows = InBand ? 0 : height - y0 - 32 < 32 ? height - y0 - 32 : 32;
    for (int32_t x = 0; x < whole; x += 16) {
        if ((x & 63) == 0) {
            for (int r = 0; r < nextRows; ++r) {
                _mm_prefetch(reinterpret_cast<const char *>(next + r * w + x), _MM_HINT_T0);
                _mm_prefetch(reinterpret_cast<const char *>(nextEdges + r * w + x), _MM_HINT_T0);
            }
        }
        for (int r = 0; r < 16; ++r) m[r] = LoadPair(p + r * w + x, p + half + r * w + x);
        if (x > 0 && EvenBlockWide(m, lo, hi)) {
            // Every column of the block is the lanes' values as they are.
            const __m256i kept = _mm256_packus_epi16(lo, hi);
            for (int r = 0; r < 16; ++r) StorePair(between + r * w + x, between + half + r * w + x, kept);
            continue;
        }
        Transpose16Wide(m);
        int c = 0;
        if (x == 0) {
            lo = _mm256_unpacklo_epi8(m[0], z);
            hi = _mm256_unpackhi_epi8(m[0], z);
            c = 1;
        }
        for (; c < 16; ++c) {
            lo = StepWordsTenthWide(lo, _mm256_unpacklo_epi8(m[c], z));
            hi = StepWordsTenthWide(hi, _mm256_unpackhi_epi8(m[c], z));
            m[c] = _mm256_packus_epi16(lo, hi);
        }
        for (int r = 0; r < 16; ++r) StorePair(between + r * w + x, between + half + r * w + x, m[r]);
    }
    if (whole < width) {
        alignas(32) uint8_t lanes[32];
        _mm256_store_si256(reinterpret_cast<__m256i *>(lanes), _mm256_packus_epi16(lo, hi));
        for (int r = 0; r < 32; ++r) {
            uint8_t *row = p + r * w;
            unsigned n = lanes[r];
            for (int32_t x = whole; x < width; ++x) row[x] = static_cast<uint8_t>(n = StepTenth(n, row[x]));
            n = row[width - 1];
            for (int32_t x = width - 2; x >= whole; --x) row[x] = static_cast<uint8_t>(n = StepTenth(n, row[x]));
            lanes[r] = static_cast<uint8_t>(n);
        }
        const __m256i v = _mm256_load_si256(reinterpret_cast<const __m256i *>(lanes));
        lo = _mm256_unpacklo_epi8(v, z);
        hi = _mm256_unpackhi_epi8(v, z);
    }

    for (int32_t x = whole - 16; x >= 0; x -= 16) {
        for (int r = 0; r < 16; ++r) m[r] = LoadPair(between + r * w + x, between + half + r * w + x);
        const int last = whole == width && x == whole - 16 ? 14 : 15;
        if (last == 15 && SteadyColumnsWide(m, lo, hi)) {
            // Every column is the lanes' values: row r of the block is lane
            // r's value throughout.
            const __m256i kept = _mm256_packus_epi16(lo, hi);
#pragma GCC unroll 16
            for (int r = 0; r < 16; ++r) m[r] = _mm256_shuffle_epi8(kept, _mm256_set1_epi8(static_cast<char>(r)));
        } else {
            for (int c = last; c >= 0; --c) {
                lo = StepWordsTenthWide(lo, _mm256_unpacklo_epi8(m[c], z));
                hi = StepWordsTenthWide(hi, _mm256_unpackhi_epi8(m[c], z));
                m[c] = _mm256_packus_epi16(lo, hi);
            }
            Transpose16Wide(m);
        }
        for (int r = 0; r < 16; ++r) {
            if (InBand) {
                if (16 + r < outRows) {
                    StorePair(e + r * w + x, e + half + r * w + x, m[r]);
                } else if (r < outRows) {
                    StoreBlockRow(e + r * w + x, _mm256_castsi256_si128(m[r]));
                }
            } else {
                const __m256i original = LoadPair(p + r * w + x, p + half + r * w + x);
                StorePair(p + r * w + x, p + half + r * w + x, m[r]);
                StorePair(e + r * w + x, e + half + r * w + x, original);
            }
        }
    }
    // The last rows first, as in SmoothBandTenthOf: e may lie over the
    // band's last rows.
    if (InBand && e != p) {
        for (int r = outRows - 1; r >= 0; --r) std::memcpy(e + r * w + whole, p + r * w + whole, w - whole);
    }
}

__attribute__((target("avx2"))) void SmoothBandTenthWide(uint8_t *plane, uint8_t *edges, int32_t width,
                                                          int32_t height, int32_t y0) {
    const std::size_t at = static_cast<std::size_t>(y0) * static_cast<std::size_t>(width);
    SmoothBandTenthWideOf<false>(plane + at, edges + at, width, height, y0);
}
#endif

// The column step of one row from its neighbour row (above on the way down,
// below on the way up), sixteen pixels at a time (thirty-two when wide).
void StepRowTenth(const uint8_t *from, uint8_t *row, int32_t width, bool wide) {
    int32_t x = 0;
#if defined(__SSE2__)
    // The wide form does the whole row, or nothing when it is narrower than
    // thirty-two pixels.
    if (wide) x = StepRowTenthWide(from, row, width);
    if (x == 0 && width >= 16) {
        // The last piece overlapping as in StepRowTenthWide.
        const __m128i last = StepBytesTenth(LoadBlockRow(from + width - 16), LoadBlockRow(row + width - 16));
        for (; x + 16 <= width; x += 16) {
            StoreBlockRow(row + x, StepBytesTenth(LoadBlockRow(from + x), LoadBlockRow(row + x)));
        }
        StoreBlockRow(row + width - 16, last);
        x = width;
    }
#else
    (void)wide;
#endif
    for (; x < width; ++x) row[x] = StepTenth(from[x], row[x]);
}

#if defined(__SSE2__)
// One row of the way up with factor 0.1, in one sweep of sixteen pixels at a
// time: the bottom-to-top step of row (from below), its dark test into dark
// (which holds the row's unsmoothed values), and when mid and low are given
// (the edge map's next two rows), the marking of mid and the final values of
// low, as MarkRow and MapRow give them. A piece of mid is marked from the
// pieces of its neighbours that hold their dark test or a mark (the same zero
// test either way); low is read by that marking before it is mapped. The
// first and last columns may be marked from a neighbour outside the row; the
// border is cleared afterwards. The rows two above are fetched meanwhile.
//
// UpRowTenthOf takes the row's values from row and puts its final values in
// rowOut, and its unsmoothed values from orig and its dark test in dark;
// lowAny (when given) becomes 1 when low holds a boundary pixel once mapped,
// else 0.
// The inputs of one piece of sixteen, as UpPieceWide.
struct UpPiece {
    __m128i below, row, orig, cur, under, left, right;
};

inline UpPiece LoadUpPiece(const uint8_t *below, const uint8_t *row, const uint8_t *orig, const uint8_t *mid,
                           const uint8_t *low, int32_t x) {
    UpPiece in{};
    in.row = LoadBlockRow(row + x);
    if (below != nullptr) in.below = LoadBlockRow(below + x);
    in.orig = LoadBlockRow(orig + x);
    if (mid != nullptr) {
        in.cur = LoadBlockRow(mid + x);
        in.under = LoadBlockRow(low + x);
        in.left = LoadBlockRow(mid + x - 1);
        in.right = LoadBlockRow(mid + x + 1);
    }
    return in;
}

inline __m128i StoreUpPiece(const UpPiece &in, bool stepped, const uint8_t *row, uint8_t *rowOut, uint8_t *dark,
                            uint8_t *mid, uint8_t *low, int32_t x) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i mark = _mm_set1_epi8(static_cast<char>(128));
    const __m128i s = stepped ? StepBytesTenth(in.below, in.row) : in.row;
    if (stepped || rowOut != row) StoreBlockRow(rowOut + x, s);
    // Dark where the unsmoothed value is below the smoothed one.
    const __m128i light = _mm_cmpeq_epi8(_mm_subs_epu8(s, in.orig), zero);
    StoreBlockRow(dark + x, _mm_xor_si128(light, _mm_set1_epi8(-1)));
    if (mid == nullptr) return zero;
    const __m128i open = _mm_or_si128(_mm_or_si128(light, _mm_cmpeq_epi8(in.under, zero)),
                                      _mm_or_si128(_mm_cmpeq_epi8(in.left, zero), _mm_cmpeq_epi8(in.right, zero)));
    const __m128i marked = _mm_andnot_si128(_mm_cmpeq_epi8(in.cur, zero), open);
    StoreBlockRow(mid + x, _mm_or_si128(_mm_and_si128(marked, mark), _mm_andnot_si128(marked, in.cur)));
    const __m128i mapped = _mm_cmpeq_epi8(in.under, mark);
    StoreBlockRow(low + x, mapped);
    return mapped;
}

void UpRowTenthOf(const uint8_t *below, const uint8_t *row, uint8_t *rowOut, const uint8_t *orig, uint8_t *dark,
                  uint8_t *mid, uint8_t *low, int32_t width, const uint8_t *fetchPlane, const uint8_t *fetchEdges,
                  bool wide, uint8_t *lowAny) {
    uint8_t mapped = 0;
    int32_t x = wide ? UpRowTenthWide(below, row, rowOut, orig, dark, mid, low, width, fetchPlane, fetchEdges,
                                      &mapped)
                     : 0;
    if (x < width && width >= 16) {
        // Sixteen at a time, the last piece overlapping as in UpRowTenthWide.
        const bool stepped = below != nullptr;
        const bool overlap = width % 16 != 0;
        const UpPiece last = overlap ? LoadUpPiece(below, row, orig, mid, low, width - 16) : UpPiece{};
        // The left neighbours from the piece before, as in UpRowTenthWide.
        const int32_t first = x;
        __m128i before = _mm_setzero_si128();
        __m128i any = _mm_setzero_si128();
        for (; x + 16 <= width; x += 16) {
            if (fetchPlane != nullptr && (x & 63) == 0) {
                _mm_prefetch(reinterpret_cast<const char *>(fetchPlane + x), _MM_HINT_T0);
                _mm_prefetch(reinterpret_cast<const char *>(fetchEdges + x), _MM_HINT_T0);
            }
            UpPiece in = LoadUpPiece(below, row, orig, x == first ? mid : nullptr, low, x);
            if (mid != nullptr && x != first) {
                in.cur = LoadBlockRow(mid + x);
                in.under = LoadBlockRow(low + x);
                in.right = LoadBlockRow(mid + x + 1);
                in.left = _mm_or_si128(_mm_slli_si128(in.cur, 1), _mm_srli_si128(before, 15));
            }
            before = in.cur;
            any = _mm_or_si128(any, StoreUpPiece(in, stepped, row, rowOut, dark, mid, low, x));
        }
        if (overlap) any = _mm_or_si128(any, StoreUpPiece(last, stepped, row, rowOut, dark, mid, low, width - 16));
        if (lowAny != nullptr) *lowAny = mapped | (_mm_movemask_epi8(any) != 0 ? 1 : 0);
        return;
    }
    // Rows narrower than sixteen, one pixel at a time.
    const int32_t whole = x;
    for (x = whole; x < width; ++x) rowOut[x] = below != nullptr ? StepTenth(below[x], row[x]) : row[x];
    for (x = whole; x < width; ++x) dark[x] = orig[x] < rowOut[x] ? 255 : 0;
    if (mid != nullptr) {
        for (x = whole > 1 ? whole : 1; x + 1 < width; ++x) {
            if (mid[x] != 0 && (dark[x] == 0 || low[x] == 0 || mid[x - 1] == 0 || mid[x + 1] == 0)) mid[x] = 128;
        }
        for (x = whole; x < width; ++x) {
            low[x] = low[x] == 128 ? 255 : 0;
            mapped |= low[x] != 0 ? 1 : 0;
        }
    }
    if (lowAny != nullptr) *lowAny = mapped;
}

void UpRowTenth(const uint8_t *below, uint8_t *row, uint8_t *dark, uint8_t *mid, uint8_t *low, int32_t width,
                const uint8_t *fetchPlane, const uint8_t *fetchEdges, bool wide) {
    UpRowTenthOf(below, row, row, dark, dark, mid, low, width, fetchPlane, fetchEdges, wide, nullptr);
}
#endif

// A page and its paper: the rows of the plane one pixel larger on every side
// that frames it, made as they are needed.
struct FramedPage {
    const uint8_t *page;
    int32_t width;
    int32_t height;
    uint8_t paper;
    std::ptrdiff_t stride;  // between the page's rows: width, more for a part of a larger page, negative bottom-up
};

// Rows from .. to - 1 of the framed plane: the first and last row the
// lighter of the page's first or last row and the paper, paper at their
// ends; every other row the page's row between the lighter of its end
// pixels and the paper.
// dest receives row from and the ones after it.
void FillFramedRowsAt(const FramedPage &f, uint8_t *dest, int32_t from, int32_t to) {
    const std::size_t w = static_cast<std::size_t>(f.width);
    const std::size_t stride = w + 2;
    const std::ptrdiff_t pageStride = f.stride;
    const uint8_t paper = f.paper;
    auto frame = [paper](uint8_t v) { return v > paper ? v : paper; };
    for (int32_t y = from; y < to; ++y) {
        uint8_t *row = dest + static_cast<std::size_t>(y - from) * stride;
        if (y == 0 || y == f.height + 1) {
            const uint8_t *src = f.page + (y == 0 ? 0 : static_cast<std::ptrdiff_t>(f.height - 1) * pageStride);
            row[0] = paper;
            std::size_t x = 0;
            const Bytes paperLanes = Bytes{} + paper;
            for (; x + kLanes <= w; x += kLanes) {
                const Bytes v = Load(src + x);
                const Bytes lighter = (Bytes)(v > paperLanes);
                Store(row + 1 + x, (v & lighter) | (paperLanes & ~lighter));
            }
            for (; x < w; ++x) row[x + 1] = frame(src[x]);
            row[stride - 1] = paper;
        } else {
            const uint8_t *src = f.page + static_cast<std::ptrdiff_t>(y - 1) * pageStride;
            row[0] = frame(src[0]);
            std::memcpy(row + 1, src, w);
            row[stride - 1] = frame(src[w - 1]);
        }
    }
}

void FillFramedRows(const FramedPage &f, uint8_t *padded, int32_t from, int32_t to) {
    FillFramedRowsAt(f, padded + static_cast<std::size_t>(from) * (static_cast<std::size_t>(f.width) + 2), from, to);
}

// The way down with factor 0.1, band by band of sixteen rows (thirty-two
// with 256-bit vectors), each band first filled from the page when a framed
// page is given; the edge map
// receives the unsmoothed values.
void SmoothDownTenth(uint8_t *plane, uint8_t *edges, int32_t width, int32_t height, const FramedPage *source) {
    const std::size_t w = static_cast<std::size_t>(width);
#if defined(__SSE2__)
    const bool wide = HasWideVectors();
#else
    const bool wide = false;
#endif
    int32_t rows = 16;
    for (int32_t y0 = 0; y0 < height; y0 += rows) {
        rows = height - y0 < 16 ? height - y0 : 16;
        if (width >= 16 && height - y0 >= 32 && wide) rows = 32;
        if (source != nullptr) FillFramedRows(*source, plane, y0, y0 + rows);
#if defined(__SSE2__)
        if (rows == 32) {
            SmoothBandTenthWide(plane, edges, width, height, y0);
        } else if (rows == 16 && width >= 16) {
            SmoothBandTenth(plane, edges, width, height, y0);
        } else
#endif
        {
            for (int32_t r = 0; r < rows; ++r) {
                uint8_t *row = plane + (static_cast<std::size_t>(y0) + r) * w;
                std::memcpy(edges + (static_cast<std::size_t>(y0) + r) * w, row, w);
                SmoothRowTenth(row, width);
            }
        }
        for (int32_t y = y0 == 0 ? 1 : y0; y < y0 + rows; ++y) {
            uint8_t *row = plane + static_cast<std::size_t>(y) * w;
            StepRowTenth(row - w, row, width, wide);
        }
    }
}

// Dark test of one row: 255 where the unsmoothed value (in edges) is below
// the smoothed one, else 0.
inline void DarkRow(const uint8_t *smoothed, uint8_t *edges, int32_t width) {
    int32_t x = 0;
    for (; x + kLanes <= width; x += kLanes) Store(edges + x, (Bytes)(Load(edges + x) < Load(smoothed + x)));
    for (; x < width; ++x) edges[x] = edges[x] < smoothed[x] ? 255 : 0;
}

// Boundary marking of one row: a dark pixel with a non-dark four-neighbour
// becomes 128. Marks keep a pixel non-zero, so a row may be marked in place
// (and after its neighbours were): each piece of sixteen is read before it
// is written, and its left neighbour's zero test is the same either way.
void MarkRow(const uint8_t *above, uint8_t *row, const uint8_t *below, int32_t width) {
    const Bytes zero = {};
    const Bytes mark = zero + 128;
    int32_t x = 1;
    for (; x + kLanes + 1 <= width; x += kLanes) {
        const Bytes cur = Load(row + x);
        const Bytes open = (Bytes)(Load(above + x) == zero) | (Bytes)(Load(below + x) == zero) |
                           (Bytes)(Load(row + x - 1) == zero) | (Bytes)(Load(row + x + 1) == zero);
        const Bytes marked = open & (Bytes)(cur != zero);
        Store(row + x, (marked & mark) | (~marked & cur));
    }
    for (; x + 1 < width; ++x) {
        if (row[x] != 0 && (above[x] == 0 || below[x] == 0 || row[x - 1] == 0 || row[x + 1] == 0)) row[x] = 128;
    }
}

// 1 when a row holds a byte other than 0, else 0.
inline uint8_t AnyNonZero(const uint8_t *row, int32_t width) {
    Bytes any = {};
    int32_t x = 0;
    for (; x + kLanes <= width; x += kLanes) any |= Load(row + x);
    uint8_t rest = 0;
    for (; x < width; ++x) rest |= row[x];
    for (int k = 0; k < kLanes; ++k) rest |= any[k];
    return rest != 0 ? 1 : 0;
}

// Boundary pixels (128 after the marking) become 255, all others 0.
inline void MapRow(uint8_t *row, int32_t width) {
    const Bytes mark = Bytes{} + 128;
    int32_t x = 0;
    for (; x + kLanes <= width; x += kLanes) Store(row + x, (Bytes)(Load(row + x) == mark));
    for (; x < width; ++x) row[x] = row[x] == 128 ? 255 : 0;
}

void MarkEdgesGreyOf(uint8_t *plane, int32_t width, int32_t height, double factor, uint8_t *edges,
                     const FramedPage *source);

// The two-level test of one row from column x on, as many pixels at a time
// as a vector of 16-bit lanes holds, while the piece and its right
// neighbour lie inside the row; returns the column it stopped at.
template <typename Lanes, typename Narrow>
__attribute__((always_inline)) inline int32_t TwoLevelRow(const uint8_t *row, std::size_t w, uint8_t *out,
                                                          int32_t width, int32_t x) {
    typedef uint8_t Piece __attribute__((vector_size(sizeof(Lanes) / 2)));
    constexpr int32_t n = static_cast<int32_t>(sizeof(Lanes) / 2);
    auto load = [](const uint8_t *p) {
        Piece v;
        std::memcpy(&v, p, sizeof v);
        return __builtin_convertvector(v, Lanes);
    };
    for (; x + n + 1 <= width; x += n) {
        const Lanes four = load(row + x) * 4;
        const Lanes around = load(row + x - w) + load(row + x + w) + load(row + x - 1) + load(row + x + 1);
        const Narrow edge = __builtin_convertvector(four < around, Narrow);
        std::memcpy(out + x, &edge, sizeof edge);
    }
    return x;
}

#if defined(__SSE2__)
typedef uint16_t WideWords __attribute__((vector_size(32)));
typedef uint8_t WideHalfBytes __attribute__((vector_size(16)));

__attribute__((target("avx2"))) int32_t TwoLevelRowWide(const uint8_t *row, std::size_t w, uint8_t *out,
                                                         int32_t width) {
    return TwoLevelRow<WideWords, WideHalfBytes>(row, w, out, width, 1);
}
#endif

}  // namespace

bool WideVectorsInUse() {
#if defined(__SSE2__)
    return HasWideVectors();
#else
    return false;
#endif
}

NarrowVectorsForTesting::NarrowVectorsForTesting() {
#if defined(__SSE2__)
    ++narrowForTesting;
#endif
}

NarrowVectorsForTesting::~NarrowVectorsForTesting() {
#if defined(__SSE2__)
    --narrowForTesting;
#endif
}

int FillBorder(uint8_t *plane, int32_t width, int32_t height, uint8_t value) {
    if (plane == nullptr) return 0;
    if (width <= 0 || height <= 0) return 1;
    const std::size_t w = static_cast<std::size_t>(width);
    std::memset(plane, value, w);
    std::memset(plane + (static_cast<std::size_t>(height) - 1) * w, value, w);
    for (int32_t y = 0; y < height; ++y) {
        uint8_t *row = plane + static_cast<std::size_t>(y) * w;
        row[0] = value;
        row[w - 1] = value;
    }
    return 1;
}

namespace {

// The paper: white on a two-level page; on a grey one the light pixels of
// the page's edge (those above the edge's mean), so that paper a little
// darker than white does not turn dark beside the frame.
uint8_t PaperOf(const uint8_t *page, int32_t width, int32_t height, int32_t depth, std::ptrdiff_t stride) {
    const std::size_t w = static_cast<std::size_t>(width);
    const uint8_t *lastRow = page + static_cast<std::ptrdiff_t>(height - 1) * stride;
    uint8_t paper = 255;
    if (depth != 1) {
        uint64_t sum = 0;
        uint64_t count = 0;
        auto visit = [&](auto f) {
            for (std::size_t x = 0; x < w; ++x) {
                f(page[x]);
                f(lastRow[x]);
            }
            for (int32_t y = 0; y < height; ++y) {
                f(page[static_cast<std::ptrdiff_t>(y) * stride]);
                f(page[static_cast<std::ptrdiff_t>(y) * stride + static_cast<std::ptrdiff_t>(w) - 1]);
            }
        };
        visit([&](uint8_t v) {
            sum += v;
            ++count;
        });
        const uint64_t mean = sum / count;
        uint64_t lightSum = 0;
        uint64_t lightCount = 0;
        visit([&](uint8_t v) {
            if (v > mean) {
                lightSum += v;
                ++lightCount;
            }
        });
        paper = static_cast<uint8_t>(lightCount > 0 ? lightSum / lightCount : mean);
    }
    return paper;
}

}  // namespace

uint8_t PagePaper(const uint8_t *page, int32_t width, int32_t height, int32_t depth, std::ptrdiff_t stride) {
    if (page == nullptr || PixelCount(width, height) == 0) return 255;
    if (stride >= 0 && stride < width) stride = width;
    return PaperOf(page, width, height, depth, stride);
}

void MarkPageEdges(const uint8_t *page, int32_t width, int32_t height, int32_t depth, double factor,
                   uint8_t *padded, uint8_t *edges, std::ptrdiff_t stride, int32_t paperGiven) {
    if (PixelCount(width, height) == 0) return;
    const int32_t pw = width + 2;
    const int32_t ph = height + 2;
    if (stride >= 0 && stride < width) stride = width;
    const uint8_t paper =
        paperGiven >= 0 ? static_cast<uint8_t>(paperGiven) : PaperOf(page, width, height, depth, stride);
    const FramedPage source{page, width, height, paper, stride};
    if (depth == 1) {
        FillFramedRows(source, padded, 0, ph);
        MarkEdgesTwoLevel(padded, pw, ph, edges);
    } else {
        MarkEdgesGreyOf(padded, pw, ph, factor, edges, &source);
    }
    FillBorder(edges, pw, ph, 0);
}

void MarkPageEdgesBanded(const uint8_t *page, int32_t width, int32_t height, int32_t depth, double factor,
                         uint8_t *scratch, uint8_t *edges, std::ptrdiff_t stride, int32_t paperGiven,
                         uint8_t *rowMarks) {
    if (stride >= 0 && stride < width) stride = width;
#if defined(__SSE2__)
    if (PixelCount(width, height) != 0 && depth != 1 && factor == 0.1 && height + 2 >= kBandedRows + 2) {
        const int32_t pw = width + 2;
        const int32_t ph = height + 2;
        const std::size_t w = static_cast<std::size_t>(pw);
        auto rowAt = [&](int32_t y) { return edges + static_cast<std::size_t>(y) * w; };
        const uint8_t paper =
            paperGiven >= 0 ? static_cast<uint8_t>(paperGiven) : PaperOf(page, width, height, depth, stride);
        const FramedPage source{page, width, height, paper, stride};
        uint8_t *unsmoothed = scratch;
        uint8_t *smoothed = unsmoothed + w;

        // The way down, band by band into the edge map: a band is framed in
        // the edge map's own rows and smoothed there. A row smoothed on its
        // own waits on every step before it, while a band runs its rows side
        // by side: the last rows of the page, too few for a band, are
        // smoothed along their rows first of all, as a band of sixteen in
        // the edge map's last sixteen rows (framed in its first rows, the
        // others smoothed and dropped) that leaves them in their own rows,
        // which the bands above never write. Only a last single row, or a
        // page narrower than a block, goes one row at a time.
        // With 256-bit vectors the last rows, up to thirty-one, are one
        // band of thirty-two in the edge map's last thirty-two rows.
        const bool wide = HasWideVectors();
        const bool wideShort = wide && pw >= 16 && ph >= 32;
        int32_t shortBand = ph;  // the first row of the short band, if any
        for (int32_t y0 = 0; y0 < ph;) {
            const int32_t left = ph - y0;
            int32_t rows = left;
            if (pw >= 16 && wide && left >= 32) {
                rows = 32;
            } else if (wideShort && left >= 2) {
                shortBand = y0;
            } else if (pw >= 16 && left >= 16) {
                rows = 16;
            } else if (pw >= 16 && left >= 2) {
                shortBand = y0;
            } else if (rows > 16) {
                rows = 16;
            }
            y0 += rows;
        }
        if (shortBand < ph && wideShort) {
            uint8_t *band = rowAt(ph - 32);
            FillFramedRowsAt(source, band, shortBand, ph);
            SmoothBandTenthWideOf<true>(band, rowAt(shortBand), pw, ph, shortBand, ph - shortBand);
        } else if (shortBand < ph) {
            uint8_t *band = rowAt(ph - 16);
            FillFramedRowsAt(source, band, shortBand, ph);
            SmoothBandTenthOf<true>(band, rowAt(shortBand), pw, ph, shortBand, ph - shortBand);
        }
        for (int32_t y0 = 0; y0 < ph;) {
            const int32_t left = ph - y0;
            int32_t rows = left;
            if (y0 == shortBand) {
                // smoothed along its rows above
            } else if (pw >= 16 && wide && left >= 32) {
                rows = 32;
                FillFramedRowsAt(source, rowAt(y0), y0, y0 + rows);
                SmoothBandTenthWideOf<true>(rowAt(y0), rowAt(y0), pw, ph, y0, rows);
            } else if (pw >= 16 && left >= 16) {
                rows = 16;
                FillFramedRowsAt(source, rowAt(y0), y0, y0 + rows);
                SmoothBandTenthOf<true>(rowAt(y0), rowAt(y0), pw, ph, y0, rows);
            } else {
                if (rows > 16) rows = 16;
                for (int32_t r = 0; r < rows; ++r) {
                    FillFramedRowsAt(source, rowAt(y0 + r), y0 + r, y0 + r + 1);
                    SmoothRowTenth(rowAt(y0 + r), pw);
                }
            }
            for (int32_t y = y0 == 0 ? 1 : y0; y < y0 + rows; ++y) StepRowTenth(rowAt(y - 1), rowAt(y), pw, wide);
            y0 += rows;
        }

        // The way up: the final values of the row below in a row of their
        // own, the unsmoothed values of the row made from the page again.
        for (int32_t y = ph - 1; y >= 0; --y) {
            FillFramedRowsAt(source, unsmoothed, y, y + 1);
            const bool inner = y + 2 <= ph - 1;
            const uint8_t *fetch = y >= 2 ? rowAt(y - 2) : nullptr;
            // The page's row that the framed row two above is made from is
            // fetched too (a prefetch may run past the row's end).
            const uint8_t *fetchPage =
                y >= 3 && y - 3 < height ? page + static_cast<std::ptrdiff_t>(y - 3) * stride : fetch;
            // The row two below is final afterwards: its mark is taken on the way.
            UpRowTenthOf(y + 1 < ph ? smoothed : nullptr, rowAt(y), smoothed, unsmoothed, rowAt(y),
                         inner ? rowAt(y + 1) : nullptr, inner ? rowAt(y + 2) : nullptr, pw,
                         fetch != nullptr ? fetchPage : nullptr, fetch, wide,
                         inner && rowMarks != nullptr ? rowMarks + y + 2 : nullptr);
        }
        for (int32_t y = 0; y < 2; ++y) {
            MapRow(rowAt(y), pw);
            if (rowMarks != nullptr) rowMarks[y] = AnyNonZero(rowAt(y), pw);
        }
        FillBorder(edges, pw, ph, 0);
        return;
    }
#endif
    MarkPageEdges(page, width, height, depth, factor, scratch, edges, stride, paperGiven);
    if (rowMarks != nullptr && PixelCount(width, height) != 0) {
        for (int32_t y = 0; y < height + 2; ++y) {
            rowMarks[y] = AnyNonZero(edges + static_cast<std::size_t>(y) * (static_cast<std::size_t>(width) + 2),
                                     width + 2);
        }
    }
}

void MarkEdgesTwoLevel(const uint8_t *plane, int32_t width, int32_t height, uint8_t *edges) {
    const std::size_t pixels = PixelCount(width, height);
    if (pixels == 0) return;
    const std::size_t w = static_cast<std::size_t>(width);
    std::memset(edges, 0, w);
    std::memset(edges + (static_cast<std::size_t>(height) - 1) * w, 0, w);
#if defined(__SSE2__)
    const bool wide = HasWideVectors();
#endif
    for (int32_t y = 1; y + 1 < height; ++y) {
        const uint8_t *row = plane + static_cast<std::size_t>(y) * w;
        uint8_t *out = edges + static_cast<std::size_t>(y) * w;
        out[0] = 0;
        out[w - 1] = 0;
        int32_t x = 1;
#if defined(__SSE2__)
        if (wide) x = TwoLevelRowWide(row, w, out, width);
#endif
        // Eight at a time in 16-bit lanes: 4c < u + d + l + r.
        x = TwoLevelRow<Words, HalfBytes>(row, w, out, width, x);
        const uint8_t *up = row - w;
        const uint8_t *down = row + w;
        for (; x + 1 < width; ++x) {
            const int sum = 4 * row[x] - up[x] - down[x] - row[x - 1] - row[x + 1];
            out[x] = sum < 0 ? 255 : 0;
        }
    }
}

void MarkEdgesGrey(uint8_t *plane, int32_t width, int32_t height, double factor, uint8_t *edges) {
    MarkEdgesGreyOf(plane, width, height, factor, edges, nullptr);
}

namespace {

// MarkEdgesGrey, the plane filled from source (a framed page) on the way
// when source is given.
void MarkEdgesGreyOf(uint8_t *plane, int32_t width, int32_t height, double factor, uint8_t *edges,
                     const FramedPage *source) {
    const std::size_t pixels = PixelCount(width, height);
    if (pixels == 0) return;
    if (factor > 0.99) factor = 0.99;
    if (factor < 0.01) factor = 0.01;
    const std::size_t w = static_cast<std::size_t>(width);
    auto rowAt = [&](uint8_t *base, int32_t y) { return base + static_cast<std::size_t>(y) * w; };

    // The edge map holds the unsmoothed values until the dark test. The
    // factor the location uses has its step in integers; any other one
    // works from a table of all pairs.
    const bool tenth = factor == 0.1;
    StepTable steps;
    if (tenth) {
        SmoothDownTenth(plane, edges, width, height, source);
    } else {
        if (source != nullptr) FillFramedRows(*source, plane, 0, height);
        double table[512];
        for (int i = 0; i < 512; ++i) table[i] = factor * (i - 256);
        FillSteps(table, steps);
        std::memcpy(edges, plane, pixels);
        SmoothDown(plane, width, height, steps);
    }

#if defined(__SSE2__)
    const bool wide = HasWideVectors();
#else
    const bool wide = false;
#endif
    // On the way up: the bottom-to-top step makes a row final, its dark test
    // follows, then the marking of the row below it (whose neighbours now
    // all hold their dark test) and the final values of the row below that,
    // which no marking reads any more.
#if defined(__SSE2__)
    if (tenth) {
        for (int32_t y = height - 1; y >= 0; --y) {
            const bool inner = y + 2 <= height - 1;
            UpRowTenth(y + 1 < height ? rowAt(plane, y + 1) : nullptr, rowAt(plane, y), rowAt(edges, y),
                       inner ? rowAt(edges, y + 1) : nullptr, inner ? rowAt(edges, y + 2) : nullptr, width,
                       y >= 2 ? rowAt(plane, y - 2) : nullptr, y >= 2 ? rowAt(edges, y - 2) : nullptr, wide);
        }
    } else
#endif
    {
        DarkRow(rowAt(plane, height - 1), rowAt(edges, height - 1), width);
        for (int32_t y = height - 2; y >= 0; --y) {
            const uint8_t *below = rowAt(plane, y + 1);
            uint8_t *row = rowAt(plane, y);
            if (tenth) {
                StepRowTenth(below, row, width, wide);
            } else {
                for (int32_t x = 0; x < width; ++x) row[x] = steps[below[x]][row[x]];
            }
            DarkRow(row, rowAt(edges, y), width);
            if (y + 1 <= height - 2) MarkRow(rowAt(edges, y), rowAt(edges, y + 1), rowAt(edges, y + 2), width);
            if (y + 2 <= height - 1) MapRow(rowAt(edges, y + 2), width);
        }
    }
    for (int32_t y = 0; y < 2 && y < height; ++y) MapRow(rowAt(edges, y), width);
    FillBorder(edges, width, height, 0);
}

}  // namespace
