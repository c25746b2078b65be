// The record of the symbol a thread decoded last, and how the readers note
// into it.
//
// Errors and erasures are counted against the codewords as read: a cell not
// read is an erasure, a read cell whose codeword the correction changed an
// error.
#include "codewords/decoded_symbol.h"

#include <cstdlib>
#include <memory>
#include <new>
#include <type_traits>

#include "support/stage_contracts.h"
#include "support/work_memory.h"

namespace {

// The codewords as read from grid (laid out by the row numbers when the
// correction took the rows so) into seq and doubt; their number, 0 when
// they cannot be had.
int32_t ReadCodewords(const SymbolGrid &read, const SymbolGrid &corrected, const int32_t *matrix, int32_t *seq,
                      uint8_t *doubt) {
    int32_t n = 0;
    SymbolGrid grid = read;
    if (corrected.rows == read.rows) {
        GridCodewords(&grid, matrix, seq, &n, doubt);
        return n;
    }
    std::unique_ptr<RowIndicatorVote> vote(new (std::nothrow) RowIndicatorVote());
    if (!vote) {
        NoteAllocationFailure();
        return 0;
    }
    if (ReadRowIndicators(&grid, matrix, vote.get()) != 1) return 0;
    return LayOutByRowNumbers(&grid, matrix, vote.get(), seq, doubt);
}

// From malloc, as the thread's work blocks are; released when the thread
// ends.
thread_local DecodedSymbol *tLast = nullptr;

void ReleaseLast() {
    std::free(tLast);
    tLast = nullptr;
}

}  // namespace

DecodedSymbol *LastDecodedSymbol() {
    if (tLast == nullptr) {
        // Set up as a forgotten symbol: its text and marks are read only as
        // far as their counts tell, so the rest of the record is not cleared.
        static_assert(std::is_trivially_destructible_v<DecodedSymbol>);
        if (void *room = std::malloc(sizeof(DecodedSymbol))) tLast = new (room) DecodedSymbol;
        if (tLast != nullptr) {
            tLast->rows = tLast->columns = tLast->ecLevel = tLast->compact = 0;
            tLast->errorsCorrected = tLast->erasuresCorrected = 0;
            ClearSymbolContent(&tLast->content);
            if (!ReleaseAtThreadEnd(ReleaseLast)) ReleaseLast();
        }
    }
    if (tLast == nullptr) NoteAllocationFailure();
    return tLast;
}

void ForgetDecodedSymbol() {
    DecodedSymbol *last = LastDecodedSymbol();
    if (last == nullptr) return;
    last->rows = last->columns = last->ecLevel = last->compact = 0;
    last->errorsCorrected = last->erasuresCorrected = 0;
    ClearSymbolContent(&last->content);
}

void NoteCorrectedSymbol(const SymbolGrid &read, const SymbolGrid &corrected, const int32_t *matrix,
                         const int32_t *sequence) {
    DecodedSymbol *last = LastDecodedSymbol();
    if (last == nullptr) return;
    last->rows = corrected.rows;
    last->columns = corrected.columns - 4 + corrected.truncated;
    last->ecLevel = corrected.ecLevel;
    last->compact = corrected.truncated != 0 ? 1 : 0;
    last->errorsCorrected = last->erasuresCorrected = 0;
    // Only the n codewords ReadCodewords writes are read: one per data cell
    // of the grid as read, or of as many rows as the row indicators may
    // tell when they laid the rows out. The room is work memory sized for
    // that, as the correction's own lists were just before.
    const int32_t dataColumns = read.columns - 4 + (read.truncated != 0 ? 1 : 0);
    if (read.rows < 1 || read.rows > kMaxRows || read.columns > kMaxColumns || dataColumns < 1) return;
    const std::size_t room =
        static_cast<std::size_t>(corrected.rows == read.rows ? read.rows : kMaxRows) * static_cast<std::size_t>(dataColumns);
    WorkPtr<int32_t> lists = AllocateWork<int32_t>(room + (room + 3) / 4);
    if (!lists) return;
    int32_t *seq = lists.get();
    uint8_t *doubt = reinterpret_cast<uint8_t *>(seq + room);
    const int32_t n = ReadCodewords(read, corrected, matrix, seq, doubt);
    for (int32_t i = 0; i < n && i < kCodewordSequenceSize; ++i) {
        if (doubt[i] == kUnreadCell) ++last->erasuresCorrected;
        else if (seq[i] != sequence[i]) ++last->errorsCorrected;
    }
}

void NoteSymbol(int32_t rows, int32_t columns, int32_t ecLevel, int32_t compact, int32_t errors, int32_t erasures) {
    DecodedSymbol *last = LastDecodedSymbol();
    if (last == nullptr) return;
    last->rows = rows;
    last->columns = columns;
    last->ecLevel = ecLevel;
    last->compact = compact;
    last->errorsCorrected = errors;
    last->erasuresCorrected = erasures;
}
