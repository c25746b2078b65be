// Symbol bounds on the upright plane.
//
// Every scan line that crosses a side proposes one position: where the first
// dark run met from outside begins (for the right side, one module wide, the
// first pair of dark pixels). The side is the position most lines propose,
// so lines that meet noise, a mark in the quiet zone or nothing at all do
// not move it.
//
// The fast forms find the same positions: the vertical searches run along
// sixteen columns at once, the horizontal ones pass sixteen light pixels at a
// time (the right side looks at pairs of dark pixels sixteen at a time). The
// plain forms stay beside them for the tests.
#include <cstddef>
#include <cstring>

#include "support/work_memory.h"
#include "reading/reading.h"
#include "support/byte_vectors.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// Turns per-line proposals into one side position. Each finder fills one candidate per column
// (top, bottom) or per row (left, right), then calls ModeOf with the number of lines as count and
// the length of the searched axis as bins. A line without a hit holds -1 and casts no vote. With
// candidates 3, 3, -1, 5 and 8 bins the answer is 3. A result of 0 can mean position 0, no votes
// or an empty plane, while -1 means that work memory ran out.
int32_t ModeOf(const int32_t *candidates, int32_t count, int32_t bins) {
    if (bins <= 0) return 0;
    WorkPtr<int32_t> histogram = AllocateZeroed<int32_t>(static_cast<size_t>(bins));
    if (!histogram) return -1;
    for (int32_t i = 0; i < count; ++i) {
        const int32_t c = candidates[i];
        // The range test drops the -1 of lines without a hit and keeps the index inside the
        // histogram.
        if (c >= 0 && c < bins) ++histogram[c];
    }
    int32_t best = 0;
    for (int32_t b = 1; b < bins; ++b) {
        // The strict comparison lets the smaller position win a tie: two votes each for 2 and 7
        // give 2. With no votes at all, best stays 0.
        if (histogram[b] > histogram[best]) best = b;
    }
    return best;
}

namespace {

// A sample equal to the threshold counts as dark. Casting y first makes the product size_t, so the
// index of a large plane does not overflow int32_t.
inline bool Dark(const uint8_t *data, int32_t width, int32_t x, int32_t y, uint8_t threshold) {
    return data[static_cast<size_t>(y) * width + x] <= threshold;
}

}  // namespace

int32_t FindTopEdgePlain(const uint8_t *data, int32_t width, int32_t height, uint8_t threshold) {
    if (data == nullptr || width <= 0 || height <= 0) return 0;
    WorkPtr<int32_t> candidates = AllocateWork<int32_t>(static_cast<size_t>(width));
    if (!candidates) return -1;
    for (int32_t x = 0; x < width; ++x) {
        candidates[x] = -1;
        for (int32_t y = 0; y < height; ++y) {
            if (IsDarkRunDown(data, width, height, x, y, threshold)) {
                candidates[x] = y;
                break;
            }
        }
    }
    // There are width voters, one per column, and each vote is a row, hence height bins.
    return ModeOf(candidates.get(), width, height);
}

int32_t FindBottomEdgePlain(const uint8_t *data, int32_t width, int32_t height, uint8_t threshold) {
    if (data == nullptr || width <= 0 || height <= 0) return 0;
    WorkPtr<int32_t> candidates = AllocateWork<int32_t>(static_cast<size_t>(width));
    if (!candidates) return -1;
    for (int32_t x = 0; x < width; ++x) {
        candidates[x] = -1;
        // Going up from the last row makes the first hit the outermost one.
        for (int32_t y = height - 1; y >= 0; --y) {
            if (IsDarkRunUp(data, width, height, x, y, threshold)) {
                candidates[x] = y;
                break;
            }
        }
    }
    return ModeOf(candidates.get(), width, height);
}

int32_t FindLeftEdgePlain(const uint8_t *data, int32_t width, int32_t height, uint8_t threshold) {
    if (data == nullptr || width <= 0 || height <= 0) return 0;
    WorkPtr<int32_t> candidates = AllocateWork<int32_t>(static_cast<size_t>(height));
    if (!candidates) return -1;
    for (int32_t y = 0; y < height; ++y) {
        candidates[y] = -1;
        for (int32_t x = 0; x < width; ++x) {
            if (IsDarkRunRight(data, width, height, x, y, threshold)) {
                candidates[y] = x;
                break;
            }
        }
    }
    return ModeOf(candidates.get(), height, width);
}

int32_t FindRightEdgePlain(const uint8_t *data, int32_t width, int32_t height, uint8_t threshold) {
    if (data == nullptr || width <= 0 || height <= 0) return 0;
    WorkPtr<int32_t> candidates = AllocateWork<int32_t>(static_cast<size_t>(height));
    if (!candidates) return -1;
    for (int32_t y = 0; y < height; ++y) {
        candidates[y] = -1;
        // Stops at 1 because the pair test reads x - 1. The position kept is the right pixel of
        // the pair, so a one-pixel-wide dark speck proposes nothing.
        for (int32_t x = width - 1; x >= 1; --x) {
            if (Dark(data, width, x, y, threshold) && Dark(data, width, x - 1, y, threshold)) {
                candidates[y] = x;
                break;
            }
        }
    }
    return ModeOf(candidates.get(), height, width);
}

