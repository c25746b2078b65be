// The grid reader's decode: one symbol plane in, its data bytes out.
//
// The reader fills the grid and the pattern matrix under the caller's guess
// about truncation. The codewords are recognised and corrected; when that
// fails, the rows are taken in reverse order (a symbol read upside down
// reaches the matrix last row first) and corrected once more. When the
// reading or both corrections fail, the symbol is read and corrected once
// more under the opposite guess: a full symbol read as truncated (or the
// other way round) may well give a grid, but never a correctable one. A
// correction whose length descriptor exceeds the symbol's codewords counts as
// failed. The corrected data codewords expand into the caller's buffer, and
// the symbol's details (layout, corrections, control codewords) are noted
// for the decode entry.
#include <algorithm>
#include <array>

#include "codewords/codewords.h"
#include "support/stage_contracts.h"
#include "codewords/decoded_symbol.h"
#include "reading/reading.h"

namespace {

// A corrected sequence whose length descriptor claims more codewords than
// the grid holds is a miscorrection: decoding it would expand error-correction
// codewords and padding as data.
bool Corrected(SymbolGrid *grid, const int32_t *matrix, std::array<int32_t, kCodewordSequenceSize> &sequence) {
    // The correction expects a zeroed sequence (a failed attempt may have
    // left codewords in it), as far as any codeword of this grid reaches: by
    // its data columns, as many rows as the row indicators may tell. What
    // lies beyond is neither written nor read.
    const int32_t dataColumns = grid->columns - 4 + (grid->truncated != 0 ? 1 : 0);
    const int32_t reach = dataColumns >= 1 && dataColumns <= kCodewordSequenceSize / kMaxRows
                              ? kMaxRows * dataColumns
                              : kCodewordSequenceSize;
    std::fill(sequence.begin(), sequence.begin() + reach, 0);
    if (CorrectCodewords(grid, matrix, sequence.data()) != 1) return false;
    const int32_t count = grid->rows * (grid->columns - 4 + grid->truncated);
    return sequence[0] <= count;
}

// Corrects the matrix as read, then with its rows reversed; true when one
// of them gave a corrected sequence.
bool CorrectEitherOrder(SymbolGrid *grid, int32_t *matrix, std::array<int32_t, kCodewordSequenceSize> &sequence) {
    if (Corrected(grid, matrix, sequence)) return true;
    ReverseRowOrder(grid, matrix);
    return Corrected(grid, matrix, sequence);
}

}  // namespace

int32_t DecodeSymbolByGrid(const GrayImage *image, SymbolCandidate *record, NxBarcodeInfo *output) {
    return DecodeSymbolByGridKeeping(image, record, output, nullptr);
}

int32_t DecodeSymbolByGridKeeping(const GrayImage *image, SymbolCandidate *record, NxBarcodeInfo *output,
                                  WorkPtr<uint8_t> *asCame) {
    if (image == nullptr || image->data == nullptr || image->width <= 0 || image->height <= 0) return 0;
    if (record == nullptr || output == nullptr || output->data == nullptr) return 0;

    // A successful read sets every cell of its rows x columns, and only
    // those are read: the rest of the room is never touched.
    std::array<int32_t, kPatternMatrixSize> matrix;
    std::array<int32_t, kCodewordSequenceSize> sequence;  // zeroed before each correction
    int32_t truncated = record->truncated != 0 ? 1 : 0;
    ForgetDecodedSymbol();

    for (int attempt = 0; attempt < 2; ++attempt, truncated = 1 - truncated) {
        SymbolGrid grid{};
        grid.truncated = truncated;
        if (ReadSymbol(image, &grid, matrix.data(), record, asCame) != 1) continue;
        const SymbolGrid read = grid;
        if (!CorrectEitherOrder(&grid, matrix.data(), sequence)) continue;
        NoteCorrectedSymbol(read, grid, matrix.data(), sequence.data());
        DecodedSymbol *noted = LastDecodedSymbol();
        DecodeHighLevelContent(sequence.data(), sequence[0], output->data, &output->length,
                               noted != nullptr ? &noted->content : nullptr);
        return 1;
    }
    return 0;
}
