// Contour tracing: chain codes of the rings in an edge map.
//
// One raster pass over the edge map finds the start of every ring: a
// boundary pixel (255) after a background pixel starts an outer ring, a
// background pixel (0) after a boundary pixel starts an inner ring at that
// boundary pixel. The pass tests sixteen pixels at a time (and skips
// thirty-two at a time, and rows of nothing but background whole, where the
// processor has 256-bit vectors; rows the edge map marked empty are not
// read at all) and visits
// only those that could start a ring, which on most of a page are none. From
// the start an 8-neighbour boundary follower walks the ring counterclockwise (as
// seen on the page), writing one direction code per move into a caller's
// buffer; it marks the boundary pixels it visits with 254 and the background
// pixels it examines with 1, so no ring is started twice and examined
// background starts no inner trace. Back at its start the walk follows any
// further branch of the start pixel. Rings that are long and large enough,
// and that the caller's filter keeps (the location keeps bars alone), get a
// record of their own with an exact-length chain copy.
#include <cmath>
#include <cstring>
#include <limits>
#if defined(__SSE2__)
#include <emmintrin.h>
#include <immintrin.h>
#endif

#include "support/byte_vectors.h"
#include "support/work_memory.h"
#include "location/location.h"

namespace {

// First direction searched after a move in each direction.
constexpr int kFirstSearch[8] = {7, 7, 1, 1, 3, 3, 5, 5};

inline bool IsBoundary(uint8_t value) { return value >= 2; }

// Bit i set when pixel p[i] could start a ring after p[i - 1] (a boundary
// pixel after background, or background after a boundary pixel), for the
// sixteen pixels from p on.
inline uint32_t StartsAfterLeft(const uint8_t *p) {
    const Bytes cur = Load(p);
    const Bytes left = Load(p - 1);
    const Bytes starts = (Bytes)(((cur == 255) & (left < 10)) | ((cur == 0) & (left > 250)));
#if defined(__SSE2__)
    return static_cast<uint32_t>(_mm_movemask_epi8((__m128i)starts));
#else
    uint8_t lanes[kLanes];
    std::memcpy(lanes, &starts, sizeof lanes);
    uint32_t bits = 0;
    for (int i = 0; i < kLanes; ++i) bits |= static_cast<uint32_t>(lanes[i] != 0) << i;
    return bits;
#endif
}

#if defined(__SSE2__)
// The first column from x on, in steps of thirty-two, whose piece of
// thirty-two pixels (all inside the row) holds a pixel that could start a
// ring, or the column where such a piece would leave the row.
__attribute__((target("avx2"))) int32_t SkipQuietWide(const uint8_t *row, int32_t x, int32_t width) {
    const __m256i full = _mm256_set1_epi8(-1);
    const __m256i zero = _mm256_setzero_si256();
    const __m256i nine = _mm256_set1_epi8(9);
    const __m256i high = _mm256_set1_epi8(static_cast<char>(251));
    for (; x + 32 <= width; x += 32) {
        const __m256i cur = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(row + x));
        const __m256i left = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(row + x - 1));
        // left < 10: min(left, 9) == left; left > 250: max(left, 251) == left.
        const __m256i darkStart = _mm256_and_si256(_mm256_cmpeq_epi8(cur, full),
                                                   _mm256_cmpeq_epi8(_mm256_min_epu8(left, nine), left));
        const __m256i lightStart = _mm256_and_si256(_mm256_cmpeq_epi8(cur, zero),
                                                    _mm256_cmpeq_epi8(_mm256_max_epu8(left, high), left));
        if (!_mm256_testz_si256(_mm256_or_si256(darkStart, lightStart), full)) break;
    }
    return x;
}

// A row of nothing but background (0), which starts no ring: four pieces of
// thirty-two at a time.
__attribute__((target("avx2"))) bool ClearRowWide(const uint8_t *row, int32_t width) {
    int32_t x = 0;
    for (; x + 128 <= width; x += 128) {
        const __m256i a = _mm256_or_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(row + x)),
                                          _mm256_loadu_si256(reinterpret_cast<const __m256i *>(row + x + 32)));
        const __m256i b = _mm256_or_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(row + x + 64)),
                                          _mm256_loadu_si256(reinterpret_cast<const __m256i *>(row + x + 96)));
        const __m256i any = _mm256_or_si256(a, b);
        if (!_mm256_testz_si256(any, any)) return false;
    }
    for (; x < width; ++x) {
        if (row[x] != 0) return false;
    }
    return true;
}
#endif

}  // namespace

