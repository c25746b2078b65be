// Contour tracing: starts, marks, the return to the start pixel, the kept
// records, area and perimeter, and the records that cannot be allocated.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "support/work_memory.h"
#include "location/location.h"
#include "location/symbol_pages.h"

namespace {

// A two-level picture and its edge map.
struct Map {
    int width;
    int height;
    std::vector<uint8_t> plane;
    std::vector<uint8_t> edges;
    std::vector<uint8_t> chain;

    Map(int w, int h) : width(w), height(h), plane(static_cast<size_t>(w) * h, 255) {}
    void Dark(int x, int y) { plane[static_cast<size_t>(y) * width + x] = 0; }
    void Rect(int x0, int y0, int x1, int y1) {
        for (int y = y0; y <= y1; ++y)
            for (int x = x0; x <= x1; ++x) Dark(x, y);
    }
    uint8_t Edge(int x, int y) const { return edges[static_cast<size_t>(y) * width + x]; }
    void MakeEdges() {
        edges.assign(plane.size(), 0);
        chain.assign(plane.size(), 0);
        MarkEdgesTwoLevel(plane.data(), width, height, edges.data());
    }
    Contour *Trace(int minLength = 24, int minArea = 24, int keepKind = 1) {
        return TraceContours(edges.data(), chain.data(), width, height, minLength, minArea, keepKind);
    }
};

std::vector<int> Codes(const Contour *c) { return std::vector<int>(c->chain, c->chain + c->chainLength); }

int Count(const Contour *c) {
    int n = 0;
    for (; c; c = c->next) ++n;
    return n;
}

struct ListGuard {
    Contour *first;
    ~ListGuard() { FreeContours(first); }
};

// One traced ring as a plain record.
struct Ring {
    int outer, startX, startY, area, perimeter;
    std::vector<uint8_t> chain;
    bool operator==(const Ring &o) const {
        return outer == o.outer && startX == o.startX && startY == o.startY && area == o.area &&
               perimeter == o.perimeter && chain == o.chain;
    }
};

std::vector<Ring> Rings(const Contour *c) {
    std::vector<Ring> rings;
    for (; c; c = c->next) rings.push_back({c->outer, c->startX, c->startY, c->area, c->perimeter, std::vector<uint8_t>(c->chain, c->chain + c->chainLength)});
    return rings;
}

// The raster pass one pixel at a time with the plain walk and measure, the
// same starts and the same records kept.
std::vector<Ring> PlainTrace(std::vector<uint8_t> &edges, int width, int height, int minLength, int minArea,
                             int keepKind) {
    FillBorder(edges.data(), width, height, 0);
    std::vector<uint8_t> chain(edges.size());
    std::vector<Ring> rings;
    for (int y = 1; y < height; ++y) {
        uint8_t *row = edges.data() + static_cast<size_t>(y) * width;
        for (int x = 0; x < width; ++x) {
            const uint8_t cur = row[x], left = row[x - 1];
            if (cur == left) continue;
            int outer, startX;
            if (cur == 255 && left < 10) {
                outer = 1;
                startX = x;
            } else if (cur == 0 && left > 250 && x > 0) {
                outer = 0;
                startX = x - 1;
            } else {
                continue;
            }
            const int length = TraceContourPlain(edges.data(), width, startX, y, chain.data(), chain.size(), outer);
            if (length < minLength) continue;
            if ((keepKind == 1 && !outer) || (keepKind == 2 && outer)) continue;
            int area = 0, perimeter = 0;
            MeasureChainPlain(chain.data(), length, &area, &perimeter);
            if (area < minArea || perimeter < minLength) continue;
            rings.push_back({outer, startX, y, area, perimeter, std::vector<uint8_t>(chain.begin(), chain.begin() + length)});
        }
    }
    return rings;
}

// TraceContours against the plain pass: the same records and the same marks.
void ExpectSameAsPlain(const std::vector<uint8_t> &map, int w, int h, int minLength, int minArea, int keepKind,
                       const std::string &what) {
    std::vector<uint8_t> plainEdges = map;
    const std::vector<Ring> expected = PlainTrace(plainEdges, w, h, minLength, minArea, keepKind);
    std::vector<uint8_t> edges = map;
    std::vector<uint8_t> chain(edges.size());
    ListGuard list{TraceContours(edges.data(), chain.data(), w, h, minLength, minArea, keepKind)};
    EXPECT_TRUE(Rings(list.first) == expected) << what << ": " << Rings(list.first).size() << " rings, plain "
                                               << expected.size();
    EXPECT_EQ(edges, plainEdges) << what;
    // The same with sixteen pixels at a time where the pass would skip
    // thirty-two.
    NarrowVectorsForTesting narrow;
    std::vector<uint8_t> narrowEdges = map;
    ListGuard narrowList{TraceContours(narrowEdges.data(), chain.data(), w, h, minLength, minArea, keepKind)};
    EXPECT_TRUE(Rings(narrowList.first) == expected) << what << " (narrow)";
    EXPECT_EQ(narrowEdges, plainEdges) << what << " (narrow)";
}

}  // namespace

