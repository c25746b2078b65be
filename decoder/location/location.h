// Symbol location: the steps between a page plane and the symbol candidates.
//
// active_regions.cpp finds the parts of a large page that may hold bars (the
// others are not looked at), edge_map.cpp marks the boundary pixels of dark
// regions, contour_tracing.cpp follows those rings into chain-coded
// contours, bar_sides.cpp keeps the contours that are straight-sided bars,
// locate_symbols.cpp groups bars that stand side by side into candidates,
// and cut_out_symbol.cpp turns one candidate into an upright plane of its
// own.
#pragma once

#include <cstddef>
#include <cstdint>

#include "support/work_memory.h"

// ---------------------------------------------------------------- edge map

// Edge map of a two-level plane: 255 where a pixel is darker than one of its
// four neighbours, 0 elsewhere (and on the outermost rows and columns).
void MarkEdgesTwoLevel(const uint8_t *plane, int32_t width, int32_t height, uint8_t *edges);

// Edge map of a grey plane: a pixel is dark when it is darker than the
// background that four recursive smoothing passes with the given factor
// (clamped to 0.01 .. 0.99) leave at its place; the dark pixels with a
// non-dark four-neighbour become 255, all others 0. plane is overwritten with
// the smoothed background.
void MarkEdgesGrey(uint8_t *plane, int32_t width, int32_t height, double factor, uint8_t *edges);

// Edge map of a page lying on paper: the page is copied into the middle of a
// plane one pixel larger on every side whose border pixels are the lighter
// of their page neighbour and the paper (255 on a two-level page, the mean
// of the light pixels on the page's edge on a grey one), and that plane's
// edge map is made, two-level when depth is 1, grey
// (with the given factor) otherwise. A dark region touching the page's edge
// thus gets a closed boundary ring like any other. padded and edges hold
// (width + 2) * (height + 2) bytes each; page pixel (x, y) is padded pixel
// (x + 1, y + 1). padded is overwritten (with the smoothed background on a
// grey page); the border of edges is 0. stride: between the page's rows
// (width when smaller but not negative; negative for rows stored bottom-up,
// page then being the top row), so that a part of a larger page, or the
// caller's bitmap, is marked in place;
// paper: the paper's grey level when 0 .. 255, else found on the page's edge.
void MarkPageEdges(const uint8_t *page, int32_t width, int32_t height, int32_t depth, double factor,
                   uint8_t *padded, uint8_t *edges, std::ptrdiff_t stride = 0, int32_t paper = -1);

// The paper of a page that MarkPageEdges frames it with: 255 on a two-level
// page, else the mean of the light pixels on the page's edge. stride: as for
// MarkPageEdges.
uint8_t PagePaper(const uint8_t *page, int32_t width, int32_t height, int32_t depth, std::ptrdiff_t stride = 0);

// MarkPageEdges touching less memory: on a grey page of at least
// kBandedRows rows with the factor 0.1, scratch (as large as padded) is
// written only in its first kBandedScratchRows rows of width + 2 bytes: the
// framed page is made band by band in the rows of edges and smoothed there
// (the last rows of the page, too few for a band, in the last rows of
// edges before the others), and the way up takes the unsmoothed values from
// the page again. Any other page is
// made by MarkPageEdges with scratch as padded. The same edge map; what
// scratch holds afterwards is of no use. rowMarks (when given, height + 2
// bytes): 0 for each row of the edge map that holds no boundary pixel, not 0
// for the others (and perhaps for a row whose only ones lay on the border),
// each row looked at as soon as it is final, while it is in the cache.
constexpr int32_t kBandedRows = 32;
constexpr int32_t kBandedScratchRows = 2;
void MarkPageEdgesBanded(const uint8_t *page, int32_t width, int32_t height, int32_t depth, double factor,
                         uint8_t *scratch, uint8_t *edges, std::ptrdiff_t stride = 0, int32_t paper = -1,
                         uint8_t *rowMarks = nullptr);

