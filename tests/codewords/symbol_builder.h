// Synthetic symbols for the codeword tests and the benchmark: error-correction
// codewords computed over GF(929), and the pattern matrix of a symbol laid
// out from its codewords with proper row indicators.
#pragma once

#include <cstdint>
#include <vector>

#include "support/symbol_grid.h"

// The ecCount error-correction codewords of data: the sequence data + result
// vanishes at 3^firstPower .. 3^(firstPower + ecCount - 1).
std::vector<int32_t> ErrorCorrectionCodewords(const std::vector<int32_t> &data, int ecCount, int firstPower = 1);

// data followed by its error-correction codewords.
std::vector<int32_t> WithErrorCorrection(const std::vector<int32_t> &data, int ecCount, int firstPower = 1);

struct BuiltSymbol {
    SymbolGrid grid{};
    std::vector<int32_t> patterns;  // grid.rows * grid.columns, row major
};

// Lays codewords (rows * dataColumns of them) out as a symbol of the given
// level: start, left indicator, data, right indicator (unless truncated),
// stop; patterns from the codeword table of each row's cluster.
BuiltSymbol BuildSymbol(const std::vector<int32_t> &codewords, int rows, int dataColumns, int ecLevel,
                        bool truncated);

// The left and right row indicator values of row r.
int32_t LeftIndicator(int r, int rows, int dataColumns, int ecLevel);
int32_t RightIndicator(int r, int rows, int dataColumns, int ecLevel);
