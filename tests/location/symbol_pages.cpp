/*
 * Builds synthetic test pages and measures results against them. Symbols are rendered upright,
 * then turned onto a white page by mapping page pixels back into the rendering, while the same
 * turn run forwards gives the true corners. Those corners, or ones read from a text file, serve as
 * the reference for corner errors and bounding boxes. Positions are pixel indices throughout, so a
 * whole number means the middle of a pixel.
 */
#include "location/symbol_pages.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <sstream>

namespace {

constexpr double kPi = 3.14159265358979323846;

}  // namespace

TestPlane WhitePage(int width, int height) {
    TestPlane page;
    page.width = width;
    page.height = height;
    page.samples.assign(static_cast<size_t>(width) * height, 255);
    return page;
}

PlacedSymbol PlaceSymbol(TestPlane &page, const std::string &name, const ModuleMatrix &modules, int moduleWidth,
                         int rowHeight, double angle, double centreX, double centreY) {
    // The corners returned below are the corner pixels of this rendering, so it must have no
    // margin around the bars.
    const TestPlane upright = RenderModules(modules, moduleWidth, rowHeight, 0);
    const double t = angle * kPi / 180.0;
    const double c = std::cos(t);
    const double s = std::sin(t);
    // The upright symbol covers [left, left + w] x [top, top + h]; pixel (i, j)
    // has its middle at (i + 0.5, j + 0.5).
    const double w = upright.width;
    const double h = upright.height;
    const double left = centreX - w / 2;
    const double top = centreY - h / 2;

    // Halves are added to turn about pixel middles, then taken off to return to indices. With w =
    // 10, h = 4, centre (50, 50) and 90 degrees, pixel (0, 0) has u = -4.5, v = -1.5 and lands on
    // (51, 45), the top right.
    auto toPage = [&](double i, double j) {
        const double u = i + 0.5 + left - centreX;
        const double v = j + 0.5 + top - centreY;
        return PagePoint{u * c - v * s + centreX - 0.5, u * s + v * c + centreY - 0.5};
    };
    auto sample = [&](double x, double y) {
        // Bilinear over the upright rendering, white outside.
        const int xi = static_cast<int>(std::floor(x));
        // Floor rather than a plain cast, which would cut -0.5 to 0: here it gives cell -1 with
        // fraction 0.5, so the outline blends evenly into white.
        const int yi = static_cast<int>(std::floor(y));
        const double fx = x - xi;
        const double fy = y - yi;
        auto at = [&](int i, int j) -> double {
            if (i < 0 || j < 0 || i >= upright.width || j >= upright.height) return 255.0;
            return upright.At(i, j);
        };
        const double top0 = at(xi, yi) + fx * (at(xi + 1, yi) - at(xi, yi));
        const double bottom0 = at(xi, yi + 1) + fx * (at(xi + 1, yi + 1) - at(xi, yi + 1));
        return top0 + fy * (bottom0 - top0);
    };

    // Half the diagonal reaches the corners at any angle; the 2 spare pixels cover the blended rim
    // and the truncating casts.
    const double radius = std::hypot(w, h) / 2 + 2;
    const int x0 = std::max(0, static_cast<int>(centreX - radius));
    const int x1 = std::min(page.width - 1, static_cast<int>(centreX + radius));
    const int y0 = std::max(0, static_cast<int>(centreY - radius));
    const int y1 = std::min(page.height - 1, static_cast<int>(centreY + radius));
    for (int y = y0; y <= y1; ++y) {
        for (int x = x0; x <= x1; ++x) {
            // The source of page pixel (x, y): turned back about the centre.
            const double u = x + 0.5 - centreX;
            const double v = y + 0.5 - centreY;
            const double sx = u * c + v * s + centreX - left - 0.5;
            const double sy = -u * s + v * c + centreY - top - 0.5;
            // From -1 up to w or h a neighbouring sample can still be dark; beyond that all four
            // are white.
            if (sx < -1 || sy < -1 || sx > w || sy > h) continue;
            const int value = static_cast<int>(sample(sx, sy) + 0.5);
            uint8_t &p = page.At(x, y);
            // Keeping the darker value stops one symbol's white corners from erasing a neighbour
            // placed earlier.
            if (value < p) p = static_cast<uint8_t>(value);
        }
    }

    PlacedSymbol placed;
    placed.name = name;
    placed.corners[0] = toPage(0, 0);
    placed.corners[1] = toPage(0, h - 1);
    placed.corners[2] = toPage(w - 1, 0);
    placed.corners[3] = toPage(w - 1, h - 1);
    // A PDF417 start pattern opens with a bar 8 modules wide, running the full height.
    placed.widestBarArea = 8 * moduleWidth * static_cast<int>(h);
    return placed;
}

void MakeTwoLevel(TestPlane &page) {
    for (auto &v : page.samples) v = v < 128 ? 0 : 255;
}

std::vector<PlacedSymbol> ReadCorners(const std::string &path) {
    std::vector<PlacedSymbol> symbols;
    std::istringstream lines(ReadFileText(path));
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream in(line);
        PlacedSymbol s{};
        if (!(in >> s.name)) continue;
        for (auto &p : s.corners) in >> p.x >> p.y;
        // A line with fewer than eight readable numbers fails the stream and is dropped. The bar
        // area, absent from the file, stays 0.
        if (in) symbols.push_back(s);
    }
    return symbols;
}

// Corners are compared by index, so a candidate with the right outline but read upside down still
// scores a large error.
double CornerError(const SymbolCandidate &candidate, const PlacedSymbol &symbol) {
    double worst = 0;
    for (int k = 0; k < 4; ++k) {
        const double d = std::hypot(candidate.corners[2 * k] - symbol.corners[k].x,
                                    candidate.corners[2 * k + 1] - symbol.corners[k].y);
        worst = std::max(worst, d);
    }
    return worst;
}

// Rows are taken to be width bytes apart, and row must lie within the image. Samples 255, 0, 0,
// 255, 0 give runs (1, 2) and (4, 1); the last is closed by the row's end.
std::vector<Run> DarkRuns(const GrayImage &image, int row) {
    std::vector<Run> runs;
    const uint8_t *p = image.data + static_cast<size_t>(row) * image.width;
    for (int x = 0; x < image.width;) {
        if (p[x] >= 128) {
            ++x;
            continue;
        }
        const int start = x;
        while (x < image.width && p[x] < 128) ++x;
        runs.push_back(Run{start, x - start});
    }
    return runs;
}

std::vector<TestPlane> RealTestPages() {
    std::vector<TestPlane> pages;
    pages.push_back(ReadPnm(FixturePath("location/page_grey.pgm")));
    if (pages.back().width <= 0) return {};
    TestPlane turned = WhitePage(613, 419);
    PlaceSymbol(turned, "c3", LoadZintDump(FixturePath("location/c3_ec2.txt")), 2, 6, 23, 300, 200);
    PlaceSymbol(turned, "c1", LoadZintDump(FixturePath("location/c1_ec0.txt")), 1, 3, 181, 480, 340);
    pages.push_back(turned);
    return pages;
}

SymbolBounds BoundsOf(const PlacedSymbol &symbol) {
    // Starts inside out so that the first corner sets all four sides. The box runs through pixel
    // middles: an upright symbol 10 pixels wide spans 9.
    SymbolBounds b{1e9, 1e9, -1e9, -1e9};
    for (const PagePoint &p : symbol.corners) {
        b.x0 = std::min(b.x0, p.x);
        b.y0 = std::min(b.y0, p.y);
        b.x1 = std::max(b.x1, p.x);
        b.y1 = std::max(b.y1, p.y);
    }
    return b;
}
