// Dark plates: the parts of a page on which a symbol may stand light on a
// dark ground, found from a coarse look at the page.
//
// The page is cut into blocks of 32 x 32 pixels; of each block every eighth
// row is read (four rows of 32 pixels), which gives its mean, its darkest
// and its lightest pixel closely enough at an eighth of the cost of reading
// the page. The paper is the median of the blocks' means, the ink the
// darkest pixel seen and the light the lightest. A page whose ink and light
// lie less than kPlateContrast apart holds no plate (a blank page). A page
// whose paper lies nearer the ink than the light is dark as a whole: the
// whole page is the one plate. Otherwise a block whose mean lies
// kPlateDarkTenths tenths of the way from paper to ink or further is dark:
// much of it is ink. Dark blocks that touch (eight neighbours) form a group,
// and its bounding box grown by one block on every side (the plate's edge
// and the paper around it) is looked at once more, every fourth pixel
// across and down: a group is a plate when a quarter or more of the light
// samples on its blocks, and a block's area of them at least, are shut in
// by dark (no path of light leads from them to the box's edge), as the
// light bars of a symbol on a dark plate are. Bold print darkens blocks as
// much, but the paper between its strokes leads out; only the small
// counters of its letters are shut in. Plates that overlap are merged
// until none do; at most as many as the caller has room for are kept, and
// when they cover more than half the page the whole page is the one plate.
// On a page where symbols were read already, their blocks are no plate's
// (their bars and spaces shut light in as a plate does), and a page dark as
// a whole, or mostly covered by plates, gives none: only a plate beside the
// symbols read is looked at again.
#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "location/location.h"
#include "support/work_memory.h"

namespace {

// Rows of a block that are read: every kPlateRowStep-th.
constexpr int32_t kPlateRowStep = 8;
// How far from paper toward ink (tenths) a dark block's mean lies at least.
constexpr int kPlateDarkTenths = 3;


// The darkest and lightest pixel of every kPlateRowStep-th row of the page.
void SampledRange(const uint8_t *page, int32_t width, int32_t height, std::ptrdiff_t stride, int *ink, int *light) {
    uint8_t low = 255;
    uint8_t top = 0;
    for (int32_t y = 0; y < height; y += kPlateRowStep) {
        const uint8_t *row = page + static_cast<std::ptrdiff_t>(y) * stride;
        int32_t x = 0;
#if defined(__SSE2__)
        __m128i lows = _mm_set1_epi8(static_cast<char>(-1));
        __m128i highs = _mm_setzero_si128();
        for (; x + 16 <= width; x += 16) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(row + x));
            lows = _mm_min_epu8(lows, v);
            highs = _mm_max_epu8(highs, v);
        }
        alignas(16) uint8_t l[16];
        alignas(16) uint8_t h[16];
        _mm_store_si128(reinterpret_cast<__m128i *>(l), lows);
        _mm_store_si128(reinterpret_cast<__m128i *>(h), highs);
        for (int k = 0; k < 16; ++k) {
            low = std::min(low, l[k]);
            top = std::max(top, h[k]);
        }
#endif
        for (; x < width; ++x) {
            low = std::min(low, row[x]);
            top = std::max(top, row[x]);
        }
    }
    *ink = low;
    *light = top;
}

// Each block's mean (blocks of kRegionBlock pixels, (width / kRegionBlock
// rounded up) a row) from every kPlateRowStep-th row of the page, and the
// darkest and lightest pixel of those rows. False without memory.
bool SampleBlocks(const uint8_t *page, int32_t width, int32_t height, std::ptrdiff_t stride, uint8_t *mean, int *ink,
                  int *light) {
    const int32_t wide = (width + kRegionBlock - 1) / kRegionBlock;
    const int32_t high = (height + kRegionBlock - 1) / kRegionBlock;
    const std::size_t blocks = static_cast<std::size_t>(wide) * static_cast<std::size_t>(high);
    WorkPtr<uint32_t> sums = AllocateWork<uint32_t>(blocks);
    WorkPtr<uint16_t> counts = AllocateWork<uint16_t>(blocks);
    if (!sums || !counts) return false;
    std::memset(sums.get(), 0, blocks * sizeof(uint32_t));
    std::memset(counts.get(), 0, blocks * sizeof(uint16_t));

    // The sampled rows, block by block along each.
    for (int32_t y = 0; y < height; y += kPlateRowStep) {
        const uint8_t *row = page + static_cast<std::ptrdiff_t>(y) * stride;
        const std::size_t at = static_cast<std::size_t>(y / kRegionBlock) * static_cast<std::size_t>(wide);
        for (int32_t b = 0; b < wide; ++b) {
            const int32_t x0 = b * kRegionBlock;
            const int32_t columns = std::min(kRegionBlock, width - x0);
            const uint8_t *p = row + x0;
            uint32_t sum = 0;
            uint8_t low = 255;
            uint8_t top = 0;
#if defined(__SSE2__)
            if (columns == kRegionBlock) {
                const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
                const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + 16));
                const __m128i zero = _mm_setzero_si128();
                const __m128i sad = _mm_add_epi64(_mm_sad_epu8(a, zero), _mm_sad_epu8(c, zero));
                sum = static_cast<uint32_t>(_mm_cvtsi128_si32(sad) + _mm_cvtsi128_si32(_mm_srli_si128(sad, 8)));
                __m128i lows = _mm_min_epu8(a, c);
                __m128i highs = _mm_max_epu8(a, c);
                lows = _mm_min_epu8(lows, _mm_srli_si128(lows, 8));
                lows = _mm_min_epu8(lows, _mm_srli_si128(lows, 4));
                lows = _mm_min_epu8(lows, _mm_srli_si128(lows, 2));
                lows = _mm_min_epu8(lows, _mm_srli_si128(lows, 1));
                highs = _mm_max_epu8(highs, _mm_srli_si128(highs, 8));
                highs = _mm_max_epu8(highs, _mm_srli_si128(highs, 4));
                highs = _mm_max_epu8(highs, _mm_srli_si128(highs, 2));
                highs = _mm_max_epu8(highs, _mm_srli_si128(highs, 1));
                low = static_cast<uint8_t>(_mm_cvtsi128_si32(lows) & 255);
                top = static_cast<uint8_t>(_mm_cvtsi128_si32(highs) & 255);
            } else
#endif
            {
                for (int32_t x = 0; x < columns; ++x) {
                    sum += p[x];
                    low = std::min(low, p[x]);
                    top = std::max(top, p[x]);
                }
            }
            sums[at + b] += sum;
            counts[at + b] = static_cast<uint16_t>(counts[at + b] + columns);
            *ink = std::min<int>(*ink, low);
            *light = std::max<int>(*light, top);
        }
    }
    for (std::size_t i = 0; i < blocks; ++i) mean[i] = static_cast<uint8_t>(sums[i] / counts[i]);
    return true;
}