// While it lives, on the thread that made it: the edge maps use 128-bit
// vectors even where the processor has 256-bit ones, so that tests reach
// both forms.
class NarrowVectorsForTesting {
public:
    NarrowVectorsForTesting();
    ~NarrowVectorsForTesting();
    NarrowVectorsForTesting(const NarrowVectorsForTesting &) = delete;
    NarrowVectorsForTesting &operator=(const NarrowVectorsForTesting &) = delete;
};

// True when the location's routines use 256-bit vectors here and now (the
// processor has them and no NarrowVectorsForTesting lives on the thread).
bool WideVectorsInUse();

// Sets the first and last row and column of plane to value. 0 when plane is
// null, else 1.
int FillBorder(uint8_t *plane, int32_t width, int32_t height, uint8_t value);

// ---------------------------------------------------------------- active regions

// A rectangle of a page: its first column and row and its size.
struct PageRegion {
    int32_t x;
    int32_t y;
    int32_t width;
    int32_t height;
};

// Blocks of the reduced view (pixels on a side), the least difference of a
// block's darkest and lightest pixel that marks it as active, the least
// difference of its mean from the paper's that does, the blocks an
// active block is grown by on every side, and the smallest page (pixels)
// that is looked at in regions.
constexpr int32_t kRegionBlock = 32;
constexpr int kActiveContrast = 24;
constexpr int kPaperDeviation = 4;
constexpr int32_t kRegionMargin = 16;
constexpr int64_t kSmallestRegionPage = 1 << 20;

// A box of blocks, first and last column and row (inclusive).
struct BlockBox {
    int32_t x0, y0, x1, y1;
};

// The group of blocks (eight neighbours) that holds start: each of its
// blocks whose flag is from gets the flag to (from != to), and its blocks'
// indices are left in queue (room for every block), their number in
// *count. Returns the group's bounding box.
BlockBox FloodBlocks(uint8_t *flags, int32_t wide, int32_t high, std::size_t start, uint8_t from, uint8_t to,
                     int32_t *queue, std::size_t *count);

// Boxes that overlap or touch taken together, until no two do; returns how
// many boxes are left (at the front).
int32_t MergeBlockBoxes(BlockBox *boxes, int32_t count);

// The boxes as rectangles of pixels (held to the page), in regions; returns
// the number of pixels they cover.
int64_t RegionsOfBlockBoxes(const BlockBox *boxes, int32_t count, int32_t width, int32_t height,
                            PageRegion *regions);

// The rectangles of a page that may hold bars, at most capacity, disjoint,
// in the order of their first row and then their first column. Returns
// their number (0: nothing on the page has contrast), or -1 when the whole
// page is to be looked at (a small page, regions that cover more than half
// of it, more than capacity of them, or no memory). stride: between the
// page's rows (0: width; negative for rows stored upward, page being the
// top row).
int32_t FindActiveRegions(const uint8_t *page, int32_t width, int32_t height, PageRegion *regions,
                          int32_t capacity, std::ptrdiff_t stride = 0);

// While it lives, on the thread that made it: FindActiveRegions returns -1,
// so that tests can hold the location in regions to the whole page's.
class WholePageLocationForTesting {
public:
    WholePageLocationForTesting();
    ~WholePageLocationForTesting();
    WholePageLocationForTesting(const WholePageLocationForTesting &) = delete;
    WholePageLocationForTesting &operator=(const WholePageLocationForTesting &) = delete;
};

// ---------------------------------------------------------------- dark plates

// The least difference of a page's darkest and lightest pixel for it to hold
// a dark plate.
constexpr int kPlateContrast = 64;

