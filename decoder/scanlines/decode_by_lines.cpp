// The scan-line reader's driver: one plane in, the symbol's bytes out.
//
// Every few rows of the plane are searched for start and stop patterns, read
// left to right and right to left (a symbol upside down has its start
// pattern on the right), each row with a threshold of its own. Only where
// both patterns recur (or one of them alone: a compact symbol, or a symbol
// whose start or stop side lies beyond the plane's edge) is
// the plane's threshold map made and every row of those bands searched; the
// hits are followed into the start pattern's and the stop pattern's outer
// edges, fitted as lines, and the longest edges are paired.
//
// Along each edge, every half line, the row indicator next to it is read on
// a short piece of line running towards the other edge: it names the row
// there and votes the layout (rows, data columns, level). The rows both
// edges see map where a row meets the start edge to where it meets the stop
// edge, which follows a turn and a keystone; the first guess of that mapping
// joins points at the same fraction of each edge's length, or runs across
// the bars. Every line so joined is then read codeword after codeword in its
// row's cluster, with the module changing evenly from the start pattern's to
// the stop pattern's, and votes into the cells. Without a stop edge the
// symbol is read from the start edge alone, as wide as its voted columns,
// at the slant that reads most codewords exactly. Without a start edge (the
// start pattern and the left row indicators lost beyond the plane's edge)
// the symbol is read from the stop edge and the right row indicators alone,
// which vote rows, columns and level too; the start edge is put where the
// voted columns reach, and the cells beyond the plane have no votes.
//
// When no pairing, no start edge alone and no stop edge alone reads (or no
// band was found), the plane is read once more for a label round a bottle,
// whose modules narrow towards both sides: the quick rows are searched
// again for patterns that pass only as bent ones (their module growing
// inwards), the bands where both kinds recur are searched with the map, and
// the pairs of edges so found are read with their codewords followed one
// by one from both patterns (followed_codewords.cpp) instead of placed on
// an even grid. Each line starts from its own patterns, or where the edges
// put them; the row indicators beside them are measured the same way, and
// the span between the edges is not held to the voted columns (no even
// module measures it). A plane that reads the first way pays nothing for
// this.
//
// Cells without a clear winner are erasures for the error correction; a
// corrected sequence whose length descriptor exceeds the data codewords is
// refused, the rest (up to a macro control block) is expanded into bytes.
// The corners are the edges' points at the first and last line with a row
// (a lost start edge's points held to the plane).
#include <algorithm>
#include <array>
#include <cmath>
#include <new>

#include "codewords/codewords.h"
#include "codewords/decoded_symbol.h"
#include "support/symbol_grid.h"
#include "support/work_memory.h"
#include "scanlines/scanlines.h"

