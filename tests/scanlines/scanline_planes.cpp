/*
 * Builds grayscale test planes from module dumps and then damages them. A plane is rendered from a
 * matrix first; cropping, turning and keystone each return a new plane and leave their input as it
 * was, while strokes are drawn into the plane passed in. Samples are stored row by row, 0 for dark
 * and 255 for white, so the steps can be chained in any order.
 */
#include "scanlines/scanline_planes.h"

#include <algorithm>
#include <cctype>
#include <cmath>

ModuleMatrix ScanlineDump(const std::string &name) { return LoadZintDump(FixturePath("scanlines/" + name + ".txt")); }

TestPlane RenderScaled(const ModuleMatrix &modules, double moduleWidth, int rowHeight, int margin, int gap) {
    TestPlane plane;
    const int symbolWidth = static_cast<int>(std::ceil(modules.width * moduleWidth));
    plane.width = symbolWidth + 2 * margin;
    plane.height = modules.height * rowHeight + (modules.height - 1) * gap + 2 * margin;
    // Margins and gap lines are never written later, so they keep this white.
    plane.samples.assign(static_cast<size_t>(plane.width) * plane.height, 255);
    std::vector<double> darkness(static_cast<size_t>(symbolWidth));
    for (int r = 0; r < modules.height; ++r) {
        // Share of each pixel column covered by dark modules.
        std::fill(darkness.begin(), darkness.end(), 0.0);
        // With modules 1.5 pixels wide, a lone dark module 0 spans 0 to 1.5: pixel 0 gets darkness
        // 1 and becomes 0, pixel 1 gets 0.5 and becomes 128.
        for (int m = 0; m < modules.width; ++m) {
            if (!modules.Dark(m, r)) continue;
            const double a = m * moduleWidth, b = (m + 1) * moduleWidth;
            for (int px = static_cast<int>(std::floor(a)); px < symbolWidth && px < b; ++px)
                darkness[px] += std::min<double>(b, px + 1) - std::max<double>(a, px);
        }
        const int top = margin + r * (rowHeight + gap);
        for (int py = 0; py < rowHeight; ++py)
            for (int px = 0; px < symbolWidth; ++px)
                plane.At(margin + px, top + py) =
                    static_cast<uint8_t>(std::lround(255.0 * (1.0 - std::min(1.0, darkness[px]))));
    }
    return plane;
}

// Nothing is clamped: 0 <= y0 <= y1 <= height must hold.
TestPlane CropRows(const TestPlane &plane, int y0, int y1) {
    TestPlane out;
    out.width = plane.width;
    out.height = y1 - y0;
    out.samples.assign(plane.samples.begin() + static_cast<size_t>(y0) * plane.width,
                       plane.samples.begin() + static_cast<size_t>(y1) * plane.width);
    return out;
}

void DrawStroke(TestPlane &plane, double x0, double y0, double x1, double y1, double thickness) {
    const double dx = x1 - x0, dy = y1 - y0, length2 = dx * dx + dy * dy;
    for (int y = 0; y < plane.height; ++y) {
        for (int x = 0; x < plane.width; ++x) {
            // Nearest point of the segment to the pixel; the clamp gives the stroke round ends.
            // The two ends must differ, since length2 is the divisor.
            const double t = std::clamp(((x - x0) * dx + (y - y0) * dy) / length2, 0.0, 1.0);
            const double ex = x0 + t * dx - x, ey = y0 + t * dy - y;
            if (ex * ex + ey * ey <= thickness * thickness / 4) plane.At(x, y) = 0;
        }
    }
}

TestPlane TurnQuarters(const TestPlane &plane, int quarter) {
    // Brings negative turns into 0..3 as well: -1 becomes 3.
    quarter = ((quarter % 4) + 4) % 4;
    TestPlane out;
    out.width = quarter % 2 ? plane.height : plane.width;
    out.height = quarter % 2 ? plane.width : plane.height;
    out.samples.resize(plane.samples.size());
    for (int y = 0; y < out.height; ++y) {
        for (int x = 0; x < out.width; ++x) {
            // Looks up the source of each output pixel, so none stays unset. For one quarter,
            // source (0, 0) lands at x = height - 1, y = 0, the top right corner.
            int sx = x, sy = y;
            if (quarter == 1) { sx = y; sy = plane.height - 1 - x; }
            if (quarter == 2) { sx = plane.width - 1 - x; sy = plane.height - 1 - y; }
            if (quarter == 3) { sx = plane.width - 1 - y; sy = x; }
            out.At(x, y) = plane.At(sx, sy);
        }
    }
    return out;
}

TestPlane Keystone(const TestPlane &plane, double degrees) {
    TestPlane out = plane;
    const double cx = (plane.width - 1) / 2.0;
    // Share of the width lost in the top row, where each side moves in by (height - 1) *
    // tan(degrees). At 201 by 101 pixels and 10 degrees it is about 0.176, or 17.6 pixels a side.
    // It must stay below 1, and both dimensions above 1.
    const double narrowing = 2.0 * (plane.height - 1) * std::tan(degrees * M_PI / 180.0) / (plane.width - 1);
    for (int y = 0; y < plane.height; ++y) {
        const double scale = 1.0 - narrowing * (1.0 - static_cast<double>(y) / (plane.height - 1));
        for (int x = 0; x < plane.width; ++x) {
            // Inverse mapping: dividing by scale reaches further out in the source, which narrows
            // the row.
            const double sx = cx + (x - cx) / scale;
            const int ix = static_cast<int>(std::floor(sx));
            const double f = sx - ix;
            auto at = [&](int px) -> double { return px < 0 || px >= plane.width ? 255.0 : plane.At(px, y); };
            out.At(x, y) = static_cast<uint8_t>(std::lround(at(ix) * (1 - f) + at(ix + 1) * f));
        }
    }
    return out;
}
