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
// failed. A grid whose data columns differ from the count the row
// indicators give (one column too many or too few, as on a curved label) is
// read again with their count before the truncation guess is turned. The corrected data codewords expand into the caller's buffer, and
// the symbol's details (layout, corrections, control codewords) are noted
// for the decode entry.
#include <algorithm>
#include <cstdlib>

#include "codewords/codewords.h"
#include "support/stage_contracts.h"
#include "codewords/decoded_symbol.h"
#include "reading/reading.h"

namespace {

// A corrected sequence whose length descriptor claims more codewords than
// the grid holds is a miscorrection: decoding it would expand error-correction
// codewords and padding as data.
// How far any codeword of a grid reaches in the sequence: by its data
// columns, as many rows as the row indicators may tell. What lies beyond is
// neither written nor read by the correction (which leaves the grid's
// columns as they are).
int32_t SequenceReach(const SymbolGrid &grid) {
    const int32_t dataColumns = grid.columns - 4 + (grid.truncated != 0 ? 1 : 0);
    return dataColumns >= 1 && dataColumns <= kCodewordSequenceSize / kMaxRows ? kMaxRows * dataColumns
                                                                               : kCodewordSequenceSize;
}

// sequence: SequenceReach(*grid) entries.
bool Corrected(SymbolGrid *grid, const int32_t *matrix, int32_t *sequence) {
    // The correction expects a zeroed sequence (a failed attempt may have
    // left codewords in it), as far as any codeword of this grid reaches.
    std::fill(sequence, sequence + SequenceReach(*grid), 0);
    if (CorrectCodewords(grid, matrix, sequence) != 1) return false;
    const int32_t count = grid->rows * (grid->columns - 4 + grid->truncated);
    return sequence[0] <= count;
}

// Corrects the matrix as read, then with its rows reversed; true when one
// of them gave a corrected sequence.
bool CorrectEitherOrder(SymbolGrid *grid, int32_t *matrix, int32_t *sequence) {
    if (Corrected(grid, matrix, sequence)) return true;
    ReverseRowOrder(grid, matrix);
    return Corrected(grid, matrix, sequence);
}

// A grid read with other data columns than the row indicators give (on a
// curved label the columns narrow towards the sides, and the search takes
// their spacing for one more column) is read once more with the indicators'
// count, each column start the strongest step near where the spacing of the
// starts before it puts it. The plane is upright by now, so the corners stay
// those of the first reading. True when that reading corrects; then grid and
// read describe it.
bool RereadWithIndicatorColumns(const GrayImage *image, SymbolCandidate *record, WorkPtr<uint8_t> *asCame,
                                WorkPtr<int32_t> *taken, WorkPtr<int32_t> *sequence, SymbolGrid *grid,
                                SymbolGrid *read) {
    int32_t *matrix = taken->get();
    // The failed corrections left the rows reversed: the indicators name
    // their rows by cluster, so they are read in the order the rows came,
    // then reversed (a symbol upside down).
    RowIndicatorVote vote{};
    ReverseRowOrder(grid, matrix);
    ReadRowIndicators(grid, matrix, &vote);
    if (vote.dataColumns < 1) {
        ReverseRowOrder(grid, matrix);
        ReadRowIndicators(grid, matrix, &vote);
    }
    const int32_t dataColumns = grid->columns - 4 + (grid->truncated != 0 ? 1 : 0);
    if (vote.dataColumns < 1 || vote.dataColumns == dataColumns) return false;
    int32_t corners[8];
    std::copy(record->corners, record->corners + 8, corners);
    SymbolGrid again{};
    again.truncated = grid->truncated;
    // The matrix and the sequence of the new grid (of other columns)
    // replace the first ones.
    sequence->reset();
    if (ReadSymbolTakingMatrix(image, &again, taken, record, asCame, vote.dataColumns + 4 - again.truncated) != 1 ||
        again.columns != vote.dataColumns + 4 - again.truncated) {
        std::copy(corners, corners + 8, record->corners);
        return false;
    }
    std::copy(corners, corners + 8, record->corners);
    *read = again;
    *sequence = AllocateWork<int32_t>(static_cast<size_t>(SequenceReach(again)));
    if (!*sequence || !CorrectEitherOrder(&again, taken->get(), sequence->get())) return false;
    *grid = again;
    return true;
}

}  // namespace

int32_t DecodeSymbolByGrid(const GrayImage *image, SymbolCandidate *record, NxBarcodeInfo *output) {
    return DecodeSymbolByGridKeeping(image, record, output, nullptr);
}

int32_t DecodeSymbolByGridKeeping(const GrayImage *image, SymbolCandidate *record, NxBarcodeInfo *output,
                                  WorkPtr<uint8_t> *asCame) {
    if (image == nullptr || image->data == nullptr || image->width <= 0 || image->height <= 0) return 0;
    if (record == nullptr || output == nullptr || output->data == nullptr) return 0;

    int32_t truncated = record->truncated != 0 ? 1 : 0;
    ForgetDecodedSymbol();

    // The pattern matrix (every cell of the grid's rows x columns set by a
    // successful read, and only those read) and the codeword sequence (zeroed before each
    // correction) are taken from work memory once the reader has given its
    // lists back: they take their place, memory the call has touched
    // already, and 24 KB stay off the stack below which the reader's frames
    // would lie.
    for (int attempt = 0; attempt < 2; ++attempt, truncated = 1 - truncated) {
        SymbolGrid grid{};
        grid.truncated = truncated;
        WorkPtr<int32_t> matrix;
        if (ReadSymbolTakingMatrix(image, &grid, &matrix, record, asCame) != 1) continue;
        WorkPtr<int32_t> taken = AllocateWork<int32_t>(static_cast<size_t>(SequenceReach(grid)));
        if (!taken) return 0;
        SymbolGrid read = grid;
        if (!CorrectEitherOrder(&grid, matrix.get(), taken.get()) &&
            !RereadWithIndicatorColumns(image, record, asCame, &matrix, &taken, &grid, &read)) {
            continue;
        }
        const int32_t *sequence = taken.get();
        NoteCorrectedSymbol(read, grid, matrix.get(), sequence);
        DecodedSymbol *noted = LastDecodedSymbol();
        DecodeHighLevelContent(sequence, sequence[0], output->data, &output->length,
                               noted != nullptr ? &noted->content : nullptr);
        return 1;
    }
    return 0;
}
