// Symbol bounds, the row and column search, refinement and pattern
// measurement on small planes and profiles.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

#include "support/error_message.h"
#include "support/work_memory.h"
#include "reading/reading.h"
#include "reading/symbol_planes.h"

namespace {

// A white plane with dark rectangles.
struct Plane {
    int w, h;
    std::vector<uint8_t> s;
    Plane(int width, int height, uint8_t fill = 255) : w(width), h(height), s(width * height, fill) {}
    void Dark(int x0, int y0, int x1, int y1) {  // inclusive
        for (int y = y0; y <= y1; ++y)
            for (int x = x0; x <= x1; ++x) s[y * w + x] = 0;
    }
};

// --- Bounds

TEST(ModeOf, MostCandidatesTiesToTheLowestNoneGivesZero) {
    std::vector<int32_t> sixtyForty(100, 30);
    std::fill(sixtyForty.begin(), sixtyForty.begin() + 60, 31);
    EXPECT_EQ(ModeOf(sixtyForty.data(), 100, 50), 31);
    std::vector<int32_t> even(100, 30);
    std::fill(even.begin(), even.begin() + 50, 31);
    EXPECT_EQ(ModeOf(even.data(), 100, 50), 30);
    const std::vector<int32_t> none(10, -1);
    EXPECT_EQ(ModeOf(none.data(), 10, 50), 0);
    // Candidates outside the bins are skipped rather than counted.
    const std::vector<int32_t> outside = {7, 50, 50, 1000};
    EXPECT_EQ(ModeOf(outside.data(), 4, 50), 7);
    AllocationFailureForTesting fail(0);
    EXPECT_EQ(ModeOf(even.data(), 100, 50), -1);
}

TEST(SymbolBounds, EachSideIsTheMostProposedPosition) {
    Plane p(120, 60);
    p.Dark(10, 31, 109, 50);  // the symbol, 100 columns
    p.Dark(10, 30, 49, 30);   // 40 of them begin one row higher
    p.Dark(70, 10, 71, 14);   // a speck of 2 x 5 pixels above it
    EXPECT_EQ(FindTopEdge(p.s.data(), p.w, p.h, 128), 31);
    EXPECT_EQ(FindBottomEdge(p.s.data(), p.w, p.h, 128), 50);
    EXPECT_EQ(FindLeftEdge(p.s.data(), p.w, p.h, 128), 10);
    EXPECT_EQ(FindRightEdge(p.s.data(), p.w, p.h, 128), 109);

    Plane tie(120, 60);
    tie.Dark(10, 31, 109, 50);
    tie.Dark(10, 30, 59, 30);  // 50 columns from row 30, 50 from row 31: a tie
    EXPECT_EQ(FindTopEdge(tie.s.data(), tie.w, tie.h, 128), 30);
}

TEST(SymbolBounds, RightSideNeedsTwoDarkPixelsAndNeverProposesColumnZero) {
    Plane pair(10, 3);
    pair.Dark(0, 0, 1, 2);
    EXPECT_EQ(FindRightEdge(pair.s.data(), pair.w, pair.h, 128), 1);
    Plane single(10, 3);
    single.Dark(0, 0, 0, 2);
    single.Dark(5, 0, 5, 0);  // one dark pixel only in the first row
    EXPECT_EQ(FindRightEdge(single.s.data(), single.w, single.h, 128), 0);
}

TEST(SymbolBounds, LightPlaneGivesZeroForEverySideAndNoMemoryMinusOne) {
    Plane light(40, 30);
    const uint8_t *d = light.s.data();
    EXPECT_EQ(FindTopEdge(d, 40, 30, 128), 0);
    EXPECT_EQ(FindBottomEdge(d, 40, 30, 128), 0);
    EXPECT_EQ(FindLeftEdge(d, 40, 30, 128), 0);
    EXPECT_EQ(FindRightEdge(d, 40, 30, 128), 0);
    for (long n = 0; n < 2; ++n) {
        AllocationFailureForTesting fail(n, 1);
        EXPECT_EQ(FindTopEdge(d, 40, 30, 128), -1) << n;
        AllocationFailureForTesting fail2(n, 1);
        EXPECT_EQ(FindRightEdge(d, 40, 30, 128), -1) << n;
    }
}

// --- Refinement

TEST(RefineColumnStarts, RadiusFollowsTheModuleWidth) {
    // A light-to-dark step at column 53, guesses at 50: reachable only with
    // a radius of 3 (moduleWidth 5 or more); a smaller window sees equal
    // scores and settles at its left end, g - r; below 1 nothing moves.
    Plane p(100, 20);
    p.Dark(53, 0, 99, 19);
    struct Case {
        float moduleWidth;
        int32_t expected;
    };
    for (const Case c : {Case{0.9f, 50}, Case{1.0f, 49}, Case{3.0f, 48}, Case{4.9f, 48}, Case{5.0f, 53}, Case{40.0f, 53}}) {
        SymbolGrid grid{};
        grid.rows = 4;
        grid.rowHeight = 5;
        grid.columns = 1;
        grid.moduleWidth = c.moduleWidth;
        int32_t starts[kPositionListCapacity] = {50};
        EXPECT_EQ(RefineColumnStarts(p.s.data(), p.w, p.h, 0, 0, &grid, starts, RefineMode::Guided), 1);
        EXPECT_EQ(starts[0], c.expected) << c.moduleWidth;
    }
}

TEST(RefineColumnStarts, ChainedGuessesBuildOnTheRefinedColumnBefore) {
    // Steps at 100 and 151: with moduleWidth 3 the second guess is
    // 100 + 51 = 151, whatever the list held.
    Plane p(300, 10);
    p.Dark(100, 0, 120, 9);
    p.Dark(151, 0, 170, 9);
    SymbolGrid grid{};
    grid.rows = 2;
    grid.rowHeight = 5;
    grid.columns = 2;
    grid.moduleWidth = 3.0f;
    int32_t starts[kPositionListCapacity] = {7, 250};
    RefineColumnStarts(p.s.data(), p.w, p.h, 99, 0, &grid, starts, RefineMode::Chained);
    EXPECT_EQ(starts[0], 100);
    EXPECT_EQ(starts[1], 151);
    // Equal scores over the whole window (a white plane) leave g - r.
    Plane white(300, 10);
    int32_t guided[kPositionListCapacity] = {40, 80};
    RefineColumnStarts(white.s.data(), white.w, white.h, 0, 0, &grid, guided, RefineMode::Guided);
    EXPECT_EQ(guided[0], 38);
    EXPECT_EQ(guided[1], 78);
}

TEST(RefineRowBoundaries, RadiusFollowsTheRowHeightAndTheLastEntryStays) {
    // A change of the image at row 23, boundaries guessed at 20: found with
    // radius 3 (rowHeight 8 or more), otherwise the window's top, g - r.
    Plane p(60, 60);
    p.Dark(0, 23, 59, 59);
    struct Case {
        float rowHeight;
        int32_t expected;
    };
    for (const Case c : {Case{1.0f, 20}, Case{4.0f, 19}, Case{7.0f, 18}, Case{8.0f, 23}}) {
        SymbolGrid grid{};
        grid.rows = 1;
        grid.columns = 2;
        grid.moduleWidth = 2.0f;
        grid.rowHeight = c.rowHeight;
        int32_t boundaries[kPositionListCapacity] = {20, 20};
        RefineRowBoundaries(p.s.data(), p.w, p.h, 0, 0, &grid, boundaries);
        EXPECT_EQ(boundaries[0], c.expected) << c.rowHeight;
        EXPECT_EQ(boundaries[1], 20) << "the end of the last row is not refined";
    }
}

// --- Pattern measurement

// A cell profile with one sharp edge of alternating sign at each position.
std::vector<int32_t> EdgeProfile(const std::vector<int> &positions, int count) {
    std::vector<int32_t> p(count, 0);
    for (size_t i = 0; i < positions.size(); ++i) p[positions[i]] = i % 2 == 0 ? -100 : 100;
    return p;
}

std::vector<int> EdgesAt(const std::vector<double> &widths, double moduleWidth, int first = 2) {
    std::vector<int> edges = {first};
    for (double w : widths) edges.push_back(edges.back() + static_cast<int>(std::lround(w * moduleWidth)));
    return edges;
}

TEST(MeasureCodeword, FitsWidthsToSeventeenModulesAndTheRowCluster) {
    SymbolGrid grid{};
    grid.moduleWidth = 10.0f;
    struct Case {
        const char *name;
        std::vector<double> widths;
        int row;
        int32_t pattern;
        int32_t result;
    };
    const Case cases[] = {
        {"clean cluster 0", {3, 1, 1, 1, 1, 1, 3, 6}, 0, 31111136, 1},
        {"rounded at once", {2.6, 1.4, 1.0, 1.0, 1.0, 1.0, 3.0, 6.0}, 3, 31111136, 1},
        // Cluster 3 wanted: no pass of the fit reaches it, the first
        // rounding is written.
        {"wrong cluster", {2.6, 1.4, 1.0, 1.0, 1.0, 1.0, 3.0, 6.0}, 1, 31111136, -1},
        // Bars a little wide, spaces a little narrow: the fit brings them back.
        {"fitted after shifts", {3.4, 0.7, 1.4, 0.6, 1.4, 0.6, 3.4, 5.6}, 0, 31111136, 1},
        {"sum 18 without a fit", {4, 1, 1, 1, 1, 1, 3, 6}, 0, 41111136, -1},
        // A space of 0.3 modules is written as 1, and the widths then fit.
        {"width rounding to 0", {3, 0.3, 1, 1, 1, 1, 3, 6}, 0, 31111136, 1},
    };
    for (const Case &c : cases) {
        std::vector<int32_t> profile = EdgeProfile(EdgesAt(c.widths, 10.0), 200);
        int32_t pattern = -5;
        EXPECT_EQ(MeasureCodeword(profile.data(), 200, &grid, c.row, &pattern), c.result) << c.name;
        EXPECT_EQ(pattern, c.pattern) << c.name;
    }
}


TEST(MeasureCodeword, TooFewEdgesOrAnEmptyCellGiveAPatternOfNoCodeword) {
    SymbolGrid grid{};
    grid.moduleWidth = 3.0f;
    std::vector<int32_t> profile = EdgeProfile({2, 11, 14, 17, 20, 23, 26, 35}, 60);  // eight edges
    int32_t pattern = -5;
    EXPECT_EQ(MeasureCodeword(profile.data(), 60, &grid, 0, &pattern), -1);
    EXPECT_EQ(pattern, 0);
    std::vector<int32_t> flat(60, 0);
    EXPECT_EQ(MeasureCodeword(flat.data(), 60, &grid, 0, &pattern), -1);
    EXPECT_EQ(pattern, 0);
    EXPECT_EQ(MeasureCodeword(flat.data(), 0, &grid, 0, &pattern), -1);
}

TEST(MeasureCodeword, ManyEdgesStayInsideTheEdgeList) {
    // 1000 samples of alternating spikes: far more than 100 edges in one pass.
    SymbolGrid grid{};
    grid.moduleWidth = 0.5f;
    std::vector<int32_t> profile(kCellProfileSize);
    for (int k = 0; k < kCellProfileSize; ++k) profile[k] = k % 2 ? 50 : -50;
    int32_t pattern = -5;
    EXPECT_EQ(MeasureCodeword(profile.data(), kCellProfileSize, &grid, 0, &pattern), -1);
    EXPECT_EQ(pattern, 22222222);  // edges one sample apart, two modules of 0.5
}

TEST(ExtractPatterns, StartAndStopColumnsAndTheCellSizeLimit) {
    // A grid of 5 rows and 4 columns over a white plane: every data cell
    // measures nothing, the start and stop columns hold their patterns.
    const int w = 120, h = 60;
    std::vector<uint8_t> plane(w * h, 255);
    int32_t rows[kPositionListCapacity] = {0, 10, 20, 30, 40, 50};
    int32_t columns[kPositionListCapacity] = {0, 20, 40, 60};
    SymbolGrid grid{};
    grid.rows = 5;
    grid.columns = 4;
    grid.rowHeight = 10.0f;
    grid.truncated = 0;
    for (float mw : {1.0f, 58.8f}) {
        grid.moduleWidth = mw;
        std::array<int32_t, kPatternMatrixSize> matrix{};
        EXPECT_EQ(ExtractPatterns(plane.data(), w, h, rows, columns, &grid, matrix.data()), 1) << mw;
        for (int r = 0; r < 5; ++r) {
            EXPECT_EQ(matrix[r * 4], StartPatternValue);
            EXPECT_EQ(matrix[r * 4 + 3], StopPatternValue);
        }
        EXPECT_FLOAT_EQ(grid.moduleWidth, 20 * 0.05882353f) << "the last cell's module width";
    }
    grid.moduleWidth = 58.9f;  // 17 modules are 1001.3 pixels
    std::array<int32_t, kPatternMatrixSize> untouched{};
    untouched.fill(-3);
    EXPECT_EQ(ExtractPatterns(plane.data(), w, h, rows, columns, &grid, untouched.data()), -1);
    EXPECT_EQ(untouched[0], -3);
    grid.moduleWidth = 2.0f;
    {
        // The plain form's plane of differences is work memory; the fast
        // form needs none and measures the same cells without it.
        AllocationFailureForTesting fail(0);
        EXPECT_EQ(ExtractPatternsPlain(plane.data(), w, h, rows, columns, &grid, untouched.data()), -1);
        EXPECT_EQ(untouched[0], -3);
        EXPECT_EQ(ExtractPatterns(plane.data(), w, h, rows, columns, &grid, untouched.data()), 1);
        EXPECT_EQ(untouched[0], StartPatternValue);
        EXPECT_EQ(fail.Allocations(), 1);
    }
}

TEST(ExtractPatterns, CellsWiderThanTheProfileAreCutAndPositionsOutsideThePlaneReadNothing) {
    // Column starts 3000 pixels apart and boundaries past the plane: the
    // cells stay inside the profile and the plane (checked under the
    // sanitizer build), and every cell still gets a pattern.
    const int w = 50, h = 20;
    std::vector<uint8_t> plane(w * h, 0);
    int32_t rows[kPositionListCapacity] = {-40, 5, 10, 5000};
    int32_t columns[kPositionListCapacity] = {-100, 10, 3010, 3020, 6000};
    SymbolGrid grid{};
    grid.rows = 3;
    grid.columns = 5;
    grid.rowHeight = 400.0f;
    grid.moduleWidth = 50.0f;
    std::array<int32_t, kPatternMatrixSize> matrix{};
    matrix.fill(-3);
    EXPECT_EQ(ExtractPatterns(plane.data(), w, h, rows, columns, &grid, matrix.data()), 1);
    for (int i = 0; i < 15; ++i) EXPECT_NE(matrix[i], -3) << i;
}

// --- Row and column search

TEST(EvenlySpaced, StrictToleranceAndAtLeastFourPositions) {
    const float even[] = {10, 20, 30, 40, 50};
    EXPECT_EQ(EvenlySpaced(even, 1.0f, 5), 1);
    EXPECT_EQ(EvenlySpaced(even, 1.0f, 3), 0);
    const float off[] = {10, 20, 31, 40};  // differences 10, 11, 9
    EXPECT_EQ(EvenlySpaced(off, 1.0f, 4), 0);  // |11 - 10| is not below 1
    EXPECT_EQ(EvenlySpaced(off, 1.5f, 4), 1);
}

TEST(ColumnSpacingValid, CodewordSpacingFromTheStartPatternToTheStop) {
    // Full symbol, 4 data columns, 3 pixels a module: start bars at 0, 24,
    // 30, 36, codewords 51 apart from 51 to 306, stop bars 306, 327, 336,
    // 348, 357.
    SymbolGrid grid{};
    grid.truncated = 0;
    std::vector<float> fixed = {0, 24, 30, 36, 51, 102, 153, 204, 255, 306, 327, 336, 345, 357};
    EXPECT_EQ(ColumnSpacingValid(fixed.data(), 5.0f, 14, &grid), 1);
    fixed[7] += 5.0f;  // one column start 5 pixels late: allowed (at most)
    fixed[8] += 5.0f;
    EXPECT_EQ(ColumnSpacingValid(fixed.data(), 5.0f, 14, &grid), 1);
    fixed[7] += 0.5f;
    EXPECT_EQ(ColumnSpacingValid(fixed.data(), 5.0f, 14, &grid), 0);
    EXPECT_EQ(ColumnSpacingValid(fixed.data(), 5.0f, 11, &grid), 0) << "fewer than 12 peaks";
    fixed[7] -= 0.5f;
    fixed[13] = 363;  // the stop pattern's last bar 57 after its first
    EXPECT_EQ(ColumnSpacingValid(fixed.data(), 5.0f, 14, &grid), 0);

    grid.truncated = 1;
    const std::vector<float> truncated = {0, 24, 30, 36, 51, 102, 153, 204};
    EXPECT_EQ(ColumnSpacingValid(truncated.data(), 5.0f, 8, &grid), 1);
    EXPECT_EQ(ColumnSpacingValid(truncated.data(), 5.0f, 7, &grid), 0);
}

// A row profile with a one-sample peak of height 100 at each position.
std::vector<int32_t> RowProfile(int n, const std::vector<int> &peaks, int height = 100) {
    std::vector<int32_t> v(n, 0);
    for (int p : peaks) v[p] = height;
    return v;
}

TEST(FindRowBoundaries, EvenlySpacedPeaksOnTopAndBottomGiveTheRows) {
    std::vector<int> peaks;
    for (int k = 0; k <= 10; ++k) peaks.push_back(20 + 9 * k);  // 10 rows of 9 pixels, 20..109
    const std::vector<int32_t> v = RowProfile(150, peaks);
    for (RowSchedule schedule : {RowSchedule::Rising, RowSchedule::Falling}) {
        SymbolGrid grid{};
        int32_t boundaries[kPositionListCapacity] = {};
        FindRowBoundaries(v.data(), 150, 20, 109, &grid, boundaries, kPositionListCapacity, schedule);
        EXPECT_EQ(grid.rows, 10);
        for (int k = 0; k <= 10; ++k) EXPECT_EQ(boundaries[k], peaks[k]);
    }
    // The first peak two pixels above the top fails every scan.
    SymbolGrid grid{};
    int32_t boundaries[kPositionListCapacity] = {};
    FindRowBoundaries(v.data(), 150, 22, 109, &grid, boundaries, kPositionListCapacity, RowSchedule::Rising);
    EXPECT_EQ(grid.rows, -1);
}

TEST(FindRowBoundaries, APeakSplitByOneWeakSampleIsBridgedFromToleranceFive) {
    // Peaks 10 apart, except that the one at 50 is split into 49 and 51 by a
    // weak sample: as two peaks the spacing is uneven for tolerance 1..4,
    // bridged from tolerance 5 on the peak is one again, at 50.
    std::vector<int32_t> v = RowProfile(120, {10, 20, 30, 40, 49, 51, 60, 70, 80, 90});
    v[50] = 10;
    SymbolGrid grid{};
    int32_t boundaries[kPositionListCapacity] = {};
    FindRowBoundaries(v.data(), 120, 10, 89, &grid, boundaries, kPositionListCapacity, RowSchedule::Rising);
    EXPECT_EQ(grid.rows, 8);
    EXPECT_EQ(boundaries[4], 50);
    EXPECT_EQ(boundaries[5], 60);
}

TEST(FindRowBoundaries, MoreRowPeaksThanTheListHoldsIsReported) {
    std::vector<int> peaks;
    for (int k = 0; k < 400; ++k) peaks.push_back(10 + 3 * k);
    const std::vector<int32_t> v = RowProfile(1300, peaks);
    MessageCapture capture;
    SymbolGrid grid{};
    std::vector<int32_t> boundaries(kPositionListCapacity + 8, -9);
    FindRowBoundaries(v.data(), 1300, 10, 1206, &grid, boundaries.data(), kPositionListCapacity,
                      RowSchedule::Rising);
    EXPECT_EQ(grid.rows, -1);
    EXPECT_EQ(capture.Count("too many rows"), 1);
    EXPECT_EQ(boundaries[kPositionListCapacity], -9) << "nothing past the capacity is written";
}

TEST(FindRowBoundaries, FallingScheduleWithoutALevelMakesNoScan) {
    const std::vector<int32_t> v = RowProfile(50, {10, 20, 30, 40}, 1);  // trunc(0.6) = 0
    SymbolGrid grid{};
    int32_t boundaries[kPositionListCapacity] = {};
    FindRowBoundaries(v.data(), 50, 10, 39, &grid, boundaries, kPositionListCapacity, RowSchedule::Falling);
    EXPECT_EQ(grid.rows, -1);
}

// Bounds and search of a plane rendered from a zint dump.
struct Searched {
    int32_t result;
    SymbolGrid grid{};
    int left, right;
};

Searched Search(const TestPlane &plane, int32_t truncated) {
    Searched s;
    s.grid.truncated = truncated;
    const uint8_t *d = plane.samples.data();
    s.left = FindLeftEdge(d, plane.width, plane.height, 128);
    const int top = FindTopEdge(d, plane.width, plane.height, 128);
    s.right = FindRightEdge(d, plane.width, plane.height, 128);
    const int bottom = FindBottomEdge(d, plane.width, plane.height, 128);
    int32_t rows[kPositionListCapacity], columns[kPositionListCapacity];
    s.result = FindRowsAndColumns(d, plane.width, plane.height, s.left, top, s.right, bottom, &s.grid, rows, columns,
                                  kPositionListCapacity);
    return s;
}

TEST(FindRowsAndColumns, FullAndTruncatedSymbolsOfFourDataColumns) {
    const TestPlane full = RenderModules(ReadingDump("c4_ec2"), 3, 9, 10);
    const Searched f = Search(full, 0);
    ASSERT_EQ(f.result, 1);
    EXPECT_EQ(f.grid.columns, 8);
    EXPECT_EQ(f.grid.rows, 7);
    EXPECT_FLOAT_EQ(f.grid.moduleWidth, static_cast<float>((f.right - f.left + 1) / 137.0));
    EXPECT_FLOAT_EQ(f.grid.rowHeight, 9.0f);

    // zint's compact symbol with 4 data columns: 4 + 2 + 1 columns.
    const TestPlane compact = RenderModules(ReadingDump("comp_c3_ec2"), 3, 9, 10);
    const Searched t = Search(compact, 1);
    ASSERT_EQ(t.result, 1);
    EXPECT_EQ(t.grid.columns, 6);
    EXPECT_FLOAT_EQ(t.grid.moduleWidth, static_cast<float>((t.right - t.left + 1) / 86.0));
}

TEST(FindRowsAndColumns, WithoutTheWorkBufferTheMessageIsShown) {
    const TestPlane full = RenderModules(ReadingDump("c4_ec2"), 3, 9, 10);
    MessageCapture capture;
    SymbolGrid grid{};
    int32_t rows[kPositionListCapacity], columns[kPositionListCapacity];
    AllocationFailureForTesting fail(0);
    EXPECT_EQ(FindRowsAndColumns(full.samples.data(), full.width, full.height, 10, 10, 370, 72, &grid, rows, columns,
                                 kPositionListCapacity),
              -1);
    EXPECT_EQ(capture.Count("mem alloc error for project"), 1);
}

TEST(EstimateColumnStarts, ModuleWidthFromTheStartPatternOrNoGrid) {
    // Start pattern bars (8, 1, 1, 1, 1, 1, 1, 3 modules, 2 pixels each) and
    // the next column's first bar, as light-to-dark peaks of a column profile.
    std::vector<int32_t> h(400, 0);
    for (int x : {10, 28, 32, 36, 44, 78, 112, 146, 180}) h[x] = 1000;
    SymbolGrid grid{};
    grid.truncated = 0;
    int32_t starts[kPositionListCapacity] = {};
    // 4 data columns: 17 * 8 + 1 = 137 modules, 274 pixels from column 10.
    EstimateColumnStarts(h.data(), 400, 10, 283, &grid, starts, kPositionListCapacity);
    EXPECT_FLOAT_EQ(grid.moduleWidth, 34 * 0.05882353f);
    EXPECT_EQ(grid.columns, 8);
    for (int k = 0; k < 8; ++k) EXPECT_EQ(starts[k], 10 + 34 * k) << k;

    std::vector<int32_t> four(400, 0);
    for (int x : {10, 28, 32, 36}) four[x] = 1000;
    EstimateColumnStarts(four.data(), 400, 10, 283, &grid, starts, kPositionListCapacity);
    EXPECT_EQ(grid.columns, -1);
}

}  // namespace
