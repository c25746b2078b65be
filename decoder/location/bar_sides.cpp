// Bar side fitting: which contours are straight-sided bars.
//
// The chain of a contour is cut into straight runs: a run ends where the
// direction has drifted two codes (90 degrees) from its first code, or has
// stayed one code to the same side for four codes in a row; runs shorter
// than minRun codes are dropped and the corners between runs are skipped
// until the chain runs straight again. A chain is a closed ring: when its
// start pixel lies on a straight stretch, the short last run before the
// start continues the first run, and the first segment begins where it does.
// Parallel runs that lie on one line and meet are joined. A contour is a bar when it has 2 to 9 runs and its longest
// side has a parallel side of about the same length beside it. The parallel
// test weighs the dot product of the two normals against ten thousand times
// their cross product (step 4: about 4 degrees); the side-by-side test, also
// used to group bars into symbols, asks the offset between the midpoints to
// run across the reference side rather than along it. A bar seen aslant (a
// symbol in strong keystone, whose bars lean while their ends follow the
// rows) has its long sides shifted along each other; they are a bar's sides
// too when the shift is at most three tenths of their length and at most 1.2
// times their distance apart.
#include <cmath>
#include <cstdlib>

#include "support/error_message.h"
#include "location/location.h"
#include "support/lengths.h"

namespace {

// The turn from code u to code v, in -4 .. 4.
constexpr int Turn(int u, int v) {
    int t = v - u;
    if (t > 4) t -= 8;
    if (t < -4) t += 8;
    return t;
}

// Walks a chain: the point P and the index i of the next code.
struct ChainWalk {
    const uint8_t *codes;
    int32_t n;
    int32_t i;
    int32_t x;
    int32_t y;

    void Consume() {
        const int k = codes[i] & 7;
        x += kStepX[k];
        y += kStepY[k];
        ++i;
    }
    void StepBack() {
        --i;
        const int k = codes[i] & 7;
        x -= kStepX[k];
        y -= kStepY[k];
    }
    // Two equal codes, or the zig-zag of a digital line between two directions.
    bool Straight() const {
        if (i > n - 3) return false;
        const int t1 = Turn(codes[i] & 7, codes[i + 1] & 7);
        const int t2 = Turn(codes[i + 1] & 7, codes[i + 2] & 7);
        return t1 == 0 || (t1 == 1 && t2 == -1) || (t1 == -1 && t2 == 1);
    }
    void Skip() {
        while (i < n - 2 && !Straight()) Consume();
    }
};

// The run rules as a table: the state between two codes is the direction
// relative to the run's first code (-1 .. 1), the accumulated deviation
// (-3 .. 3) and the last code; entry 8 * state + code is the state after
// that code times eight, or kRunEnds when the code ends the run.
constexpr int kRunStates = 3 * 7 * 8;
constexpr uint16_t kRunEnds = 0xFFFF;

struct RunTable {
    uint16_t next[kRunStates * 8];
};

constexpr int RunState(int total, int drift, int last) { return ((total + 1) * 7 + (drift + 3)) * 8 + last; }

constexpr RunTable MakeRunTable() {
    RunTable table{};
    for (int total = -1; total <= 1; ++total) {
        for (int drift = -3; drift <= 3; ++drift) {
            for (int last = 0; last < 8; ++last) {
                for (int code = 0; code < 8; ++code) {
                    const int t = Turn(last, code);
                    const int nextTotal = total + t;
                    const int nextDrift = nextTotal != 0 ? drift + nextTotal : 0;
                    const bool ends = nextDrift >= 4 || nextDrift <= -4 || nextTotal >= 2 || nextTotal <= -2;
                    table.next[RunState(total, drift, last) * 8 + code] =
                        ends ? kRunEnds : static_cast<uint16_t>(RunState(nextTotal, nextDrift, code) * 8);
                }
            }
        }
    }
    return table;
}

constexpr RunTable kRunTable = MakeRunTable();

// A point as one number, y in the high half: the steps of a chain add up
// in one addition each.
constexpr int64_t kPackedStep[8] = {
    kStepY[0] * (int64_t{1} << 32) + kStepX[0], kStepY[1] * (int64_t{1} << 32) + kStepX[1],
    kStepY[2] * (int64_t{1} << 32) + kStepX[2], kStepY[3] * (int64_t{1} << 32) + kStepX[3],
    kStepY[4] * (int64_t{1} << 32) + kStepX[4], kStepY[5] * (int64_t{1} << 32) + kStepX[5],
    kStepY[6] * (int64_t{1} << 32) + kStepX[6], kStepY[7] * (int64_t{1} << 32) + kStepX[7]};

inline int64_t Pack(int32_t x, int32_t y) { return static_cast<int64_t>(y) * (int64_t{1} << 32) + x; }
inline int32_t UnpackX(int64_t p) { return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(p))); }
inline int32_t UnpackY(int64_t p) { return static_cast<int32_t>((p - UnpackX(p)) >> 32); }

