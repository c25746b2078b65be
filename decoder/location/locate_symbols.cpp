// Symbol candidate detection: from a page plane to the regions that hold
// symbols.
//
// The page becomes an edge map, the edge map a list of outer contours, and
// the contours that are straight-sided bars go into a bar table; on a large
// page whose contrast lies in a few parts of it, only those parts (with a
// wide margin of paper) are made into edge maps and traced, and their
// contours are put in the order a scan of the whole page meets them. Then, again
// and again, the largest remaining bar gathers the bars that are parallel to
// it, about as long and lined up beside it (the bars of a start and a stop
// pattern run the full height of the symbol); three or more of them make a
// cluster. On a sheet of symbols such a line runs through every symbol
// beside the first (their start and stop bars line up), so the line's bars
// are ordered across it and grouped into patterns (a wide bar and the thin
// bars after it), and the line is cut into one cluster for each start
// pattern and the stop pattern a symbol's width on; bars of a row above or
// below, which the side-by-side test admits far off, stay out of the line.
// Of all the sides of a cluster's bars, the two whose midpoints lie
// farthest apart are the symbol's outer edges: the near edge is the one of a
// wide bar (normally the start pattern's), and the far edge is turned, when
// needed, so that its ends lie opposite the near edge's ends. The corners of
// each cluster, in the order the clusters were formed, are the candidates.
//
// A symbol seen in perspective has converging start and stop bars of unequal
// length, and such a cluster holds a start or a stop pattern alone (or one
// pattern and the other's thin bars). So the bars that are not part of a
// cluster spanning a whole symbol with a wide bar at either end are looked
// at once more as patterns: a wide bar with thinner bars close beside it on one
// side. A start pattern and a stop pattern face each other when the thin bars
// of both point from the start to the stop (the stop pattern's wide bar is
// its inner one), their bars converge by at most about 70 degrees (a wide
// symbol seen in strong keystone leans both ends toward each other), their
// lengths differ by at most about a quarter and the distance between them is
// a plausible number of modules. Each start pattern is paired with the
// nearest stop pattern that faces it; the near edge is the outer side of the
// start's wide bar and the far edge the outer side of the stop's last bar.
// A pair replaces the clusters its bars came from, and all candidates are
// ordered by the area of their largest bar.
//
// Blur of a small-module symbol joins the thin bars of a pattern to one
// another or to its wide bar, so that neither pattern is seen whole: the
// start shows its wide bar alone, the stop its last thin bar with one more
// beside it. Such a wide bar and the outermost bar of a stop pattern facing
// it (a thin bar with a bar of its length beside it toward the wide bar and
// none beyond) make a late candidate: it follows all others and is tried
// only when nothing else on the page gave a symbol. Such pairs are looked
// for only on a page where no symbol showed both its ends. On such a page
// too, the patterns are found once more with the thin bars beside a wide
// bar seen aslant (its sides shifted along each other, as in the strongest
// keystone) taken along the slant of its ends rather than square to it, and
// a start and a stop pattern that face each other only steeply (converging
// by up to about 95 degrees, each leaning up to about 48) make a late
// candidate as well, before the lone pairs.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "support/error_message.h"
#include "support/stable_sort.h"
#include "support/stage_contracts.h"
#include "support/work_memory.h"
#include "location/location.h"
#include "support/lengths.h"

