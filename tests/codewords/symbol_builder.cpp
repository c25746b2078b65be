/*
 * Computes check codewords by polynomial division over GF(929) and writes a symbol's pattern
 * matrix straight from its codeword values, with no image involved. WithErrorCorrection appends
 * the division result to the data. BuildSymbol takes such a sequence and looks each value up in
 * the table of the row's cluster, r % 3, with LeftIndicator and RightIndicator supplying the
 * values beside the data. Nothing is kept between calls.
 */
#include "symbol_builder.h"

#include <cstddef>

#include "codewords/codeword_table.h"
#include "codewords/codewords.h"

std::vector<int32_t> ErrorCorrectionCodewords(const std::vector<int32_t> &data, int ecCount, int firstPower) {
    // Generator g(x) = (x - 3^first)...(x - 3^(first + E - 1)), highest power first.
    std::vector<int32_t> g{1};
    for (int i = firstPower; i < firstPower + ecCount; ++i) {
        std::vector<int32_t> next(g.size() + 1, 0);
        for (size_t k = 0; k < g.size(); ++k) {
            next[k] = (next[k] + g[k]) % 929;
            // Multiplies g by one more factor (x - 3^i). For ecCount 2 and firstPower 1, g grows
            // from 1 to {1, 926} and then to {1, 917, 27}, which is x^2 - 12x + 27 mod 929.
            next[k + 1] = (next[k + 1] + 929 - GfMul(g[k], Pow3[i])) % 929;
        }
        g = next;
    }
    // Remainder of data(x) * x^E divided by g(x); the codewords are its negation.
    std::vector<int32_t> rem(data.begin(), data.end());
    rem.resize(data.size() + ecCount, 0);
    for (size_t k = 0; k < data.size(); ++k) {
        const int32_t f = rem[k];
        if (f == 0) continue;
        // g[0] is 1, so the step j = 0 clears rem[k], and what survives the loop sits in the last
        // ecCount places.
        for (size_t j = 0; j < g.size(); ++j) rem[k + j] = (rem[k + j] + 929 - GfMul(f, g[j])) % 929;
    }
    std::vector<int32_t> ec(rem.end() - ecCount, rem.end());
    // The outer % 929 keeps a zero remainder at 0 instead of 929, which is no codeword.
    for (int32_t &v : ec) v = (929 - v) % 929;
    return ec;
}

std::vector<int32_t> WithErrorCorrection(const std::vector<int32_t> &data, int ecCount, int firstPower) {
    std::vector<int32_t> all = data;
    const std::vector<int32_t> ec = ErrorCorrectionCodewords(data, ecCount, firstPower);
    all.insert(all.end(), ec.begin(), ec.end());
    return all;
}

int32_t LeftIndicator(int r, int rows, int dataColumns, int ecLevel) {
    const int32_t base = 30 * (r / 3);
    // The row count, level and column count are spread over three consecutive rows, in a different
    // order on each side. With r 4, 10 rows and level 2, the left value is 30 + 6 + 0 = 36 and the
    // right one 30 + 3 = 33.
    switch (r % 3) {
        case 0: return base + (rows - 1) / 3;
        case 1: return base + 3 * ecLevel + (rows - 1) % 3;
        default: return base + dataColumns - 1;
    }
}

int32_t RightIndicator(int r, int rows, int dataColumns, int ecLevel) {
    const int32_t base = 30 * (r / 3);
    switch (r % 3) {
        case 0: return base + dataColumns - 1;
        case 1: return base + (rows - 1) / 3;
        default: return base + 3 * ecLevel + (rows - 1) % 3;
    }
}

BuiltSymbol BuildSymbol(const std::vector<int32_t> &codewords, int rows, int dataColumns, int ecLevel,
                        bool truncated) {
    BuiltSymbol s;
    s.grid.rows = rows;
    s.grid.columns = dataColumns + (truncated ? 3 : 4);
    s.grid.moduleWidth = 1.0f;
    s.grid.rowHeight = 1.0f;
    s.grid.threshold = 128;
    s.grid.truncated = truncated ? 1 : 0;
    s.patterns.assign(static_cast<size_t>(rows) * s.grid.columns, 0);
    for (int r = 0; r < rows; ++r) {
        const int32_t *table = CodewordTable[r % 3];
        int32_t *row = &s.patterns[static_cast<size_t>(r) * s.grid.columns];
        row[0] = StartPatternValue;
        row[1] = table[LeftIndicator(r, rows, dataColumns, ecLevel)];
        for (int c = 0; c < dataColumns; ++c) {
            const size_t i = static_cast<size_t>(r) * dataColumns + c;
            // Cells beyond the end of codewords are filled with 900, so a short sequence still
            // gives a full matrix.
            row[2 + c] = table[i < codewords.size() ? codewords[i] : 900];
        }
        if (!truncated) row[2 + dataColumns] = table[RightIndicator(r, rows, dataColumns, ecLevel)];
        row[s.grid.columns - 1] = StopPatternValue;
    }
    return s;
}