void ComputeLine(LineSegment *s) {
    s->a = s->y2 - s->y1;
    s->b = s->x1 - s->x2;
    s->c = static_cast<int64_t>(s->x2) * s->y1 - static_cast<int64_t>(s->x1) * s->y2;
    s->exactLength = std::sqrt(static_cast<double>(s->a) * s->a + static_cast<double>(s->b) * s->b);
    s->length = static_cast<int32_t>(s->exactLength + 0.5);
}

inline int ClampStep(int32_t step) { return step < 0 ? 0 : (step > 5 ? 5 : step); }

inline int64_t CityBlock(int32_t ax, int32_t ay, int32_t bx, int32_t by) {
    return std::llabs(static_cast<int64_t>(ax) - bx) + std::llabs(static_cast<int64_t>(ay) - by);
}

// |K.a*x + K.b*y + K.c|: the distance of (x, y) from K's line times K's length.
inline double Offset(const LineSegment &k, int32_t x, int32_t y) {
    const int64_t v = static_cast<int64_t>(k.a) * x + static_cast<int64_t>(k.b) * y + k.c;
    return static_cast<double>(std::llabs(v));
}

}  // namespace

int AreParallel(const LineSegment &r, const LineSegment &o, int32_t toleranceStep) {
    const int64_t dot = std::llabs(static_cast<int64_t>(r.a) * o.a + static_cast<int64_t>(r.b) * o.b);
    const int64_t cross = std::llabs(static_cast<int64_t>(r.a) * o.b - static_cast<int64_t>(r.b) * o.a);
    return static_cast<double>(dot) * ParallelTolerance[ClampStep(toleranceStep)] > static_cast<double>(cross) * 10000.0
               ? 1
               : 0;
}

