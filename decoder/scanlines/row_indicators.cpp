// Row indicators: the line's row and the vote of the symbol's layout.
//
// The indicator codewords at both ends of row r (cluster k = r mod 3) hold
// 30 * (r / 3) plus one of three layout values:
//   left:  k = 0: (rows - 1) / 3, k = 1: level * 3 + (rows - 1) mod 3,
//          k = 2: data columns - 1;
//   right: k = 0: data columns - 1, k = 1: (rows - 1) / 3,
//          k = 2: level * 3 + (rows - 1) mod 3.
// An indicator thus names its line's row (its cluster and value / 30) and
// votes one of the three values; each value goes to the most voted entry,
// which must beat every other.
#include "scanlines/scanlines.h"

namespace {

enum class Part { RowsHigh, LevelRowsLow, Columns };

// The entry with the most votes; -1 when none has a vote or two tie.
int32_t Winner(const int32_t *votes, int32_t count) {
    int32_t best = -1, bestVotes = 0;
    bool tie = false;
    for (int32_t i = 0; i < count; ++i) {
        if (votes[i] > bestVotes) {
            best = i;
            bestVotes = votes[i];
            tie = false;
        } else if (votes[i] == bestVotes && bestVotes > 0) {
            tie = true;
        }
    }
    return tie ? -1 : best;
}

}  // namespace

void VoteIndicator(int32_t value, int32_t cluster, bool left, LayoutVotes *votes) {
    if (value < 0 || value >= 929 || cluster < 0 || cluster > 2 || votes == nullptr) return;
    static constexpr Part kLeft[3] = {Part::RowsHigh, Part::LevelRowsLow, Part::Columns};
    static constexpr Part kRight[3] = {Part::Columns, Part::RowsHigh, Part::LevelRowsLow};
    const int32_t v = value % 30;
    switch ((left ? kLeft : kRight)[cluster]) {
    case Part::RowsHigh: ++votes->rowsHigh[v]; break;
    case Part::LevelRowsLow: ++votes->levelRowsLow[v]; break;
    case Part::Columns: ++votes->columns[v]; break;
    }
}

bool LayoutFromVotes(const LayoutVotes &votes, SymbolLayout *layout) {
    const int32_t high = Winner(votes.rowsHigh, 30);
    const int32_t levelLow = Winner(votes.levelRowsLow, 30);
    const int32_t columns = Winner(votes.columns, 30);
    if (high < 0 || levelLow < 0 || columns < 0 || levelLow > 26) return false;
    const int32_t rows = 3 * high + levelLow % 3 + 1;
    if (rows < 3 || rows > 90) return false;
    layout->rows = rows;
    layout->ecLevel = levelLow / 3;
    layout->dataColumns = columns + 1;
    return true;
}
