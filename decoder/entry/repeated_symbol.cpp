// A symbol found again on the same page. Two candidates may hold one symbol
// (a line of bars gathered whole and the symbol's own start and stop
// patterns, or a pair of patterns beside a cluster); the decode entry keeps
// the first entry and, when the second region is much the smaller one (the
// first reached beyond the symbol), moves the entry's corners to it. Two entries are
// one symbol when their bytes are equal and the middle of one region lies
// inside the other: equal symbols printed side by side on a sheet stay
// apart. The entries of one page are few (at most 500), so each new entry is
// compared with each earlier one.
#include "entry/repeated_symbol.h"

#include <cstring>

namespace {

// A region that the region of the same symbol found again fills less than
// this part of reached beyond the symbol (into a neighbour's quiet zone or
// the neighbour itself); a region a few modules smaller is one whose edge
// was found a bar short, and the first stays.
constexpr double kSpanning = 0.6;

// Corners P0, P1, P3, P2 go round the region.
constexpr int kRound[4] = {0, 1, 3, 2};

// Twice the area of the region.
double TwiceArea(const int32_t c[8]) {
    double sum = 0.0;
    for (int k = 0; k < 4; ++k) {
        const int a = kRound[k];
        const int b = kRound[(k + 1) % 4];
        sum += static_cast<double>(c[2 * a]) * c[2 * b + 1] - static_cast<double>(c[2 * b]) * c[2 * a + 1];
    }
    return sum < 0 ? -sum : sum;
}

// True when the middle of the region m lies inside the region c (on its
// edge counts as inside).
bool HoldsMiddleOf(const int32_t c[8], const int32_t m[8]) {
    const double x = (static_cast<double>(m[0]) + m[2] + m[4] + m[6]) / 4;
    const double y = (static_cast<double>(m[1]) + m[3] + m[5] + m[7]) / 4;
    int positive = 0;
    int negative = 0;
    for (int k = 0; k < 4; ++k) {
        const int a = kRound[k];
        const int b = kRound[(k + 1) % 4];
        const double cross = (c[2 * b] - static_cast<double>(c[2 * a])) * (y - c[2 * a + 1]) -
                             (c[2 * b + 1] - static_cast<double>(c[2 * a + 1])) * (x - c[2 * a]);
        positive += cross > 0;
        negative += cross < 0;
    }
    return positive == 0 || negative == 0;
}

}  // namespace

bool FoundBefore(NxDecodeResult *list, const uint8_t *text, int32_t length, const int32_t corners[8]) {
    for (uint32_t k = 0; k < list->count; ++k) {
        NxBarcodeInfo &e = list->items[k];
        if (e.length != length || std::memcmp(e.data, text, static_cast<size_t>(length)) != 0) continue;
        int32_t c[8];
        for (int j = 0; j < 4; ++j) {
            c[2 * j] = e.corners[j].x;
            c[2 * j + 1] = e.corners[j].y;
        }
        if (!HoldsMiddleOf(c, corners) && !HoldsMiddleOf(corners, c)) continue;
        if (TwiceArea(corners) < kSpanning * TwiceArea(c)) {
            for (int j = 0; j < 4; ++j) {
                e.corners[j].x = corners[2 * j];
                e.corners[j].y = corners[2 * j + 1];
            }
        }
        return true;
    }
    return false;
}
