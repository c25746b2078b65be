// Local threshold and the edges along a scan line.
//
// The plane is cut into blocks of 8 x 8 pixels and each block's darkest and
// lightest sample are found. A block's threshold is the mid-level
// (min + max) / 2 of the 5 x 5 blocks around it when they show contrast, so
// the level follows uneven light. A block without contrast around it (inside
// a wide bar of large modules, or on plain paper) takes the mean level of
// its neighbours that have one, spread a few blocks outwards; beyond that
// the threshold is 0: nothing there is dark.
//
// A scan line is sampled once per pixel column. Where the samples cross
// their threshold an edge is placed between the two samples by linear
// interpolation of their distances to it, which keeps fractions of a pixel
// of modules one or two pixels wide. The line is taken to lie between light
// on both ends: a bar that touches an end of it (a symbol printed or cut
// without quiet zone) gets its edge half a pixel beyond.
#include <algorithm>
#include <cmath>
#include <climits>
#include <cstring>
#include <new>

#include "scanlines/scanlines.h"
#include "support/byte_vectors.h"
#include "support/work_memory.h"

namespace {

// The thread's row buffers, kept between rows and calls and released when the
// thread ends. Trivially destructible: a thread-local object with a
// destructor registers it on first use, which allocates, and the C library
// ends the process when that fails.
struct RowArea {
    void *block;
    size_t bytes;
};
enum { kSegmentArea, kNextArea, kLevelArea, kAreas };
thread_local RowArea tRowAreas[kAreas];

void ReleaseRowAreas() {
    for (RowArea &area : tRowAreas) {
        ::operator delete(area.block);
        area = RowArea{nullptr, 0};
    }
}

// Area which of at least bytes bytes; std::bad_alloc when it cannot grow.
void *RowBuffer(int which, size_t bytes) {
    RowArea &area = tRowAreas[which];
    if (area.bytes < bytes) {
        void *grown = ::operator new(bytes, std::nothrow);
        if (!grown) throw std::bad_alloc();
        ::operator delete(area.block);
        area = RowArea{grown, bytes};
        // Registered once; with every slot taken the areas outlive the thread.
        static_cast<void>(ReleaseAtThreadEnd(&ReleaseRowAreas));
    }
    return area.block;
}

constexpr int32_t kMinContrast = 20;
constexpr int32_t kNeighbourhood = 2;  // blocks on each side
constexpr int32_t kSpreadPasses = 6;

}  // namespace

