/*
 * Builds what the reading tests compare against and feed in. ExpectedPatterns derives the wanted
 * pattern matrix straight from a dump's modules, without calling the reader under test. The
 * picture helpers work on 8-bit samples where 255 is white: TurnPlane and Blur return a new plane,
 * while AddNoise and FadeContrast change theirs in place. No state outlives a call, so equal
 * arguments give equal planes.
 */
#include "reading/symbol_planes.h"

#include <algorithm>
#include <cctype>
#include <cmath>

ExpectedGrid ExpectedPatterns(const ModuleMatrix &modules, bool truncated) {
    ExpectedGrid grid;
    grid.rows = modules.height;
    // Each column takes 17 modules, and one module is left over at the right. In a full symbol it
    // belongs to the 18-module stop pattern: width 137 gives 8 columns. In a truncated one it is a
    // column of its own: width 86 gives 5 + 1 = 6.
    grid.columns = truncated ? (modules.width - 1) / 17 + 1 : (modules.width - 1) / 17;
    grid.patterns.assign(static_cast<size_t>(grid.rows) * grid.columns, 0);
    for (int r = 0; r < grid.rows; ++r) {
        for (int c = 0; c < grid.columns; ++c) {
            int32_t pattern = 0;
            if (c == 0) {
                // Patterns are run lengths written as decimal digits, dark run first; these digits
                // add up to 17 modules.
                pattern = 81111113;
            } else if (c == grid.columns - 1) {
                pattern = 711311121;
            } else {
                int run = 0;
                bool dark = true;
                for (int x = 17 * c; x < 17 * c + 17; ++x) {
                    if (modules.Dark(x, r) == dark) {
                        ++run;
                    } else {
                        pattern = pattern * 10 + run;
                        run = 1;
                        dark = !dark;
                    }
                }
                // The last run has no colour change after it to store it, so it is appended here.
                pattern = pattern * 10 + run;
            }
            grid.patterns[static_cast<size_t>(r) * grid.columns + c] = pattern;
        }
    }
    return grid;
}

ModuleMatrix ReadingDump(const std::string &name) { return LoadZintDump(FixturePath("reading/" + name + ".txt")); }

TestPlane ReadingPicture(const std::string &file) { return ReadPnm(FixturePath("reading/" + file)); }

TestPlane TurnPlane(const TestPlane &plane, double degrees, int margin) {
    const double a = degrees * M_PI / 180.0;
    const double c = std::cos(a), s = std::sin(a);
    TestPlane out;
    out.width = static_cast<int>(std::ceil(std::fabs(plane.width * c) + std::fabs(plane.height * s))) + 2 + 2 * margin;
    out.height = static_cast<int>(std::ceil(std::fabs(plane.width * s) + std::fabs(plane.height * c))) + 2 + 2 * margin;
    out.samples.assign(static_cast<size_t>(out.width) * out.height, 255);
    const double icx = plane.width / 2.0, icy = plane.height / 2.0;
    const double ocx = out.width / 2.0, ocy = out.height / 2.0;
    for (int y = 0; y < out.height; ++y) {
        for (int x = 0; x < out.width; ++x) {
            // The output turned back by -a lands on the source position.
            const double dx = x + 0.5 - ocx, dy = y + 0.5 - ocy;
            const double sx = dx * c + dy * s + icx - 0.5;
            const double sy = -dx * s + dy * c + icy - 0.5;
            // Floor, not a cast: at sx = -0.3 it gives ix = -1 and fx = 0.7, so the border blends
            // with white.
            const int ix = static_cast<int>(std::floor(sx)), iy = static_cast<int>(std::floor(sy));
            const double fx = sx - ix, fy = sy - iy;
            auto at = [&](int px, int py) -> double {
                if (px < 0 || py < 0 || px >= plane.width || py >= plane.height) return 255.0;
                return plane.At(px, py);
            };
            const double v = (at(ix, iy) * (1 - fx) + at(ix + 1, iy) * fx) * (1 - fy) +
                             (at(ix, iy + 1) * (1 - fx) + at(ix + 1, iy + 1) * fx) * fy;
            out.At(x, y) = static_cast<uint8_t>(std::clamp(v + 0.5, 0.0, 255.0));
        }
    }
    return out;
}

void AddNoise(TestPlane &plane, int amplitude, uint32_t variant) {
    uint32_t state = variant * 2654435761u + 1u;
    for (uint8_t &v : plane.samples) {
        state = state * 1664525u + 1013904223u;
        // The low bits of such a generator repeat quickly, so they are dropped. Amplitude 20 gives
        // 0..40, then -20..20; it must not be negative.
        const int noise = static_cast<int>((state >> 8) % (2u * amplitude + 1u)) - amplitude;
        v = static_cast<uint8_t>(std::clamp(v + noise, 0, 255));
    }
}

void FadeContrast(TestPlane &plane, int low, int high) {
    for (uint8_t &v : plane.samples) v = static_cast<uint8_t>(low + (high - low) * v / 255);
}

TestPlane Blur(const TestPlane &plane) {
    TestPlane out = plane;
    static const int kWeights[3] = {1, 2, 1};
    for (int y = 0; y < plane.height; ++y) {
        for (int x = 0; x < plane.width; ++x) {
            int sum = 0, n = 0;
            for (int dy = -1; dy <= 1; ++dy) {
                for (int dx = -1; dx <= 1; ++dx) {
                    const int px = x + dx, py = y + dy;
                    // Neighbours outside add neither sample nor weight, so borders keep their
                    // brightness: n is 16 inside, 12 on an edge, 9 in a corner.
                    if (px < 0 || py < 0 || px >= plane.width || py >= plane.height) continue;
                    const int w = kWeights[dx + 1] * kWeights[dy + 1];
                    sum += w * plane.At(px, py);
                    n += w;
                }
            }
            out.At(x, y) = static_cast<uint8_t>((sum + n / 2) / n);
        }
    }
    return out;
}
