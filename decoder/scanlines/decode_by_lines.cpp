// The scan-line reader's driver: one plane in, the symbol's bytes out.
//
// The plane is thresholded locally and every third line is searched for
// start and stop patterns, read left to right and right to left (a symbol
// upside down has its start pattern on the right). Only when both patterns
// recur there are the lines around them searched one by one; the hits are
// followed into the start pattern's and the stop pattern's outer edges,
// fitted as lines. Between a start edge and a stop edge the symbol is read
// along lines that join points at the same fraction of each edge's length,
// so the lines follow the rows of a turned or keystoned symbol.
//
// On each line the start pattern's inner edge and the stop pattern's mark
// the codewords' span. The row indicators next to them give the line's row
// and vote the layout (rows, data columns, level); then every line with a
// row reads its data codewords one after the other in its row's cluster and
// votes them into the cells. Cells without a clear winner are erasures for
// the error correction; a corrected sequence whose length descriptor exceeds
// the data codewords is refused, the rest is expanded into bytes. The
// corners are the edges' points at the first and last line that read a row.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "codewords/codewords.h"
#include "reading/symbol_grid.h"
#include "scanlines/scanlines.h"

namespace {

constexpr int32_t kCoarseStep = 3;
constexpr int32_t kMaxEdgesTried = 3;   // start and stop edges paired at most
constexpr int32_t kMaxLinesRead = 4096;  // lines read between one pair of edges
constexpr int32_t kMinChainHits = 3;

// The hits of one reading direction, x measured along that direction.
struct DirectionHits {
    std::vector<PatternHit> starts;
    std::vector<PatternHit> stops;
};

// The edges of a line read right to left from those read left to right.
void Reverse(const LineEdges &in, float length, LineEdges *out) {
    out->edges.resize(in.edges.size());
    const size_t n = in.edges.size();
    for (size_t i = 0; i < n; ++i) out->edges[i] = length - in.edges[n - 1 - i];
    if (n > 0) {
        // Edge k rises left to right when its parity matches the first's.
        const bool lastRises = ((n - 1) % 2 == 0) == in.firstDark;
        out->firstDark = !lastRises;
    }
}

void SearchLine(const GrayImage *image, const ThresholdMap &map, int32_t y, DirectionHits *hits) {
    LineEdges line, reversed;
    const float length = static_cast<float>(image->width - 1);
    SampleLineEdges(image, map, 0, static_cast<float>(y), length, static_cast<float>(y), &line);
    FindPatternsOnLine(line, static_cast<float>(y), &hits[0].starts, &hits[0].stops);
    Reverse(line, length, &reversed);
    FindPatternsOnLine(reversed, static_cast<float>(y), &hits[1].starts, &hits[1].stops);
}

// Lines spanned by chains of coarse hits (two or more on successive coarse
// lines): [first, last] per chain.
void MarkBands(const std::vector<PatternHit> &hits, std::vector<uint8_t> *marked, int32_t height) {
    for (const FollowedEdge &c : FollowEdges(hits, 2.0f * kCoarseStep, 2)) {
        const int32_t y0 = std::max(0, static_cast<int32_t>(c.yFirst) - 2 * kCoarseStep);
        const int32_t y1 = std::min(height - 1, static_cast<int32_t>(c.yLast) + 2 * kCoarseStep);
        for (int32_t y = y0; y <= y1; ++y) (*marked)[y] = 1;
    }
}

struct LineRead {
    float t;          // fraction along the edges
    int32_t row = -1;
    float p = 0, q = 0;  // codeword span along the line
    LineEdges edges;
};

// Reads the symbol between one start edge and one stop edge (x along the
// reading direction: image x, or width - 1 - x for right to left).
bool ReadBetween(const GrayImage *image, const ThresholdMap &map, bool reversed, const FollowedEdge &start,
                 const FollowedEdge &stop, SymbolCandidate *record, NxBarcodeInfo *output) {
    const float length = static_cast<float>(image->width - 1);
    const float m = 0.5f * (start.module + stop.module);
    const double ys0 = start.yFirst, ys1 = start.yLast, yt0 = stop.yFirst, yt1 = stop.yLast;
    const double span = std::max(ys1 - ys0, yt1 - yt0);
    // The top and bottom rows of a turned symbol lie partly beyond the
    // lines where the whole start pattern was seen: read a little further.
    const double width = stop.At(0.5 * (yt0 + yt1)) - start.At(0.5 * (ys0 + ys1));
    if (width < 17.0f * 5 * m * 0.8f) return false;
    const double slope = std::fabs(((yt0 + yt1) - (ys0 + ys1)) * 0.5 / width);
    const double extra = std::max(3.0, 20.0 * m * slope);
    const int32_t count = std::min<int32_t>(kMaxLinesRead, static_cast<int32_t>(span + 2 * extra) + 1);
    if (count < 1) return false;

    auto toImageX = [&](double x) { return reversed ? length - x : x; };
    auto startPoint = [&](double t, double *x, double *y) {
        *y = ys0 - extra + t * (ys1 - ys0 + 2 * extra);
        *x = start.At(*y);
    };
    auto stopPoint = [&](double t, double *x, double *y) {
        *y = yt0 - extra + t * (yt1 - yt0 + 2 * extra);
        *x = stop.At(*y);
    };

    // Pass 1: the codeword span and the row indicators of every line.
    std::vector<LineRead> lines(static_cast<size_t>(count));
    LayoutVotes votes;
    std::vector<PatternHit> starts, stops;
    std::vector<float> widths;
    for (int32_t i = 0; i < count; ++i) {
        LineRead &lr = lines[i];
        lr.t = count > 1 ? static_cast<float>(i) / static_cast<float>(count - 1) : 0.5f;
        double xa, ya, xb, yb;
        startPoint(lr.t, &xa, &ya);
        stopPoint(lr.t, &xb, &yb);
        const double margin = 3.0 * m;
        const double x0 = xa - margin, x1 = xb + margin;
        const double y0 = ya - margin * (yb - ya) / (xb - xa), y1 = yb + margin * (yb - ya) / (xb - xa);
        SampleLineEdges(image, map, static_cast<float>(toImageX(x0)), static_cast<float>(y0),
                        static_cast<float>(toImageX(x1)), static_cast<float>(y1), &lr.edges);
        starts.clear();
        stops.clear();
        FindPatternsOnLine(lr.edges, 0, &starts, &stops);
        // The patterns nearest to where the edges put them.
        const float expectStart = static_cast<float>(margin), expectStop = static_cast<float>(x1 - x0 - margin);
        lr.p = expectStart + 17.0f * m;
        lr.q = expectStop - 18.0f * m;
        bool haveStart = false, haveStop = false;
        for (const PatternHit &h : starts)
            if (std::fabs(h.outer - expectStart) < 3.0f * m &&
                (!haveStart || std::fabs(h.outer - expectStart) < std::fabs(lr.p - 17 * h.module - expectStart))) {
                lr.p = h.inner;
                haveStart = true;
            }
        for (const PatternHit &h : stops)
            if (std::fabs(h.outer - expectStop) < 3.0f * m &&
                (!haveStop || std::fabs(h.outer - expectStop) < std::fabs(lr.q + 18 * h.module - expectStop))) {
                lr.q = h.inner;
                haveStop = true;
            }
        if (haveStart && haveStop) widths.push_back(lr.q - lr.p);

        float end = 0;
        const ReadCodeword left = CodewordAt(lr.edges, lr.p, 1.5f * m, m, -1, &end);
        const ReadCodeword right = CodewordAt(lr.edges, lr.q - 17.0f * m, 2.0f * m, m, -1, &end);
        int32_t rowLeft = -1, rowRight = -1;
        if (left.exact) {
            VoteIndicator(left.value, left.cluster, true, &votes);
            rowLeft = IndicatorRow(left.value, left.cluster);
        }
        if (right.exact) {
            VoteIndicator(right.value, right.cluster, false, &votes);
            rowRight = IndicatorRow(right.value, right.cluster);
        }
        if (rowLeft >= 0 && rowRight >= 0 && rowLeft != rowRight) continue;
        lr.row = rowLeft >= 0 ? rowLeft : rowRight;
    }

    SymbolLayout layout;
    const bool dbg = std::getenv("NX_LINES_DEBUG") != nullptr;
    if (dbg) { int nr = 0; for (auto &l : lines) nr += l.row >= 0; std::fprintf(stderr, "pair: lines %d with row %d m %.2f\n", count, nr, m); }
    if (!LayoutFromVotes(votes, &layout)) { if (dbg) std::fprintf(stderr, "no layout\n"); return false; }
    if (dbg) std::fprintf(stderr, "layout rows %d cols %d ec %d\n", layout.rows, layout.dataColumns, layout.ecLevel);
    const int32_t rows = layout.rows, columns = layout.dataColumns;
    const int32_t ecCount = 1 << (layout.ecLevel + 1);
    const int32_t n = rows * columns;
    if (n > kMaxRsCodewords || ecCount + 1 > n) return false;
    // The codeword span must hold the voted columns (within a codeword).
    if (!widths.empty()) {
        std::nth_element(widths.begin(), widths.begin() + widths.size() / 2, widths.end());
        const float modules = widths[widths.size() / 2] / m;
        if (std::fabs(modules - 17.0f * (columns + 2)) > 17.0f * 0.5f + 0.06f * modules) return false;
    }

    // Pass 2: the data codewords of every line with a row.
    CellVotes cells(rows, columns);
    float tFirst = 2, tLast = -1;
    int32_t rowFirst = 0, rowLast = 0;
    for (const LineRead &lr : lines) {
        if (lr.row < 0 || lr.row >= rows) continue;
        if (lr.t < tFirst) {
            tFirst = lr.t;
            rowFirst = lr.row;
        }
        if (lr.t > tLast) {
            tLast = lr.t;
            rowLast = lr.row;
        }
        float lineModule = (lr.q - lr.p) / (17.0f * (columns + 2));
        if (std::fabs(lineModule - m) > 0.2f * m) lineModule = m;
        const int32_t cluster = lr.row % 3;
        float previousEnd = -1;
        for (int32_t j = 1; j <= columns; ++j) {
            const float expected = lr.p + 17.0f * j * lineModule;
            float position = expected, reach = 2.0f * lineModule;
            if (previousEnd >= 0 && std::fabs(previousEnd - expected) < 2.0f * lineModule) {
                position = previousEnd;
                reach = 0.75f * lineModule;
            }
            float end = -1;
            const ReadCodeword cw = CodewordAt(lr.edges, position, reach, lineModule, cluster, &end);
            previousEnd = -1;
            if (cw.value < 0 || cw.cluster != cluster) continue;
            cells.Add(lr.row, j - 1, cw.value, cw.exact ? 2 : 1);
            if (cw.exact) previousEnd = end;
        }
    }

    std::array<int32_t, kCodewordSequenceSize> sequence{}, corrected{};
    std::vector<int32_t> erasures;
    for (int32_t r = 0; r < rows; ++r) {
        for (int32_t c = 0; c < columns; ++c) {
            const int32_t v = cells.Winner(r, c);
            const int32_t index = r * columns + c;
            if (v < 0) erasures.push_back(index);
            sequence[index] = v < 0 ? 0 : v;
        }
    }
    if (dbg) std::fprintf(stderr, "erasures %zu of %d\n", erasures.size(), n);
    if (static_cast<int32_t>(erasures.size()) > ecCount - 2) return false;
    if (RsDecodeErasures(sequence.data(), n, ecCount, erasures.data(), static_cast<int32_t>(erasures.size()),
                         corrected.data()) < 0)
        return false;
    // A length descriptor beyond the data codewords is a miscorrection.
    if (corrected[0] < 1 || corrected[0] > n - ecCount) return false;
    DecodeHighLevel(corrected.data(), corrected[0], output->data, &output->length);

    // Corners: 0 and 1 on the start edge, 0 at row 0's end.
    double t0 = tFirst, t1 = tLast;
    if (rowFirst > rowLast) std::swap(t0, t1);
    double x, y;
    startPoint(t0, &x, &y);
    record->corners[0] = static_cast<int32_t>(std::lround(toImageX(x)));
    record->corners[1] = static_cast<int32_t>(std::lround(y));
    startPoint(t1, &x, &y);
    record->corners[2] = static_cast<int32_t>(std::lround(toImageX(x)));
    record->corners[3] = static_cast<int32_t>(std::lround(y));
    stopPoint(t0, &x, &y);
    record->corners[4] = static_cast<int32_t>(std::lround(toImageX(x)));
    record->corners[5] = static_cast<int32_t>(std::lround(y));
    stopPoint(t1, &x, &y);
    record->corners[6] = static_cast<int32_t>(std::lround(toImageX(x)));
    record->corners[7] = static_cast<int32_t>(std::lround(y));
    return true;
}

}  // namespace

