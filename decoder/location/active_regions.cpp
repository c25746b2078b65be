// Active regions: the parts of a page that may hold bars, found from a
// reduced view of the page made in one read of its pixels.
//
// The page is cut into blocks of 32 x 32 pixels, and one pass, block after
// block, sixteen pixels at a time (thirty-two where the processor has
// 256-bit vectors), keeps the darkest and the lightest pixel of each block
// and its mean. A block whose two lie kActiveContrast grey levels apart or
// more may hold the edge of a bar; so may a block whose mean lies
// kPaperDeviation or more off the paper (the median of the blocks' means):
// a smudge or a shadow changes what the edge map takes for the background
// far around it. A block of even paper or faint noise holds none, and
// neither does the inside of a large dark area (its edges do). The active
// blocks are grown by kRegionMargin blocks on every side, so that a bar whose
// edge shows in one block lies wholly inside its region, and so that the
// edge map's smoothing, which starts on the region's frame instead of on
// what the page holds beyond, has run long enough over the paper around the
// bars to come to the values it has on the whole page: its steps truncate,
// so on even paper a difference of a few grey levels dies out only slowly,
// and a faint pixel at a bar's edge may turn dark or light with it (over
// some 2,000 generated pictures, with a margin of 128 pixels a few symbols
// in a thousand moved a corner by a pixel, with 256 pixels one or two in a
// thousand, with 512 pixels none). Blocks that touch after growing form
// one group, and each group's bounding rectangle is a region. Rectangles
// that overlap are merged into their bounding rectangle until none do. When the regions would cover more
// than half the page (a photograph, a page full of print), when there are
// more than the caller has room for, or when the page is small, the whole
// page is the one region: the location then works as it always did. A
// block of contrast whose grown blocks alone cover more than half the page
// decides that at once, and the rest of the page is not read.
#include <algorithm>
#include <cstring>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#include <immintrin.h>
#endif

#include "location/location.h"
#include "support/work_memory.h"

namespace {

thread_local int wholePageForTesting = 0;
// Where FindActiveRegions keeps the blocks it measures (KeepPageBlocks).
thread_local PageBlocks *keptBlocks = nullptr;


#if defined(__SSE2__)
// The darkest and lightest pixel and the sum of one whole block of 32
// columns and rows rows from p (rows stride bytes apart), its running
// values in registers: sixteen pixels at a time, or thirty-two where the
// processor has 256-bit vectors.
struct BlockValues {
    int low;
    int high;
    uint64_t sum;
};

inline BlockValues Reduce(__m128i lows, __m128i highs, __m128i sums) {
    lows = _mm_min_epu8(lows, _mm_srli_si128(lows, 8));
    lows = _mm_min_epu8(lows, _mm_srli_si128(lows, 4));
    lows = _mm_min_epu8(lows, _mm_srli_si128(lows, 2));
    lows = _mm_min_epu8(lows, _mm_srli_si128(lows, 1));
    highs = _mm_max_epu8(highs, _mm_srli_si128(highs, 8));
    highs = _mm_max_epu8(highs, _mm_srli_si128(highs, 4));
    highs = _mm_max_epu8(highs, _mm_srli_si128(highs, 2));
    highs = _mm_max_epu8(highs, _mm_srli_si128(highs, 1));
    const uint64_t sum = static_cast<uint64_t>(_mm_cvtsi128_si32(sums)) +
                         static_cast<uint64_t>(_mm_cvtsi128_si32(_mm_srli_si128(sums, 8)));
    return BlockValues{_mm_cvtsi128_si32(lows) & 255, _mm_cvtsi128_si32(highs) & 255, sum};
}

BlockValues BlockOf(const uint8_t *p, std::ptrdiff_t stride, int32_t rows) {
    __m128i lows = _mm_set1_epi8(static_cast<char>(-1));
    __m128i highs = _mm_setzero_si128();
    __m128i sums = _mm_setzero_si128();
    const __m128i zero = _mm_setzero_si128();
    for (int32_t r = 0; r < rows; ++r, p += stride) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + 16));
        lows = _mm_min_epu8(lows, _mm_min_epu8(a, b));
        highs = _mm_max_epu8(highs, _mm_max_epu8(a, b));
        sums = _mm_add_epi64(sums, _mm_add_epi64(_mm_sad_epu8(a, zero), _mm_sad_epu8(b, zero)));
    }
    return Reduce(lows, highs, sums);
}

