// Codeword recognition, the row indicator vote, row reversal and the
// correction driver with its fallback from the length descriptor.
#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <random>
#include <vector>

#include "codewords/codeword_table.h"
#include "codewords/codewords.h"
#include "symbol_builder.h"

namespace {

constexpr int32_t kNoMatch = 11111111;  // matches no table entry exactly

int32_t &Cell(BuiltSymbol &s, int r, int c) { return s.patterns[static_cast<size_t>(r) * s.grid.columns + c]; }

// Sets the indicator of row r (left: column 1, right: columns - 2) to the
// value that states level.
void SetIndicatorLevel(BuiltSymbol &s, int r, bool left, int level) {
    const int32_t m = (s.grid.rows - 1) % 3;
    Cell(s, r, left ? 1 : s.grid.columns - 2) = CodewordTable[r % 3][30 * (r / 3) + 3 * level + m];
}

struct Correction {
    int32_t result;
    int32_t ecLevel;
    std::vector<int32_t> out;
};
Correction Correct(BuiltSymbol s) {
    Correction c{0, 0, std::vector<int32_t>(kCodewordSequenceSize, 0)};
    c.result = CorrectCodewords(&s.grid, s.patterns.data(), c.out.data());
    c.ecLevel = s.grid.ecLevel;
    return c;
}

std::vector<int32_t> Prefix(const std::vector<int32_t> &v, size_t n) { return {v.begin(), v.begin() + n}; }

}  // namespace

// The table lookups against plain linear searches of the codeword table, and
// the nearest entry against its plain form: every entry of every cluster,
// its patterns with the last digit changed, random eight-digit numbers and
// numbers no reader measures.
TEST(CodewordLookup, MatchesPlainSearchesOfTheTable) {
    auto plainExact = [](int s, int32_t pattern) {
        for (int32_t v = 0; v < 929; ++v)
            if (CodewordTable[s][v] == pattern) return v;
        return -1;
    };
    auto plainNearest = [](int s, int32_t pattern, int32_t *distance) {
        int32_t best = 0, bestDistance = INT32_MAX;
        for (int32_t v = 0; v < 929; ++v) {
            int32_t d = 0;
            for (int32_t a = CodewordTable[s][v], p = pattern, i = 0; i < 8; ++i, a /= 10, p /= 10)
                d += std::abs(a % 10 - p % 10);
            if (d < bestDistance) {
                best = v;
                bestDistance = d;
            }
        }
        *distance = bestDistance;
        return best;
    };
    std::mt19937 rng(929);
    std::vector<int32_t> patterns;
    for (int s = 0; s < 3; ++s) {
        for (int32_t v = 0; v < 929; ++v) {
            patterns.push_back(CodewordTable[s][v]);
            patterns.push_back(CodewordTable[s][v] + 1);
        }
    }
    for (int i = 0; i < 1000; ++i) patterns.push_back(10000000 + static_cast<int32_t>(rng() % 90000000));
    // Patterns no reader measures: unread (0), short, negative, too long.
    for (int32_t odd : {0, 7, 1234567, -31111136, -1, INT32_MIN, INT32_MAX, 999999999}) patterns.push_back(odd);
    for (int s = 0; s < 3; ++s) {
        for (size_t i = 0; i < patterns.size(); ++i) {
            const int32_t pattern = patterns[i];
            ASSERT_EQ(ExactCodeword(s, pattern), plainExact(s, pattern)) << s << " " << pattern;
            // The nearest entry against the plain form on a third of them
            // and the odd ones, against the linear search on a fifth.
            if (i % 3 == 0 || i + 8 >= patterns.size()) {
                int32_t distance = -1, plainDistance = -2;
                ASSERT_EQ(NearestCodeword(s, pattern, &distance), NearestCodewordPlain(s, pattern, &plainDistance))
                    << pattern;
                ASSERT_EQ(distance, plainDistance) << pattern;
            }
            if (i % 5 == 0) {
                int32_t distance = -1, plainDistance = -2;
                ASSERT_EQ(NearestCodeword(s, pattern, &distance), plainNearest(s, pattern, &plainDistance)) << pattern;
                ASSERT_EQ(distance, plainDistance) << pattern;
            }
        }
    }
    EXPECT_EQ(ExactCodeword(3, CodewordTable[0][0]), -1);
}

