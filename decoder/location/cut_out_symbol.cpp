// Candidate cut-out: one candidate region as an upright plane of its own.
//
// The cut-out is as wide as the longer of the two connecting edges and as
// high as the longer of the near and far edges, plus a margin of a third of
// that height (at most 50 pixels). When the four corners are a rectangle
// standing upright, upside down or on one side (each corner within the
// rounding to whole pixels of where a quarter turn puts it), every output
// pixel is the page sampled at its position turned by theta, the direction
// from the middle of the near edge to the middle of the far edge, about the
// candidate's centre; for angles below 0.01 radian the centre and half sizes
// are truncated to whole pixels so that an upright candidate is copied pixel
// for pixel. Any other quadrilateral, a symbol turned by another angle or
// seen in perspective, is warped: a homography takes the output rectangle inside the margin onto the
// four corners (and the margin onto the paper around them), so rows and
// columns come out straight. Either way the page is sampled at the nearest
// pixel when it is two-level and bilinearly otherwise, white where the source
// lies off the page, and the near edge comes out on the left whatever the
// symbol's orientation.
//
// The fast form fills the same samples with less work: a candidate that is
// not turned at all (the angle exactly 0) is copied row by row, and the page
// positions of a row are computed two at a time with the same operations in
// the same order, so every sample comes out as the plain form, pixel by
// pixel, makes it. The plain form stays for the tests.
#include <algorithm>
#include <cmath>
#include <cstring>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

#include "location/location.h"
#include "support/stage_contracts.h"
#include "support/work_memory.h"
#include "support/lengths.h"