int32_t ExtractSegmentsPlain(const Contour *contour, LineSegment *segments, int32_t *count, int32_t capacity,
                             int32_t minRun) {
    if (capacity < 0) return -1;
    *count = 0;
    const int32_t n = contour->chainLength;
    if (n < 2 || contour->chain == nullptr) return 0;
    ChainWalk walk{contour->chain, n, 0, contour->startX, contour->startY};

    auto store = [&](int32_t qx, int32_t qy) {
        LineSegment &s = segments[*count];
        s = LineSegment{};
        s.x1 = qx;
        s.y1 = qy;
        s.x2 = walk.x;
        s.y2 = walk.y;
        s.active = 1;
        ++*count;
    };

    walk.Skip();
    int32_t runFirst = walk.i;  // index of the current run's first code
    bool firstRun = true;       // the current run is the chain's first
    int32_t firstEnd = -1;      // index just past the first run, when stored
    int32_t qx = walk.x;
    int32_t qy = walk.y;
    if (walk.i < n - 1) walk.Consume();
    int t = 0;
    int tTotal = 0;  // direction relative to the run's first code
    int drift = 0;   // accumulated deviation
    int32_t examined = 0;
    while (walk.i < n) {
        t = Turn(walk.codes[walk.i - 1] & 7, walk.codes[walk.i] & 7);
        tTotal += t;
        drift = tTotal != 0 ? drift + tTotal : 0;
        ++examined;
        if (std::abs(drift) >= 4 || std::abs(tTotal) >= 2) {
            if (examined >= minRun) {
                if (t < 2) walk.StepBack();
                if (*count >= capacity) return -1;
                store(qx, qy);
                if (firstRun) firstEnd = walk.i;
                if (*count >= capacity) return -1;
            }
            firstRun = false;
            walk.Skip();
            runFirst = walk.i;
            qx = walk.x;
            qy = walk.y;
            tTotal = 0;
            drift = 0;
            examined = 0;
        }
        walk.Consume();
    }
    if (examined >= minRun) {
        if (*count >= capacity) return -1;
        store(qx, qy);
    } else if (!firstRun && firstEnd > 0 && walk.x == contour->startX && walk.y == contour->startY) {
        // The ring closes on a straight stretch: a last run too short to be
        // kept on its own is the beginning of the first run when the run
        // rules hold across the start pixel.
        int prev = walk.codes[runFirst] & 7;
        int total = 0;
        int dev = 0;
        bool straight = true;
        for (int32_t k = runFirst + 1; k < n + firstEnd && straight; ++k) {
            const int code = walk.codes[k < n ? k : k - n] & 7;
            total += Turn(prev, code);
            dev = total != 0 ? dev + total : 0;
            if (std::abs(dev) >= 4 || std::abs(total) >= 2) straight = false;
            prev = code;
        }
        if (straight) {
            segments[0].x1 = qx;
            segments[0].y1 = qy;
        }
    }
    return *count;
}

// ExtractSegmentsPlain with the codes between two run ends read from the
// table of the run rules, and the point moved by one addition per code.
int32_t ExtractSegments(const Contour *contour, LineSegment *segments, int32_t *count, int32_t capacity,
                        int32_t minRun) {
    if (capacity < 0) return -1;
    *count = 0;
    const int32_t n = contour->chainLength;
    if (n < 2 || contour->chain == nullptr) return 0;
    const uint8_t *codes = contour->chain;
    ChainWalk walk{codes, n, 0, contour->startX, contour->startY};

    auto store = [&](int32_t qx, int32_t qy) {
        LineSegment &s = segments[*count];
        s = LineSegment{};
        s.x1 = qx;
        s.y1 = qy;
        s.x2 = walk.x;
        s.y2 = walk.y;
        s.active = 1;
        ++*count;
    };

    walk.Skip();
    int32_t runFirst = walk.i;
    bool firstRun = true;
    int32_t firstEnd = -1;
    int32_t qx = walk.x;
    int32_t qy = walk.y;
    if (walk.i < n - 1) walk.Consume();
    // The plain form's count of examined codes is i - base at code i.
    int32_t base = walk.i - 1;
    uint32_t state = static_cast<uint32_t>(RunState(0, 0, codes[walk.i - 1] & 7) * 8);
    for (;;) {
        int32_t i = walk.i;
        int64_t point = Pack(walk.x, walk.y);
        for (; i < n; ++i) {
            const uint32_t code = codes[i] & 7;
            const uint16_t next = kRunTable.next[state + code];
            if (next == kRunEnds) break;
            state = next;
            point += kPackedStep[code];
        }
        walk.i = i;
        walk.x = UnpackX(point);
        walk.y = UnpackY(point);
        if (i >= n) break;

        // Code i ends the run.
        const int t = Turn(codes[i - 1] & 7, codes[i] & 7);
        if (i - base >= minRun) {
            if (t < 2) walk.StepBack();
            if (*count >= capacity) return -1;
            store(qx, qy);
            if (firstRun) firstEnd = walk.i;
            if (*count >= capacity) return -1;
        }
        firstRun = false;
        walk.Skip();
        runFirst = walk.i;
        qx = walk.x;
        qy = walk.y;
        walk.Consume();
        base = walk.i - 1;
        state = static_cast<uint32_t>(RunState(0, 0, codes[walk.i - 1] & 7) * 8);
    }
    const int32_t examined = n - 1 - base;
    if (examined >= minRun) {
        if (*count >= capacity) return -1;
        store(qx, qy);
    } else if (!firstRun && firstEnd > 0 && walk.x == contour->startX && walk.y == contour->startY) {
        int prev = codes[runFirst] & 7;
        int total = 0;
        int dev = 0;
        bool straight = true;
        for (int32_t k = runFirst + 1; k < n + firstEnd && straight; ++k) {
            const int code = codes[k < n ? k : k - n] & 7;
            total += Turn(prev, code);
            dev = total != 0 ? dev + total : 0;
            if (std::abs(dev) >= 4 || std::abs(total) >= 2) straight = false;
            prev = code;
        }
        if (straight) {
            segments[0].x1 = qx;
            segments[0].y1 = qy;
        }
    }
    return *count;
}

