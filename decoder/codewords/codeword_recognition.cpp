// Codeword recognition and the error-correction level.
//
// Every data-column pattern of the matrix becomes a codeword value through
// the codeword table of its row's cluster (row r uses cluster 3 * (r mod 3)):
// the exact entry, or else the entry nearest in summed digit differences,
// ties going to the lowest value. The row indicators of the cluster-3 rows
// (left) and cluster-6 rows (right) carry the error-correction level; their
// exact matches vote and the most frequent level wins, ties to the lowest.
// The sequence is then corrected with 2^(level+1) error-correction codewords,
// first with the cells that were not measured as erasures, then with as many
// inexact cells as erasures as the check codewords allow, most doubtful
// (largest digit distance) first, and a few times with two fewer: each
// erasure given up leaves room for half an error among the cells kept. When
// the row indicators say that the rows read are not the symbol's rows one for
// one, the sequence laid out by row numbers is corrected the same way. A
// correction counts only when its length descriptor leaves room for the
// check codewords. When there is no vote or all that fails, the number is
// derived once more from the codewords that follow the declared data, and the
// sequence is cut to the data and that many codewords; that correction must
// keep the descriptor it was cut by.
#include <algorithm>
#include <array>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "codewords/codeword_table.h"
#include "codewords/codewords.h"
#include "support/stable_sort.h"
#include "support/work_memory.h"

namespace {

// Columns of the matrix that hold data codewords: 2 .. columns - 3 + truncated.
int32_t DataColumns(const SymbolGrid *grid) { return grid->columns - 4 + (grid->truncated != 0 ? 1 : 0); }

// The matrix layouts the row and column search can report; anything else
// would have the decoder read outside the matrix or the sequence.
bool GridUsable(const SymbolGrid *grid) {
    return grid->rows >= 1 && grid->rows <= kMaxRows && grid->columns >= 1 && grid->columns <= kMaxColumns;
}

}  // namespace

namespace {

// Lookup aids derived from the codeword table while compiling: each
// cluster's patterns in ascending order, each with its value in one 32-bit
// word, and every entry's eight lowest digits. Constant data, so the first
// decode builds nothing. A pattern's eight digits (1 to 6 each) are kept as
// a number in base 6, which orders them as their decimal form does; with
// the value in the low ten bits a cluster's words take 3.7 KB, so that an
// exact lookup reads few pages.
constexpr int kValueBits = 10;

// The pattern's eight digits as a base-6 number, or -1 when it has another
// number of digits or a digit outside 1 to 6 (no codeword has).
constexpr int32_t PatternKey(int32_t pattern) {
    if (pattern < 11111111 || pattern > 66666666) return -1;
    int32_t key = 0;
    int32_t weight = 1;
    for (int i = 0; i < 8; ++i, pattern /= 10, weight *= 6) {
        const int32_t digit = pattern % 10;
        if (digit < 1 || digit > 6) return -1;
        key += (digit - 1) * weight;
    }
    return key;
}

struct TableIndex {
    std::array<std::array<uint32_t, 929>, 3> keyed;
    std::array<std::array<std::array<int8_t, 8>, 929>, 3> digits;
};

// The order by pattern comes with the table (sorting while compiling takes
// more steps than some compilers allow); a wrong order stops the build.
constexpr TableIndex BuildTableIndex() {
    TableIndex t{};
    for (int s = 0; s < 3; ++s) {
        for (int32_t v = 0; v < 929; ++v) {
            int32_t a = CodewordTable[s][v];
            for (int i = 0; i < 8; ++i, a /= 10) t.digits[s][v][i] = static_cast<int8_t>(a % 10);
        }
        for (int32_t i = 0; i < 929; ++i) {
            const int32_t v = CodewordsByPattern[s][i];
            const int32_t key = PatternKey(CodewordTable[s][v]);
            if (key < 0) throw "a codeword pattern with a digit outside 1 to 6";
            t.keyed[s][i] = static_cast<uint32_t>(key) << kValueBits | static_cast<uint32_t>(v);
            if (i > 0 && t.keyed[s][i - 1] >> kValueBits >= t.keyed[s][i] >> kValueBits) throw "codewords out of pattern order";
        }
    }
    return t;
}

constexpr TableIndex kIndex = BuildTableIndex();

}  // namespace

