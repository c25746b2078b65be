// Start and stop patterns on scan lines, followed down the plane.
//
// On a scan line the start pattern is eight runs of 8 1 1 1 1 1 1 3 modules
// beginning with a bar, the stop pattern nine runs of 7 1 1 3 1 1 1 2 1.
// The module is the runs' total width over 17 (18); every bar-space pair
// sum, which ink spread and blur leave nearly unchanged, must be within
// 0.7 modules of its count, and every single run within a looser bound.
// On a small print (modules under two pixels) whose runs miss those bounds,
// every edge within about a pixel of where the pattern puts it will do (as
// the codewords of a small print are read). On a label wrapped round a
// bottle the module grows from a pattern's outer edge inwards, by a third
// within the pattern beside a wide wrap: such runs, moved to where even
// modules would put them, pass as a bent pattern, kept apart for the
// reading that follows codewords one by one.
//
// The patterns of one symbol lie on many successive lines at nearly the same
// place. Hits are linked line by line into chains: a hit joins the chain
// whose last hit is closest, when that lies at most maxGap lines above and
// within a module and a half plus half a pixel per line of it (a turned
// symbol's edge drifts; a stroke or a white line leaves a gap). A line
// x = a + b y is fitted to the outer edges of each long chain by least
// squares, once more without the hits that lie far from the first fit.
#include <algorithm>
#include <cmath>

#include "scanlines/scanlines.h"
#include "support/stable_sort.h"

namespace {

constexpr float kStart[8] = {8, 1, 1, 1, 1, 1, 1, 3};
constexpr float kStop[9] = {7, 1, 1, 3, 1, 1, 1, 2, 1};

constexpr int8_t kStartBounds[9] = {0, 8, 9, 10, 11, 12, 13, 14, 17};
constexpr int8_t kStopBounds[10] = {0, 7, 8, 9, 12, 13, 14, 15, 17, 18};

bool Matches(const float *w, const float *pattern, const int8_t *bounds, int32_t count, float modules) {
    float total = 0;
    for (int32_t i = 0; i < count; ++i) total += w[i];
    if (!(total > 0)) return false;
    const float m = total / modules;
    bool close = true;
    for (int32_t i = 0; i < count && close; ++i) {
        if (std::fabs(w[i] / m - pattern[i]) > 0.6f + 0.25f * pattern[i]) close = false;
        if (i + 1 < count && std::fabs((w[i] + w[i + 1]) / m - (pattern[i] + pattern[i + 1])) > 0.7f) close = false;
    }
    if (close || m >= kSmallPrintModule) return close;
    // A small print: every edge within about a pixel of the pattern's.
    float p[10] = {0};
    for (int32_t i = 0; i < count; ++i) p[i + 1] = p[i] + w[i];
    return EdgeBand(p, bounds, count) <= 1.05f;
}

// The pattern test on runs whose module changes evenly by change from
// their first edge to their last: the edges moved to where even modules put
// them (as for a codeword of such a line) and tested as they are then.
bool MatchesBent(const float *w, const float *pattern, const int8_t *bounds, int32_t count, float modules,
                 float change) {
    float p[10] = {0};
    for (int32_t i = 0; i < count; ++i) p[i + 1] = p[i] + w[i];
    const float total = p[count], scale = total / std::log1p(change);
    float s[10] = {0}, bent[9];
    for (int32_t i = 1; i <= count; ++i) s[i] = scale * std::log1p(change * p[i] / total);
    for (int32_t i = 0; i < count; ++i) bent[i] = s[i + 1] - s[i];
    return Matches(bent, pattern, bounds, count, modules);
}

// How much the module of a pattern on a wrapped label may change within it:
// growing from the outer edge inwards.
constexpr float kBends[2] = {0.2f, 0.4f};

}  // namespace

bool MatchesStart(const float *w) { return Matches(w, kStart, kStartBounds, 8, 17); }
bool MatchesStop(const float *w) { return Matches(w, kStop, kStopBounds, 9, 18); }

bool MatchesBentStart(const float *w) {
    for (const float c : kBends)
        if (MatchesBent(w, kStart, kStartBounds, 8, 17, c)) return true;
    return false;
}

bool MatchesBentStop(const float *w) {
    // Read towards the outer edge: the module shrinks along the runs.
    for (const float c : kBends)
        if (MatchesBent(w, kStop, kStopBounds, 9, 18, 1.0f / (1.0f + c) - 1.0f)) return true;
    return false;
}