namespace {

constexpr int32_t kCoarseStep = 3;     // rows between quick searches; more on tall planes
constexpr int32_t kMaxCoarseStep = 8;
constexpr int32_t kMaxEdgesTried = 3;   // start and stop edges paired at most
constexpr int32_t kMaxLinesRead = 4096;  // lines read between one pair of edges
constexpr int32_t kMinChainHits = 3;
constexpr size_t kMaxHits = 20000;
constexpr float kMaxGap = 12.0f;        // lines between the hits of one edge      // pattern hits kept per kind and direction

// The hits of one reading direction, x measured along that direction.
struct DirectionHits {
    std::vector<PatternHit> starts;
    std::vector<PatternHit> stops;
};

// The edges of a line read right to left from those read left to right.
void Reverse(const LineEdges &in, float length, LineEdges *out) {
    out->edges.resize(in.edges.size());
    const size_t n = in.edges.size();
    for (size_t i = 0; i < n; ++i) out->edges[i] = length - in.edges[n - 1 - i];
    if (n > 0) {
        // Edge k rises left to right when its parity matches the first's.
        const bool lastRises = ((n - 1) % 2 == 0) == in.firstDark;
        out->firstDark = !lastRises;
    }
}

// Searches row y for patterns in both directions: with the map, or with a
// threshold from the row alone when map is null; with bent, for the
// patterns that pass only as bent ones.
void SearchLine(const GrayImage *image, const ThresholdMap *map, int32_t y, DirectionHits *hits, bool bent = false) {
    LineEdges line, reversed;
    const float length = static_cast<float>(image->width - 1);
    if (map != nullptr)
        SampleLineEdges(image, *map, 0, static_cast<float>(y), length, static_cast<float>(y), &line);
    else
        SampleRowEdges(image, y, &line);
    for (int d = 0; d < 2; ++d) {
        if (d == 1) Reverse(line, length, &reversed);
        const LineEdges &l = d == 0 ? line : reversed;
        if (bent)
            FindPatternsOnLine(l, static_cast<float>(y), nullptr, nullptr, &hits[d].starts, &hits[d].stops);
        else
            FindPatternsOnLine(l, static_cast<float>(y), &hits[d].starts, &hits[d].stops);
    }
    // A plane full of pattern-like stripes: the first hits are enough.
    for (int d = 0; d < 2; ++d) {
        if (hits[d].starts.size() > kMaxHits) hits[d].starts.resize(kMaxHits);
        if (hits[d].stops.size() > kMaxHits) hits[d].stops.resize(kMaxHits);
    }
}

// Lines spanned by chains of coarse hits (minHits or more, up to six coarse
// lines apart: white lines between the rows of a turned symbol leave few
// lines that cross a whole pattern), widened by two coarse steps.
void MarkBands(const std::vector<PatternHit> &hits, int32_t step, int32_t minHits, std::vector<uint8_t> *marked,
               int32_t height) {
    for (const FollowedEdge &c : FollowEdges(hits, 6.0f * step, minHits)) {
        const int32_t y0 = std::max(0, static_cast<int32_t>(c.yFirst) - 2 * step);
        const int32_t y1 = std::min(height - 1, static_cast<int32_t>(c.yLast) + 2 * step);
        for (int32_t y = y0; y <= y1; ++y) (*marked)[y] = 1;
    }
}

// The plane seen along the reading direction: x measured from the left for
// lines read left to right, from the right for lines read right to left.
struct ReadingFrame {
    const GrayImage *image;
    const ThresholdMap *map;
    bool reversed;
    // Codewords followed one by one from the patterns, the module allowed
    // to change on the way (a label round a bottle), instead of placed on
    // an even grid between them.
    bool followed = false;
    double ImageX(double u) const { return reversed ? image->width - 1 - u : u; }
    // The edges of the line from (u0, y0) to (u1, y1), positions from u0.
    void Sample(double u0, double y0, double u1, double y1, LineEdges *line) const {
        SampleLineEdges(image, *map, static_cast<float>(ImageX(u0)), static_cast<float>(y0),
                        static_cast<float>(ImageX(u1)), static_cast<float>(y1), line);
    }
};

// The pattern hit of the line nearest to position (within 3 modules).
const PatternHit *Nearest(const std::vector<PatternHit> &hits, float position, float module) {
    const PatternHit *best = nullptr;
    for (const PatternHit &h : hits)
        if (std::fabs(h.outer - position) < 3.0f * module &&
            (best == nullptr || std::fabs(h.outer - position) < std::fabs(best->outer - position)))
            best = &h;
    return best;
}

// Reads the row indicator next to an edge on a short piece of line along
// the rows through (u, y): the left one after the start pattern, or the
// right one before the stop pattern. The indicator's row, or -1.
int32_t ReadIndicator(const ReadingFrame &frame, bool left, double u, double y, double rowSlope, float m,
                      LayoutVotes *votes) {
    LineEdges line;
    std::vector<PatternHit> hits;
    // Followed codewords may be twice as wide as the pattern's modules.
    const double reach = frame.followed ? 60.0 * m : 40.0 * m;
    const double before = left ? 3.0 * m : reach, after = left ? reach : 3.0 * m;
    frame.Sample(u - before, y - before * rowSlope, u + after, y + after * rowSlope, &line);
    float indicator;
    const float outer = static_cast<float>(before);
    if (frame.followed) {
        // The indicator measured by its own runs beside the pattern the
        // line itself shows.
        std::vector<FollowedCodeword> read;
        if (left)
            FindPatternsOnLine(line, 0, &hits, nullptr, &hits, nullptr);
        else
            FindPatternsOnLine(line, 0, nullptr, &hits, nullptr, &hits);
        // Without one (a pattern whose module changes too much within it
        // to pass as one), where the edge puts it.
        const PatternHit *h = Nearest(hits, outer, m);
        const float inner = h != nullptr ? h->inner : left ? outer + 17.0f * m : outer - 18.0f * m;
        FollowCodewords(line, inner, h != nullptr ? h->innerModule : m, left, 1, -1, &read);
        if (read.empty()) return -1;
        VoteIndicator(read[0].cw.value, read[0].cw.cluster, left, votes);
        return IndicatorRow(read[0].cw.value, read[0].cw.cluster);
    }
    if (left) {
        FindPatternsOnLine(line, 0, &hits, nullptr);
        const PatternHit *h = Nearest(hits, outer, m);
        indicator = h != nullptr ? h->inner : outer + 17.0f * m;
    } else {
        FindPatternsOnLine(line, 0, nullptr, &hits);
        const PatternHit *h = Nearest(hits, outer, m);
        indicator = (h != nullptr ? h->inner : outer - 18.0f * m) - 17.0f * m;
    }
    float end;
    const ReadCodeword cw = CodewordAt(line, indicator, left ? 1.5f * m : 2.0f * m, m, -1, &end);
    if (!cw.exact && !cw.fitted) return -1;
    VoteIndicator(cw.value, cw.cluster, left, votes);
    return IndicatorRow(cw.value, cw.cluster);
}

// The rows an edge's indicators name, every half line from y0.
constexpr double kEdgeStep = 0.5;
struct EdgeRows {
    double y0 = 0;
    std::vector<int32_t> rows;
    double Y(size_t i) const { return y0 + kEdgeStep * static_cast<double>(i); }
    double End() const { return Y(rows.size()); }
    int32_t At(double y) const {
        const long i = std::lround((y - y0) / kEdgeStep);
        return i >= 0 && i < static_cast<long>(rows.size()) ? rows[static_cast<size_t>(i)] : -1;
    }
    // Median line of each row, -1 where the row is not seen.
    std::vector<double> Centres(int32_t count) const {
        std::vector<std::vector<double>> ys(static_cast<size_t>(count));
        for (size_t i = 0; i < rows.size(); ++i)
            if (rows[i] >= 0 && rows[i] < count) ys[rows[i]].push_back(Y(i));
        std::vector<double> c(static_cast<size_t>(count), -1);
        for (int32_t r = 0; r < count; ++r)
            if (!ys[r].empty()) c[r] = ys[r][ys[r].size() / 2];
        return c;
    }
};

// Where a row that meets the start edge at line y meets the stop edge:
// alpha + beta * y.
struct RowMapping {
    double alpha = 0;
    double beta = 1;
    double ToStop(double y) const { return alpha + beta * y; }
    double ToStart(double y) const { return (y - alpha) / beta; }
};

// The slope of the row through line y of the start edge (or, with onStop,
// of the stop edge).
double RowSlope(const FollowedEdge &start, const FollowedEdge &stop, const RowMapping &mapping, double y,
                bool onStop) {
    const double ya = onStop ? mapping.ToStart(y) : y, yb = onStop ? y : mapping.ToStop(y);
    const double du = stop.At(yb) - start.At(ya);
    return du > 1 ? (yb - ya) / du : 0;
}

EdgeRows ReadEdgeRows(const ReadingFrame &frame, const FollowedEdge &start, const FollowedEdge &stop, bool left,
                      double extra, const RowMapping &mapping, LayoutVotes *votes) {
    const FollowedEdge &edge = left ? start : stop;
    auto read = [&](double y) {
        return ReadIndicator(frame, left, edge.At(y), y, RowSlope(start, stop, mapping, y, !left), edge.module, votes);
    };
    EdgeRows er;
    er.y0 = std::floor(edge.yFirst - extra);
    const int32_t count =
        std::min<int32_t>(kMaxLinesRead, static_cast<int32_t>((edge.yLast + extra - er.y0) / kEdgeStep) + 1);
    er.rows.assign(static_cast<size_t>(std::max(count, 0)), -1);
    int32_t seen = 0, lowest = 999, highest = -1;
    for (int32_t i = 0; i < count; ++i) {
        er.rows[i] = read(er.Y(i));
        if (er.rows[i] < 0) continue;
        ++seen;
        lowest = std::min(lowest, er.rows[i]);
        highest = std::max(highest, er.rows[i]);
    }
    if (seen == 0) return er;
    // Rows whose start pattern is damaged or missing: the edge extended
    // for as long as indicators are read, across gaps of a few rows' height.
    const double rowHeight = kEdgeStep * count / (highest - lowest + 1);
    const int32_t gap = static_cast<int32_t>(std::max(6.0, 2.5 * rowHeight) / kEdgeStep);
    const double limit = frame.image->height;
    std::vector<int32_t> above;
    for (int32_t miss = 0; miss <= gap && er.y0 - kEdgeStep * static_cast<double>(above.size() + 1) >= 0 &&
                           er.rows.size() + above.size() < static_cast<size_t>(kMaxLinesRead);) {
        const int32_t r = read(er.y0 - kEdgeStep * static_cast<double>(above.size() + 1));
        above.push_back(r);
        miss = r >= 0 ? 0 : miss + 1;
    }
    for (int32_t miss = 0; miss <= gap && er.End() < limit &&
                           er.rows.size() + above.size() < static_cast<size_t>(kMaxLinesRead);) {
        const int32_t r = read(er.End());
        er.rows.push_back(r);
        miss = r >= 0 ? 0 : miss + 1;
    }
    er.rows.insert(er.rows.begin(), above.rbegin(), above.rend());
    er.y0 -= kEdgeStep * static_cast<double>(above.size());
    return er;
}

// The mapping fitted to the rows both edges see (their median lines); false
// when none does. With fewer than three, only the offset.
bool FitRowMapping(const std::vector<double> &left, const std::vector<double> &right, RowMapping *mapping) {
    double *alpha = &mapping->alpha, *beta = &mapping->beta;
    std::vector<std::pair<double, double>> pairs;
    for (size_t r = 0; r < left.size(); ++r)
        if (left[r] >= 0 && right[r] >= 0) pairs.emplace_back(left[r], right[r]);
    if (pairs.empty()) return false;
    *beta = 1;
    *alpha = 0;
    std::vector<double> offsets;
    for (const auto &p : pairs) offsets.push_back(p.second - p.first);
    std::nth_element(offsets.begin(), offsets.begin() + offsets.size() / 2, offsets.end());
    *alpha = offsets[offsets.size() / 2];
    if (pairs.size() < 3) return true;
    double sx = 0, sy = 0, sxx = 0, sxy = 0;
    for (const auto &p : pairs) {
        sx += p.first;
        sy += p.second;
        sxx += p.first * p.first;
        sxy += p.first * p.second;
    }
    const double n = static_cast<double>(pairs.size());
    const double d = n * sxx - sx * sx;
    if (std::fabs(d) < 1e-9) return true;
    const double b = (n * sxy - sx * sy) / d;
    // A keystoned symbol's rows spread apart somewhat more on one edge.
    if (b < 0.6 || b > 1.6) return true;
    *beta = b;
    *alpha = (sy - b * sx) / n;
    return true;
}

// Reads the symbol between one start edge and one stop edge, or, without a
// stop edge, a compact symbol (or one whose stop pattern is lost) from its
// start edge and left row indicators alone: its rows then run across the
// start edge, and its right end follows from the voted data columns.
bool ReadBetween(const ReadingFrame &frame, const FollowedEdge &startEdge, const FollowedEdge *stopEdge,
                 SymbolCandidate *record, NxBarcodeInfo *output, bool startLost = false) {
    const bool compact = stopEdge == nullptr;
    FollowedEdge stop, start = startEdge;
    if (startLost) {
        // Beside the stop edge, as far back as a symbol of four data columns
        // would reach, until the layout is known.
        stop = *stopEdge;
        start.a = stop.a - 17.0 * 7 * stop.module;
        start.b = stop.b;
        start.module = stop.module;
        start.yFirst = stop.yFirst;
        start.yLast = stop.yLast;
        start.hits.clear();
    } else if (compact) {
        // Beside the start edge, as far as a symbol of four data columns
        // would reach, until the layout is known.
        stop.a = start.a + 17.0 * 7 * start.module;
        stop.b = start.b;
        stop.module = start.module;
        stop.yFirst = start.yFirst;
        stop.yLast = start.yLast;
    } else {
        stop = *stopEdge;
    }
    const float m = 0.5f * (start.module + stop.module);
    const double width = stop.At(0.5 * (stop.yFirst + stop.yLast)) - start.At(0.5 * (start.yFirst + start.yLast));
    if (width < 17.0 * 5 * m * 0.8) return false;
    // A first guess of where the rows run: from the start edge to the stop
    // edge at the same fraction of each chain's length (which follows a
    // keystone), or across the bars, perpendicular to the edges' mean
    // direction (when a chain is cut short by damage).
    RowMapping guesses[2];
    const double spanStart = std::max(1.0f, start.yLast - start.yFirst), spanStop = std::max(1.0f, stop.yLast - stop.yFirst);
    guesses[0].beta = spanStop / spanStart;
    guesses[0].alpha = stop.yFirst - guesses[0].beta * start.yFirst;
    const double rowSlope = -0.5 * (start.b + stop.b);
    guesses[1].alpha = width * rowSlope;
    if (compact || startLost || guesses[0].beta < 0.7 || guesses[0].beta > 1.4) std::swap(guesses[0], guesses[1]);
    // The top and bottom rows of a turned symbol lie partly beyond the
    // lines where the whole start pattern was seen: read a little further.
    const double extra = std::max(3.0, 20.0 * m * std::fabs(rowSlope));

    // The rows each edge's indicators name, the layout they vote, and the
    // mapping those rows give.
    SymbolLayout layout;
    EdgeRows leftRows, rightRows;
    RowMapping mapping;
    bool found = false;
    for (int32_t g = 0; g < (compact || startLost ? 1 : 2); ++g) {
        const RowMapping &guess = guesses[g];
        LayoutVotes votes;
        if (!startLost) leftRows = ReadEdgeRows(frame, start, stop, true, extra, guess, &votes);
        if (!compact) rightRows = ReadEdgeRows(frame, start, stop, false, extra, guess, &votes);
        if (!LayoutFromVotes(votes, &layout)) continue;
        mapping = guess;
        FitRowMapping(leftRows.Centres(layout.rows), rightRows.Centres(layout.rows), &mapping);
        found = true;
        break;
    }
    if (!found) return false;
    const int32_t rows = layout.rows, columns = layout.dataColumns;
    const int32_t ecCount = 1 << (layout.ecLevel + 1);
    const int32_t n = rows * columns;
    if (n > kMaxRsCodewords || ecCount + 1 > n) return false;

    double yLo = leftRows.y0, yHi = leftRows.End();
    if (startLost) {
        // The start pattern's outer edge, as far before the stop pattern's
        // as the voted columns reach; the rows run across the bars.
        start.a = stop.a - (17.0 * (columns + 3) + 18) * m;
        mapping.alpha = (stop.a - start.a) * rowSlope;
        mapping.beta = 1;
        yLo = mapping.ToStart(rightRows.y0);
        yHi = mapping.ToStart(rightRows.End());
        // Lost means beyond the plane's edge: a start edge that would lie
        // inside the plane was not lost (its symbol, turned or damaged, is
        // no symbol this reading can place).
        if (start.At(yLo) > m || start.At(yHi) > m) return false;
    } else if (compact) {
        // The stop bar's outer edge, one module past the last data column.
        stop.a = start.a + (17.0 * (columns + 2) + 1) * m;
        mapping.alpha = (stop.a - start.a) * rowSlope;
    } else {
        yLo = std::min(yLo, mapping.ToStart(rightRows.y0));
        yHi = std::max(yHi, mapping.ToStart(rightRows.End()));
    }
    // Rows a few pixels high are read every half pixel: each line takes
    // the nearest pixel row, and a turned row may be whole on few of them.
    int32_t rowLines = 0;
    for (int32_t r : (startLost ? rightRows : leftRows).rows) rowLines += r >= 0 ? 1 : 0;
    const double lineStep = rowLines * kEdgeStep < 6 * rows ? 0.5 : 1.0;
    const int32_t count = std::min<int32_t>(kMaxLinesRead, static_cast<int32_t>((yHi - yLo) / lineStep) + 1);

    // One line between the edges: its codewords vote for the cells of its
    // row (when cells is given); returns how many were read exactly.
    std::vector<float> widths;
    LineEdges line;
    std::vector<PatternHit> starts, stops;
    std::vector<FollowedCodeword> followedRead;
    auto readLine = [&](double ya, int32_t row, const RowMapping &rowMapping, CellVotes *cells) {
        const double yb = rowMapping.ToStop(ya);
        const double ua = start.At(ya), ub = stop.At(yb);
        const double margin = 3.0 * m, slope = (yb - ya) / (ub - ua);
        frame.Sample(ua - margin, ya - margin * slope, ub + margin, yb + margin * slope, &line);
        starts.clear();
        stops.clear();
        if (frame.followed)
            FindPatternsOnLine(line, 0, &starts, &stops, &starts, &stops);
        else
            FindPatternsOnLine(line, 0, &starts, compact ? nullptr : &stops);
        // The codewords' span: from the patterns nearest to where the edges
        // put them, or from the edges.
        const float outerStart = static_cast<float>(margin), outerStop = static_cast<float>(ub - ua + margin);
        const PatternHit *hs = Nearest(starts, outerStart, m), *ht = Nearest(stops, outerStop, m);
        const float p = hs != nullptr ? hs->inner : outerStart + 17.0f * m;
        const float q = ht != nullptr ? ht->inner : outerStop - (compact ? 1.0f : 18.0f) * m;
        if (cells != nullptr && hs != nullptr && ht != nullptr) widths.push_back(q - p);
        const int32_t cluster = row % 3;
        if (frame.followed) {
            // From both patterns towards each other, each codeword where
            // the previous one ended: slot 0 is the row indicator.
            followedRead.clear();
            FollowCodewords(line, p, hs != nullptr ? hs->innerModule : start.module, true, columns + 1, cluster,
                            &followedRead);
            const size_t forward = followedRead.size();
            FollowCodewords(line, q, ht != nullptr ? ht->innerModule : stop.module, false, columns + 1, cluster,
                            &followedRead);
            int32_t exact = 0;
            for (size_t i = 0; i < followedRead.size(); ++i) {
                const FollowedCodeword &f = followedRead[i];
                if (f.slot == 0) continue;
                const int32_t column = i < forward ? f.slot - 1 : columns - f.slot;
                if (cells != nullptr) cells->Add(row, column, f.cw.value, f.cw.exact ? 2 : 1);
                exact += f.cw.exact ? 1 : 0;
            }
            return exact;
        }

        // The module along the line: from the start pattern's to the stop
        // pattern's, changing evenly (a keystoned or slanted symbol seen
        // closer at one end), scaled so that the columns fill the span.
        const float modules = 17.0f * (columns + (compact ? 1 : 2));
        float m0 = (q - p) / modules, m1 = m0;
        if (hs != nullptr && ht != nullptr && hs->module < 1.6f * ht->module && ht->module < 1.6f * hs->module) {
            const float scale = (q - p) / (modules * 0.5f * (hs->module + ht->module));
            m0 = hs->module * scale;
            m1 = ht->module * scale;
        }
        // Without a stop pattern, the line's own start pattern gives it.
        if (compact && hs != nullptr) m0 = m1 = hs->module;
        if (std::fabs(0.5f * (m0 + m1) - m) > 0.2f * m) m0 = m1 = m;
        // Position and module at s modules past p.
        auto positionAt = [&](float s) { return p + s * m0 + (m1 - m0) * s * s / (2.0f * modules); };
        auto moduleAt = [&](float s) { return m0 + (m1 - m0) * s / modules; };
        float previousEnd = -1;
        int32_t exact = 0;
        for (int32_t j = 1; j <= columns; ++j) {
            const float expected = positionAt(17.0f * j);
            const float lineModule = moduleAt(17.0f * j + 8.5f);
            float position = expected, reach = 2.0f * lineModule;
            if (previousEnd >= 0 && std::fabs(previousEnd - expected) < 2.0f * lineModule) {
                position = previousEnd;
                reach = 0.75f * lineModule;
            }
            float end = -1;
            const ReadCodeword cw = CodewordAt(line, position, reach, lineModule, cluster, &end);
            previousEnd = -1;
            if (cw.value < 0 || cw.cluster != cluster) continue;
            if (cells != nullptr) cells->Add(row, j - 1, cw.value, cw.exact ? 2 : 1);
            if (cw.exact || cw.fitted) previousEnd = end;
            if (cw.exact) ++exact;
        }
        return exact;
    };
    // The row a line reads: from the indicators at its ends.
    auto rowOf = [&](double ya, const RowMapping &rowMapping, const EdgeRows &left) {
        const int32_t rowLeft = left.At(ya), rowRight = rightRows.At(rowMapping.ToStop(ya));
        if (rowLeft >= 0 && rowRight >= 0 && rowLeft != rowRight) return -1;
        const int32_t row = rowLeft >= 0 ? rowLeft : rowRight;
        return row < rows ? row : -1;
    };

    if (compact) {
        // Only the start edge is known: the rows may run across it or, in a
        // keystoned symbol, slant by up to about 8 degrees from that. Each
        // slant has its indicators read along it; the one whose rows read
        // most codewords exactly on every fourth line wins.
        const double reach = stop.a - start.a;
        int32_t bestExact = -1;
        RowMapping best = mapping;
        EdgeRows bestRows = leftRows;
        for (int32_t k = -4; k <= 4; ++k) {
            RowMapping trial;
            trial.alpha = reach * (rowSlope + 0.035 * k);
            LayoutVotes unused;
            const EdgeRows trialRows = ReadEdgeRows(frame, start, stop, true, extra, trial, &unused);
            int32_t exact = 0;
            for (int32_t i = 0; i < count; i += 4) {
                const double ya = yLo + i * lineStep;
                const int32_t row = rowOf(ya, trial, trialRows);
                if (row >= 0) exact += readLine(ya, row, trial, nullptr);
            }
            if (exact > bestExact) {
                bestExact = exact;
                best = trial;
                bestRows = trialRows;
            }
        }
        mapping = best;
        leftRows = bestRows;
    }

    // Every line between the edges votes for the cells of its row.
    CellVotes cells(rows, columns);
    double yFirst = 0, yLast = 0;
    int32_t rowFirst = -1, rowLast = -1;
    for (int32_t i = 0; i < count; ++i) {
        const double ya = yLo + i * lineStep;
        const int32_t row = rowOf(ya, mapping, leftRows);
        if (row < 0) continue;
        if (rowFirst < 0) {
            yFirst = ya;
            rowFirst = row;
        }
        yLast = ya;
        rowLast = row;
        readLine(ya, row, mapping, &cells);
    }
    if (rowFirst < 0) return false;
    // The codewords' span must hold the voted columns (within a codeword).
    if (!widths.empty() && !frame.followed) {
        std::nth_element(widths.begin(), widths.begin() + widths.size() / 2, widths.end());
        const float modules = widths[widths.size() / 2] / m;
        if (std::fabs(modules - 17.0f * (columns + 2)) > 17.0f * 0.5f + 0.06f * modules) return false;
    }

    std::array<int32_t, kCodewordSequenceSize> sequence{}, corrected{};
    std::vector<int32_t> erasures;
    for (int32_t r = 0; r < rows; ++r) {
        for (int32_t c = 0; c < columns; ++c) {
            const int32_t v = cells.Winner(r, c);
            const int32_t index = r * columns + c;
            if (v < 0) erasures.push_back(index);
            sequence[index] = v < 0 ? 0 : v;
        }
    }
    if (static_cast<int32_t>(erasures.size()) > ecCount - 2) return false;
    if (RsDecodeErasures(sequence.data(), n, ecCount, erasures.data(), static_cast<int32_t>(erasures.size()),
                         corrected.data()) < 0)
        return false;
    // A length descriptor beyond the data codewords is a miscorrection.
    if (corrected[0] < 1 || corrected[0] > n - ecCount) return false;
    int32_t errors = 0;
    for (int32_t i = 0; i < n; ++i) errors += corrected[i] != sequence[i];
    errors -= static_cast<int32_t>(std::count_if(erasures.begin(), erasures.end(),
                                                 [&](int32_t i) { return corrected[i] != sequence[i]; }));
    NoteSymbol(rows, columns, layout.ecLevel, compact ? 1 : 0, errors, static_cast<int32_t>(erasures.size()));
    DecodedSymbol *noted = LastDecodedSymbol();
    DecodeHighLevelContent(corrected.data(), corrected[0], output->data, &output->length,
                           noted != nullptr ? &noted->content : nullptr);

    // Corners: 0 and 1 on the start edge, 0 at row 0's end.
    if (rowFirst > rowLast) std::swap(yFirst, yLast);
    const double ys[2] = {yFirst, yLast};
    for (int k = 0; k < 2; ++k) {
        const double yb = mapping.ToStop(ys[k]);
        // A start edge beyond the plane (lost) is reported at the plane's edge.
        const double startX = std::clamp(frame.ImageX(start.At(ys[k])), 0.0, frame.image->width - 1.0);
        record->corners[2 * k] = static_cast<int32_t>(std::lround(startX));
        record->corners[2 * k + 1] = static_cast<int32_t>(std::lround(ys[k]));
        record->corners[4 + 2 * k] = static_cast<int32_t>(std::lround(frame.ImageX(stop.At(yb))));
        record->corners[5 + 2 * k] = static_cast<int32_t>(std::lround(yb));
    }
    return true;
}

}  // namespace