bool BuildThresholdMap(const GrayImage *image, ThresholdMap *map) {
    if (image == nullptr || image->data == nullptr || image->width <= 0 || image->height <= 0 || map == nullptr)
        return false;
    const int32_t w = image->width, h = image->height;
    const int32_t bx = (w + kThresholdBlock - 1) / kThresholdBlock;
    const int32_t by = (h + kThresholdBlock - 1) / kThresholdBlock;
    const size_t blocks = static_cast<size_t>(bx) * by;
    std::vector<uint8_t> lo(blocks, 255), hi(blocks, 0);
    // Per block row: the darkest and lightest sample of each pixel column
    // over its rows (a loop the compiler turns into vector code), then of
    // each block's eight columns.
    std::vector<uint8_t> columnLo(static_cast<size_t>(w)), columnHi(static_cast<size_t>(w));
    for (int32_t b = 0; b < by; ++b) {
        const int32_t y0 = b * kThresholdBlock, y1 = std::min(h, y0 + kThresholdBlock);
        std::fill(columnLo.begin(), columnLo.end(), 255);
        std::fill(columnHi.begin(), columnHi.end(), 0);
        uint8_t *cl = columnLo.data();
        uint8_t *ch = columnHi.data();
        for (int32_t y = y0; y < y1; ++y) {
            const uint8_t *row = image->data + static_cast<size_t>(y) * w;
            // Sixteen columns at a time, then the rest one by one.
            int32_t x = 0;
            for (; x + kLanes <= w; x += kLanes) {
                const Bytes v = Load(row + x), a = Load(cl + x), c = Load(ch + x);
                Store(cl + x, a < v ? a : v);
                Store(ch + x, c > v ? c : v);
            }
            for (; x < w; ++x) {
                const uint8_t v = row[x];
                cl[x] = cl[x] < v ? cl[x] : v;
                ch[x] = ch[x] > v ? ch[x] : v;
            }
        }
        for (int32_t i = 0; i < bx; ++i) {
            const int32_t x0 = i * kThresholdBlock, x1 = std::min(w, x0 + kThresholdBlock);
            uint8_t mn = 255, mx = 0;
            for (int32_t x = x0; x < x1; ++x) {
                mn = std::min(mn, cl[x]);
                mx = std::max(mx, ch[x]);
            }
            lo[static_cast<size_t>(b) * bx + i] = mn;
            hi[static_cast<size_t>(b) * bx + i] = mx;
        }
    }
    // The darkest and lightest sample of the 5 x 5 blocks around each
    // block, in two passes (rows of blocks, then columns).
    std::vector<uint8_t> rowLo(blocks), rowHi(blocks);
    for (int32_t y = 0; y < by; ++y) {
        for (int32_t x = 0; x < bx; ++x) {
            uint8_t mn = 255, mx = 0;
            for (int32_t i = std::max(0, x - kNeighbourhood); i <= std::min(bx - 1, x + kNeighbourhood); ++i) {
                mn = std::min(mn, lo[static_cast<size_t>(y) * bx + i]);
                mx = std::max(mx, hi[static_cast<size_t>(y) * bx + i]);
            }
            rowLo[static_cast<size_t>(y) * bx + x] = mn;
            rowHi[static_cast<size_t>(y) * bx + x] = mx;
        }
    }
    map->blocksX = bx;
    map->blocksY = by;
    map->level.assign(blocks, 0);
    std::vector<uint8_t> set(blocks, 0);
    for (int32_t y = 0; y < by; ++y) {
        for (int32_t x = 0; x < bx; ++x) {
            uint8_t mn = 255, mx = 0;
            for (int32_t j = std::max(0, y - kNeighbourhood); j <= std::min(by - 1, y + kNeighbourhood); ++j) {
                mn = std::min(mn, rowLo[static_cast<size_t>(j) * bx + x]);
                mx = std::max(mx, rowHi[static_cast<size_t>(j) * bx + x]);
            }
            if (mx - mn < kMinContrast) continue;
            map->level[static_cast<size_t>(y) * bx + x] = static_cast<uint8_t>((mn + mx + 1) / 2);
            set[static_cast<size_t>(y) * bx + x] = 1;
        }
    }
    // Blocks without contrast around them (inside a wide bar of large
    // modules, or plain paper) take the mean level of their neighbours that
    // have one, spreading a few blocks outwards.
    for (int32_t pass = 0; pass < kSpreadPasses; ++pass) {
        std::vector<uint8_t> nextSet = set;
        bool changed = false;
        for (int32_t y = 0; y < by; ++y) {
            for (int32_t x = 0; x < bx; ++x) {
                if (set[static_cast<size_t>(y) * bx + x]) continue;
                int32_t s = 0, n = 0;
                for (int32_t j = std::max(0, y - 1); j <= std::min(by - 1, y + 1); ++j)
                    for (int32_t i = std::max(0, x - 1); i <= std::min(bx - 1, x + 1); ++i)
                        if (set[static_cast<size_t>(j) * bx + i]) {
                            s += map->level[static_cast<size_t>(j) * bx + i];
                            ++n;
                        }
                if (n == 0) continue;
                map->level[static_cast<size_t>(y) * bx + x] = static_cast<uint8_t>((s + n / 2) / n);
                nextSet[static_cast<size_t>(y) * bx + x] = 1;
                changed = true;
            }
        }
        set.swap(nextSet);
        if (!changed) break;
    }
    return true;
}