// The blocks of a page as FindActiveRegions saw them (every pixel): each
// block's mean (kept only when the darkest and lightest pixel of the page
// lie kPlateContrast apart or more), and the darkest and lightest pixel.
// page is null until they are kept.
struct PageBlocks {
    const uint8_t *page;
    int32_t width;
    int32_t height;
    int ink;
    int light;
    WorkPtr<uint8_t> means;  // (width / kRegionBlock rounded up) x (height / kRegionBlock rounded up)
    // The bars the location found on the page that are as large as a
    // cluster's starting bar and 4 pixels wide or more (a pattern's wide
    // bar, or a pattern whose bars blur joined), standing (their sides
    // nearer the columns than the rows) and lying; noted by LocateSymbols.
    int32_t standingWideBars = 0;
    int32_t lyingWideBars = 0;
};

// Notes the wide bars in the blocks a KeepPageBlocks of this thread keeps
// (none kept: nothing is noted).
void NoteWideBars(int32_t standing, int32_t lying);

// While it lives, on the thread that made it: FindActiveRegions keeps the
// blocks it measures in blocks (the last page it looked at in blocks), so
// that a later look for dark plates on the same page need not read it again.
class KeepPageBlocks {
public:
    explicit KeepPageBlocks(PageBlocks *blocks);
    ~KeepPageBlocks();
    KeepPageBlocks(const KeepPageBlocks &) = delete;
    KeepPageBlocks &operator=(const KeepPageBlocks &) = delete;

private:
    PageBlocks *previous_;
};

// The rectangles of a page (rows of width bytes) on which a symbol may stand
// light on a dark ground (dark_plates.cpp), at most capacity, disjoint, in
// the order of their first row and then their first column: each group of
// dark blocks whose light is shut in by dark, with a block of the page
// around it, or the whole page when its ground is dark (or the plates cover
// more than half of it). known: the page's blocks when FindActiveRegions
// kept them for this page (else, or when null, every eighth row of the page
// is read for them). stride: between the page's rows (0: width; negative
// for rows stored upward). read: the boxes of symbols already read on the
// page (readCount of them): the blocks whose middle lies in one are not
// dark, and a page dark as a whole (or whose plates cover more than half
// of it) then gives no plate. Returns their number (0: none, also without
// memory).
int32_t FindDarkPlates(const uint8_t *page, int32_t width, int32_t height, const PageBlocks *known,
                       PageRegion *plates, int32_t capacity, std::ptrdiff_t stride = 0,
                       const PageRegion *read = nullptr, int32_t readCount = 0);

// ---------------------------------------------------------------- contours

// A straight piece of a contour, from (x1, y1) to (x2, y2) in tracing order,
// on the line a*x + b*y + c = 0 (a = y2 - y1, b = x1 - x2).
struct LineSegment {
    int32_t x1;
    int32_t y1;
    int32_t x2;
    int32_t y2;
    int32_t midX;
    int32_t midY;
    int32_t length;  // trunc(exactLength + 0.5)
    int32_t active;
    int32_t a;
    int32_t b;
    int64_t c;  // x2*y1 - x1*y2 needs more than 32 bits on large pages
    double exactLength;
};

// One traced ring of boundary pixels. The records form a singly linked list
// in scan order of their start pixels; each owns its chain.
struct Contour {
    uint8_t outer;  // 1: started with background on the left (outer ring)
    int32_t startX;
    int32_t startY;
    int32_t chainLength;
    uint8_t *chain;  // chainLength direction codes 0..7
    Contour *next;
    uint8_t active;  // 1 until found not to be a bar, or used by a cluster
    int32_t area;
    int32_t perimeter;
    LineSegment sideA;  // the two long sides of a bar
    LineSegment sideB;
};

// Steps of the direction codes 0..7 (east, north-east, north, ... south-east;
// y grows downward).
constexpr int kStepX[8] = {1, 1, 0, -1, -1, -1, 0, 1};
constexpr int kStepY[8] = {0, -1, -1, -1, 0, 1, 1, 1};