// Pixels between the samples of the light test, across and down.
constexpr int32_t kShutInStep = 4;
// The fewest light samples shut in on a plate: a block's area of light
// (half of a symbol of some 2,000 pixels). The counters of bold letters
// shut in a few dozen.
constexpr std::size_t kShutInLeast = (kRegionBlock / kShutInStep) * (kRegionBlock / kShutInStep);

// 1 when, of the light samples (mid or lighter, every kShutInStep-th pixel
// across and down) on the blocks marked 2 in group (wide blocks a row) that
// lie inside box, a quarter or more, and kShutInLeast at least, are shut in
// by dark: no path of light samples, each beside the next (four
// neighbours), leads from them to the edge of box. 0 when fewer are, -1
// without memory. Inside a light-on-dark
// symbol the light bars are shut in by its dark ground; between and around
// the strokes of print the paper leads out, and only the small counters of
// letters are shut in.
int LightShutIn(const uint8_t *page, int32_t width, int32_t height, std::ptrdiff_t stride, const uint8_t *group,
                int32_t wide,
                const BlockBox &box, int mid) {
    const int32_t x0 = box.x0 * kRegionBlock;
    const int32_t y0 = box.y0 * kRegionBlock;
    const int32_t x1 = std::min(width, (box.x1 + 1) * kRegionBlock);
    const int32_t y1 = std::min(height, (box.y1 + 1) * kRegionBlock);
    const int32_t across = (x1 - x0 + kShutInStep - 1) / kShutInStep;
    const int32_t down = (y1 - y0 + kShutInStep - 1) / kShutInStep;
    const std::size_t samples = static_cast<std::size_t>(across) * static_cast<std::size_t>(down);
    // 0 dark, 1 light, 2 light reached from the edge.
    WorkPtr<uint8_t> stateBlock = AllocateWork<uint8_t>(samples);
    WorkPtr<int32_t> fillBlock = AllocateWork<int32_t>(samples);
    if (!stateBlock || !fillBlock) return -1;
    uint8_t *state = stateBlock.get();
    int32_t *fill = fillBlock.get();
    std::size_t tail = 0;
    for (int32_t j = 0; j < down; ++j) {
        const uint8_t *row = page + static_cast<std::ptrdiff_t>(y0 + j * kShutInStep) * stride;
        for (int32_t i = 0; i < across; ++i) {
            const std::size_t at = static_cast<std::size_t>(j) * across + i;
            state[at] = row[x0 + i * kShutInStep] >= mid ? 1 : 0;
            if (state[at] == 1 && (i == 0 || j == 0 || i == across - 1 || j == down - 1)) {
                state[at] = 2;
                fill[tail++] = static_cast<int32_t>(at);
            }
        }
    }
    for (std::size_t head = 0; head < tail;) {
        const int32_t at = fill[head++];
        const int32_t i = at % across;
        const int32_t j = at / across;
        const int32_t next[4] = {i > 0 ? at - 1 : -1, i + 1 < across ? at + 1 : -1, j > 0 ? at - across : -1,
                                 j + 1 < down ? at + across : -1};
        for (const int32_t n : next) {
            if (n < 0 || state[n] != 1) continue;
            state[n] = 2;
            fill[tail++] = n;
        }
    }
    std::size_t shut = 0;
    std::size_t open = 0;
    for (int32_t j = 0; j < down; ++j) {
        const std::size_t blockRow = static_cast<std::size_t>((y0 + j * kShutInStep) / kRegionBlock) * wide;
        for (int32_t i = 0; i < across; ++i) {
            if (group[blockRow + (x0 + i * kShutInStep) / kRegionBlock] != 2) continue;
            const uint8_t v = state[static_cast<std::size_t>(j) * across + i];
            shut += v == 1;
            open += v == 2;
        }
    }
    return shut >= kShutInLeast && 4 * shut >= shut + open ? 1 : 0;
}

}  // namespace

