// Threshold, dark runs, the top-edge profile, the skew vote and the two
// rotations, on small planes and profiles.
#include <gtest/gtest.h>

#include <cmath>
#include <thread>
#include <vector>

#include "support/work_memory.h"
#include "reading/reading.h"

namespace {

struct OtsuCase {
    const char *name;
    std::vector<std::pair<int, int>> counts;  // sample value, how many
    int expected;
};

TEST(OtsuThreshold, TiesBetweenEmptyLevelsFollowSinglePrecision) {
    const OtsuCase cases[] = {
        {"one value only", {{77, 300}}, 1},
        // 160^2 * 100 * 100 is exact in single precision: the first level stays.
        {"100 x 40 and 100 x 200", {{40, 100}, {200, 100}}, 40},
        // 255^2 * 50 * 50 rounds down when stored: every later level replaces it.
        {"50 x 0 and 50 x 255", {{0, 50}, {255, 50}}, 254},
        // 255^2 * 2 * 2 is exact: level 0 stays and is raised to 1.
        {"2 x 0 and 2 x 255", {{0, 2}, {255, 2}}, 1},
    };
    for (const OtsuCase &c : cases) {
        std::vector<uint8_t> samples;
        for (auto [value, count] : c.counts) samples.insert(samples.end(), count, static_cast<uint8_t>(value));
        EXPECT_EQ(OtsuThreshold(samples.data(), static_cast<int32_t>(samples.size()), 1), c.expected) << c.name;
        // The shape of the plane does not matter.
        EXPECT_EQ(OtsuThreshold(samples.data(), 1, static_cast<int32_t>(samples.size())), c.expected) << c.name;
    }
}

TEST(DarkRuns, TenOfTwelveFromADarkStartInsideThePlane) {
    struct RunCase {
        const char *pixels;  // from the start pixel on; '#' dark, '.' light
        int expected;
    };
    const RunCase cases[] = {
        {"############", 1}, {"##.#.#######", 1},   {"##.#.#.#####", 0}, {".###########", 0},
        {"##########..", 1}, {"##########", 1},     {"#########", 0},    {"#########.###", 1},
        {"###########.", 1}, {"#.#.#.#######", 0},
    };
    for (const RunCase &c : cases) {
        const int n = static_cast<int>(std::strlen(c.pixels));
        std::vector<uint8_t> line(n);
        for (int i = 0; i < n; ++i) line[i] = c.pixels[i] == '#' ? 100 : 101;
        std::vector<uint8_t> reversed(line.rbegin(), line.rend());
        EXPECT_EQ(IsDarkRunRight(line.data(), n, 1, 0, 0, 100), c.expected) << c.pixels;
        EXPECT_EQ(IsDarkRunDown(line.data(), 1, n, 0, 0, 100), c.expected) << c.pixels;
        EXPECT_EQ(IsDarkRunUp(reversed.data(), 1, n, 0, n - 1, 100), c.expected) << c.pixels;
    }
    std::vector<uint8_t> dark(20, 0);
    EXPECT_EQ(IsDarkRunDown(dark.data(), 1, 20, 0, 10, 128), 1);  // ten rows left
    EXPECT_EQ(IsDarkRunDown(dark.data(), 1, 20, 0, 11, 128), 0);  // nine rows left
    EXPECT_EQ(IsDarkRunUp(dark.data(), 1, 20, 0, 8, 128), 0);
    EXPECT_EQ(IsDarkRunRight(dark.data(), 20, 1, 20, 0, 128), 0);  // start outside the plane
    EXPECT_EQ(IsDarkRunUp(dark.data(), 1, 20, 0, -1, 128), 0);
}

TEST(TopEdgeProfile, FirstRowOfADownwardRunOrMinusOne) {
    // Column 0 light, column 1 dark from row 0, column 2 dark from row 5,
    // column 3 a speck of three pixels above a run from row 12.
    const int w = 4, h = 30;
    std::vector<uint8_t> plane(w * h, 255);
    for (int y = 0; y < h; ++y) plane[y * w + 1] = 0;
    for (int y = 5; y < h; ++y) plane[y * w + 2] = 0;
    for (int y = 2; y < 5; ++y) plane[y * w + 3] = 0;
    for (int y = 12; y < h; ++y) plane[y * w + 3] = 0;
    std::vector<int32_t> profile(w, 99);
    EXPECT_EQ(TopEdgeProfile(plane.data(), w, h, profile.data(), 128), 1);
    EXPECT_EQ(profile, (std::vector<int32_t>{-1, 0, 5, 12}));
}

// A profile whose points lie on rows(x).
template <typename F>
std::vector<int32_t> ProfileOf(int width, F rows) {
    std::vector<int32_t> p(width);
    for (int x = 0; x < width; ++x) p[x] = rows(x);
    return p;
}

TEST(EstimateSkew, VotesForTheTopEdgeLine) {
    double angle = -1;
    // 200 points on row 40: 90 degrees, 200 votes.
    auto flat200 = ProfileOf(200, [](int) { return 40; });
    EXPECT_EQ(EstimateSkew(flat200.data(), 200, 100, 85, 95, &angle), 200);
    EXPECT_EQ(angle, 90.0);
    // 100 points on row 40: 89.8, 90.0 and 90.2 all collect 100 votes at
    // distance 40; the smallest angle wins.
    auto flat100 = ProfileOf(100, [](int) { return 40; });
    EXPECT_EQ(EstimateSkew(flat100.data(), 100, 100, 85, 95, &angle), 100);
    EXPECT_EQ(angle, 449 * 0.003490658503987778 * 57.29577951309679);
    EXPECT_NEAR(angle, 89.8, 1e-9);
    // A line descending by 3 degrees: 93.0 (index 465) in either range.
    auto tilted = ProfileOf(200, [](int x) { return static_cast<int>(std::lround(100 + x * std::tan(3 * M_PI / 180))); });
    for (auto [lo, hi] : {std::pair{85, 95}, std::pair{45, 135}}) {
        EXPECT_GT(EstimateSkew(tilted.data(), 200, 300, lo, hi, &angle), 150);
        EXPECT_EQ(angle, 93.00000000000001) << lo << ".." << hi;
    }
    // No points: no vote, angle index 0.
    auto none = ProfileOf(50, [](int) { return -1; });
    for (auto [lo, hi] : {std::pair{85, 95}, std::pair{45, 135}}) {
        angle = -1;
        EXPECT_EQ(EstimateSkew(none.data(), 50, 50, lo, hi, &angle), 0);
        EXPECT_EQ(angle, 0.0);
    }
}

TEST(EstimateSkew, TheUpperBoundOfTheRangeIsExcluded) {
    double angle = 0;
    // An edge descending by 5 degrees has its normal at 95.0, just outside
    // 85..95 (whose last angle is 94.8); 45..135 finds it.
    auto p = ProfileOf(300, [](int x) { return static_cast<int>(std::lround(50 + x * std::tan(5 * M_PI / 180))); });
    EXPECT_GT(EstimateSkew(p.data(), 300, 200, 85, 95, &angle), 0);
    EXPECT_NEAR(angle, 94.8, 1e-9);
    EXPECT_GT(EstimateSkew(p.data(), 300, 200, 45, 135, &angle), 200);
    EXPECT_NEAR(angle, 95.0, 1e-9);
    // Likewise 134.8 is the last angle of 45..135.
    auto steep = ProfileOf(300, [](int x) { return static_cast<int>(std::lround(20 + x * std::tan(45 * M_PI / 180))); });
    EXPECT_GT(EstimateSkew(steep.data(), 300, 400, 45, 135, &angle), 0);
    EXPECT_NEAR(angle, 134.8, 1e-9);
}

TEST(EstimateSkew, AnEdgeDescendingFromAboveTheOriginIsFound) {
    // Rows x * tan 3 - 8: the line meets column 0 above the plane, so its
    // distance from the origin at 93 degrees is negative. It must still win.
    auto p = ProfileOf(300, [](int x) {
        const long y = std::lround(x * std::tan(3 * M_PI / 180) - 8);
        return y < 0 ? -1 : static_cast<int>(y);
    });
    double angle = 0;
    EXPECT_GT(EstimateSkew(p.data(), 300, 100, 85, 95, &angle), 100);
    EXPECT_NEAR(angle, 93.0, 1e-9);
}

TEST(EstimateSkew, InvalidRangeOrNoMemoryGivesMinusOne) {
    auto p = ProfileOf(10, [](int) { return 5; });
    double angle = 7;
    EXPECT_EQ(EstimateSkew(p.data(), 10, 10, -1, 95, &angle), -1);
    EXPECT_EQ(EstimateSkew(p.data(), 10, 10, 85, 361, &angle), -1);
    EXPECT_EQ(EstimateSkew(p.data(), 10, 10, 0, 360, &angle), 10);  // the whole circle is valid
    AllocationFailureForTesting fail(0);
    EXPECT_EQ(EstimateSkew(p.data(), 10, 10, 85, 95, &angle), -1);
}

TEST(SkewTables, ExactValuesBuiltOnceAcrossThreads) {
    std::vector<std::thread> threads;
    std::vector<const double *> seen(8);
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&seen, t] { seen[t] = t % 2 ? SkewSinTable() : SkewCosTable(); });
    }
    for (auto &t : threads) t.join();
    for (int t = 0; t < 8; ++t) EXPECT_EQ(seen[t], t % 2 ? SkewSinTable() : SkewCosTable());
    for (int i : {0, 1, 450, 900, 1799}) {
        EXPECT_EQ(SkewSinTable()[i], std::sin(i * 0.003490658503987778)) << i;
        EXPECT_EQ(SkewCosTable()[i], std::cos(i * 0.003490658503987778)) << i;
    }
}