int MergeSegments(LineSegment *keep, LineSegment *other, int32_t maxGap, int32_t toleranceStep, int32_t maxOffset) {
    LineSegment &k = *keep;
    LineSegment &o = *other;
    if (!AreParallel(k, o, toleranceStep)) return 0;
    const double sumX = static_cast<double>(k.x2) - k.x1 + o.x2 - o.x1;
    const double sumY = static_cast<double>(k.y2) - k.y1 + o.y2 - o.y1;
    const int same = std::sqrt(sumX * sumX + sumY * sumY) > (k.length > o.length ? k.length : o.length) ? 1 : 0;
    const double limit = maxOffset * k.exactLength;

    bool joined = false;
    if (CityBlock(o.x1, o.y1, k.x1, k.y1) <= maxGap) {
        if (same == 0 && Offset(k, o.x1, o.y1) <= limit) {
            k.x1 = o.x2;
            k.y1 = o.y2;
            joined = true;
        }
    } else if (CityBlock(o.x2, o.y2, k.x1, k.y1) <= maxGap) {
        if (same == 1 && Offset(k, o.x2, o.y2) <= limit) {
            k.x1 = o.x1;
            k.y1 = o.y1;
            joined = true;
        }
    } else if (CityBlock(o.x1, o.y1, k.x2, k.y2) <= maxGap) {
        if (same == 1 && Offset(k, o.x1, o.y1) <= limit) {
            k.x2 = o.x2;
            k.y2 = o.y2;
            joined = true;
        }
    } else if (CityBlock(o.x2, o.y2, k.x2, k.y2) <= maxGap) {
        if (same == 0 && Offset(k, o.x2, o.y2) <= limit) {
            k.x2 = o.x1;
            k.y2 = o.y1;
            joined = true;
        }
    }
    if (!joined) return 0;
    o.active = 0;
    ComputeLine(&k);
    return 1;
}

double BesideSlope(int32_t angle) {
#if defined(__FLT_EVAL_METHOD__) && __FLT_EVAL_METHOD__ == 0
    // The two angles the location asks for, as the C library computes them
    // (a test compares): a first decode need not bring in its code.
    if (angle == 30) return 0x1.ec010ddd2e0afp-2;
    if (angle == 4) return 0x1.1d7db708c207ap-4;
#endif
    return std::tanh(angle * 0.017453292222222222);
}

int IsBeside(const LineSegment &r, const LineSegment &o, int32_t toleranceStep, int32_t maxLengthDifference,
             int32_t angle) {
    if (!AreParallel(r, o, toleranceStep)) return 0;
    if (std::llabs(static_cast<int64_t>(o.length) - r.length) > maxLengthDifference) return 0;
    const int64_t dx = static_cast<int64_t>(o.midX) - r.midX;
    const int64_t dy = static_cast<int64_t>(o.midY) - r.midY;
    const int64_t d = dx * dx + dy * dy;
    if (100 * d < static_cast<int64_t>(r.length) * r.length || d < 25) return 1;
    const double across = std::fabs(static_cast<double>(r.a) * dx + static_cast<double>(r.b) * dy);
    const double along = std::fabs(static_cast<double>(r.b) * dx - static_cast<double>(r.a) * dy);
    return along < BesideSlope(angle) * across ? 1 : 0;
}