void SampleLineEdges(const GrayImage *image, const ThresholdMap &map, float x0, float y0, float x1, float y1,
                     LineEdges *line) {
    line->edges.clear();
    line->firstDark = true;
    // A line whose ends are not numbers of a sensible size (a caller's slope
    // from a zero width is infinite) has no samples: its positions could not
    // be turned into pixel indices.
    constexpr float kReach = static_cast<float>(1 << 29);
    if (!(std::fabs(x0) < kReach && std::fabs(x1) < kReach && std::fabs(y0) < kReach && std::fabs(y1) < kReach))
        return;
    const int32_t n = static_cast<int32_t>(std::fabs(x1 - x0) + 0.5f) + 1;
    if (n < 2 || image == nullptr || image->data == nullptr) return;
    const int32_t dir = x1 >= x0 ? 1 : -1;
    const float dy = (y1 - y0) / static_cast<float>(n - 1);
    const int32_t w = image->width, h = image->height;
    const int32_t xStart = static_cast<int32_t>(std::floor(x0 + 0.5f));
    const float yStart = y0 + 0.5f;
    int32_t previous = 0;
    const int32_t row = static_cast<int32_t>(std::floor(yStart));
    if (dy == 0 && dir == 1 && row >= 0 && row < h && xStart >= 0 && xStart + n <= w) {
        // A line along a row of the plane: straight through the samples.
        const uint8_t *samples = image->data + static_cast<size_t>(row) * w + xStart;
        const uint8_t *levels = map.level.data() + static_cast<size_t>(row / kThresholdBlock) * map.blocksX;
        previous = samples[0] - levels[xStart / kThresholdBlock];
        if (previous < 0) line->edges.push_back(-0.5f);
        for (int32_t i = 1; i < n; ++i) {
            const int32_t d = samples[i] - levels[(xStart + i) / kThresholdBlock];
            if ((d < 0) != (previous < 0))
                line->edges.push_back(static_cast<float>(i - 1) +
                                      static_cast<float>(previous) / static_cast<float>(previous - d));
            previous = d;
        }
        if (previous < 0) line->edges.push_back(static_cast<float>(n) - 0.5f);
        return;
    }
    for (int32_t i = 0; i < n; ++i) {
        const int32_t x = xStart + dir * i;
        const int32_t y = static_cast<int32_t>(std::floor(yStart + dy * static_cast<float>(i)));
        int32_t d = 255;  // sample minus threshold; negative is dark
        if (x >= 0 && y >= 0 && x < w && y < h) d = image->data[static_cast<size_t>(y) * w + x] - ThresholdAt(map, x, y);
        if (i == 0 && d < 0) line->edges.push_back(-0.5f);
        if (i > 0 && (d < 0) != (previous < 0)) {
            if (line->edges.empty()) line->firstDark = d < 0;
            const float f = static_cast<float>(previous) / static_cast<float>(previous - d);
            line->edges.push_back(static_cast<float>(i - 1) + f);
        }
        previous = d;
    }
    if (previous < 0) line->edges.push_back(static_cast<float>(n) - 0.5f);
}

