// The scan-line reader's units on synthetic inputs: the local threshold and
// the edges of a line, the start and stop pattern test, the following of
// edges, the codeword lookup by pair sums, the row indicator vote (checked
// against the grid reader's level vote on zint symbols) and the cell vote.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "codewords/codeword_table.h"
#include "codewords/codewords.h"
#include "scanlines/scanline_planes.h"
#include "scanlines/scanlines.h"
#include "support/stage_contracts.h"
#include "support/test_images.h"

namespace {

// The eight widths of a table pattern in pixels: module m, bars wider and
// spaces narrower by spread pixels (ink spread or blur at a low threshold).
std::vector<float> PatternWidths(int32_t pattern, int count, float m, float spread) {
    std::vector<float> w(static_cast<size_t>(count));
    for (int i = count - 1; i >= 0; --i, pattern /= 10) w[i] = static_cast<float>(pattern % 10) * m;
    for (int i = 0; i < count; ++i) w[i] += i % 2 == 0 ? spread : -spread;
    return w;
}

TEST(DecodeRuns, EveryPatternOfEveryClusterUnderInkSpread) {
    struct Condition {
        float module;
        float spread;
    };
    const Condition conditions[] = {{1.0f, 0.0f}, {1.3f, 0.4f}, {1.6f, -0.5f}, {3.0f, 1.2f}};
    for (const Condition &c : conditions) {
        for (int32_t k = 0; k < 3; ++k) {
            for (int32_t v = 0; v < 929; ++v) {
                const std::vector<float> w = PatternWidths(CodewordTable[k][v], 8, c.module, c.spread);
                const ReadCodeword r = DecodeRuns(w.data(), -1);
                ASSERT_TRUE(r.exact) << "cluster " << k << " value " << v << " module " << c.module;
                ASSERT_EQ(r.value, v);
                ASSERT_EQ(r.cluster, k);
            }
        }
    }
}

TEST(DecodeRuns, NearestPatternOnlyWithinTheWantedCluster) {
    // One edge moved by half a module: the pair sums on both sides of it
    // round either way. Within its own cluster the nearest pattern is the
    // original one whenever no other lies as near.
    std::mt19937 rng(17u);
    int nearest = 0, right = 0;
    for (int trial = 0; trial < 300; ++trial) {
        const int32_t k = static_cast<int32_t>(rng() % 3), v = static_cast<int32_t>(rng() % 929);
        std::vector<float> w = PatternWidths(CodewordTable[k][v], 8, 2.0f, 0.0f);
        const int edge = 1 + static_cast<int>(rng() % 6);
        w[edge - 1] += 1.0f;
        w[edge] -= 1.0f;
        if (w[edge] <= 0) continue;
        const ReadCodeword r = DecodeRuns(w.data(), k);
        if (r.exact || r.value < 0) continue;
        ++nearest;
        EXPECT_EQ(r.cluster, k);
        right += r.value == v;
        // Without a wanted cluster there is no nearest reading.
        EXPECT_EQ(DecodeRuns(w.data(), -1).value, -1);
    }
    EXPECT_GT(nearest, 30);
    EXPECT_GT(right, nearest * 8 / 10);
}

// Small prints enlarged by nearest neighbour: every pattern of every cluster
// at modules of 1.1 to 1.5 pixels, its edges at whole pixels from several
// phases. Read in its row's cluster, most patterns give themselves and few
// give another (the error correction takes those); at 1.1 pixels, where a
// one-pixel error is nearly a module, half of them (a third by the pair
// sums alone).
TEST(DecodeRuns, SmallPrintEdgesAtWholePixels) {
    struct Case {
        float module;
        double leastRight;  // fractions of the patterns read
        double mostWrong;
    };
    const Case cases[] = {{1.1f, 0.45, 0.25}, {1.25f, 0.9, 0.04}, {1.4f, 0.95, 0.02}, {1.5f, 0.99, 0.005}};
    for (const Case &c : cases) {
        const float module = c.module;
        int right = 0, wrong = 0, none = 0;
        for (const float phase : {0.0f, 0.35f, 0.7f}) {
            for (int32_t k = 0; k < 3; ++k) {
                for (int32_t v = 0; v < 929; ++v) {
                    int32_t widths[8];
                    for (int j = 7, p = CodewordTable[k][v]; j >= 0; --j, p /= 10) widths[j] = p % 10;
                    float w[8], previous = 0;
                    int32_t boundary = 0;
                    for (int i = 0; i < 8; ++i) {
                        boundary += widths[i];
                        const float edge = std::floor(phase + module * static_cast<float>(boundary));
                        w[i] = edge - previous;
                        previous = edge;
                    }
                    const ReadCodeword r = DecodeRuns(w, k);
                    if (r.value < 0) ++none;
                    else if (r.value == v && r.cluster == k) ++right;
                    else ++wrong;
                }
            }
        }
        const double all = right + wrong + none;
        EXPECT_GE(right, c.leastRight * all) << module;
        EXPECT_LE(wrong, c.mostWrong * all) << module;
        std::printf("module %.2f: %d right, %d wrong, %d not read\n", module, right, wrong, none);
    }
}

// The lookup by pair sums against a plain search of the codeword table:
// the exact reading by the six rounded sums over all three clusters (on a
// small print only when its boundaries fit the edges, else the pattern that
// fits them clearly best), else the nearest pattern of the wanted cluster
// if clearly the nearest. Random run widths, near and far from every
// pattern, of modules about 2 pixels and about 1.2.
TEST(DecodeRuns, MatchesAPlainSearchOfTheTable) {
    auto plain = [](const float *w, int32_t wantCluster) {
        ReadCodeword result;
        float total = 0;
        for (int i = 0; i < 8; ++i) {
            if (!(w[i] > 0)) return result;
            total += w[i];
        }
        float sums[7];
        int32_t rounded[7];
        for (int i = 0; i < 7; ++i) {
            sums[i] = (w[i] + w[i + 1]) * 17.0f / total;
            rounded[i] = static_cast<int32_t>(std::lround(sums[i]));
        }
        auto pairSum = [](int32_t k, int32_t v, int i) {
            int32_t widths[8];
            for (int j = 7, p = CodewordTable[k][v]; j >= 0; --j, p /= 10) widths[j] = p % 10;
            return widths[i] + widths[i + 1];
        };
        for (int32_t k = 0; k < 3 && result.value < 0; ++k) {
            for (int32_t v = 0; v < 929; ++v) {
                bool same = true;
                for (int i = 0; i < 6 && same; ++i) same = pairSum(k, v, i) == rounded[i];
                if (same) {
                    result.value = v;
                    result.cluster = k;
                    result.exact = true;
                    break;
                }
            }
        }
        // A small print (modules under 2 pixels): the pattern stands when
        // all nine edges lie within a band of 1.1 pixels from its module
        // boundaries (the module within 5%, in steps of 1.25%); else the
        // pattern (of the wanted cluster, or of any) with the narrowest band
        // when that is at most 1.1 and 0.2 narrower than any other's, of
        // those whose pair sums differ by at most 7 (1 / module + 0.1).
        if (total < 34.0f && wantCluster <= 2) {
            const float module = total / 17.0f;
            auto band = [&](int32_t k, int32_t v) {
                int32_t widths[8];
                for (int j = 7, p = CodewordTable[k][v]; j >= 0; --j, p /= 10) widths[j] = p % 10;
                float best = 1e9f;
                for (int step = -4; step <= 4; ++step) {
                    const float m = module * (1.0f + 0.0125f * static_cast<float>(step));
                    float edge = 0, boundary = 0, low = 0, high = 0;
                    for (int i = 0; i < 8; ++i) {
                        edge += w[i];
                        boundary += static_cast<float>(widths[i]);
                        low = std::min(low, edge - m * boundary);
                        high = std::max(high, edge - m * boundary);
                    }
                    best = std::min(best, high - low);
                }
                return best;
            };
            if (result.value >= 0 && band(result.cluster, result.value) <= 1.1f) return result;
            float best = 1e9f, second = 1e9f;
            ReadCodeword fitted;
            for (int32_t k = 0; k < 3; ++k) {
                if (wantCluster >= 0 && k != wantCluster) continue;
                for (int32_t v = 0; v < 929; ++v) {
                    float d = 0;
                    for (int i = 0; i < 7; ++i) d += std::fabs(sums[i] - static_cast<float>(pairSum(k, v, i)));
                    if (d > 7.0f * (1.0f / module + 0.1f)) continue;
                    const float b = band(k, v);
                    if (b < best) {
                        second = best;
                        best = b;
                        fitted.value = v;
                        fitted.cluster = k;
                    } else if (b < second) {
                        second = b;
                    }
                }
            }
            if (best <= 1.1f && second - best >= 0.2f) return fitted;
        }
        if (result.value >= 0) return result;
        if (wantCluster < 0 || wantCluster > 2) return result;
        float best = 1e9f, second = 1e9f;
        int32_t bestValue = -1;
        for (int32_t v = 0; v < 929; ++v) {
            float d = 0;
            for (int i = 0; i < 7; ++i) d += std::fabs(sums[i] - static_cast<float>(pairSum(wantCluster, v, i)));
            if (d < best) {
                second = best;
                best = d;
                bestValue = v;
            } else if (d < second) {
                second = d;
            }
        }
        if (best > 2.5f || second - best < 0.25f) return result;
        result.value = bestValue;
        result.cluster = wantCluster;
        return result;
    };
    std::mt19937 rng(2787u);
    std::uniform_real_distribution<float> jitter(-0.6f, 0.6f);
    for (int trial = 0; trial < 800; ++trial) {
        const int32_t k = static_cast<int32_t>(rng() % 3), v = static_cast<int32_t>(rng() % 929);
        std::vector<float> w = PatternWidths(CodewordTable[k][v], 8, 2.0f, 0.0f);
        if (trial >= 600) {
            // Modules of 1.1 to 1.5 pixels, each edge at a whole pixel (as
            // nearest neighbour puts it), now and then one edge a pixel off.
            const float module = 1.1f + static_cast<float>(rng() % 5) / 10.0f;
            const float phase = static_cast<float>(rng() % 10) / 10.0f;
            float boundary = 0, previous = 0;
            for (float &x : w) {
                boundary += x / 2.0f;
                const float edge = std::floor(phase + module * boundary);
                x = edge - previous;
                previous = edge;
            }
            if (trial % 4 == 0) w[trial % 7] += 1.0f;
        } else if (trial % 3 != 0) {
            for (float &x : w) x += jitter(rng);
        } else {
            for (float &x : w) x = 0.5f + static_cast<float>(rng() % 120) / 10.0f;
        }
        if (trial % 50 == 0) w[trial % 8] = 0;
        for (int32_t want : {-1, 0, 1, 2}) {
            const ReadCodeword got = DecodeRuns(w.data(), want);
            const ReadCodeword expected = plain(w.data(), want);
            ASSERT_EQ(got.value, expected.value) << trial;
            ASSERT_EQ(got.cluster, expected.cluster) << trial;
            ASSERT_EQ(got.exact, expected.exact) << trial;
        }
    }
}

// A codeword whose module changes evenly by change along its 17 modules
// (module m0 (1 + change s / 17) at module s): its nine edges.
std::vector<float> BentEdges(int32_t pattern, float m0, float change, float at) {
    int32_t widths[8];
    for (int j = 7; j >= 0; --j, pattern /= 10) widths[j] = pattern % 10;
    std::vector<float> p(9, at);
    int32_t s = 0;
    for (int i = 0; i < 8; ++i) {
        s += widths[i];
        const float fs = static_cast<float>(s);
        p[i + 1] = at + m0 * (fs + change * fs * fs / 34.0f);
    }
    return p;
}

// Patterns whose module changes by a quarter within them (a codeword beside
// the edge of a label round a bottle): the pair sums normalised to the
// codeword's width misread or miss many; moved to even modules first, every
// one reads as itself.
TEST(DecodeBentRuns, ModuleChangingWithinTheCodeword) {
    for (const float change : {-0.4f, 0.4f}) {
        int plainRight = 0;
        for (int32_t k = 0; k < 3; ++k) {
            for (int32_t v = 0; v < 929; ++v) {
                const std::vector<float> p = BentEdges(CodewordTable[k][v], 2.5f, change, 10.0f);
                const ReadCodeword r = DecodeBentRuns(p.data(), change, -1);
                ASSERT_TRUE(r.exact) << "cluster " << k << " value " << v << " change " << change;
                ASSERT_EQ(r.value, v);
                ASSERT_EQ(r.cluster, k);
                float w[8];
                for (int i = 0; i < 8; ++i) w[i] = p[i + 1] - p[i];
                const ReadCodeword plain = DecodeRuns(w, -1);
                plainRight += plain.value == v && plain.cluster == k;
            }
        }
        EXPECT_LT(plainRight, 3 * 929 * 9 / 10) << change;
    }
}

// One row of a 6-column symbol wrapped round a cylinder (the module 3 cos t
// pixels at angle t, 70 degrees at the sides): start pattern, indicators,
// codewords and stop pattern along one line. Followed from either pattern,
// every codeword reads as itself in its slot; a codeword whose edges are
// lost is stepped over and the next one read where it lies.
TEST(FollowCodewords, ModuleNarrowingTowardsBothSides) {
    const int32_t cluster = 1, columns = 6;
    std::vector<int32_t> values = {33, 101, 202, 303, 404, 505, 606, 35};  // indicator, data, indicator
    std::vector<int32_t> widths = {8, 1, 1, 1, 1, 1, 1, 3};  // the start pattern
    for (int32_t v : values) {
        int32_t w[8];
        for (int j = 7, p = CodewordTable[cluster][v]; j >= 0; --j, p /= 10) w[j] = p % 10;
        widths.insert(widths.end(), w, w + 8);
    }
    for (int32_t w : {7, 1, 1, 3, 1, 1, 1, 2, 1}) widths.push_back(w);
    const double modules = 17.0 * (columns + 4) + 1, radius = modules / (140.0 * 3.14159265 / 180.0);
    const double shift = 20.0 + 3.0 * radius * std::sin(70.0 * 3.14159265 / 180.0);
    // A module boundary at s modules from the left lies at 3 R sin(t).
    auto at = [&](double s) { return static_cast<float>(shift + 3.0 * radius * std::sin((s - modules / 2) / radius)); };
    LineEdges line;
    line.firstDark = true;
    double s = 0;
    line.edges.push_back(at(0));
    for (int32_t w : widths) {
        s += w;
        line.edges.push_back(at(s));
    }
    // The start pattern's inner edge and module, the stop pattern's.
    const float startInner = line.edges[8], startModule = (line.edges[8] - line.edges[0]) / 17.0f;
    const size_t n = line.edges.size();
    const float stopInner = line.edges[n - 10], stopModule = (line.edges[n - 1] - line.edges[n - 10]) / 18.0f;

    for (const bool forward : {true, false}) {
        std::vector<FollowedCodeword> read;
        FollowCodewords(line, forward ? startInner : stopInner, forward ? startModule : stopModule, forward,
                        columns + 2, cluster, &read);
        ASSERT_EQ(read.size(), values.size()) << forward;
        for (const FollowedCodeword &f : read) {
            const size_t index = forward ? f.slot : values.size() - 1 - f.slot;
            EXPECT_EQ(f.cw.value, values[index]) << forward << " slot " << f.slot;
            EXPECT_TRUE(f.cw.exact);
        }
    }
    // The third data codeword's inner edges lost (a blot): its bars merge.
    LineEdges blotted = line;
    const size_t third = 8 + 3 * 8;
    blotted.edges.erase(blotted.edges.begin() + third + 2, blotted.edges.begin() + third + 6);
    std::vector<FollowedCodeword> read;
    FollowCodewords(blotted, startInner, startModule, true, columns + 2, cluster, &read);
    ASSERT_EQ(read.size(), values.size() - 1);
    for (const FollowedCodeword &f : read) {
        EXPECT_NE(f.slot, 3);
        EXPECT_EQ(f.cw.value, values[f.slot]) << "slot " << f.slot;
    }
}

TEST(StartStopPatterns, MatchByRunRatios) {
    struct Case {
        int32_t pattern;
        int count;
        float module;
        float spread;
        bool start;
        bool stop;
    };
    const Case cases[] = {
        {81111113, 8, 1.0f, 0.0f, true, false},   {81111113, 8, 1.2f, 0.4f, true, false},
        {81111113, 8, 2.5f, -0.8f, true, false},  {711311121, 9, 1.0f, 0.0f, false, true},
        {711311121, 9, 1.4f, 0.45f, false, true}, {711311121, 9, 3.0f, -1.0f, false, true},
        {31111136, 8, 2.0f, 0.0f, false, false},  {51111113, 8, 2.0f, 0.0f, false, false},
        {711311131, 9, 2.0f, 0.0f, false, false},
    };
    for (const Case &c : cases) {
        const std::vector<float> w = PatternWidths(c.pattern, c.count, c.module, c.spread);
        std::vector<float> nine = w;
        nine.resize(9, c.module);
        EXPECT_EQ(MatchesStart(w.data()), c.start) << c.pattern << " at " << c.module;
        EXPECT_EQ(MatchesStop(nine.data()), c.stop) << c.pattern << " at " << c.module;
    }
    // Small prints enlarged by nearest neighbour: the patterns' runs in whole
    // pixels, modules of 1.1 pixels (a one-module run of two pixels puts a
    // pair sum nearly a module off), and runs no pattern's edges fit.
    struct Pixels {
        float w[9];
        bool start;
        bool stop;
    };
    const Pixels pixels[] = {
        {{8, 1, 2, 1, 1, 1, 1, 3, 1}, true, false},  // 8 1 1 1 1 1 1 3 at 1.1
        {{8, 2, 1, 1, 1, 1, 1, 3, 1}, true, false},
        {{7, 1, 1, 4, 1, 1, 1, 2, 1}, false, true},  // 7 1 1 3 1 1 1 2 1 at 1.1
        {{7, 1, 2, 3, 1, 1, 1, 2, 1}, false, true},
        {{9, 2, 1, 4, 1, 2, 1, 2, 2}, false, true},  // at 1.3
        {{8, 2, 2, 1, 1, 1, 1, 3, 1}, false, false},
        {{7, 1, 1, 5, 1, 1, 1, 2, 1}, false, false},
    };
    for (const Pixels &c : pixels) {
        EXPECT_EQ(MatchesStart(c.w), c.start) << c.w[0] << " " << c.w[1] << " " << c.w[2];
        EXPECT_EQ(MatchesStop(c.w), c.stop) << c.w[0] << " " << c.w[1] << " " << c.w[2];
    }
}

// Patterns beside the edge of a label round a bottle: the module growing
// from the outer edge inwards by half within the pattern (the start read
// from its outer edge on, the stop towards it). The plain test refuses
// them; the bent test takes them, and not the wrong patterns the plain test
// refuses.
TEST(StartStopPatterns, BentPatternsPassOnlyTheBentTest) {
    auto bent = [](const char *runs, float m0, float change, bool towardsOuter) {
        std::vector<int32_t> modules;
        for (const char *c = runs; *c != 0; ++c) modules.push_back(*c - '0');
        if (towardsOuter) std::reverse(modules.begin(), modules.end());
        float total = 0;
        for (int32_t m : modules) total += static_cast<float>(m);
        std::vector<float> w;
        float s = 0, previous = 0;
        for (int32_t m : modules) {
            s += static_cast<float>(m);
            const float x = m0 * (s + change * s * s / (2.0f * total));
            w.push_back(x - previous);
            previous = x;
        }
        if (towardsOuter) std::reverse(w.begin(), w.end());
        return w;
    };
    for (const float m0 : {1.3f, 2.0f, 3.0f}) {
        const std::vector<float> start = bent("81111113", m0, 0.5f, false);
        EXPECT_FALSE(MatchesStart(start.data())) << m0;
        EXPECT_TRUE(MatchesBentStart(start.data())) << m0;
        // The stop pattern read left to right, its module shrinking towards
        // its outer edge.
        const std::vector<float> stop = bent("711311121", m0, 0.5f, true);
        EXPECT_FALSE(MatchesStop(stop.data())) << m0;
        EXPECT_TRUE(MatchesBentStop(stop.data())) << m0;
        for (const char *other : {"31111136", "51111113", "62111113"}) {
            const std::vector<float> w = bent(other, m0, 0.0f, false);
            EXPECT_FALSE(MatchesBentStart(w.data())) << other << " at " << m0;
        }
        const std::vector<float> wrongStop = bent("711311131", m0, 0.0f, true);
        EXPECT_FALSE(MatchesBentStop(wrongStop.data())) << m0;
    }
}

TEST(LocalThreshold, EdgesOfThinBarsUnderUnevenLight) {
    // Bars of 1.5 pixels every 3 pixels on paper lit from 250 down to 90
    // across the plane, the bars at 35% of the paper's level. Every edge
    // lies within a third of a pixel of where the bars begin and end.
    TestPlane plane;
    plane.width = 240;
    plane.height = 24;
    plane.samples.resize(static_cast<size_t>(plane.width) * plane.height);
    const double first = 20.0, pitch = 3.0, bar = 1.5;
    for (int y = 0; y < plane.height; ++y) {
        for (int x = 0; x < plane.width; ++x) {
            const double paper = 250.0 - 160.0 * x / plane.width;
            double dark = 0;  // share of the pixel covered by a bar
            for (int b = 0; b < 66; ++b) {
                const double a = first + b * pitch, e = a + bar;
                dark += std::max(0.0, std::min<double>(e, x + 1) - std::max<double>(a, x));
            }
            plane.At(x, y) = static_cast<uint8_t>(std::lround(paper * (1.0 - 0.65 * dark)));
        }
    }
    GrayImage image = plane.View();
    ThresholdMap map;
    ASSERT_TRUE(BuildThresholdMap(&image, &map));
    LineEdges line;
    SampleLineEdges(&image, map, 0, 12, static_cast<float>(plane.width - 1), 12, &line);
    ASSERT_EQ(line.edges.size(), 132u);
    EXPECT_TRUE(line.firstDark);
    for (size_t i = 0; i < line.edges.size(); ++i) {
        // A sample stands for its pixel's centre: edges shift by half a pixel.
        const double expected = first + (i / 2) * pitch + (i % 2) * bar - 0.5;
        EXPECT_NEAR(line.edges[i], expected, 0.34) << "edge " << i;
    }
    // The quick search's threshold from the row alone finds the same edges.
    LineEdges row;
    SampleRowEdges(&image, 12, &row);
    ASSERT_EQ(row.edges.size(), line.edges.size());
    EXPECT_TRUE(row.firstDark);
    for (size_t i = 0; i < row.edges.size(); ++i) EXPECT_NEAR(row.edges[i], line.edges[i], 0.1) << "edge " << i;
    // Read right to left, the same edges from the other end.
    LineEdges back;
    SampleLineEdges(&image, map, static_cast<float>(plane.width - 1), 12, 0, 12, &back);
    ASSERT_EQ(back.edges.size(), line.edges.size());
    EXPECT_TRUE(back.firstDark);
    for (size_t i = 0; i < back.edges.size(); ++i)
        EXPECT_NEAR(back.edges[i], plane.width - 1 - line.edges[line.edges.size() - 1 - i], 0.01);
}

TEST(LocalThreshold, PlainPaperHasNoDarkSample) {
    TestPlane plane;
    plane.width = 100;
    plane.height = 50;
    plane.samples.resize(static_cast<size_t>(plane.width) * plane.height);
    for (int y = 0; y < plane.height; ++y)
        for (int x = 0; x < plane.width; ++x) plane.At(x, y) = static_cast<uint8_t>(120 + (x * 7 + y * 3) % 11);
    GrayImage image = plane.View();
    ThresholdMap map;
    ASSERT_TRUE(BuildThresholdMap(&image, &map));
    LineEdges line;
    SampleLineEdges(&image, map, 0, 25, 99, 25, &line);
    EXPECT_TRUE(line.edges.empty());
    SampleRowEdges(&image, 25, &line);
    EXPECT_TRUE(line.edges.empty());
    GrayImage empty{nullptr, 0, 0, 8};
    EXPECT_FALSE(BuildThresholdMap(&empty, &map));
}

// A line whose ends are infinite, not a number or far beyond any plane has
// no samples (its positions cannot become pixel indices). The plane is the
// fuzz find where the reader asked for a line between two edges at the same
// place (an infinite slope); its decode gives nothing, and the sanitizer
// build sees no conversion out of range.
TEST(LocalThreshold, LinesWithEndsOutOfReachHaveNoEdges) {
    TestPlane plane = ReadPnm(FixturePath("scanlines/zero_width_line.pgm"));
    ASSERT_EQ(plane.width, 113);
    ASSERT_EQ(plane.height, 16);
    GrayImage image = plane.View();
    ThresholdMap map;
    ASSERT_TRUE(BuildThresholdMap(&image, &map));
    const float inf = INFINITY, nan = NAN;
    const float ends[][4] = {{0, 5, 100, -inf}, {0, inf, 100, 5}, {-inf, 5, 100, 5}, {0, 5, nan, 5},
                             {0, 5, 3e9f, 5},   {0, -3e9f, 100, 5}};
    for (const auto &e : ends) {
        LineEdges line;
        line.edges.push_back(1.0f);
        SampleLineEdges(&image, map, e[0], e[1], e[2], e[3], &line);
        EXPECT_TRUE(line.edges.empty()) << e[0] << " " << e[1] << " " << e[2] << " " << e[3];
    }
    // The same plane's lines within reach still have their edges.
    LineEdges line;
    SampleLineEdges(&image, map, 0, 5, 112, 5, &line);
    EXPECT_FALSE(line.edges.empty());
    SymbolCandidate record{};
    uint8_t text[kTextBufferSize] = {};
    NxBarcodeInfo output{};
    output.data = text;
    DecodeSymbol(&image, &record, &output);
    EXPECT_EQ(output.length, 0);
}

// The quick search's row edges against the plain form, sample by sample:
// identical edges (to the bit) and first edge direction, on random rows
// (noise, two-level stripes, plain paper with marks far apart, lengths
// around the sixteen-sample blocks and long rows) and on every row of real
// symbol planes.
TEST(LocalThreshold, RowEdgesMatchThePlainForm) {
    auto expectSame = [](const TestPlane &plane, const char *what) {
        TestPlane copy = plane;
        GrayImage image = copy.View();
        LineEdges fast, plain;
        for (int32_t y = -1; y <= plane.height; ++y) {
            SampleRowEdges(&image, y, &fast);
            SampleRowEdgesPlain(&image, y, &plain);
            ASSERT_EQ(fast.firstDark, plain.firstDark) << what << " row " << y;
            ASSERT_EQ(fast.edges, plain.edges) << what << " row " << y;
        }
    };
    std::mt19937 rng(3508u);
    for (int trial = 0; trial < 200; ++trial) {
        TestPlane plane;
        plane.width = 1 + static_cast<int>(rng() % (trial % 2 == 0 ? 90 : 400));
        plane.height = 3;
        plane.samples.resize(static_cast<size_t>(plane.width) * plane.height);
        const int kind = trial % 3;
        int stripe = 0, left = 0;
        for (uint8_t &v : plane.samples) {
            if (kind == 0) v = static_cast<uint8_t>(rng() % 256);
            if (kind == 1) {
                if (left-- <= 0) {
                    stripe ^= 1;
                    left = static_cast<int>(rng() % 9);
                }
                v = static_cast<uint8_t>(stripe ? 20 + rng() % 40 : 200 + rng() % 56);
            }
            // Marks far apart: segments without contrast between them take
            // the level of the nearer marked side, or none.
            if (kind == 2) v = rng() % 90 == 0 ? static_cast<uint8_t>(rng() % 120) : static_cast<uint8_t>(230 + rng() % 26);
        }
        expectSame(plane, "random");
    }
    TestPlane symbol = RenderScaled(ScanlineDump("c6_ec4"), 1.3, 4, 6);
    expectSame(symbol, "c6_ec4");
    DrawStroke(symbol, 0, 0, symbol.width, symbol.height, 2.5);
    expectSame(symbol, "c6_ec4 with a stroke");
    expectSame(TurnQuarters(RenderScaled(ScanlineDump("c4_ec3"), 2.2, 5, 3), 1), "c4_ec3 turned");
}

TEST(FollowEdges, FollowsADriftingEdgeAcrossAGap) {
    // An edge x = 100 + 0.25 y on lines 0..79 without lines 30..39, a short
    // second edge, and scattered hits; the long edge comes first.
    std::vector<PatternHit> hits;
    for (int y = 0; y < 80; ++y)
        if (y < 30 || y >= 40) hits.push_back({static_cast<float>(y), 100.0f + 0.25f * y + (y % 3 - 1) * 0.3f, 0, 2});
    for (int y = 10; y < 16; ++y) hits.push_back({static_cast<float>(y), 300.0f, 0, 2});
    std::mt19937 rng(5u);
    for (int i = 0; i < 30; ++i)
        hits.push_back({static_cast<float>(rng() % 80), static_cast<float>(150 + rng() % 120), 0, 2});
    const std::vector<FollowedEdge> edges = FollowEdges(hits, 12.0f, 3);
    ASSERT_GE(edges.size(), 2u);
    EXPECT_EQ(edges[0].hits.size(), 70u);
    EXPECT_NEAR(edges[0].a, 100.0, 0.5);
    EXPECT_NEAR(edges[0].b, 0.25, 0.01);
    EXPECT_EQ(edges[0].yFirst, 0.0f);
    EXPECT_EQ(edges[0].yLast, 79.0f);
    EXPECT_EQ(edges[1].hits.size(), 6u);
    EXPECT_NEAR(edges[1].At(12), 300.0, 0.01);
    // Gaps longer than maxGap split the edge.
    EXPECT_EQ(FollowEdges(hits, 8.0f, 3)[0].hits.size(), 40u);
}

TEST(RowIndicators, VoteTheLayoutOfZintSymbolsAsTheLevelVoteDoes) {
    for (const char *name : {"c4_ec3", "c6_ec4", "c30_ec5", "c3_ec2_binary"}) {
        const ModulePatterns mp = PatternsFromModules(ScanlineDump(name));
        ASSERT_GT(mp.grid.rows, 0) << name;
        SymbolGrid grid = mp.grid;
        ASSERT_EQ(VoteEcLevel(&grid, mp.patterns.data()), 1) << name;
        LayoutVotes votes;
        for (int32_t r = 0; r < grid.rows; ++r) {
            const int32_t k = r % 3;
            for (const bool left : {true, false}) {
                const int32_t column = left ? 1 : grid.columns - 2;
                const int32_t pattern = mp.patterns[static_cast<size_t>(r) * grid.columns + column];
                int32_t value = -1;
                for (int32_t v = 0; v < 929; ++v)
                    if (CodewordTable[k][v] == pattern) value = v;
                ASSERT_GE(value, 0) << name << " row " << r;
                EXPECT_EQ(IndicatorRow(value, k), r) << name;
                VoteIndicator(value, k, left, &votes);
            }
        }
        SymbolLayout layout;
        ASSERT_TRUE(LayoutFromVotes(votes, &layout)) << name;
        EXPECT_EQ(layout.rows, grid.rows) << name;
        EXPECT_EQ(layout.dataColumns, grid.columns - 4) << name;
        EXPECT_EQ(layout.ecLevel, grid.ecLevel) << name;
    }
}

TEST(RowIndicators, NoLayoutWithoutAClearVote) {
    LayoutVotes votes;
    SymbolLayout layout;
    EXPECT_FALSE(LayoutFromVotes(votes, &layout));
    VoteIndicator(3, 0, true, &votes);   // (rows - 1) / 3 = 3
    VoteIndicator(7, 1, true, &votes);   // level 2, (rows - 1) mod 3 = 1
    VoteIndicator(4, 2, true, &votes);   // 5 data columns
    ASSERT_TRUE(LayoutFromVotes(votes, &layout));
    EXPECT_EQ(layout.rows, 11);
    EXPECT_EQ(layout.ecLevel, 2);
    EXPECT_EQ(layout.dataColumns, 5);
    VoteIndicator(5, 0, false, &votes);  // a tie on the columns
    EXPECT_FALSE(LayoutFromVotes(votes, &layout));
}

TEST(CellVotes, WinnerNeedsMoreWeightThanAnyOtherAndAnExactReading) {
    CellVotes cells(2, 3);
    cells.Add(0, 0, 17, 2);
    cells.Add(0, 1, 17, 2);
    cells.Add(0, 1, 18, 1);
    cells.Add(0, 2, 17, 1);
    cells.Add(0, 2, 18, 1);
    cells.Add(1, 0, 5, 1);
    cells.Add(1, 0, 5, 1);
    cells.Add(1, 0, 6, 2);
    cells.Add(2, 0, 5, 9);    // outside: ignored
    cells.Add(1, 1, 929, 9);  // not a codeword: ignored
    cells.Add(1, 2, 300, 1);  // one nearest reading alone is no winner
    EXPECT_EQ(cells.Winner(0, 0), 17);
    EXPECT_EQ(cells.Winner(0, 1), 17);
    EXPECT_EQ(cells.Winner(0, 2), -1);
    EXPECT_EQ(cells.Winner(1, 0), -1);
    EXPECT_EQ(cells.Winner(1, 1), -1);
    EXPECT_EQ(cells.Winner(1, 2), -1);
    EXPECT_EQ(cells.Winner(5, 5), -1);
}

}  // namespace
