// Active regions: the parts of a page that may hold bars, found from a
// reduced view of the page made in one read of its pixels.
//
// The page is cut into blocks of 32 x 32 pixels, and one pass, sixteen
// pixels at a time, keeps the darkest and the lightest pixel of each block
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
// and a faint pixel at a bar's edge may turn dark or light with it (with a
// margin of 128 pixels a few symbols in a thousand moved a corner by a
// pixel; with 256 none of them did). Blocks that touch after growing form
// one group, and each group's bounding rectangle is a region. Rectangles
// that overlap are merged into their bounding rectangle until none do. When the regions would cover more
// than half the page (a photograph, a page full of print), when there are
// more than the caller has room for, or when the page is small, the whole
// page is the one region: the location then works as it always did.
#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "location/location.h"
#include "support/byte_vectors.h"
#include "support/work_memory.h"

namespace {

thread_local int wholePageForTesting = 0;

inline Bytes Lower(Bytes a, Bytes b) { return a < b ? a : b; }
inline Bytes Higher(Bytes a, Bytes b) { return a > b ? a : b; }

// The sum of sixteen bytes.
inline uint32_t SumOf(Bytes v) {
#if defined(__SSE2__)
    __m128i x;
    std::memcpy(&x, &v, sizeof x);
    const __m128i s = _mm_sad_epu8(x, _mm_setzero_si128());
    return static_cast<uint32_t>(_mm_cvtsi128_si32(s) + _mm_cvtsi128_si32(_mm_srli_si128(s, 8)));
#else
    uint32_t total = 0;
    for (int k = 0; k < kLanes; ++k) total += v[k];
    return total;
#endif
}

// Marks in active (blocksWide x blocksHigh) the blocks whose darkest and
// lightest pixels lie kActiveContrast apart or more, and keeps every
// block's mean in means. lows, highs and sums have room for one entry per
// sixteen columns.
void MarkActiveBlocks(const uint8_t *page, int32_t width, int32_t height, int32_t blocksWide, uint8_t *active,
                      uint8_t *means, Bytes *lows, Bytes *highs, uint32_t *sums) {
    const std::size_t w = static_cast<std::size_t>(width);
    const int32_t pieces = width / kLanes;
    const int32_t whole = pieces * kLanes;
    for (int32_t y0 = 0; y0 < height; y0 += kRegionBlock) {
        const int32_t rows = std::min(kRegionBlock, height - y0);
        for (int32_t p = 0; p < pieces; ++p) {
            lows[p] = Bytes{} + 255;
            highs[p] = Bytes{};
            sums[p] = 0;
        }
        // The columns after the last whole piece, in the last block.
        int tailLow = 255;
        int tailHigh = 0;
        uint32_t tailSum = 0;
        for (int32_t r = 0; r < rows; ++r) {
            const uint8_t *row = page + (static_cast<std::size_t>(y0) + r) * w;
            for (int32_t p = 0; p < pieces; ++p) {
                const Bytes v = Load(row + static_cast<std::size_t>(p) * kLanes);
                lows[p] = Lower(lows[p], v);
                highs[p] = Higher(highs[p], v);
                sums[p] += SumOf(v);
            }
            for (int32_t x = whole; x < width; ++x) {
                tailLow = std::min<int>(tailLow, row[x]);
                tailHigh = std::max<int>(tailHigh, row[x]);
                tailSum += row[x];
            }
        }
        const std::size_t at = static_cast<std::size_t>(y0 / kRegionBlock) * blocksWide;
        constexpr int32_t perBlock = kRegionBlock / kLanes;
        for (int32_t b = 0; b < blocksWide; ++b) {
            int low = 255;
            int high = 0;
            uint64_t sum = 0;
            for (int32_t p = b * perBlock; p < (b + 1) * perBlock && p < pieces; ++p) {
                for (int k = 0; k < kLanes; ++k) {
                    low = std::min<int>(low, lows[p][k]);
                    high = std::max<int>(high, highs[p][k]);
                }
                sum += sums[p];
            }
            if ((b + 1) * kRegionBlock > whole && whole < width) {
                low = std::min(low, tailLow);
                high = std::max(high, tailHigh);
                sum += tailSum;
            }
            const int64_t columns = std::min(width, (b + 1) * kRegionBlock) - b * kRegionBlock;
            active[at + b] = high - low >= kActiveContrast ? 1 : 0;
            means[at + b] = static_cast<uint8_t>(sum / static_cast<uint64_t>(columns * rows));
        }
    }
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

// A rectangle of blocks, first and last column and row.
struct BlockBox {
    int32_t x0, y0, x1, y1;
};

bool Overlap(const BlockBox &a, const BlockBox &b) {
    return a.x0 <= b.x1 && b.x0 <= a.x1 && a.y0 <= b.y1 && b.y0 <= a.y1;
}

}  // namespace

WholePageLocationForTesting::WholePageLocationForTesting() { ++wholePageForTesting; }
WholePageLocationForTesting::~WholePageLocationForTesting() { --wholePageForTesting; }

int32_t FindActiveRegions(const uint8_t *page, int32_t width, int32_t height, PageRegion *regions,
                          int32_t capacity) {
    if (wholePageForTesting != 0) return -1;
    if (page == nullptr || width <= 0 || height <= 0 || regions == nullptr || capacity <= 0) return -1;
    if (static_cast<int64_t>(width) * height < kSmallestRegionPage) return -1;
    const int32_t wide = (width + kRegionBlock - 1) / kRegionBlock;
    const int32_t high = (height + kRegionBlock - 1) / kRegionBlock;
    const std::size_t blocks = static_cast<std::size_t>(wide) * static_cast<std::size_t>(high);
    const std::size_t pieces = static_cast<std::size_t>(width / kLanes) + 1;
    WorkPtr<uint8_t> maps = AllocateWork<uint8_t>(4 * blocks);
    WorkPtr<Bytes> extremes = AllocateWork<Bytes>(2 * pieces);
    WorkPtr<uint32_t> sums = AllocateWork<uint32_t>(pieces);
    WorkPtr<int32_t> queue = AllocateWork<int32_t>(blocks);
    WorkPtr<BlockBox> boxes = AllocateWork<BlockBox>(static_cast<std::size_t>(capacity));
    if (!maps || !extremes || !sums || !queue || !boxes) return -1;
    uint8_t *active = maps.get();
    uint8_t *grown = active + blocks;
    uint8_t *across = grown + blocks;
    uint8_t *means = across + blocks;
    MarkActiveBlocks(page, width, height, wide, active, means, extremes.get(), extremes.get() + pieces, sums.get());
    MarkOffPaperBlocks(means, active, blocks);
    GrowBlocks(active, grown, across, wide, high, kRegionMargin);

    // Groups of touching grown blocks (eight neighbours), each as its
    // bounding box; grown is cleared as the groups are taken.
    int32_t count = 0;
    for (std::size_t start = 0; start < blocks; ++start) {
        if (!grown[start]) continue;
        if (count == capacity) return -1;
        BlockBox box{static_cast<int32_t>(start % wide), static_cast<int32_t>(start / wide),
                     static_cast<int32_t>(start % wide), static_cast<int32_t>(start / wide)};
        std::size_t head = 0;
        std::size_t tail = 0;
        queue[tail++] = static_cast<int32_t>(start);
        grown[start] = 0;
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
                    if (!grown[n]) continue;
                    grown[n] = 0;
                    queue[tail++] = static_cast<int32_t>(n);
                }
            }
        }
        boxes[count++] = box;
    }

    // Overlapping boxes become one, until no two overlap.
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
    if (2 * covered > static_cast<int64_t>(width) * height) return -1;
    // In the order of the page's rows, as a scan of the whole page meets them.
    std::sort(regions, regions + count,
              [](const PageRegion &a, const PageRegion &b) { return a.y != b.y ? a.y < b.y : a.x < b.x; });
    return count;
}
