// Edge map: the one-pixel ring of boundary pixels around every dark region.
//
// A two-level plane needs no background estimate: a pixel is a boundary pixel
// when 4c - up - down - left - right is negative. A grey plane is first
// smoothed into a background estimate by a first-order recursive filter run
// left to right, right to left, top to bottom and bottom to top; each step
// adds factor * difference (a 512-entry table) to the smoothed neighbour and
// truncates, and since the result depends only on the two bytes it is taken
// from a 256 x 256 table worked out once per call. A pixel is dark when it is
// darker than that background,
// and a dark pixel with a non-dark four-neighbour is a boundary pixel. Both
// producers leave the outermost rows and columns at 0, so a tracer following
// the rings never has to look outside the plane.
//
// A page is read as lying on paper: it is framed by one pixel on every side
// before either producer runs, each the lighter of its neighbour on the page
// and the paper (white on a two-level page, the light pixels of the page's
// edge on a grey one). The smoothing passes then start from paper, and a dark
// pixel on the page's first or last row or column has a light neighbour, so
// a bar printed up to the edge of the picture still gets a closed ring of
// boundary pixels (and the frame keeps the outermost rows and columns free of
// them).
#include <cstring>

#include "location/location.h"
#include "support/byte_vectors.h"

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

// Boundary pixels (128 after the marking) become 255, all others 0.
inline void MapRow(uint8_t *row, int32_t width) {
    const Bytes mark = Bytes{} + 128;
    int32_t x = 0;
    for (; x + kLanes <= width; x += kLanes) Store(row + x, (Bytes)(Load(row + x) == mark));
    for (; x < width; ++x) row[x] = row[x] == 128 ? 255 : 0;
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

void MarkPageEdges(const uint8_t *page, int32_t width, int32_t height, int32_t depth, double factor,
                   uint8_t *padded, uint8_t *edges) {
    if (PixelCount(width, height) == 0) return;
    const int32_t pw = width + 2;
    const int32_t ph = height + 2;
    const std::size_t w = static_cast<std::size_t>(width);
    const std::size_t stride = static_cast<std::size_t>(pw);
    const uint8_t *lastRow = page + (static_cast<std::size_t>(height) - 1) * w;

    // The paper: white on a two-level page; on a grey one the light pixels
    // of the page's edge (those above the edge's mean), so that paper a
    // little darker than white does not turn dark beside the frame.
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
                f(page[static_cast<std::size_t>(y) * w]);
                f(page[static_cast<std::size_t>(y) * w + w - 1]);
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
    auto frame = [&](uint8_t v) { return v > paper ? v : paper; };

    padded[0] = paper;
    for (std::size_t x = 0; x < w; ++x) padded[x + 1] = frame(page[x]);
    padded[stride - 1] = paper;
    for (int32_t y = 0; y < height; ++y) {
        const uint8_t *src = page + static_cast<std::size_t>(y) * w;
        uint8_t *row = padded + (static_cast<std::size_t>(y) + 1) * stride;
        row[0] = frame(src[0]);
        std::memcpy(row + 1, src, w);
        row[stride - 1] = frame(src[w - 1]);
    }
    uint8_t *bottom = padded + (static_cast<std::size_t>(ph) - 1) * stride;
    bottom[0] = paper;
    for (std::size_t x = 0; x < w; ++x) bottom[x + 1] = frame(lastRow[x]);
    bottom[stride - 1] = paper;
    if (depth == 1) {
        MarkEdgesTwoLevel(padded, pw, ph, edges);
    } else {
        MarkEdgesGrey(padded, pw, ph, factor, edges);
    }
    FillBorder(edges, pw, ph, 0);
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
        int32_t x = 1;
        // Eight at a time in 16-bit lanes: 4c < u + d + l + r.
        for (; x + 9 <= width; x += 8) {
            const Words four = LoadWords(row + x) * 4;
            const Words around = LoadWords(above + x) + LoadWords(below + x) + LoadWords(row + x - 1) +
                                 LoadWords(row + x + 1);
            const HalfBytes edge = __builtin_convertvector(four < around, HalfBytes);
            std::memcpy(out + x, &edge, sizeof edge);
        }
        for (; x + 1 < width; ++x) {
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
    StepTable steps;
    FillSteps(table, steps);

    // The edge map holds the unsmoothed values until the dark test.
    std::memcpy(edges, plane, pixels);
    SmoothDown(plane, width, height, steps);

    // On the way up: the bottom-to-top step makes a row final, its dark test
    // follows, then the marking of the row below it (whose neighbours now
    // all hold their dark test) and the final values of the row below that,
    // which no marking reads any more.
    const std::size_t w = static_cast<std::size_t>(width);
    auto rowAt = [&](uint8_t *base, int32_t y) { return base + static_cast<std::size_t>(y) * w; };
    DarkRow(rowAt(plane, height - 1), rowAt(edges, height - 1), width);
    for (int32_t y = height - 2; y >= 0; --y) {
        const uint8_t *below = rowAt(plane, y + 1);
        uint8_t *row = rowAt(plane, y);
        for (int32_t x = 0; x < width; ++x) row[x] = steps[below[x]][row[x]];
        DarkRow(row, rowAt(edges, y), width);
        if (y + 1 <= height - 2) MarkRow(rowAt(edges, y), rowAt(edges, y + 1), rowAt(edges, y + 2), width);
        if (y + 2 <= height - 1) MapRow(rowAt(edges, y + 2), width);
    }
    for (int32_t y = 0; y < 2 && y < height; ++y) MapRow(rowAt(edges, y), width);
    FillBorder(edges, width, height, 0);
}
