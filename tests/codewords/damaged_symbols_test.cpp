// Real zint symbols damaged on purpose: rows cut off at the top or bottom
// (the row indicators size the grid and the missing rows become erasures),
// and thousands of random damages across every level, where a decode may
// fail but must never return other bytes than the encoded ones.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "codewords/codeword_table.h"
#include "codewords/codewords.h"
#include "zint_fixtures.h"

namespace {

const ZintSymbol &Named(const std::string &name) {
    for (const ZintSymbol &s : ZintSymbols())
        if (name == s.name) return s;
    throw std::runtime_error("no fixture " + name);
}

// The matrix without its first `top` and last `bottom` rows.
ModulePatterns CutRows(ModulePatterns m, int top, int bottom) {
    const size_t columns = static_cast<size_t>(m.grid.columns);
    m.patterns.erase(m.patterns.end() - static_cast<std::ptrdiff_t>(bottom * columns), m.patterns.end());
    m.patterns.erase(m.patterns.begin(), m.patterns.begin() + static_cast<std::ptrdiff_t>(top * columns));
    m.grid.rows -= top + bottom;
    return m;
}

// Rows first .. first + count - 1 read twice, right after themselves.
ModulePatterns RepeatRows(ModulePatterns m, int first, int count) {
    const size_t columns = static_cast<size_t>(m.grid.columns);
    const std::vector<int32_t> rows(m.patterns.begin() + static_cast<std::ptrdiff_t>(first * columns),
                                    m.patterns.begin() + static_cast<std::ptrdiff_t>((first + count) * columns));
    m.patterns.insert(m.patterns.begin() + static_cast<std::ptrdiff_t>((first + count) * columns), rows.begin(),
                      rows.end());
    m.grid.rows += count;
    return m;
}

int DataColumns(const ModulePatterns &m) { return m.grid.columns - 4 + m.grid.truncated; }

}  // namespace

TEST(RowIndicators, VoteTheSymbolsSizeLevelAndRowNumbers) {
    for (const ZintSymbol &s : ZintSymbols()) {
        const ModulePatterns m = CutRows(LoadZintSymbol(s), 0, 1);
        RowIndicatorVote vote;
        ASSERT_EQ(ReadRowIndicators(&m.grid, m.patterns.data(), &vote), 1) << s.name;
        EXPECT_EQ(vote.rows, s.rows) << s.name;
        EXPECT_EQ(vote.dataColumns, s.columns - 4 + s.truncated) << s.name;
        EXPECT_EQ(vote.ecLevel, s.level) << s.name;
        for (int r = 0; r < m.grid.rows; ++r) EXPECT_EQ(vote.rowNumber[r], r) << s.name << " row " << r;
    }
}

TEST(RowIndicators, RowsCutOffOrReadTwiceArePlacedByTheirNumbers) {
    // Rows cut off at the top go in threes (a reader measures each row with
    // the cluster of its place); the cells of the missing rows are erasures,
    // E - 2 of them at most.
    struct Case {
        const char *symbol;
        int top, bottom;
        int repeatFirst, repeatCount;  // rows read twice
        bool decodes;
    };
    const Case cases[] = {
        {"l2_c4_text", 0, 1, 0, 0, true},         // 4 erasures of 6
        {"l2_c4_text", 0, 2, 0, 0, false},        // 8 erasures
        {"l3_c5_digits", 0, 2, 0, 0, true},       // 10 of 14
        {"l3_c5_digits", 3, 0, 0, 0, false},      // 15 of 14
        {"l4_c6_bytes6", 3, 1, 0, 0, true},       // 24 of 30
        {"l6_c8_text", 3, 3, 0, 0, true},         // 48 of 126
        {"l6_c8_text", 6, 0, 0, 0, true},
        {"l5_c3_comp", 0, 5, 0, 0, true},         // truncated: 15 of 62
        {"l7_c12_comp", 6, 2, 0, 0, true},        // 96 of 254
        {"l8_c12_mixed", 9, 4, 0, 0, true},       // 156 of 510
        {"l8_c12_mixed", 0, 0, 12, 3, true},      // three rows read twice
        {"l6_c8_text", 3, 0, 9, 6, true},
        {"l1_c5_digits", 0, 1, 0, 0, false},      // 5 erasures, 2 at most
        {"l0_c6_text", 0, 1, 0, 0, false},        // nothing to correct with
    };
    for (const Case &c : cases) {
        const ZintSymbol &s = Named(c.symbol);
        ModulePatterns m = CutRows(LoadZintSymbol(s), c.top, c.bottom);
        if (c.repeatCount > 0) m = RepeatRows(m, c.repeatFirst, c.repeatCount);
        const std::string name = std::string(c.symbol) + " cut " + std::to_string(c.top) + "/" +
                                 std::to_string(c.bottom) + " repeated " + std::to_string(c.repeatCount);
        std::vector<int32_t> seq(kCodewordSequenceSize, 0);
        SymbolGrid grid = m.grid;
        const int32_t status = CorrectCodewords(&grid, m.patterns.data(), seq.data());
        if (!c.decodes) {
            EXPECT_EQ(status, -1) << name;
            continue;
        }
        ASSERT_EQ(status, 1) << name;
        EXPECT_EQ(grid.rows, s.rows) << name;  // the symbol's rows
        EXPECT_EQ(grid.ecLevel, s.level) << name;
        EXPECT_EQ(DecodeLikeTheDriver(m), (CodewordDecode{1, s.bytes})) << name;
    }
}