__attribute__((target("avx2"))) BlockValues BlockOfWide(const uint8_t *p, std::ptrdiff_t stride, int32_t rows) {
    __m256i lows = _mm256_set1_epi8(static_cast<char>(-1));
    __m256i highs = _mm256_setzero_si256();
    __m256i sums = _mm256_setzero_si256();
    const __m256i zero = _mm256_setzero_si256();
    for (int32_t r = 0; r < rows; ++r, p += stride) {
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p));
        lows = _mm256_min_epu8(lows, v);
        highs = _mm256_max_epu8(highs, v);
        sums = _mm256_add_epi64(sums, _mm256_sad_epu8(v, zero));
    }
    const __m128i low = _mm_min_epu8(_mm256_castsi256_si128(lows), _mm256_extracti128_si256(lows, 1));
    const __m128i high = _mm_max_epu8(_mm256_castsi256_si128(highs), _mm256_extracti128_si256(highs, 1));
    const __m128i sum = _mm_add_epi64(_mm256_castsi256_si128(sums), _mm256_extracti128_si256(sums, 1));
    return Reduce(low, high, sum);
}
#endif

// Marks in active (blocksWide x blocksHigh) the blocks whose darkest and
// lightest pixels lie kActiveContrast apart or more, keeps every block's
// mean in means and sets ink and light to the darkest and lightest pixel of
// the page. One block at a time down its rows, its darkest, lightest and
// sums held in registers; the columns after the last whole block one by
// one. stride: between the page's rows (negative for rows stored upward).
//
// Returns false, and stops (ink and light then unset), at the first block
// with that contrast whose region alone would cover more than half the page
// once grown: the regions cover at least the blocks they grow from, so the
// page is then located whole whatever the other blocks hold.
bool MarkActiveBlocks(const uint8_t *page, int32_t width, int32_t height, std::ptrdiff_t stride, int32_t blocksWide,
                      uint8_t *active, uint8_t *means, int *ink, int *light) {
    const std::ptrdiff_t w = stride;
    const int32_t wholeBlocks = width / kRegionBlock;
#if defined(__SSE2__)
    const bool wide = WideVectorsInUse();
#endif
    int darkest = 255;
    int lightest = 0;
    for (int32_t y0 = 0; y0 < height; y0 += kRegionBlock) {
        const int32_t rows = std::min(kRegionBlock, height - y0);
        const uint8_t *band = page + static_cast<std::ptrdiff_t>(y0) * w;
        const std::size_t at = static_cast<std::size_t>(y0 / kRegionBlock) * blocksWide;
        for (int32_t b = 0; b < blocksWide; ++b) {
            const int32_t x0 = b * kRegionBlock;
            const int32_t columns = std::min(width, x0 + kRegionBlock) - x0;
            int low = 255;
            int high = 0;
            uint64_t sum = 0;
            if (b < wholeBlocks) {
#if defined(__SSE2__)
                const BlockValues v = wide ? BlockOfWide(band + x0, w, rows) : BlockOf(band + x0, w, rows);
                low = v.low;
                high = v.high;
                sum = v.sum;
#else
                for (int32_t r = 0; r < rows; ++r) {
                    const uint8_t *p = band + static_cast<std::ptrdiff_t>(r) * w + x0;
                    for (int32_t x = 0; x < kRegionBlock; ++x) {
                        low = std::min<int>(low, p[x]);
                        high = std::max<int>(high, p[x]);
                        sum += p[x];
                    }
                }
#endif
            } else {
                for (int32_t r = 0; r < rows; ++r) {
                    const uint8_t *p = band + static_cast<std::ptrdiff_t>(r) * w + x0;
                    for (int32_t x = 0; x < columns; ++x) {
                        low = std::min<int>(low, p[x]);
                        high = std::max<int>(high, p[x]);
                        sum += p[x];
                    }
                }
            }
            active[at + b] = high - low >= kActiveContrast ? 1 : 0;
            darkest = std::min(darkest, low);
            lightest = std::max(lightest, high);
            // A whole block's mean by a shift (the same quotient).
            const uint64_t count = static_cast<uint64_t>(static_cast<int64_t>(columns) * rows);
            means[at + b] = static_cast<uint8_t>(count == kRegionBlock * kRegionBlock ? sum / (kRegionBlock * kRegionBlock)
                                                                                        : sum / count);
            if (active[at + b]) {
                const int64_t by = y0 / kRegionBlock;
                const int64_t left = std::max<int64_t>(0, (b - kRegionMargin) * static_cast<int64_t>(kRegionBlock));
                const int64_t right = std::min<int64_t>(width, (b + kRegionMargin + 1) * static_cast<int64_t>(kRegionBlock));
                const int64_t top = std::max<int64_t>(0, (by - kRegionMargin) * kRegionBlock);
                const int64_t bottom = std::min<int64_t>(height, (by + kRegionMargin + 1) * kRegionBlock);
                if (2 * (right - left) * (bottom - top) > static_cast<int64_t>(width) * height) return false;
            }
        }
    }
    *ink = darkest;
    *light = lightest;
    return true;
}