TEST(ContourTracing, RectangleGivesOneOuterContour) {
    Map m(30, 60);
    m.Rect(10, 10, 19, 49);  // 10 wide, 40 high
    m.MakeEdges();
    ListGuard list{m.Trace()};
    ASSERT_EQ(Count(list.first), 1);
    const Contour *c = list.first;
    EXPECT_EQ(c->outer, 1);
    EXPECT_EQ(c->startX, 10);
    EXPECT_EQ(c->startY, 10);
    EXPECT_EQ(c->active, 1);
    EXPECT_EQ(c->chainLength, 96);
    EXPECT_EQ(c->perimeter, 96);
    EXPECT_EQ(c->area, 399);
    // Counterclockwise on the page: down the left side, along the bottom,
    // up the right side, back along the top.
    std::vector<int> expected;
    expected.insert(expected.end(), 39, 6);
    expected.insert(expected.end(), 9, 0);
    expected.insert(expected.end(), 39, 2);
    expected.insert(expected.end(), 9, 4);
    EXPECT_EQ(Codes(c), expected);
    // The ring is marked as traced, the background beside it as examined; the
    // interior was examined by the inner trace, which was not kept.
    EXPECT_EQ(m.Edge(10, 10), 254);
    EXPECT_EQ(m.Edge(19, 49), 254);
    EXPECT_EQ(m.Edge(9, 10), 1);
    EXPECT_EQ(m.Edge(11, 11), 1);
    EXPECT_EQ(m.Edge(14, 30), 0);
}

TEST(ContourTracing, KeepKindChoosesOuterAndInnerStarts) {
    struct Case {
        int keepKind;
        std::vector<int> outers;  // outer flags of the records, in order
    };
    const Case cases[] = {{1, {1}}, {2, {0}}, {0, {1, 0}}, {7, {1, 0}}};
    for (const Case &k : cases) {
        Map m(30, 60);
        m.Rect(10, 10, 19, 49);
        m.MakeEdges();
        ListGuard list{m.Trace(24, 24, k.keepKind)};
        std::vector<int> outers;
        for (const Contour *c = list.first; c; c = c->next) {
            outers.push_back(c->outer);
            if (!c->outer) {
                // The inner start is the ring pixel left of the first interior pixel.
                EXPECT_EQ(c->startX, 10);
                EXPECT_EQ(c->startY, 11);
            }
        }
        EXPECT_EQ(outers, k.outers) << "keepKind " << k.keepKind;
    }
}

TEST(ContourTracing, ThinLinesAreWalkedDownAndBack) {
    // A vertical line one pixel wide and n long: 2 * (n - 1) codes.
    for (int n : {2, 13, 30}) {
        Map m(10, n + 10);
        m.Rect(5, 5, 5, 5 + n - 1);
        m.MakeEdges();
        ListGuard list{m.Trace(0, 0, 1)};
        ASSERT_EQ(Count(list.first), 1) << n;
        std::vector<int> expected(n - 1, 6);
        expected.insert(expected.end(), n - 1, 2);
        EXPECT_EQ(Codes(list.first), expected) << n;
    }
}

TEST(ContourTracing, ReturnToStartFollowsAFurtherBranch) {
    // An inverted V of one-pixel legs from the apex (20, 5): the walk goes
    // down the left leg and back, passes through the apex and follows the
    // right leg, then stops at the apex.
    const int n = 10;
    Map m(45, 25);
    m.Dark(20, 5);
    for (int i = 1; i <= n; ++i) {
        m.Dark(20 - i, 5 + i);
        m.Dark(20 + i, 5 + i);
    }
    m.MakeEdges();
    ListGuard list{m.Trace(0, 0, 1)};
    ASSERT_EQ(Count(list.first), 1);
    std::vector<int> expected;
    for (int code : {5, 1, 7, 3}) expected.insert(expected.end(), n, code);
    EXPECT_EQ(Codes(list.first), expected);
    for (int i = 1; i <= n; ++i) {
        EXPECT_EQ(m.Edge(20 - i, 5 + i), 254);
        EXPECT_EQ(m.Edge(20 + i, 5 + i), 254);
    }
}