namespace {

// Status of a detection that ran out of memory.
constexpr int32_t kOutOfMemory = 768;

// Bars whose area is at most this are too small to start a cluster.
constexpr int32_t kSmallestStartArea = 168;
// Fewest members of a cluster.
constexpr int32_t kSmallestCluster = 3;

struct Cluster {
    int32_t start;  // index of the bar that gathered the cluster
    int32_t first;  // its first member in the shared member list
    int32_t memberCount;
    LineSegment *nearSide;
    LineSegment *farSide;
};

// The shape of one bar: its middle, the direction of its sides, the unit
// normal turned a quarter from it, its length and its width across.
struct BarShape {
    double cx, cy;
    double ax, ay;
    double nx, ny;
    double length;
    double width;
};

BarShape ShapeOf(const Contour &bar) {
    const LineSegment &a = bar.sideA;
    const LineSegment &b = bar.sideB;
    BarShape s{};
    const double dx = static_cast<double>(a.x2) - a.x1;
    const double dy = static_cast<double>(a.y2) - a.y1;
    const double len = Length(dx, dy);
    s.ax = len > 0 ? dx / len : 0.0;
    s.ay = len > 0 ? dy / len : 1.0;
    s.nx = -s.ay;
    s.ny = s.ax;
    const double ma[2] = {(static_cast<double>(a.x1) + a.x2) / 2, (static_cast<double>(a.y1) + a.y2) / 2};
    const double mb[2] = {(static_cast<double>(b.x1) + b.x2) / 2, (static_cast<double>(b.y1) + b.y2) / 2};
    s.cx = (ma[0] + mb[0]) / 2;
    s.cy = (ma[1] + mb[1]) / 2;
    s.length = a.exactLength > b.exactLength ? a.exactLength : b.exactLength;
    // The sides are boundary pixels of the bar: one pixel more than their
    // distance.
    s.width = std::fabs((mb[0] - ma[0]) * s.nx + (mb[1] - ma[1]) * s.ny) + 1.0;
    return s;
}

// Keeps, in their order, the members of a line gathered by the bar start
// whose middles lie within three quarters of start's length along its bars
// (the cone of the side-by-side test reaches far at a distance: a bar of a
// symbol in the next row of a sheet, several symbols over, lies in it, but a
// full bar length or more along). Returns how many are kept; the others stay
// in the search.
int32_t KeepOneLine(Contour *const *bars, int32_t start, int32_t *line, int32_t count) {
    const BarShape anchor = ShapeOf(*bars[start]);
    int32_t kept = 0;
    for (int32_t m = 0; m < count; ++m) {
        const BarShape b = ShapeOf(*bars[line[m]]);
        const double along = (b.cx - anchor.cx) * anchor.ax + (b.cy - anchor.cy) * anchor.ay;
        if (std::fabs(along) <= 0.75 * anchor.length) line[kept++] = line[m];
    }
    return kept;
}

// Modules between two pattern bars: at most 3 inside a start or stop
// pattern; a quiet zone of 5 or more parts two symbols.
constexpr double kPatternGap = 4.5;
// Modules between a start pattern's last bar and its stop pattern's first:
// at least the three codewords of the narrowest symbol (a compact symbol's
// two), at most a symbol of thirty data columns.
constexpr double kShortestSymbolGap = 25.0;
constexpr double kLongestSymbolGap = 700.0;

// Cuts a line of bars standing side by side (line, count members, gathered
// by the bar start) into symbols and appends them to clusters (at most
// capacity in all), their members to memberList (room for memberRoom) from
// *used on. The bars are ordered across the line; the module is the width
// of the thin bars (a quarter of the line's bars are no wider), and bars of
// 3.5 modules or more are wide. Patterns are each wide bar with the thin
// bars that follow it closer than a quiet zone, the way the thin bars of
// most wide bars point (the reading direction); thin bars beyond a quiet
// zone stand alone. Going in the reading direction, a pattern with a wide
// bar (not the four thin bars of a stop pattern) and the first pattern (not
// the three thin bars of a start pattern) as far on as the codewords of a
// symbol, past wide bars without thin ones (codewords merged into a bar), or
// else a lone bar there (a compact symbol's stop), are one symbol's start
// and stop: each such pair is one cluster. A line of fewer than three
// groups, without such a pair, or with one pair and nothing a symbol's
// codewords beyond it, stays one cluster as gathered. Returns the new
// number of clusters.
int32_t SplitLine(Contour *const *bars, int32_t start, const int32_t *line, int32_t count, int32_t *memberList,
                  int32_t memberRoom, int32_t *used, Cluster *clusters, int32_t clusterCount, int32_t capacity) {
    auto append = [&](const int32_t *list, int32_t n) {
        if (clusterCount >= capacity || n > memberRoom - *used) return;
        // The starting bar is the one of largest area (the first among equals).
        int32_t largest = list[0];
        for (int32_t m = 1; m < n; ++m)
            if (bars[list[m]]->area > bars[largest]->area) largest = list[m];
        if (std::find(list, list + n, start) != list + n) largest = start;
        clusters[clusterCount++] = Cluster{largest, *used, n, nullptr, nullptr};
        std::copy(list, list + n, memberList + *used);
        *used += n;
    };
    const BarShape anchor = ShapeOf(*bars[start]);
    struct Placed {
        int32_t bar;
        double low;   // extent across the line
        double high;
        bool wide;
    };
    WorkPtr<Placed> placedBlock = AllocateWork<Placed>(static_cast<std::size_t>(count));
    WorkPtr<int32_t> groupBlock = AllocateWork<int32_t>(4 * static_cast<std::size_t>(count));
    WorkPtr<double> widthBlock = AllocateWork<double>(static_cast<std::size_t>(count));
    if (count < 2 * kSmallestCluster || !placedBlock || !groupBlock || !widthBlock) {
        append(line, count);
        return clusterCount;
    }
    Placed *placed = placedBlock.get();
    double *widths = widthBlock.get();
    for (int32_t m = 0; m < count; ++m) {
        const BarShape b = ShapeOf(*bars[line[m]]);
        const double at = (b.cx - anchor.cx) * anchor.nx + (b.cy - anchor.cy) * anchor.ny;
        placed[m] = Placed{line[m], at - b.width / 2, at + b.width / 2, false};
        widths[m] = b.width;
    }
    // The module: seven bars of each symbol's nine are one module wide, so
    // a quarter of the line's bars are no wider (a bar of merged codewords,
    // as wide as a pattern's wide bar or wider, does not count). Wide bars
    // (8 and 7 modules) are 3.5 modules or more.
    std::nth_element(widths, widths + count / 4, widths + count);
    const double module = widths[count / 4];
    if (!(module > 0)) {
        append(line, count);
        return clusterCount;
    }
    for (int32_t m = 0; m < count; ++m) placed[m].wide = placed[m].high - placed[m].low >= 3.5 * module;
    StableSort(placed, placed + count, [](const Placed &a, const Placed &b) { return a.low < b.low; });
    const double patternGap = kPatternGap * module;
    // The reading direction: the side of the wide bars their thin bars stand on.
    int32_t after = 0;
    int32_t before = 0;
    for (int32_t m = 0; m < count; ++m) {
        if (!placed[m].wide) continue;
        after += m + 1 < count && !placed[m + 1].wide && placed[m + 1].low - placed[m].high <= patternGap;
        before += m > 0 && !placed[m - 1].wide && placed[m].low - placed[m - 1].high <= patternGap;
    }
    if (after == before) {
        append(line, count);
        return clusterCount;
    }
    if (before > after) {
        std::reverse(placed, placed + count);
        for (int32_t m = 0; m < count; ++m) {
            const double low = -placed[m].high;
            placed[m].high = -placed[m].low;
            placed[m].low = low;
        }
    }
    // Groups in reading order: first and last placed bar, wide (1 or 0),
    // thin bars.
    int32_t *groups = groupBlock.get();
    int32_t groupCount = 0;
    for (int32_t m = 0; m < count; ++m) {
        const bool joins = !placed[m].wide && groupCount > 0 && placed[m].low - placed[m - 1].high <= patternGap;
        if (joins) {
            int32_t *g = groups + 4 * (groupCount - 1);
            g[1] = m;
            ++g[3];
            continue;
        }
        int32_t *g = groups + 4 * groupCount++;
        g[0] = m;
        g[1] = m;
        g[2] = placed[m].wide ? 1 : 0;
        g[3] = placed[m].wide ? 0 : 1;
    }
    if (groupCount < 3) {
        append(line, count);
        return clusterCount;
    }
    int32_t symbols = 0;
    const int32_t clustersBefore = clusterCount;
    const int32_t usedBefore = *used;
    double pairLow = 0.0;
    double pairHigh = 0.0;
    int32_t pairMembers[2 * 9];
    for (int32_t k = 0; k + 1 < groupCount;) {
        const int32_t *a = groups + 4 * k;
        if (a[2] != 1 || a[3] == 4) {  // no start pattern
            ++k;
            continue;
        }
        // The stop pattern: the first pattern beyond the codewords of the
        // narrowest symbol that is not a start pattern, passing over wide
        // bars without thin ones (codewords merged into a bar) and lone
        // bars on the way; without one, the first lone bar there (a compact
        // symbol's stop). None when a pattern comes closer than that.
        int32_t stop = -1;
        int32_t lone = -1;
        for (int32_t j = k + 1; j < groupCount; ++j) {
            const int32_t *b = groups + 4 * j;
            const double gap = placed[b[0]].low - placed[a[1]].high;
            if (gap > kLongestSymbolGap * module) break;
            const bool pattern = b[2] == 1 && b[3] > 0;
            if (gap < kShortestSymbolGap * module) {
                if (pattern) break;
                continue;
            }
            if (pattern) {
                if (b[3] != 3) stop = j;
                break;
            }
            if (b[2] == 0 && b[3] == 1 && lone < 0) lone = j;
        }
        if (stop < 0) stop = lone;
        const int32_t *b = stop >= 0 ? groups + 4 * stop : nullptr;
        if (b == nullptr || (a[1] - a[0] + 1) + (b[1] - b[0] + 1) > 18) {
            ++k;
            continue;
        }
        int32_t taken = 0;
        for (int32_t m = a[0]; m <= a[1]; ++m) pairMembers[taken++] = placed[m].bar;
        for (int32_t m = b[0]; m <= b[1]; ++m) pairMembers[taken++] = placed[m].bar;
        // Members in table order, as gathered.
        std::sort(pairMembers, pairMembers + taken);
        if (taken >= kSmallestCluster) {
            append(pairMembers, taken);
            ++symbols;
            pairLow = placed[a[0]].low;
            pairHigh = placed[b[1]].high;
        }
        k = stop + 1;
    }
    // One symbol in a line that holds nothing else as wide as a symbol's
    // codewords beside it (a bar of its own patterns left out, a bar lost):
    // the line as gathered.
    double lineHigh = placed[0].high;
    for (int32_t m = 1; m < count; ++m) lineHigh = std::max(lineHigh, placed[m].high);
    const double apart = kShortestSymbolGap * module;
    if (symbols == 1 && pairLow - placed[0].low < apart && lineHigh - pairHigh < apart) symbols = 0;
    if (symbols == 0) {
        clusterCount = clustersBefore;
        *used = usedBefore;
        append(line, count);
    }
    return clusterCount;
}

// Position of a side's middle across a pattern, along its toward direction.
double Across(const LineSegment &side, double ox, double oy, double tx, double ty) {
    return ((static_cast<double>(side.x1) + side.x2) / 2 - ox) * tx + ((static_cast<double>(side.y1) + side.y2) / 2 - oy) * ty;
}

// Turns far, when needed, so that its ends lie opposite those of near: the
// lines joining the starts and the ends must not cross.
void FaceEnds(const LineSegment &nearSide, LineSegment *farSide) {
    const int64_t ux = static_cast<int64_t>(farSide->x1) - nearSide.x1;
    const int64_t uy = static_cast<int64_t>(farSide->y1) - nearSide.y1;
    const int64_t vx = static_cast<int64_t>(farSide->x2) - nearSide.x2;
    const int64_t vy = static_cast<int64_t>(farSide->y2) - nearSide.y2;
    const int64_t dot = ux * vx + uy * vy;
    const int64_t cross = ux * vy - uy * vx;
    if (699.0 * static_cast<double>(dot < 0 ? -dot : dot) < 10000.0 * static_cast<double>(cross < 0 ? -cross : cross)) {
        ReverseSegment(farSide);
    }
}

// Stretches side along its own line to the farthest points of its bar's
// ring that lie within 1.5 pixels of the line (a straight run may start a
// few codes after the bar's corner; the ring itself reaches it), and fits
// the line to those points by least squares. exact receives the two ends to
// a fraction of a pixel, side the same rounded to whole pixels.
void ReachBarEnds(const Contour &bar, LineSegment *side, double exact[4]) {
    const double x1 = side->x1;
    const double y1 = side->y1;
    exact[0] = x1;
    exact[1] = y1;
    exact[2] = side->x2;
    exact[3] = side->y2;
    const double dx = static_cast<double>(side->x2) - x1;
    const double dy = static_cast<double>(side->y2) - y1;
    const double length = Length(dx, dy);
    if (!(length > 0) || bar.chain == nullptr) return;
    const double ux = dx / length;
    const double uy = dy / length;
    // Across the line: s = (P - P1) . (uy, -ux); along it: t = (P - P1) . u.
    double low = 0.0;
    double high = length;
    auto walk = [&](auto visit) {
        int32_t x = bar.startX;
        int32_t y = bar.startY;
        for (int32_t i = 0; i < bar.chainLength; ++i) {
            const double ox = static_cast<double>(x) - x1;
            const double oy = static_cast<double>(y) - y1;
            visit(ox * ux + oy * uy, ox * uy - oy * ux);
            const int k = bar.chain[i] & 7;
            x += kStepX[k];
            y += kStepY[k];
        }
    };
    walk([&](double t, double across) {
        if (std::fabs(across) > 1.5) return;
        low = std::min(low, t);
        high = std::max(high, t);
    });
    // The fit leaves out the rounded tenth at either end.
    const double from = low + 0.1 * (high - low);
    const double to = high - 0.1 * (high - low);
    double n = 0, st = 0, ss = 0, stt = 0, sts = 0;
    walk([&](double t, double across) {
        if (std::fabs(across) > 1.0 || t < from || t > to) return;
        n += 1;
        st += t;
        ss += across;
        stt += t * t;
        sts += t * across;
    });
    double a = 0.0;
    double b = 0.0;
    const double det = n * stt - st * st;
    if (n >= 3 && det > 0) {
        b = (n * sts - st * ss) / det;
        a = (ss - b * st) / n;
    }
    const double ends[2] = {low, high};
    for (int e = 0; e < 2; ++e) {
        const double t = ends[e];
        const double s = a + b * t;
        exact[2 * e] = x1 + t * ux + s * uy;
        exact[2 * e + 1] = y1 + t * uy - s * ux;
    }
    side->x1 = static_cast<int32_t>(std::lround(exact[0]));
    side->y1 = static_cast<int32_t>(std::lround(exact[1]));
    side->x2 = static_cast<int32_t>(std::lround(exact[2]));
    side->y2 = static_cast<int32_t>(std::lround(exact[3]));
}

// Fills the candidate's corners from the near and far edges.
void SetCorners(SymbolCandidate *out, const LineSegment &nearSide, const LineSegment &farSide,
                const double nearExact[4], const double farExact[4]) {
    out->corners[0] = nearSide.x1;
    out->corners[1] = nearSide.y1;
    out->corners[2] = nearSide.x2;
    out->corners[3] = nearSide.y2;
    out->corners[4] = farSide.x1;
    out->corners[5] = farSide.y1;
    out->corners[6] = farSide.x2;
    out->corners[7] = farSide.y2;
    for (int k = 0; k < 4; ++k) {
        out->exactCorners[k] = static_cast<float>(nearExact[k]);
        out->exactCorners[4 + k] = static_cast<float>(farExact[k]);
    }
    out->exact = 1;
}

// The bar among list (count entries) that owns side, or null.
const Contour *OwnerOf(Contour *const *bars, const int32_t *list, int32_t count, const LineSegment *side) {
    for (int32_t m = 0; m < count; ++m) {
        const Contour *bar = bars[list[m]];
        if (&bar->sideA == side || &bar->sideB == side) return bar;
    }
    return nullptr;
}

// A wide bar and a far bar that may be a symbol's start and stop although
// neither shows as a pattern of its own (blur joined the thin bars).
struct LonePair {
    int32_t wide;
    int32_t far;
};

// Most such pairs proposed on one page.
constexpr int32_t kMaxLonePairs = 4;

// The pairs of a wide bar whose thin bars blur joined (to it or to one
// another) and the outermost bar of the pattern at the symbol's other end,
// among the bars whose flag in available is non-zero and which no facing
// pair took (pairOf -1). The wide bar is 4 pixels wide or more and as large
// as a cluster's starting bar; its module is an eighth of its width. The far
// bar is thin (at most 0.6 of the wide bar and 3 modules), faces the wide
// bar the way a stop pattern faces its start (converging by at most about 70
// degrees, lengths within about a quarter, each lying across the other's
// bars within about 35 degrees, 50 to 700 modules apart), has a bar of its
// own length parallel beside it 1.5 to 8 modules toward the wide bar (the
// stop pattern's last bars: 1, 2, 1, 1, 1 modules) and none within 10
// modules beyond it. Each wide bar takes the nearest such far bar; the pairs
// of the largest wide bars come first, at most capacity of them. Returns
// their number, or -1 when memory ran out.
int32_t FindLonePairs(Contour *const *bars, int32_t barCount, const uint8_t *available, const int32_t *pairOf,
                      LonePair *out, int32_t capacity) {
    int32_t found = 0;
    // The bars' shapes, made when the first wide bar is met.
    WorkPtr<BarShape> shapeBlock;
    for (int32_t w = 0; w < barCount; ++w) {
        if (!available[w] || pairOf[w] >= 0 || bars[w]->area <= kSmallestStartArea) continue;
        if (!shapeBlock) {
            shapeBlock = AllocateWork<BarShape>(static_cast<std::size_t>(barCount));
            if (!shapeBlock) return -1;
            for (int32_t i = 0; i < barCount; ++i) shapeBlock[i] = ShapeOf(*bars[i]);
        }
        const BarShape *shapes = shapeBlock.get();
        const BarShape wide = shapes[w];
        if (wide.width < 4.0) continue;
        const double module = wide.width / 8.0;
        int32_t best = -1;
        double bestDistance = 0.0;
        for (int32_t f = 0; f < barCount; ++f) {
            if (f == w || !available[f] || pairOf[f] >= 0) continue;
            const BarShape &far = shapes[f];
            if (far.width > 0.6 * wide.width || far.width > 3.0 * module) continue;
            if (std::min(far.length, wide.length) < 0.74 * std::max(far.length, wide.length)) continue;
            if (std::fabs(wide.ax * far.ay - wide.ay * far.ax) > 0.94) continue;
            if (std::fabs(wide.ax * far.ax + wide.ay * far.ay) < 0.34) continue;
            const double dx = far.cx - wide.cx;
            const double dy = far.cy - wide.cy;
            const double distance = Length(dx, dy);
            if (distance < 50.0 * module || distance > 700.0 * module) continue;
            if (best >= 0 && distance >= bestDistance) continue;
            if (std::fabs(dx * wide.nx + dy * wide.ny) < 0.82 * distance) continue;
            const double acrossFar = dx * far.nx + dy * far.ny;
            if (std::fabs(acrossFar) < 0.82 * distance) continue;
            // Across the far bar, toward the wide bar.
            const double tx = acrossFar > 0 ? -far.nx : far.nx;
            const double ty = acrossFar > 0 ? -far.ny : far.ny;
            bool companion = false;
            bool beyond = false;
            for (int32_t g = 0; g < barCount && !beyond; ++g) {
                if (g == w || g == f) continue;
                const BarShape &other = shapes[g];
                if (std::fabs(far.ax * other.ay - far.ay * other.ax) > 0.105) continue;  // 6 degrees
                const double ox = other.cx - far.cx;
                const double oy = other.cy - far.cy;
                const double along = std::fabs(ox * far.ax + oy * far.ay);
                const double across = ox * tx + oy * ty;
                const double lengthDifference = std::fabs(other.length - far.length);
                if (across >= 1.5 * module && across <= 8.0 * module && along <= 0.2 * far.length &&
                    lengthDifference <= 0.15 * far.length + 3.0) {
                    companion = true;
                }
                if (across <= -0.5 * module && across >= -10.0 * module && along <= 0.5 * far.length &&
                    lengthDifference <= 0.25 * far.length) {
                    beyond = true;
                }
            }
            if (!companion || beyond) continue;
            best = f;
            bestDistance = distance;
        }
        if (best < 0) continue;
        // Kept in order of the wide bar's area (the first found among equals).
        int32_t at = found;
        while (at > 0 && bars[out[at - 1].wide]->area < bars[w]->area) --at;
        if (at >= capacity) continue;
        if (found < capacity) ++found;
        for (int32_t k = found - 1; k > at; --k) out[k] = out[k - 1];
        out[at] = LonePair{w, best};
    }
    return found;
}

// Regions of one page looked at apart; a page of more is looked at whole.
constexpr int32_t kMaxRegions = 64;

// The list put in the order of the start pixels' rows and then columns (a
// merge sort of the links; records that start at the same pixel keep their
// order). Returns the new first record.
Contour *InScanOrder(Contour *first) {
    auto before = [](const Contour *a, const Contour *b) {
        return a->startY != b->startY ? a->startY < b->startY : a->startX < b->startX;
    };
    int32_t n = 0;
    for (const Contour *c = first; c != nullptr; c = c->next) ++n;
    if (n < 2) return first;
    WorkPtr<Contour *> list = AllocateWork<Contour *>(static_cast<std::size_t>(n));
    if (!list) return first;
    int32_t k = 0;
    for (Contour *c = first; c != nullptr; c = c->next) list[k++] = c;
    StableSort(list.get(), list.get() + n, [&](const Contour *a, const Contour *b) { return before(a, b); });
    for (k = 0; k + 1 < n; ++k) list[k]->next = list[k + 1];
    list[n - 1]->next = nullptr;
    return list[0];
}

// The rings the location keeps: bars, their sides fitted as they are traced
// (a ring that is no bar gets no record).
bool KeepBar(Contour *ring) { return FindBarSidesOf(ring, 15, 30) != 0; }

// Releases the contour list on every way out of LocateSymbols.
struct ContourList {
    Contour *first = nullptr;
    ~ContourList() { FreeContours(first); }
};

}  // namespace

