// Candidate cut-out: one candidate region as an upright plane of its own.
//
// The direction from the middle of the near edge to the middle of the far
// edge gives the angle theta; the cut-out is as wide as the longer of the two
// connecting edges and as high as the longer of the near and far edges, plus
// a margin of a third of that height (at most 50 pixels). Every output pixel
// is the page sampled at its position turned by theta about the candidate's
// centre: the nearest pixel on a two-level page, bilinear otherwise, and
// white where the source lies off the page. The near edge thus comes out on
// the left whatever the symbol's orientation. For angles below 0.01 radian
// the centre and half sizes are truncated to whole pixels so that an upright
// candidate is copied pixel for pixel.
#include <cmath>
#include <cstring>

#include "interface/stage_contracts.h"
#include "interface/work_memory.h"

namespace {

double Distance(double ax, double ay, double bx, double by) { return std::hypot(bx - ax, by - ay); }

}  // namespace

void CutOutSymbol(const GrayImage *page, const SymbolCandidate *candidate, GrayImage *image,
                  SymbolCandidate *record) {
    if (page == nullptr || page->data == nullptr || candidate == nullptr || image == nullptr) return;
    const int32_t *c = candidate->corners;
    const double x0 = c[0], y0 = c[1], x1 = c[2], y1 = c[3], x2 = c[4], y2 = c[5], x3 = c[6], y3 = c[7];

    const double nearX = (x0 + x1) / 2, nearY = (y0 + y1) / 2;
    const double farX = (x2 + x3) / 2, farY = (y2 + y3) / 2;
    const double theta = std::atan2(farY - nearY, farX - nearX);

    const double dTop = Distance(x0, y0, x2, y2);
    const double dBottom = Distance(x1, y1, x3, y3);
    const double dNear = Distance(x0, y0, x1, y1);
    const double dFar = Distance(x2, y2, x3, y3);
    const double across = dNear > dFar ? dNear : dFar;
    const double along = dTop > dBottom ? dTop : dBottom;

    // No edge of a region of this page is longer than the page's diagonal; a
    // candidate with a longer one would ask for an absurd cut-out, and it is
    // refused like a cut-out whose memory is not there.
    const double pageWidth = page->width > 0 ? page->width : 0;
    const double pageHeight = page->height > 0 ? page->height : 0;
    const double longest = std::hypot(pageWidth, pageHeight) + 1.0;
    if (!(across <= longest) || !(along <= longest)) return;

    int32_t margin = static_cast<int32_t>(across) / 3;
    if (margin > 50) margin = 50;
    const int32_t width = static_cast<int32_t>(along + margin);
    const int32_t height = static_cast<int32_t>(across + margin);
    if (width <= 0 || height <= 0) return;

    WorkPtr<uint8_t> out = AllocateWork<uint8_t>(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    if (!out) return;
    std::memset(out.get(), 255, static_cast<std::size_t>(width) * static_cast<std::size_t>(height));

    double cx = (x0 + x1 + x2 + x3) * 0.25;
    double cy = (y0 + y1 + y2 + y3) * 0.25;
    double hx = width * 0.5;
    double hy = height * 0.5;
    if (std::fabs(theta) < 0.01) {
        cx = std::trunc(cx);
        cy = std::trunc(cy);
        hx = std::trunc(hx);
        hy = std::trunc(hy);
    }
    const double cosT = std::cos(theta);
    const double sinT = std::sin(theta);

    const int32_t pw = page->width;
    const int32_t ph = page->height;
    const std::size_t stride = pw > 0 ? static_cast<std::size_t>(pw) : 0;
    const uint8_t *src = page->data;
    const bool twoLevel = page->depth == 1;
    for (int32_t r = 0; r < height; ++r) {
        const double v = r - hy;
        uint8_t *row = out.get() + static_cast<std::size_t>(r) * static_cast<std::size_t>(width);
        for (int32_t k = 0; k < width; ++k) {
            const double u = k - hx;
            const double X = u * cosT - v * sinT + cx;
            const double Y = u * sinT + v * cosT + cy;
            if (twoLevel) {
                // Nearest sample: trunc(X + 0.5) must lie in 0 .. width - 1.
                const double xs = X + 0.5;
                const double ys = Y + 0.5;
                if (!(xs > -1.0 && xs < pw && ys > -1.0 && ys < ph)) continue;
                const int32_t xi = static_cast<int32_t>(xs);
                const int32_t yi = static_cast<int32_t>(ys);
                row[k] = src[static_cast<std::size_t>(yi) * stride + static_cast<std::size_t>(xi)];
            } else {
                // Bilinear sample: floor(X) must lie in 0 .. width - 2.
                if (!(X >= 0.0 && X < pw - 1 && Y >= 0.0 && Y < ph - 1)) continue;
                const int32_t xi = static_cast<int32_t>(X);
                const int32_t yi = static_cast<int32_t>(Y);
                const double fx = X - xi;
                const double fy = Y - yi;
                const uint8_t *p = src + static_cast<std::size_t>(yi) * stride + static_cast<std::size_t>(xi);
                const double p00 = p[0], p01 = p[1], p10 = p[stride], p11 = p[stride + 1];
                const double top = p00 + fx * (p01 - p00);
                const double bottom = p10 + fx * (p11 - p10);
                row[k] = static_cast<uint8_t>(static_cast<int>(top + fy * (bottom - top)));
            }
        }
    }

    image->data = out.release();
    image->width = width;
    image->height = height;
    image->depth = page->depth;
    if (record) *record = *candidate;
}