TEST(ContourTracing, TracedRingsAreNeverStartedAgain) {
    Map m(40, 30);
    m.Dark(5, 5);           // isolated pixel: zero codes, no contour
    m.Rect(10, 10, 12, 12); // ring of 8 codes: too short
    m.Rect(20, 5, 29, 20);  // kept
    m.MakeEdges();
    EXPECT_EQ(TraceContour(m.edges.data(), m.width, 5, 5, m.chain.data(), m.chain.size(), 1), 0);
    ListGuard first{m.Trace()};
    ASSERT_EQ(Count(first.first), 1);
    EXPECT_EQ(first.first->startX, 20);
    EXPECT_EQ(m.Edge(10, 10), 254);
    EXPECT_EQ(m.Edge(12, 12), 254);
    // A second scan of the marked map finds nothing new.
    ListGuard second{m.Trace(0, 0, 1)};
    EXPECT_EQ(Count(second.first), 0);
}

TEST(ContourTracing, TraceWritesAtMostCapacityLessOneCodes) {
    Map m(30, 60);
    m.Rect(10, 10, 19, 49);
    m.MakeEdges();
    std::vector<uint8_t> chain(12, 99);
    EXPECT_EQ(TraceContour(m.edges.data(), m.width, 10, 10, chain.data(), 10, 1), 9);
    EXPECT_EQ(chain[9], 99);
    // The walk still went all the way round.
    EXPECT_EQ(m.Edge(19, 10), 254);
}

TEST(ContourTracing, MeasureChain) {
    struct Case {
        std::vector<uint8_t> codes;
        int area;
        int perimeter;
    };
    const Case cases[] = {
        // Diamond of 13 pixels: 8 diagonal steps.
        {{5, 5, 7, 7, 1, 1, 3, 3}, 13, 11},
        // Triangle through (0,0), (2,2), (2,0): the half steps of the diagonal
        // codes count toward the enclosed area (2, not 1).
        {{7, 7, 2, 2, 4, 4}, 5, 7},
        // 3 x 2 rectangle: like every rectangle, one pixel short.
        {{6, 0, 0, 2, 4, 4}, 5, 6},
        {{}, 0, 0},
    };
    for (const Case &c : cases) {
        int area = -1, perimeter = -1;
        MeasureChain(c.codes.data(), static_cast<int>(c.codes.size()), &area, &perimeter);
        EXPECT_EQ(area, c.area) << c.codes.size() << " codes";
        EXPECT_EQ(perimeter, c.perimeter) << c.codes.size() << " codes";
    }
}

TEST(ContourTracing, RecordsThatCannotBeAllocatedAreDropped) {
    // Three rectangles: each kept contour takes two allocations, its chain
    // copy and then its record.
    auto page = [] {
        Map m(60, 40);
        m.Rect(5, 5, 14, 30);
        m.Rect(20, 6, 29, 31);
        m.Rect(40, 7, 49, 32);
        m.MakeEdges();
        return m;
    };
    struct Case {
        long failFrom;
        std::vector<int> startXs;
        long allocations;  // a failed chain copy asks for no record
    };
    const Case cases[] = {{0, {20, 40}, 5}, {1, {20, 40}, 6}, {2, {5, 40}, 5}, {5, {5, 20}, 6}};
    for (const Case &c : cases) {
        Map m = page();
        AllocationFailureForTesting failure(c.failFrom, 1);
        ListGuard list{m.Trace()};
        std::vector<int> xs;
        for (const Contour *k = list.first; k; k = k->next) xs.push_back(k->startX);
        EXPECT_EQ(xs, c.startXs) << "failing allocation " << c.failFrom;
        EXPECT_EQ(failure.Allocations(), c.allocations);
    }
}

TEST(ContourTracing, RandomMapsStayInsideAndEnd) {
    std::mt19937 rng(99);
    for (int round = 0; round < 60; ++round) {
        const int w = 8 + static_cast<int>(rng() % 40);
        const int h = 8 + static_cast<int>(rng() % 30);
        std::vector<uint8_t> edges(static_cast<size_t>(w) * h);
        const unsigned density = 20 + rng() % 60;
        for (auto &e : edges) e = rng() % 100 < density ? 255 : 0;
        std::vector<uint8_t> chain(edges.size());
        ListGuard list{TraceContours(edges.data(), chain.data(), w, h, 0, 0, 0)};
        for (const Contour *c = list.first; c; c = c->next) {
            int x = c->startX, y = c->startY;
            for (int i = 0; i < c->chainLength; ++i) {
                x += kStepX[c->chain[i]];
                y += kStepY[c->chain[i]];
                ASSERT_TRUE(x >= 1 && x <= w - 2 && y >= 1 && y <= h - 2) << "round " << round;
            }
        }
        for (uint8_t e : edges) ASSERT_TRUE(e == 0 || e == 1 || e == 254 || e == 255) << int(e);
    }
}

