// Edge map: both producers on small planes, and the grey producer's banded
// smoothing against a plain one-row-at-a-time rendering of the same rules,
// on random planes of every awkward size and on real pages.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "location/location.h"
#include "location/symbol_pages.h"

namespace {

struct Plane {
    int width;
    int height;
    std::vector<uint8_t> v;
    Plane(int w, int h, uint8_t fill) : width(w), height(h), v(static_cast<size_t>(w) * h, fill) {}
    uint8_t &At(int x, int y) { return v[static_cast<size_t>(y) * width + x]; }
    void Fill(int x0, int y0, int x1, int y1, uint8_t value) {
        for (int y = y0; y <= y1; ++y)
            for (int x = x0; x <= x1; ++x) At(x, y) = value;
    }
};

std::vector<uint8_t> TwoLevelEdges(const Plane &p) {
    std::vector<uint8_t> edges(p.v.size(), 77);
    MarkEdgesTwoLevel(p.v.data(), p.width, p.height, edges.data());
    return edges;
}

std::vector<uint8_t> GreyEdges(Plane p, double factor = 0.1) {
    std::vector<uint8_t> edges(p.v.size(), 77);
    MarkEdgesGrey(p.v.data(), p.width, p.height, factor, edges.data());
    return edges;
}

int CountMarked(const std::vector<uint8_t> &edges) {
    int n = 0;
    for (uint8_t e : edges) {
        EXPECT_TRUE(e == 0 || e == 255) << int(e);
        n += e == 255;
    }
    return n;
}

// The rules of the grey producer, one pixel at a time.
std::vector<uint8_t> PlainGreyEdges(Plane p, double factor, std::vector<uint8_t> *smoothed) {
    if (factor > 0.99) factor = 0.99;
    if (factor < 0.01) factor = 0.01;
    double table[512];
    for (int i = 0; i < 512; ++i) table[i] = factor * (i - 256);
    const int w = p.width, h = p.height;
    std::vector<uint8_t> original = p.v;
    auto step = [&](uint8_t n, uint8_t v) { return static_cast<uint8_t>(static_cast<int>(n + table[v - n + 256])); };
    for (int y = 0; y < h; ++y)
        for (int x = 1; x < w; ++x) p.At(x, y) = step(p.At(x - 1, y), p.At(x, y));
    for (int y = 0; y < h; ++y)
        for (int x = w - 2; x >= 0; --x) p.At(x, y) = step(p.At(x + 1, y), p.At(x, y));
    for (int x = 0; x < w; ++x)
        for (int y = 1; y < h; ++y) p.At(x, y) = step(p.At(x, y - 1), p.At(x, y));
    for (int x = 0; x < w; ++x)
        for (int y = h - 2; y >= 0; --y) p.At(x, y) = step(p.At(x, y + 1), p.At(x, y));
    *smoothed = p.v;
    std::vector<uint8_t> dark(p.v.size());
    for (size_t i = 0; i < dark.size(); ++i) dark[i] = original[i] < p.v[i];
    std::vector<uint8_t> edges(p.v.size(), 0);
    for (int y = 1; y + 1 < h; ++y) {
        for (int x = 1; x + 1 < w; ++x) {
            const size_t i = static_cast<size_t>(y) * w + x;
            if (dark[i] && (!dark[i - 1] || !dark[i + 1] || !dark[i - w] || !dark[i + w])) edges[i] = 255;
        }
    }
    return edges;
}

// MarkEdgesGrey with the factor 0.1 against the plain rules, with the
// widest vectors the processor has and with sixteen-pixel ones: the same
// edge map and the same smoothed plane.
void ExpectGreyAsPlain(const Plane &p, const std::string &what) {
    std::vector<uint8_t> smoothed;
    const std::vector<uint8_t> expected = PlainGreyEdges(p, 0.1, &smoothed);
    for (int narrow = 0; narrow < 2; ++narrow) {
        std::unique_ptr<NarrowVectorsForTesting> sixteen;
        if (narrow) sixteen = std::make_unique<NarrowVectorsForTesting>();
        Plane copy = p;
        std::vector<uint8_t> edges(p.v.size(), 77);
        MarkEdgesGrey(copy.v.data(), p.width, p.height, 0.1, edges.data());
        EXPECT_EQ(edges, expected) << what << (narrow ? ", sixteen at a time" : "");
        EXPECT_EQ(copy.v, smoothed) << what << (narrow ? ", sixteen at a time" : "");
    }
}

// The framed plane of a grey page, one pixel larger on every side: the
// paper is the mean of the edge pixels above the edge's mean, and each frame
// pixel the lighter of its page neighbour and the paper.
Plane PlainFrame(const TestPlane &page) {
    const int w = page.width, h = page.height;
    std::vector<uint8_t> edge;
    for (int x = 0; x < w; ++x) {
        edge.push_back(page.At(x, 0));
        edge.push_back(page.At(x, h - 1));
    }
    for (int y = 0; y < h; ++y) {
        edge.push_back(page.At(0, y));
        edge.push_back(page.At(w - 1, y));
    }
    uint64_t sum = 0;
    for (uint8_t v : edge) sum += v;
    const uint64_t mean = sum / edge.size();
    uint64_t lightSum = 0, lightCount = 0;
    for (uint8_t v : edge) {
        if (v > mean) {
            lightSum += v;
            ++lightCount;
        }
    }
    const uint8_t paper = static_cast<uint8_t>(lightCount > 0 ? lightSum / lightCount : mean);
    Plane framed(w + 2, h + 2, paper);
    for (int y = -1; y <= h; ++y) {
        for (int x = -1; x <= w; ++x) {
            const uint8_t v = page.At(std::clamp(x, 0, w - 1), std::clamp(y, 0, h - 1));
            const bool inside = x >= 0 && x < w && y >= 0 && y < h;
            const bool corner = (x < 0 || x >= w) && (y < 0 || y >= h);
            framed.At(x + 1, y + 1) = inside ? v : corner ? paper : std::max(v, paper);
        }
    }
    return framed;
}

// MarkPageEdges on a grey page against the plain frame and the plain rules:
// the same framed and smoothed plane and the same edge map, with both
// vector widths.
void ExpectPageAsPlain(const TestPlane &page, const std::string &what) {
    std::vector<uint8_t> smoothed;
    const std::vector<uint8_t> expected = PlainGreyEdges(PlainFrame(page), 0.1, &smoothed);
    for (int narrow = 0; narrow < 2; ++narrow) {
        std::unique_ptr<NarrowVectorsForTesting> sixteen;
        if (narrow) sixteen = std::make_unique<NarrowVectorsForTesting>();
        std::vector<uint8_t> padded(expected.size(), 77), edges(expected.size(), 77);
        MarkPageEdges(page.samples.data(), page.width, page.height, 8, 0.1, padded.data(), edges.data());
        EXPECT_EQ(edges, expected) << what << (narrow ? ", sixteen at a time" : "");
        EXPECT_EQ(padded, smoothed) << what << (narrow ? ", sixteen at a time" : "");
        // The banded form: the same edge map, and of its scratch only the
        // rows it may use are written.
        std::vector<uint8_t> scratch(expected.size(), 77), banded(expected.size(), 77);
        MarkPageEdgesBanded(page.samples.data(), page.width, page.height, 8, 0.1, scratch.data(), banded.data());
        EXPECT_EQ(banded, expected) << what << " banded" << (narrow ? ", sixteen at a time" : "");
        if (page.height >= kBandedRows) {
            const size_t used = static_cast<size_t>(kBandedScratchRows) * (page.width + 2);
            EXPECT_EQ(std::count(scratch.begin() + used, scratch.end(), 77), scratch.end() - scratch.begin() - used)
                << what;
        }
        // With the marks of the rows: the same edge map, and no row that
        // holds a boundary pixel marked empty.
        std::vector<uint8_t> marked(expected.size(), 77), marks(static_cast<size_t>(page.height) + 2, 77);
        MarkPageEdgesBanded(page.samples.data(), page.width, page.height, 8, 0.1, scratch.data(), marked.data(), 0,
                            -1, marks.data());
        EXPECT_EQ(marked, expected) << what << " banded with marks" << (narrow ? ", sixteen at a time" : "");
        const size_t w = static_cast<size_t>(page.width) + 2;
        for (size_t y = 0; y < marks.size(); ++y) {
            const bool holds = std::any_of(expected.begin() + y * w, expected.begin() + (y + 1) * w,
                                           [](uint8_t v) { return v != 0; });
            EXPECT_NE(marks[y], 77) << what << " row " << y;
            if (holds) {
                EXPECT_NE(marks[y], 0) << what << " row " << y << (narrow ? ", sixteen at a time" : "");
            }
        }
    }
}

}  // namespace

