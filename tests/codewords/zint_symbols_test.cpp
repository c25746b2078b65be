// Real symbols made by zint (tests/fixtures/codewords/make_fixtures.sh): each
// module dump becomes the pattern matrix a reader would produce, and
// recognition, correction and high-level decoding must give back exactly the
// encoded bytes, also with up to E/2 - 1 damaged codewords; with more the
// correction fails.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "codewords/codeword_table.h"
#include "codewords/codewords.h"
#include "support/stage_contracts.h"
#include "support/test_images.h"
#include "zint_fixtures.h"

namespace {

using Result = CodewordDecode;
const std::vector<ZintSymbol> &Symbols() { return ZintSymbols(); }
ModulePatterns Load(const ZintSymbol &s) { return LoadZintSymbol(s); }
Result Decode(ModulePatterns m) { return DecodeCodewords(std::move(m)); }

// The matrix indices of the data cells.
std::vector<size_t> DataCells(const ModulePatterns &m) {
    std::vector<size_t> cells;
    // Columns 0 and 1 hold the start pattern and left indicator. A full symbol's data ends at
    // columns - 3, before the right indicator and stop; a truncated one has no right indicator and
    // goes on to columns - 2.
    for (int r = 0; r < m.grid.rows; ++r)
        for (int c = 2; c <= m.grid.columns - 3 + m.grid.truncated; ++c)
            cells.push_back(static_cast<size_t>(r) * m.grid.columns + c);
    return cells;
}

// Replaces count data cells by the pattern of another value of the row's
// cluster; with blur, every other one by a pattern that matches nothing.
ModulePatterns Damage(ModulePatterns m, int count, std::mt19937 &rng, bool blur) {
    std::vector<size_t> cells = DataCells(m);
    // Taking the first cells of a shuffled list gives count different cells, so no damage lands
    // twice on one codeword. count must not exceed the number of data cells.
    std::shuffle(cells.begin(), cells.end(), rng);
    for (int i = 0; i < count; ++i) {
        const size_t cell = cells[i];
        const int32_t *table = CodewordTable[(cell / m.grid.columns) % 3];
        const int32_t old = static_cast<int32_t>(std::find(table, table + 929, m.patterns[cell]) - table);
        if (blur && i % 2 == 1) {
            m.patterns[cell] += 10000000;  // first bar one module wider
        } else {
            // The offset is 1 to 928, never a full turn of 929, so the new value always differs
            // from the old one. With old 928 and an offset of 1 the result wraps to 0.
            m.patterns[cell] = table[(old + 1 + static_cast<int32_t>(rng() % 928)) % 929];
        }
    }
    return m;
}

// The number of check codewords doubles with each level, from 2 at level 0 to 512 at level 8.
int ErrorCorrectionCodewords(const ZintSymbol &s) { return 2 << s.level; }

}  // namespace

TEST(ZintSymbols, DecodeToTheEncodedBytes) {
    for (const ZintSymbol &s : Symbols()) {
        ModulePatterns m = Load(s);
        // A wrong layout ends the test here, since every later check reads the matrix by it.
        ASSERT_EQ(m.grid.rows, s.rows) << s.name;
        ASSERT_EQ(m.grid.columns, s.columns) << s.name;
        ASSERT_EQ(m.grid.truncated, s.truncated) << s.name;
        std::vector<int32_t> seq(kCodewordSequenceSize, 0);
        int32_t count = 0;
        EXPECT_EQ(PatternsToCodewords(&m.grid, m.patterns.data(), seq.data(), &count), 0) << s.name;
        // The vote stores its result in the grid, so it has to run before ecLevel is compared.
        EXPECT_EQ(VoteEcLevel(&m.grid, m.patterns.data()), 1) << s.name;
        EXPECT_EQ(m.grid.ecLevel, s.level) << s.name;
        EXPECT_EQ(Decode(m), (Result{1, s.bytes})) << s.name;
    }
}

TEST(ZintSymbols, LevelOneSymbolHoldsTheKnownSequence) {
    ModulePatterns m = Load(Symbols()[1]);
    std::vector<int32_t> seq(kCodewordSequenceSize, 0);
    ASSERT_EQ(CorrectCodewords(&m.grid, m.patterns.data(), seq.data()), 1);
    // 5 is the length descriptor, counting itself and the four text codewords: 453 is 15 * 30 + 3,
    // the letters P and D. The next four are the check codewords of level 1, which fills the 3 * 3
    // data cells, and the final 0 is untouched buffer.
    EXPECT_EQ(std::vector<int32_t>(seq.begin(), seq.begin() + 10),
              (std::vector<int32_t>{5, 453, 178, 121, 239, 452, 327, 657, 619, 0}));
}

