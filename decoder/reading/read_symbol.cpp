// The symbol reader: one symbol plane in, its grid and pattern matrix out.
//
// Threshold (128 for two-level planes, Otsu's level otherwise), skew from the
// top-edge profile (none on a plane warped upright by the location), rotation upright in place when the skew exceeds 0.1
// degree, the four sides, the row and column grid, the corners of the sides'
// rectangle mapped back into the plane as it was before the rotation, and
// one measured pattern per grid cell. A caller that still needs the plane
// as it came passes a keeper: the first rotation then copies the plane there
// and turns the copy back into the plane, so a plane that is never turned is
// never copied.
#include <cmath>
#include <cstring>

#include "support/lengths.h"
#include "support/work_memory.h"
#include "reading/reading.h"

namespace {

constexpr double kRadiansPerDegree = 0.01745329251993889;

int32_t TruncClamped(double v) {
    if (!(v > -2147483648.0)) return v != v ? 0 : INT32_MIN;
    if (!(v < 2147483647.0)) return INT32_MAX;
    return static_cast<int32_t>(v);
}

}  // namespace

namespace {

// ReadSymbol into matrix, or (matrix null) into one taken into *taken.
int32_t ReadSymbolInto(const GrayImage *image, SymbolGrid *grid, int32_t *matrix, WorkPtr<int32_t> *taken,
                       SymbolCandidate *record, WorkPtr<uint8_t> *asCame, int32_t forcedColumns) {
    if (image == nullptr || grid == nullptr || (matrix == nullptr && taken == nullptr) || record == nullptr) return -1;
    uint8_t *data = image->data;
    const int32_t width = image->width;
    const int32_t height = image->height;
    if (data == nullptr || width <= 0 || height <= 0) return -1;

    const uint8_t threshold = image->depth == 1 ? 128 : OtsuThreshold(data, width, height);
    grid->threshold = (grid->threshold & 0xFFFFFF00u) | threshold;

    // A plane the location warped through the symbol's corners is upright
    // already; the vote over the top edge (in a narrow range of angles on a
    // plane the location turned) is weaker than that.
    double angle = 90.0;
    WorkPtr<int32_t> profile;
    if (record->deskewed != 2) {
        profile = AllocateWork<int32_t>(static_cast<size_t>(width));
        if (!profile) return -1;
        TopEdgeProfile(data, width, height, profile.get(), threshold);
        const int32_t range = record->deskewed == 1 ? 5 : 45;
        if (EstimateSkew(profile.get(), width, height, 90 - range, 90 + range, &angle) < 0) return -1;
    }

    const double skew = angle - 90.0;
    const double turn = skew * kRadiansPerDegree;
    const double cx = static_cast<double>(width / 2);
    const double cy = static_cast<double>(height / 2);
    if (std::fabs(skew) > 0.1) {
        profile.reset();  // it describes the plane before the turn
        // The plane as it came, kept before its first turn; the turn then
        // reads the copy. Without the copy's memory the plane turns in place
        // (and is kept by nobody), and a rotation without work memory leaves
        // it as it was.
        const uint8_t *source = data;
        if (asCame != nullptr && !*asCame) {
            const size_t samples = static_cast<size_t>(width) * static_cast<size_t>(height);
            *asCame = AllocateWork<uint8_t>(samples);
            if (*asCame) {
                std::memcpy(asCame->get(), data, samples);
                source = asCame->get();
            }
        }
        if (image->depth == 1) {
            RotateTwoLevel(source, width, height, data, turn, cx, cy);
        } else {
            RotateGrey(source, width, height, data, turn, cx, cy);
        }
    }

    const int32_t left = FindLeftEdge(data, width, height, threshold);
    // A plane left as it was has the top-edge profile made above: the top
    // side is its mode.
    const int32_t top = profile ? ModeOf(profile.get(), width, height)
                                : FindTopEdge(data, width, height, threshold);
    profile.reset();
    const int32_t right = FindRightEdge(data, width, height, threshold);
    const int32_t bottom = FindBottomEdge(data, width, height, threshold);
    if (left < 0 || top < 0 || right < 0 || bottom < 0) return -1;
    if (left >= right || top >= bottom) return -1;

    int32_t rowBoundaries[kPositionListCapacity] = {};
    int32_t columnStarts[kPositionListCapacity] = {};
    if (FindRowsAndColumns(data, width, height, left, top, right, bottom, grid, rowBoundaries, columnStarts,
                           kPositionListCapacity, forcedColumns) != 1) {
        return -1;
    }

    double s = 0, c = 1;
    SineCosine(turn, &s, &c);
    const int32_t corners[4][2] = {{left, top}, {left, bottom}, {right, top}, {right, bottom}};
    for (int i = 0; i < 4; ++i) {
        const double dx = corners[i][0] - cx;
        const double dy = corners[i][1] - cy;
        record->corners[2 * i] = TruncClamped((dx * c - dy * s) + cx);
        record->corners[2 * i + 1] = TruncClamped(dx * s + dy * c + cy);
    }

    if (matrix == nullptr) {
        // A grid the measurement would refuse takes no memory. The rows are
        // room for as many as the row indicators may tell (a correction
        // that lays the rows out by their numbers may leave the grid with
        // more rows than were read).
        if (grid->rows < 1 || grid->rows > kMaxRows || grid->columns < 2 || grid->columns > kMaxColumns) return -1;
        // The cells' profiles are measured right after the rows the
        // measurement fills (in the pages it touches), over rows that hold
        // nothing yet and room for one profile behind them, rather than
        // 4 KB lower on the stack.
        const size_t columns = static_cast<size_t>(grid->columns);
        *taken = AllocateWork<int32_t>(static_cast<size_t>(kMaxRows) * columns + kCellProfileSize);
        if (!*taken) return -1;
        matrix = taken->get();
        int32_t *cellProfiles = matrix + static_cast<size_t>(grid->rows) * columns;
        return ExtractPatternsIn(data, width, height, rowBoundaries, columnStarts, grid, matrix, cellProfiles) == 1 ? 1
                                                                                                                : -1;
    }
    return ExtractPatterns(data, width, height, rowBoundaries, columnStarts, grid, matrix) == 1 ? 1 : -1;
}

}  // namespace

int32_t ReadSymbol(const GrayImage *image, SymbolGrid *grid, int32_t *matrix, SymbolCandidate *record,
                   WorkPtr<uint8_t> *asCame, int32_t forcedColumns) {
    if (matrix == nullptr) return -1;
    return ReadSymbolInto(image, grid, matrix, nullptr, record, asCame, forcedColumns);
}

int32_t ReadSymbolTakingMatrix(const GrayImage *image, SymbolGrid *grid, WorkPtr<int32_t> *matrix,
                               SymbolCandidate *record, WorkPtr<uint8_t> *asCame, int32_t forcedColumns) {
    if (matrix == nullptr) return -1;
    matrix->reset();
    return ReadSymbolInto(image, grid, nullptr, matrix, record, asCame, forcedColumns);
}