TEST(EdgeMap, UniformAndTinyPlanesHaveNoEdges) {
    struct Case {
        int width, height;
        uint8_t value;
    };
    const Case cases[] = {{20, 15, 0}, {20, 15, 255}, {20, 15, 93}, {2, 30, 0}, {30, 2, 0}, {1, 1, 0}, {2, 2, 0}};
    for (const Case &c : cases) {
        Plane p(c.width, c.height, c.value);
        // In the tiny planes a dark pixel beside light ones has no interior room.
        if (c.width <= 2 || c.height <= 2) p.At(0, 0) = 255;
        EXPECT_EQ(CountMarked(TwoLevelEdges(p)), 0) << c.width << "x" << c.height << " value " << int(c.value);
        EXPECT_EQ(CountMarked(GreyEdges(p)), 0) << c.width << "x" << c.height << " value " << int(c.value);
    }
}

TEST(EdgeMap, TwoLevelMarksTheOuterRingOfARegion) {
    // A solid square of side n: its ring of 4n - 4 pixels.
    for (int n : {3, 4, 7}) {
        Plane p(n + 6, n + 6, 255);
        p.Fill(3, 3, 3 + n - 1, 3 + n - 1, 0);
        std::vector<uint8_t> edges = TwoLevelEdges(p);
        EXPECT_EQ(CountMarked(edges), 4 * n - 4) << n;
        EXPECT_EQ(edges[3 * p.width + 3], 255);
        EXPECT_EQ(edges[4 * p.width + 4], 0) << n;  // the interior stays 0
    }
    // A bar one pixel wide is marked along its whole length.
    Plane bar(12, 30, 255);
    bar.Fill(5, 4, 5, 24, 0);
    EXPECT_EQ(CountMarked(TwoLevelEdges(bar)), 21);
    // Dark pixels on the outermost rows and columns are never marked.
    Plane edge(10, 10, 255);
    edge.Fill(0, 0, 9, 2, 0);
    std::vector<uint8_t> e = TwoLevelEdges(edge);
    EXPECT_EQ(CountMarked(e), 8);  // row 2, columns 1..8
    for (int x = 1; x <= 8; ++x) EXPECT_EQ(e[2 * 10 + x], 255);
}