int32_t TraceContourPlain(uint8_t *edges, int32_t width, int32_t x, int32_t y, uint8_t *chain, std::size_t capacity,
                          int outer) {
    if (edges == nullptr || width <= 0 || x < 0 || y < 0) return 0;
    const std::ptrdiff_t w = width;
    std::ptrdiff_t offset[8];
    for (int k = 0; k < 8; ++k) offset[k] = kStepY[k] * w + kStepX[k];

    // Codes beyond the buffer (or beyond what a record can count) are dropped.
    std::size_t room = capacity > 0 ? capacity - 1 : 0;
    if (room > static_cast<std::size_t>(std::numeric_limits<int32_t>::max())) {
        room = static_cast<std::size_t>(std::numeric_limits<int32_t>::max());
    }
    if (chain == nullptr) room = 0;
    // The walk is a function of (pixel, last direction) alone: marks never
    // turn a boundary pixel into background or back. A walk that meets the
    // same pair twice would go round forever, so the pair is compared with
    // one remembered at moves 1, 2, 4, 8, ... (a walk that ends never
    // repeats a pair, so this never cuts one short).
    std::size_t moves = 0;
    std::ptrdiff_t seenPixel = -1;
    int seenDirection = -1;
    std::size_t nextCheckpoint = 1;
    auto repeats = [&](std::ptrdiff_t pixel, int direction) {
        if (pixel == seenPixel && direction == seenDirection) return true;
        if (++moves == nextCheckpoint) {
            seenPixel = pixel;
            seenDirection = direction;
            nextCheckpoint *= 2;
        }
        return false;
    };

    const std::ptrdiff_t start = y * w + x;
    int d;
    int e;
    if (outer) {
        edges[start - 1] = 1;
        d = 7;
        e = 5;
    } else {
        edges[start + 1] = 1;
        d = 3;
        e = 1;
    }

    std::size_t written = 0;
    std::ptrdiff_t cur = start;
    for (;;) {
        edges[cur] = 254;
        int k = kFirstSearch[d];
        std::ptrdiff_t next = 0;
        bool found = false;
        for (int tries = 0; tries < 7; ++tries) {
            next = cur + offset[k];
            if (IsBoundary(edges[next])) {
                found = true;
                break;
            }
            edges[next] = 1;
            k = (k + 1) & 7;
        }
        if (!found || repeats(next, k)) break;
        if (written < room) chain[written++] = static_cast<uint8_t>(k);
        d = k;
        if (next != start) {
            cur = next;
            continue;
        }

        // Back at the start: skip the directions from the first departure up
        // to the one just arrived from, then follow any further branch.
        const int back = (d + 4) & 7;
        k = e;
        int s = 0;
        while (k != back && s < 7) {
            k = (k + 1) & 7;
            ++s;
        }
        k = (k + 1) & 7;
        ++s;
        found = false;
        while (s < 7) {
            next = start + offset[k];
            if (IsBoundary(edges[next])) {
                found = true;
                break;
            }
            edges[next] = 1;
            k = (k + 1) & 7;
            ++s;
        }
        if (!found || repeats(next, k)) break;
        if (written < room) chain[written++] = static_cast<uint8_t>(k);
        d = k;
        cur = next;
    }
    return static_cast<int32_t>(written);
}

void MeasureChainPlain(const uint8_t *chain, int32_t count, int32_t *area, int32_t *perimeter) {
    double sum = 0.0;
    int y = 0;
    int64_t even = 0;
    int64_t odd = 0;
    for (int32_t i = 0; i < count; ++i) {
        const int code = chain[i] & 7;
        sum += (y + kStepY[code] * 0.5) * kStepX[code];
        y += kStepY[code];
        if (code & 1) {
            ++odd;
        } else {
            ++even;
        }
    }
    const int32_t p = static_cast<int32_t>(static_cast<double>(even) + std::sqrt(2.0) * static_cast<double>(odd) + 0.5);
    const int32_t a = static_cast<int32_t>(std::fabs(sum) + (p / 2) + 0.5);
    if (perimeter) *perimeter = p;
    if (area) *area = a;
}