// Marks the blocks whose mean lies kPaperDeviation or more from the median
// of all blocks' means (the paper's level on most pages): a smudge, a
// shadow or a faint print darkens the background the edge map sees far
// beyond itself, even where it shows no contrast within a block.
void MarkOffPaperBlocks(const uint8_t *means, uint8_t *active, std::size_t blocks) {
    std::size_t counts[256] = {};
    for (std::size_t i = 0; i < blocks; ++i) ++counts[means[i]];
    int median = 0;
    for (std::size_t seen = counts[0]; 2 * seen < blocks && median < 255;) seen += counts[++median];
    for (std::size_t i = 0; i < blocks; ++i) {
        const int off = means[i] - median;
        if (off >= kPaperDeviation || off <= -kPaperDeviation) active[i] = 1;
    }
}

// Grows the marked blocks by margin blocks on every side (rows, then
// columns), from mask into grown.
void GrowBlocks(const uint8_t *mask, uint8_t *grown, uint8_t *across, int32_t wide, int32_t high, int32_t margin) {
    for (int32_t y = 0; y < high; ++y) {
        const uint8_t *in = mask + static_cast<std::size_t>(y) * wide;
        uint8_t *out = across + static_cast<std::size_t>(y) * wide;
        std::memset(out, 0, static_cast<std::size_t>(wide));
        for (int32_t x = 0; x < wide; ++x) {
            if (!in[x]) continue;
            const int32_t from = std::max(0, x - margin);
            const int32_t to = std::min(wide - 1, x + margin);
            std::memset(out + from, 1, static_cast<std::size_t>(to - from + 1));
        }
    }
    std::memset(grown, 0, static_cast<std::size_t>(wide) * high);
    for (int32_t y = 0; y < high; ++y) {
        const uint8_t *in = across + static_cast<std::size_t>(y) * wide;
        const int32_t from = std::max(0, y - margin);
        const int32_t to = std::min(high - 1, y + margin);
        for (int32_t t = from; t <= to; ++t) {
            uint8_t *out = grown + static_cast<std::size_t>(t) * wide;
            for (int32_t x = 0; x < wide; ++x) out[x] |= in[x];
        }
    }
}

// True when two boxes of blocks overlap or touch.
bool Overlap(const BlockBox &a, const BlockBox &b) {
    return a.x0 <= b.x1 && b.x0 <= a.x1 && a.y0 <= b.y1 && b.y0 <= a.y1;
}

}  // namespace

BlockBox FloodBlocks(uint8_t *flags, int32_t wide, int32_t high, std::size_t start, uint8_t from, uint8_t to,
                     int32_t *queue, std::size_t *count) {
    BlockBox box{static_cast<int32_t>(start % wide), static_cast<int32_t>(start / wide),
                 static_cast<int32_t>(start % wide), static_cast<int32_t>(start / wide)};
    std::size_t head = 0;
    std::size_t tail = 0;
    queue[tail++] = static_cast<int32_t>(start);
    flags[start] = to;
    while (head < tail) {
        const int32_t at = queue[head++];
        const int32_t bx = at % wide;
        const int32_t by = at / wide;
        box.x0 = std::min(box.x0, bx);
        box.x1 = std::max(box.x1, bx);
        box.y0 = std::min(box.y0, by);
        box.y1 = std::max(box.y1, by);
        for (int32_t dy = -1; dy <= 1; ++dy) {
            for (int32_t dx = -1; dx <= 1; ++dx) {
                const int32_t nx = bx + dx;
                const int32_t ny = by + dy;
                if (nx < 0 || ny < 0 || nx >= wide || ny >= high) continue;
                const std::size_t n = static_cast<std::size_t>(ny) * wide + nx;
                if (flags[n] != from) continue;
                flags[n] = to;
                queue[tail++] = static_cast<int32_t>(n);
            }
        }
    }
    *count = tail;
    return box;
}

int32_t MergeBlockBoxes(BlockBox *boxes, int32_t count) {
    for (bool merged = true; merged;) {
        merged = false;
        for (int32_t a = 0; a < count && !merged; ++a) {
            for (int32_t b = a + 1; b < count; ++b) {
                if (!Overlap(boxes[a], boxes[b])) continue;
                boxes[a] = BlockBox{std::min(boxes[a].x0, boxes[b].x0), std::min(boxes[a].y0, boxes[b].y0),
                                    std::max(boxes[a].x1, boxes[b].x1), std::max(boxes[a].y1, boxes[b].y1)};
                boxes[b] = boxes[--count];
                merged = true;
                break;
            }
        }
    }
    return count;
}