TEST(EdgeMap, GreyMarksDarkRegionsAgainstTheSmoothedBackground) {
    Plane p(40, 30, 200);
    p.Fill(10, 8, 19, 21, 40);  // a dark 10 x 14 block
    p.Fill(30, 5, 30, 25, 60);  // a dark line one pixel wide
    std::vector<uint8_t> edges = GreyEdges(p);
    EXPECT_EQ(CountMarked(edges), (2 * 10 + 2 * 14 - 4) + 21);
    EXPECT_EQ(edges[8 * 40 + 10], 255);
    EXPECT_EQ(edges[12 * 40 + 14], 0);  // inside the block
    EXPECT_EQ(edges[15 * 40 + 30], 255);
    EXPECT_EQ(edges[15 * 40 + 25], 0);  // light background
}

TEST(EdgeMap, GreyPixelEqualToItsBackgroundIsNotDark) {
    // A constant plane smooths to itself: no pixel is strictly darker.
    Plane p(9, 9, 128);
    std::vector<uint8_t> edges = GreyEdges(p);
    EXPECT_EQ(CountMarked(edges), 0);
    // The smoothed plane is written back into the caller's plane.
    Plane q(9, 9, 255);
    q.At(4, 4) = 0;
    std::vector<uint8_t> out(q.v.size());
    MarkEdgesGrey(q.v.data(), 9, 9, 0.1, out.data());
    EXPECT_GT(q.At(4, 4), 0);
    EXPECT_EQ(out[4 * 9 + 4], 255);
}

