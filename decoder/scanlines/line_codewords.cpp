// Codewords along a scan line.
//
// A codeword is eight runs, bar first, of 17 modules in all. Its runs are
// measured edge to edge: the seven sums of adjacent bar-space pairs,
// normalised so that the eight runs make 17 modules. Ink spread and blur
// move both edges of a bar the same way, so a pair sum keeps its width where
// single runs do not. The first six sums, rounded, identify a pattern within
// its cluster, and name the cluster themselves ((e1 - e2 + e5 - e6) mod 9 is
// 0, 3 or 6), so one table keyed by the six sums serves all three clusters.
// When no key matches, the nearest pattern of the row's cluster (the least
// summed difference of the seven unrounded sums) is taken if it is closer
// than any other.
//
// On a small print (modules under two pixels, perhaps enlarged by nearest
// neighbour by an uneven factor) a one-module run may measure one pixel or
// two, and a pair sum may round to the count of another pattern. Each of
// the runs' nine edges then lies within a pixel of where the true pattern
// puts it: all of them within a band a pixel wide, the module allowed 5%
// either way. The key's pattern stands when it fits so; else the pattern
// that fits best is taken when it fits clearly better than any other, and
// without one the key's pattern.
//
// Along the line, a codeword begins at the light-to-dark edge nearest the
// position the caller expects (where the previous codeword ended, or where
// the line's geometry puts it) and ends eight runs later.
#include <algorithm>
#include <array>
#include <cmath>

#include "codewords/codeword_table.h"
#include "scanlines/scanlines.h"

namespace {

struct KeyEntry {
    int32_t key;
    int16_t value;
    int16_t cluster;
};

// Every pattern of the three clusters by its key, and each pattern's seven
// pair sums: derived from the codeword table while compiling (constant data).
struct PairSumTables {
    std::array<KeyEntry, 3 * 929> byKey;              // sorted by key
    std::array<std::array<std::array<int8_t, 7>, 929>, 3> sums;  // [cluster][value]
};

// Each pattern's module boundaries 0..17 (the eight widths summed), a table
// of its own: a constant evaluation of its own, within a compiler's step
// limit beside the sorting above.
using BoundTable = std::array<std::array<std::array<int8_t, 9>, 929>, 3>;  // [cluster][value]

constexpr int32_t KeyOf(const int32_t *e) {
    int32_t key = 0;
    for (int i = 0; i < 6; ++i) key = key * 10 + e[i];
    return key;
}

constexpr PairSumTables BuildPairSumTables() {
    PairSumTables t{};
    size_t entries = 0;
    for (int16_t k = 0; k < 3; ++k) {
        for (int16_t v = 0; v < 929; ++v) {
            int32_t widths[8] = {};
            int32_t p = CodewordTable[k][v];
            for (int i = 7; i >= 0; --i, p /= 10) widths[i] = p % 10;
            int32_t e[7] = {};
            for (int i = 0; i < 7; ++i) {
                e[i] = widths[i] + widths[i + 1];
                t.sums[k][v][i] = static_cast<int8_t>(e[i]);
            }
            t.byKey[entries++] = {KeyOf(e), v, k};
        }
    }
    std::sort(t.byKey.begin(), t.byKey.end(), [](const KeyEntry &a, const KeyEntry &b) { return a.key < b.key; });
    return t;
}

constexpr PairSumTables kTables = BuildPairSumTables();

constexpr BoundTable BuildBoundTable() {
    BoundTable b{};
    for (int k = 0; k < 3; ++k) {
        for (int v = 0; v < 929; ++v) {
            int32_t widths[8] = {};
            int32_t p = CodewordTable[k][v];
            for (int i = 7; i >= 0; --i, p /= 10) widths[i] = p % 10;
            b[k][v][0] = 0;
            for (int i = 0; i < 8; ++i) b[k][v][i + 1] = static_cast<int8_t>(b[k][v][i] + widths[i]);
        }
    }
    return b;
}

constexpr BoundTable kBounds = BuildBoundTable();

// No two patterns share a key: the key alone names value and cluster.
constexpr bool KeysDistinct() {
    for (size_t i = 1; i < kTables.byKey.size(); ++i)
        if (kTables.byKey[i - 1].key == kTables.byKey[i].key) return false;
    return true;
}
static_assert(KeysDistinct());

// A band wider than this (pixels) does not fit a small print's pattern.
constexpr float kSmallPrintBand = 1.1f;
// The best pattern's band narrower than any other's by at least this.
constexpr float kSmallPrintMargin = 0.2f;

// The pattern of the clusters from..to whose boundaries fit the edges p
// best, within kSmallPrintBand and clearly better than any other (fitted);
// value -1 otherwise. A pattern whose pair sums lie far from the measured
// ones (each may be off by a pixel) is passed over without the fit.
ReadCodeword FitSmallPrint(const float *p, const float *sums, float module, int32_t from, int32_t to) {
    ReadCodeword result;
    const float limit = 7.0f * (1.0f / module + 0.1f);
    float best = 1e9f, second = 1e9f;
    for (int32_t k = from; k <= to; ++k) {
        for (int32_t v = 0; v < 929; ++v) {
            const std::array<int8_t, 7> &e = kTables.sums[k][v];
            float d = 0;
            for (int i = 0; i < 7; ++i) d += std::fabs(sums[i] - static_cast<float>(e[i]));
            if (d > limit) continue;
            const float band = EdgeBand(p, kBounds[k][v].data(), 8);
            if (band < best) {
                second = best;
                best = band;
                result.value = v;
                result.cluster = k;
            } else if (band < second) {
                second = band;
            }
        }
    }
    if (best > kSmallPrintBand || second - best < kSmallPrintMargin) return ReadCodeword{};
    result.fitted = true;
    return result;
}

}  // namespace

