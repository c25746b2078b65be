// Bar side fitting: segments of traced rectangles, joining, the parallel and
// side-by-side tests, and the segment limit.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "support/error_message.h"
#include "location/location.h"
#include "location/symbol_pages.h"

namespace {

struct Traced {
    std::vector<uint8_t> plane, edges, chain;
    Contour *list = nullptr;
    ~Traced() { FreeContours(list); }
};

// Traces a two-level page of width x height on which dark(x, y) is black.
template <typename Dark>
void Trace(Traced &t, int width, int height, Dark dark) {
    t.plane.assign(static_cast<size_t>(width) * height, 255);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            if (dark(x, y)) t.plane[static_cast<size_t>(y) * width + x] = 0;
    t.edges.assign(t.plane.size(), 0);
    t.chain.assign(t.plane.size(), 0);
    MarkEdgesTwoLevel(t.plane.data(), width, height, t.edges.data());
    t.list = TraceContours(t.edges.data(), t.chain.data(), width, height, 24, 24, 1);
}

Traced &TraceRect(Traced &t, int x0, int y0, int x1, int y1) {
    Trace(t, x1 + 10, y1 + 10, [&](int x, int y) { return x >= x0 && x <= x1 && y >= y0 && y <= y1; });
    return t;
}

LineSegment Segment(int x1, int y1, int x2, int y2) {
    LineSegment s{};
    s.x1 = x1;
    s.y1 = y1;
    s.x2 = x2;
    s.y2 = y2;
    s.active = 1;
    s.a = y2 - y1;
    s.b = x1 - x2;
    s.c = static_cast<int64_t>(x2) * y1 - static_cast<int64_t>(x1) * y2;
    s.exactLength = std::sqrt(double(s.a) * s.a + double(s.b) * s.b);
    s.length = static_cast<int>(s.exactLength + 0.5);
    s.midX = (x1 + x2) / 2;
    s.midY = (y1 + y2) / 2;
    return s;
}

std::vector<int> Ends(const LineSegment &s) { return {s.x1, s.y1, s.x2, s.y2}; }

}  // namespace

TEST(BarSides, NarrowRectangleHasTwoSides) {
    Traced t;
    TraceRect(t, 10, 20, 19, 119);
    ASSERT_NE(t.list, nullptr);
    LineSegment segments[kMaxSegments];
    int count = -1;
    EXPECT_EQ(ExtractSegments(t.list, segments, &count, kMaxSegments, 15), 2);
    ASSERT_EQ(count, 2);
    EXPECT_EQ(Ends(segments[0]), (std::vector<int>{10, 20, 10, 119}));
    EXPECT_EQ(Ends(segments[1]), (std::vector<int>{19, 119, 19, 20}));
    ASSERT_EQ(FitBarSides(t.list, 30, segments, count), 1);
    EXPECT_EQ(Ends(t.list->sideA), (std::vector<int>{10, 20, 10, 119}));
    EXPECT_EQ(Ends(t.list->sideB), (std::vector<int>{19, 119, 19, 20}));
    EXPECT_EQ(t.list->sideA.length, 99);
    EXPECT_EQ(t.list->sideB.length, 99);
    EXPECT_EQ(t.list->sideA.midY, 69);
}

TEST(BarSides, WideRectangleDropsItsShortSides) {
    Traced t;
    TraceRect(t, 10, 20, 33, 109);
    LineSegment segments[kMaxSegments];
    int count = 0;
    ASSERT_EQ(ExtractSegments(t.list, segments, &count, kMaxSegments, 15), 4);
    EXPECT_EQ(Ends(segments[0]), (std::vector<int>{10, 20, 10, 109}));
    EXPECT_EQ(Ends(segments[1]), (std::vector<int>{10, 109, 33, 109}));
    EXPECT_EQ(Ends(segments[2]), (std::vector<int>{33, 109, 33, 20}));
    EXPECT_EQ(Ends(segments[3]), (std::vector<int>{33, 20, 10, 20}));
    ASSERT_EQ(FitBarSides(t.list, 30, segments, count), 1);
    EXPECT_EQ(segments[1].active, 0);  // bottom, length 23, had later segments to try
    EXPECT_EQ(segments[3].active, 1);  // top, the last segment, never tested for length
    EXPECT_EQ(Ends(t.list->sideA), (std::vector<int>{10, 20, 10, 109}));
    EXPECT_EQ(Ends(t.list->sideB), (std::vector<int>{33, 109, 33, 20}));
}