TEST(PatternsToCodewords, ExactOrNearestEntryOfTheRowsCluster) {
    struct Case {
        int32_t pattern;
        int32_t value;
        const char *why;
    };
    // Row r is read with the table of cluster 3 * (r mod 3).
    const Case cases[] = {
        {21141125, 100, "row 0: value 100 of cluster 0"},
        {21141125, 121, "row 1: nearest entry of cluster 3"},
        {21141125, 86, "row 2: nearest entry of cluster 6"},
        {41111261, 5, "row 3: distance 2 from values 5 and 17, the lower wins"},
        {41111135, 0, "row 4: distance 2 from values 0 and 13"},
        {CodewordTable[2][928], 928, "row 5: cluster 6"},
        {31111154, 1, "row 6: distance 2 from values 1 and 13"},
        {CodewordTable[1][928], 928, "row 7: cluster 3"},
        {11111165, 0, "row 8: distance 2 from values 0 and 12"},
        {31111140, 1, "row 9: a last width of 10 carries into the digit before it"},
    };
    const int rows = sizeof cases / sizeof cases[0];
    BuiltSymbol s = BuildSymbol({}, rows, 1, 0, false);
    for (int r = 0; r < rows; ++r) Cell(s, r, 2) = cases[r].pattern;
    std::vector<int32_t> seq(kCodewordSequenceSize, -1);
    int32_t count = -1;
    EXPECT_EQ(PatternsToCodewords(&s.grid, s.patterns.data(), seq.data(), &count), 7);
    ASSERT_EQ(count, rows);
    for (int r = 0; r < rows; ++r) EXPECT_EQ(seq[r], cases[r].value) << cases[r].why;
    EXPECT_EQ(seq[rows], -1);
}

TEST(PatternsToCodewords, DataColumnsRowByRow) {
    for (bool truncated : {false, true}) {
        std::vector<int32_t> codewords;
        for (int i = 0; i < 4 * 3; ++i) codewords.push_back(i * 71 % 929);
        BuiltSymbol s = BuildSymbol(codewords, 4, 3, 2, truncated);
        std::vector<int32_t> seq(kCodewordSequenceSize, 0);
        int32_t count = 0;
        EXPECT_EQ(PatternsToCodewords(&s.grid, s.patterns.data(), seq.data(), &count), 0);
        EXPECT_EQ(count, 12);
        EXPECT_EQ(Prefix(seq, 12), codewords) << "truncated " << truncated;
    }
}

TEST(VoteEcLevel, MajorityOfExactIndicatorsTiesToTheLowerLevel) {
    struct Indicator {
        int row;
        bool left;
        int level;  // -1: no exact match
    };
    struct Case {
        const char *name;
        int rows;
        bool truncated;
        std::vector<Indicator> indicators;
        int32_t result;
        int32_t level;
    };
    const Case cases[] = {
        {"3, 3, 5, 5", 6, false, {{1, true, 3}, {4, true, 5}, {2, false, 3}, {5, false, 5}}, 1, 3},
        {"2, 4, 4 and one without match", 6, false, {{1, true, 2}, {4, true, 4}, {2, false, 4}, {5, false, -1}}, 1, 4},
        {"3 rows: left and right", 3, false, {{1, true, 6}, {2, false, 6}}, 1, 6},
        {"3 rows: no exact match", 3, false, {{1, true, -1}, {2, false, -1}}, -1, 77},
        {"3 rows, truncated: left only", 3, true, {{1, true, 7}}, 1, 7},
        {"truncated: the right column is data", 6, true, {{1, true, 2}, {4, true, 2}}, 1, 2},
        {"one row: no indicator to vote", 1, false, {}, -1, 77},
        {"9 rows, all level 8", 9, false,
         {{1, true, 8}, {4, true, 8}, {7, true, 8}, {2, false, 8}, {5, false, 8}, {8, false, 8}}, 1, 8},
    };
    for (const Case &c : cases) {
        BuiltSymbol s = BuildSymbol({}, c.rows, 2, 0, c.truncated);
        // Rows without a listed indicator get none.
        for (int r = 1; r < c.rows; r += 3) Cell(s, r, 1) = kNoMatch;
        if (!c.truncated)
            for (int r = 2; r < c.rows; r += 3) Cell(s, r, s.grid.columns - 2) = kNoMatch;
        for (const Indicator &i : c.indicators) {
            if (i.level < 0) continue;
            SetIndicatorLevel(s, i.row, i.left, i.level);
        }
        s.grid.ecLevel = 77;
        EXPECT_EQ(VoteEcLevel(&s.grid, s.patterns.data()), c.result) << c.name;
        EXPECT_EQ(s.grid.ecLevel, c.level) << c.name;
    }
}