namespace {

// The two long sides of a bar seen aslant (its ends cut along the rows, not
// square to the bars): parallel, about as long, apart across the reference
// side, and shifted along it by at most three tenths of its length and at most
// 1.2 times their distance across (about 50 degrees).
bool IsShearedBeside(const LineSegment &r, const LineSegment &o, int32_t maxLengthDifference) {
    if (!AreParallel(r, o, 4)) return false;
    if (std::llabs(static_cast<int64_t>(o.length) - r.length) > maxLengthDifference) return false;
    const double length = Length(static_cast<double>(r.a), static_cast<double>(r.b));
    if (!(length > 0)) return false;
    const double dx = static_cast<double>(o.midX) - r.midX;
    const double dy = static_cast<double>(o.midY) - r.midY;
    const double across = std::fabs(r.a * dx + r.b * dy) / length;
    const double along = std::fabs(r.b * dx - r.a * dy) / length;
    return across >= 2.0 && along <= 0.3 * length && along <= 1.2 * across;
}

}  // namespace

int FitBarSides(Contour *contour, int32_t minSideLength, LineSegment *segments, int32_t count) {
    if (count < 2 || count > 9) return 0;
    for (int32_t i = 0; i < count; ++i) ComputeLine(&segments[i]);

    for (int32_t i = 0; i + 1 < count; ++i) {
        if (!segments[i].active) continue;
        for (int32_t j = i + 1; j < count; ++j) {
            if (!segments[j].active) continue;
            MergeSegments(&segments[i], &segments[j], 10, 4, 3);
            if (segments[i].length < minSideLength) segments[i].active = 0;
        }
    }

    int32_t longest = -1;
    for (int32_t i = 0; i < count; ++i) {
        LineSegment &s = segments[i];
        if (!s.active) continue;
        s.midX = static_cast<int32_t>((static_cast<int64_t>(s.x1) + s.x2) / 2);
        s.midY = static_cast<int32_t>((static_cast<int64_t>(s.y1) + s.y2) / 2);
        if (longest < 0 || s.length > segments[longest].length) longest = i;
    }
    if (longest < 0 || segments[longest].length < 20) return 0;

    int32_t tolerance = segments[longest].length / 10;
    if (tolerance < 8) tolerance = 8;
    if (tolerance > 20) tolerance = 20;
    for (int32_t i = 0; i < count; ++i) {
        if (i == longest || !segments[i].active) continue;
        if (IsBeside(segments[longest], segments[i], 4, tolerance, 30) ||
            IsShearedBeside(segments[longest], segments[i], tolerance)) {
            contour->sideA = segments[longest];
            contour->sideB = segments[i];
            return 1;
        }
    }
    return 0;
}

namespace {

// Most rings break into a few lines: they are split in room for this many,
// and only a ring with more is split again in room for kMaxSegments, so that
// the stages below run in stack pages near the caller's.
constexpr int32_t kFewSegments = 64;

__attribute__((noinline)) int FindBarSidesOfMany(Contour *contour, int32_t minRun, int32_t minSideLength) {
    LineSegment segments[kMaxSegments];
    int32_t count = 0;
    if (ExtractSegments(contour, segments, &count, kMaxSegments, minRun) == -1) ShowErrorMessage("too many lines");
    return FitBarSides(contour, minSideLength, segments, count);
}

}  // namespace

int FindBarSidesOf(Contour *contour, int32_t minRun, int32_t minSideLength) {
    LineSegment segments[kFewSegments];
    int32_t count = 0;
    const int fitted = ExtractSegments(contour, segments, &count, kFewSegments, minRun) == -1
                           ? FindBarSidesOfMany(contour, minRun, minSideLength)
                           : FitBarSides(contour, minSideLength, segments, count);
    contour->active = static_cast<uint8_t>(fitted);
    return contour->active;
}

int32_t FindBarSides(Contour *first, int32_t minRun, int32_t minSideLength) {
    int32_t bars = 0;
    for (Contour *c = first; c != nullptr; c = c->next) {
        if (c->active) bars += FindBarSidesOf(c, minRun, minSideLength);
    }
    return bars;
}