TEST(BarSides, SideSplitWhereTheTraceStartsIsOneSide) {
    // A bar 80 long and 12 thick, tilted a few degrees so that its right end
    // is higher: the trace starts in the middle of the top side, and the part
    // of that side right of the start pixel, too short for a segment of its
    // own, ends the chain. It still belongs to the first segment.
    for (double degrees : {3.5, 4.0, 5.0}) {
        const double t = degrees * 3.14159265358979 / 180;
        Traced tr;
        Trace(tr, 140, 80, [&](int x, int y) {
            const double u = (x - 70) * std::cos(t) - (y - 40) * std::sin(t);
            const double v = (x - 70) * std::sin(t) + (y - 40) * std::cos(t);
            return std::fabs(u) <= 40 && std::fabs(v) <= 6;
        });
        ASSERT_NE(tr.list, nullptr);
        ASSERT_EQ(tr.list->next, nullptr);
        LineSegment segments[kMaxSegments];
        int count = 0;
        ExtractSegments(tr.list, segments, &count, kMaxSegments, 15);
        ASSERT_EQ(count, 2) << degrees;
        // The first segment runs from the top right corner, right of the start pixel.
        EXPECT_GT(segments[0].x1, tr.list->startX + 3) << degrees;
        EXPECT_EQ(segments[0].x1, 109) << degrees;
        ASSERT_EQ(FitBarSides(tr.list, 30, segments, count), 1) << degrees;
        EXPECT_GE(tr.list->sideA.length, 78) << degrees;
        EXPECT_GE(tr.list->sideB.length, 78) << degrees;
    }
}

TEST(BarSides, BarSeenAslantKeepsItsLongSides) {
    // A bar of a symbol in strong keystone: its long sides lean by degrees
    // from the vertical while its ends stay level (cut along the rows), 16
    // pixels across the rows and height high. Its long sides are shifted
    // along each other by 16 * sin(degrees): still a bar up to about 50
    // degrees (shift up to 1.2 times the width), no longer at 60 (unless the
    // shift is under a tenth of the sides' length, as on any bar).
    for (const auto &[degrees, height, bar] :
         {std::tuple{0.0, 80, 1}, {25.0, 80, 1}, {40.0, 80, 1}, {45.0, 80, 1}, {60.0, 40, 0}, {60.0, 80, 1}}) {
        const double slope = std::tan(degrees * 3.14159265358979 / 180);
        Traced tr;
        Trace(tr, 220, height + 30, [&](int x, int y) {
            const double left = 20 + slope * (y - 15);
            return y >= 15 && y < 15 + height && x >= left && x < left + 16;
        });
        ASSERT_NE(tr.list, nullptr) << degrees;
        LineSegment segments[kMaxSegments];
        int count = 0;
        ExtractSegments(tr.list, segments, &count, kMaxSegments, 15);
        ASSERT_EQ(FitBarSides(tr.list, 30, segments, count), bar) << degrees << " " << height;
        if (!bar) continue;
        // The two long sides, leaning as the bar does.
        for (const LineSegment *side : {&tr.list->sideA, &tr.list->sideB}) {
            EXPECT_GE(side->length, height - 10) << degrees;
            const double lean = std::atan2(std::fabs(side->x2 - side->x1), std::fabs(side->y2 - side->y1));
            EXPECT_NEAR(lean * 180 / 3.14159265358979, degrees, 3.0) << degrees;
        }
    }
    // Two parallel sides 10 apart, one shifted along the other: beside up to
    // 12 (and a quarter of their length), not at 14 nor when in one line.
    Contour c{};
    for (const auto &[shift, across, bar] : {std::tuple{8, 10, 1}, {12, 10, 1}, {14, 10, 0}, {20, 0, 0}}) {
        std::vector<LineSegment> pair = {Segment(0, 0, 0, 60), Segment(across, 60 + shift, across, shift)};
        EXPECT_EQ(FitBarSides(&c, 30, pair.data(), 2), bar) << shift << " " << across;
    }
}

