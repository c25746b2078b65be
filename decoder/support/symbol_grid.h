// One symbol's layout as symbol reading finds it, and the pattern matrix that
// codeword decoding works from.
//
// The pattern matrix holds rows * columns measured codeword patterns, row
// major. Column 0 is the start pattern, column columns - 1 the stop pattern,
// column 1 the left row indicator; the right row indicator is column
// columns - 2 unless the symbol is truncated. A pattern is the eight element
// widths in modules, bar first, as the digits of one number (31111136).
#pragma once

#include <cstdint>

struct SymbolGrid {
    int32_t rows;         // 3..90 after a successful read, -1 after a failed row search
    int32_t columns;      // matrix columns incl. start, indicators and stop; -1 after a failed search
    int32_t ecLevel;      // written by codeword decoding
    float moduleWidth;    // pixels
    float rowHeight;      // pixels
    uint32_t threshold;   // dark/light level; only the low byte is written
    int32_t truncated;    // 1: no right row indicator, one-module stop bar
};

constexpr int32_t StartPatternValue = 81111113;
constexpr int32_t StopPatternValue = 711311121;
// A cell whose pattern could not be measured (too few edges).
constexpr int32_t UnreadPatternValue = 0;

// The row and column search accepts up to 90 rows and 34 columns; the
// matrix is sized for the largest accepted grid.
constexpr int kMaxRows = 90;
constexpr int kMaxColumns = 34;
constexpr int kPatternMatrixSize = kMaxRows * kMaxColumns;  // 3060

// Codeword sequences: every data codeword of the largest grid fits.
constexpr int kCodewordSequenceSize = 3000;

// Capacity of rowBoundaries and columnStarts.
constexpr int kPositionListCapacity = 300;
