// Symbol reading: from one symbol plane to its grid and pattern matrix.
//
// The reader thresholds the plane, estimates the skew from the top edge of
// the first row and turns the plane upright, finds the four sides of the
// symbol, the row boundaries and codeword column starts, refines them, and
// measures one codeword pattern per grid cell. ReadSymbol runs the steps in
// that order; the other functions are the steps themselves.
#pragma once

#include <cstddef>
#include <cstdint>

#include "support/stage_contracts.h"
#include "support/symbol_grid.h"
#include "support/work_memory.h"

// --- Threshold and dark runs
// Otsu's level over the whole plane, 1..254; levels 0..T are dark.
uint8_t OtsuThreshold(const uint8_t *data, int32_t width, int32_t height);
// 1 when (x, y) is dark and at least ten of the twelve pixels starting at it
// in the run's direction (those inside the plane) are dark, else 0. (x, y)
// outside the plane gives 0.
int32_t IsDarkRunRight(const uint8_t *data, int32_t width, int32_t height, int32_t x, int32_t y, uint8_t threshold);
int32_t IsDarkRunDown(const uint8_t *data, int32_t width, int32_t height, int32_t x, int32_t y, uint8_t threshold);
int32_t IsDarkRunUp(const uint8_t *data, int32_t width, int32_t height, int32_t x, int32_t y, uint8_t threshold);
// profile[x] = the first row of column x where a downward dark run begins,
// -1 when none; always 1.
int32_t TopEdgeProfile(const uint8_t *data, int32_t width, int32_t height, int32_t *profile, uint8_t threshold);
// first[0..15] = for columns x0 .. x0 + 15 (inside the plane, width at least
// 16), the first row where a dark run down (upward: up, searching from the
// bottom row) begins, -1 when none.
void FirstRunsAlongColumns(const uint8_t *data, int32_t width, int32_t height, int32_t x0, uint8_t threshold,
                           bool upward, int32_t *first);
// first[x] for every column x of the plane: the first row where a dark run
// down (upward: up, searching from the bottom row) begins, -1 when none.
void FirstRunsAcrossPlane(const uint8_t *data, int32_t width, int32_t height, uint8_t threshold, bool upward,
                          int32_t *first);
// The first column of row y where a dark run to the right begins, -1 when
// none.
int32_t FirstRunRight(const uint8_t *data, int32_t width, int32_t height, int32_t y, uint8_t threshold);
// The plain forms of the threshold and the top-edge profile, one pixel at a
// time: the same results as the fast forms above (the tests compare them).
uint8_t OtsuThresholdPlain(const uint8_t *data, int32_t width, int32_t height);
int32_t TopEdgeProfilePlain(const uint8_t *data, int32_t width, int32_t height, int32_t *profile,
                            uint8_t threshold);

// While it lives, on the thread that made it: the reading steps use 128-bit
// vectors even where the processor has 256-bit ones, so that tests reach
// both forms.
class NarrowReadingVectorsForTesting {
public:
    NarrowReadingVectorsForTesting();
    ~NarrowReadingVectorsForTesting();
    NarrowReadingVectorsForTesting(const NarrowReadingVectorsForTesting &) = delete;
    NarrowReadingVectorsForTesting &operator=(const NarrowReadingVectorsForTesting &) = delete;
};
// True when the reading steps of this thread may use 256-bit vectors (AVX2
// at run time, no NarrowReadingVectorsForTesting alive).
bool ReadingWideVectors();

// --- Skew estimation and rotation
// 1800 entries each: sin and cos of i * 0.2 degrees as std::sin and std::cos
// give them, compiled in; only read.
const double *SkewSinTable();
const double *SkewCosTable();
// Hough vote of the profile's points over the normal angles loDeg..hiDeg
// (upper bound excluded, 0.2 degree steps). Returns the winning cell's vote
// count and its angle in degrees (90: horizontal edge), or -1 when the
// accumulator cannot be had or the range is invalid.
int32_t EstimateSkew(const int32_t *profile, int32_t width, int32_t height, int32_t loDeg, int32_t hiDeg,
                     double *angle);
// The plain form, counting every cell: the same count and angle.
int32_t EstimateSkewPlain(const int32_t *profile, int32_t width, int32_t height, int32_t loDeg, int32_t hiDeg,
                          double *angle);
// Turns src by angle radians about (cx, cy) into dst (which may be src, or
// else must not overlap it): nearest sample for two-level planes, bilinear
// for grey ones; outside samples are white. 1, or -1 (dst unchanged) when
// the work plane that a turn in place needs cannot be had.
int32_t RotateTwoLevel(const uint8_t *src, int32_t width, int32_t height, uint8_t *dst, double angle, double cx,
                       double cy);
int32_t RotateGrey(const uint8_t *src, int32_t width, int32_t height, uint8_t *dst, double angle, double cx,
                   double cy);