TEST(ContourTracing, RasterPassMatchesThePlainOneOnRandomMaps) {
    // Sparse and dense maps of widths around the sixteen-pixel pieces the
    // pass skips, and one-pixel-wide planes; every kind of ring kept.
    std::mt19937 rng(2024);
    const int widths[] = {1, 3, 15, 16, 17, 31, 33, 64, 77};
    int compared = 0;
    for (int w : widths) {
        for (int round = 0; round < 6; ++round) {
            const int h = 1 + static_cast<int>(rng() % 40);
            std::vector<uint8_t> map(static_cast<size_t>(w) * h, 0);
            const unsigned density = round < 3 ? 3 + rng() % 10 : 20 + rng() % 60;
            for (auto &e : map) e = rng() % 100 < density ? 255 : 0;
            ExpectSameAsPlain(map, w, h, 0, 0, static_cast<int>(round % 3), std::to_string(w) + "x" + std::to_string(h));
            ++compared;
        }
    }
    EXPECT_EQ(compared, 9 * 6);
    // Maps holding the marks and values on both sides of the start tests
    // (left below 10, left above 250), as a map traced before holds.
    const uint8_t values[] = {0, 1, 2, 9, 10, 250, 251, 254, 255};
    for (int round = 0; round < 24; ++round) {
        const int w = widths[round % 9], h = 1 + static_cast<int>(rng() % 30);
        std::vector<uint8_t> map(static_cast<size_t>(w) * h);
        for (auto &e : map) e = rng() % 3 == 0 ? values[rng() % 9] : (rng() % 2 ? 255 : 0);
        ExpectSameAsPlain(map, w, h, 0, 0, round % 3, "marked " + std::to_string(w) + "x" + std::to_string(h));
    }
}

TEST(ContourTracing, RasterPassMatchesThePlainOneOnRealPages) {
    // Edge maps of the location fixture page and of a page with zint symbols
    // turned by odd angles, framed as the location frames a page, with the
    // location's limits and with none.
    const std::vector<TestPlane> pages = RealTestPages();
    ASSERT_EQ(pages.size(), 2u);
    for (const TestPlane &page : pages) {
        const int w = page.width + 2, h = page.height + 2;
        std::vector<uint8_t> framed(static_cast<size_t>(w) * h), map(framed.size());
        MarkPageEdges(page.samples.data(), page.width, page.height, 8, 0.1, framed.data(), map.data());
        const std::string what = std::to_string(page.width) + "x" + std::to_string(page.height);
        ExpectSameAsPlain(map, w, h, 24, 24, 1, what);
        ExpectSameAsPlain(map, w, h, 0, 0, 0, what + " all rings");
    }
}

namespace {

// One walk of the fast form against the plain one on copies of a map: the
// same count, the same codes and the same marks.
void ExpectWalkAsPlain(const std::vector<uint8_t> &map, int w, int x, int y, size_t capacity, bool noChain,
                       int outer, const std::string &what) {
    std::vector<uint8_t> fastMap = map, plainMap = map;
    std::vector<uint8_t> fastChain(capacity + 8, 77), plainChain(capacity + 8, 77);
    const int fast = TraceContour(fastMap.data(), w, x, y, noChain ? nullptr : fastChain.data(), capacity, outer);
    const int plain =
        TraceContourPlain(plainMap.data(), w, x, y, noChain ? nullptr : plainChain.data(), capacity, outer);
    ASSERT_EQ(fast, plain) << what;
    ASSERT_EQ(fastChain, plainChain) << what;
    ASSERT_EQ(fastMap, plainMap) << what;
}

}  // namespace

