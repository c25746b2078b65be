// The row indicators: the symbol's size, level and each row's number.
//
// Row r of a symbol (cluster r mod 3) carries 30 * (r / 3) plus, on the left,
// (rows - 1) / 3, 3 * level + (rows - 1) mod 3 or dataColumns - 1 for the
// clusters 0, 3 and 6, and on the right dataColumns - 1, (rows - 1) / 3 or
// 3 * level + (rows - 1) mod 3. Every exact indicator of a read row (read with
// the table of that row's place in the matrix) votes for the quantity it
// carries; the most votes win each. A read row's number is 3 * (v / 30) plus
// its cluster for each indicator v whose quantity agrees with the winner; the
// two sides must agree, and the number must lie inside the voted rows.
//
// When the rows read are not the symbol's rows one for one (rows cut off at
// the top or bottom, or a row read twice), the codeword sequence is laid out
// by row numbers instead: rows without a number of their own take it from
// their numbered neighbours, a cell read twice keeps an exact reading, and
// the cells of rows never read are erasures.
#include <algorithm>

#include "codewords/codeword_table.h"
#include "codewords/codewords.h"

namespace {

enum Quantity { kRowsHigh, kRowsLow, kLevel, kColumns };

struct Tally {
    int32_t votes[30];
    void Clear() { std::fill(votes, votes + 30, 0); }
    // The value with the most votes (ties: the lowest), -1 without votes.
    int32_t Winner(int32_t count, int32_t *support) const {
        int32_t best = 0;
        for (int32_t v = 1; v < count; ++v)
            if (votes[v] > votes[best]) best = v;
        *support = votes[best];
        return votes[best] > 0 ? best : -1;
    }
};

// What the low part (value mod 30) of an indicator carries, by side and
// cluster; kLevel stands for 3 * level + (rows - 1) mod 3.
int32_t Carried(bool left, int32_t cluster) {
    static constexpr int32_t kLeft[3] = {kRowsHigh, kLevel, kColumns};
    static constexpr int32_t kRight[3] = {kColumns, kRowsHigh, kLevel};
    return left ? kLeft[cluster] : kRight[cluster];
}

}  // namespace

int32_t ReadRowIndicators(const SymbolGrid *grid, const int32_t *patterns, RowIndicatorVote *vote) {
    vote->rows = vote->dataColumns = vote->ecLevel = -1;
    vote->support = 0;
    if (grid->rows < 1 || grid->rows > kMaxRows || grid->columns < 3 || grid->columns > kMaxColumns) return -1;
    const int32_t rows = grid->rows;
    const int32_t columns = grid->columns;
    const bool right = grid->truncated == 0 && columns >= 4;

    // Exact indicator values per read row, -1 for none.
    int32_t values[kMaxRows][2];
    Tally high{}, low{}, level{}, data{};
    high.Clear(), low.Clear(), level.Clear(), data.Clear();
    for (int32_t r = 0; r < rows; ++r) {
        const int32_t cluster = r % 3;
        values[r][0] = ExactCodeword(cluster, patterns[r * columns + 1]);
        values[r][1] = right ? ExactCodeword(cluster, patterns[r * columns + columns - 2]) : -1;
        for (int side = 0; side < 2; ++side) {
            const int32_t v = values[r][side];
            if (v < 0) continue;
            const int32_t info = v % 30;
            switch (Carried(side == 0, cluster)) {
                case kRowsHigh: ++high.votes[info]; break;
                case kColumns: ++data.votes[info]; break;
                default:
                    if (info / 3 <= 8) {
                        ++level.votes[info / 3];
                        ++low.votes[info % 3];
                    }
                    break;
            }
        }
    }
    int32_t sHigh = 0, sLow = 0, sLevel = 0, sData = 0;
    const int32_t wHigh = high.Winner(30, &sHigh);
    const int32_t wLow = low.Winner(3, &sLow);
    const int32_t wLevel = level.Winner(9, &sLevel);
    const int32_t wData = data.Winner(30, &sData);
    if (wHigh >= 0 && wLow >= 0) vote->rows = 3 * wHigh + wLow + 1;
    if (vote->rows < 3) vote->rows = -1;
    if (wData >= 0) vote->dataColumns = wData + 1;
    vote->ecLevel = wLevel;
    vote->support = std::min({sHigh, sLow, sData});

    // Each read row's number from the indicators that agree with the vote.
    int32_t numbered = 0;
    for (int32_t r = 0; r < rows; ++r) {
        const int32_t cluster = r % 3;
        int32_t number = -1;
        bool conflict = false;
        for (int side = 0; side < 2; ++side) {
            const int32_t v = values[r][side];
            if (v < 0) continue;
            const int32_t info = v % 30;
            bool agrees = false;
            switch (Carried(side == 0, cluster)) {
                case kRowsHigh: agrees = info == wHigh; break;
                case kColumns: agrees = info == wData; break;
                default: agrees = info == 3 * wLevel + wLow; break;
            }
            if (!agrees) continue;
            const int32_t n = 3 * (v / 30) + cluster;
            if (number >= 0 && number != n) conflict = true;
            number = n;
        }
        if (conflict || vote->rows < 0 || number >= vote->rows) number = -1;
        vote->rowNumber[r] = number;
        if (number >= 0) ++numbered;
    }
    return vote->rows > 0 && vote->dataColumns > 0 && vote->ecLevel >= 0 && numbered > 0 ? 1 : -1;
}