namespace {

// Corners in whole pixels of an exactly turned rectangle lie up to half a
// pixel's diagonal from the rectangle's corners.
constexpr double kTurnedRectangleTolerance = 0.75;
constexpr double kPi = 3.14159265358979323846;

double Distance(double ax, double ay, double bx, double by) { return Length(bx - ax, by - ay); }

// Page position of output (u, v) in 0..1 x 0..1 of the symbol rectangle:
// x = (a u + b v + c) / (g u + h v + 1), y = (d u + e v + f) / (same).
struct Homography {
    double a, b, c, d, e, f, g, h;
};

// The map of the unit square onto the quadrilateral whose corners (0, 0),
// (1, 0), (1, 1), (0, 1) go to p[0..3] (x, y pairs). False when the corners
// leave no proper quadrilateral.
bool SquareToQuad(const double p[8], Homography *m) {
    const double x0 = p[0], y0 = p[1], x1 = p[2], y1 = p[3], x2 = p[4], y2 = p[5], x3 = p[6], y3 = p[7];
    const double dx1 = x1 - x2, dy1 = y1 - y2;
    const double dx2 = x3 - x2, dy2 = y3 - y2;
    const double dx3 = x0 - x1 + x2 - x3, dy3 = y0 - y1 + y2 - y3;
    const double det = dx1 * dy2 - dx2 * dy1;
    if (!(std::fabs(det) > 1e-9)) return false;
    m->g = (dx3 * dy2 - dx2 * dy3) / det;
    m->h = (dx1 * dy3 - dx3 * dy1) / det;
    m->a = x1 - x0 + m->g * x1;
    m->b = x3 - x0 + m->h * x3;
    m->c = x0;
    m->d = y1 - y0 + m->g * y1;
    m->e = y3 - y0 + m->h * y3;
    m->f = y0;
    // Inside the square the denominator stays positive for a convex
    // quadrilateral; a corner where it does not is no symbol outline.
    for (const double u : {0.0, 1.0}) {
        for (const double v : {0.0, 1.0}) {
            if (!(m->g * u + m->h * v + 1.0 > 0.05)) return false;
        }
    }
    return true;
}

// Samples the page at (X, Y) into *out: nearest pixel on a two-level page,
// bilinear on a grey one; out stays as it is where the source is off the
// page.
inline void Sample(const GrayImage &page, bool twoLevel, double X, double Y, uint8_t *out) {
    const int32_t pw = page.width;
    const int32_t ph = page.height;
    const std::ptrdiff_t stride = PlaneStride(page);
    if (twoLevel) {
        // Nearest sample: trunc(X + 0.5) must lie in 0 .. width - 1.
        const double xs = X + 0.5;
        const double ys = Y + 0.5;
        if (!(xs > -1.0 && xs < pw && ys > -1.0 && ys < ph)) return;
        const int32_t xi = static_cast<int32_t>(xs);
        const int32_t yi = static_cast<int32_t>(ys);
        *out = page.data[static_cast<std::ptrdiff_t>(yi) * stride + xi];
        return;
    }
    // Bilinear sample: floor(X) must lie in 0 .. width - 2.
    if (!(X >= 0.0 && X < pw - 1 && Y >= 0.0 && Y < ph - 1)) return;
    const int32_t xi = static_cast<int32_t>(X);
    const int32_t yi = static_cast<int32_t>(Y);
    const double fx = X - xi;
    const double fy = Y - yi;
    const uint8_t *p = page.data + static_cast<std::ptrdiff_t>(yi) * stride + xi;
    const double p00 = p[0], p01 = p[1], p10 = p[stride], p11 = p[stride + 1];
    const double top = p00 + fx * (p01 - p00);
    const double bottom = p10 + fx * (p11 - p10);
    *out = static_cast<uint8_t>(static_cast<int>(top + fy * (bottom - top)));
}

// What the cut-out makes of a candidate: the plane's size and how every
// output pixel finds its page position.
struct CutPlan {
    int32_t width = 0;
    int32_t height = 0;
    bool warped = false;
    Homography warp{};
    // Warped: output (k, r) is the unit square's (u, v) = ((k - left) su,
    // (r - top) sv).
    double left = 0, top = 0, su = 0, sv = 0;
    // Turned: output (k, r) is the page's position (k - hx, r - hy) turned
    // by theta about (cx, cy).
    double cx = 0, cy = 0, hx = 0, hy = 0, theta = 0, cosT = 0, sinT = 0;
};

// The plan for candidate on page; false when nothing can be cut out.
bool PlanCutOut(const GrayImage *page, const SymbolCandidate *candidate, CutPlan *plan) {
    const int32_t *c = candidate->corners;
    const double x0 = c[0], y0 = c[1], x1 = c[2], y1 = c[3], x2 = c[4], y2 = c[5], x3 = c[6], y3 = c[7];

    const double nearX = (x0 + x1) / 2, nearY = (y0 + y1) / 2;
    const double farX = (x2 + x3) / 2, farY = (y2 + y3) / 2;
    const double theta = Direction(farY - nearY, farX - nearX);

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
    const double longest = Length(pageWidth, pageHeight) + 1.0;
    if (!(across <= longest) || !(along <= longest)) return false;

    int32_t margin = static_cast<int32_t>(across) / 3;
    if (margin > 50) margin = 50;
    const int32_t width = static_cast<int32_t>(along + margin);
    const int32_t height = static_cast<int32_t>(across + margin);
    if (width <= 0 || height <= 0) return false;
    plan->width = width;
    plan->height = height;

    double cx = (x0 + x1 + x2 + x3) * 0.25;
    double cy = (y0 + y1 + y2 + y3) * 0.25;
    double sinT = 0, cosT = 1;
    SineCosine(theta, &sinT, &cosT);

    // Where the turn alone would put the corners: the near edge at -along / 2,
    // the near edge's first end on the side its direction points away from.
    const double nearDirX = x1 - x0, nearDirY = y1 - y0;
    const double down = -sinT * nearDirX + cosT * nearDirY >= 0 ? 1.0 : -1.0;
    const double halfAlong = (dTop + dBottom) * 0.25;
    const double halfAcross = (dNear + dFar) * 0.25;
    const double corners[4][2] = {{x0, y0}, {x1, y1}, {x2, y2}, {x3, y3}};
    const double us[4] = {-halfAlong, -halfAlong, halfAlong, halfAlong};
    const double vs[4] = {-down * halfAcross, down * halfAcross, -down * halfAcross, down * halfAcross};
    double worst = 0.0;
    for (int i = 0; i < 4; ++i) {
        const double X = us[i] * cosT - vs[i] * sinT + cx;
        const double Y = us[i] * sinT + vs[i] * cosT + cy;
        worst = std::max(worst, Distance(X, Y, corners[i][0], corners[i][1]));
    }

    // The symbol rectangle inside the margin, and the map of its unit square
    // onto the corners: top left, top right, bottom right, bottom left as
    // they come out (the near edge's first end on top when the turn puts it
    // there).
    Homography warp{};
    bool warped = false;
    // A rectangle standing upright or upside down, or lying on either side,
    // is turned; every other quadrilateral is warped.
    const double quarterTurns = theta / (0.5 * kPi);  // within -2 .. 2
    const bool square =
        std::fabs(quarterTurns - static_cast<double>(RoundHalfAway(quarterTurns))) * 0.5 * kPi < 0.01;
    if (worst > kTurnedRectangleTolerance || !square) {
        // The corners to a fraction of a pixel where the location has them.
        double p[8] = {x0, y0, x1, y1, x2, y2, x3, y3};
        if (candidate->exact == 1) {
            for (int i = 0; i < 8; ++i) p[i] = candidate->exactCorners[i];
        }
        // Top left, top right, bottom right, bottom left.
        const int order[4] = {down > 0 ? 0 : 1, down > 0 ? 2 : 3, down > 0 ? 3 : 2, down > 0 ? 1 : 0};
        double quad[8];
        for (int i = 0; i < 4; ++i) {
            quad[2 * i] = p[2 * order[i]];
            quad[2 * i + 1] = p[2 * order[i] + 1];
        }
        warped = SquareToQuad(quad, &warp);
    }
    plan->warped = warped;
    plan->warp = warp;

    if (warped) {
        plan->left = (width - along) * 0.5;
        plan->top = (height - across) * 0.5;
        plan->su = along > 0 ? 1.0 / along : 0.0;
        plan->sv = across > 0 ? 1.0 / across : 0.0;
    } else {
        double hx = width * 0.5;
        double hy = height * 0.5;
        if (std::fabs(theta) < 0.01) {
            cx = std::trunc(cx);
            cy = std::trunc(cy);
            hx = std::trunc(hx);
            hy = std::trunc(hy);
        }
        plan->hx = hx;
        plan->hy = hy;
    }
    plan->cx = cx;
    plan->cy = cy;
    plan->theta = theta;
    plan->cosT = cosT;
    plan->sinT = sinT;
    return true;
}

// Fills out (white already) pixel by pixel.
void FillPlain(const GrayImage &page, const CutPlan &plan, uint8_t *out) {
    const bool twoLevel = page.depth == 1;
    const int32_t width = plan.width;
    if (plan.warped) {
        const Homography &warp = plan.warp;
        for (int32_t r = 0; r < plan.height; ++r) {
            const double v = (r - plan.top) * plan.sv;
            uint8_t *row = out + static_cast<std::size_t>(r) * static_cast<std::size_t>(width);
            for (int32_t k = 0; k < width; ++k) {
                const double u = (k - plan.left) * plan.su;
                const double w = warp.g * u + warp.h * v + 1.0;
                // Beyond the horizon of the plane: paper.
                if (!(w > 0.05)) continue;
                const double X = (warp.a * u + warp.b * v + warp.c) / w;
                const double Y = (warp.d * u + warp.e * v + warp.f) / w;
                Sample(page, twoLevel, X, Y, &row[k]);
            }
        }
    } else {
        const double cosT = plan.cosT, sinT = plan.sinT;
        for (int32_t r = 0; r < plan.height; ++r) {
            const double v = r - plan.hy;
            uint8_t *row = out + static_cast<std::size_t>(r) * static_cast<std::size_t>(width);
            for (int32_t k = 0; k < width; ++k) {
                const double u = k - plan.hx;
                const double X = u * cosT - v * sinT + plan.cx;
                const double Y = u * sinT + v * cosT + plan.cy;
                Sample(page, twoLevel, X, Y, &row[k]);
            }
        }
    }
}

// An upright candidate that is not turned at all: output (k, r) lies on the
// page's whole pixel (k - hx + cx, r - hy + cy), and the sample there is the
// page's sample. Inside the page means 0 .. size - 2 for a grey page (the
// bilinear neighbourhood) and -1 .. size - 1 for a two-level one (-1 rounds
// to the first pixel). Every output sample is written: white where the
// page is not.
void CopyRows(const GrayImage &page, const CutPlan &plan, uint8_t *out) {
    const bool twoLevel = page.depth == 1;
    const int64_t dx = static_cast<int64_t>(plan.cx - plan.hx);
    const int64_t dy = static_cast<int64_t>(plan.cy - plan.hy);
    const int64_t lowest = twoLevel ? -1 : 0;
    const int64_t xEnd = twoLevel ? page.width : page.width - 1;
    const int64_t yEnd = twoLevel ? page.height : page.height - 1;
    // Output columns k with lowest <= k + dx < xEnd.
    const int64_t kFirst = std::max<int64_t>(0, lowest - dx);
    const int64_t kEnd = std::min<int64_t>(plan.width, xEnd - dx);
    const std::size_t width = static_cast<std::size_t>(plan.width);
    for (int32_t r = 0; r < plan.height; ++r) {
        uint8_t *row = out + static_cast<std::size_t>(r) * width;
        const int64_t y = r + dy;
        if (kFirst >= kEnd || y < lowest || y >= yEnd) {
            std::memset(row, 255, width);
            continue;
        }
        const uint8_t *source = PlaneRow(page, static_cast<int32_t>(y < 0 ? 0 : y));
        int64_t k = kFirst;
        std::memset(row, 255, static_cast<std::size_t>(k));
        if (k + dx < 0) row[k++] = source[0];
        std::memcpy(row + k, source + (k + dx), static_cast<std::size_t>(kEnd - k));
        std::memset(row + kEnd, 255, width - static_cast<std::size_t>(kEnd));
    }
}

bool CopiesRows(const CutPlan &plan) { return !plan.warped && plan.theta == 0.0; }

#if defined(__FLT_EVAL_METHOD__) && __FLT_EVAL_METHOD__ == 0
typedef double Pair __attribute__((vector_size(16)));
typedef int32_t IntPair __attribute__((vector_size(8)));

// The grey page's bilinear neighbourhood of (X, Y) lies inside the page.
inline bool InsideGrey(const GrayImage &page, double X, double Y) {
    return X >= 0.0 && X < page.width - 1 && Y >= 0.0 && Y < page.height - 1;
}

// Sample on a grey page for two positions inside it, both at once with the
// same operations.
inline void SampleTwo(const GrayImage &page, Pair X, Pair Y, uint8_t *out) {
    const std::ptrdiff_t stride = PlaneStride(page);
    const IntPair xi = __builtin_convertvector(X, IntPair);
    const IntPair yi = __builtin_convertvector(Y, IntPair);
    const Pair fx = X - __builtin_convertvector(xi, Pair);
    const Pair fy = Y - __builtin_convertvector(yi, Pair);
    const uint8_t *p = page.data + static_cast<std::ptrdiff_t>(yi[0]) * stride + xi[0];
    const uint8_t *q = page.data + static_cast<std::ptrdiff_t>(yi[1]) * stride + xi[1];
    const Pair p00 = {static_cast<double>(p[0]), static_cast<double>(q[0])};
    const Pair p01 = {static_cast<double>(p[1]), static_cast<double>(q[1])};
    const Pair p10 = {static_cast<double>(p[stride]), static_cast<double>(q[stride])};
    const Pair p11 = {static_cast<double>(p[stride + 1]), static_cast<double>(q[stride + 1])};
    const Pair top = p00 + fx * (p01 - p00);
    const Pair bottom = p10 + fx * (p11 - p10);
    const IntPair level = __builtin_convertvector(top + fy * (bottom - top), IntPair);
    out[0] = static_cast<uint8_t>(level[0]);
    out[1] = static_cast<uint8_t>(level[1]);
}
#endif

#if defined(__SSE2__) && defined(__FLT_EVAL_METHOD__) && __FLT_EVAL_METHOD__ == 0
// A grey cut-out that is turned or warped, four samples at a time where the
// processor has 256-bit vectors: the same operations on the same values in
// the same order as FillPlain (no product is fused with a sum), so every
// sample comes out the same. The terms of a position that depend on the
// output column alone (u and its products) are worked out once for a piece
// of columns and then used on every row; a sample whose neighbourhood is
// not wholly inside the page, or past the horizon, goes the plain way.
__attribute__((target("avx2"))) void FillGreyWide(const GrayImage &page, const CutPlan &plan, uint8_t *out) {
    constexpr int32_t kPiece = 128;
    alignas(32) double first[kPiece + 3], second[kPiece + 3], third[kPiece + 3];
    alignas(32) double xs[4], ys[4], ws[4];
    const int32_t width = plan.width;
    const Homography &m = plan.warp;
    const bool warped = plan.warped;
    const std::ptrdiff_t stride = PlaneStride(page);
    const __m256d zero = _mm256_setzero_pd();
    const __m256d xEnd = _mm256_set1_pd(static_cast<double>(page.width - 1));
    const __m256d yEnd = _mm256_set1_pd(static_cast<double>(page.height - 1));
    const __m256d horizon = _mm256_set1_pd(0.05);
    const __m256d one = _mm256_set1_pd(1.0);
    for (int32_t k0 = 0; k0 < width; k0 += kPiece) {
        const int32_t n = std::min(kPiece, width - k0);
        // Per column: turned, u cos and u sin; warped, g u, a u and d u.
        for (int32_t i = 0; i < n; ++i) {
            const double k = static_cast<double>(k0 + i);
            if (warped) {
                const double u = (k - plan.left) * plan.su;
                first[i] = m.g * u;
                second[i] = m.a * u;
                third[i] = m.d * u;
            } else {
                const double u = k - plan.hx;
                first[i] = u * plan.cosT;
                second[i] = u * plan.sinT;
            }
        }
        for (int32_t r = 0; r < plan.height; ++r) {
            uint8_t *row = out + static_cast<std::size_t>(r) * static_cast<std::size_t>(width) + k0;
            const double v = warped ? (r - plan.top) * plan.sv : r - plan.hy;
            // Turned: X = u cos - v sin + cx, Y = u sin + v cos + cy.
            // Warped: w = g u + h v + 1, X = (a u + b v + c) / w,
            // Y = (d u + e v + f) / w.
            const __m256d rowA = _mm256_set1_pd(warped ? m.h * v : v * plan.sinT);
            const __m256d rowB = _mm256_set1_pd(warped ? m.b * v : v * plan.cosT);
            const __m256d rowC = _mm256_set1_pd(warped ? m.e * v : 0.0);
            const __m256d cx = _mm256_set1_pd(warped ? m.c : plan.cx);
            const __m256d cy = _mm256_set1_pd(warped ? m.f : plan.cy);
            int32_t i = 0;
            for (; i + 4 <= n; i += 4) {
                __m256d X, Y, w = one;
                if (warped) {
                    w = _mm256_add_pd(_mm256_add_pd(_mm256_loadu_pd(first + i), rowA), one);
                    X = _mm256_div_pd(_mm256_add_pd(_mm256_add_pd(_mm256_loadu_pd(second + i), rowB), cx), w);
                    Y = _mm256_div_pd(_mm256_add_pd(_mm256_add_pd(_mm256_loadu_pd(third + i), rowC), cy), w);
                } else {
                    X = _mm256_add_pd(_mm256_sub_pd(_mm256_loadu_pd(first + i), rowA), cx);
                    Y = _mm256_add_pd(_mm256_add_pd(_mm256_loadu_pd(second + i), rowB), cy);
                }
                __m256d inside = _mm256_and_pd(
                    _mm256_and_pd(_mm256_cmp_pd(X, zero, _CMP_GE_OQ), _mm256_cmp_pd(X, xEnd, _CMP_LT_OQ)),
                    _mm256_and_pd(_mm256_cmp_pd(Y, zero, _CMP_GE_OQ), _mm256_cmp_pd(Y, yEnd, _CMP_LT_OQ)));
                if (warped) inside = _mm256_and_pd(inside, _mm256_cmp_pd(w, horizon, _CMP_GT_OQ));
                if (_mm256_movemask_pd(inside) != 15) {
                    _mm256_storeu_pd(xs, X);
                    _mm256_storeu_pd(ys, Y);
                    _mm256_storeu_pd(ws, w);
                    for (int j = 0; j < 4; ++j) {
                        if (warped && !(ws[j] > 0.05)) continue;
                        Sample(page, false, xs[j], ys[j], &row[i + j]);
                    }
                    continue;
                }
                const __m128i xi = _mm256_cvttpd_epi32(X);
                const __m128i yi = _mm256_cvttpd_epi32(Y);
                const __m256d fx = _mm256_sub_pd(X, _mm256_cvtepi32_pd(xi));
                const __m256d fy = _mm256_sub_pd(Y, _mm256_cvtepi32_pd(yi));
                alignas(16) int32_t xk[4], yk[4];
                _mm_storeu_si128(reinterpret_cast<__m128i *>(xk), xi);
                _mm_storeu_si128(reinterpret_cast<__m128i *>(yk), yi);
                int32_t upper[4], lower[4];
                for (int j = 0; j < 4; ++j) {
                    const uint8_t *p = page.data + static_cast<std::ptrdiff_t>(yk[j]) * stride + xk[j];
                    upper[j] = p[0] | (p[1] << 8);
                    lower[j] = p[stride] | (p[stride + 1] << 8);
                }
                const __m128i up = _mm_loadu_si128(reinterpret_cast<const __m128i *>(upper));
                const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i *>(lower));
                const __m128i bytes = _mm_set1_epi32(255);
                const __m256d p00 = _mm256_cvtepi32_pd(_mm_and_si128(up, bytes));
                const __m256d p01 = _mm256_cvtepi32_pd(_mm_srli_epi32(up, 8));
                const __m256d p10 = _mm256_cvtepi32_pd(_mm_and_si128(low, bytes));
                const __m256d p11 = _mm256_cvtepi32_pd(_mm_srli_epi32(low, 8));
                const __m256d top = _mm256_add_pd(p00, _mm256_mul_pd(fx, _mm256_sub_pd(p01, p00)));
                const __m256d bottom = _mm256_add_pd(p10, _mm256_mul_pd(fx, _mm256_sub_pd(p11, p10)));
                const __m128i level =
                    _mm256_cvttpd_epi32(_mm256_add_pd(top, _mm256_mul_pd(fy, _mm256_sub_pd(bottom, top))));
                const __m128i packed = _mm_packus_epi16(_mm_packs_epi32(level, level), level);
                const int32_t four = _mm_cvtsi128_si32(packed);
                std::memcpy(row + i, &four, 4);
            }
            for (; i < n; ++i) {
                double X, Y;
                if (warped) {
                    const double w = first[i] + m.h * v + 1.0;
                    if (!(w > 0.05)) continue;
                    X = (second[i] + m.b * v + m.c) / w;
                    Y = (third[i] + m.e * v + m.f) / w;
                } else {
                    X = first[i] - v * plan.sinT + plan.cx;
                    Y = second[i] + v * plan.cosT + plan.cy;
                }
                Sample(page, false, X, Y, &row[i]);
            }
        }
    }
}
#endif

