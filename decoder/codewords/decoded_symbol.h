// What a reader notes about the symbol it decoded: its layout, the
// codewords the correction changed, and what the control codewords say.
//
// Each thread keeps the record of the symbol it decoded last. Both readers
// note into it as they finish a symbol; the decode entry attaches it to the
// result list entry it makes.
#pragma once

#include <cstdint>

#include "codewords/codewords.h"
#include "support/symbol_grid.h"

// The details of one decoded symbol before they join a list.
struct DecodedSymbol {
    int32_t rows;
    int32_t columns;  // data columns
    int32_t ecLevel;
    int32_t compact;
    int32_t errorsCorrected;
    int32_t erasuresCorrected;
    SymbolContent content;
};

// The calling thread's record of the symbol decoded last; null only when it
// could not be allocated.
DecodedSymbol *LastDecodedSymbol();
// Forgets the last symbol's details (a failed decode leaves none).
void ForgetDecodedSymbol();
// Notes the layout and corrections of a symbol whose codewords were
// corrected: read is the grid as read, corrected the grid after the
// correction (its rows and level), matrix the pattern matrix the correction
// used and sequence the corrected codewords. Codewords that the correction
// changed count as errors, cells not read as erasures.
void NoteCorrectedSymbol(const SymbolGrid &read, const SymbolGrid &corrected, const int32_t *matrix,
                         const int32_t *sequence);

// Notes the layout and corrections of a symbol read without a pattern
// matrix (the scan-line reader): rows, data columns, level, compact, and the
// codewords the correction changed that were read (errors) and the cells not
// read (erasures).
void NoteSymbol(int32_t rows, int32_t columns, int32_t ecLevel, int32_t compact, int32_t errors, int32_t erasures);
