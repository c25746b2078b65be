// The fast forms of the reading steps against their plain forms: the same
// result on random planes (repeatable random numbers, a bounded count) and on planes of
// real zint symbols, upright, turned, blurred, noisy and two-level.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "reading/reading.h"
#include "reading/symbol_planes.h"

namespace {

struct NamedPlane {
    std::string name;
    TestPlane plane;
};

// Planes of every size from 1 x 1 up, widths on both sides of multiples of
// sixteen: light paper, dark blocks and bars, and noise of random strength.
std::vector<NamedPlane> RandomPlanes(int count) {
    // The standard fixes the sequence mt19937 gives for a seed, and plain remainders are used
    // instead of the library's distributions, whose results may differ between implementations.
    // Adding or removing a draw changes every plane after it.
    std::mt19937 random(20261216);
    std::vector<NamedPlane> planes;
    for (int n = 0; n < count; ++n) {
        TestPlane p;
        // Widths run from 1 to 90 and heights from 1 to 70, so many planes are narrower than one
        // 16-column block.
        p.width = 1 + static_cast<int>(random() % 90);
        p.height = 1 + static_cast<int>(random() % 70);
        // Paper lies between 150 and 255 and the ink below between 0 and 119, so before noise is
        // added a block is always darker than the paper.
        const int paper = 150 + static_cast<int>(random() % 106);
        p.samples.assign(static_cast<size_t>(p.width) * p.height, static_cast<uint8_t>(paper));
        const int blocks = static_cast<int>(random() % 12);
        for (int b = 0; b < blocks; ++b) {
            const int x0 = static_cast<int>(random() % p.width), y0 = static_cast<int>(random() % p.height);
            // The far corner is held inside the plane, so a block started near the right or bottom
            // side is cut off there. Blocks measure at most 30 pixels each way, and later ones may
            // cover earlier ones.
            const int x1 = std::min(p.width - 1, x0 + static_cast<int>(random() % 30));
            const int y1 = std::min(p.height - 1, y0 + static_cast<int>(random() % 30));
            const uint8_t ink = static_cast<uint8_t>(random() % 120);
            for (int y = y0; y <= y1; ++y)
                for (int x = x0; x <= x1; ++x) p.At(x, y) = ink;
        }
        // About one plane in four gets noise of full strength, which can turn any sample into any
        // other; the rest get a strength from 0 to 59.
        const int noise = static_cast<int>(random() % 4) == 0 ? 255 : static_cast<int>(random() % 60);
        for (uint8_t &s : p.samples) {
            // The draw is spread evenly over -noise to +noise; strength 0 takes the remainder by 1
            // and changes nothing. The sum is clamped while still an int, because 200 + 100 stored
            // straight into a byte would wrap to 44 instead of ending at 255.
            const int v = s + static_cast<int>(random() % (2 * noise + 1)) - noise;
            s = static_cast<uint8_t>(std::clamp(v, 0, 255));
        }
        // Braced initialisers are evaluated from left to right, so the name is put together before
        // the plane is moved from.
        planes.push_back({"random " + std::to_string(n) + " (" + std::to_string(p.width) + " x " +
                              std::to_string(p.height) + ")",
                          std::move(p)});
    }
    return planes;
}

// Real symbols: the fixture pictures, and rendered dumps upright, turned
// and blurred.
std::vector<NamedPlane> RealPlanes() {
    std::vector<NamedPlane> planes;
    for (const char *file : {"blurred.pgm", "blurred_noisy_turned.pgm", "comp_turned_m35.pgm", "comp_turned_p2.pgm",
                             "low_contrast.pgm", "noisy.pgm", "turned_m3.pgm", "turned_p20.pgm", "turned_p3.pgm",
                             "twolevel_turned_p2.pbm"}) {
        TestPlane p = ReadingPicture(file);
        // An EXPECT is used because the ASSERT macros return without a value and so cannot be used
        // in a function that returns the planes.
        EXPECT_GT(p.width, 0) << file;
        planes.push_back({file, std::move(p)});
    }
    for (const char *dump : {"c2_ec1", "c10_ec3", "r90_c2_ec5", "comp_c3_ec2"}) {
        // Modules are 3 pixels wide and rows 9 pixels high, with a margin of 10. The upright plane
        // is kept as the source of both turned ones.
        const TestPlane upright = RenderModules(ReadingDump(dump), 3, 9, 10);
        planes.push_back({std::string(dump) + " upright", upright});
        planes.push_back({std::string(dump) + " turned 4", TurnPlane(upright, 4.0, 5)});
        planes.push_back({std::string(dump) + " turned -33 blurred", Blur(TurnPlane(upright, -33.0))});
    }
    return planes;
}

// Made once for all the tests of this file.
const std::vector<NamedPlane> &AllPlanes() {
    // A local static is built on the first call and shared from then on, so the costly rendering
    // and turning happen once per run. It is const because a test that changed a plane would
    // change the input of the tests after it.
    static const std::vector<NamedPlane> planes = [] {
        std::vector<NamedPlane> all = RealPlanes();
        for (NamedPlane &p : RandomPlanes(300)) all.push_back(std::move(p));
        return all;
    }();
    return planes;
}

// Levels to try on a plane: Otsu's, the two-level one, and a few others.
std::vector<uint8_t> Levels(const TestPlane &p) {
    // Otsu's level comes from the plain form, so an error in the fast threshold cannot alter the
    // levels the other tests run on. The value 255 tries the top end of the byte range, where
    // comparisons of bytes most easily go wrong.
    return {OtsuThresholdPlain(p.samples.data(), p.width, p.height), 128, 60, 255};
}

TEST(FastForms, OtsuThresholdMatchesThePlainForm) {
    for (const NamedPlane &p : AllPlanes()) {
        EXPECT_EQ(OtsuThreshold(p.plane.samples.data(), p.plane.width, p.plane.height),
                  OtsuThresholdPlain(p.plane.samples.data(), p.plane.width, p.plane.height))
            << p.name;
    }
}

TEST(FastForms, DarkRunSearchesMatchThePlainForms) {
  // With the processor's widest vectors, then with 128-bit ones.
  for (const bool narrow : {false, true}) {
    // The narrowing object exists only while this optional holds it. It is created when narrow is
    // set and destroyed at the end of the pass, so it cannot reach into later tests.
    std::optional<NarrowReadingVectorsForTesting> narrowing;
    if (narrow) narrowing.emplace();
    for (const NamedPlane &p : AllPlanes()) {
        const uint8_t *d = p.plane.samples.data();
        const int32_t w = p.plane.width, h = p.plane.height;
        for (const uint8_t t : Levels(p.plane)) {
            // Both results start from the same odd value -7, so an entry that only one form fills
            // in shows up as a difference.
            std::vector<int32_t> fast(w, -7), plain(w, -7);
            TopEdgeProfile(d, w, h, fast.data(), t);
            TopEdgeProfilePlain(d, w, h, plain.data(), t);
            EXPECT_EQ(fast, plain) << p.name << " level " << int{t};
            // Every column's first run up and every row's first run right.
            for (int32_t x0 = 0; x0 + 16 <= w; x0 = x0 + 16 < w - 16 ? x0 + 11 : (x0 < w - 16 ? w - 16 : w)) {
                // The windows start 11 columns apart, so they overlap and fall at changing offsets
                // from multiples of sixteen, and the last one is pulled back to end at the right
                // side. For width 40 the starts are 0, 11 and 24. Planes narrower than 16 columns
                // get no window and are covered by the whole-plane call further down.
                int32_t up[16];
                FirstRunsAlongColumns(d, w, h, x0, t, true, up);
                for (int32_t l = 0; l < 16; ++l) {
                    // The expected answer is found by walking up from the bottom row and asking
                    // IsDarkRunUp at each pixel. The walk stops at the first hit, and -1 stands
                    // for a column without a run.
                    int32_t expected = -1;
                    for (int32_t y = h - 1; y >= 0 && expected < 0; --y) {
                        if (IsDarkRunUp(d, w, h, x0 + l, y, t)) expected = y;
                    }
                    ASSERT_EQ(up[l], expected) << p.name << " level " << int{t} << " column " << x0 + l;
                }
            }
            // Every column's first run up across the whole plane, the last
            // columns of a width off the multiples of sixteen included.
            std::vector<int32_t> across(w, -7);
            // Unlike the windowed call, this one has no smallest width, so it runs on planes down
            // to a single column. The expected values come from the same slow walk.
            FirstRunsAcrossPlane(d, w, h, t, true, across.data());
            for (int32_t x = 0; x < w; ++x) {
                int32_t expected = -1;
                for (int32_t y = h - 1; y >= 0 && expected < 0; --y) {
                    if (IsDarkRunUp(d, w, h, x, y, t)) expected = y;
                }
                ASSERT_EQ(across[x], expected) << p.name << " level " << int{t} << " column " << x;
            }
            for (int32_t y = 0; y < h; ++y) {
                // Rows are checked in the same way from the left side, with -1 for a row in which
                // no run starts.
                int32_t expected = -1;
                for (int32_t x = 0; x < w && expected < 0; ++x) {
                    if (IsDarkRunRight(d, w, h, x, y, t)) expected = x;
                }
                ASSERT_EQ(FirstRunRight(d, w, h, y, t), expected) << p.name << " level " << int{t} << " row " << y;
            }
            // The four edge searches are compared as single results. If one differs while the
            // checks above pass, the fault lies in how the runs are put together, not in finding
            // them.
            EXPECT_EQ(FindTopEdge(d, w, h, t), FindTopEdgePlain(d, w, h, t)) << p.name << " level " << int{t};
            EXPECT_EQ(FindBottomEdge(d, w, h, t), FindBottomEdgePlain(d, w, h, t)) << p.name << " level " << int{t};
            EXPECT_EQ(FindLeftEdge(d, w, h, t), FindLeftEdgePlain(d, w, h, t)) << p.name << " level " << int{t};
            EXPECT_EQ(FindRightEdge(d, w, h, t), FindRightEdgePlain(d, w, h, t)) << p.name << " level " << int{t};
        }
    }
  }
}

TEST(FastForms, RowAndColumnProfilesMatchThePlainForms) {
    for (const NamedPlane &p : AllPlanes()) {
        const uint8_t *d = p.plane.samples.data();
        const int32_t w = p.plane.width, h = p.plane.height;
        std::vector<int32_t> plain(h, -7);
        // The plain result is worked out once, outside the loop, and serves as the reference for
        // both vector widths.
        RowDifferenceProfilePlain(d, w, h, plain.data());
        for (const bool narrow : {false, true}) {
            std::optional<NarrowReadingVectorsForTesting> narrowing;
            if (narrow) narrowing.emplace();
            std::vector<int32_t> fast(h, -7);
            RowDifferenceProfile(d, w, h, fast.data());
            EXPECT_EQ(fast, plain) << p.name << " narrow " << narrow;
        }
        std::vector<int32_t> plainColumns(w, -7);
        ColumnStepProfilePlain(d, w, h, plainColumns.data());
        for (const bool narrow : {false, true}) {
            std::optional<NarrowReadingVectorsForTesting> narrowing;
            if (narrow) narrowing.emplace();
            // The last argument is working space with one entry per column. Only the profile is
            // compared, not what is left in the sums.
            std::vector<int32_t> fastColumns(w, -7), sums(w);
            ColumnStepProfile(d, w, h, fastColumns.data(), sums.data());
            EXPECT_EQ(fastColumns, plainColumns) << p.name << " narrow " << narrow;
        }
    }
    // The sum of absolute differences itself: every length up to a few
    // vectors, missing (white) rows, and a sum beyond 32 bits.
    std::mt19937 random(5150);
    for (size_t n = 0; n < 100; ++n) {
        // One element more than needed keeps data() from being null at n = 0, where null would
        // mean a missing row. The extra byte is random and not part of the expected sum, so
        // counting one byte too many is likely to show.
        std::vector<uint8_t> a(n + 1), b(n + 1);
        for (size_t i = 0; i <= n; ++i) {
            a[i] = static_cast<uint8_t>(random());
            b[i] = static_cast<uint8_t>(random());
        }
        int64_t both = 0, aWhite = 0, bWhite = 0;
        for (size_t i = 0; i < n; ++i) {
            both += std::abs(a[i] - b[i]);
            // A missing row counts as all 255, so its difference from a sample v is 255 - v.
            // aWhite is the sum when a is the missing row, bWhite when b is. With both missing,
            // white is compared with white and the sum is 0.
            aWhite += 255 - b[i];
            bWhite += 255 - a[i];
        }
        EXPECT_EQ(SumOfAbsoluteDifferences(a.data(), b.data(), n), both) << n;
        EXPECT_EQ(SumOfAbsoluteDifferences(nullptr, b.data(), n), aWhite) << n;
        EXPECT_EQ(SumOfAbsoluteDifferences(a.data(), nullptr, n), bWhite) << n;
        EXPECT_EQ(SumOfAbsoluteDifferences(nullptr, nullptr, n), 0) << n;
    }
    // The sum is 255 * 9,000,017 = 2,295,004,335, above the largest signed 32-bit value of
    // 2,147,483,647. The length is 17 past a multiple of 64, so a tail remains after whole vectors
    // of 16, 32 or 64 bytes.
    const std::vector<uint8_t> black(9000017, 0);
    EXPECT_EQ(SumOfAbsoluteDifferences(black.data(), nullptr, black.size()), int64_t{255} * 9000017);
    // Columns taller than the 257 rows a 16-bit sum holds, widths on both
    // sides of the vector sizes.
    for (const int32_t tw : {16, 33, 70}) {
        TestPlane tall;
        tall.width = tw;
        tall.height = 700;
        // A 16-bit sum holds 257 samples of 255, which make exactly 65,535. With samples of at
        // least 200, a column of 700 rows adds up to 140,000 or more, so sums that are not widened
        // in time would wrap.
        for (int i = 0; i < tw * 700; ++i) tall.samples.push_back(static_cast<uint8_t>(200 + random() % 56));
        std::vector<int32_t> plainColumns(tw);
        ColumnStepProfilePlain(tall.samples.data(), tw, 700, plainColumns.data());
        for (const bool narrow : {false, true}) {
            std::optional<NarrowReadingVectorsForTesting> narrowing;
            if (narrow) narrowing.emplace();
            std::vector<int32_t> fastColumns(tw, -7), sums(tw);
            ColumnStepProfile(tall.samples.data(), tw, 700, fastColumns.data(), sums.data());
            EXPECT_EQ(fastColumns, plainColumns) << "tall, width " << tw << " narrow " << narrow;
        }
    }
    // Rows wider than the white stand-in row.
    TestPlane wide;
    wide.width = 700;
    wide.height = 3;
    // Stepping by 37 modulo 256 runs through all byte values. Samples one above the other differ
    // by 700 * 37 modulo 256 = 44, so no column of two neighbouring rows has a difference of zero
    // that could hide a skipped sample.
    for (int i = 0; i < 2100; ++i) wide.samples.push_back(static_cast<uint8_t>(i * 37 % 256));
    std::vector<int32_t> fast(3), plain(3);
    RowDifferenceProfile(wide.samples.data(), 700, 3, fast.data());
    RowDifferenceProfilePlain(wide.samples.data(), 700, 3, plain.data());
    EXPECT_EQ(fast, plain);
}

TEST(FastForms, RotationsMatchThePlainForms) {
    std::mt19937 random(1612);
    for (const NamedPlane &p : AllPlanes()) {
        const std::vector<uint8_t> &src = p.plane.samples;
        const int32_t w = p.plane.width, h = p.plane.height;
        for (int k = 0; k < 2; ++k) {
            // Angles run from -0.8 to 0.8 in steps of 0.0008, with 0 itself possible.
            const double angle = (static_cast<int>(random() % 2001) - 1000) * 0.0008;
            // The first pass turns about the middle, rounded down to a whole pixel. The second
            // moves the centre by up to 4 pixels each way, which on the smallest planes puts it
            // outside the picture.
            const double cx = static_cast<double>(w / 2) + (k == 0 ? 0.0 : (random() % 9) - 4.0);
            const double cy = static_cast<double>(h / 2) + (k == 0 ? 0.0 : (random() % 9) - 4.0);
            const std::string what = p.name + " angle " + std::to_string(angle);
            std::vector<uint8_t> fast(src.size(), 7), plain(src.size(), 7);
            EXPECT_EQ(RotateGrey(src.data(), w, h, fast.data(), angle, cx, cy), 1);
            EXPECT_EQ(RotateGreyPlain(src.data(), w, h, plain.data(), angle, cx, cy), 1);
            EXPECT_EQ(fast, plain) << what;
            // In place, as the reader turns its plane.
            std::vector<uint8_t> inPlace = src;
            // Source and destination are the same buffer here, so a form that wrote pixels before
            // it had finished reading them would go wrong. The result must equal the plain form's,
            // which was written to a separate buffer.
            EXPECT_EQ(RotateGrey(inPlace.data(), w, h, inPlace.data(), angle, cx, cy), 1);
            EXPECT_EQ(inPlace, plain) << what << " in place";
            EXPECT_EQ(RotateTwoLevel(src.data(), w, h, fast.data(), angle, cx, cy), 1);
            EXPECT_EQ(RotateTwoLevelPlain(src.data(), w, h, plain.data(), angle, cx, cy), 1);
            EXPECT_EQ(fast, plain) << what << " two-level";
        }
    }
}

// The grids of real symbols as the reader finds them, and the same grids
// moved about so that cells and rows reach past every side of the plane:
// the row and column refinements and the pattern measurement.
TEST(FastForms, RowRefinementAndPatternExtractionMatchThePlainForms) {
    std::mt19937 random(2026);
    int grids = 0;
    for (const NamedPlane &p : RealPlanes()) {
        TestPlane plane = p.plane;
        const int32_t w = plane.width, h = plane.height;
        const uint8_t t = OtsuThreshold(plane.samples.data(), w, h);
        const int32_t left = FindLeftEdge(plane.samples.data(), w, h, t);
        const int32_t top = FindTopEdge(plane.samples.data(), w, h, t);
        const int32_t right = FindRightEdge(plane.samples.data(), w, h, t);
        const int32_t bottom = FindBottomEdge(plane.samples.data(), w, h, t);
        // Both truncation values are tried on each plane, whatever the symbol really is. A pairing
        // that yields no grid is skipped, and the count at the end makes sure enough are left.
        for (int32_t truncated : {0, 1}) {
            SymbolGrid found{};
            found.truncated = truncated;
            // Zeroed because the whole capacity is shifted and compared below, not just the
            // entries that the search fills in.
            int32_t rows[kPositionListCapacity] = {}, columns[kPositionListCapacity] = {};
            if (FindRowsAndColumns(plane.samples.data(), w, h, left, top, right, bottom, &found, rows, columns,
                                   kPositionListCapacity) != 1) {
                continue;
            }
            ++grids;
            for (int variant = 0; variant < 6; ++variant) {
                int32_t r[kPositionListCapacity], c[kPositionListCapacity];
                // Variant 0 keeps the grid where it was found. The others shift it by up to 30
                // columns and 20 rows either way, which carries the outer cells past the sides of
                // the plane.
                const int32_t dx = variant == 0 ? 0 : static_cast<int32_t>(random() % 61) - 30;
                const int32_t dy = variant == 0 ? 0 : static_cast<int32_t>(random() % 41) - 20;
                for (int k = 0; k < kPositionListCapacity; ++k) {
                    r[k] = rows[k] + dy;
                    c[k] = columns[k] + dx;
                }
                int32_t fastRows[kPositionListCapacity], plainRows[kPositionListCapacity];
                std::copy(r, r + kPositionListCapacity, fastRows);
                std::copy(r, r + kPositionListCapacity, plainRows);
                SymbolGrid refineGrid = found;
                // Variant 5 makes rows nine times as high as their spacing, so the height no
                // longer agrees with the boundaries.
                refineGrid.rowHeight = found.rowHeight * (variant == 5 ? 9.0f : 1.0f);
                // Variant 4 forces the left side to -5, and variant 3 below forces the top to -7,
                // so a start outside the plane is tested whatever the random shifts turn out to
                // be.
                const int32_t refineLeft = variant == 4 ? -5 : left + dx;
                EXPECT_EQ(RefineRowBoundaries(plane.samples.data(), w, h, refineLeft, top + dy, &refineGrid, fastRows),
                          RefineRowBoundariesPlain(plane.samples.data(), w, h, refineLeft, top + dy, &refineGrid,
                                                   plainRows));
                // The full capacity is compared, so a stray write behind the used entries is
                // noticed too.
                EXPECT_TRUE(std::equal(fastRows, fastRows + kPositionListCapacity, plainRows)) << p.name << " " << variant;
                // The column starts, guided and chained, the window reaching
                // past the left and right sides when moved.
                for (const RefineMode mode : {RefineMode::Guided, RefineMode::Chained}) {
                    // Each mode starts again from the shifted columns; otherwise the chained run
                    // would begin with what the guided run had already refined.
                    int32_t fastStarts[kPositionListCapacity], plainStarts[kPositionListCapacity];
                    std::copy(c, c + kPositionListCapacity, fastStarts);
                    std::copy(c, c + kPositionListCapacity, plainStarts);
                    const int32_t refineTop = variant == 3 ? -7 : top + dy;
                    EXPECT_EQ(RefineColumnStarts(plane.samples.data(), w, h, refineLeft, refineTop, &refineGrid,
                                                 fastStarts, mode),
                              RefineColumnStartsPlain(plane.samples.data(), w, h, refineLeft, refineTop, &refineGrid,
                                                      plainStarts, mode));
                    EXPECT_TRUE(std::equal(fastStarts, fastStarts + kPositionListCapacity, plainStarts))
                        << p.name << " " << variant << " columns";
                }
                // Each call gets its own copy of the grid, because the module width it holds
                // afterwards is part of the compared result.
                SymbolGrid plainGrid = found;
                std::vector<int32_t> plain(kPatternMatrixSize, -3);
                const int32_t b = ExtractPatternsPlain(plane.samples.data(), w, h, r, c, &plainGrid, plain.data());
                for (const bool narrow : {false, true}) {
                    std::optional<NarrowReadingVectorsForTesting> narrowing;
                    if (narrow) narrowing.emplace();
                    SymbolGrid fastGrid = found;
                    std::vector<int32_t> fast(kPatternMatrixSize, -3);
                    const int32_t a = ExtractPatterns(plane.samples.data(), w, h, r, c, &fastGrid, fast.data());
                    const std::string what = p.name + " truncated " + std::to_string(truncated) + " moved " +
                                             std::to_string(dx) + ", " + std::to_string(dy) + " narrow " +
                                             std::to_string(narrow);
                    EXPECT_EQ(a, b) << what;
                    EXPECT_EQ(fast, plain) << what;
                    // The widths are floats and must be equal exactly. A fast form that did its
                    // arithmetic in another order could round differently and would fail here.
                    EXPECT_EQ(fastGrid.moduleWidth, plainGrid.moduleWidth) << what;
                }
            }
        }
    }
    // Without this lower bound the test would pass with nothing compared if the grid search failed
    // on every plane.
    EXPECT_GE(grids, 10);
}

// The lightest column near a cell's start: bands of rows inside the plane
// and reaching past its top and bottom, columns near and past both sides,
// module widths giving every search radius up to the largest.
TEST(FastForms, CellStartMatchesThePlainForm) {
    std::mt19937 random(3361);
    for (const NamedPlane &p : AllPlanes()) {
        const uint8_t *d = p.plane.samples.data();
        const int32_t w = p.plane.width, h = p.plane.height;
        for (int n = 0; n < 12; ++n) {
            // The band may start 5 rows above the plane or 4 rows below its last one. Its end lies
            // from 3 rows before the start to 36 after it, so reversed bands occur as well, and
            // the first round uses one of 300 rows, taller than any random plane.
            const int32_t y0 = static_cast<int32_t>(random() % (h + 10)) - 5;
            const int32_t y1 = n == 0 ? y0 + 300 : y0 + static_cast<int32_t>(random() % 40) - 3;
            const int32_t x0 = static_cast<int32_t>(random() % (w + 20)) - 10;
            SymbolGrid grid{};
            // Every fourth round uses exactly 2.0. One kind of the others goes from 0 to 9.95 in
            // fine steps, the rest from 0 to about 159 in coarse ones, so tiny and very large
            // widths are both met.
            grid.moduleWidth = n % 4 == 0 ? 2.0f : static_cast<float>(random() % 200) * (n % 4 == 1 ? 0.05f : 0.8f);
            // The starting values differ between the two forms on purpose. If neither wrote its
            // outputs, equal starting values would compare as equal and hide it.
            int32_t fastShift = -99, fastOverhang = -99, plainShift = -98, plainOverhang = -98;
            FindCellStart(d, w, h, y0, y1, x0, &grid, &fastShift, &fastOverhang);
            FindCellStartPlain(d, w, h, y0, y1, x0, &grid, &plainShift, &plainOverhang);
            const std::string what = p.name + " rows " + std::to_string(y0) + ".." + std::to_string(y1) + " column " +
                                     std::to_string(x0) + " module " + std::to_string(grid.moduleWidth);
            EXPECT_EQ(fastShift, plainShift) << what;
            EXPECT_EQ(fastOverhang, plainOverhang) << what;
        }
    }
}

// The measurement of one cell: random profiles of every kind (flat, single
// and crowded peaks, extreme values, lengths around the capacity) and every
// cell of the real symbols' grids; the pattern, the result and the profile
// left behind must agree.
TEST(FastForms, CodewordMeasurementMatchesThePlainForm) {
    auto expectSame = [](const std::vector<int32_t> &profile, int32_t count, float moduleWidth, int32_t row,
                         const std::string &what) {
        SymbolGrid grid{};
        grid.moduleWidth = moduleWidth;
        // Each call works on its own copy, since the measurement may change the profile and the
        // state it leaves is compared as well.
        std::vector<int32_t> plain = profile;
        int32_t plainPattern = -5;
        const int32_t b = MeasureCodewordPlain(plain.data(), count, &grid, row, &plainPattern);
        for (const bool narrow : {false, true}) {
            std::optional<NarrowReadingVectorsForTesting> narrowing;
            if (narrow) narrowing.emplace();
            std::vector<int32_t> fast = profile;
            int32_t fastPattern = -5;
            const int32_t a = MeasureCodeword(fast.data(), count, &grid, row, &fastPattern);
            EXPECT_EQ(a, b) << what << " narrow " << narrow;
            EXPECT_EQ(fastPattern, plainPattern) << what << " narrow " << narrow;
            EXPECT_EQ(fast, plain) << what << " narrow " << narrow;
        }
    };
    std::mt19937 random(4417);
    for (int n = 0; n < 400; ++n) {
        // Every fiftieth profile is as long as the capacity or one or two entries longer; the
        // others have 0 to 119 entries.
        const int32_t count = n % 50 == 0 ? kCellProfileSize + static_cast<int32_t>(random() % 3)
                                          : static_cast<int32_t>(random() % 120);
        // At least one element is allocated, so a count of 0 still comes with a valid pointer.
        std::vector<int32_t> profile(std::max<int32_t>(count, 1), 0);
        const int kind = n % 4;
        const int32_t scale = kind == 3 ? INT32_MAX : 1 + static_cast<int32_t>(random() % 3000);
        for (int32_t &v : profile) {
            if (kind == 0 && random() % 4 != 0) continue;  // mostly flat
            if (kind == 3) {
                const int pick = static_cast<int>(random() % 4);
                // INT32_MIN has no positive counterpart, so negating it or taking its absolute
                // value overflows. The extremes also make differences between neighbours exceed 32
                // bits.
                v = pick == 0 ? INT32_MAX : pick == 1 ? -INT32_MAX : pick == 2 ? INT32_MIN : 0;
                continue;
            }
            // The remainder is taken in unsigned arithmetic and then shifted down, which gives
            // values from -scale to +scale.
            v = static_cast<int32_t>(random() % (2 * static_cast<uint32_t>(scale) + 1)) - scale;
        }
        const float mw = 0.5f + static_cast<float>(random() % 80) * 0.1f;
        expectSame(profile, count, mw, static_cast<int32_t>(random() % 90), "random " + std::to_string(n));
    }
    // Bars of a real symbol: the cells as the reader cuts them.
    int cells = 0;
    for (const NamedPlane &p : RealPlanes()) {
        const TestPlane &plane = p.plane;
        const int32_t w = plane.width, h = plane.height;
        const uint8_t *d = plane.samples.data();
        const uint8_t t = OtsuThreshold(d, w, h);
        SymbolGrid grid{};
        int32_t rows[kPositionListCapacity] = {}, columns[kPositionListCapacity] = {};
        if (FindRowsAndColumns(d, w, h, FindLeftEdge(d, w, h, t), FindTopEdge(d, w, h, t), FindRightEdge(d, w, h, t),
                               FindBottomEdge(d, w, h, t), &grid, rows, columns, kPositionListCapacity) != 1) {
            continue;
        }
        const int32_t rh = static_cast<int32_t>(grid.rowHeight);
        for (int32_t j = 0; j < grid.rows; ++j) {
            // The first and last columns of the grid are left out, so columns[i + 1] is always an
            // entry that belongs to the grid.
            for (int32_t i = 1; i + 1 < grid.columns; ++i) {
                // The profile runs two pixels beyond the cell, so an edge lying right on its
                // border is still included, and it is cut at the capacity.
                const int32_t count = std::min(columns[i + 1] - columns[i] + 2, kCellProfileSize);
                std::vector<int32_t> profile(std::max(count, 1), 0);
                for (int32_t k = 0; k < count; ++k) {
                    const int32_t x = columns[i] + k;
                    for (int32_t y = rows[j]; y < rows[j] + rh; ++y) {
                        // Each entry adds up the steps from the left neighbour over the rows of
                        // the cell: negative where paper turns to ink, positive where ink turns to
                        // paper. A clean edge from 255 to 0 over 9 rows gives -2295. Column 0 has
                        // no left neighbour, and pixels outside the plane add nothing.
                        if (x >= 1 && x < w && y >= 0 && y < h) profile[k] += plane.At(x, y) - plane.At(x - 1, y);
                    }
                }
                // The factor is 1/17, as a PDF417 codeword is 17 modules wide: a cell of 51 pixels
                // gives a module width of 3.
                const float mw = static_cast<float>(columns[i + 1] - columns[i]) * 0.05882353f;
                expectSame(profile, count, mw, j, p.name + " cell " + std::to_string(j) + ", " + std::to_string(i));
                ++cells;
            }
        }
    }
    EXPECT_GE(cells, 100);
}

TEST(FastForms, SkewVoteMatchesThePlainForm) {
    struct Range {
        int32_t lo, hi;
    };
    const Range ranges[] = {{85, 95}, {45, 135}, {0, 180}, {0, 90}, {90, 180}, {0, 1}, {30, 30}, {170, 180}};
    // The fast form with the processor's widest vectors and with 128-bit
    // ones.
    auto expectSame = [](const std::vector<int32_t> &profile, int32_t w, int32_t h, Range r, const std::string &what) {
        // Both angles start at -1, and the angle is compared along with the returned value,
        // exactly and without a tolerance.
        double plainAngle = -1;
        const int32_t plain = EstimateSkewPlain(profile.data(), w, h, r.lo, r.hi, &plainAngle);
        for (const bool narrow : {false, true}) {
            std::optional<NarrowReadingVectorsForTesting> narrowing;
            if (narrow) narrowing.emplace();
            double fastAngle = -1;
            const int32_t fast = EstimateSkew(profile.data(), w, h, r.lo, r.hi, &fastAngle);
            EXPECT_EQ(fast, plain) << what << " range " << r.lo << ".." << r.hi << " narrow " << narrow;
            EXPECT_EQ(fastAngle, plainAngle) << what << " range " << r.lo << ".." << r.hi << " narrow " << narrow;
        }
    };
    // The top edges of real symbols at every level.
    for (const NamedPlane &p : RealPlanes()) {
        const int32_t w = p.plane.width, h = p.plane.height;
        for (const uint8_t t : {OtsuThreshold(p.plane.samples.data(), w, h), uint8_t{128}}) {
            std::vector<int32_t> profile(w);
            TopEdgeProfile(p.plane.samples.data(), w, h, profile.data(), t);
            for (const Range r : {ranges[0], ranges[1], ranges[5]}) expectSame(profile, w, h, r, p.name);
        }
    }
    // Random profiles: scattered points, lines at any slope, gaps, and
    // planes down to nothing.
    std::mt19937 random(913);
    for (int n = 0; n < 120; ++n) {
        const int32_t w = static_cast<int32_t>(random() % 300), h = 1 + static_cast<int32_t>(random() % 200);
        std::vector<int32_t> profile(w, -1);
        const double slope = (static_cast<int>(random() % 201) - 100) * 0.01;
        const int32_t base = static_cast<int32_t>(random() % h);
        for (int32_t x = 0; x < w; ++x) {
            // Of ten columns, about two stay empty, two get a point anywhere in the plane, and six
            // follow the sloping line.
            const int kind = static_cast<int>(random() % 10);
            if (kind < 2) continue;
            const int32_t y = kind < 4 ? static_cast<int32_t>(random() % h) : base + static_cast<int32_t>(slope * x);
            // A line that leaves the plane counts as having no edge there, so the profile holds
            // only -1 or a valid row.
            profile[x] = y >= 0 && y < h ? y : -1;
        }
        // Every third round takes a fixed range, and since 3 and 8 share no factor all eight come
        // up. The other rounds draw the lower end from 0 to 179 here and replace the placeholder 0
        // below with an upper end between the lower end and 180.
        const Range r = n % 3 == 0 ? ranges[n % 8] : Range{static_cast<int32_t>(random() % 180), 0};
        Range range = r;
        if (n % 3 != 0) range.hi = range.lo + static_cast<int32_t>(random() % (181 - range.lo));
        expectSame(profile, w, h, range, "random " + std::to_string(n));
    }
    std::vector<int32_t> none;
    expectSame(none, 0, 0, Range{85, 95}, "empty plane");
    // Ties: the cell at distance 0 and angle 0 the search starts from,
    // equal peaks at several distances and angles, and odd and even counts
    // of points (the vote takes them two at a time).
    struct Shape {
        const char *name;
        int32_t w, h;
        std::vector<int32_t> profile;
    };
    const Shape shapes[] = {
        {"one point", 5, 5, {-1, -1, 3, -1, -1}},
        {"two points", 4, 9, {0, -1, -1, 8}},
        {"column at x = 0", 1, 40, {0}},
        {"flat edge, odd", 31, 20, std::vector<int32_t>(31, 7)},
        {"flat edge, even", 32, 20, std::vector<int32_t>(32, 7)},
        {"top row", 17, 3, std::vector<int32_t>(17, 0)},
        {"two edges", 12, 30, {2, 2, 2, 2, 2, 2, 20, 20, 20, 20, 20, 20}},
        {"staircase", 9, 9, {0, 1, 2, 3, 4, 5, 6, 7, 8}},
    };
    for (const Shape &shape : shapes) {
        // Each shape is run with all the ranges, including {30, 30}, whose two ends are equal.
        for (const Range r : ranges) expectSame(shape.profile, shape.w, shape.h, r, shape.name);
    }
}

// The compiled-in tables hold what the library's sin and cos give at run
// time, entry for entry.
TEST(FastForms, SkewTablesHoldTheLibraryValues) {
    // Being volatile, the step cannot be folded into the sines and cosines at compile time, so the
    // library is really called. It is about a fifth of a degree, and 1800 steps make one full
    // turn. The last digits differ from pi / 900, and replacing the literal with that quotient
    // would change the values compared.
    volatile double step = 0.003490658503987778;  // computed at run time
    for (int i = 0; i < 1800; ++i) {
        EXPECT_EQ(SkewSinTable()[i], std::sin(i * step)) << i;
        EXPECT_EQ(SkewCosTable()[i], std::cos(i * step)) << i;
    }
}

}  // namespace