// Scans the edge map in raster order and traces every ring it meets; keeps
// those of at least minLength codes, area minArea and perimeter minLength
// whose start kind keepKind allows (1 outer only, 2 inner only, else both).
// chainBuffer is scratch space of width * height bytes. The map is marked
// (254 traced boundary pixel, 1 examined background pixel). Returns the first
// record of the list, or null; release it with FreeContours.
Contour *TraceContours(uint8_t *edges, uint8_t *chainBuffer, int32_t width, int32_t height, int32_t minLength,
                       int32_t minArea, int32_t keepKind);

// Decides on a ring before its record is made: the ring is given with its
// start moved and its chain still in the scratch space; it may fill the
// ring's other fields (they pass to the record). False drops the ring.
using RingFilter = bool (*)(Contour *ring);

// TraceContours with every ring's start moved by (offsetX, offsetY) and kept
// only where keep (when given) says so: a ring the caller would drop costs
// no memory. rowMarks (when given, height bytes, as MarkPageEdgesBanded
// makes them): the rows marked 0 hold no boundary pixel and are passed over
// unread (a ring's walk marks only boundary pixels and the background next
// to them, so such a row never starts a ring).
Contour *TraceContoursKept(uint8_t *edges, uint8_t *chainBuffer, int32_t width, int32_t height, int32_t minLength,
                           int32_t minArea, int32_t keepKind, int32_t offsetX, int32_t offsetY, RingFilter keep,
                           const uint8_t *rowMarks = nullptr);

// Follows one ring from the boundary pixel (x, y) of an edge map whose
// outermost rows and columns hold no boundary pixel; writes at most
// capacity - 1 codes into chain and returns their number.
int32_t TraceContour(uint8_t *edges, int32_t width, int32_t x, int32_t y, uint8_t *chain, std::size_t capacity,
                     int outer);
// TraceContour one direction at a time from a table of offsets (the plain
// form the tests hold the fast one to).
int32_t TraceContourPlain(uint8_t *edges, int32_t width, int32_t x, int32_t y, uint8_t *chain,
                          std::size_t capacity, int outer);

// Area (pixels of the region including its boundary) and perimeter of a chain.
void MeasureChain(const uint8_t *chain, int32_t count, int32_t *area, int32_t *perimeter);
// MeasureChain summing half steps in double precision (the plain form).
void MeasureChainPlain(const uint8_t *chain, int32_t count, int32_t *area, int32_t *perimeter);

// Frees every record of the list with its chain.
void FreeContours(Contour *first);

// ---------------------------------------------------------------- bar sides

// Maximum number of segments cut from one contour.
constexpr int32_t kMaxSegments = 200;

// Weights of the parallel test by tolerance step 0..5.
constexpr int32_t ParallelTolerance[6] = {0, 175, 345, 525, 699, 875};

// 1 when the two segments are parallel (or antiparallel) at the tolerance
// step (clamped to 0..5).
int AreParallel(const LineSegment &reference, const LineSegment &other, int32_t toleranceStep);

// Fits sides to every active contour; contours that are no bars become
// inactive. Returns the number of bars.
int32_t FindBarSides(Contour *first, int32_t minRun, int32_t minSideLength);
// The same for one contour, whatever its flag: 1 when it is a bar (its
// flag set so), else 0 (cleared).
int FindBarSidesOf(Contour *contour, int32_t minRun, int32_t minSideLength);

// Cuts the chain into straight runs of at least minRun codes (a run may go
// on across the start pixel of a closed chain). Returns the number stored
// (also in count), or -1 when the array became full or capacity is negative.
int32_t ExtractSegments(const Contour *contour, LineSegment *segments, int32_t *count, int32_t capacity,
                        int32_t minRun);
// ExtractSegments one code at a time (the plain form).
int32_t ExtractSegmentsPlain(const Contour *contour, LineSegment *segments, int32_t *count, int32_t capacity,
                             int32_t minRun);

// Joins collinear segments and looks for two long parallel sides beside each
// other. 1 with sideA and sideB of the contour filled, else 0.
int FitBarSides(Contour *contour, int32_t minSideLength, LineSegment *segments, int32_t count);