std::vector<uint8_t> PatternedPlane(int w, int h) {
    std::vector<uint8_t> p(w * h);
    for (int i = 0; i < w * h; ++i) p[i] = static_cast<uint8_t>((i * 37 + i / w * 11) % 251);
    return p;
}

TEST(Rotation, ByZeroTwoLevelKeepsThePlaneAndGreyWhitensTheLastRowAndColumn) {
    const int w = 9, h = 7;
    const std::vector<uint8_t> original = PatternedPlane(w, h);
    std::vector<uint8_t> plane = original;
    EXPECT_EQ(RotateTwoLevel(plane.data(), w, h, plane.data(), 0.0, w / 2, h / 2), 1);
    EXPECT_EQ(plane, original);
    EXPECT_EQ(RotateGrey(plane.data(), w, h, plane.data(), 0.0, w / 2, h / 2), 1);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const int expected = (x == w - 1 || y == h - 1) ? 255 : original[y * w + x];
            EXPECT_EQ(plane[y * w + x], expected) << x << "," << y;
        }
    }
}

TEST(Rotation, QuarterTurnMovesSamplesAndWhitensWhatComesFromOutside) {
    // A 5 x 3 plane turned by 90 degrees about (2, 1): output (x, y) takes the
    // input at (2 - (y - 1), 1 + (x - 2)); the nearest sample is found by
    // truncating toward zero, so a position of -1 still reads index 0.
    const int w = 5, h = 3;
    const std::vector<uint8_t> original = PatternedPlane(w, h);
    std::vector<uint8_t> out(w * h, 0);
    EXPECT_EQ(RotateTwoLevel(original.data(), w, h, out.data(), M_PI / 2, 2.0, 1.0), 1);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            int sx = 2 - (y - 1), sy = 1 + (x - 2);
            if (sx == -1) sx = 0;
            if (sy == -1) sy = 0;
            const int expected = (sx >= 0 && sx < w && sy >= 0 && sy < h) ? original[sy * w + sx] : 255;
            EXPECT_EQ(out[y * w + x], expected) << x << "," << y;
        }
    }
    // Everything from far outside the plane is white in both routines.
    std::vector<uint8_t> grey = original;
    EXPECT_EQ(RotateGrey(grey.data(), w, h, grey.data(), 0.0, 1000.0, 1000.0), 1);
    EXPECT_EQ(RotateTwoLevel(original.data(), w, h, out.data(), 0.3, -5000.0, 5000.0), 1);
    for (int i = 0; i < w * h; ++i) {
        EXPECT_EQ(out[i], 255);
    }
}