int32_t GatherCluster(Contour *const *bars, int32_t barCount, int32_t start, int32_t *members, int32_t capacity,
                      int32_t *count) {
    if (capacity <= 0) {
        *count = 0;
        return -1;
    }
    const LineSegment &side = bars[start]->sideA;
    int32_t tolerance = side.length / 10;
    if (tolerance < 5) tolerance = 5;
    if (tolerance > 30) tolerance = 30;
    int32_t n = 0;
    for (int32_t i = 0; i < barCount; ++i) {
        if (!bars[i]->active) continue;
        if (IsBeside(side, bars[i]->sideA, 4, tolerance, 4)) members[n++] = i;
        if (n >= capacity) {
            ShowErrorMessage("too many cluster");
            *count = n;
            return -1;
        }
    }
    *count = n;
    return n;
}

int FindFarthestPair(LineSegment *const *segments, int32_t n, int32_t *first, int32_t *second) {
    int64_t best = 0;
    for (int32_t i = 0; i < n; ++i) {
        for (int32_t j = i + 1; j < n; ++j) {
            const int64_t dx = static_cast<int64_t>(segments[j]->midX) - segments[i]->midX;
            const int64_t dy = static_cast<int64_t>(segments[j]->midY) - segments[i]->midY;
            const int64_t d = dx * dx + dy * dy;
            if (d > best) {
                best = d;
                *first = i;
                *second = j;
            }
        }
    }
    return 1;
}