TEST(DamagedSymbols, NoDecodeReturnsOtherBytes) {
    // Random damage, the same on every run: data cells changed to other codewords of
    // their cluster (errors), measured as nothing (unread) or as a pattern
    // that matches no codeword (inexact), row indicators changed, rows cut
    // off or read twice, within and beyond what the check codewords can
    // correct. Every decode that succeeds must give exactly the encoded bytes.
    std::mt19937 rng(20240417);
    const std::vector<ZintSymbol> &symbols = ZintSymbols();
    struct Count {
        int cases = 0, decoded = 0, failed = 0, misdecoded = 0;
    };
    std::vector<Count> byLevel(9);
    std::vector<ModulePatterns> clean;
    for (const ZintSymbol &s : symbols) clean.push_back(LoadZintSymbol(s));
    // Cases per level: fewer where the check codewords are many and each
    // decode takes longer.
    const int kCases[9] = {1500, 1500, 500, 500, 500, 250, 200, 60, 60};
    std::vector<int> levels;
    for (int level = 0; level <= 8; ++level) levels.insert(levels.end(), kCases[level], level);
    std::shuffle(levels.begin(), levels.end(), rng);
    for (size_t k = 0; k < levels.size(); ++k) {
        std::vector<size_t> ofLevel;
        for (size_t i = 0; i < symbols.size(); ++i)
            if (symbols[i].level == levels[k]) ofLevel.push_back(i);
        const size_t pick = ofLevel[rng() % ofLevel.size()];
        const ZintSymbol *s = &symbols[pick];
        ModulePatterns m = clean[pick];
        const int ec = 2 << s->level;
        const int columns = m.grid.columns;
        const int dataColumns = DataColumns(m);
        const int cells = m.grid.rows * dataColumns;
        // Damage up to about twice the capacity, sometimes only a little.
        const int most = rng() % 4 == 0 ? 4 : ec + 4;
        const int budget = std::min(cells, static_cast<int>(rng() % most));
        std::vector<int> order(cells);
        for (int i = 0; i < cells; ++i) order[i] = i;
        std::shuffle(order.begin(), order.end(), rng);
        for (int i = 0; i < budget; ++i) {
            const int r = order[i] / dataColumns;
            int32_t &cell = m.patterns[static_cast<size_t>(r) * columns + 2 + order[i] % dataColumns];
            switch (rng() % 4) {
                case 0:
                case 1: cell = CodewordTable[r % 3][rng() % 929]; break;  // an error (or the same value)
                case 2: cell = UnreadPatternValue; break;
                default: cell += (rng() % 2 == 0 ? 10000000 : 1);  // one module more: matches nothing
            }
        }
        if (rng() % 8 == 0) {  // a row indicator changed
            const int r = static_cast<int>(rng() % m.grid.rows);
            const int column = rng() % 2 == 0 || m.grid.truncated ? 1 : columns - 2;
            m.patterns[static_cast<size_t>(r) * columns + column] = CodewordTable[r % 3][rng() % 929];
        }
        switch (rng() % 8) {
            case 0: m = CutRows(m, 0, 1 + static_cast<int>(rng() % std::min(3, m.grid.rows - 1))); break;
            case 1:
                if (m.grid.rows > 3) m = CutRows(m, 3, 0);
                break;
            case 2:
                if (m.grid.rows > 1) m = CutRows(m, 1, 0);  // every row in another cluster
                break;
            case 3:
                if (m.grid.rows >= 6) m = RepeatRows(m, 3 * static_cast<int>(rng() % (m.grid.rows / 3 - 1)), 3);
                break;
            default: break;
        }
        const CodewordDecode got = DecodeLikeTheDriver(m);
        Count &count = byLevel[s->level];
        ++count.cases;
        if (got.status != 1) {
            ++count.failed;
        } else if (got.bytes == s->bytes) {
            ++count.decoded;
        } else {
            ++count.misdecoded;
            ADD_FAILURE() << "case " << k << ": " << s->name << " decoded to other bytes";
        }
    }
    Count all;
    for (int level = 0; level <= 8; ++level) {
        const Count &c = byLevel[level];
        std::printf("level %d: %4d cases, %4d decoded, %4d failed, %d misdecoded\n", level, c.cases, c.decoded,
                    c.failed, c.misdecoded);
        EXPECT_EQ(c.cases, kCases[level]) << "level " << level;
        all.cases += c.cases, all.decoded += c.decoded, all.failed += c.failed, all.misdecoded += c.misdecoded;
    }
    std::printf("all: %d cases, %d decoded, %d failed, %d misdecoded\n", all.cases, all.decoded, all.failed,
                all.misdecoded);
    EXPECT_EQ(all.misdecoded, 0);
    // Both outcomes happen often: the damage reaches past the capacity.
    EXPECT_GT(all.decoded, all.cases / 4);
    EXPECT_GT(all.failed, all.cases / 4);
}