TEST(EdgeMap, GreyMatchesThePlainRulesForEveryFactor) {
    // Random content of sizes that leave rows outside the bands of eight rows
    // that the smoothing runs side by side; out-of-range factors are clamped.
    std::mt19937 rng(4242);
    struct Case {
        int width, height;
        double factor, sameAs;
    };
    const Case cases[] = {{37, 21, 0.1, 0.1}, {8, 8, 0.5, 0.5}, {13, 17, 0.0, 0.01},
                          {23, 9, 5.0, 0.99}, {64, 3, 0.1, 0.1}, {3, 40, 0.1, 0.1}};
    for (const Case &c : cases) {
        Plane p(c.width, c.height, 0);
        for (auto &v : p.v) v = static_cast<uint8_t>(rng() % 256);
        Plane copy = p;
        std::vector<uint8_t> edges(p.v.size());
        MarkEdgesGrey(copy.v.data(), c.width, c.height, c.factor, edges.data());
        std::vector<uint8_t> smoothed;
        std::vector<uint8_t> expected = PlainGreyEdges(p, c.sameAs, &smoothed);
        EXPECT_EQ(edges, expected) << c.width << "x" << c.height << " factor " << c.factor;
        EXPECT_EQ(copy.v, smoothed) << c.width << "x" << c.height << " factor " << c.factor;
    }
}

TEST(EdgeMap, FillBorder) {
    Plane p(5, 4, 7);
    EXPECT_EQ(FillBorder(p.v.data(), 5, 4, 1), 1);
    const std::vector<uint8_t> expected = {1, 1, 1, 1, 1, 1, 7, 7, 7, 1, 1, 7, 7, 7, 1, 1, 1, 1, 1, 1};
    EXPECT_EQ(p.v, expected);
    EXPECT_EQ(FillBorder(nullptr, 5, 4, 0), 0);
    Plane one(1, 1, 9);
    EXPECT_EQ(FillBorder(one.v.data(), 1, 1, 0), 1);
    EXPECT_EQ(one.v[0], 0);
}