namespace {

// The stop edge lies after the start edge, beside it or, in a turned
// symbol, lower or higher by up to about 20 degrees.
bool Paired(const FollowedEdge &s, const FollowedEdge &t) {
    const double midS = 0.5 * (s.yFirst + s.yLast), midT = 0.5 * (t.yFirst + t.yLast);
    const double dx = t.At(midT) - s.At(midS);
    return dx > 0 && std::fabs(midT - midS) <= 0.36 * dx;
}

// The first reading: the pairs of edges, a start edge alone, a stop edge
// alone, codewords on an even grid between the edges.
bool ReadPaired(const GrayImage *image, const std::vector<uint8_t> &marked, bool lostStart, const ThresholdMap &map,
                DirectionHits *hits, SymbolCandidate *record, NxBarcodeInfo *output) {
    const int32_t h = image->height;
    for (int32_t y = 0; y < h; ++y)
        if (marked[y]) SearchLine(image, &map, y, hits);

    // The directions by their number of hits, each pairing its longest
    // start edges with its longest stop edges.
    const float maxGap = kMaxGap;
    int order[2] = {0, 1};
    if (hits[1].starts.size() + hits[1].stops.size() > hits[0].starts.size() + hits[0].stops.size())
        std::swap(order[0], order[1]);
    std::vector<FollowedEdge> stopEdges[2];
    for (int d : order) {
        const std::vector<FollowedEdge> starts = FollowEdges(hits[d].starts, maxGap, kMinChainHits);
        const std::vector<FollowedEdge> stops = FollowEdges(hits[d].stops, maxGap, kMinChainHits);
        for (size_t i = 0; i < starts.size() && i < kMaxEdgesTried; ++i) {
            for (size_t j = 0; j < stops.size() && j < kMaxEdgesTried; ++j) {
                const FollowedEdge &s = starts[i], &t = stops[j];
                if (!Paired(s, t)) continue;
                if (ReadBetween(ReadingFrame{image, &map, d == 1}, s, &t, record, output)) return true;
            }
        }
        for (size_t i = 0; i < starts.size() && i < kMaxEdgesTried; ++i)
            if (ReadBetween(ReadingFrame{image, &map, d == 1}, starts[i], nullptr, record, output)) return true;
        stopEdges[d] = stops;
    }
    // Last, a symbol whose start side is lost: from its stop edge and right
    // row indicators alone.
    for (int d : order) {
        if (!lostStart) break;
        for (size_t j = 0; j < stopEdges[d].size() && j < kMaxEdgesTried; ++j)
            if (ReadBetween(ReadingFrame{image, &map, d == 1}, FollowedEdge{}, &stopEdges[d][j], record, output,
                            true))
                return true;
    }
    return false;
}

// The pairs read once more with their codewords followed one by one: a
// symbol whose module changes along its rows, whose patterns may pass only
// as bent ones. The quick rows are searched again for those; every row of
// the bands where both patterns, bent or not, recur in one direction is
// searched with the map (made now when the first reading made none), the
// rows the first reading searched for the bent patterns alone.
int32_t ReadFollowed(const GrayImage *image, int32_t step, const DirectionHits *coarse,
                     const std::vector<uint8_t> &searched, ThresholdMap *map, DirectionHits *hits,
                     SymbolCandidate *record, NxBarcodeInfo *output) {
    const int32_t h = image->height;
    DirectionHits quick[2];
    for (int32_t y = step / 2; y < h; y += step) SearchLine(image, nullptr, y, quick, true);
    std::vector<uint8_t> marked(static_cast<size_t>(h), 0);
    bool any = false;
    for (int d = 0; d < 2; ++d) {
        quick[d].starts.insert(quick[d].starts.end(), coarse[d].starts.begin(), coarse[d].starts.end());
        quick[d].stops.insert(quick[d].stops.end(), coarse[d].stops.begin(), coarse[d].stops.end());
        std::vector<uint8_t> a(static_cast<size_t>(h), 0), b(static_cast<size_t>(h), 0);
        MarkBands(quick[d].starts, step, 2, &a, h);
        MarkBands(quick[d].stops, step, 2, &b, h);
        if (std::find(a.begin(), a.end(), 1) == a.end() || std::find(b.begin(), b.end(), 1) == b.end()) continue;
        any = true;
        for (int32_t y = 0; y < h; ++y) marked[y] |= a[y] | b[y];
    }
    if (!any) return 0;
    if (map->level.empty() && !BuildThresholdMap(image, map)) return 0;
    DirectionHits bent[2];
    for (int32_t y = 0; y < h; ++y) {
        if (!marked[y]) continue;
        if (!searched[y]) SearchLine(image, map, y, hits);
        SearchLine(image, map, y, bent, true);
    }
    for (int d = 0; d < 2; ++d) {
        bent[d].starts.insert(bent[d].starts.end(), hits[d].starts.begin(), hits[d].starts.end());
        bent[d].stops.insert(bent[d].stops.end(), hits[d].stops.begin(), hits[d].stops.end());
    }
    int order[2] = {0, 1};
    if (bent[1].starts.size() + bent[1].stops.size() > bent[0].starts.size() + bent[0].stops.size())
        std::swap(order[0], order[1]);
    for (int d : order) {
        const std::vector<FollowedEdge> starts = FollowEdges(bent[d].starts, kMaxGap, kMinChainHits);
        const std::vector<FollowedEdge> stops = FollowEdges(bent[d].stops, kMaxGap, kMinChainHits);
        for (size_t i = 0; i < starts.size() && i < kMaxEdgesTried; ++i) {
            for (size_t j = 0; j < stops.size() && j < kMaxEdgesTried; ++j) {
                if (!Paired(starts[i], stops[j])) continue;
                if (ReadBetween(ReadingFrame{image, map, d == 1, true}, starts[i], &stops[j], record, output))
                    return 1;
            }
        }
    }
    return 0;
}

int32_t DecodeByLines(const GrayImage *image, SymbolCandidate *record, NxBarcodeInfo *output, bool lostStart) {
    const int32_t h = image->height;

    // Quick search of every few rows, each with its own threshold; then,
    // with the plane's threshold map, every row of the bands where both
    // patterns recur in one direction.
    const int32_t step = std::clamp(h / 400, kCoarseStep, kMaxCoarseStep);
    DirectionHits coarse[2];
    for (int32_t y = step / 2; y < h; y += step) SearchLine(image, nullptr, y, coarse);
    std::vector<uint8_t> marked(static_cast<size_t>(h), 0);
    bool any = false;
    for (int d = 0; d < 2; ++d) {
        // Both patterns recur, or the start pattern alone on three quick
        // rows (a compact symbol has no stop pattern).
        std::vector<uint8_t> a(static_cast<size_t>(h), 0), b(static_cast<size_t>(h), 0);
        MarkBands(coarse[d].starts, step, 2, &a, h);
        MarkBands(coarse[d].stops, step, 2, &b, h);
        const bool starts = std::find(a.begin(), a.end(), 1) != a.end();
        const bool stops = std::find(b.begin(), b.end(), 1) != b.end();
        if (!starts) {
            // The stop pattern alone on three quick rows: a symbol whose
            // start side is lost, when the reading may place one.
            if (!stops || !lostStart) continue;
            std::fill(b.begin(), b.end(), 0);
            MarkBands(coarse[d].stops, step, 3, &b, h);
            if (std::find(b.begin(), b.end(), 1) == b.end()) continue;
            any = true;
            for (int32_t y = 0; y < h; ++y) marked[y] |= b[y];
            continue;
        }
        if (!stops) {
            std::fill(a.begin(), a.end(), 0);
            MarkBands(coarse[d].starts, step, 3, &a, h);
            if (std::find(a.begin(), a.end(), 1) == a.end()) continue;
        }
        any = true;
        for (int32_t y = 0; y < h; ++y) marked[y] |= a[y] | b[y];
    }
    ThresholdMap map;
    DirectionHits hits[2];
    if (any) {
        if (!BuildThresholdMap(image, &map)) return 0;
        if (ReadPaired(image, marked, lostStart, map, hits, record, output)) return 1;
    }
    return ReadFollowed(image, step, coarse, marked, &map, hits, record, output);
}

}  // namespace

namespace {

int32_t DecodeLines(const GrayImage *image, SymbolCandidate *record, NxBarcodeInfo *output, bool lostStart) {
    if (image == nullptr || image->data == nullptr || image->width <= 0 || image->height <= 0) return 0;
    if (record == nullptr || output == nullptr || output->data == nullptr) return 0;
    if (image->width < 20) return 0;
    // The work lists are vectors; a failed allocation ends this reading as
    // one that found nothing, reported like the library's other memory
    // failures.
    try {
        return DecodeByLines(image, record, output, lostStart);
    } catch (const std::bad_alloc &) {
        ReportAllocationFailure();
        return 0;
    }
}

}  // namespace

int32_t DecodeSymbolByLines(const GrayImage *image, SymbolCandidate *record, NxBarcodeInfo *output) {
    return DecodeLines(image, record, output, false);
}

int32_t DecodeWholeByLines(const GrayImage *image, SymbolCandidate *record, NxBarcodeInfo *output) {
    return DecodeLines(image, record, output, true);
}