int32_t LayOutByRowNumbers(const SymbolGrid *grid, const int32_t *patterns, const RowIndicatorVote *vote,
                           int32_t *seq, uint8_t *doubt) {
    const int32_t rows = grid->rows;
    const int32_t columns = grid->columns;
    const int32_t dataColumns = columns - 4 + (grid->truncated != 0 ? 1 : 0);
    if (vote->rows < 3 || vote->rows > kMaxRows || vote->dataColumns != dataColumns || dataColumns < 1) return 0;
    if (rows < 1 || rows > kMaxRows) return 0;

    // Numbers for the rows without one: from the nearest numbered row above,
    // else below, at the same distance in the matrix.
    int32_t number[kMaxRows];
    for (int32_t r = 0; r < rows; ++r) {
        number[r] = vote->rowNumber[r];
        if (number[r] >= 0) continue;
        int32_t k = 1;
        for (; k < rows; ++k) {
            if (r - k >= 0 && vote->rowNumber[r - k] >= 0) {
                number[r] = vote->rowNumber[r - k] + k;
                break;
            }
            if (r + k < rows && vote->rowNumber[r + k] >= 0) {
                number[r] = vote->rowNumber[r + k] - k;
                break;
            }
        }
        if (number[r] < 0 || number[r] >= vote->rows) number[r] = -1;
    }

    // Unread until read; an exact reading replaces a nearer one, and two
    // exact readings that differ leave the cell unread.
    const int32_t n = vote->rows * dataColumns;
    std::fill(doubt, doubt + n, kUnreadCell);
    std::fill(seq, seq + n, 0);
    bool twice[kCodewordSequenceSize];
    std::fill(twice, twice + n, false);
    for (int32_t r = 0; r < rows; ++r) {
        if (number[r] < 0) continue;
        const int32_t cluster = r % 3;
        for (int32_t c = 0; c < dataColumns; ++c) {
            const int32_t pattern = patterns[r * columns + 2 + c];
            const int32_t slot = number[r] * dataColumns + c;
            if (twice[slot] || pattern == UnreadPatternValue) continue;
            const int32_t exact = ExactCodeword(cluster, pattern);
            if (exact >= 0) {
                if (doubt[slot] == kExactCell && seq[slot] != exact) {
                    doubt[slot] = kUnreadCell;
                    twice[slot] = true;
                } else {
                    seq[slot] = exact;
                    doubt[slot] = kExactCell;
                }
                continue;
            }
            int32_t distance = 0;
            const int32_t nearest = NearestCodeword(cluster, pattern, &distance);
            if (distance < doubt[slot]) {
                seq[slot] = nearest;
                doubt[slot] = static_cast<uint8_t>(distance);
            }
        }
    }
    return n;
}