TEST(ContourTracing, WalkMatchesThePlainOneFromEveryStart) {
    // Every boundary pixel of random maps (with the marks of earlier walks
    // among the values) as an outer and an inner start, with room for every
    // code, for a few, for none and with no chain at all.
    std::mt19937 rng(4711);
    const uint8_t values[] = {0, 1, 2, 9, 254, 255};
    int walks = 0, cut = 0;
    for (int round = 0; round < 120; ++round) {
        const int w = 3 + static_cast<int>(rng() % 30), h = 3 + static_cast<int>(rng() % 24);
        std::vector<uint8_t> map(static_cast<size_t>(w) * h);
        const unsigned density = 10 + rng() % 70;
        for (auto &e : map) e = round % 4 == 3 ? values[rng() % 6] : (rng() % 100 < density ? 255 : 0);
        FillBorder(map.data(), w, h, 0);
        for (int y = 1; y + 1 < h; ++y) {
            for (int x = 1; x + 1 < w; ++x) {
                if (map[static_cast<size_t>(y) * w + x] < 2) continue;
                const int outer = static_cast<int>(rng() % 2);
                const size_t room[] = {map.size(), 1 + rng() % 12, 0};
                const size_t capacity = room[rng() % 3];
                const std::string what = "round " + std::to_string(round) + " at " + std::to_string(x) + "," +
                                         std::to_string(y) + " capacity " + std::to_string(capacity);
                ExpectWalkAsPlain(map, w, x, y, capacity, rng() % 16 == 0, outer, what);
                std::vector<uint8_t> copy = map, chain(map.size());
                cut += TraceContourPlain(copy.data(), w, x, y, chain.data(), capacity, outer) + 1 ==
                       static_cast<int>(capacity);
                ++walks;
            }
        }
    }
    EXPECT_GT(walks, 10000);
    EXPECT_GT(cut, 200);  // walks that ran out of room
}

TEST(ContourTracing, WalkMatchesThePlainOneOnRealPages) {
    // The rings of real edge maps, traced from their raster starts one after
    // the other as the pass does, with the pass's room.
    for (const TestPlane &page : RealTestPages()) {
        const int w = page.width + 2, h = page.height + 2;
        std::vector<uint8_t> framed(static_cast<size_t>(w) * h), fastMap(framed.size());
        MarkPageEdges(page.samples.data(), page.width, page.height, 8, 0.1, framed.data(), fastMap.data());
        std::vector<uint8_t> plainMap = fastMap, fastChain(fastMap.size()), plainChain(fastMap.size());
        int rings = 0;
        for (int y = 1; y < h; ++y) {
            for (int x = 1; x < w; ++x) {
                const uint8_t cur = plainMap[static_cast<size_t>(y) * w + x];
                const uint8_t left = plainMap[static_cast<size_t>(y) * w + x - 1];
                const int outer = cur == 255 && left < 10 ? 1 : (cur == 0 && left > 250 ? 0 : -1);
                if (outer < 0) continue;
                const int sx = outer ? x : x - 1;
                const int fast = TraceContour(fastMap.data(), w, sx, y, fastChain.data(), fastChain.size(), outer);
                const int plain =
                    TraceContourPlain(plainMap.data(), w, sx, y, plainChain.data(), plainChain.size(), outer);
                ASSERT_EQ(fast, plain) << x << "," << y;
                ASSERT_TRUE(std::equal(fastChain.begin(), fastChain.begin() + fast, plainChain.begin())) << x << "," << y;
                ++rings;
            }
        }
        EXPECT_EQ(fastMap, plainMap);
        EXPECT_GT(rings, 100);
    }
}

TEST(ContourTracing, MeasureMatchesThePlainOne) {
    // Random chains (every byte value: only the low three bits count), walks
    // that stray far from their start, and the chains of real pages.
    std::mt19937 rng(31337);
    auto expectSame = [](const std::vector<uint8_t> &codes, const std::string &what) {
        int area = -1, perimeter = -1, plainArea = -2, plainPerimeter = -2;
        MeasureChain(codes.data(), static_cast<int>(codes.size()), &area, &perimeter);
        MeasureChainPlain(codes.data(), static_cast<int>(codes.size()), &plainArea, &plainPerimeter);
        EXPECT_EQ(area, plainArea) << what;
        EXPECT_EQ(perimeter, plainPerimeter) << what;
    };
    for (int round = 0; round < 300; ++round) {
        std::vector<uint8_t> codes(rng() % (round < 200 ? 300 : 20000));
        const bool drifting = round % 3 == 0;
        for (auto &c : codes) c = drifting ? static_cast<uint8_t>(rng() % 100 < 70 ? 6 : rng() % 8) : static_cast<uint8_t>(rng());
        expectSame(codes, "round " + std::to_string(round));
    }
    for (const TestPlane &page : RealTestPages()) {
        const int w = page.width + 2, h = page.height + 2;
        std::vector<uint8_t> framed(static_cast<size_t>(w) * h), map(framed.size()), chain(map.size());
        MarkPageEdges(page.samples.data(), page.width, page.height, 8, 0.1, framed.data(), map.data());
        ListGuard list{TraceContours(map.data(), chain.data(), w, h, 0, 0, 0)};
        for (const Contour *c = list.first; c; c = c->next) {
            expectSame(std::vector<uint8_t>(c->chain, c->chain + c->chainLength), "ring at " + std::to_string(c->startX));
        }
    }
}
