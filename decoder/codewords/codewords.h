// Codeword decoding: from the pattern matrix of one symbol to its bytes.
//
// Patterns become codeword values through the codeword table (nearest entry
// when nothing matches exactly), the error-correction level is voted from the
// row indicators, Reed-Solomon over GF(929) corrects the sequence, and the
// data codewords expand into bytes by text, byte and numeric compaction.
#pragma once

#include <cstdint>

#include "reading/symbol_grid.h"

// --- Codeword recognition and the error-correction level
// Fills seq with the data columns of every row (row 0 first, left to right),
// sets *count to their number and returns how many patterns matched no table
// entry exactly.
int32_t PatternsToCodewords(const SymbolGrid *grid, const int32_t *patterns, int32_t *seq, int32_t *count);
// 1 with grid->ecLevel set from the row indicators, -1 when no usable vote.
int32_t VoteEcLevel(SymbolGrid *grid, const int32_t *patterns);
// Reverses the order of the matrix rows in place; always 1.
int32_t ReverseRowOrder(const SymbolGrid *grid, int32_t *patterns);
// 1 when a corrected sequence was written to out (kCodewordSequenceSize
// entries, zero-filled by the caller), -1 otherwise.
int32_t CorrectCodewords(SymbolGrid *grid, const int32_t *patterns, int32_t *out);

// --- Reed-Solomon error correction over GF(929)
int32_t GfMul(int32_t a, int32_t b);
int32_t GfDiv(int32_t a, int32_t b);
// The sequence polynomial at 3^i (p[0] is the highest power).
int32_t RsSyndrome(const int32_t *p, int32_t n, int32_t i);
// Copies codewords to out and corrects out with ecCount error-correction
// codewords; the number of corrected codewords, or -1 when the check fails.
int32_t RsDecode(const int32_t *codewords, int32_t n, int32_t ecCount, int32_t *out);

// --- High-level decoding
// Decodes cw[1..L-1] into out (a 0 byte after the data), stores the byte
// count in *outLen and returns it. out must hold kTextBufferSize bytes; cw
// must hold kCodewordSequenceSize entries.
int32_t DecodeHighLevel(const int32_t *cw, int32_t L, uint8_t *out, int32_t *outLen);