TEST(BarSides, BarNeedsTwoToNineSegmentsAndALongSide) {
    Contour c{};
    // One segment, or ten parallel ones.
    std::vector<LineSegment> one = {Segment(0, 0, 0, 90)};
    EXPECT_EQ(FitBarSides(&c, 30, one.data(), 1), 0);
    std::vector<LineSegment> ten;
    for (int i = 0; i < 10; ++i) ten.push_back(Segment(i * 6, 0, i * 6, 90));
    EXPECT_EQ(FitBarSides(&c, 30, ten.data(), 10), 0);
    ten.pop_back();
    EXPECT_EQ(FitBarSides(&c, 30, ten.data(), 9), 1);
    // The longest side must be at least 20 long.
    for (int len : {19, 20}) {
        std::vector<LineSegment> pair = {Segment(0, 0, 0, len), Segment(4, len, 4, 0)};
        EXPECT_EQ(FitBarSides(&c, 10, pair.data(), 2), len >= 20 ? 1 : 0) << len;
    }
}

TEST(BarSides, ParallelToleranceSteps) {
    const LineSegment ref = Segment(0, 0, 10000, 0);
    struct Case {
        int dx, dy, step, parallel;
    };
    const Case cases[] = {
        {9986, 523, 4, 1},     // 3 degrees
        {-9986, -523, 4, 1},   // 3 degrees, the other way
        {9962, 872, 4, 0},     // 5 degrees
        {10000, 340, 2, 1},    // step 2 weighs 345, not 349
        {10000, 347, 2, 0},
        {10000, 347, 9, 1},    // steps above 5 are 5
        {10000, 1, -3, 0},     // steps below 0 are 0: nothing is parallel
        {0, 0, 4, 0},          // a segment of length 0 is parallel to nothing
    };
    for (const Case &c : cases) {
        EXPECT_EQ(AreParallel(ref, Segment(0, 0, c.dx, c.dy), c.step), c.parallel)
            << c.dx << "," << c.dy << " step " << c.step;
    }
}

TEST(BarSides, BesideSlopeIsTheHyperbolicTangentOfTheAngle) {
    // The location's two angles come as constants: they must be the values
    // the C library gives, or a decision on the edge would change.
    for (int32_t angle : {4, 30, 1, 17, 45}) {
        volatile double radians = angle * 0.017453292222222222;
        EXPECT_EQ(BesideSlope(angle), std::tanh(radians)) << angle;
    }
}

TEST(BarSides, IsBeside) {
    // Reference: vertical, length 90, midpoint (100, 45).
    const LineSegment ref = Segment(100, 0, 100, 90);
    struct Case {
        int dx, dy;            // offset of the other segment
        int length;            // its length
        int maxDiff, angle;
        int beside;
    };
    const Case cases[] = {
        {8, 4, 90, 10, 4, 1},    // D = 80: the midpoints nearly coincide
        {4, 8, 90, 10, 4, 1},    // in any direction
        {0, 9, 90, 10, 4, 0},    // D = 81 straight along: the angle test decides
        {9, 0, 90, 10, 4, 1},    // D = 81 straight across
        {40, 19, 90, 10, 30, 1}, // along / across = 0.475 < tanh(30 degrees)
        {40, 20, 90, 10, 30, 0}, // 0.5: tan(30 degrees) would pass, tanh does not
        {40, 2, 90, 10, 4, 1},   // 0.05 < tanh(4 degrees) = 0.0697
        {40, 3, 90, 10, 4, 0},   // 0.075
        {20, 0, 100, 10, 4, 1},  // lengths differ by 10: allowed
        {20, 0, 101, 10, 4, 0},  // by 11: not
    };
    for (const Case &c : cases) {
        const int top = c.dy + 45 - c.length / 2;
        LineSegment other = Segment(100 + c.dx, top, 100 + c.dx, top + c.length);
        other.midY = 45 + c.dy;
        EXPECT_EQ(IsBeside(ref, other, 4, c.maxDiff, c.angle), c.beside) << c.dx << "," << c.dy << " length "
                                                                          << c.length << " angle " << c.angle;
    }
    EXPECT_EQ(IsBeside(ref, ref, 4, 0, 4), 1);
    const LineSegment point = Segment(5, 5, 5, 5);
    EXPECT_EQ(IsBeside(point, point, 4, 100, 4), 0);
    EXPECT_EQ(IsBeside(ref, point, 4, 100, 4), 0);
}