TEST(EdgeMap, PageOnWhitePaperRingsBarsOnItsEdge) {
    // A bar 4 wide along the whole left edge (touching three sides of the
    // page) and one 3 wide along the right edge from row 5 down: each gets
    // its full ring of boundary pixels in the framed map, where page pixel
    // (x, y) is (x + 1, y + 1); the frame itself stays 0.
    const int w = 20, h = 12;
    for (int depth : {1, 8}) {
        // Grey paper a little darker than white does not turn dark by the frame.
        Plane p(w, h, depth == 1 ? 255 : 230);
        p.Fill(0, 0, 3, h - 1, depth == 1 ? 0 : 10);
        p.Fill(w - 3, 5, w - 1, h - 1, depth == 1 ? 0 : 10);
        const Plane before = p;
        std::vector<uint8_t> framed(static_cast<size_t>(w + 2) * (h + 2), 77);
        std::vector<uint8_t> edges(framed.size(), 77);
        MarkPageEdges(p.v.data(), w, h, depth, 0.1, framed.data(), edges.data());
        EXPECT_EQ(p.v, before.v) << depth;
        auto at = [&](int x, int y) { return edges[static_cast<size_t>(y + 1) * (w + 2) + (x + 1)]; };
        EXPECT_EQ(CountMarked(edges), (2 * 4 + 2 * h - 4) + (2 * 3 + 2 * 7 - 4)) << depth;
        for (int y = 0; y < h; ++y) {
            EXPECT_EQ(at(0, y), 255) << depth << " row " << y;
            EXPECT_EQ(at(3, y), 255) << depth << " row " << y;
        }
        for (int x = 0; x < 4; ++x) {
            EXPECT_EQ(at(x, 0), 255) << depth;
            EXPECT_EQ(at(x, h - 1), 255) << depth;
        }
        EXPECT_EQ(at(1, 5), 0) << depth;  // inside the bar
        for (int y = 5; y < h; ++y) EXPECT_EQ(at(w - 1, y), 255) << depth;
        for (int x = 0; x < w + 2; ++x) {
            EXPECT_EQ(edges[x], 0);
            EXPECT_EQ(edges[static_cast<size_t>(h + 1) * (w + 2) + x], 0);
        }
    }
}

TEST(EdgeMap, SmoothingStepOfATenthIsAnIntegerQuotient) {
    // The step n + 0.1 (v - n) in double precision, truncated, is
    // floor((9n + v) / 10) and (9n + v) * 6554 >> 16 for every pair of bytes;
    // the producer's smoothed two-pixel row gives it at its second pixel.
    double table[512];
    for (int i = 0; i < 512; ++i) table[i] = 0.1 * (i - 256);
    int wrong = 0;
    for (int n = 0; n < 256; ++n) {
        for (int v = 0; v < 256; ++v) {
            const int step = static_cast<int>(n + table[v - n + 256]);
            const int quotient = (9 * n + v) / 10;
            const int product = ((9 * n + v) * 6554) >> 16;
            uint8_t row[2] = {static_cast<uint8_t>(n), static_cast<uint8_t>(v)};
            uint8_t edges[2];
            MarkEdgesGrey(row, 2, 1, 0.1, edges);
            wrong += step != quotient || step != product || row[1] != step;
        }
    }
    EXPECT_EQ(wrong, 0);
}

TEST(EdgeMap, GreyMatchesThePlainRulesOnPlanesOfEverySize) {
    // The smoothing runs sixteen or thirty-two rows side by side in blocks of
    // sixteen columns: sizes around those steps, planes narrower than a
    // block, one row or one column. Content: noise, and dark blocks on a
    // light ground.
    std::mt19937 rng(1313);
    const int widths[] = {1, 2, 3, 15, 16, 17, 31, 32, 33, 50, 203};
    const int heights[] = {1, 2, 15, 16, 17, 32, 33, 48, 77};
    int compared = 0;
    for (int w : widths) {
        for (int h : heights) {
            for (int kind = 0; kind < 2; ++kind) {
                Plane p(w, h, 0);
                if (kind == 0) {
                    for (auto &v : p.v) v = static_cast<uint8_t>(rng() % 256);
                } else {
                    for (auto &v : p.v) v = static_cast<uint8_t>(180 + rng() % 60);
                    for (int k = 0; k < 6; ++k) {
                        const int x0 = static_cast<int>(rng() % w), y0 = static_cast<int>(rng() % h);
                        const int x1 = std::min(w - 1, x0 + static_cast<int>(rng() % 9));
                        const int y1 = std::min(h - 1, y0 + static_cast<int>(rng() % 30));
                        p.Fill(x0, y0, x1, y1, static_cast<uint8_t>(rng() % 90));
                    }
                }
                ExpectGreyAsPlain(p, std::to_string(w) + "x" + std::to_string(h) + " kind " + std::to_string(kind));
                ++compared;
            }
        }
    }
    EXPECT_EQ(compared, 11 * 9 * 2);
}