void ReverseSegment(LineSegment *segment) {
    const int32_t x = segment->x1;
    const int32_t y = segment->y1;
    segment->x1 = segment->x2;
    segment->y1 = segment->y2;
    segment->x2 = x;
    segment->y2 = y;
}

int32_t FindBarPatterns(Contour *const *bars, int32_t barCount, const uint8_t *available, BarPattern *patterns,
                        int32_t capacity, bool alongSlant) {
    if (barCount <= 0 || capacity <= 0) return 0;
    if (barCount > kMaxBars) barCount = kMaxBars;
    // The bars' widths, their order and their flags, in one block sized for
    // the bars there are (a failure is noted for the call).
    const std::size_t room = static_cast<std::size_t>(barCount);
    WorkPtr<unsigned char> block = AllocateWork<unsigned char>(room * (sizeof(double) + sizeof(int32_t) + 1));
    if (!block) return 0;
    double *widths = reinterpret_cast<double *>(block.get());
    int32_t *order = reinterpret_cast<int32_t *>(widths + room);
    uint8_t *used = reinterpret_cast<uint8_t *>(order + room);
    // Wide bars first.
    int32_t n = 0;
    for (int32_t i = 0; i < barCount; ++i) {
        if (!available[i]) continue;
        widths[i] = ShapeOf(*bars[i]).width;
        order[n++] = i;
    }
    StableSort(order, order + n, [&](int32_t a, int32_t b) { return widths[a] > widths[b]; });
    std::memset(used, 0, room);

    int32_t found = 0;
    for (int32_t o = 0; o < n && found < capacity; ++o) {
        const int32_t w = order[o];
        if (used[w]) continue;
        const BarShape wide = ShapeOf(*bars[w]);
        // A module of a pixel or more: the wide bar is at least 4 wide.
        if (wide.width < 4.0 || bars[w]->area <= kSmallestStartArea) continue;

        // A wide bar seen aslant (strong keystone) has its sides shifted
        // along each other: its ends, and the thin bars' middles beside it,
        // follow the rows, which cross the bars at the slant the shift
        // shows. Only a slant of about 27 degrees or more counts.
        double slant = 0.0;
        if (alongSlant) {
            const LineSegment &sa = bars[w]->sideA;
            const LineSegment &sb = bars[w]->sideB;
            const double mx = (static_cast<double>(sb.x1) + sb.x2 - sa.x1 - sa.x2) / 2;
            const double my = (static_cast<double>(sb.y1) + sb.y2 - sa.y1 - sa.y2) / 2;
            const double sideAcross = mx * wide.nx + my * wide.ny;
            const double sideAlong = mx * wide.ax + my * wide.ay;
            if (std::fabs(sideAcross) >= 2.0 && std::fabs(sideAlong) >= 0.5 * std::fabs(sideAcross))
                slant = sideAlong / sideAcross;
        }

        // Thin bars beside the wide one, by their distance across it.
        int32_t near[2][8];
        int32_t nearCount[2] = {0, 0};
        double closest[2] = {1e300, 1e300};
        for (int32_t j = 0; j < barCount; ++j) {
            if (j == w || !available[j] || used[j]) continue;
            const BarShape thin = ShapeOf(*bars[j]);
            if (thin.width > 0.6 * wide.width) continue;
            if (std::fabs(wide.ax * thin.ay - wide.ay * thin.ax) > 0.105) continue;  // 6 degrees
            if (std::fabs(thin.length - wide.length) > 0.15 * wide.length + 3.0) continue;
            const double dx = thin.cx - wide.cx;
            const double dy = thin.cy - wide.cy;
            const double across = dx * wide.nx + dy * wide.ny;
            const double along = dx * wide.ax + dy * wide.ay;
            if (std::fabs(along) > 0.2 * wide.length &&
                (slant == 0.0 || std::fabs(along - slant * across) > 0.2 * wide.length))
                continue;
            const double distance = std::fabs(across);
            if (distance < 0.5 * wide.width || distance > 2.8 * wide.width) continue;
            const int side = across > 0 ? 0 : 1;
            if (nearCount[side] < 7) {
                near[side][nearCount[side]] = j;
                ++nearCount[side];
            }
            if (distance < closest[side]) closest[side] = distance;
        }
        // The thin bars lie on the side of the one closest to the wide bar,
        // and that one stands next to it.
        const int side = closest[0] <= closest[1] ? 0 : 1;
        if (nearCount[side] < 2 || closest[side] > 1.6 * wide.width) continue;

        BarPattern &p = patterns[found];
        p = BarPattern{};
        p.wide = w;
        p.thinCount = nearCount[side];
        p.members[0] = w;
        p.centreX = wide.cx;
        p.centreY = wide.cy;
        p.alongX = wide.ax;
        p.alongY = wide.ay;
        p.towardX = side == 0 ? wide.nx : -wide.nx;
        p.towardY = side == 0 ? wide.ny : -wide.ny;
        p.length = wide.length;
        p.width = wide.width;
        const Contour &wb = *bars[w];
        const bool aOuter = Across(wb.sideA, p.centreX, p.centreY, p.towardX, p.towardY) <
                            Across(wb.sideB, p.centreX, p.centreY, p.towardX, p.towardY);
        p.wideOuter = aOuter ? wb.sideA : wb.sideB;
        double farthest = -1e300;
        for (int32_t m = 0; m < p.thinCount; ++m) {
            const int32_t j = near[side][m];
            p.members[1 + m] = j;
            used[j] = 1;
            for (const LineSegment *t : {&bars[j]->sideA, &bars[j]->sideB}) {
                const double a = Across(*t, p.centreX, p.centreY, p.towardX, p.towardY);
                if (a > farthest) {
                    farthest = a;
                    p.thinOuter = *t;
                    p.thinOuterBar = j;
                }
            }
        }
        p.reach = farthest - Across(p.wideOuter, p.centreX, p.centreY, p.towardX, p.towardY);
        used[w] = 1;
        ++found;
    }
    return found;
}