// Fills out (white already, unless the plan copies rows) with the same
// samples as FillPlain.
void FillFast(const GrayImage &page, const CutPlan &plan, uint8_t *out) {
    if (CopiesRows(plan)) {
        CopyRows(page, plan, out);
        return;
    }
#if defined(__SSE2__) && defined(__FLT_EVAL_METHOD__) && __FLT_EVAL_METHOD__ == 0
    if (page.depth != 1 && WideVectorsInUse()) {
        FillGreyWide(page, plan, out);
        return;
    }
#endif
#if defined(__FLT_EVAL_METHOD__) && __FLT_EVAL_METHOD__ == 0
    constexpr int32_t kPiece = 256;
    double xs[kPiece], ys[kPiece], ws[kPiece];
    const bool twoLevel = page.depth == 1;
    const int32_t width = plan.width;
    const Homography &m = plan.warp;
    for (int32_t r = 0; r < plan.height; ++r) {
        uint8_t *row = out + static_cast<std::size_t>(r) * static_cast<std::size_t>(width);
        const double v = plan.warped ? (r - plan.top) * plan.sv : r - plan.hy;
        for (int32_t k0 = 0; k0 < width; k0 += kPiece) {
            const int32_t n = std::min(kPiece, width - k0);
            // Positions of the piece, two at a time; the last odd one
            // computed past the end is not used.
            for (int32_t i = 0; i < n; i += 2) {
                const Pair k = {static_cast<double>(k0 + i), static_cast<double>(k0 + i + 1)};
                Pair X, Y;
                if (plan.warped) {
                    const Pair u = (k - plan.left) * plan.su;
                    const Pair w = m.g * u + m.h * v + 1.0;
                    X = (m.a * u + m.b * v + m.c) / w;
                    Y = (m.d * u + m.e * v + m.f) / w;
                    std::memcpy(ws + i, &w, sizeof w);
                } else {
                    const Pair u = k - plan.hx;
                    X = u * plan.cosT - v * plan.sinT + plan.cx;
                    Y = u * plan.sinT + v * plan.cosT + plan.cy;
                }
                std::memcpy(xs + i, &X, sizeof X);
                std::memcpy(ys + i, &Y, sizeof Y);
            }
            int32_t i = 0;
            if (!twoLevel) {
                // Two bilinear samples at a time where both lie inside.
                for (; i + 1 < n; i += 2) {
                    if (InsideGrey(page, xs[i], ys[i]) && InsideGrey(page, xs[i + 1], ys[i + 1]) &&
                        (!plan.warped || (ws[i] > 0.05 && ws[i + 1] > 0.05))) {
                        Pair X, Y;
                        std::memcpy(&X, xs + i, sizeof X);
                        std::memcpy(&Y, ys + i, sizeof Y);
                        SampleTwo(page, X, Y, &row[k0 + i]);
                        continue;
                    }
                    for (int32_t j = i; j < i + 2; ++j) {
                        if (plan.warped && !(ws[j] > 0.05)) continue;
                        Sample(page, twoLevel, xs[j], ys[j], &row[k0 + j]);
                    }
                }
            }
            for (; i < n; ++i) {
                if (plan.warped && !(ws[i] > 0.05)) continue;
                Sample(page, twoLevel, xs[i], ys[i], &row[k0 + i]);
            }
        }
    }
#else
    // Without a plain double evaluation the arithmetic stays pixel by pixel.
    FillPlain(page, plan, out);
#endif
}

