// Local threshold and the edges along a scan line.
//
// The plane is cut into blocks of 8 x 8 pixels and each block's darkest and
// lightest sample are found. A block's threshold is the mean of the
// mid-levels (min + max) / 2 of the blocks in the 5 x 5 blocks around it
// that show contrast, so the level follows uneven light and a wide bar or a
// wide space that fills a block takes its level from its neighbours. Where no
// block around shows contrast the threshold is 0: nothing there is dark.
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
    // Sums of the contrasting blocks' mid-levels and their count, summed
    // over the neighbourhood with an integral table.
    std::vector<int32_t> sum((static_cast<size_t>(bx) + 1) * (by + 1), 0), count(sum.size(), 0);
    auto at = [bx](int32_t x, int32_t y) { return static_cast<size_t>(y) * (bx + 1) + x; };
    for (int32_t y = 0; y < by; ++y) {
        for (int32_t x = 0; x < bx; ++x) {
            const size_t i = static_cast<size_t>(y) * bx + x;
            const bool contrast = hi[i] - lo[i] >= kMinContrast;
            const int32_t mid = contrast ? (lo[i] + hi[i] + 1) / 2 : 0;
            sum[at(x + 1, y + 1)] = mid + sum[at(x, y + 1)] + sum[at(x + 1, y)] - sum[at(x, y)];
            count[at(x + 1, y + 1)] = (contrast ? 1 : 0) + count[at(x, y + 1)] + count[at(x + 1, y)] - count[at(x, y)];
        }
    }
    map->blocksX = bx;
    map->blocksY = by;
    map->level.assign(blocks, 0);
    for (int32_t y = 0; y < by; ++y) {
        const int32_t y0 = std::max(0, y - kNeighbourhood), y1 = std::min(by, y + kNeighbourhood + 1);
        for (int32_t x = 0; x < bx; ++x) {
            const int32_t x0 = std::max(0, x - kNeighbourhood), x1 = std::min(bx, x + kNeighbourhood + 1);
            const int32_t n = count[at(x1, y1)] - count[at(x0, y1)] - count[at(x1, y0)] + count[at(x0, y0)];
            if (n == 0) continue;
            const int32_t s = sum[at(x1, y1)] - sum[at(x0, y1)] - sum[at(x1, y0)] + sum[at(x0, y0)];
            map->level[static_cast<size_t>(y) * bx + x] = static_cast<uint8_t>((s + n / 2) / n);
        }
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