// The plain forms, position by position: the same planes.
int32_t RotateTwoLevelPlain(const uint8_t *src, int32_t width, int32_t height, uint8_t *dst, double angle, double cx,
                            double cy);
int32_t RotateGreyPlain(const uint8_t *src, int32_t width, int32_t height, uint8_t *dst, double angle, double cx,
                        double cy);

// --- Symbol bounds (upright plane)
// Each side is the position most scan lines propose; 0 when none proposes
// one, -1 when the work memory cannot be had.
int32_t FindTopEdge(const uint8_t *data, int32_t width, int32_t height, uint8_t threshold);
int32_t FindBottomEdge(const uint8_t *data, int32_t width, int32_t height, uint8_t threshold);
int32_t FindLeftEdge(const uint8_t *data, int32_t width, int32_t height, uint8_t threshold);
int32_t FindRightEdge(const uint8_t *data, int32_t width, int32_t height, uint8_t threshold);
// The plain forms of the four sides, one pixel at a time: the same results.
int32_t FindTopEdgePlain(const uint8_t *data, int32_t width, int32_t height, uint8_t threshold);
int32_t FindBottomEdgePlain(const uint8_t *data, int32_t width, int32_t height, uint8_t threshold);
int32_t FindLeftEdgePlain(const uint8_t *data, int32_t width, int32_t height, uint8_t threshold);
int32_t FindRightEdgePlain(const uint8_t *data, int32_t width, int32_t height, uint8_t threshold);
// The position in 0..bins-1 with the most candidates (ties: the lowest;
// none: 0); candidates outside 0..bins-1 are skipped. -1 when the histogram
// cannot be had.
int32_t ModeOf(const int32_t *candidates, int32_t count, int32_t bins);

// --- Row and column refinement
enum class RefineMode { Guided, Chained };
int32_t RefineColumnStarts(const uint8_t *data, int32_t width, int32_t height, int32_t left, int32_t top,
                           const SymbolGrid *grid, int32_t *columnStarts, RefineMode mode);
int32_t RefineRowBoundaries(const uint8_t *data, int32_t width, int32_t height, int32_t left, int32_t top,
                            const SymbolGrid *grid, int32_t *rowBoundaries);
// The plain forms, pixel by pixel: the same starts and boundaries.
int32_t RefineColumnStartsPlain(const uint8_t *data, int32_t width, int32_t height, int32_t left, int32_t top,
                                const SymbolGrid *grid, int32_t *columnStarts, RefineMode mode);
int32_t RefineRowBoundariesPlain(const uint8_t *data, int32_t width, int32_t height, int32_t left, int32_t top,
                                 const SymbolGrid *grid, int32_t *rowBoundaries);

// --- Codeword pattern measurement
// Largest number of samples in one cell profile and of edges in one cell.
constexpr int kCellProfileSize = 1000;
constexpr int kCellEdgeCapacity = 100;
// Fills rows * columns entries of matrix. 1, or -1 when 17 modules reach
// 1000 pixels or the grid is outside 1..90 rows and 2..34 columns (matrix
// not written).
int32_t ExtractPatterns(const uint8_t *data, int32_t width, int32_t height, const int32_t *rowBoundaries,
                        const int32_t *columnStarts, SymbolGrid *grid, int32_t *matrix);
// ExtractPatterns with the cells' profiles in profile (room for
// kCellProfileSize values) rather than on the stack.
int32_t ExtractPatternsIn(const uint8_t *data, int32_t width, int32_t height, const int32_t *rowBoundaries,
                          const int32_t *columnStarts, SymbolGrid *grid, int32_t *matrix, int32_t *profile);
// The plain form, from a plane of horizontal differences: the same matrix
// and grid, or -1 also when the difference plane cannot be had.
int32_t ExtractPatternsPlain(const uint8_t *data, int32_t width, int32_t height, const int32_t *rowBoundaries,
                             const int32_t *columnStarts, SymbolGrid *grid, int32_t *matrix);
// differences[y * width + x] = s(x, y) - s(x - 1, y), 0 in column 0; always 1.
int32_t HorizontalDifference(const uint8_t *data, int32_t *differences, int32_t width, int32_t height);
// From the lightest pixel column near x0 over rows y0..y1: shift (the
// column right after it, relative to x0) and the overhang past the next
// column's start.
void FindCellStart(const uint8_t *data, int32_t width, int32_t height, int32_t y0, int32_t y1, int32_t x0,
                   const SymbolGrid *grid, int32_t *shift, int32_t *overhang);
// The plain form, pixel by pixel: the same shift and overhang.
void FindCellStartPlain(const uint8_t *data, int32_t width, int32_t height, int32_t y0, int32_t y1, int32_t x0,
                        const SymbolGrid *grid, int32_t *shift, int32_t *overhang);