// The walk of TraceContourPlain with every direction spelled out: after a
// move in direction d the search starts at kFirstSearch[d], which is the
// same for d = 2i and d = 2i + 1, so four search orders cover all eight
// directions, and each of their seven probes tests and marks the neighbour
// at a fixed offset. A move in direction k goes to the bookkeeping of k
// (the repeat test, the code, the return to the start) and on to k's search
// order. The repeat test keeps the remembered pixel in the slot of its
// direction, so one comparison with the slot of the move's direction does
// for both; the moves up to the next checkpoint and the room left for codes
// are one count down, and when the room is used up the codes go to a small
// scratch buffer over and over (the count stays at the room).
int32_t TraceContour(uint8_t *edges, int32_t width, int32_t x, int32_t y, uint8_t *chain, std::size_t capacity,
                     int outer) {
    if (edges == nullptr || width <= 0 || x < 0 || y < 0) return 0;
    const std::ptrdiff_t w = width;
    std::size_t room = capacity > 0 ? capacity - 1 : 0;
    if (room > static_cast<std::size_t>(std::numeric_limits<int32_t>::max())) {
        room = static_cast<std::size_t>(std::numeric_limits<int32_t>::max());
    }
    if (chain == nullptr) room = 0;

    // Offsets of the eight directions (kStepY[k] * w + kStepX[k]).
    const std::ptrdiff_t o0 = 1, o1 = 1 - w, o2 = -w, o3 = -w - 1, o4 = -1, o5 = w - 1, o6 = w, o7 = w + 1;
    uint8_t *const start = edges + (static_cast<std::ptrdiff_t>(y) * w + x);

    uint8_t *seenAt[8] = {};
    int seenDirection = 0;
    std::size_t nextCheckpoint = 1;
    std::size_t eventAt = 1;  // the move of the next event: the first one
    std::size_t budget = 1;   // moves to it
    uint8_t *out = chain;
    uint8_t *outEnd = chain == nullptr ? nullptr : chain + room;
    bool spilled = false;
    uint8_t scratch[64];

    uint8_t *p = start;  // the pixel moved from
    uint8_t *q = start;  // the pixel moved to
    int e;

    // An event: a checkpoint of the repeat test, or the room (or the
    // scratch buffer) used up; then the count to the next one.
    auto event = [&](int k) __attribute__((always_inline)) {
        const std::size_t m = eventAt;
        if (m == nextCheckpoint) {
            seenAt[seenDirection] = nullptr;
            seenAt[k] = q;
            seenDirection = k;
            nextCheckpoint *= 2;
        }
        if (out == outEnd) {
            spilled = true;
            out = scratch;
            outEnd = scratch + sizeof scratch;
        }
        const std::size_t toCheckpoint = nextCheckpoint - m;
        const std::size_t toEnd = static_cast<std::size_t>(outEnd - out);
        budget = toCheckpoint < toEnd ? toCheckpoint : toEnd;
        eventAt = m + budget;
    };

#define NX_PROBE(k)             \
    if (p[o##k] >= 2) goto moved##k; \
    p[o##k] = 1;

#define NX_MOVED(k, search)                             \
    moved##k : q = p + o##k;                            \
    if (q == seenAt[k]) goto done;                      \
    if (__builtin_expect(--budget == 0, 0)) event(k);   \
    *out++ = static_cast<uint8_t>(k);                   \
    if (__builtin_expect(q == start, 0)) goto atStart;  \
    p = q;                                              \
    goto search;

    if (outer) {
        start[-1] = 1;
        e = 5;
        goto search5;
    }
    start[1] = 1;
    e = 1;
    goto search1;

search7:  // after a move east or north-east
    *p = 254;
    NX_PROBE(7) NX_PROBE(0) NX_PROBE(1) NX_PROBE(2) NX_PROBE(3) NX_PROBE(4) NX_PROBE(5)
    goto done;
search1:  // after a move north or north-west
    *p = 254;
    NX_PROBE(1) NX_PROBE(2) NX_PROBE(3) NX_PROBE(4) NX_PROBE(5) NX_PROBE(6) NX_PROBE(7)
    goto done;
search3:  // after a move west or south-west
    *p = 254;
    NX_PROBE(3) NX_PROBE(4) NX_PROBE(5) NX_PROBE(6) NX_PROBE(7) NX_PROBE(0) NX_PROBE(1)
    goto done;
search5:  // after a move south or south-east
    *p = 254;
    NX_PROBE(5) NX_PROBE(6) NX_PROBE(7) NX_PROBE(0) NX_PROBE(1) NX_PROBE(2) NX_PROBE(3)
    goto done;

    NX_MOVED(0, search7)
    NX_MOVED(1, search7)
    NX_MOVED(2, search1)
    NX_MOVED(3, search1)
    NX_MOVED(4, search3)
    NX_MOVED(5, search3)
    NX_MOVED(6, search5)
    NX_MOVED(7, search5)
#undef NX_PROBE
#undef NX_MOVED

atStart : {
    // Back at the start: as TraceContourPlain, the directions from the first
    // departure up to the one just arrived from (the last code) are skipped,
    // and a further branch is a move from the start.
    // (The code is read back from memory, so that no move keeps its
    // direction at hand for this rare case.)
    asm volatile("" ::: "memory");
    const std::ptrdiff_t offset[8] = {o0, o1, o2, o3, o4, o5, o6, o7};
    const int back = (out[-1] + 4) & 7;
    p = start;
    int k = e;
    int s = 0;
    while (k != back && s < 7) {
        k = (k + 1) & 7;
        ++s;
    }
    k = (k + 1) & 7;
    ++s;
    for (; s < 7; ++s, k = (k + 1) & 7) {
        if (start[offset[k]] < 2) {
            start[offset[k]] = 1;
            continue;
        }
        switch (k) {
            case 0: goto moved0;
            case 1: goto moved1;
            case 2: goto moved2;
            case 3: goto moved3;
            case 4: goto moved4;
            case 5: goto moved5;
            case 6: goto moved6;
            default: goto moved7;
        }
    }
}
done:
    return static_cast<int32_t>(spilled ? room : static_cast<std::size_t>(out - chain));
}

namespace {

// Two codes at once: with y the row before them, twice their terms of the
// area sum are y * twiceX + rest, y moves by dy and odd of them are
// diagonal.
struct CodePair {
    int8_t twiceX;
    int8_t rest;
    int8_t dy;
    int8_t odd;
};

struct CodePairs {
    CodePair pair[64];
};

constexpr CodePairs MakeCodePairs() {
    CodePairs t{};
    for (int first = 0; first < 8; ++first) {
        for (int second = 0; second < 8; ++second) {
            const int dx1 = kStepX[first], dy1 = kStepY[first], dx2 = kStepX[second], dy2 = kStepY[second];
            CodePair &p = t.pair[first | second << 3];
            p.twiceX = static_cast<int8_t>(2 * (dx1 + dx2));
            p.rest = static_cast<int8_t>(dx1 * dy1 + dx2 * (2 * dy1 + dy2));
            p.dy = static_cast<int8_t>(dy1 + dy2);
            p.odd = static_cast<int8_t>((first & 1) + (second & 1));
        }
    }
    return t;
}

constexpr CodePairs kCodePairs = MakeCodePairs();

}  // namespace

void MeasureChain(const uint8_t *chain, int32_t count, int32_t *area, int32_t *perimeter) {
    // Twice the plain form's sum in integers, two codes at a time: every
    // term is a multiple of a half, so the plain sum is exact while it stays
    // below 2^53, which chains of up to 2^20 codes (|y| <= 2^20) cannot
    // leave.
    if (count > (1 << 20)) {
        MeasureChainPlain(chain, count, area, perimeter);
        return;
    }
    int64_t twice = 0;
    int32_t y = 0;
    int32_t odd = 0;
    int32_t i = 0;
    for (; i + 1 < count; i += 2) {
        const CodePair &p = kCodePairs.pair[(chain[i] & 7) | (chain[i + 1] & 7) << 3];
        twice += y * p.twiceX + p.rest;
        y += p.dy;
        odd += p.odd;
    }
    if (i < count) {
        const int code = chain[i] & 7;
        twice += kStepX[code] * (2 * y + kStepY[code]);
        odd += code & 1;
    }
    const int32_t even = count > 0 ? count - odd : 0;
    const int32_t p =
        static_cast<int32_t>(static_cast<double>(even) + std::sqrt(2.0) * static_cast<double>(odd) + 0.5);
    const int32_t a = static_cast<int32_t>(std::fabs(static_cast<double>(twice) / 2) + (p / 2) + 0.5);
    if (perimeter) *perimeter = p;
    if (area) *area = a;
}

void FreeContours(Contour *first) {
    while (first != nullptr) {
        Contour *next = first->next;
        WorkFree(first->chain);
        WorkFree(first);
        first = next;
    }
}

Contour *TraceContours(uint8_t *edges, uint8_t *chainBuffer, int32_t width, int32_t height, int32_t minLength,
                       int32_t minArea, int32_t keepKind) {
    return TraceContoursKept(edges, chainBuffer, width, height, minLength, minArea, keepKind, 0, 0, nullptr);
}

Contour *TraceContoursKept(uint8_t *edges, uint8_t *chainBuffer, int32_t width, int32_t height, int32_t minLength,
                           int32_t minArea, int32_t keepKind, int32_t offsetX, int32_t offsetY, RingFilter keep,
                           const uint8_t *rowMarks) {
    if (edges == nullptr || chainBuffer == nullptr || width <= 0 || height <= 0) return nullptr;
    FillBorder(edges, width, height, 0);
    const std::size_t w = static_cast<std::size_t>(width);
    const std::size_t capacity = w * static_cast<std::size_t>(height);

#if defined(__SSE2__)
    const bool wide = WideVectorsInUse();
#endif
    Contour *first = nullptr;
    Contour *last = nullptr;
    for (int32_t y = 1; y < height; ++y) {
        if (rowMarks != nullptr && rowMarks[y] == 0) continue;
        uint8_t *row = edges + static_cast<std::size_t>(y) * w;
#if defined(__SSE2__)
        if (wide && ClearRowWide(row, width)) continue;
#endif
        // In whole pieces of sixteen only the pixels that could start a
        // ring are visited, and after a trace (which marks pixels) the rest
        // of the piece is tested afresh.
        uint32_t starts = 0;  // pixels x, x + 1, ... of the current piece
        int32_t pieceEnd = 0;  // end of the current whole piece
        for (int32_t x = 0; x < width; ++x) {
            if (x >= pieceEnd) {
#if defined(__SSE2__)
                if (wide) x = SkipQuietWide(row, x, width);
#endif
                while (x + kLanes <= width && (starts = StartsAfterLeft(row + x)) == 0) x += kLanes;
                if (x >= width) break;
                pieceEnd = x + kLanes <= width ? x + kLanes : x;
            }
            if (x < pieceEnd) {
                if (starts == 0) {
                    x = pieceEnd - 1;
                    continue;
                }
                const int skip = __builtin_ctz(starts);
                x += skip;
                starts >>= skip;
                starts >>= 1;  // bit 0 is now pixel x + 1
            }
            const uint8_t cur = row[x];
            const uint8_t left = row[static_cast<std::ptrdiff_t>(x) - 1];
            if (cur == left) continue;
            int outer;
            int32_t startX;
            if (cur == 255 && left < 10) {
                outer = 1;
                startX = x;
            } else if (cur == 0 && left > 250 && x > 0) {
                outer = 0;
                startX = x - 1;
            } else {
                continue;
            }

            const int32_t length = TraceContour(edges, width, startX, y, chainBuffer, capacity, outer);
            if (x < pieceEnd) starts = StartsAfterLeft(row + pieceEnd - kLanes) >> (x + 1 - (pieceEnd - kLanes));
            if (length < minLength) continue;
            if ((keepKind == 1 && !outer) || (keepKind == 2 && outer)) continue;
            int32_t area = 0;
            int32_t perimeter = 0;
            MeasureChain(chainBuffer, length, &area, &perimeter);
            if (area < minArea || perimeter < minLength) continue;

            Contour ring{};
            ring.outer = static_cast<uint8_t>(outer);
            ring.startX = startX + offsetX;
            ring.startY = y + offsetY;
            ring.chainLength = length;
            ring.chain = chainBuffer;
            ring.next = nullptr;
            ring.active = 1;
            ring.area = area;
            ring.perimeter = perimeter;
            if (keep != nullptr && !keep(&ring)) continue;

            // A record that cannot be made drops its contour; the scan goes on.
            WorkPtr<uint8_t> chain;
            if (length > 0) {
                chain = AllocateWork<uint8_t>(static_cast<std::size_t>(length));
                if (!chain) continue;
                std::memcpy(chain.get(), chainBuffer, static_cast<std::size_t>(length));
            }
            WorkPtr<Contour> record = AllocateWork<Contour>(1);
            if (!record) continue;
            Contour *contour = record.release();
            *contour = ring;
            contour->chain = chain.release();
            if (last) {
                last->next = contour;
            } else {
                first = contour;
            }
            last = contour;
        }
    }
    return first;
}