TEST(EdgeMap, GreyMatchesThePlainRulesOnRealPages) {
    // The location fixture page (zint symbols, blurred and scaled), and a
    // page with zint symbols turned by odd angles.
    const std::vector<TestPlane> pages = RealTestPages();
    ASSERT_EQ(pages.size(), 2u);
    for (const TestPlane &page : pages) {
        Plane p(page.width, page.height, 0);
        p.v = page.samples;
        std::vector<uint8_t> smoothed;
        EXPECT_GT(CountMarked(PlainGreyEdges(p, 0.1, &smoothed)), 1000);
        ExpectGreyAsPlain(p, std::to_string(p.width) + "x" + std::to_string(p.height));
    }
}

TEST(EdgeMap, EvenPaperMatchesThePlainRules) {
    // Where the smoothing comes to rest on even paper, blocks whose steps
    // would change nothing are filled instead of stepped: planes of even
    // paper (white, grey, and one whose rows each have a level of their own)
    // with dark bars and light patches in it, after which the smoothing rests
    // below the paper or comes down to it, and single pixels a level off the
    // paper here and there, at widths around the blocks of sixteen columns;
    // as planes and as pages (framed, and in the banded form).
    std::mt19937 rng(4242);
    const int widths[] = {64, 100, 161, 250};
    int compared = 0;
    for (int w : widths) {
        for (int kind = 0; kind < 3; ++kind) {
            const int h = 70 + 13 * kind;
            Plane p(w, h, kind == 0 ? 255 : 200);
            if (kind == 2) {
                for (int y = 0; y < h; ++y) p.Fill(0, y, w - 1, y, static_cast<uint8_t>(150 + (y * 7) % 100));
            }
            for (int k = 0; k < 5; ++k) {
                const int x0 = static_cast<int>(rng() % w), y0 = static_cast<int>(rng() % h);
                const int x1 = std::min(w - 1, x0 + 1 + static_cast<int>(rng() % 6));
                const int y1 = std::min(h - 1, y0 + static_cast<int>(rng() % 40));
                p.Fill(x0, y0, x1, y1, static_cast<uint8_t>(k % 2 == 0 ? rng() % 60 : 240 + rng() % 16));
            }
            for (int k = 0; k < 4; ++k) {
                uint8_t &v = p.At(static_cast<int>(rng() % w), static_cast<int>(rng() % h));
                v = static_cast<uint8_t>(v == 255 ? 254 : v + 1);
            }
            const std::string what = std::to_string(w) + "x" + std::to_string(h) + " kind " + std::to_string(kind);
            ExpectGreyAsPlain(p, what);
            TestPlane page;
            page.width = w;
            page.height = h;
            page.samples = p.v;
            ExpectPageAsPlain(page, what + " page");
            ++compared;
        }
    }
    EXPECT_EQ(compared, 4 * 3);
}