int32_t FindDarkPlates(const uint8_t *page, int32_t width, int32_t height, const PageBlocks *known,
                       PageRegion *plates, int32_t capacity, std::ptrdiff_t stride, const PageRegion *read,
                       int32_t readCount) {
    if (page == nullptr || width <= 0 || height <= 0 || plates == nullptr || capacity <= 0) return 0;
    if (stride == 0) stride = width;
    const bool measured = known != nullptr && known->page == page && known->width == width && known->height == height;
    // A page without the contrast holds no plate: nothing more is read of
    // it, and no memory is taken.
    int ink = 255;
    int light = 0;
    if (measured) {
        ink = known->ink;
        light = known->light;
    } else {
        SampledRange(page, width, height, stride, &ink, &light);
    }
    if (light - ink < kPlateContrast) return 0;
    const int32_t wide = (width + kRegionBlock - 1) / kRegionBlock;
    const int32_t high = (height + kRegionBlock - 1) / kRegionBlock;
    const std::size_t blocks = static_cast<std::size_t>(wide) * static_cast<std::size_t>(high);
    WorkPtr<uint8_t> means = AllocateWork<uint8_t>(2 * blocks);
    WorkPtr<int32_t> queue = AllocateWork<int32_t>(blocks);
    WorkPtr<BlockBox> boxes = AllocateWork<BlockBox>(static_cast<std::size_t>(capacity));
    if (!means || !queue || !boxes) return 0;
    uint8_t *mean = means.get();
    uint8_t *dark = mean + blocks;
    if (measured && known->means) {
        std::memcpy(mean, known->means.get(), blocks);
    } else if (!SampleBlocks(page, width, height, stride, mean, &ink, &light)) {
        return 0;
    }
    std::size_t histogram[256] = {};
    for (std::size_t i = 0; i < blocks; ++i) ++histogram[mean[i]];
    int paper = 0;
    for (std::size_t seen = histogram[0]; 2 * seen < blocks && paper < 255;) seen += histogram[++paper];
    const bool someRead = read != nullptr && readCount > 0;
    if (2 * paper < light + ink) {
        if (someRead) return 0;
        plates[0] = PageRegion{0, 0, width, height};
        return 1;
    }
    const int darkBelow = paper - (paper - ink) * kPlateDarkTenths / 10;
    for (std::size_t i = 0; i < blocks; ++i) dark[i] = mean[i] < darkBelow ? 1 : 0;
    // The blocks of the symbols read are no plate's.
    for (int32_t k = 0; k < readCount && someRead; ++k) {
        const PageRegion &r = read[k];
        for (int32_t by = 0; by < high; ++by) {
            const int64_t my = static_cast<int64_t>(by) * kRegionBlock + kRegionBlock / 2;
            if (my < r.y || my >= static_cast<int64_t>(r.y) + r.height) continue;
            for (int32_t bx = 0; bx < wide; ++bx) {
                const int64_t mx = static_cast<int64_t>(bx) * kRegionBlock + kRegionBlock / 2;
                if (mx >= r.x && mx < static_cast<int64_t>(r.x) + r.width)
                    dark[static_cast<std::size_t>(by) * wide + bx] = 0;
            }
        }
    }

    // Groups of touching dark blocks, each as its bounding box grown by one
    // block; a group is marked 2 while it is looked at, and cleared after.
    int32_t count = 0;
    for (std::size_t start = 0; start < blocks && count < capacity; ++start) {
        if (dark[start] != 1) continue;
        std::size_t tail = 0;
        const BlockBox box = FloodBlocks(dark, wide, high, start, 1, 2, queue.get(), &tail);
        const BlockBox grown{std::max(0, box.x0 - 1), std::max(0, box.y0 - 1), std::min(wide - 1, box.x1 + 1),
                             std::min(high - 1, box.y1 + 1)};
        const int shut = LightShutIn(page, width, height, stride, dark, wide, grown, (paper + ink) / 2);
        for (std::size_t k = 0; k < tail; ++k) dark[queue[k]] = 0;
        if (shut < 0) return 0;
        if (shut) boxes[count++] = grown;
    }
    count = MergeBlockBoxes(boxes.get(), count);
    const int64_t covered = RegionsOfBlockBoxes(boxes.get(), count, width, height, plates);
    if (2 * covered > static_cast<int64_t>(width) * height) {
        if (someRead) return 0;
        plates[0] = PageRegion{0, 0, width, height};
        return 1;
    }
    std::sort(plates, plates + count,
              [](const PageRegion &a, const PageRegion &b) { return a.y != b.y ? a.y < b.y : a.x < b.x; });
    return count;
}
