// Edge map: the one-pixel ring of boundary pixels around every dark region.
//
// A two-level plane needs no background estimate: a pixel is a boundary pixel
// when 4c - up - down - left - right is negative. A grey plane is first
// smoothed into a background estimate by a first-order recursive filter run
// left to right, right to left, top to bottom and bottom to top (a 512-entry
// table of factor * difference makes each step one lookup, one addition and
// one truncation); a pixel is dark when it is darker than that background,
// and a dark pixel with a non-dark four-neighbour is a boundary pixel. Both
// producers leave the outermost rows and columns at 0, so a tracer following
// the rings never has to look outside the plane.
#include <cstring>

#include "location/location.h"

namespace {

std::size_t PixelCount(int32_t width, int32_t height) {
    if (width <= 0 || height <= 0) return 0;
    return static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
}

// One smoothing step: the new value from the smoothed neighbour and the
// pixel's own value, summed in double precision and truncated toward zero.
inline uint8_t Smooth(const double *table, uint8_t neighbour, uint8_t value) {
    return static_cast<uint8_t>(static_cast<int>(neighbour + table[value - neighbour + 256]));
}

// Left to right and right to left along every row. The step along a row
// depends on the one before it, so several rows are run side by side to keep
// the processor busy; each row still sees only its own smoothed values.
void SmoothRows(uint8_t *plane, int32_t width, int32_t height, const double *table) {
    constexpr int kBand = 8;
    const std::size_t w = static_cast<std::size_t>(width);
    int32_t y = 0;
    for (; y + kBand <= height; y += kBand) {
        uint8_t *rows[kBand];
        for (int r = 0; r < kBand; ++r) rows[r] = plane + (static_cast<std::size_t>(y) + r) * w;
        for (int32_t x = 1; x < width; ++x) {
            for (int r = 0; r < kBand; ++r) rows[r][x] = Smooth(table, rows[r][x - 1], rows[r][x]);
        }
        for (int32_t x = width - 2; x >= 0; --x) {
            for (int r = 0; r < kBand; ++r) rows[r][x] = Smooth(table, rows[r][x + 1], rows[r][x]);
        }
    }
    for (; y < height; ++y) {
        uint8_t *row = plane + static_cast<std::size_t>(y) * w;
        for (int32_t x = 1; x < width; ++x) row[x] = Smooth(table, row[x - 1], row[x]);
        for (int32_t x = width - 2; x >= 0; --x) row[x] = Smooth(table, row[x + 1], row[x]);
    }
}

// Top to bottom and bottom to top along every column, done row by row: each
// column is an independent chain, so a whole row advances at once.
void SmoothColumns(uint8_t *plane, int32_t width, int32_t height, const double *table) {
    const std::size_t w = static_cast<std::size_t>(width);
    for (int32_t y = 1; y < height; ++y) {
        const uint8_t *above = plane + (static_cast<std::size_t>(y) - 1) * w;
        uint8_t *row = plane + static_cast<std::size_t>(y) * w;
        for (int32_t x = 0; x < width; ++x) row[x] = Smooth(table, above[x], row[x]);
    }
    for (int32_t y = height - 2; y >= 0; --y) {
        const uint8_t *below = plane + (static_cast<std::size_t>(y) + 1) * w;
        uint8_t *row = plane + static_cast<std::size_t>(y) * w;
        for (int32_t x = 0; x < width; ++x) row[x] = Smooth(table, below[x], row[x]);
    }
}

}  // namespace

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

void MarkEdgesTwoLevel(const uint8_t *plane, int32_t width, int32_t height, uint8_t *edges) {
    const std::size_t pixels = PixelCount(width, height);
    if (pixels == 0) return;
    std::memset(edges, 0, pixels);
    const std::size_t w = static_cast<std::size_t>(width);
    for (int32_t y = 1; y + 1 < height; ++y) {
        const uint8_t *row = plane + static_cast<std::size_t>(y) * w;
        const uint8_t *above = row - w;
        const uint8_t *below = row + w;
        uint8_t *out = edges + static_cast<std::size_t>(y) * w;
        for (int32_t x = 1; x + 1 < width; ++x) {
            const int sum = 4 * row[x] - above[x] - below[x] - row[x - 1] - row[x + 1];
            if (sum < 0) out[x] = 255;
        }
    }
}

void MarkEdgesGrey(uint8_t *plane, int32_t width, int32_t height, double factor, uint8_t *edges) {
    const std::size_t pixels = PixelCount(width, height);
    if (pixels == 0) return;
    if (factor > 0.99) factor = 0.99;
    if (factor < 0.01) factor = 0.01;
    double table[512];
    for (int i = 0; i < 512; ++i) table[i] = factor * (i - 256);

    std::memcpy(edges, plane, pixels);
    SmoothRows(plane, width, height, table);
    SmoothColumns(plane, width, height, table);

    // Dark test: darker than the background at the same place.
    for (std::size_t i = 0; i < pixels; ++i) edges[i] = edges[i] < plane[i] ? 255 : 0;

    // Boundary marking: a dark pixel with a non-dark four-neighbour becomes
    // 128. Marked pixels stay non-zero, so the marking may run in place.
    const std::size_t w = static_cast<std::size_t>(width);
    for (int32_t y = 1; y + 1 < height; ++y) {
        uint8_t *row = edges + static_cast<std::size_t>(y) * w;
        const uint8_t *above = row - w;
        const uint8_t *below = row + w;
        for (int32_t x = 1; x + 1 < width; ++x) {
            if (row[x] != 0 && (above[x] == 0 || below[x] == 0 || row[x - 1] == 0 || row[x + 1] == 0)) row[x] = 128;
        }
    }

    // Boundary pixels become 255, everything else 0.
    for (std::size_t i = 0; i < pixels; ++i) edges[i] = edges[i] == 128 ? 255 : 0;
    FillBorder(edges, width, height, 0);
}