// Joins other into keep when the two are parallel, lie on one line and meet
// within maxGap pixels (city block). 1 when joined.
int MergeSegments(LineSegment *keep, LineSegment *other, int32_t maxGap, int32_t toleranceStep,
                  int32_t maxOffset);

// 1 when other is parallel to reference, of a length within
// maxLengthDifference, and stands beside it: its midpoint lies across
// reference rather than along it (within angle degrees).
int IsBeside(const LineSegment &reference, const LineSegment &other, int32_t toleranceStep,
             int32_t maxLengthDifference, int32_t angle);
// The slope of IsBeside's angle: tanh(angle * 0.017453292222222222).
double BesideSlope(int32_t angle);

// ---------------------------------------------------------------- candidates

// Bars in the bar table, members of one cluster, clusters of one page (a
// line of bars may make several, one for each symbol in it).
constexpr int32_t kMaxBars = 20000;
constexpr int32_t kMaxMembers = 1000;
constexpr int32_t kMaxClusters = 1000;

// Appends to members the indices of the active bars standing in one line
// beside the starting bar (the starting bar among them). Returns their number
// (also in count), or -1 when capacity was reached.
int32_t GatherCluster(Contour *const *bars, int32_t barCount, int32_t start, int32_t *members, int32_t capacity,
                      int32_t *count);

// The pair of segments whose midpoints are farthest apart (first before
// second in the list). Returns 1; leaves first and second alone when every
// pair has the same midpoint.
int FindFarthestPair(LineSegment *const *segments, int32_t n, int32_t *first, int32_t *second);

// Swaps the start and end points of segment.
void ReverseSegment(LineSegment *segment);

// ---------------------------------------------------------------- patterns

// A start or stop pattern seen from its bars: a wide bar with thinner bars
// beside it on one side. Directions are unit vectors in page coordinates.
struct BarPattern {
    int32_t wide;         // index of the wide bar in the bar table
    int32_t thinCount;    // thin bars beside it
    int32_t members[8];   // the wide bar and then the thin bars
    double centreX;       // middle of the wide bar
    double centreY;
    double alongX;        // direction of the bars
    double alongY;
    double towardX;       // across the bars, from the wide bar to the thin ones
    double towardY;
    double length;        // of the wide bar's longer side
    double width;         // of the wide bar
    double reach;         // from the wide bar's outer side to the outermost thin bar's far side
    LineSegment wideOuter;  // the wide bar's side away from the thin bars
    LineSegment thinOuter;  // the outermost thin bar's far side
    int32_t thinOuterBar;   // the bar of that side
};

// Largest number of patterns looked at on one page.
constexpr int32_t kMaxPatterns = 1000;

// Finds patterns among the bars whose flag in available is non-zero, widest
// bars first; a bar belongs to one pattern at most. Returns their number.
// alongSlant: a wide bar seen aslant (its sides shifted along each other by
// half their distance or more, strong keystone) also takes the thin bars
// that lie beside it along the slant of its ends.
int32_t FindBarPatterns(Contour *const *bars, int32_t barCount, const uint8_t *available, BarPattern *patterns,
                        int32_t capacity, bool alongSlant = false);

// 1 when start and stop can be the start and stop pattern of one symbol seen
// in perspective: the bars converge by at most about 70 degrees and differ in
// length by at most about 25 percent, the stop pattern lies across the start
// pattern's bars on the side of its thin bars and turns its wide bar toward
// it, and the distance between them holds a plausible number of modules.
int PatternsFaceEachOther(const BarPattern &start, const BarPattern &stop);

// The same test for the two ends of a symbol seen in the strongest keystone
// that is still read: converging by more than PatternsFaceEachOther allows
// and at most about 95 degrees (each end leaning by up to about 48), the
// line between them lying across each pattern's bars within about 50
// degrees. 0 for a pair that PatternsFaceEachOther accepts.
int PatternsFaceEachOtherSteeply(const BarPattern &start, const BarPattern &stop);