// A grey plane one pixel wide (or high) has no 2 x 2 neighbourhood at all:
// every output pixel stays white, and nothing past the plane is read (the
// turned position (-0.7, 1.7) truncates into column 0, row 1).
TEST(Rotation, GreyPlaneOnePixelWideHasNoNeighbourhoodToSample) {
    const std::vector<uint8_t> column = {0, 0, 0};
    std::vector<uint8_t> out(3, 7);
    EXPECT_EQ(RotateGrey(column.data(), 1, 3, out.data(), std::atan(1.0), 0.0, 1.0), 1);
    EXPECT_EQ(out, std::vector<uint8_t>(3, 255));
    const std::vector<uint8_t> row = {0, 0, 0};
    EXPECT_EQ(RotateGrey(row.data(), 3, 1, out.data(), -std::atan(1.0), 1.0, 0.0), 1);
    EXPECT_EQ(out, std::vector<uint8_t>(3, 255));
}

TEST(Rotation, WithoutWorkMemoryThePlaneStaysAsItWas) {
    const int w = 6, h = 4;
    const std::vector<uint8_t> original = PatternedPlane(w, h);
    std::vector<uint8_t> plane = original;
    AllocationFailureForTesting fail(0);
    EXPECT_EQ(RotateGrey(plane.data(), w, h, plane.data(), 0.5, 3.0, 2.0), -1);
    EXPECT_EQ(RotateTwoLevel(plane.data(), w, h, plane.data(), 0.5, 3.0, 2.0), -1);
    EXPECT_EQ(plane, original);
}

}  // namespace