TEST(BarSides, MergeSegments) {
    struct Case {
        LineSegment keep, other;
        int joined;
        std::vector<int> ends;  // of keep afterwards
    };
    const Case cases[] = {
        // Collinear, end to start within 10: one segment from the first start
        // to the second end.
        {Segment(10, 20, 10, 60), Segment(10, 65, 10, 110), 1, {10, 20, 10, 110}},
        // The other piece before the keep side.
        {Segment(10, 65, 10, 110), Segment(10, 20, 10, 60), 1, {10, 20, 10, 110}},
        // Running the other way, start near start: keep's start becomes its end.
        {Segment(0, 0, 0, 50), Segment(0, -5, 0, -40), 1, {0, -40, 0, 50}},
        // Running the other way, end near end.
        {Segment(0, 0, 0, 50), Segment(0, 90, 0, 55), 1, {0, 0, 0, 90}},
        // Gap of 11.
        {Segment(10, 20, 10, 60), Segment(10, 71, 10, 110), 0, {10, 20, 10, 60}},
        // Parallel and near, but 4 pixels off the line.
        {Segment(0, 0, 0, 50), Segment(4, 55, 4, 90), 0, {0, 0, 0, 50}},
        // Near but not parallel.
        {Segment(0, 0, 0, 50), Segment(0, 52, 30, 90), 0, {0, 0, 0, 50}},
    };
    for (const Case &c : cases) {
        LineSegment keep = c.keep, other = c.other;
        EXPECT_EQ(MergeSegments(&keep, &other, 10, 4, 3), c.joined) << c.ends[1];
        EXPECT_EQ(Ends(keep), c.ends);
        EXPECT_EQ(other.active, c.joined ? 0 : 1);
        if (c.joined) {
            EXPECT_EQ(keep.length, static_cast<int>(std::hypot(keep.x2 - keep.x1, keep.y2 - keep.y1) + 0.5));
        }
    }
}

TEST(BarSides, TooManyLines) {
    // A staircase of 210 runs of 20 codes: more segments than a contour may have.
    std::vector<uint8_t> chain;
    for (int run = 0; run < 210; ++run) chain.insert(chain.end(), 20, run % 2 ? 6 : 0);
    Contour c{};
    c.startX = 10;
    c.startY = 10;
    c.chainLength = static_cast<int>(chain.size());
    c.chain = chain.data();
    c.active = 1;
    LineSegment segments[kMaxSegments];
    int count = 0;
    EXPECT_EQ(ExtractSegments(&c, segments, &count, kMaxSegments, 15), -1);
    EXPECT_EQ(count, kMaxSegments);
    EXPECT_EQ(ExtractSegments(&c, segments, &count, -1, 15), -1);
    EXPECT_EQ(count, kMaxSegments);  // not written for a negative capacity

    MessageCapture messages;
    EXPECT_EQ(FindBarSides(&c, 15, 30), 0);
    EXPECT_EQ(c.active, 0);
    EXPECT_EQ(messages.Texts(), std::vector<std::string>{"too many lines"});
}