namespace {

// Whether stop faces start: the line between them lies across both
// patterns' bars with a cosine of at least facing, the two patterns' thin
// sides point toward each other with a cosine of at least converging, the
// sine of their convergence is at most leaning, their lengths lie within
// about a quarter and the distance between them holds a plausible number of
// modules.
int FaceWithin(const BarPattern &start, const BarPattern &stop, double facing, double converging, double leaning) {
    const double dx = stop.centreX - start.centreX;
    const double dy = stop.centreY - start.centreY;
    const double distance = Length(dx, dy);
    if (!(distance > 0)) return 0;
    if ((dx * start.towardX + dy * start.towardY) < facing * distance) return 0;
    if ((dx * stop.towardX + dy * stop.towardY) < facing * distance) return 0;
    if (std::fabs(start.alongX * stop.alongY - start.alongY * stop.alongX) > leaning) return 0;
    if (start.towardX * stop.towardX + start.towardY * stop.towardY < converging) return 0;
    // Lengths within about a quarter.
    const double shorter = std::min(start.length, stop.length);
    const double longer = std::max(start.length, stop.length);
    if (shorter < 0.74 * longer) return 0;
    // Modules: the start's wide bar is 8 wide, the stop's 7; a symbol with one
    // to thirty data columns spans 86 to 579 modules.
    const double startModule = start.width / 8.0;
    const double stopModule = stop.width / 7.0;
    if (startModule > 2.0 * stopModule || stopModule > 2.0 * startModule) return 0;
    const double modules = distance / ((startModule + stopModule) / 2);
    if (modules < 50.0 || modules > 700.0) return 0;
    return 1;
}

}  // namespace

int PatternsFaceEachOther(const BarPattern &start, const BarPattern &stop) {
    // Both point from the start to the stop, within about 35 degrees, and
    // converge by at most about 70 degrees: in strong keystone each end of a
    // wide symbol leans by up to about 35.
    return FaceWithin(start, stop, 0.82, 0.34, 0.94);
}

int PatternsFaceEachOtherSteeply(const BarPattern &start, const BarPattern &stop) {
    if (PatternsFaceEachOther(start, stop)) return 0;
    return FaceWithin(start, stop, 0.64, -0.09, 1.01);
}