int32_t ExactCodeword(int32_t subTable, int32_t pattern) {
    if (subTable < 0 || subTable > 2) return -1;
    const int32_t key = PatternKey(pattern);
    if (key < 0) return -1;
    const auto &keyed = kIndex.keyed[subTable];
    const uint32_t wanted = static_cast<uint32_t>(key) << kValueBits;
    const auto it = std::lower_bound(keyed.begin(), keyed.end(), wanted);
    return it != keyed.end() && *it >> kValueBits == static_cast<uint32_t>(key)
               ? static_cast<int32_t>(*it & ((1u << kValueBits) - 1))
               : -1;
}

int32_t NearestCodewordPlain(int32_t subTable, int32_t pattern, int32_t *distance) {
    if (subTable < 0 || subTable > 2) return 0;
    // The summed differences of the eight lowest digits against every entry.
    int32_t p[8];
    for (int i = 0; i < 8; ++i, pattern /= 10) p[i] = pattern % 10;
    const auto &digits = kIndex.digits[subTable];
    int32_t best = 0;
    int32_t bestDistance = INT32_MAX;
    for (int32_t v = 0; v < 929; ++v) {
        int32_t d = 0;
        for (int i = 0; i < 8; ++i) {
            const int32_t diff = digits[v][i] - p[i];
            d += diff < 0 ? -diff : diff;
        }
        if (d < bestDistance) {
            best = v;
            bestDistance = d;
        }
    }
    if (distance != nullptr) *distance = bestDistance;
    return best;
}

int32_t NearestCodeword(int32_t subTable, int32_t pattern, int32_t *distance) {
#if defined(__SSE2__)
    if (subTable < 0 || subTable > 2) return 0;
    // The eight digits of an entry are eight bytes: one sum of absolute
    // differences gives an entry's distance, two entries to a vector. A
    // negative pattern has negative digits, which bytes do not hold.
    if (pattern < 0) return NearestCodewordPlain(subTable, pattern, distance);
    uint8_t p[8];
    for (int i = 0; i < 8; ++i, pattern /= 10) p[i] = static_cast<uint8_t>(pattern % 10);
    uint64_t packed;
    std::memcpy(&packed, p, 8);
    const __m128i wanted = _mm_set1_epi64x(static_cast<long long>(packed));
    const auto &digits = kIndex.digits[subTable];
    const uint8_t *table = reinterpret_cast<const uint8_t *>(digits.data());
    int32_t best = 0;
    int32_t bestDistance = INT32_MAX;
    int32_t v = 0;
    for (; v + 2 <= 929; v += 2) {
        const __m128i entries = _mm_loadu_si128(reinterpret_cast<const __m128i *>(table + 8 * v));
        const __m128i sums = _mm_sad_epu8(entries, wanted);
        const int32_t d0 = _mm_cvtsi128_si32(sums);
        const int32_t d1 = _mm_cvtsi128_si32(_mm_srli_si128(sums, 8));
        if (d0 < bestDistance) {
            best = v;
            bestDistance = d0;
        }
        if (d1 < bestDistance) {
            best = v + 1;
            bestDistance = d1;
        }
    }
    for (; v < 929; ++v) {
        int32_t d = 0;
        for (int i = 0; i < 8; ++i) d += std::abs(static_cast<int32_t>(digits[v][i]) - p[i]);
        if (d < bestDistance) {
            best = v;
            bestDistance = d;
        }
    }
    if (distance != nullptr) *distance = bestDistance;
    return best;
#else
    return NearestCodewordPlain(subTable, pattern, distance);
#endif
}