TEST(EdgeMap, PageFramedOnTheWayMatchesThePlainFrame) {
    // The grey page is framed band by band as the smoothing reaches it: on
    // random pages of awkward sizes (around the bands of sixteen and
    // thirty-two rows and the banded form's smallest page) and on real ones
    // the framed plane, its smoothing and the edge map are those of the page
    // framed first, and the banded form makes the same edge map.
    std::mt19937 rng(77);
    const int sizes[][2] = {{1, 1},   {1, 40},  {40, 1},  {14, 14}, {15, 31}, {30, 30}, {47, 61},
                            {101, 95}, {13, 32}, {16, 33}, {33, 34}, {64, 46}, {17, 62}, {50, 63},
                            {31, 64}, {120, 79}, {470, 115}, {21, 40}, {77, 44}, {49, 51}};
    for (const auto &size : sizes) {
        TestPlane page;
        page.width = size[0];
        page.height = size[1];
        page.samples.resize(static_cast<size_t>(page.width) * page.height);
        for (auto &v : page.samples) v = static_cast<uint8_t>(rng() % 4 == 0 ? rng() % 120 : 150 + rng() % 100);
        ExpectPageAsPlain(page, std::to_string(page.width) + "x" + std::to_string(page.height));
    }
    // Every height from the banded form's smallest page through two bands of
    // thirty-two and one of sixteen: each way of ending the page (a band of
    // sixteen, a short band in the edge map's last rows, single rows).
    for (int height = kBandedRows; height <= 2 * kBandedRows + 16; ++height) {
        TestPlane page;
        page.width = 37;
        page.height = height;
        page.samples.resize(static_cast<size_t>(page.width) * page.height);
        for (auto &v : page.samples) v = static_cast<uint8_t>(rng() % 4 == 0 ? rng() % 120 : 150 + rng() % 100);
        ExpectPageAsPlain(page, "37x" + std::to_string(height));
    }
    const TestPlane fixture = ReadPnm(FixturePath("location/page_grey.pgm"));
    ASSERT_GT(fixture.width, 0);
    ExpectPageAsPlain(fixture, "page_grey.pgm");
    TestPlane turned = WhitePage(613, 419);
    PlaceSymbol(turned, "c3", LoadZintDump(FixturePath("location/c3_ec2.txt")), 2, 6, 23, 300, 200);
    // A symbol cut by the page's edge, and grey paper.
    PlaceSymbol(turned, "c1", LoadZintDump(FixturePath("location/c1_ec0.txt")), 2, 6, 90, 600, 100);
    for (auto &v : turned.samples) v = static_cast<uint8_t>(v * 9 / 10);
    ExpectPageAsPlain(turned, "turned symbols");
}

TEST(EdgeMap, TwoLevelMatchesThePlainRuleOnPlanesOfEverySizeAndARealPage) {
    // 4c - up - down - left - right < 0, one pixel at a time, against the
    // producer with both vector widths: random two-level and grey planes of
    // sizes around the pieces of eight and sixteen, and the two-level
    // location fixture page.
    auto plain = [](const Plane &p) {
        std::vector<uint8_t> edges(p.v.size(), 0);
        for (int y = 1; y + 1 < p.height; ++y) {
            for (int x = 1; x + 1 < p.width; ++x) {
                const size_t i = static_cast<size_t>(y) * p.width + x;
                const int sum = 4 * p.v[i] - p.v[i - 1] - p.v[i + 1] - p.v[i - p.width] - p.v[i + p.width];
                edges[i] = sum < 0 ? 255 : 0;
            }
        }
        return edges;
    };
    std::vector<Plane> planes;
    std::mt19937 rng(808);
    for (int w : {1, 2, 3, 9, 10, 17, 18, 33, 50}) {
        for (int h : {1, 3, 20}) {
            for (int kind = 0; kind < 2; ++kind) {
                Plane p(w, h, 0);
                for (auto &v : p.v) v = static_cast<uint8_t>(kind == 0 ? (rng() % 3 == 0 ? 0 : 255) : rng() % 256);
                planes.push_back(p);
            }
        }
    }
    const TestPlane page = ReadPnm(FixturePath("location/page_twolevel.pbm"));
    ASSERT_GT(page.width, 0);
    Plane real(page.width, page.height, 0);
    real.v = page.samples;
    planes.push_back(real);
    for (const Plane &p : planes) {
        const std::vector<uint8_t> expected = plain(p);
        for (int narrow = 0; narrow < 2; ++narrow) {
            std::unique_ptr<NarrowVectorsForTesting> sixteen;
            if (narrow) sixteen = std::make_unique<NarrowVectorsForTesting>();
            EXPECT_EQ(TwoLevelEdges(p), expected) << p.width << "x" << p.height << (narrow ? ", narrow" : "");
        }
    }
    EXPECT_GT(CountMarked(plain(real)), 1000);
}