int32_t FindTopEdge(const uint8_t *data, int32_t width, int32_t height, uint8_t threshold) {
    if (data == nullptr || width <= 0 || height <= 0) return 0;
    WorkPtr<int32_t> candidates = AllocateWork<int32_t>(static_cast<size_t>(width));
    if (!candidates) return -1;
    TopEdgeProfile(data, width, height, candidates.get(), threshold);
    return ModeOf(candidates.get(), width, height);
}

int32_t FindBottomEdge(const uint8_t *data, int32_t width, int32_t height, uint8_t threshold) {
    if (data == nullptr || width <= 0 || height <= 0) return 0;
    WorkPtr<int32_t> candidates = AllocateWork<int32_t>(static_cast<size_t>(width));
    if (!candidates) return -1;
    FirstRunsAcrossPlane(data, width, height, threshold, true, candidates.get());
    return ModeOf(candidates.get(), width, height);
}

int32_t FindLeftEdge(const uint8_t *data, int32_t width, int32_t height, uint8_t threshold) {
    if (data == nullptr || width <= 0 || height <= 0) return 0;
    WorkPtr<int32_t> candidates = AllocateWork<int32_t>(static_cast<size_t>(height));
    if (!candidates) return -1;
    for (int32_t y = 0; y < height; ++y) candidates[y] = FirstRunRight(data, width, height, y, threshold);
    return ModeOf(candidates.get(), height, width);
}

#if !defined(__SSE2__)
namespace {

// True when any bit of the sixteen bytes is set. The copy through memcpy reads the vector as two
// words without breaking the aliasing rules.
inline bool Any(Bytes v) {
    uint64_t half[2];
    std::memcpy(half, &v, sizeof half);
    return (half[0] | half[1]) != 0;
}

}  // namespace
#endif

int32_t FindRightEdge(const uint8_t *data, int32_t width, int32_t height, uint8_t threshold) {
    if (data == nullptr || width <= 0 || height <= 0) return 0;
    WorkPtr<int32_t> candidates = AllocateWork<int32_t>(static_cast<size_t>(height));
    if (!candidates) return -1;
#if !defined(__SSE2__)
    const Bytes level = Bytes{} + threshold;
#endif
    for (int32_t y = 0; y < height; ++y) {
        const uint8_t *row = data + static_cast<size_t>(y) * static_cast<size_t>(width);
        // Also the mark, tested after the block loop, that the row still needs the pixel-by-pixel
        // search.
        candidates[y] = -1;
        // Pairs ending at x - 15 .. x, while all of them have a left pixel.
        int32_t x = width - 1;
        // The condition keeps the lowest load, at x - 16, inside the row. For width 40 the blocks
        // test pairs ending at 24..39 and 8..23, and the loop stops with x = 7, so pairs ending at
        // 7..1 are left for the tail. A row of 16 pixels or fewer goes to the tail entirely.
        for (; x - kLanes >= 0; x -= kLanes) {
#if defined(__SSE2__)
            const __m128i t = _mm_set1_epi8(static_cast<char>(threshold));
            const __m128i right = _mm_loadu_si128(reinterpret_cast<const __m128i *>(row + x - 15));
            const __m128i left = _mm_loadu_si128(reinterpret_cast<const __m128i *>(row + x - 16));
            // SSE2 has no unsigned byte "less or equal", so min(v, t) == v stands in for v <= t.
            // Bit l is set when pixels x - 15 + l and x - 16 + l are both dark.
            const unsigned both = static_cast<unsigned>(_mm_movemask_epi8(_mm_and_si128(
                _mm_cmpeq_epi8(_mm_min_epu8(right, t), right), _mm_cmpeq_epi8(_mm_min_epu8(left, t), left))));
            // Besides moving on to the next block, this keeps zero away from __builtin_clz, whose
            // result is undefined for it.
            if (both == 0) continue;
            // The highest set bit is the rightmost pair: for both = 0x12, clz gives 27, the bit is
            // 4 and the candidate x - 11.
            candidates[y] = x - 15 + (31 - __builtin_clz(both));  // the rightmost pair
            break;
#else
            const Bytes pairs = reinterpret_cast<Bytes>(Load(row + x - 15) <= level) &
                                reinterpret_cast<Bytes>(Load(row + x - 16) <= level);
            if (!Any(pairs)) continue;
            // Lanes are tried from the last one down so that the rightmost pair wins, as in the
            // SSE2 branch.
            for (int l = kLanes - 1; l >= 0; --l) {
                if (pairs[l] != 0) {
                    candidates[y] = x - 15 + l;
                    break;
                }
            }
            // The break inside the lane loop leaves only that loop; this one ends the block search
            // for the row.
            break;
#endif
        }
        if (candidates[y] >= 0) continue;
        // Carries on from the x where the blocks stopped, so no pair is skipped or tested twice.
        for (; x >= 1; --x) {
            if (Dark(data, width, x, y, threshold) && Dark(data, width, x - 1, y, threshold)) {
                candidates[y] = x;
                break;
            }
        }
    }
    return ModeOf(candidates.get(), height, width);
}