void FindPatternsOnLine(const LineEdges &line, float y, std::vector<PatternHit> *starts,
                        std::vector<PatternHit> *stops, std::vector<PatternHit> *bentStarts,
                        std::vector<PatternHit> *bentStops) {
    const std::vector<float> &e = line.edges;
    const int32_t n = static_cast<int32_t>(e.size());
    float w[9];
    // Light-to-dark edges are the even ones when the first edge is one.
    for (int32_t k = line.firstDark ? 0 : 1; k + 8 < n; k += 2) {
        // Both patterns open with a wide bar and a narrow space: a bar
        // less than 2.5 times its space passes neither test.
        if (e[k + 1] - e[k] < 2.5f * (e[k + 2] - e[k + 1])) continue;
        for (int32_t i = 0; i < 8; ++i) w[i] = e[k + i + 1] - e[k + i];
        // The light before the pattern is at least about a module wide (the
        // light beyond the line's start counts as wide).
        const float before = k > 0 ? e[k] - e[k - 1] : 1e9f;
        if (starts != nullptr || bentStarts != nullptr) {
            const float m = (e[k + 8] - e[k]) / 17.0f;
            if (before >= 0.7f * m) {
                if (starts != nullptr && MatchesStart(w))
                    starts->push_back({y, e[k], e[k + 8], m, (e[k + 8] - e[k + 2]) / 8.0f});
                else if (bentStarts != nullptr && MatchesBentStart(w))
                    bentStarts->push_back({y, e[k], e[k + 8], m, (e[k + 8] - e[k + 2]) / 8.0f});
            }
        }
        if ((stops != nullptr || bentStops != nullptr) && k + 9 < n) {
            w[8] = e[k + 9] - e[k + 8];
            const float m = (e[k + 9] - e[k]) / 18.0f;
            const float after = k + 10 < n ? e[k + 10] - e[k + 9] : 1e9f;
            if (after >= 0.7f * m) {
                if (stops != nullptr && MatchesStop(w))
                    stops->push_back({y, e[k + 9], e[k], m, (e[k + 2] - e[k]) / 8.0f});
                else if (bentStops != nullptr && MatchesBentStop(w))
                    bentStops->push_back({y, e[k + 9], e[k], m, (e[k + 2] - e[k]) / 8.0f});
            }
        }
    }
}

namespace {

bool FitLine(FollowedEdge *edge, float tolerance) {
    double sy = 0, sx = 0, syy = 0, sxy = 0;
    int32_t n = 0;
    for (const PatternHit &h : edge->hits) {
        if (tolerance > 0 && std::fabs(h.outer - edge->At(h.y)) > tolerance) continue;
        sy += h.y;
        sx += h.outer;
        syy += static_cast<double>(h.y) * h.y;
        sxy += static_cast<double>(h.y) * h.outer;
        ++n;
    }
    if (n < 2) return false;
    const double d = n * syy - sy * sy;
    if (std::fabs(d) < 1e-9) return false;
    edge->b = (n * sxy - sy * sx) / d;
    edge->a = (sx - edge->b * sy) / n;
    return true;
}

}  // namespace

std::vector<FollowedEdge> FollowEdges(std::vector<PatternHit> hits, float maxGap, int32_t minHits) {
    std::sort(hits.begin(), hits.end(), [](const PatternHit &p, const PatternHit &q) {
        return p.y < q.y || (p.y == q.y && p.outer < q.outer);
    });
    std::vector<FollowedEdge> chains;
    std::vector<size_t> open;  // chains whose last hit may still be followed
    for (const PatternHit &h : hits) {
        size_t best = chains.size();
        float bestDistance = 0;
        size_t keep = 0;
        for (size_t i = 0; i < open.size(); ++i) {
            const PatternHit &last = chains[open[i]].hits.back();
            if (h.y - last.y > maxGap) continue;  // closed for good
            open[keep++] = open[i];
            if (last.y >= h.y) continue;
            const float d = std::fabs(h.outer - last.outer);
            if (d > 1.5f * std::max(h.module, last.module) + 0.5f * (h.y - last.y)) continue;
            if (best == chains.size() || d < bestDistance) {
                best = open[i];
                bestDistance = d;
            }
        }
        open.resize(keep);
        if (best == chains.size()) {
            chains.emplace_back();
            open.push_back(best);
        }
        chains[best].hits.push_back(h);
    }

    std::vector<FollowedEdge> result;
    for (FollowedEdge &c : chains) {
        if (static_cast<int32_t>(c.hits.size()) < std::max(2, minHits)) continue;
        std::vector<float> modules;
        for (const PatternHit &h : c.hits) modules.push_back(h.module);
        std::nth_element(modules.begin(), modules.begin() + modules.size() / 2, modules.end());
        c.module = modules[modules.size() / 2];
        c.yFirst = c.hits.front().y;
        c.yLast = c.hits.back().y;
        if (c.yLast - c.yFirst < 1.0f) {
            // All on one line: a vertical edge through their mean.
            double s = 0;
            for (const PatternHit &h : c.hits) s += h.outer;
            c.a = s / static_cast<double>(c.hits.size());
            c.b = 0;
        } else {
            if (!FitLine(&c, 0)) continue;
            FitLine(&c, std::max(1.5f, c.module));
        }
        result.push_back(std::move(c));
    }
    StableSort(result.begin(), result.end(),
                     [](const FollowedEdge &p, const FollowedEdge &q) { return p.hits.size() > q.hits.size(); });
    return result;
}