int32_t GridCodewords(const SymbolGrid *grid, const int32_t *patterns, int32_t *seq, int32_t *count,
                      uint8_t *doubt) {
    *count = 0;
    if (!GridUsable(grid)) return 0;
    const int32_t dataColumns = DataColumns(grid);
    int32_t inexact = 0;
    for (int32_t r = 0; r < grid->rows; ++r) {
        for (int32_t c = 2; c < 2 + dataColumns; ++c) {
            const int32_t q = patterns[r * grid->columns + c];
            int32_t v = ExactCodeword(r % 3, q);
            int32_t distance = kExactCell;
            if (v < 0) {
                v = NearestCodeword(r % 3, q, &distance);
                if (q == UnreadPatternValue) distance = kUnreadCell;
                ++inexact;
            }
            if (doubt != nullptr) doubt[*count] = static_cast<uint8_t>(distance);
            seq[(*count)++] = v;
        }
    }
    return inexact;
}

int32_t PatternsToCodewords(const SymbolGrid *grid, const int32_t *patterns, int32_t *seq, int32_t *count) {
    return GridCodewords(grid, patterns, seq, count, nullptr);
}

int32_t VoteEcLevel(SymbolGrid *grid, const int32_t *patterns) {
    if (!GridUsable(grid) || grid->columns < 2) return -1;
    const int32_t rows = grid->rows;
    const int32_t columns = grid->columns;
    const int32_t m = (rows - 1) % 3;
    int32_t votes[9] = {};
    auto vote = [&](int32_t r, int32_t column, int32_t subTable) {
        const int32_t k = ExactCodeword(subTable, patterns[r * columns + column]);
        if (k < 0) return;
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

namespace {

// Corrects n codewords with ecCount check codewords and the erasures given;
// true when the correction holds and its length descriptor counts
// 1 .. n - ecCount data codewords (out is then the corrected sequence).
bool CorrectWith(const int32_t *seq, int32_t n, int32_t ecCount, const int32_t *erasures, int32_t count,
                 int32_t *out) {
    if (RsDecodeErasures(seq, n, ecCount, erasures, count, out) < 0) return false;
    return out[0] >= 1 && out[0] <= n - ecCount;
}

// Corrects with the unread cells as erasures; then, most doubtful first, with
// as many of the inexact cells as erasures as the check codewords allow, and
// with two fewer each time (each erasure fewer leaves room for half an error
// among the cells kept), at most kDoubtTrials times. erasures: room for n
// entries.
constexpr int32_t kDoubtTrials = 4;
bool CorrectByDoubt(const int32_t *seq, const uint8_t *doubt, int32_t n, int32_t ecCount, int32_t *out,
                    int32_t *erasures) {
    if (n > kMaxRsCodewords || ecCount >= n) return false;
    // Set only as far as the corrections read (unread + count entries; the
    // first one set anyway, which keeps the compiler from doubting it).
    erasures[0] = 0;
    int32_t unread = 0;
    int32_t inexact = 0;
    for (int32_t i = 0; i < n; ++i) {
        if (doubt[i] == kUnreadCell) {
            if (unread == ecCount - 2) return false;
            erasures[unread++] = i;
        }
    }
    if (CorrectWith(seq, n, ecCount, erasures, unread, out)) return true;
    // The inexact cells after the unread ones, most doubtful first (ties: in
    // sequence order).
    int32_t *doubtful = erasures + unread;
    for (int32_t i = 0; i < n; ++i)
        if (doubt[i] != kExactCell && doubt[i] != kUnreadCell) doubtful[inexact++] = i;
    StableSort(doubtful, doubtful + inexact, [doubt](int32_t a, int32_t b) { return doubt[a] > doubt[b]; });
    int32_t count = std::min(inexact, ecCount - 2 - unread);
    for (int32_t trial = 0; trial < kDoubtTrials && count > 0; ++trial, count -= 2)
        if (CorrectWith(seq, n, ecCount, erasures, unread + count, out)) return true;
    return false;
}

// The rows placed by their numbers and corrected; *count is the number of
// codewords laid out. Its room is this function's own, so that it takes the
// stack only on the rare path that needs it.
__attribute__((noinline)) bool CorrectByRowNumbers(SymbolGrid *grid, const int32_t *patterns,
                                                    const RowIndicatorVote &vote, int32_t *out, int32_t *count) {
    int32_t laid[kCodewordSequenceSize];
    uint8_t laidDoubt[kCodewordSequenceSize];
    int32_t erasures[kMaxRsCodewords];
    *count = LayOutByRowNumbers(grid, patterns, &vote, laid, laidDoubt);
    return *count > 0 && CorrectByDoubt(laid, laidDoubt, *count, 1 << (vote.ecLevel + 1), out, erasures);
}

// True when the rows read are the symbol's rows one for one, as far as the
// row indicators tell.
bool GridIsTheSymbol(const SymbolGrid *grid, const RowIndicatorVote &vote) {
    if (vote.rows != grid->rows) return false;
    for (int32_t r = 0; r < grid->rows; ++r)
        if (vote.rowNumber[r] >= 0 && vote.rowNumber[r] != r) return false;
    return true;
}

}  // namespace

int32_t CorrectCodewords(SymbolGrid *grid, const int32_t *patterns, int32_t *out) {
    // The codewords of the grid (one per data cell), their doubts and the
    // room for as many erasures, in work memory sized for this grid: the
    // stack below the reader's frames stays short, and a small symbol's
    // lists take a little of memory the call has touched already.
    if (!GridUsable(grid)) return -1;
    const std::size_t cells = static_cast<std::size_t>(grid->rows) * static_cast<std::size_t>(std::max(DataColumns(grid), 0));
    if (cells < 1) return -1;
    WorkPtr<int32_t> lists = AllocateWork<int32_t>(2 * cells + (cells + 3) / 4);
    if (!lists) return -1;
    int32_t *seq = lists.get();
    int32_t *erasures = seq + cells;
    uint8_t *doubt = reinterpret_cast<uint8_t *>(erasures + cells);
    int32_t n = 0;
    GridCodewords(grid, patterns, seq, &n, doubt);
    if (n < 1) return -1;

    // The grid as read, with the level of the row indicator vote.
    const bool voted = VoteEcLevel(grid, patterns) == 1;
    if (voted) {
        if (CorrectByDoubt(seq, doubt, n, 1 << (grid->ecLevel + 1), out, erasures)) return 1;
        // Entries past the cut below keep the received codewords, not the
        // rejected correction.
        std::copy(seq, seq + n, out);
    }

    // The rows placed by their numbers when the row indicators tell another
    // layout than the grid's.
    RowIndicatorVote vote;
    if (ReadRowIndicators(grid, patterns, &vote) == 1 && !GridIsTheSymbol(grid, vote)) {
        int32_t count = 0;
        if (CorrectByRowNumbers(grid, patterns, vote, out, &count)) {
            grid->rows = vote.rows;
            grid->ecLevel = vote.ecLevel;
            return 1;
        }
        std::fill(out, out + std::max(n, count), 0);
        if (voted) std::copy(seq, seq + n, out);
    }

    // From the length descriptor: E is the largest power 2^k (k <= 9) that
    // fits in the codewords after the declared data, or 1.
    const int32_t d = n - seq[0];
    int32_t k = 0;
    while (k < 9 && (1 << (k + 1)) <= d) ++k;
    const int32_t e = 1 << k;
    grid->ecLevel = k - 1;
    const int32_t cut = static_cast<int32_t>(std::min<int64_t>(n, static_cast<int64_t>(seq[0]) + e));
    if (RsDecode(seq, cut, std::min(n, e), out) < 0) return -1;
    // The cut rests on the descriptor as read: a correction that changes it,
    // or a descriptor that leaves no data codeword or no room for the check
    // codewords, does not describe this sequence.
    return seq[0] >= 1 && out[0] == seq[0] && static_cast<int64_t>(seq[0]) + e <= n ? 1 : -1;
}
