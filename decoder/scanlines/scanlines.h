// Reading a symbol scan line by scan line.
//
// A second symbol reader for pictures the grid reader cannot measure (modules
// of one or two pixels, rows two or three pixels high, rows cut off or
// separated by white lines, strokes across the bars). It searches no grid:
// the plane is thresholded locally, start and stop patterns are found on
// scan lines by their run-length ratios and followed from line to line into
// the symbol's left and right edges, and every line between the edges is read
// codeword after codeword from edge to edge. The row indicators at both ends
// of a line give the line's row and vote the symbol's layout; every line
// through a row votes for each of its cells, and cells without a clear winner
// go to the error correction as erasures.
#pragma once

#include <cstdint>
#include <vector>

#include "support/stage_contracts.h"

// --- Local threshold
// One threshold per block of kThresholdBlock x kThresholdBlock pixels: the
// mid-level of the blocks around it, or, without contrast there, their
// neighbours' mean level; 0 (nothing dark) far from any contrast.
constexpr int32_t kThresholdBlock = 8;
struct ThresholdMap {
    int32_t blocksX = 0;
    int32_t blocksY = 0;
    std::vector<uint8_t> level;  // blocksY * blocksX
};
// False when the plane is empty or the map cannot be had.
bool BuildThresholdMap(const GrayImage *image, ThresholdMap *map);
// The threshold that applies at pixel (x, y) (inside the plane).
inline int32_t ThresholdAt(const ThresholdMap &map, int32_t x, int32_t y) {
    return map.level[static_cast<size_t>(y / kThresholdBlock) * map.blocksX + x / kThresholdBlock];
}

// The edges along a scan line from (x0, y0) to (x1, y1), sampled once per
// pixel column (|y1 - y0| <= |x1 - x0|), each row taken to the nearest pixel.
// An edge is where the samples cross their local threshold, placed between
// two samples by linear interpolation; positions are distances in pixel
// columns from x0 (x1 may lie left of x0: the line is then read right to
// left). Samples outside the plane count as light, and so do the line's
// ends: a dark run that touches one gets an edge half a pixel beyond it.
// firstDark: edges[0] is a light-to-dark edge (so with light ends, always).
// The line holds edges.size() - 1 runs between them.
struct LineEdges {
    std::vector<float> edges;
    bool firstDark = true;
};
void SampleLineEdges(const GrayImage *image, const ThresholdMap &map, float x0, float y0, float x1, float y1,
                     LineEdges *line);

// The edges along row y of the plane, left to right, with a threshold taken
// from that row alone (the same rule over segments of the row): for the
// quick search of many rows before any map is made.
void SampleRowEdges(const GrayImage *image, int32_t y, LineEdges *line);
// The same, one sample after the other: the plain form.
void SampleRowEdgesPlain(const GrayImage *image, int32_t y, LineEdges *line);

// --- Small prints
// Modules under this many pixels wide: a print of about a pixel a module,
// perhaps enlarged by nearest neighbour, whose edges each lie up to a pixel
// from where the modules put them.
constexpr float kSmallPrintModule = 2.0f;
// How far count + 1 edges at positions p[0..count] (p[0] = 0, along the line
// in pixels) lie from module boundaries m[0..count] (m[0] = 0) of a pattern,
// modules of about p[count] / m[count] pixels: the narrowest band, in
// pixels, that holds every p[i] - s * m[i] for the best s within 5% of that
// module. Under a pixel when the edges are the pattern's rounded to pixels.
float EdgeBand(const float *p, const int8_t *m, int32_t count);

// --- Start and stop patterns
// The run widths of the start pattern (8 1 1 1 1 1 1 3 modules, bar first)
// and of the stop pattern (7 1 1 3 1 1 1 2 1).
// Each is tested on the widths of consecutive runs w[0..7] (w[0..8] for the
// stop) beginning with a bar: the module from the pattern's total width, and
// every bar-space pair sum and every run close to its number of modules.
bool MatchesStart(const float *w);
bool MatchesStop(const float *w);

// A pattern found on a scan line: outer edge (the start's first edge, the
// stop's last), inner edge (where the codewords begin or end) and module.
struct PatternHit {
    float y;
    float outer;
    float inner;
    float module;
    // The module of the pattern's 8 modules next to its inner edge (the
    // start pattern's 1 1 1 1 1 3, the stop pattern's 7 1), bar edge to bar
    // edge: where the module changes along the line, the nearer measure.
    float innerModule = 0;
};
// The same tests on runs whose module grows from the pattern's outer edge
// inwards by a fifth or two fifths within it (a label round a bottle).
bool MatchesBentStart(const float *w);
bool MatchesBentStop(const float *w);

// Every start and stop pattern on one scan line's edges (positions along the
// line as SampleLineEdges gives them), in the line's reading direction.
// Patterns that pass only as bent ones go to bentStarts and bentStops (when
// given).
void FindPatternsOnLine(const LineEdges &line, float y, std::vector<PatternHit> *starts,
                        std::vector<PatternHit> *stops, std::vector<PatternHit> *bentStarts = nullptr,
                        std::vector<PatternHit> *bentStops = nullptr);

// A pattern followed down the plane: the hits that belong to it and the line
// x = a + b * y fitted to their outer edges.
struct FollowedEdge {
    std::vector<PatternHit> hits;  // by increasing y
    double a = 0;
    double b = 0;
    float module = 0;   // median module of the hits
    float yFirst = 0;   // first and last line with a hit
    float yLast = 0;
    double At(double y) const { return a + b * y; }
};
// Links hits of successive lines whose outer edges are close (drifting by up
// to half a pixel per line, across gaps of up to maxGap lines) into chains
// and fits each chain of at least minHits hits; the chains by decreasing
// number of hits.
std::vector<FollowedEdge> FollowEdges(std::vector<PatternHit> hits, float maxGap, int32_t minHits);