// The cell's eight widths in modules as one number. 1 when fitted to 17
// modules and the row's cluster, -1 otherwise. The profile (at most
// kCellProfileSize samples) is used up: its peaks are cleared.
int32_t MeasureCodeword(int32_t *profile, int32_t count, const SymbolGrid *grid, int32_t row, int32_t *pattern);
// The plain form, one pass per level: the same pattern, result and profile.
int32_t MeasureCodewordPlain(int32_t *profile, int32_t count, const SymbolGrid *grid, int32_t row,
                             int32_t *pattern);

// --- Row and column search
// The sum of |a[i] - b[i]| over n samples; a null row is a white one (255).
int64_t SumOfAbsoluteDifferences(const uint8_t *a, const uint8_t *b, size_t n);
// profile[y] = sum over the row of |s(x, y + 1) - s(x, y - 1)|, and
// profile[x] = sum down the column of s(x - 1, y) - s(x + 1, y), each held
// to +-INT32_MAX; samples outside the plane are 255. The column profile's
// fast form uses columnSums (width entries) as work memory.
void RowDifferenceProfile(const uint8_t *data, int32_t width, int32_t height, int32_t *profile);
void ColumnStepProfile(const uint8_t *data, int32_t width, int32_t height, int32_t *profile, int32_t *columnSums);
// The plain forms, pixel by pixel: the same profiles.
void RowDifferenceProfilePlain(const uint8_t *data, int32_t width, int32_t height, int32_t *profile);
void ColumnStepProfilePlain(const uint8_t *data, int32_t width, int32_t height, int32_t *profile);
enum class RowSchedule { Rising, Falling };
// 1 when a grid of 3..90 rows and 5 - truncated .. 34 - truncated columns
// was found (grid, rowBoundaries, columnStarts filled and refined), else -1.
// forcedColumns above 0: the grid has that many matrix columns, spread
// evenly between left and right, instead of the ones the profile shows.
int32_t FindRowsAndColumns(const uint8_t *data, int32_t width, int32_t height, int32_t left, int32_t top,
                           int32_t right, int32_t bottom, SymbolGrid *grid, int32_t *rowBoundaries,
                           int32_t *columnStarts, int32_t capacity, int32_t forcedColumns = 0);
// Sets grid->rows (-1 when nothing passed) and fills rowBoundaries.
void FindRowBoundaries(const int32_t *profile, int32_t height, int32_t top, int32_t bottom, SymbolGrid *grid,
                       int32_t *rowBoundaries, int32_t capacity, RowSchedule schedule);
int32_t EvenlySpaced(const float *positions, float tolerance, int32_t count);
// Sets grid->columns (-1 when nothing passed) and fills columnStarts.
void FindColumnStarts(const int32_t *profile, int32_t width, int32_t left, int32_t right, SymbolGrid *grid,
                      int32_t *columnStarts, int32_t capacity);
int32_t ColumnSpacingValid(const float *positions, float tolerance, int32_t count, const SymbolGrid *grid);
// From the start pattern's four bars and the next column's first bar: sets
// grid->moduleWidth, grid->columns and columnStarts (-1 columns when fewer
// than five peaks are found).
void EstimateColumnStarts(const int32_t *profile, int32_t width, int32_t left, int32_t right, SymbolGrid *grid,
                          int32_t *columnStarts, int32_t capacity);

// --- Reader driver
// Reads the symbol in image (its samples are turned upright in place) into
// grid (truncated set by the caller) and matrix (kPatternMatrixSize
// entries); writes record->corners. 1 on success, -1 otherwise. With asCame
// given and still empty, a plane about to be turned is first copied there
// (when the memory is there), so the caller keeps the plane as it came.
// forcedColumns above 0: the grid's matrix columns, as FindRowsAndColumns
// takes them.
int32_t ReadSymbol(const GrayImage *image, SymbolGrid *grid, int32_t *matrix, SymbolCandidate *record,
                   WorkPtr<uint8_t> *asCame = nullptr, int32_t forcedColumns = 0);
// ReadSymbol into a matrix of kMaxRows x the grid's columns taken from work
// memory into *matrix once the patterns are about to be measured (the
// reader's own lists given back by then, so that it takes their place);
// -1 also when that memory is not there (*matrix is then empty).
int32_t ReadSymbolTakingMatrix(const GrayImage *image, SymbolGrid *grid, WorkPtr<int32_t> *matrix,
                               SymbolCandidate *record, WorkPtr<uint8_t> *asCame = nullptr,
                               int32_t forcedColumns = 0);
// DecodeSymbolByGrid, handing asCame on to every ReadSymbol.
int32_t DecodeSymbolByGridKeeping(const GrayImage *image, SymbolCandidate *record, NxBarcodeInfo *output,
                                  WorkPtr<uint8_t> *asCame);
