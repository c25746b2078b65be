// Codeword recognition and the error-correction level.
//
// Every data-column pattern of the matrix becomes a codeword value through
// the codeword table of its row's cluster (row r uses cluster 3 * (r mod 3)):
// the exact entry, or else the entry nearest in summed digit differences,
// ties going to the lowest value. The row indicators of the cluster-3 rows
// (left) and cluster-6 rows (right) carry the error-correction level; their
// exact matches vote and the most frequent level wins, ties to the lowest.
// The sequence is then corrected with 2^(level+1) error-correction codewords;
// when there is no vote or that fails, the number is derived once more from
// the codewords that follow the declared data, and the sequence is cut to
// the data and that many codewords.
#include <algorithm>

#include "codewords/codeword_table.h"
#include "codewords/codewords.h"

namespace {

// Columns of the matrix that hold data codewords: 2 .. columns - 3 + truncated.
int32_t DataColumns(const SymbolGrid *grid) { return grid->columns - 4 + (grid->truncated != 0 ? 1 : 0); }

// The matrix layouts the row and column search can report; anything else
// would have the decoder read outside the matrix or the sequence.
bool GridUsable(const SymbolGrid *grid) {
    return grid->rows >= 1 && grid->rows <= kMaxRows && grid->columns >= 1 && grid->columns <= kMaxColumns;
}

int32_t ExactMatch(const int32_t *table, int32_t pattern) {
    for (int32_t v = 0; v < 929; ++v)
        if (table[v] == pattern) return v;
    return 929;
}

int32_t DigitDistance(int32_t a, int32_t b) {
    int32_t d = 0;
    for (int i = 0; i < 8; ++i) {
        const int32_t diff = a % 10 - b % 10;
        d += diff < 0 ? -diff : diff;
        a /= 10;
        b /= 10;
    }
    return d;
}

int32_t NearestMatch(const int32_t *table, int32_t pattern) {
    int32_t best = 0;
    int32_t bestDistance = DigitDistance(table[0], pattern);
    for (int32_t v = 1; v < 929; ++v) {
        const int32_t d = DigitDistance(table[v], pattern);
        if (d < bestDistance) {
            best = v;
            bestDistance = d;
        }
    }
    return best;
}

}  // namespace

int32_t PatternsToCodewords(const SymbolGrid *grid, const int32_t *patterns, int32_t *seq, int32_t *count) {
    *count = 0;
    if (!GridUsable(grid)) return 0;
    const int32_t dataColumns = DataColumns(grid);
    int32_t inexact = 0;
    for (int32_t r = 0; r < grid->rows; ++r) {
        const int32_t *table = CodewordTable[r % 3];
        for (int32_t c = 2; c < 2 + dataColumns; ++c) {
            const int32_t q = patterns[r * grid->columns + c];
            int32_t v = ExactMatch(table, q);
            if (v == 929) {
                v = NearestMatch(table, q);
                ++inexact;
            }
            seq[(*count)++] = v;
        }
    }
    return inexact;
}

int32_t VoteEcLevel(SymbolGrid *grid, const int32_t *patterns) {
    if (!GridUsable(grid) || grid->columns < 2) return -1;
    const int32_t rows = grid->rows;
    const int32_t columns = grid->columns;
    const int32_t m = (rows - 1) % 3;
    int32_t votes[9] = {};
    auto vote = [&](int32_t r, int32_t column, int32_t subTable) {
        const int32_t k = ExactMatch(CodewordTable[subTable], patterns[r * columns + column]);
        const int32_t level = (k - 30 * (r / 3) - m) / 3;
        if (level >= 0 && level <= 8) ++votes[level];
    };
    if (rows > 1)
        for (int32_t r = 1; r < rows; r += 3) vote(r, 1, 1);
    if (grid->truncated == 0 && rows > 2)
        for (int32_t r = 2; r < rows; r += 3) vote(r, columns - 2, 2);

    int32_t best = 0;
    for (int32_t level = 1; level <= 8; ++level)
        if (votes[level] > votes[best]) best = level;
    if (votes[best] == 0) return -1;
    grid->ecLevel = best;
    return 1;
}

int32_t ReverseRowOrder(const SymbolGrid *grid, int32_t *patterns) {
    if (!GridUsable(grid)) return 1;
    const int32_t columns = grid->columns;
    for (int32_t i = 0; i < grid->rows / 2; ++i) {
        int32_t *top = patterns + i * columns;
        int32_t *bottom = patterns + (grid->rows - 1 - i) * columns;
        std::swap_ranges(top, top + columns, bottom);
    }
    return 1;
}

int32_t CorrectCodewords(SymbolGrid *grid, const int32_t *patterns, int32_t *out) {
    int32_t seq[kCodewordSequenceSize] = {};
    int32_t n = 0;
    PatternsToCodewords(grid, patterns, seq, &n);
    if (n < 1) return -1;

    if (VoteEcLevel(grid, patterns) == 1) {
        if (RsDecode(seq, n, 1 << (grid->ecLevel + 1), out) >= 0) return 1;
        // Entries past the cut below keep the received codewords, not the
        // rejected correction.
        std::copy(seq, seq + n, out);
    }

    // From the length descriptor: E is the largest power 2^k (k <= 9) that
    // fits in the codewords after the declared data, or 1.
    const int32_t d = n - seq[0];
    int32_t k = 0;
    while (k < 9 && (1 << (k + 1)) <= d) ++k;
    const int32_t e = 1 << k;
    grid->ecLevel = k - 1;
    const int32_t cut = static_cast<int32_t>(std::min<int64_t>(n, static_cast<int64_t>(seq[0]) + e));
    return RsDecode(seq, cut, std::min(n, e), out) >= 0 ? 1 : -1;
}