namespace {

typedef uint64_t Words __attribute__((vector_size(16)));

// The threshold of each segment of kThresholdBlock samples of a row: the
// mid-level of the five segments around it when they show contrast, else
// the nearest such level within kSpreadPasses segments, else 0. level has
// room for (w + kThresholdBlock - 1) / kThresholdBlock entries. plain: each
// segment's darkest and lightest sample one sample after the other, and the
// spread tried distance by distance. False when no segment shows contrast
// (every level is then 0).
bool RowLevels(const uint8_t *row, int32_t w, uint8_t *level, bool plain) {
    const int32_t segments = (w + kThresholdBlock - 1) / kThresholdBlock;
    auto *lo = static_cast<uint8_t *>(RowBuffer(kSegmentArea, 3 * static_cast<size_t>(segments)));
    uint8_t *hi = lo + segments, *set = hi + segments;
    std::memset(set, 0, static_cast<size_t>(segments));
    std::memset(level, 0, static_cast<size_t>(segments));
    int32_t i = 0;
    static_assert(kThresholdBlock == 8, "two segments to a block of sixteen samples");
    // Two whole segments at a time: the darkest and lightest of each half
    // of sixteen samples, by shifts within the two 64-bit halves.
    for (; !plain && 2 * (i + 1) * kThresholdBlock <= w && i + 1 < segments; i += 2) {
        const Bytes v = Load(row + i * kThresholdBlock);
        Bytes mn = v, mx = v;
        for (int shift = 8; shift <= 32; shift *= 2) {
            const Bytes mnShifted = reinterpret_cast<Bytes>(reinterpret_cast<Words>(mn) >> shift);
            const Bytes mxShifted = reinterpret_cast<Bytes>(reinterpret_cast<Words>(mx) >> shift);
            mn = mn < mnShifted ? mn : mnShifted;
            mx = mx > mxShifted ? mx : mxShifted;
        }
        lo[i] = mn[0];
        lo[i + 1] = mn[8];
        hi[i] = mx[0];
        hi[i + 1] = mx[8];
    }
    for (; i < segments; ++i) {
        const int32_t x0 = i * kThresholdBlock, x1 = std::min(w, x0 + kThresholdBlock);
        uint8_t mn = 255, mx = 0;
        for (int32_t x = x0; x < x1; ++x) {
            mn = std::min(mn, row[x]);
            mx = std::max(mx, row[x]);
        }
        lo[i] = mn;
        hi[i] = mx;
    }
    int32_t setCount = 0;
    for (i = 0; i < segments; ++i) {
        uint8_t mn = 255, mx = 0;
        for (int32_t j = std::max(0, i - kNeighbourhood); j <= std::min(segments - 1, i + kNeighbourhood); ++j) {
            mn = std::min(mn, lo[j]);
            mx = std::max(mx, hi[j]);
        }
        if (mx - mn < kMinContrast) continue;
        level[i] = static_cast<uint8_t>((mn + mx + 1) / 2);
        set[i] = 1;
        ++setCount;
    }
    if (setCount == 0) return false;
    if (!plain) {
        // Spread in two sweeps: the nearest set segment on the right of
        // each, then on the left while going right; the nearer one within
        // kSpreadPasses gives its level, the left one when both are as near
        // (the order in which the plain form tries them). The spread reads
        // set segments only, so the order of the writes does not matter.
        auto *next = static_cast<int32_t *>(RowBuffer(kNextArea, sizeof(int32_t) * static_cast<size_t>(segments)));
        constexpr int32_t kNone = -1;
        int32_t nearest = kNone;
        for (i = segments - 1; i >= 0; --i) {
            if (set[i] == 1) nearest = i;
            next[i] = nearest;
        }
        int32_t previous = kNone;
        for (i = 0; i < segments; ++i) {
            if (set[i] == 1) {
                previous = i;
                continue;
            }
            const int32_t left = previous == kNone ? INT32_MAX : i - previous;
            const int32_t right = next[i] == kNone ? INT32_MAX : next[i] - i;
            if (left <= right && left <= kSpreadPasses) {
                level[i] = level[previous];
            } else if (right < left && right <= kSpreadPasses) {
                level[i] = level[next[i]];
            }
        }
        return true;
    }
    // Spread: the nearest set level on either side within kSpreadPasses.
    for (i = 0; i < segments; ++i) {
        if (set[i] == 1) continue;
        for (int32_t d = 1; d <= kSpreadPasses; ++d) {
            if (i - d >= 0 && set[i - d] == 1) {
                level[i] = level[i - d];
                break;
            }
            if (i + d < segments && set[i + d] == 1) {
                level[i] = level[i + d];
                break;
            }
        }
    }
    return true;
}

// The edge between samples x - 1 and x, whose distances to their
// thresholds are previous and d of opposite signs.
inline float EdgeBetween(int32_t x, int32_t previous, int32_t d) {
    return static_cast<float>(x - 1) + static_cast<float>(previous) / static_cast<float>(previous - d);
}

}  // namespace