// --- Row indicators
// What the row indicators of the symbol vote: rows 3..90, data columns
// 1..30, error-correction level 0..8.
struct SymbolLayout {
    int32_t rows = 0;
    int32_t dataColumns = 0;
    int32_t ecLevel = -1;
};
// The row of the line (cluster of the indicator and its value / 30) from a
// row indicator of value value in cluster (0, 1, 2 for clusters 0, 3, 6).
inline int32_t IndicatorRow(int32_t value, int32_t cluster) { return 3 * (value / 30) + cluster; }
// Tallies of the three layout values the indicators carry.
struct LayoutVotes {
    int32_t rowsHigh[30] = {};     // (rows - 1) / 3
    int32_t levelRowsLow[30] = {}; // ecLevel * 3 + (rows - 1) mod 3
    int32_t columns[30] = {};      // dataColumns - 1
};
// Adds one indicator: value in cluster (0..2), on the left (true) or right.
void VoteIndicator(int32_t value, int32_t cluster, bool left, LayoutVotes *votes);
// The layout the votes make, false when a part has no vote or is out of range.
bool LayoutFromVotes(const LayoutVotes &votes, SymbolLayout *layout);

// --- Codewords along a line
// A codeword read from eight runs: its value, cluster (0..2), and whether
// the normalised pair sums matched a table pattern exactly.
struct ReadCodeword {
    int32_t value = -1;
    int32_t cluster = -1;
    bool exact = false;
    bool fitted = false;  // the pattern that fits a small print's edges clearly best
};
// From the eight run widths w[0..7] (bar first): the bar-space pair sums,
// normalised to 17 modules, looked up in the table of every cluster. When
// none matches, and wantCluster is 0..2 and the pair sums point to that
// cluster, the nearest pattern of that cluster (value, exact false). On a
// small print (modules under kSmallPrintModule pixels) a key's pattern
// whose module boundaries do not lie within about a pixel of the edges
// gives way to the pattern of that cluster (of any cluster when wantCluster
// is -1) whose boundaries fit them clearly best (exact false, fitted).
// fitSmallPrint false: no fitting of edges (the key's pattern, else the
// nearest of the wanted cluster).
ReadCodeword DecodeRuns(const float *w, int32_t wantCluster, bool fitSmallPrint = true);
// The codeword whose eight runs begin at the light-to-dark edge nearest to
// position (searched within +-reach) on the line; sets *end to the edge after
// its eighth run. cluster as for DecodeRuns. value -1 when there is no such
// edge or the runs do not make 17 modules of about the expected module.
ReadCodeword CodewordAt(const LineEdges &line, float position, float reach, float module, int32_t wantCluster,
                        float *end);

// --- Codewords followed along a line
// DecodeRuns on the eight runs between edges p[0..8] of a codeword whose
// module changes evenly by change (0.1: a tenth wider at its end) from its
// first edge to its last: the edges are moved to where even modules put
// them. No small-print fitting.
ReadCodeword DecodeBentRuns(const float *p, float change, int32_t wantCluster);
// A codeword read while following a line: its slot (0 the first after the
// pattern), reading and edges.
struct FollowedCodeword {
    int32_t slot;
    ReadCodeword cw;
    float begin;
    float end;
};
// Follows up to slots codewords along the line from position from (the
// start pattern's inner edge, forward; or the stop pattern's, backward),
// the module next to the pattern given; each measured by its own runs,
// the module allowed to change from codeword to codeword. Codewords read
// exactly in cluster (any when -1) are appended to out.
void FollowCodewords(const LineEdges &line, float from, float module, bool forward, int32_t slots, int32_t cluster,
                     std::vector<FollowedCodeword> *out);

// --- Cell votes
// Weighted votes for the codeword of each cell of rows x columns.
class CellVotes {
public:
    CellVotes(int32_t rows, int32_t columns);
    void Add(int32_t row, int32_t column, int32_t value, int32_t weight);
    // The winner of a cell: its value, or -1 when the cell has no vote, its
    // best two candidates tie, or the best has less weight than 2.
    int32_t Winner(int32_t row, int32_t column) const;
    int32_t Rows() const { return rows_; }
    int32_t Columns() const { return columns_; }

private:
    struct Vote {
        int32_t value;
        int32_t weight;
    };
    int32_t rows_;
    int32_t columns_;
    std::vector<std::vector<Vote>> cells_;
};

// --- Driver
// Same contract as DecodeSymbol: reads and decodes the symbol in image along
// scan lines; 1 with the bytes in output and record->corners set (0 and 1
// the ends of the start pattern's outer edge, 0 at row 0; 2 and 3 the ends of
// the stop pattern's outer edge, 2 at 0's end), 0 otherwise. The symbol's
// bars run roughly along the plane's columns, start pattern on the left or
// on the right (a symbol upside down); rows cut off, white lines, strokes,
// a moderate turn or keystone, and a start or stop side beyond the plane's
// edge are tolerated. record->truncated and record->deskewed are not read.
int32_t DecodeSymbolByLines(const GrayImage *image, SymbolCandidate *record, NxBarcodeInfo *output);
// The same, and a symbol whose start side is lost read from its stop side:
// for the whole page read as one symbol, whose corners the reader gives (a
// cut-out of the location's keeps the candidate's corners, which would then
// describe a part of the symbol).
int32_t DecodeWholeByLines(const GrayImage *image, SymbolCandidate *record, NxBarcodeInfo *output);