float EdgeBand(const float *p, const int8_t *m, int32_t count) {
    const float module = p[count] / static_cast<float>(m[count]);
    float best = 1e9f;
    for (int step = -4; step <= 4; ++step) {
        const float s = module * (1.0f + 0.0125f * static_cast<float>(step));
        float low = 0, high = 0;  // p[0] - s * m[0] is 0
        for (int32_t i = 1; i <= count; ++i) {
            const float r = p[i] - s * static_cast<float>(m[i]);
            low = std::min(low, r);
            high = std::max(high, r);
        }
        best = std::min(best, high - low);
    }
    return best;
}

ReadCodeword DecodeRuns(const float *w, int32_t wantCluster, bool fitSmallPrint) {
    ReadCodeword result;
    float total = 0;
    for (int i = 0; i < 8; ++i) {
        if (!(w[i] > 0)) return result;
        total += w[i];
    }
    float sums[7];
    int32_t rounded[7];
    bool inRange = true;
    for (int i = 0; i < 7; ++i) {
        sums[i] = (w[i] + w[i + 1]) * 17.0f / total;
        rounded[i] = static_cast<int32_t>(std::lround(sums[i]));
        // The key holds the first six sums, each 2..9 in every pattern.
        if (i < 6 && (rounded[i] < 2 || rounded[i] > 9)) inRange = false;
    }
    const PairSumTables &t = kTables;
    if (inRange) {
        const int32_t key = KeyOf(rounded);
        auto it = std::lower_bound(t.byKey.begin(), t.byKey.end(), key,
                                   [](const KeyEntry &a, int32_t k) { return a.key < k; });
        if (it != t.byKey.end() && it->key == key) {
            result.value = it->value;
            result.cluster = it->cluster;
            result.exact = true;
        }
    }
    if (fitSmallPrint && total < 17.0f * kSmallPrintModule && wantCluster <= 2) {
        // A small print: the key's pattern when its boundaries fit the
        // edges, else the one pattern that fits, else the key's pattern.
        float p[9] = {0};
        for (int i = 0; i < 8; ++i) p[i + 1] = p[i] + w[i];
        if (result.value >= 0 && EdgeBand(p, kBounds[result.cluster][result.value].data(), 8) <= kSmallPrintBand)
            return result;
        const ReadCodeword fitted =
            FitSmallPrint(p, sums, total / 17.0f, wantCluster < 0 ? 0 : wantCluster, wantCluster < 0 ? 2 : wantCluster);
        if (fitted.value >= 0) return fitted;
    }
    if (result.value >= 0) return result;
    if (wantCluster < 0 || wantCluster > 2) return result;
    float best = 1e9f, second = 1e9f;
    int32_t bestValue = -1;
    for (int32_t v = 0; v < 929; ++v) {
        const std::array<int8_t, 7> &e = t.sums[wantCluster][v];
        float d = 0;
        for (int i = 0; i < 7; ++i) d += std::fabs(sums[i] - static_cast<float>(e[i]));
        if (d < best) {
            second = best;
            best = d;
            bestValue = v;
        } else if (d < second) {
            second = d;
        }
    }
    // Far from every pattern, or as near to two: no reading.
    if (best > 2.5f || second - best < 0.25f) return result;
    result.value = bestValue;
    result.cluster = wantCluster;
    return result;
}

ReadCodeword CodewordAt(const LineEdges &line, float position, float reach, float module, int32_t wantCluster,
                        float *end) {
    const std::vector<float> &e = line.edges;
    const int32_t n = static_cast<int32_t>(e.size());
    // The light-to-dark edges are every other one from the first of them.
    const int32_t first = line.firstDark ? 0 : 1;
    auto it = std::lower_bound(e.begin(), e.end(), position);
    int32_t k = static_cast<int32_t>(it - e.begin());
    int32_t best = -1;
    float bestDistance = reach;
    for (int32_t i = std::max(first, k - 2); i <= k + 1 && i < n; ++i) {
        if ((i - first) % 2 != 0) continue;
        const float d = std::fabs(e[i] - position);
        if (d <= bestDistance) {
            best = i;
            bestDistance = d;
        }
    }
    if (best < 0 || best + 8 >= n) return ReadCodeword{};
    float w[8];
    for (int i = 0; i < 8; ++i) w[i] = e[best + i + 1] - e[best + i];
    const float total = e[best + 8] - e[best];
    if (module > 0 && std::fabs(total - 17.0f * module) > 2.5f * module) return ReadCodeword{};
    if (end != nullptr) *end = e[best + 8];
    return DecodeRuns(w, wantCluster);
}
