// The cell vote: every line read through a row votes for the codeword of
// each cell it read, an exact pattern (weight 2) more than a nearest one
// (weight 1). A cell's winner must have more weight than any other value and
// at least one exact reading or two nearest ones; any other cell is left to
// the error correction as an erasure, which costs it half of what a wrong
// codeword would.
#include "scanlines/scanlines.h"

namespace {

constexpr int32_t kMinWinningWeight = 2;

}  // namespace

CellVotes::CellVotes(int32_t rows, int32_t columns)
    : rows_(rows > 0 ? rows : 0), columns_(columns > 0 ? columns : 0),
      cells_(static_cast<size_t>(rows_) * columns_) {}

void CellVotes::Add(int32_t row, int32_t column, int32_t value, int32_t weight) {
    if (row < 0 || row >= rows_ || column < 0 || column >= columns_ || value < 0 || value > 928 || weight <= 0)
        return;
    std::vector<Vote> &cell = cells_[static_cast<size_t>(row) * columns_ + column];
    for (Vote &v : cell) {
        if (v.value == value) {
            v.weight += weight;
            return;
        }
    }
    cell.push_back({value, weight});
}

int32_t CellVotes::Winner(int32_t row, int32_t column) const {
    if (row < 0 || row >= rows_ || column < 0 || column >= columns_) return -1;
    const std::vector<Vote> &cell = cells_[static_cast<size_t>(row) * columns_ + column];
    int32_t best = -1, bestWeight = 0, second = 0;
    for (const Vote &v : cell) {
        if (v.weight > bestWeight) {
            second = bestWeight;
            best = v.value;
            bestWeight = v.weight;
        } else if (v.weight > second) {
            second = v.weight;
        }
    }
    return bestWeight > second && bestWeight >= kMinWinningWeight ? best : -1;
}