int64_t RegionsOfBlockBoxes(const BlockBox *boxes, int32_t count, int32_t width, int32_t height,
                            PageRegion *regions) {
    int64_t covered = 0;
    for (int32_t k = 0; k < count; ++k) {
        const BlockBox &b = boxes[k];
        PageRegion &r = regions[k];
        r.x = b.x0 * kRegionBlock;
        r.y = b.y0 * kRegionBlock;
        r.width = std::min(width, (b.x1 + 1) * kRegionBlock) - r.x;
        r.height = std::min(height, (b.y1 + 1) * kRegionBlock) - r.y;
        covered += static_cast<int64_t>(r.width) * r.height;
    }
    return covered;
}

KeepPageBlocks::KeepPageBlocks(PageBlocks *blocks) : previous_(keptBlocks) { keptBlocks = blocks; }
KeepPageBlocks::~KeepPageBlocks() { keptBlocks = previous_; }

void NoteWideBars(int32_t standing, int32_t lying) {
    if (keptBlocks == nullptr) return;
    keptBlocks->standingWideBars = standing;
    keptBlocks->lyingWideBars = lying;
}

WholePageLocationForTesting::WholePageLocationForTesting() { ++wholePageForTesting; }
WholePageLocationForTesting::~WholePageLocationForTesting() { --wholePageForTesting; }

int32_t FindActiveRegions(const uint8_t *page, int32_t width, int32_t height, PageRegion *regions,
                          int32_t capacity, std::ptrdiff_t stride) {
    if (wholePageForTesting != 0) return -1;
    if (page == nullptr || width <= 0 || height <= 0 || regions == nullptr || capacity <= 0) return -1;
    if (static_cast<int64_t>(width) * height < kSmallestRegionPage) return -1;
    if (stride >= 0 && stride < width) stride = width;
    const int32_t wide = (width + kRegionBlock - 1) / kRegionBlock;
    const int32_t high = (height + kRegionBlock - 1) / kRegionBlock;
    const std::size_t blocks = static_cast<std::size_t>(wide) * static_cast<std::size_t>(high);
    WorkPtr<uint8_t> maps = AllocateWork<uint8_t>(4 * blocks);
    WorkPtr<int32_t> queue = AllocateWork<int32_t>(blocks);
    WorkPtr<BlockBox> boxes = AllocateWork<BlockBox>(static_cast<std::size_t>(capacity));
    if (!maps || !queue || !boxes) return -1;
    uint8_t *active = maps.get();
    uint8_t *grown = active + blocks;
    uint8_t *across = grown + blocks;
    uint8_t *means = across + blocks;
    int ink = 0;
    int light = 0;
    // A page located whole keeps no blocks: the look for dark plates then
    // measures its own.
    if (!MarkActiveBlocks(page, width, height, stride, wide, active, means, &ink, &light)) return -1;
    if (keptBlocks != nullptr) {
        // The means only where a plate can be (the page has the contrast).
        WorkPtr<uint8_t> kept;
        if (light - ink >= kPlateContrast) {
            kept = AllocateWork<uint8_t>(blocks, blocks);
            if (kept) std::memcpy(kept.get(), means, blocks);
        }
        *keptBlocks = PageBlocks{page, width, height, ink, light, std::move(kept)};
    }
    MarkOffPaperBlocks(means, active, blocks);
    GrowBlocks(active, grown, across, wide, high, kRegionMargin);

    // Groups of touching grown blocks (eight neighbours), each as its
    // bounding box; grown is cleared as the groups are taken.
    int32_t count = 0;
    for (std::size_t start = 0; start < blocks; ++start) {
        if (!grown[start]) continue;
        if (count == capacity) return -1;
        std::size_t members = 0;
        boxes[count++] = FloodBlocks(grown, wide, high, start, 1, 0, queue.get(), &members);
    }

    // Overlapping boxes become one, until no two overlap.
    count = MergeBlockBoxes(boxes.get(), count);
    const int64_t covered = RegionsOfBlockBoxes(boxes.get(), count, width, height, regions);
    if (2 * covered > static_cast<int64_t>(width) * height) return -1;
    // In the order of the page's rows, as a scan of the whole page meets them.
    std::sort(regions, regions + count,
              [](const PageRegion &a, const PageRegion &b) { return a.y != b.y ? a.y < b.y : a.x < b.x; });
    return count;
}