TEST(VoteEcLevel, VotesTruncateTowardZeroAndOutOfRangeVotesAreIgnored) {
    // 3 rows: m = 2, so the left indicator of row 1 states 3 * level + 2.
    struct Case {
        int32_t value;
        int32_t result;
        int32_t level;
    };
    const Case cases[] = {
        {0, 1, 0},    // (0 - 2) / 3 truncates to 0
        {1, 1, 0},    // (1 - 2) / 3 truncates to 0
        {26, 1, 8},   // 3 * 8 + 2
        {29, -1, 77},  // level 9: ignored
        {30, -1, 77},
    };
    for (const Case &c : cases) {
        BuiltSymbol s = BuildSymbol({}, 3, 1, 0, false);
        Cell(s, 1, 1) = CodewordTable[1][c.value];
        Cell(s, 2, s.grid.columns - 2) = kNoMatch;
        s.grid.ecLevel = 77;
        EXPECT_EQ(VoteEcLevel(&s.grid, s.patterns.data()), c.result) << c.value;
        EXPECT_EQ(s.grid.ecLevel, c.level) << c.value;
    }
}

TEST(ReverseRowOrder, ExchangesRowsInPlace) {
    for (int rows : {1, 3, 4, 5}) {
        SymbolGrid grid{rows, 6, 0, 1.0f, 1.0f, 128, 0};
        std::vector<int32_t> m(rows * 6 + 1);
        for (size_t i = 0; i < m.size(); ++i) m[i] = static_cast<int32_t>(i);
        EXPECT_EQ(ReverseRowOrder(&grid, m.data()), 1);
        for (int r = 0; r < rows; ++r)
            for (int c = 0; c < 6; ++c) ASSERT_EQ(m[r * 6 + c], (rows - 1 - r) * 6 + c) << rows;
        EXPECT_EQ(m[rows * 6], rows * 6);
    }
}

TEST(CorrectCodewords, VotedLevel) {
    const std::vector<int32_t> seq = WithErrorCorrection({10, 1, 2, 3, 4, 5, 6, 7, 8, 9}, 8);
    BuiltSymbol s = BuildSymbol(seq, 6, 3, 2, false);
    Cell(s, 0, 3) = CodewordTable[0][500];   // two errors
    Cell(s, 5, 2) = 31111140;                // no exact match
    Correction c = Correct(s);
    EXPECT_EQ(c.result, 1);
    EXPECT_EQ(c.ecLevel, 2);
    EXPECT_EQ(Prefix(c.out, 18), seq);
    EXPECT_EQ(c.out[18], 0);  // past the sequence: untouched
}

TEST(CorrectCodewords, WithoutVoteTheLengthDescriptorGivesTheLevel) {
    const std::vector<int32_t> levelOne{5, 453, 178, 121, 239, 452, 327, 657, 619};
    std::vector<int32_t> damaged = levelOne;
    damaged[2] = 278;
    BuiltSymbol s = BuildSymbol(damaged, 3, 3, 1, false);
    Cell(s, 1, 1) = kNoMatch;
    Cell(s, 2, s.grid.columns - 2) = kNoMatch;
    Correction c = Correct(s);
    EXPECT_EQ(c.result, 1);
    EXPECT_EQ(c.ecLevel, 1);  // 4 codewords after the data
    EXPECT_EQ(Prefix(c.out, 9), levelOne);
}

TEST(CorrectCodewords, FallbackCutsTheSequenceAfterDataAndCheckCodewords) {
    // 10 data codewords, 8 check codewords, 6 codewords of rubbish: the vote
    // says level 1, which cannot correct two errors; 14 codewords after the
    // data give 8 check codewords, and the first 18 are corrected.
    std::vector<int32_t> seq = WithErrorCorrection({10, 11, 12, 13, 14, 15, 16, 17, 18, 19}, 8);
    for (int32_t v : {700, 1, 2, 3, 4, 5}) seq.push_back(v);
    BuiltSymbol s = BuildSymbol(seq, 6, 4, 1, false);
    Cell(s, 0, 4) = CodewordTable[0][3];
    Cell(s, 3, 5) = CodewordTable[0][3];
    Correction c = Correct(s);
    EXPECT_EQ(c.result, 1);
    EXPECT_EQ(c.ecLevel, 2);
    EXPECT_EQ(Prefix(c.out, 24), seq);  // past the cut: the codewords as read
}

TEST(CorrectCodewords, FallbackToLevelEight) {
    // 100 data codewords, 512 check codewords, 88 more: 600 after the data.
    std::vector<int32_t> data(100);
    data[0] = 100;
    for (int i = 1; i < 100; ++i) data[i] = (i * 37) % 900;
    std::vector<int32_t> seq = WithErrorCorrection(data, 512);
    while (seq.size() < 700) seq.push_back(static_cast<int32_t>(seq.size() % 929));
    std::vector<int32_t> damaged = seq;
    for (int i = 1; i < 700; i += 7) damaged[i] = (damaged[i] + 1) % 929;  // 100 errors
    BuiltSymbol s = BuildSymbol(damaged, 70, 10, 8, false);
    Correction c = Correct(s);
    EXPECT_EQ(c.result, 1);
    EXPECT_EQ(c.ecLevel, 8);
    EXPECT_EQ(Prefix(c.out, 612), Prefix(seq, 612));
}