TEST(ZintSymbols, WithoutRowIndicatorsTheLengthDescriptorGivesTheLevel) {
    for (const ZintSymbol &s : Symbols()) {
        ModulePatterns m = Load(s);
        for (int r = 0; r < m.grid.rows; ++r) {
            m.patterns[static_cast<size_t>(r) * m.grid.columns + 1] = 11111111;
            // In a truncated symbol this column holds data, so overwriting it would damage
            // codewords instead of removing an indicator. Without indicators the level has to
            // follow from the counts: in the second symbol, 9 data cells less a descriptor of 5
            // leave 4 check codewords, level 1.
            if (!s.truncated) m.patterns[static_cast<size_t>(r) * m.grid.columns + m.grid.columns - 2] = 11111111;
        }
        EXPECT_EQ(Decode(m), (Result{1, s.bytes})) << s.name;
        EXPECT_EQ(m.grid.ecLevel, 0);  // Decode works on a copy
    }
}

TEST(ZintSymbols, CorrectUpToHalfTheCheckCodewordsLessOne) {
    std::mt19937 rng(2);
    for (const ZintSymbol &s : Symbols()) {
        const int most = ErrorCorrectionCodewords(s) / 2 - 1;
        for (int count : {1, most}) {
            // At level 0, most is 0, so the single damaged codeword is skipped and just the
            // undamaged symbol is decoded. At level 1 both counts are 1.
            if (count > most) continue;
            for (bool blur : {false, true})
                EXPECT_EQ(Decode(Damage(Load(s), count, rng, blur)), (Result{1, s.bytes}))
                    << s.name << ": " << count << " damaged" << (blur ? ", half blurred" : "");
        }
    }
}

TEST(ZintSymbols, TooManyDamagedCodewordsFail) {
    std::mt19937 rng(3);
    for (const ZintSymbol &s : Symbols()) {
        const int half = ErrorCorrectionCodewords(s) / 2;
        // Starts right above the limit of the previous test: 1 and 2 damaged codewords at level 0,
        // 256 and 257 at level 8. No cell is blurred here, so each damaged one still holds a valid
        // pattern of its cluster.
        for (int count : {half, half + 1}) EXPECT_EQ(Decode(Damage(Load(s), count, rng, false)).status, -1) << s.name << ": " << count;
    }
}

TEST(ZintSymbols, RowsInReverseOrderFailUntilReversedBack) {
    for (const ZintSymbol &s : Symbols()) {
        ModulePatterns m = Load(s);
        if (m.grid.rows % 3 == 1) continue;  // reversal keeps every row in its cluster
        ReverseRowOrder(&m.grid, m.patterns.data());
        EXPECT_EQ(Decode(m).status, -1) << s.name;
        // Reversing again brings the rows back, so the decode after it shows that their order
        // alone caused the failure.
        ReverseRowOrder(&m.grid, m.patterns.data());
        EXPECT_EQ(Decode(m), (Result{1, s.bytes})) << s.name;
    }
}

TEST(ZintSymbols, ThreadsGetTheSingleThreadResults) {
    std::mt19937 rng(5);
    std::vector<ModulePatterns> inputs;
    std::vector<Result> expected;
    for (const ZintSymbol &s : Symbols()) {
        if (s.level > 6) continue;  // keeps the test quick
        const int half = ErrorCorrectionCodewords(s) / 2;
        for (int count : {0, half - 1, half + 1}) {
            inputs.push_back(Damage(Load(s), std::max(count, 0), rng, true));
            // The reference results are computed here, before any thread starts. They include
            // failures, as half + 1 may be beyond repair, and the threads must reproduce those
            // too.
            expected.push_back(Decode(inputs.back()));
        }
    }
    // One counter per thread: each thread writes its own element and just reads inputs and
    // expected, so no lock is needed.
    std::vector<int> mismatches(4, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        // t is captured by value because the loop changes it while the threads run. The rest is
        // captured by reference and outlives the threads, which are joined below.
        threads.emplace_back([&, t] {
            for (int round = 0; round < 5; ++round)
                for (size_t i = 0; i < inputs.size(); ++i) {
                    // Each thread starts seven inputs further on, so different symbols tend to be
                    // decoded at the same time, which would expose shared state. The modulo still
                    // takes every thread through all inputs.
                    const size_t k = (i + 7 * t) % inputs.size();
                    if (!(Decode(inputs[k]) == expected[k])) ++mismatches[t];
                }
        });
    }
    for (std::thread &th : threads) th.join();
    // Checked after the joins, when no thread writes the counters any more; the index of a nonzero
    // entry tells which thread differed.
    EXPECT_EQ(mismatches, std::vector<int>(4, 0));
}