// The cut-out with the given filling.
void CutOut(const GrayImage *page, const SymbolCandidate *candidate, GrayImage *image, SymbolCandidate *record,
            void (*fill)(const GrayImage &, const CutPlan &, uint8_t *)) {
    if (page == nullptr || page->data == nullptr || candidate == nullptr || image == nullptr) return;
    CutPlan plan;
    if (!PlanCutOut(page, candidate, &plan)) return;
    const std::size_t samples = static_cast<std::size_t>(plan.width) * static_cast<std::size_t>(plan.height);
    WorkPtr<uint8_t> out = AllocateWork<uint8_t>(samples);
    if (!out) return;
    // Row copies write every sample themselves.
    if (fill != FillFast || !CopiesRows(plan)) std::memset(out.get(), 255, samples);
    fill(*page, plan, out.get());

    image->data = out.release();
    image->width = plan.width;
    image->height = plan.height;
    image->depth = page->depth;
    if (record) {
        *record = *candidate;
        if (plan.warped && record->deskewed == 1) record->deskewed = 2;
    }
}

}  // namespace

void CutOutSymbol(const GrayImage *page, const SymbolCandidate *candidate, GrayImage *image,
                  SymbolCandidate *record) {
    CutOut(page, candidate, image, record, FillFast);
}

void CutOutSymbolPlain(const GrayImage *page, const SymbolCandidate *candidate, GrayImage *image,
                       SymbolCandidate *record) {
    CutOut(page, candidate, image, record, FillPlain);
}