void SampleRowEdgesPlain(const GrayImage *image, int32_t y, LineEdges *line) {
    line->edges.clear();
    line->firstDark = true;
    if (image == nullptr || image->data == nullptr || y < 0 || y >= image->height || image->width < 2) return;
    const int32_t w = image->width;
    const uint8_t *row = image->data + static_cast<size_t>(y) * w;
    std::vector<uint8_t> level(static_cast<size_t>((w + kThresholdBlock - 1) / kThresholdBlock));
    RowLevels(row, w, level.data(), true);
    int32_t previous = row[0] - level[0];
    if (previous < 0) line->edges.push_back(-0.5f);
    for (int32_t x = 1; x < w; ++x) {
        const int32_t d = row[x] - level[x / kThresholdBlock];
        if ((d < 0) != (previous < 0)) line->edges.push_back(EdgeBetween(x, previous, d));
        previous = d;
    }
    if (previous < 0) line->edges.push_back(static_cast<float>(w) - 0.5f);
}

// The crossings are found sixteen samples at a time: each sample is dark
// when it lies below its segment's level, and a block where no sample
// differs in that from the one before it holds no edge. Only blocks with
// an edge are walked sample by sample, with the plain form's arithmetic.
void SampleRowEdges(const GrayImage *image, int32_t y, LineEdges *line) {
    line->edges.clear();
    line->firstDark = true;
    if (image == nullptr || image->data == nullptr || y < 0 || y >= image->height || image->width < 2) return;
    const int32_t w = image->width;
    const uint8_t *row = image->data + static_cast<size_t>(y) * w;
    const int32_t segments = (w + kThresholdBlock - 1) / kThresholdBlock;
    // Each segment's level, then the level of every sample.
    auto *level = static_cast<uint8_t *>(RowBuffer(kLevelArea, static_cast<size_t>(segments) * (1 + kThresholdBlock)));
    // A row without contrast anywhere (plain paper, the white between lines
    // of text) has every level 0: nothing lies below it, there is no edge.
    if (!RowLevels(row, w, level, false)) return;
    uint8_t *sampleLevel = level + segments;
    for (int32_t i = 0; i < segments; ++i) std::memset(sampleLevel + i * kThresholdBlock, level[i], kThresholdBlock);

    auto walk = [&](int32_t from, int32_t to) {
        int32_t previous = row[from - 1] - sampleLevel[from - 1];
        for (int32_t x = from; x < to; ++x) {
            const int32_t d = row[x] - sampleLevel[x];
            if ((d < 0) != (previous < 0)) line->edges.push_back(EdgeBetween(x, previous, d));
            previous = d;
        }
    };
    if (row[0] < level[0]) line->edges.push_back(-0.5f);
    // Samples x .. x + 15 against samples x - 1 .. x + 14.
    int32_t x = 1;
    for (; x + kLanes <= w; x += kLanes) {
        const auto darkHere = Load(row + x) < Load(sampleLevel + x);
        const auto darkBefore = Load(row + x - 1) < Load(sampleLevel + x - 1);
        const auto change = darkHere ^ darkBefore;
        uint64_t halves[2];
        std::memcpy(halves, &change, sizeof halves);
        if ((halves[0] | halves[1]) != 0) walk(x, x + kLanes);
    }
    if (x < w) walk(x, w);
    if (row[w - 1] < sampleLevel[w - 1]) line->edges.push_back(static_cast<float>(w) - 0.5f);
}