TEST(CorrectCodewords, LengthDescriptorLeavingOneCodewordChecksSumAndFirstSyndrome) {
    // Vanishes at 3^0 and 3^1; L = 5 of N = 6 leaves one codeword: ecCount 1.
    const std::vector<int32_t> seq = WithErrorCorrection({5, 7, 11, 13}, 2, 0);
    ASSERT_EQ(seq.size(), 6u);
    for (int damagedIndex : {-1, 3}) {
        std::vector<int32_t> input = seq;
        if (damagedIndex >= 0) input[damagedIndex] = (input[damagedIndex] + 1) % 929;
        BuiltSymbol s = BuildSymbol(input, 2, 3, 0, false);
        Cell(s, 1, 1) = kNoMatch;  // no vote
        Correction c = Correct(s);
        EXPECT_EQ(c.result, damagedIndex < 0 ? 1 : -1);
        EXPECT_EQ(c.ecLevel, -1);
        if (damagedIndex < 0) {
            EXPECT_EQ(Prefix(c.out, 6), seq);
        }
    }
}

TEST(CorrectCodewords, RowsInReverseOrderDecodeAfterReversal) {
    const std::vector<int32_t> seq = WithErrorCorrection({10, 1, 2, 3, 4, 5, 6, 7, 8, 9}, 8);
    BuiltSymbol s = BuildSymbol(seq, 6, 3, 2, false);
    ReverseRowOrder(&s.grid, s.patterns.data());
    EXPECT_EQ(Correct(s).result, -1);
    ReverseRowOrder(&s.grid, s.patterns.data());
    Correction c = Correct(s);
    EXPECT_EQ(c.result, 1);
    EXPECT_EQ(Prefix(c.out, 18), seq);
}

TEST(CorrectCodewords, GridsNoReaderReportsAreRejected) {
    struct Case {
        int rows, columns, truncated;
    };
    const Case cases[] = {{0, 8, 0}, {-1, -1, 0}, {91, 8, 0}, {3, 35, 0}, {3, 4, 0}, {3, 3, 1}, {3, 1, 0}};
    std::vector<int32_t> patterns(kPatternMatrixSize + 100, CodewordTable[0][1]);
    for (const Case &c : cases) {
        SymbolGrid grid{c.rows, c.columns, 5, 1.0f, 1.0f, 128, c.truncated};
        std::vector<int32_t> out(kCodewordSequenceSize, 0);
        EXPECT_EQ(CorrectCodewords(&grid, patterns.data(), out.data()), -1) << c.rows << " x " << c.columns;
        EXPECT_EQ(out, std::vector<int32_t>(kCodewordSequenceSize, 0));
    }
}

TEST(CorrectCodewords, FallbackKeepsTheDescriptorItWasCutBy) {
    // Without a vote the cut rests on the descriptor as read. A descriptor
    // of 0 leaves only check codewords; a correction that changes the
    // descriptor it was cut by would expand check codewords as data. Both
    // are rejected; the consistent case decodes.
    struct Case {
        const char *name;
        std::vector<int32_t> codewords;  // laid out in 3 rows of 3
        int32_t result;
    };
    std::vector<int32_t> recut = WithErrorCorrection({7, 1, 2, 3}, 4);
    recut[0] = 4;  // read as 4: cut after 4 + 4 codewords, corrected back to 7
    recut.push_back(0);
    std::vector<int32_t> consistent = WithErrorCorrection({4, 1, 2, 3}, 4);
    consistent.push_back(0);
    const Case cases[] = {
        {"descriptor 0", std::vector<int32_t>(9, 0), -1},
        {"corrected descriptor", recut, -1},
        {"descriptor as read", consistent, 1},
    };
    for (const Case &c : cases) {
        BuiltSymbol s = BuildSymbol(c.codewords, 3, 3, 1, false);
        for (int r = 0; r < 3; ++r) Cell(s, r, 1) = Cell(s, r, s.grid.columns - 2) = kNoMatch;
        Correction got = Correct(s);
        EXPECT_EQ(got.result, c.result) << c.name;
        if (c.result == 1) EXPECT_EQ(Prefix(got.out, 8), Prefix(consistent, 8)) << c.name;
    }
}