int32_t LocateSymbols(const GrayImage *page, const NxDecodeParam *param, SymbolCandidate *candidates,
                      uint32_t maximum, uint32_t *count) {
    if (page == nullptr || page->data == nullptr || page->width <= 0 || page->height <= 0 || candidates == nullptr ||
        maximum == 0) {
        if (count) *count = 0;
        return 0;
    }
    const int32_t width = page->width;
    const int32_t height = page->height;
    if (width > INT32_MAX - 2 || height > INT32_MAX - 2) return kOutOfMemory;

    // Edge map and the scratch space of its making, in one block that lives
    // only until the contours are traced; the scratch space is done with
    // once the edge map is made, and its place holds the chains as they are
    // traced (of both, only what is used is touched); before them, a byte a
    // row of the edge map that tells whether the row holds boundary pixels
    // (the tracer passes the others over unread). The contours are
    // traced in the framed plane and moved back to page coordinates; only
    // bars are kept, their sides fitted as they are traced. A page
    // whose contrast lies in a few parts of it is marked and traced in those
    // regions alone, each framed with the page's paper, and the contours of
    // all regions are put in the order a scan of the whole page meets them.
    ContourList contours;
    {
        PageRegion regions[kMaxRegions];
        // A page below the regions' size is located whole (asked here, so
        // that a small page's call does not reach the regions' code).
        const int32_t regionCount =
            static_cast<int64_t>(width) * height < kSmallestRegionPage
                ? -1
                : FindActiveRegions(page->data, width, height, regions, kMaxRegions, PlaneStride(*page));
        if (regionCount < 0) {
            regions[0] = PageRegion{0, 0, width, height};
        }
        const int32_t parts = regionCount < 0 ? 1 : regionCount;
        std::size_t largest = 0;
        for (int32_t k = 0; k < parts; ++k) {
            const std::size_t framed =
                (static_cast<std::size_t>(regions[k].width) + 2) * (static_cast<std::size_t>(regions[k].height) + 2);
            largest = std::max(largest, framed);
        }
        // Which rows of the edge map hold boundary pixels: the first bytes
        // of the block, in whole cache lines.
        int32_t tallest = 0;
        for (int32_t k = 0; k < parts; ++k) tallest = std::max(tallest, regions[k].height);
        const std::size_t markRoom = (static_cast<std::size_t>(tallest) + 2 + 63) / 64 * 64;
        if (largest > (static_cast<std::size_t>(-1) - markRoom) / 2) return kOutOfMemory;
        const int32_t paper = regionCount < 0 ? -1 : PagePaper(page->data, width, height, page->depth, PlaneStride(*page));
        Contour *last = nullptr;
        WorkPtr<uint8_t> block;
        if (parts > 0) {
            // The edge map is written whole, of the scratch space only its
            // first rows.
            int32_t widest = 0;
            for (int32_t k = 0; k < parts; ++k) widest = std::max(widest, regions[k].width);
            const std::size_t banded = static_cast<std::size_t>(kBandedScratchRows) * (static_cast<std::size_t>(widest) + 2);
            block = AllocateWork<uint8_t>(markRoom + 2 * largest, markRoom + largest + banded);
            if (!block) return kOutOfMemory;
        }
        for (int32_t k = 0; k < parts; ++k) {
            const PageRegion &r = regions[k];
            const std::size_t framed = (static_cast<std::size_t>(r.width) + 2) * (static_cast<std::size_t>(r.height) + 2);
            uint8_t *marks = block.get();
            uint8_t *edges = marks + markRoom;
            uint8_t *scratch = edges + framed;
            uint8_t *chainBuffer = scratch;
            const uint8_t *corner = PlaneRow(*page, r.y) + r.x;
            MarkPageEdgesBanded(corner, r.width, r.height, page->depth, 0.1, scratch, edges, PlaneStride(*page),
                                paper, marks);
            Contour *traced = TraceContoursKept(edges, chainBuffer, r.width + 2, r.height + 2, 24, 24, 1, r.x - 1,
                                                r.y - 1, KeepBar, marks);
            if (traced == nullptr) continue;
            if (last == nullptr) {
                contours.first = traced;
            } else {
                last->next = traced;
            }
            for (last = traced; last->next != nullptr;) last = last->next;
        }
        if (parts > 1) contours.first = InScanOrder(contours.first);
    }

    // The bar table refers to the contour records, which live until the end;
    // sides reversed and flags cleared below are changed in those records.
    // It shares one block of work memory, sized for the bars there are, with
    // the bars' flags and pairs.
    std::size_t room = 1;
    for (const Contour *c = contours.first; c != nullptr && room <= static_cast<std::size_t>(kMaxBars); c = c->next)
        room += c->active ? 1 : 0;
    WorkPtr<unsigned char> barBlock =
        AllocateWork<unsigned char>(room * (sizeof(Contour *) + sizeof(int32_t) + sizeof(uint8_t)));
    if (!barBlock) return kOutOfMemory;
    Contour **bars = reinterpret_cast<Contour **>(barBlock.get());
    int32_t *pairOf = reinterpret_cast<int32_t *>(bars + room);
    uint8_t *available = reinterpret_cast<uint8_t *>(pairOf + room);
    int32_t barCount = 0;
    for (Contour *c = contours.first; c != nullptr; c = c->next) {
        if (!c->active) continue;
        bars[barCount++] = c;
        if (barCount == kMaxBars) {
            ShowErrorMessage("too many block");
            break;
        }
    }

    // The bars as large as an anchor and as wide as a pattern's wide bar, for
    // the decode to know whether a sharpened page is worth locating.
    {
        int32_t standing = 0;
        int32_t lying = 0;
        for (int32_t i = 0; i < barCount; ++i) {
            if (bars[i]->area <= kSmallestStartArea) continue;
            const BarShape b = ShapeOf(*bars[i]);
            if (b.width < 4.0) continue;
            ++(std::fabs(b.ay) >= std::fabs(b.ax) ? standing : lying);
        }
        NoteWideBars(standing, lying);
    }

    // Anchors in order of area, the largest first (the first in the table
    // among equals); a bar that has left the search is passed over. The
    // members of all clusters share one list (a bar joins one cluster at
    // most), and a line of bars gathered by one anchor is cut into symbols
    // where it holds several.
    WorkPtr<int32_t> clusterBlock = AllocateWork<int32_t>(3 * static_cast<std::size_t>(barCount) + 1);
    // (the gathered list has room for one more than all bars: gathering every
    // bar is no overflow)
    // A cluster has three members or more.
    const int32_t clusterRoom = std::min(kMaxClusters, barCount / kSmallestCluster + 1);
    WorkPtr<Cluster> clusterList = AllocateWork<Cluster>(static_cast<std::size_t>(clusterRoom));
    if (!clusterBlock || !clusterList) return kOutOfMemory;
    int32_t *anchors = clusterBlock.get();
    int32_t *memberList = anchors + barCount;
    int32_t *gathered = memberList + barCount;
    for (int32_t i = 0; i < barCount; ++i) anchors[i] = i;
    std::sort(anchors, anchors + barCount, [&](int32_t a, int32_t b) {
        return bars[a]->area != bars[b]->area ? bars[a]->area > bars[b]->area : a < b;
    });
    Cluster *clusters = clusterList.get();
    int32_t clusterCount = 0;
    int32_t membersUsed = 0;
    const int32_t memberCapacity = std::min(kMaxMembers, barCount + 1);
    for (int32_t s = 0; s < barCount && clusterCount < clusterRoom; ++s) {
        const int32_t start = anchors[s];
        if (!bars[start]->active) continue;
        if (bars[start]->area <= kSmallestStartArea) break;
        int32_t memberCount = 0;
        GatherCluster(bars, barCount, start, gathered, memberCapacity, &memberCount);
        memberCount = KeepOneLine(bars, start, gathered, memberCount);
        if (memberCount < kSmallestCluster) {
            bars[start]->active = 0;
            continue;
        }
        for (int32_t m = 0; m < memberCount; ++m) bars[gathered[m]]->active = 0;
        // A full member list may have stopped before reaching the starting
        // bar; it leaves the search all the same.
        bars[start]->active = 0;
        clusterCount = SplitLine(bars, start, gathered, memberCount, memberList, barCount, &membersUsed, clusters,
                                 clusterCount, clusterRoom);
        if (clusterCount == kMaxClusters) ShowErrorMessage("too many ClusterCount");
    }

    // Bars of a cluster that spans a whole symbol (far more than the widest
    // pattern's 18 modules of its narrowest bar) with a wide bar at either
    // end stay with it; all others may form start and stop patterns that
    // face each other (a symbol seen at a slant may gather its stop pattern
    // with the thin bars of its start but not the wide one).
    if (barCount > 0) std::memset(available, 1, static_cast<std::size_t>(barCount));
    bool wholeSymbolSeen = false;
    for (int32_t k = 0; k < clusterCount; ++k) {
        const int32_t *list = memberList + clusters[k].first;
        const BarShape first = ShapeOf(*bars[clusters[k].start]);
        double narrowest = first.width;
        double widest = first.width;
        double low = 0.0;
        double high = 0.0;
        double wideLow = 0.0;
        double wideHigh = 0.0;
        for (int32_t m = 0; m < clusters[k].memberCount; ++m) {
            const BarShape b = ShapeOf(*bars[list[m]]);
            narrowest = std::min(narrowest, b.width);
            widest = std::max(widest, b.width);
        }
        for (int32_t m = 0; m < clusters[k].memberCount; ++m) {
            const BarShape b = ShapeOf(*bars[list[m]]);
            const double at = (b.cx - first.cx) * first.nx + (b.cy - first.cy) * first.ny;
            low = std::min(low, at);
            high = std::max(high, at);
            if (b.width >= 0.5 * widest) {
                wideLow = std::min(wideLow, at);
                wideHigh = std::max(wideHigh, at);
            }
        }
        const bool wideAtBothEnds = wideHigh - wideLow >= 0.5 * (high - low);
        if (high - low >= 30.0 * narrowest && wideAtBothEnds) {
            for (int32_t m = 0; m < clusters[k].memberCount; ++m) available[list[m]] = 0;
            wholeSymbolSeen = true;
        }
    }
    // A pattern has three bars or more.
    const int32_t patternRoom = std::min(kMaxPatterns, barCount / 3 + 1);
    WorkPtr<BarPattern> patternBlock = AllocateWork<BarPattern>(static_cast<std::size_t>(patternRoom));
    if (!patternBlock) return kOutOfMemory;
    BarPattern *patterns = patternBlock.get();
    const int32_t patternCount = FindBarPatterns(bars, barCount, available, patterns, patternRoom);

    // Nearest facing pairs first: every facing pair once, by distance (the
    // first found among equals), taken while neither pattern is paired.
    struct Pair {
        int32_t start;
        int32_t stop;
        double distance;
    };
    int32_t facingCount = 0;
    for (int32_t a = 0; a < patternCount; ++a)
        for (int32_t b = 0; b < patternCount; ++b) facingCount += b != a && PatternsFaceEachOther(patterns[a], patterns[b]);
    WorkPtr<Pair> pairBlock = AllocateWork<Pair>(static_cast<std::size_t>(facingCount) + 1);
    WorkPtr<uint8_t> pairedBlock = AllocateZeroed<uint8_t>(static_cast<std::size_t>(patternCount) + 1);
    if (!pairBlock || !pairedBlock) return kOutOfMemory;
    Pair *pairs = pairBlock.get();
    uint8_t *paired = pairedBlock.get();
    {
        int32_t n = 0;
        for (int32_t a = 0; a < patternCount; ++a) {
            for (int32_t b = 0; b < patternCount; ++b) {
                if (b == a || !PatternsFaceEachOther(patterns[a], patterns[b])) continue;
                pairs[n++] = Pair{a, b, Length(patterns[b].centreX - patterns[a].centreX,
                                                   patterns[b].centreY - patterns[a].centreY)};
            }
        }
        StableSort(pairs, pairs + n, [](const Pair &x, const Pair &y) { return x.distance < y.distance; });
    }
    int32_t pairCount = 0;
    for (int32_t k = 0; k < facingCount; ++k) {
        if (paired[pairs[k].start] || paired[pairs[k].stop]) continue;
        paired[pairs[k].start] = paired[pairs[k].stop] = 1;
        pairs[pairCount++] = pairs[k];
    }
    for (int32_t i = 0; i < barCount; ++i) pairOf[i] = -1;
    for (int32_t k = 0; k < pairCount; ++k) {
        for (const BarPattern *p : {&patterns[pairs[k].start], &patterns[pairs[k].stop]}) {
            for (int32_t m = 0; m <= p->thinCount; ++m) pairOf[p->members[m]] = k;
        }
    }

    // Only on a page where no symbol showed both its ends (a cluster across a
    // whole symbol, a facing pair): elsewhere its symbols most likely read,
    // and late candidates would never be tried.
    LonePair lonePairs[kMaxLonePairs];
    const int32_t loneCount = wholeSymbolSeen || pairCount > 0
                                  ? 0
                                  : FindLonePairs(bars, barCount, available, pairOf, lonePairs, kMaxLonePairs);
    if (loneCount < 0) return kOutOfMemory;
    // On such a page too, the patterns that face each other only steeply
    // (the two ends of a symbol in the strongest keystone), each start with
    // the nearest stop, late: they follow all others and come before the
    // lone pairs.
    // Their patterns are found once more, the bars beside a wide bar seen
    // aslant taken along the slant of its ends.
    Pair steepPairs[kMaxLonePairs];
    int32_t steepCount = 0;
    WorkPtr<BarPattern> slantBlock;
    int32_t slantCount = 0;
    if (!wholeSymbolSeen && pairCount == 0 && patternRoom > 0) {
        slantBlock = AllocateWork<BarPattern>(static_cast<std::size_t>(patternRoom));
        if (!slantBlock) return kOutOfMemory;
        slantCount = FindBarPatterns(bars, barCount, available, slantBlock.get(), patternRoom, true);
    }
    const BarPattern *slanted = slantBlock.get();
    if (slantCount > 1) {
        uint8_t steepStop[kMaxPatterns] = {};
        for (int32_t a = 0; a < slantCount && steepCount < kMaxLonePairs; ++a) {
            int32_t best = -1;
            double bestDistance = 0.0;
            for (int32_t b = 0; b < slantCount; ++b) {
                if (b == a || steepStop[b] || !PatternsFaceEachOtherSteeply(slanted[a], slanted[b])) continue;
                const double d =
                    Length(slanted[b].centreX - slanted[a].centreX, slanted[b].centreY - slanted[a].centreY);
                if (best < 0 || d < bestDistance) {
                    best = b;
                    bestDistance = d;
                }
            }
            if (best < 0) continue;
            steepStop[best] = 1;
            steepPairs[steepCount++] = Pair{a, best, bestDistance};
        }
    }

    // Every candidate with the area of its largest bar, clusters in the order
    // they were formed.
    struct Entry {
        int32_t key;
        SymbolCandidate candidate;
    };
    WorkPtr<Entry> entryBlock =
        AllocateWork<Entry>(static_cast<std::size_t>(clusterCount + pairCount + steepCount + loneCount) + 1);
    if (!entryBlock) return kOutOfMemory;
    Entry *entries = entryBlock.get();
    int32_t entryCount = 0;

    for (int32_t k = 0; k < clusterCount; ++k) {
        Cluster &cluster = clusters[k];
        const int32_t *list = memberList + cluster.first;
        const int32_t sides = 2 * cluster.memberCount;
        WorkPtr<LineSegment *> refs = AllocateWork<LineSegment *>(static_cast<std::size_t>(sides));
        if (!refs) {
            ShowErrorMessage("mem alloc error for pLine");
            return kOutOfMemory;
        }
        for (int32_t m = 0; m < cluster.memberCount; ++m) {
            refs[2 * m] = &bars[list[m]]->sideA;
            refs[2 * m + 1] = &bars[list[m]]->sideB;
        }
        int32_t first = 0;
        int32_t second = 1;
        FindFarthestPair(refs.get(), sides, &first, &second);
        LineSegment *nearSide = refs[first];
        LineSegment *farSide = refs[second];

        // The near edge belongs to a wide bar; when it is the side of a narrow
        // one, the far edge is the wide bar's.
        const int32_t startArea = bars[cluster.start]->area;
        for (int32_t m = 0; m < cluster.memberCount; ++m) {
            const Contour *bar = bars[list[m]];
            if (&bar->sideA != nearSide && &bar->sideB != nearSide) continue;
            if (!(2 * static_cast<int64_t>(bar->area) > startArea)) {
                LineSegment *swap = nearSide;
                nearSide = farSide;
                farSide = swap;
            }
            break;
        }
        FaceEnds(*nearSide, farSide);
        double nearExact[4] = {static_cast<double>(nearSide->x1), static_cast<double>(nearSide->y1),
                               static_cast<double>(nearSide->x2), static_cast<double>(nearSide->y2)};
        double farExact[4] = {static_cast<double>(farSide->x1), static_cast<double>(farSide->y1),
                              static_cast<double>(farSide->x2), static_cast<double>(farSide->y2)};
        if (const Contour *owner = OwnerOf(bars, list, cluster.memberCount, nearSide)) {
            ReachBarEnds(*owner, nearSide, nearExact);
        }
        if (const Contour *owner = OwnerOf(bars, list, cluster.memberCount, farSide)) {
            ReachBarEnds(*owner, farSide, farExact);
        }
        cluster.nearSide = nearSide;
        cluster.farSide = farSide;

        // A cluster whose bars went into a facing pair gives way to the pair.
        bool replaced = false;
        for (int32_t m = 0; m < cluster.memberCount; ++m) replaced = replaced || pairOf[list[m]] >= 0;
        replaced = replaced || pairOf[cluster.start] >= 0;
        if (replaced) continue;

        Entry &e = entries[entryCount++];
        e.key = startArea;
        SymbolCandidate &out = e.candidate;
        out = SymbolCandidate{};
        SetCorners(&out, *nearSide, *farSide, nearExact, farExact);
        out.truncated = 1;
        for (int32_t m = 0; m < cluster.memberCount; ++m) {
            const int32_t index = list[m];
            if (index != cluster.start && 2 * static_cast<int64_t>(bars[index]->area) > startArea) {
                out.truncated = 0;
                break;
            }
        }
        out.deskewed = 1;
    }

    for (int32_t k = 0; k < pairCount + steepCount; ++k) {
        const bool steep = k >= pairCount;
        const Pair &pair = steep ? steepPairs[k - pairCount] : pairs[k];
        const BarPattern &start = steep ? slanted[pair.start] : patterns[pair.start];
        const BarPattern &stop = steep ? slanted[pair.stop] : patterns[pair.stop];
        LineSegment nearSide = start.wideOuter;
        LineSegment farSide = stop.thinOuter;
        FaceEnds(nearSide, &farSide);
        double nearExact[4];
        double farExact[4];
        ReachBarEnds(*bars[start.wide], &nearSide, nearExact);
        ReachBarEnds(*bars[stop.thinOuterBar], &farSide, farExact);
        Entry &e = entries[entryCount++];
        // The steep pairs after all others (the lone pairs after them).
        e.key = steep ? -1 - k : std::max(bars[start.wide]->area, bars[stop.wide]->area);
        SymbolCandidate &out = e.candidate;
        out = SymbolCandidate{};
        SetCorners(&out, nearSide, farSide, nearExact, farExact);
        out.truncated = 0;
        out.deskewed = 1;
        out.late = steep ? 1 : 0;
    }
    StableSort(entries, entries + entryCount, [](const Entry &a, const Entry &b) { return a.key > b.key; });

    // The pairs of a lone wide bar and a far thin bar after all others, to be
    // tried late.
    for (int32_t k = 0; k < loneCount; ++k) {
        const Contour &wideBar = *bars[lonePairs[k].wide];
        const Contour &farBar = *bars[lonePairs[k].far];
        const BarShape wide = ShapeOf(wideBar);
        const BarShape far = ShapeOf(farBar);
        // Toward the far bar.
        const double sign = (far.cx - wide.cx) * wide.nx + (far.cy - wide.cy) * wide.ny > 0 ? 1.0 : -1.0;
        const double tx = sign * wide.nx;
        const double ty = sign * wide.ny;
        LineSegment nearSide = Across(wideBar.sideA, wide.cx, wide.cy, tx, ty) < Across(wideBar.sideB, wide.cx, wide.cy, tx, ty)
                                   ? wideBar.sideA
                                   : wideBar.sideB;
        LineSegment farSide = Across(farBar.sideA, wide.cx, wide.cy, tx, ty) > Across(farBar.sideB, wide.cx, wide.cy, tx, ty)
                                  ? farBar.sideA
                                  : farBar.sideB;
        FaceEnds(nearSide, &farSide);
        double nearExact[4];
        double farExact[4];
        ReachBarEnds(wideBar, &nearSide, nearExact);
        ReachBarEnds(farBar, &farSide, farExact);
        Entry &e = entries[entryCount++];
        e.key = 0;
        SymbolCandidate &out = e.candidate;
        out = SymbolCandidate{};
        SetCorners(&out, nearSide, farSide, nearExact, farExact);
        out.truncated = 0;
        out.deskewed = 1;
        out.late = 1;
    }

    const int32_t written = static_cast<uint32_t>(entryCount) >= maximum ? static_cast<int32_t>(maximum) : entryCount;
    for (int32_t k = 0; k < written; ++k) candidates[k] = entries[k].candidate;
    if (count) *count = static_cast<uint32_t>(written);
    return written;
}
