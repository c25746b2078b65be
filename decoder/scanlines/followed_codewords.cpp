// Codewords followed along a line whose module changes on the way.
//
// A label wrapped round a bottle and seen from the front has its modules
// narrowing towards both sides: no even grid puts the codewords where they
// are, and inside one codeword near a side the module changes enough that
// pair sums normalised to the codeword's width round to another pattern.
// The codewords are therefore followed one after the other from a pattern's
// inner edge, each measured by its own eight runs: it begins at the
// light-to-dark edge nearest to where the previous one ended (or ends where
// the next one began, when followed backwards from the stop pattern), its 17
// modules must be within a fifth of the module expected there (the first
// within a half of the pattern's inner module), and the next one is looked
// for where it ends. The module is expected to change from codeword to
// codeword as it did from the previous one to this one. Inside the codeword
// the module is taken to change evenly by as much as it changed from its
// neighbour: the edges are moved to where even modules would put them
// before the pair sums are taken, and only an exact reading in the wanted
// cluster counts. A codeword that does not read is stepped over by its
// expected width, and the next one looked for among the edges within a few
// modules of where that puts it, nearest first; after two in a row the line
// is followed no further in that direction. A small print's
// edge fitting is not tried: a label's modules narrow to a pixel or two only
// beside the patterns, and the fitting costs much on lines that hold no
// symbol.
#include <algorithm>
#include <cmath>

#include "scanlines/scanlines.h"

namespace {

// Outside this band the neighbours' modules are not taken to change evenly.
constexpr float kMaxChange = 0.5f;
// A codeword's width within this fraction of 17 expected modules.
constexpr float kWidthTolerance = 0.2f;
// The next codeword's first edge within this many modules of where the
// previous one ended.
constexpr float kReach = 0.6f;
// And this many modules more for each codeword stepped over.
constexpr float kMissReach = 2.0f;
constexpr int32_t kMaxMisses = 2;

}  // namespace

ReadCodeword DecodeBentRuns(const float *p, float change, int32_t wantCluster) {
    const float total = p[8] - p[0];
    float w[8];
    if (!(total > 0)) return ReadCodeword{};
    change = std::clamp(change, -kMaxChange, kMaxChange);
    if (std::fabs(change) < 0.01f) {
        for (int i = 0; i < 8; ++i) w[i] = p[i + 1] - p[i];
        return DecodeRuns(w, wantCluster, false);
    }
    // A module m (1 + change t / total) at t past the first edge puts
    // log(1 + change t / total) / log(1 + change) of the 17 modules there.
    const float scale = total / std::log1p(change);
    float s[9];
    for (int i = 0; i <= 8; ++i) s[i] = scale * std::log1p(change * (p[i] - p[0]) / total);
    for (int i = 0; i < 8; ++i) w[i] = s[i + 1] - s[i];
    return DecodeRuns(w, wantCluster, false);
}

void FollowCodewords(const LineEdges &line, float from, float module, bool forward, int32_t slots,
                     int32_t cluster, std::vector<FollowedCodeword> *out) {
    const std::vector<float> &e = line.edges;
    const int32_t n = static_cast<int32_t>(e.size());
    const int32_t first = line.firstDark ? 0 : 1;  // the first light-to-dark edge
    // previous: the module of the last slot; change: how much the module
    // grew from the slot before it, along the way followed.
    float position = from, previous = module, change = 0;
    bool changeKnown = false;
    int32_t misses = 0;
    std::vector<int32_t> candidates;
    for (int32_t slot = 0; slot < slots && misses < kMaxMisses; ++slot) {
        const float expected = previous * (1.0f + change);
        // The light-to-dark edges near position, nearest first; after a
        // miss, within the few modules the steps over it may have gone wrong.
        const float reach = (kReach + kMissReach * static_cast<float>(misses)) * expected;
        candidates.clear();
        for (auto it = std::lower_bound(e.begin(), e.end(), position - reach); it != e.end() && *it <= position + reach;
             ++it) {
            const int32_t i = static_cast<int32_t>(it - e.begin());
            if (i >= first && (i - first) % 2 == 0) candidates.push_back(i);
        }
        std::sort(candidates.begin(), candidates.end(),
                  [&](int32_t a, int32_t b) { return std::fabs(e[a] - position) < std::fabs(e[b] - position); });
        bool read = false;
        for (const int32_t edge : candidates) {
            // The codeword's first edge (its last when followed backwards).
            const int32_t b = forward ? edge : edge - 8;
            if (b < 0 || b + 8 >= n) continue;
            const float width = e[b + 8] - e[b];
            // Before the first codeword read, nothing says how the module
            // changes: as much as the neighbours' modules may differ.
            const float tolerance = changeKnown ? kWidthTolerance : kMaxChange;
            if (std::fabs(width - 17.0f * expected) > tolerance * 17.0f * expected) continue;
            const float measured = width / 17.0f;
            // Within the codeword, left to right, the module changes about
            // as much as from its neighbour to it.
            const float bend = forward ? measured / previous - 1.0f : previous / measured - 1.0f;
            const ReadCodeword cw = DecodeBentRuns(&e[b], bend, cluster);
            if (cw.value < 0 || (cluster >= 0 && cw.cluster != cluster) || !(cw.exact || cw.fitted)) continue;
            out->push_back({slot, cw, e[b], e[b + 8]});
            change = std::clamp(measured / previous - 1.0f, -kMaxChange, kMaxChange);
            changeKnown = true;
            previous = measured;
            position = forward ? e[b + 8] : e[b];
            misses = 0;
            read = true;
            break;
        }
        if (read) continue;
        ++misses;
        position += (forward ? 17.0f : -17.0f) * expected;
        previous = expected;
    }
}
