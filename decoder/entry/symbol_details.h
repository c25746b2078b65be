// What each decoded symbol says about itself, kept with the result list.
//
// The symbol decode notes the details of the symbol it decoded last on its
// thread; the decode entry attaches them to the entry it fills. The details
// live in a block allocated together with the list's entries (after the 500
// entries), so NxDecodeResult keeps its layout; NxPDF417DecodeFree releases
// them with the list.
#pragma once

#include <cstdint>

#include "NxPDF417Decode.h"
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

// The list's entries array with room for NXPDF417_MAX_RESULTS entries and
// their details; the entries are not set (a list's first count are, as they
// are made), the details read as absent until attached. Null when the memory
// is not there. Released by WorkFree after ReleaseSymbolDetails.
NxBarcodeInfo *AllocateResultItems();
// Attaches the last decoded symbol's details to entry index of items (an
// array from AllocateResultItems), with the orientation and module width
// from the entry's corners. False when the memory for its texts is not there
// (the entry then has layout details only).
bool AttachSymbolDetails(NxBarcodeInfo *items, uint32_t index);
// Moves the details of entry from of one list to entry to of another (an
// array from AllocateResultItems); an entry without details leaves none.
void MoveSymbolDetails(NxBarcodeInfo *fromItems, uint32_t from, NxBarcodeInfo *toItems, uint32_t to);
// Releases the texts of every entry's details; items may be any array of
// entries (one without details is left alone).
void ReleaseSymbolDetails(NxBarcodeInfo *items);