TEST(BarSides, FindBarSidesSkipsInactiveContours) {
    Traced a, b;
    TraceRect(a, 10, 20, 19, 119);
    TraceRect(b, 10, 20, 19, 119);
    a.list->next = b.list;
    b.list->active = 0;
    EXPECT_EQ(FindBarSides(a.list, 15, 30), 1);
    EXPECT_EQ(a.list->active, 1);
    EXPECT_EQ(b.list->active, 0);
    a.list->next = nullptr;
}

namespace {

// ExtractSegments against its plain form on one chain: the same result, the
// same count and the same segments.
void ExpectSegmentsAsPlain(const Contour &c, int capacity, int minRun, const std::string &what) {
    LineSegment fast[kMaxSegments], plain[kMaxSegments];
    for (int i = 0; i < kMaxSegments; ++i) fast[i] = plain[i] = Segment(i, -i, 3 * i, 7);
    int fastCount = -5, plainCount = -5;
    const int fastResult = ExtractSegments(&c, fast, &fastCount, capacity, minRun);
    const int plainResult = ExtractSegmentsPlain(&c, plain, &plainCount, capacity, minRun);
    ASSERT_EQ(fastResult, plainResult) << what;
    ASSERT_EQ(fastCount, plainCount) << what;
    for (int i = 0; i < kMaxSegments; ++i) {
        ASSERT_EQ(Ends(fast[i]), Ends(plain[i])) << what << " segment " << i;
        ASSERT_EQ(fast[i].active, plain[i].active) << what << " segment " << i;
        ASSERT_EQ(fast[i].length, plain[i].length) << what << " segment " << i;
    }
}

}  // namespace

TEST(BarSides, SegmentsMatchThePlainFormOnRandomChains) {
    // Chains of straight stretches, digital lines, corners and noise (every
    // byte value: only the low three bits count), some closed where they
    // started, with the run lengths and capacities of the location and
    // others.
    std::mt19937 rng(1234);
    const int minRuns[] = {-1, 0, 1, 2, 5, 15, 40};
    for (int round = 0; round < 3000; ++round) {
        std::vector<uint8_t> chain;
        const int pieces = 1 + static_cast<int>(rng() % 12);
        for (int p = 0; p < pieces; ++p) {
            const int code = static_cast<int>(rng() % 8), length = static_cast<int>(rng() % 40);
            const int kind = static_cast<int>(rng() % 4);
            for (int k = 0; k < length; ++k) {
                int v = code;
                if (kind == 1) v = k % 2 ? (code + 1) % 8 : code;          // a digital line
                if (kind == 2) v = static_cast<int>(rng() % 8);            // noise
                if (kind == 3 && rng() % 5 == 0) v = (code + 7) % 8;       // a wobble
                chain.push_back(static_cast<uint8_t>(v + (rng() % 8 == 0 ? 8 * (rng() % 32) : 0)));
            }
        }
        if (round % 3 == 0) {
            // Close the ring: step back to the start along the axes.
            int x = 0, y = 0;
            for (uint8_t c : chain) x += kStepX[c & 7], y += kStepY[c & 7];
            while (x > 0) chain.push_back(4), --x;
            while (x < 0) chain.push_back(0), ++x;
            while (y > 0) chain.push_back(2), --y;
            while (y < 0) chain.push_back(6), ++y;
        }
        if (round % 7 == 0 && chain.size() > 4) std::rotate(chain.begin(), chain.begin() + rng() % chain.size(), chain.end());
        Contour c{};
        c.startX = static_cast<int>(rng() % 1000) - 500;
        c.startY = static_cast<int>(rng() % 1000);
        c.chainLength = static_cast<int>(chain.size());
        c.chain = chain.data();
        const int capacity = round % 5 == 0 ? static_cast<int>(rng() % 4) : kMaxSegments;
        ExpectSegmentsAsPlain(c, capacity, minRuns[rng() % 7], "round " + std::to_string(round));
    }
}

