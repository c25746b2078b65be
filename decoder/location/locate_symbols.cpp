// Symbol candidate detection: from a page plane to the regions that hold
// symbols.
//
// The page becomes an edge map, the edge map a list of outer contours, and
// the contours that are straight-sided bars go into a bar table. Then, again
// and again, the largest remaining bar gathers the bars that are parallel to
// it, about as long and lined up beside it (the bars of a start and a stop
// pattern run the full height of the symbol); three or more of them make a
// cluster. Of all the sides of a cluster's bars, the two whose midpoints lie
// farthest apart are the symbol's outer edges: the near edge is the one of a
// wide bar (normally the start pattern's), and the far edge is turned, when
// needed, so that its ends lie opposite the near edge's ends. The corners of
// each cluster, in the order the clusters were formed, are the candidates.
#include <cstring>

#include "interface/error_message.h"
#include "interface/stage_contracts.h"
#include "interface/work_memory.h"
#include "location/location.h"

namespace {

// Status of a detection that ran out of memory.
constexpr int32_t kOutOfMemory = 768;

// Bars whose area is at most this are too small to start a cluster.
constexpr int32_t kSmallestStartArea = 168;
// Fewest members of a cluster.
constexpr int32_t kSmallestCluster = 3;

struct Cluster {
    int32_t start;  // index of the bar that gathered the cluster
    int32_t memberCount;
    LineSegment *nearSide;
    LineSegment *farSide;
};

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

int32_t LocateSymbols(const GrayImage *page, const NxDecodeParam *param, SymbolCandidate *candidates,
                      uint32_t maximum, uint32_t *count) {
    if (page == nullptr || page->data == nullptr || page->width <= 0 || page->height <= 0 || candidates == nullptr ||
        maximum == 0) {
        if (count) *count = 0;
        return 0;
    }
    const int32_t width = page->width;
    const int32_t height = page->height;
    const std::size_t pixels = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);

    // Edge map, chain buffer and a copy of the page, in one block that lives
    // only until the contours are traced.
    ContourList contours;
    {
        if (pixels > static_cast<std::size_t>(-1) / 3) return kOutOfMemory;
        WorkPtr<uint8_t> block = AllocateWork<uint8_t>(3 * pixels);
        if (!block) return kOutOfMemory;
        uint8_t *edges = block.get();
        uint8_t *chainBuffer = edges + pixels;
        uint8_t *copy = chainBuffer + pixels;
        std::memcpy(copy, page->data, pixels);
        if (page->depth == 1) {
            MarkEdgesTwoLevel(copy, width, height, edges);
        } else {
            MarkEdgesGrey(copy, width, height, 0.1, edges);
        }
        FillBorder(edges, width, height, 0);
        contours.first = TraceContours(edges, chainBuffer, width, height, 24, 24, 1);
    }

    FindBarSides(contours.first, 15, 30);

    // The bar table refers to the contour records, which live until the end;
    // sides reversed and flags cleared below are changed in those records.
    Contour *bars[kMaxBars];
    int32_t barCount = 0;
    for (Contour *c = contours.first; c != nullptr; c = c->next) {
        if (!c->active) continue;
        bars[barCount++] = c;
        if (barCount == kMaxBars) {
            ShowErrorMessage("too many block");
            break;
        }
    }

    int32_t members[kMaxClusters][kMaxMembers];
    Cluster clusters[kMaxClusters];
    int32_t clusterCount = 0;
    for (;;) {
        int32_t start = -1;
        for (int32_t i = 0; i < barCount; ++i) {
            if (bars[i]->active && (start < 0 || bars[i]->area > bars[start]->area)) start = i;
        }
        if (start < 0 || bars[start]->area <= kSmallestStartArea) break;
        int32_t memberCount = 0;
        GatherCluster(bars, barCount, start, members[clusterCount], kMaxMembers, &memberCount);
        if (memberCount < kSmallestCluster) {
            bars[start]->active = 0;
            continue;
        }
        clusters[clusterCount] = Cluster{start, memberCount, nullptr, nullptr};
        for (int32_t m = 0; m < memberCount; ++m) bars[members[clusterCount][m]]->active = 0;
        // A full member list may have stopped before reaching the starting
        // bar; it leaves the search all the same.
        bars[start]->active = 0;
        ++clusterCount;
        if (clusterCount == kMaxClusters) {
            ShowErrorMessage("too many ClusterCount");
            break;
        }
    }

    for (int32_t k = 0; k < clusterCount; ++k) {
        Cluster &cluster = clusters[k];
        const int32_t *list = members[k];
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

        // When the lines joining the two edges' starts and ends cross, the far
        // edge's ends are swapped to lie opposite the near edge's.
        const int64_t ux = static_cast<int64_t>(farSide->x1) - nearSide->x1;
        const int64_t uy = static_cast<int64_t>(farSide->y1) - nearSide->y1;
        const int64_t vx = static_cast<int64_t>(farSide->x2) - nearSide->x2;
        const int64_t vy = static_cast<int64_t>(farSide->y2) - nearSide->y2;
        const int64_t dot = ux * vx + uy * vy;
        const int64_t cross = ux * vy - uy * vx;
        if (699.0 * static_cast<double>(dot < 0 ? -dot : dot) < 10000.0 * static_cast<double>(cross < 0 ? -cross : cross)) {
            ReverseSegment(farSide);
        }
        cluster.nearSide = nearSide;
        cluster.farSide = farSide;
    }

    const int32_t written = static_cast<uint32_t>(clusterCount) >= maximum ? static_cast<int32_t>(maximum) : clusterCount;
    for (int32_t k = 0; k < written; ++k) {
        const Cluster &cluster = clusters[k];
        SymbolCandidate &out = candidates[k];
        out.corners[0] = cluster.nearSide->x1;
        out.corners[1] = cluster.nearSide->y1;
        out.corners[2] = cluster.nearSide->x2;
        out.corners[3] = cluster.nearSide->y2;
        out.corners[4] = cluster.farSide->x1;
        out.corners[5] = cluster.farSide->y1;
        out.corners[6] = cluster.farSide->x2;
        out.corners[7] = cluster.farSide->y2;
        const int32_t startArea = bars[cluster.start]->area;
        out.truncated = 1;
        for (int32_t m = 0; m < cluster.memberCount; ++m) {
            const int32_t index = members[k][m];
            if (index != cluster.start && 2 * static_cast<int64_t>(bars[index]->area) > startArea) {
                out.truncated = 0;
                break;
            }
        }
        out.deskewed = 1;
    }
    if (count) *count = static_cast<uint32_t>(written);
    return written;
}