int32_t DecodeSymbolByLines(const GrayImage *image, SymbolCandidate *record, NxBarcodeInfo *output) {
    if (image == nullptr || image->data == nullptr || image->width <= 0 || image->height <= 0) return 0;
    if (record == nullptr || output == nullptr || output->data == nullptr) return 0;
    if (image->width < 20) return 0;
    ThresholdMap map;
    if (!BuildThresholdMap(image, &map)) return 0;
    const int32_t h = image->height;

    // Coarse search, then every line of the bands where both patterns recur.
    DirectionHits hits[2];
    std::vector<uint8_t> searched(static_cast<size_t>(h), 0);
    for (int32_t y = kCoarseStep / 2; y < h; y += kCoarseStep) {
        SearchLine(image, map, y, hits);
        searched[y] = 1;
    }
    std::vector<uint8_t> marked(static_cast<size_t>(h), 0);
    bool any = false;
    for (int d = 0; d < 2; ++d) {
        std::vector<uint8_t> a(static_cast<size_t>(h), 0), b(static_cast<size_t>(h), 0);
        MarkBands(hits[d].starts, &a, h);
        MarkBands(hits[d].stops, &b, h);
        bool bothSeen = std::find(a.begin(), a.end(), 1) != a.end() && std::find(b.begin(), b.end(), 1) != b.end();
        if (!bothSeen) continue;
        any = true;
        for (int32_t y = 0; y < h; ++y) marked[y] |= a[y] | b[y];
    }
    if (!any) return 0;
    for (int32_t y = 0; y < h; ++y)
        if (marked[y] && !searched[y]) SearchLine(image, map, y, hits);

    // The directions by their number of hits, each pairing its longest
    // start edges with its longest stop edges.
    const float maxGap = 12.0f;
    int order[2] = {0, 1};
    if (hits[1].starts.size() + hits[1].stops.size() > hits[0].starts.size() + hits[0].stops.size())
        std::swap(order[0], order[1]);
    for (int d : order) {
        const std::vector<FollowedEdge> starts = FollowEdges(hits[d].starts, maxGap, kMinChainHits);
        const std::vector<FollowedEdge> stops = FollowEdges(hits[d].stops, maxGap, kMinChainHits);
        for (size_t i = 0; i < starts.size() && i < kMaxEdgesTried; ++i) {
            for (size_t j = 0; j < stops.size() && j < kMaxEdgesTried; ++j) {
                const FollowedEdge &s = starts[i], &t = stops[j];
                // The stop edge lies after the start edge, beside it.
                if (t.yFirst > s.yLast || s.yFirst > t.yLast) continue;
                const double mid = 0.5 * (std::max(s.yFirst, t.yFirst) + std::min(s.yLast, t.yLast));
                if (t.At(mid) <= s.At(mid)) continue;
                if (ReadBetween(image, map, d == 1, s, t, record, output)) return 1;
            }
        }
    }
    return 0;
}