TEST(BarSides, SegmentsMatchThePlainFormOnRealPages) {
    // Every ring of the real pages' edge maps, with the location's run length
    // and a few others.
    int rings = 0;
    for (const TestPlane &page : RealTestPages()) {
        const int w = page.width + 2, h = page.height + 2;
        std::vector<uint8_t> framed(static_cast<size_t>(w) * h), map(framed.size()), chain(map.size());
        MarkPageEdges(page.samples.data(), page.width, page.height, 8, 0.1, framed.data(), map.data());
        Traced t;
        t.list = TraceContours(map.data(), chain.data(), w, h, 0, 0, 0);
        for (const Contour *c = t.list; c; c = c->next) {
            for (int minRun : {15, 4, 30}) ExpectSegmentsAsPlain(*c, kMaxSegments, minRun, "ring " + std::to_string(rings));
            ++rings;
        }
    }
    EXPECT_GT(rings, 200);
}

TEST(BarSides, TracingThatKeepsBarsGivesTheBarsOfTheWholeTrace) {
    // The location's tracing (rings moved as they are traced, only bars
    // kept) against tracing everything, moving the rings and fitting sides
    // afterwards: the same bars with the same chains and sides, and the
    // same marks left in the edge map (the kept tracing also passes over
    // the rows the edge map marked empty).
    const auto sameSide = [](const LineSegment &a, const LineSegment &b) {
        return a.x1 == b.x1 && a.y1 == b.y1 && a.x2 == b.x2 && a.y2 == b.y2 && a.midX == b.midX &&
               a.midY == b.midY && a.length == b.length && a.active == b.active && a.a == b.a && a.b == b.b &&
               a.c == b.c && a.exactLength == b.exactLength;
    };
    int bars = 0;
    for (const TestPlane &page : RealTestPages()) {
        const int w = page.width + 2, h = page.height + 2;
        std::vector<uint8_t> framed(static_cast<size_t>(w) * h), map(framed.size()), chain(map.size());
        MarkPageEdges(page.samples.data(), page.width, page.height, 8, 0.1, framed.data(), map.data());
        // The kept rings traced from the banded edge map, whose rows marked
        // empty are passed over.
        std::vector<uint8_t> keptMap(map.size()), scratch(map.size()), marks(static_cast<size_t>(h));
        MarkPageEdgesBanded(page.samples.data(), page.width, page.height, 8, 0.1, scratch.data(), keptMap.data(), 0,
                            -1, marks.data());
        ASSERT_EQ(keptMap, map);
        EXPECT_GT(std::count(marks.begin(), marks.end(), 0), 0);
        const int dx = 37, dy = -5;
        Traced whole;
        whole.list = TraceContours(map.data(), chain.data(), w, h, 24, 24, 1);
        for (Contour *c = whole.list; c; c = c->next) {
            c->startX += dx;
            c->startY += dy;
        }
        FindBarSides(whole.list, 15, 30);
        Traced kept;
        kept.list = TraceContoursKept(keptMap.data(), chain.data(), w, h, 24, 24, 1, dx, dy,
                                      [](Contour *ring) { return FindBarSidesOf(ring, 15, 30) != 0; },
                                      marks.data());
        EXPECT_EQ(keptMap, map);
        const Contour *k = kept.list;
        for (const Contour *c = whole.list; c; c = c->next) {
            if (!c->active) continue;
            ASSERT_NE(k, nullptr);
            const std::string where = "bar " + std::to_string(bars);
            EXPECT_EQ(k->outer, c->outer) << where;
            EXPECT_EQ(k->startX, c->startX) << where;
            EXPECT_EQ(k->startY, c->startY) << where;
            EXPECT_EQ(k->active, 1) << where;
            EXPECT_EQ(k->area, c->area) << where;
            EXPECT_EQ(k->perimeter, c->perimeter) << where;
            ASSERT_EQ(k->chainLength, c->chainLength) << where;
            EXPECT_TRUE(std::equal(c->chain, c->chain + c->chainLength, k->chain)) << where;
            EXPECT_TRUE(sameSide(k->sideA, c->sideA) && sameSide(k->sideB, c->sideB)) << where;
            k = k->next;
            ++bars;
        }
        EXPECT_EQ(k, nullptr);
    }
    EXPECT_GT(bars, 20);
}
