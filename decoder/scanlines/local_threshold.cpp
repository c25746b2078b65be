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
// of modules one or two pixels wide.
#include <algorithm>
#include <cmath>

#include "scanlines/scanlines.h"

namespace {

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
    for (int32_t y = 0; y < h; ++y) {
        const uint8_t *row = image->data + static_cast<size_t>(y) * w;
        uint8_t *l = lo.data() + static_cast<size_t>(y / kThresholdBlock) * bx;
        uint8_t *u = hi.data() + static_cast<size_t>(y / kThresholdBlock) * bx;
        for (int32_t b = 0; b < bx; ++b) {
            const int32_t x0 = b * kThresholdBlock, x1 = std::min(w, x0 + kThresholdBlock);
            uint8_t mn = l[b], mx = u[b];
            for (int32_t x = x0; x < x1; ++x) {
                mn = std::min(mn, row[x]);
                mx = std::max(mx, row[x]);
            }
            l[b] = mn;
            u[b] = mx;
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
    const int32_t n = static_cast<int32_t>(std::lround(std::fabs(x1 - x0))) + 1;
    if (n < 2 || image == nullptr || image->data == nullptr) return;
    const float dir = x1 >= x0 ? 1.0f : -1.0f;
    const float dy = (y1 - y0) / static_cast<float>(n - 1);
    const int32_t w = image->width, h = image->height;
    int32_t previous = 0;
    for (int32_t i = 0; i < n; ++i) {
        const int32_t x = static_cast<int32_t>(std::lround(x0 + dir * static_cast<float>(i)));
        const int32_t y = static_cast<int32_t>(std::lround(y0 + dy * static_cast<float>(i)));
        int32_t d = 255;  // sample minus threshold; negative is dark
        if (x >= 0 && y >= 0 && x < w && y < h) d = image->data[static_cast<size_t>(y) * w + x] - ThresholdAt(map, x, y);
        if (i > 0 && (d < 0) != (previous < 0)) {
            if (line->edges.empty()) line->firstDark = d < 0;
            const float f = static_cast<float>(previous) / static_cast<float>(previous - d);
            line->edges.push_back(static_cast<float>(i - 1) + f);
        }
        previous = d;
    }
}
